// Drawing a frame. The lanes in view are written straight into an ImageData: each lane's
// steps into its first row, which is then copied down the lane. Steps narrower than a pixel
// are gathered until they span one and painted in the colour of the kind with the most
// cycles among them. The ruler, labels and marks are drawn on top. Nothing is allocated per
// frame on the way through the samples.

const BACKGROUND = 0xffffffff;
const SLOWER = pixelOf("#d62728", 0);
const FASTER = pixelOf("#17becf", 0);
const TINT_ROWS = 3;

// A tick interval of 1, 2 or 5 times a power of ten giving about `count` ticks over span.
function tickInterval(span, count) {
  const rough = span / count;
  const power = Math.pow(10, Math.floor(Math.log10(rough)));
  for (const step of [1, 2, 5]) {
    if (step * power >= rough) {
      return step * power;
    }
  }
  return 10 * power;
}

function createRenderer(canvas, model, layout) {
  const context = canvas.getContext("2d", { alpha: false });
  const kindPixels = Uint32Array.from(model.kinds, (kind) => kind.pixel);
  const kindFaded = Uint32Array.from(model.kinds, (kind) => kind.faded);
  const kindCycles = new Float64Array(model.kinds.length);
  const tinted = model.comparison !== null && model.comparison.steps !== null;
  let image = null;
  let pixels = null;
  let width = 0;
  let height = 0;
  let ratio = 1;
  let tintRow = new Uint32Array(0);

  function resize(cssWidth, cssHeight) {
    ratio = window.devicePixelRatio || 1;
    width = Math.max(GUTTER_WIDTH + 1, Math.round(cssWidth * ratio));
    height = Math.max(RULER_HEIGHT + 1, Math.round(cssHeight * ratio));
    canvas.width = width;
    canvas.height = height;
    canvas.style.width = `${width / ratio}px`;
    canvas.style.height = `${height / ratio}px`;
    image = context.createImageData(width, height);
    pixels = new Uint32Array(image.data.buffer);
    tintRow = new Uint32Array(width);
  }

  // The frame's geometry in device pixels.
  const frame = {
    gutter: 0,
    ruler: 0,
    plotWidth: 0,
    t0: 0,
    t1: 1,
    xOf(us) {
      return this.gutter + ((us - this.t0) / (this.t1 - this.t0)) * this.plotWidth;
    },
  };

  // Columns [from, to) of a row of the plot, clipped to it.
  function paint(target, offset, from, to, pixel) {
    const a = Math.max(0, from);
    const b = Math.min(frame.plotWidth, to);
    if (b > a) {
      target.fill(pixel, offset + a, offset + b);
    }
  }

  // Steps narrower than a pixel, gathered in the lane being drawn.
  const group = {
    count: 0,
    from: 0,
    to: 0,
    firstKind: 0,
    match: false,
    tint: 0,
    rowStart: 0,
  };
  function flush() {
    let kind = group.firstKind;
    let most = 0;
    for (let k = 0; k < kindCycles.length; k++) {
      if (kindCycles[k] > most) {
        most = kindCycles[k];
        kind = k;
      }
      kindCycles[k] = 0;
    }
    const a = Math.floor(group.from);
    const b = Math.max(a + 1, Math.round(group.to));
    paint(pixels, group.rowStart, a, b, group.match ? kindPixels[kind] : kindFaded[kind]);
    if (group.tint !== 0) {
      paint(tintRow, 0, a, b, group.tint);
    }
    group.count = 0;
  }

  function tintOf(oldCycles, newCycles, threshold) {
    if (oldCycles === 0) {
      return newCycles === 0 ? 0 : SLOWER;
    }
    const percent = ((newCycles - oldCycles) / oldCycles) * 100;
    return percent > threshold ? SLOWER : percent < -threshold ? FASTER : 0;
  }

  function drawLane(lane, rowA, rowB, view) {
    const run = lane.run;
    const plotWidth = frame.plotWidth;
    const rowStart = rowA * width + frame.gutter;
    const pxPerCycle = (plotWidth * run.usPerCycle) / (view.t1 - view.t0);
    const c0 = lane.origin + view.t0 / run.usPerCycle;
    const c1 = lane.origin + view.t1 / run.usPerCycle;
    const starts = run.starts;
    const cycles = run.cycles;
    const kinds = run.kind;
    const operations = run.operation;
    const kernels = run.kernel;
    const highlight = view.highlight;
    const operationFlags = highlight === null ? null : highlight.operations[lane.runIndex];
    const kernelFlags = highlight === null ? null : highlight.kernels[lane.runIndex];
    const hidden = view.hidden;
    const oldCycles = tinted && lane.runIndex === 1 ? model.runs[0].cycles : null;
    const threshold = view.threshold;
    let tints = false;
    if (oldCycles !== null) {
      tintRow.fill(0, 0, plotWidth);
    }

    group.count = 0;
    group.rowStart = rowStart;

    let i = firstStartingAt(starts, lane.begin, lane.end, c0);
    if (i > lane.begin) {
      i--;
    }
    for (; i < lane.end; i++) {
      const start = starts[i];
      if (start >= c1) {
        break;
      }
      const kind = kinds[i];
      if (hidden[kind] === 1) {
        continue;
      }
      const x0 = (start - c0) * pxPerCycle;
      const x1 = x0 + cycles[i] * pxPerCycle;
      if (x1 <= 0) {
        continue;
      }
      const matched =
        operationFlags === null ||
        operationFlags[operations[i]] === 1 ||
        kernelFlags[kernels[i]] === 1;
      const stepTint = oldCycles === null ? 0 : tintOf(oldCycles[i], cycles[i], threshold);
      if (x1 - x0 >= 1) {
        if (group.count !== 0) {
          flush();
        }
        const a = Math.round(x0);
        const b = Math.round(x1);
        paint(pixels, rowStart, a, b, matched ? kindPixels[kind] : kindFaded[kind]);
        if (stepTint !== 0) {
          tints = true;
          paint(tintRow, 0, a, b, stepTint);
        }
        continue;
      }
      if (group.count === 0) {
        group.from = x0;
        group.to = x1;
        group.firstKind = kind;
        group.match = false;
        group.tint = 0;
      }
      group.count++;
      group.to = Math.max(group.to, x1);
      kindCycles[kind] += cycles[i];
      group.match = group.match || matched;
      if (stepTint !== 0) {
        tints = true;
        group.tint = group.tint === SLOWER ? SLOWER : stepTint;
      }
      if (group.to - group.from >= 1) {
        flush();
      }
    }
    if (group.count !== 0) {
      flush();
    }

    for (let row = rowA + 1; row < rowB; row++) {
      pixels.copyWithin(row * width + frame.gutter, rowStart, rowStart + plotWidth);
    }
    if (tints) {
      const last = Math.min(rowB, rowA + Math.round(TINT_ROWS * ratio));
      for (let row = rowA; row < last; row++) {
        const offset = row * width + frame.gutter;
        for (let x = 0; x < plotWidth; x++) {
          if (tintRow[x] !== 0) {
            pixels[offset + x] = tintRow[x];
          }
        }
      }
    }
  }

  // The lanes in view: [first, end) and the top of a lane in device pixels.
  function visibleLanes(view) {
    const first = Math.max(0, Math.floor(view.scrollTop / LANE_HEIGHT));
    const rows = Math.ceil((height / ratio - RULER_HEIGHT) / LANE_HEIGHT) + 1;
    return [first, Math.min(layout.lanes.length, first + rows)];
  }
  function laneTop(index, view) {
    return frame.ruler + (index * LANE_HEIGHT - view.scrollTop) * ratio;
  }

  function drawLabels(view, first, end) {
    context.save();
    context.beginPath();
    context.rect(0, frame.ruler, frame.gutter, height - frame.ruler);
    context.clip();
    context.fillStyle = "#333";
    context.font = `${11 * ratio}px system-ui, sans-serif`;
    context.textBaseline = "middle";
    context.textAlign = "right";
    const twoRuns = model.runs.length > 1;
    for (let l = first; l < end; l++) {
      const lane = layout.lanes[l];
      const text = twoRuns ? `${lane.physical} ${lane.run.name}` : `tile ${lane.physical}`;
      context.fillText(text, frame.gutter - 6 * ratio, laneTop(l, view) + (LANE_HEIGHT / 2) * ratio);
    }
    context.restore();
  }

  function drawRuler(view) {
    context.fillStyle = "#f6f6f6";
    context.fillRect(0, 0, width, frame.ruler);
    context.fillStyle = "#999";
    context.fillRect(0, frame.ruler - ratio, width, ratio);
    context.fillRect(frame.gutter - ratio, 0, ratio, height);
    context.fillStyle = "#333";
    context.font = `${11 * ratio}px system-ui, sans-serif`;
    context.textBaseline = "alphabetic";
    context.textAlign = "left";
    context.fillText("µs", 6 * ratio, frame.ruler - 8 * ratio);
    const span = view.t1 - view.t0;
    const interval = tickInterval(span, Math.max(2, frame.plotWidth / (110 * ratio)));
    const decimals = Math.max(0, -Math.floor(Math.log10(interval)));
    context.textAlign = "center";
    for (let tick = Math.ceil(view.t0 / interval) * interval; tick <= view.t1; tick += interval) {
      const x = Math.round(frame.xOf(tick));
      context.fillRect(x, frame.ruler - 6 * ratio, ratio, 6 * ratio);
      context.fillText(tick.toFixed(decimals), x, frame.ruler - 9 * ratio);
    }
  }

  function drawSelection(view) {
    const selected = view.selected;
    const index = selected === null ? -1 : selected.lane;
    if (index < 0) {
      return;
    }
    const lane = layout.lanes[index];
    const top = laneTop(index, view);
    const laneHeight = (LANE_HEIGHT - 1) * ratio;
    if (top + laneHeight < frame.ruler || top > height) {
      return;
    }
    const run = lane.run;
    const sample = selected.sample;
    const [startUs, endUs] = sampleSpanUs(lane, sample);
    const x0 = frame.xOf(startUs);
    const x1 = Math.max(frame.xOf(endUs), x0 + 2 * ratio);
    context.save();
    context.beginPath();
    context.rect(frame.gutter, frame.ruler, frame.plotWidth, height - frame.ruler);
    context.clip();
    // Exchange activities as the trace nests them: within the step as bars along its foot,
    // otherwise as a mark at their start (or the step's, when they start outside it).
    const first = activityFirst(run);
    context.fillStyle = "#222";
    for (let a = first[sample]; a < first[sample + 1]; a++) {
      const offset = run.activityOffset[a];
      const length = run.activityCycles[a];
      const fromUs = startUs + offset * run.usPerCycle;
      if (offset + length <= run.cycles[sample]) {
        const ax = frame.xOf(fromUs);
        const bx = Math.max(frame.xOf(fromUs + length * run.usPerCycle), ax + ratio);
        context.fillRect(ax, top + laneHeight - 4 * ratio, bx - ax, 3 * ratio);
      } else {
        const x = offset <= run.cycles[sample] ? frame.xOf(fromUs) : x0;
        context.beginPath();
        context.moveTo(x - 4 * ratio, top);
        context.lineTo(x + 4 * ratio, top);
        context.lineTo(x, top + 6 * ratio);
        context.fill();
      }
    }
    context.strokeStyle = "#000";
    context.lineWidth = 2 * ratio;
    context.strokeRect(x0, top + ratio, x1 - x0, laneHeight - 2 * ratio);
    context.restore();
  }

  function drawMeasure(view) {
    const measure = view.measure;
    if (measure === null) {
      return;
    }
    const a = frame.xOf(Math.min(measure.fromUs, measure.toUs));
    const b = frame.xOf(Math.max(measure.fromUs, measure.toUs));
    context.save();
    context.beginPath();
    context.rect(frame.gutter, 0, frame.plotWidth, height);
    context.clip();
    context.fillStyle = "rgba(20, 20, 60, 0.14)";
    context.fillRect(a, frame.ruler, Math.max(b - a, ratio), height - frame.ruler);
    context.fillStyle = "#14143c";
    context.fillRect(a, frame.ruler, ratio, height - frame.ruler);
    context.fillRect(b, frame.ruler, ratio, height - frame.ruler);
    context.font = `bold ${11 * ratio}px system-ui, sans-serif`;
    context.textAlign = "left";
    context.textBaseline = "top";
    const text = measureText(measure);
    const textWidth = context.measureText(text).width;
    const x = Math.min(a + 4 * ratio, width - textWidth - 4 * ratio);
    context.fillStyle = "#fffffe";
    context.fillRect(x - 2 * ratio, frame.ruler + 2 * ratio, textWidth + 4 * ratio, 15 * ratio);
    context.fillStyle = "#14143c";
    context.fillText(text, x, frame.ruler + 4 * ratio);
    context.restore();
  }

  function draw(view) {
    frame.gutter = Math.round(GUTTER_WIDTH * ratio);
    frame.ruler = Math.round(RULER_HEIGHT * ratio);
    frame.plotWidth = width - frame.gutter;
    frame.t0 = view.t0;
    frame.t1 = view.t1;
    pixels.fill(BACKGROUND);
    const [first, end] = visibleLanes(view);
    for (let l = first; l < end; l++) {
      const top = laneTop(l, view);
      const rowA = Math.max(frame.ruler, Math.round(top));
      const rowB = Math.min(height, Math.round(top + (LANE_HEIGHT - 1) * ratio));
      if (rowB > rowA) {
        drawLane(layout.lanes[l], rowA, rowB, view);
      }
    }
    context.putImageData(image, 0, 0);
    drawLabels(view, first, end);
    drawRuler(view);
    drawSelection(view);
    drawMeasure(view);
  }

  return { resize, draw };
}
