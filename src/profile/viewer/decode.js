// Decoding the page's data: base64 text, inflated by the browser, holding a JSON description
// and the samples as columns of little-endian numbers.

function base64Bytes(text) {
  if (typeof Uint8Array.fromBase64 === "function") {
    return Uint8Array.fromBase64(text);
  }
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) {
    bytes[i] = binary.charCodeAt(i);
  }
  return bytes;
}

async function inflate(bytes) {
  const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream("deflate"));
  return new Response(stream).arrayBuffer();
}

// "#4e79a7" as the 32-bit pixel of an ImageData (bytes R, G, B, A in memory), at full strength
// and faded towards white.
function pixelOf(colour, fade) {
  const value = parseInt(colour.slice(1), 16);
  const channel = (shift) => {
    const c = (value >> shift) & 255;
    return Math.round(c + (255 - c) * fade);
  };
  return ((255 << 24) | (channel(0) << 16) | (channel(8) << 8) | channel(16)) >>> 0;
}

const FADED = 0.72;

function columnArray(buffer, base, entry, count) {
  const [offset, width] = entry;
  const Type = width === 1 ? Uint8Array : width === 2 ? Uint16Array : Uint32Array;
  return new Type(buffer, base + offset, count);
}

function decodeRun(description, buffer, base) {
  const column = (name, count) => columnArray(buffer, base, description.columns[name], count);
  const samples = description.samples;
  const activities = description.activities;
  const run = {
    name: description.name,
    clockHz: description.clock_hz,
    usPerCycle: 1e6 / description.clock_hz,
    samples,
    operations: description.operations,
    kernels: description.kernels,
    metadata: description.metadata,
    summary: description.summary,
    tiles: [],
    gap: column("gap", samples),
    cycles: column("cycles", samples),
    kind: column("kind", samples),
    operation: column("operation", samples),
    kernel: column("kernel", samples),
    metadataIndex: column("metadata", samples),
    localIndex: column("local_index", samples),
    phase: column("phase", samples),
    epoch: column("epoch", samples),
    exchangeEventCycles: column("exchange_event_cycles", samples),
    activityCount: column("activities", samples),
    activityKind: column("activity_kind", activities),
    activityFanout: column("activity_fanout", activities),
    activityPaired: column("activity_paired", activities),
    activityOffset: column("activity_offset", activities),
    activityCycles: column("activity_cycles", activities),
    activityFirst: null,
    // Each sample's start on its tile's unwrapped timeline, in cycles; exact below 2^53.
    starts: new Float64Array(samples),
  };
  let first = 0;
  for (const [physical, count, firstStartCycle] of description.tiles) {
    const end = first + count;
    let start = firstStartCycle;
    let latest = start;
    for (let i = first; i < end; i++) {
      if (i > first) {
        start += (run.gap[i] + run.cycles[i - 1]) >>> 0;
      }
      run.starts[i] = start;
      latest = Math.max(latest, start + run.cycles[i]);
    }
    run.tiles.push({ physical, begin: first, end, firstStart: firstStartCycle, lastEnd: latest });
    first = end;
  }
  return run;
}

// Where each sample's exchange activities begin in the activity columns; made when first asked.
function activityFirst(run) {
  if (run.activityFirst === null) {
    const first = new Uint32Array(run.samples + 1);
    for (let i = 0; i < run.samples; i++) {
      first[i + 1] = first[i] + run.activityCount[i];
    }
    run.activityFirst = first;
  }
  return run.activityFirst;
}

async function loadModel(element) {
  const buffer = await inflate(base64Bytes(element.textContent.trim()));
  const length = new DataView(buffer).getUint32(0, true);
  const description = JSON.parse(new TextDecoder().decode(new Uint8Array(buffer, 4, length)));
  const base = Math.ceil((4 + length) / 8) * 8;
  const kinds = [];
  for (const kind of description.kinds) {
    kinds[kind.number] = {
      name: kind.name,
      colour: kind.colour,
      pixel: pixelOf(kind.colour, 0),
      faded: pixelOf(kind.colour, FADED),
    };
  }
  return {
    align: description.align,
    kinds,
    activityKinds: description.activity_kinds,
    runs: description.runs.map((run) => decodeRun(run, buffer, base)),
    comparison: description.comparison,
  };
}
