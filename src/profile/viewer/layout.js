// Where lanes and time lie: a lane per tile and run, each with the cycle its time 0 stands
// for, and the geometry of the canvas around them, in CSS pixels.

const LANE_HEIGHT = 14;
const RULER_HEIGHT = 30;
const GUTTER_WIDTH = 84;

// In one run the tiles keep their order. Two runs show each tile's old lane above its new
// one, the tiles of the old run first, then those only the new run has.
function makeLanes(model) {
  const lanes = [];
  const add = (runIndex, tile) => {
    const run = model.runs[runIndex];
    lanes.push({
      run,
      runIndex,
      tile,
      physical: tile.physical,
      begin: tile.begin,
      end: tile.end,
      origin: tile.firstStart,
      endUs: 0,
    });
  };
  if (model.runs.length === 1) {
    for (const tile of model.runs[0].tiles) {
      add(0, tile);
    }
  } else {
    const order = [];
    const byTile = new Map();
    model.runs.forEach((run, runIndex) => {
      for (const tile of run.tiles) {
        if (!byTile.has(tile.physical)) {
          byTile.set(tile.physical, []);
          order.push(tile.physical);
        }
        byTile.get(tile.physical)[runIndex] = tile;
      }
    });
    for (const physical of order) {
      byTile.get(physical).forEach((tile, runIndex) => add(runIndex, tile));
    }
  }
  return lanes;
}

function makeLayout(model) {
  const lanes = makeLanes(model);
  // Unaligned, a run's tiles share the axis of the earliest start of any of them.
  if (!model.align) {
    let origin = Infinity;
    for (const lane of lanes) {
      if (lane.end > lane.begin) {
        origin = Math.min(origin, lane.origin);
      }
    }
    for (const lane of lanes) {
      lane.origin = origin === Infinity ? 0 : origin;
    }
  }
  let endUs = 0;
  for (const lane of lanes) {
    lane.endUs =
      lane.end > lane.begin ? (lane.tile.lastEnd - lane.origin) * lane.run.usPerCycle : 0;
    endUs = Math.max(endUs, lane.endUs);
  }
  const laneOf = new Map();
  lanes.forEach((lane, index) => laneOf.set(`${lane.runIndex}:${lane.physical}`, index));
  return {
    lanes,
    tiles: new Set(lanes.map((lane) => lane.physical)).size,
    rangeUs: [0, endUs > 0 ? endUs : 1],
    height: lanes.length * LANE_HEIGHT,
    laneIndex(runIndex, physical) {
      const index = laneOf.get(`${runIndex}:${physical}`);
      return index === undefined ? -1 : index;
    },
  };
}

// The first sample of a lane that starts at or after the cycle, by binary search.
function firstStartingAt(starts, begin, end, cycle) {
  let low = begin;
  let high = end;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (starts[middle] < cycle) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

// The sample of the lane under a time in µs, or -1.
function sampleAt(lane, us) {
  const run = lane.run;
  const cycle = lane.origin + us / run.usPerCycle;
  const after = firstStartingAt(run.starts, lane.begin, lane.end, cycle);
  for (let i = after < lane.end && run.starts[after] === cycle ? after : after - 1;
    i >= lane.begin && i >= after - 2; i--) {
    if (run.starts[i] <= cycle && cycle < run.starts[i] + Math.max(run.cycles[i], 1)) {
      return i;
    }
  }
  return -1;
}

// The µs on the lane's axis where a sample starts and ends.
function sampleSpanUs(lane, sample) {
  const run = lane.run;
  const start = (run.starts[sample] - lane.origin) * run.usPerCycle;
  return [start, start + run.cycles[sample] * run.usPerCycle];
}
