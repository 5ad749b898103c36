// The viewer's state and every change made to it, by input or through window.qelView, the
// interface for automation:
//   ready                        settles once the page is whole: the first frame drawn,
//                                every column in, input attached and the summary built
//   state()                      {runs, tiles, samples, range_us, visible_us, matches}
//   find(text)                   searches operations and kernels, returns the matching samples
//   describe(tile, index, run)   selects a sample and returns its details
//   setRange(start_us, end_us)   shows that range, drawn before it returns

// The view is written to the URL this long after it last changed.
const FRAGMENT_DELAY_MS = 250;
// The narrowest view, in cycles.
const MINIMUM_CYCLES = 8;

function createViewer(model) {
  const layout = makeLayout(model);
  const canvas = document.getElementById("canvas");
  const lanes = document.getElementById("lanes");
  const spacer = document.getElementById("spacer");
  const search = document.getElementById("search");
  const renderer = createRenderer(canvas, model, layout);
  const view = {
    t0: layout.rangeUs[0],
    t1: layout.rangeUs[1],
    scrollTop: 0,
    selected: null,
    highlight: null,
    hidden: new Uint8Array(model.kinds.length),
    measure: null,
    threshold: Number(document.getElementById("threshold").value),
  };
  const minimumSpan = MINIMUM_CYCLES * Math.min(...model.runs.map((run) => run.usPerCycle));
  let searchText = "";
  let matches = 0;
  let chosenRow = null;
  let pendingFrame = 0;
  let fragmentTimer = 0;

  function drawNow() {
    if (pendingFrame !== 0) {
      cancelAnimationFrame(pendingFrame);
      pendingFrame = 0;
    }
    renderer.draw(view);
  }

  function requestDraw() {
    if (pendingFrame === 0) {
      pendingFrame = requestAnimationFrame(() => {
        pendingFrame = 0;
        renderer.draw(view);
      });
    }
  }

  function keepInFragment() {
    clearTimeout(fragmentTimer);
    fragmentTimer = setTimeout(() => {
      const fragment = fragmentOf(view, searchText);
      if (location.hash !== fragment) {
        location.replace(fragment);
      }
    }, FRAGMENT_DELAY_MS);
  }

  // No narrower than a few cycles, and within the run.
  function clampRange(t0, t1) {
    const [start, end] = layout.rangeUs;
    let a = t0;
    let b = t1;
    if (b - a < minimumSpan) {
      const centre = (a + b) / 2;
      a = centre - minimumSpan / 2;
      b = centre + minimumSpan / 2;
    }
    const span = b - a;
    if (span >= end - start) {
      return [start, end];
    }
    if (a < start) {
      return [start, start + span];
    }
    if (b > end) {
      return [end - span, end];
    }
    return [a, b];
  }

  function setView(t0, t1) {
    [view.t0, view.t1] = clampRange(t0, t1);
    requestDraw();
    keepInFragment();
  }

  function scrollToLane(index) {
    if (index >= 0) {
      lanes.scrollTop = index * LANE_HEIGHT - (lanes.clientHeight - RULER_HEIGHT) / 2;
    }
  }

  function select(laneIndex, sample) {
    if (laneIndex < 0) {
      view.selected = null;
      showDetails("Click a step to see its details.");
      requestDraw();
      return "";
    }
    view.selected = { lane: laneIndex, sample };
    const text = detailsText(model, layout.lanes[laneIndex], sample);
    showDetails(text);
    requestDraw();
    return text;
  }

  // Selects a sample and brings it into view: centred, and zoomed in when it is too narrow
  // to see.
  function focusSample(laneIndex, sample) {
    select(laneIndex, sample);
    const [start, end] = sampleSpanUs(layout.lanes[laneIndex], sample);
    const span = view.t1 - view.t0;
    const pixels = Math.max(1, canvas.clientWidth - GUTTER_WIDTH);
    if (((end - start) / span) * pixels < 2) {
      const wide = Math.max((end - start) * 40, minimumSpan);
      setView((start + end) / 2 - wide / 2, (start + end) / 2 + wide / 2);
    } else if (end - start > span) {
      setView(start - (end - start) * 0.05, end + (end - start) * 0.05);
    } else if (start < view.t0 || end > view.t1) {
      setView((start + end) / 2 - span / 2, (start + end) / 2 + span / 2);
    }
    const top = laneIndex * LANE_HEIGHT;
    if (top < lanes.scrollTop || top + LANE_HEIGHT > lanes.scrollTop + lanes.clientHeight - RULER_HEIGHT) {
      scrollToLane(laneIndex);
    }
    drawNow();
  }

  function isMatch(run, runIndex, sample) {
    const highlight = view.highlight;
    return highlight.operations[runIndex][run.operation[sample]] === 1 ||
      highlight.kernels[runIndex][run.kernel[sample]] === 1;
  }

  function setHighlight(operations, kernels) {
    view.highlight = { operations, kernels };
    matches = 0;
    model.runs.forEach((run, runIndex) => {
      for (let i = 0; i < run.samples; i++) {
        if (isMatch(run, runIndex, i)) {
          matches++;
        }
      }
    });
    requestDraw();
  }

  function clearChosenRow() {
    if (chosenRow !== null) {
      chosenRow.classList.remove("chosen");
      chosenRow = null;
    }
  }

  const viewer = {
    model,
    layout,
    view,
    canvas,

    setView,
    setScrollTop(scrollTop) {
      view.scrollTop = scrollTop;
      requestDraw();
      keepInFragment();
    },
    zoomAround(us, factor) {
      setView(us - (us - view.t0) * factor, us + (view.t1 - us) * factor);
    },
    panBy(fraction) {
      const shift = fraction * (view.t1 - view.t0);
      setView(view.t0 + shift, view.t1 + shift);
    },
    scrollToLane,
    select,
    showStep(runIndex, tile, localIndex) {
      const laneIndex = layout.laneIndex(runIndex, tile);
      const lane = layout.lanes[laneIndex];
      for (let i = lane.begin; i < lane.end; i++) {
        if (lane.run.localIndex[i] === localIndex) {
          focusSample(laneIndex, i);
          return;
        }
      }
    },
    setKindHidden(number, hidden) {
      view.hidden[number] = hidden ? 1 : 0;
      requestDraw();
    },
    setMeasure(measure) {
      view.measure = measure;
      requestDraw();
    },
    setThreshold(threshold) {
      view.threshold = threshold;
      requestDraw();
    },

    // Case-insensitive substring of an operation or a kernel.
    search(text) {
      searchText = text;
      clearChosenRow();
      if (text === "") {
        view.highlight = null;
        matches = 0;
        showMatches("");
        requestDraw();
      } else {
        const needle = text.toLowerCase();
        const flags = (texts) => Uint8Array.from(texts, (t) => (t.toLowerCase().includes(needle) ? 1 : 0));
        setHighlight(model.runs.map((run) => flags(run.operations)),
          model.runs.map((run) => flags(run.kernels)));
        showMatches(`${matches} ${matches === 1 ? "match" : "matches"}`);
      }
      keepInFragment();
      return matches;
    },

    // The steps of one kernel, chosen from the summary; choosing it again clears it.
    highlightKernel(name, row) {
      const again = row === chosenRow;
      search.value = "";
      viewer.search("");
      if (again) {
        return;
      }
      setHighlight(model.runs.map((run) => new Uint8Array(run.operations.length)),
        model.runs.map((run) => Uint8Array.from(run.kernels, (k) => (k === name ? 1 : 0))));
      chosenRow = row;
      row.classList.add("chosen");
      showMatches(`kernel ${kernelName(name)}: ${matches} ${matches === 1 ? "step" : "steps"}`);
    },

    // The next match after the selected sample, lane by lane, in time within a lane.
    jumpToNextMatch() {
      if (view.highlight === null || matches === 0) {
        return;
      }
      const count = layout.lanes.length;
      const selected = view.selected;
      const from = selected === null ? 0 : selected.lane;
      // From a selection, around to its own lane again, up to the selection itself.
      const laps = selected === null ? count : count + 1;
      for (let step = 0; step < laps; step++) {
        const laneIndex = (from + step) % count;
        const lane = layout.lanes[laneIndex];
        const begin = step === 0 && selected !== null ? selected.sample + 1 : lane.begin;
        const end = step === count ? selected.sample + 1 : lane.end;
        for (let i = begin; i < end; i++) {
          if (isMatch(lane.run, lane.runIndex, i)) {
            focusSample(laneIndex, i);
            return;
          }
        }
      }
    },

    resize() {
      renderer.resize(lanes.clientWidth, lanes.clientHeight);
      spacer.style.height = `${Math.max(0, RULER_HEIGHT + layout.height - lanes.clientHeight)}px`;
      drawNow();
    },

    restore(saved) {
      if (saved.range !== null) {
        [view.t0, view.t1] = clampRange(saved.range[0], saved.range[1]);
      }
      if (saved.search !== "") {
        search.value = saved.search;
        viewer.search(saved.search);
      }
      lanes.scrollTop = saved.scrollTop;
      view.scrollTop = lanes.scrollTop;
    },

    drawNow,

    state() {
      return {
        runs: model.runs.length,
        tiles: layout.tiles,
        samples: model.runs.reduce((sum, run) => sum + run.samples, 0),
        range_us: [layout.rangeUs[0], layout.rangeUs[1]],
        visible_us: [view.t0, view.t1],
        matches,
      };
    },
  };
  return viewer;
}

