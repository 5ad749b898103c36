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

// The inflated data, gathered into one buffer as the browser inflates it, so that what has
// arrived can be used before the rest has.
class InflatedData {
  constructor(bytes) {
    const stream = new DecompressionStream("deflate");
    const writer = stream.writable.getWriter();
    writer.write(bytes).catch(() => {});
    writer.close().catch(() => {});
    this.reader = stream.readable.getReader();
    this.bytes = new Uint8Array(1 << 20);
    this.length = 0;
    this.sized = false;
  }

  // Waits until the first `end` bytes have arrived.
  async until(end) {
    while (this.length < end) {
      const { done, value } = await this.reader.read();
      if (done) {
        throw new Error("the page's data ends early");
      }
      let chunk = value;
      if (this.sized) {
        // What follows the last column is padding.
        chunk = value.subarray(0, this.bytes.length - this.length);
      } else if (this.length + value.length > this.bytes.length) {
        this.moveTo(Math.max(2 * this.bytes.length, this.length + value.length));
      }
      this.bytes.set(chunk, this.length);
      this.length += chunk.length;
    }
  }

  // Moves what has arrived into a buffer of its final size, which views made from then on
  // share as the rest arrives.
  setSize(size) {
    this.moveTo(Math.max(size, this.length));
    this.sized = true;
  }

  moveTo(size) {
    const bytes = new Uint8Array(size);
    bytes.set(this.bytes.subarray(0, this.length));
    this.bytes = bytes;
  }

  get buffer() {
    return this.bytes.buffer;
  }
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

// A run's columns of numbers: one value per sample, then one per exchange activity. A frame
// is drawn from the first five alone.
const SAMPLE_COLUMNS = ["gap", "cycles", "kind", "operation", "kernel", "metadata", "local_index",
  "phase", "epoch", "exchange_event_cycles", "activities"];
const ACTIVITY_COLUMNS = ["activity_kind", "activity_fanout", "activity_paired",
  "activity_offset", "activity_cycles"];
const FRAME_COLUMNS = SAMPLE_COLUMNS.slice(0, 5);

// Where the named columns of the runs end in the data, counted from its columns' base.
function columnsEnd(description, names) {
  let end = 0;
  for (const run of description.runs) {
    for (const name of names) {
      const [offset, width] = run.columns[name];
      const count = ACTIVITY_COLUMNS.includes(name) ? run.activities : run.samples;
      end = Math.max(end, offset + width * count);
    }
  }
  return end;
}

function columnArray(buffer, base, entry, count) {
  const [offset, width] = entry;
  const Type = width === 1 ? Uint8Array : width === 2 ? Uint16Array : Uint32Array;
  return new Type(buffer, base + offset, count);
}

// A run from its description; only its frame's columns need to have arrived.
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
    const lastEnd = unwrapStarts(run.starts, run.gap, run.cycles, first, end, firstStartCycle);
    run.tiles.push({ physical, begin: first, end, firstStart: firstStartCycle, lastEnd });
    first = end;
  }
  return run;
}

// Fills the starts of a tile's samples [begin, end) from their gaps and cycles, and returns
// where its last step ends. The hottest loop before the first frame: locals only.
function unwrapStarts(starts, gap, cycles, begin, end, firstStartCycle) {
  let start = firstStartCycle;
  let latest = start;
  for (let i = begin; i < end; i++) {
    if (i > begin) {
      start += (gap[i] + cycles[i - 1]) >>> 0;
    }
    starts[i] = start;
    const stepEnd = start + cycles[i];
    if (stepEnd > latest) {
      latest = stepEnd;
    }
  }
  return latest;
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

// Reads the page's data as far as a frame needs: the model, whose columns other than the
// frame's go on arriving until the promise `complete` settles.
async function loadModel(element) {
  const data = new InflatedData(base64Bytes(element.textContent.trim()));
  await data.until(4);
  const length = new DataView(data.buffer).getUint32(0, true);
  await data.until(4 + length);
  const description = JSON.parse(new TextDecoder().decode(data.bytes.subarray(4, 4 + length)));
  const base = Math.ceil((4 + length) / 8) * 8;
  const end = base + columnsEnd(description, [...SAMPLE_COLUMNS, ...ACTIVITY_COLUMNS]);
  data.setSize(end);
  await data.until(base + columnsEnd(description, FRAME_COLUMNS));
  const buffer = data.buffer;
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
    complete: data.until(end),
  };
}