function publicInterface(viewer) {
  return {
    state: () => viewer.state(),
    find(text) {
      const needle = String(text);
      document.getElementById("search").value = needle;
      const found = viewer.search(needle);
      viewer.drawNow();
      return found;
    },
    describe(tile, index, run = 0) {
      const laneIndex = viewer.layout.laneIndex(run, tile);
      if (laneIndex < 0) {
        throw new RangeError(`run ${run} has no tile ${tile}`);
      }
      const lane = viewer.layout.lanes[laneIndex];
      if (!Number.isInteger(index) || index < 0 || index >= lane.end - lane.begin) {
        throw new RangeError(`tile ${tile} of run ${run} has no sample ${index}`);
      }
      const text = viewer.select(laneIndex, lane.begin + index);
      viewer.drawNow();
      return text;
    },
    setRange(startUs, endUs) {
      if (!Number.isFinite(startUs) || !Number.isFinite(endUs) || !(startUs < endUs)) {
        throw new RangeError("setRange needs two finite numbers, the first below the second");
      }
      viewer.setView(startUs, endUs);
      viewer.drawNow();
    },
  };
}

async function start() {
  const model = await loadModel(document.getElementById("data"));
  const viewer = createViewer(model);
  const samples = model.runs.map((run) => run.samples).join(" and ");
  document.getElementById("title").textContent = model.runs.length === 1
    ? `cycle profile: ${viewer.layout.tiles} tiles, ${samples} samples`
    : `cycle profiles compared, old above new: ${viewer.layout.tiles} tiles, ${samples} samples`;
  buildBar(viewer);
  viewer.resize();
  viewer.restore(parseFragment(location.hash));
  viewer.drawNow();
  performance.mark("qel-first-frame");
  // The columns that only the details need go on arriving, and the summary's tables, with a
  // row per tile, take longer to lay out than the frame takes to draw: input and the tables
  // follow once the frame is on the screen and every column is in.
  await frameShown();
  await model.complete;
  attachInput(viewer);
  buildPanels(viewer);
  return viewer;
}

// Settles after the browser has shown what was drawn before it was called. A hidden page
// shows nothing and gets no animation frames, so it goes straight on.
function frameShown() {
  if (document.hidden) {
    return Promise.resolve();
  }
  return new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
}

{
  let settle = null;
  const ready = new Promise((resolve, reject) => {
    settle = { resolve, reject };
  });
  const notReady = () => {
    throw new Error("the viewer is not ready yet: wait for qelView.ready");
  };
  window.qelView = { ready, state: notReady, find: notReady, describe: notReady, setRange: notReady };
  start().then((viewer) => {
    Object.assign(window.qelView, publicInterface(viewer));
    settle.resolve();
  }, (error) => {
    const failure = document.getElementById("failure");
    failure.textContent = `This profile cannot be shown: ${error.message}`;
    failure.hidden = false;
    settle.reject(error);
  });
}
