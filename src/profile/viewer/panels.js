// What surrounds the timeline: numbers as text, the details of a step, the legend, the
// summary or comparison, the search status, the view kept in the URL and the saved picture.

// µs in plain decimal with at least three decimals and four significant digits.
function formatUs(us) {
  const magnitude = us === 0 ? 0 : Math.floor(Math.log10(Math.abs(us)));
  return us.toFixed(Math.min(9, Math.max(3, 3 - magnitude)));
}

// A change with its sign, as `qelpkg profile diff` prints it: +0 for none.
function formatSigned(number) {
  return number >= 0 ? `+${number}` : `${number}`;
}

function formatPercent(percent) {
  if (percent === null) {
    return "new";
  }
  return `${percent >= 0 ? "+" : ""}${percent.toFixed(1)}%`;
}

function kernelName(name) {
  return name === "" ? "(none)" : name;
}

function measureText(measure) {
  const us = Math.abs(measure.toUs - measure.fromUs);
  const cycles = Math.round(us / measure.usPerCycle);
  return `${formatUs(us)} µs · ${cycles} cycles`;
}

// The details of a sample, one field a line, numbers in plain decimal.
function detailsText(model, lane, sample) {
  const run = lane.run;
  const lines = [];
  if (model.runs.length > 1) {
    lines.push(`run: ${run.name}`);
  }
  const startCycle = run.starts[sample] % 4294967296;
  const cycles = run.cycles[sample];
  const [startUs, endUs] = sampleSpanUs(lane, sample);
  lines.push(
    `tile: ${lane.physical}`,
    `index: ${sample - lane.begin}`,
    `local index: ${run.localIndex[sample]}`,
    `operation: ${run.operations[run.operation[sample]]}`,
    `kernel: ${kernelName(run.kernels[run.kernel[sample]])}`,
    `kind: ${model.kinds[run.kind[sample]].name}`,
    `phase: ${run.phase[sample]}`,
    `epoch: ${run.epoch[sample]}`,
    `start cycle: ${startCycle}`,
    `end cycle: ${(startCycle + cycles) % 4294967296}`,
    `cycles: ${cycles}`,
    `µs: ${formatUs(cycles * run.usPerCycle)}`,
    `at: ${formatUs(startUs)} µs to ${formatUs(endUs)} µs`,
    `exchange event cycles: ${run.exchangeEventCycles[sample]}`,
  );
  const metadata = run.metadata[run.metadataIndex[sample]];
  if (metadata.length === 0) {
    lines.push("metadata: none");
  } else {
    lines.push("metadata:");
    for (let m = 0; m < metadata.length; m += 2) {
      lines.push(`  ${metadata[m]}: ${metadata[m + 1]}`);
    }
  }
  const first = activityFirst(run);
  if (first[sample] === first[sample + 1]) {
    lines.push("exchange activities: none");
  } else {
    lines.push("exchange activities:");
    for (let a = first[sample]; a < first[sample + 1]; a++) {
      const start = (startCycle + run.activityOffset[a]) % 4294967296;
      const end = (start + run.activityCycles[a]) % 4294967296;
      lines.push(
        `  ${model.activityKinds[run.activityKind[a]]}, fanout ${run.activityFanout[a]}, ` +
          `${run.activityPaired[a] === 1 ? "paired" : "unpaired"}, ` +
          `cycles ${start} to ${end}`,
      );
    }
  }
  return lines.join("\n");
}

// The text of the tooltip over a sample.
function tooltipText(model, lane, sample) {
  const run = lane.run;
  const cycles = run.cycles[sample];
  const operation = run.operations[run.operation[sample]];
  const kernel = kernelName(run.kernels[run.kernel[sample]]);
  const where = model.runs.length > 1 ? `tile ${lane.physical} (${run.name})` : `tile ${lane.physical}`;
  return (
    `${operation === "" ? "(no operation)" : operation} · ${kernel}\n` +
    `${model.kinds[run.kind[sample]].name} · ${cycles} cycles · ` +
    `${formatUs(cycles * run.usPerCycle)} µs\n${where}, index ${sample - lane.begin}`
  );
}

function element(tag, properties = {}, children = []) {
  const node = document.createElement(tag);
  Object.assign(node, properties);
  for (const child of children) {
    node.append(child);
  }
  return node;
}

// A table: a header row, then one row per entry; rows with a pick function are clickable.
function table(headers, rows) {
  const head = element("thead", {}, [element("tr", {}, headers.map((h) => element("th", { textContent: h })))]);
  const body = element("tbody");
  for (const row of rows) {
    const tr = element("tr", {}, row.cells.map((cell) =>
      element("td", { textContent: cell.text ?? cell, className: cell.className ?? "" })));
    if (row.pick) {
      tr.className = "pick";
      tr.addEventListener("click", () => row.pick(tr));
    }
    body.append(tr);
  }
  return element("table", {}, [head, body]);
}

// The bar's legend, and the threshold of the tint when two runs of one plan are compared.
function buildBar(viewer) {
  const legend = document.getElementById("legend");
  viewer.model.kinds.forEach((kind, number) => {
    const box = element("input", { type: "checkbox", checked: true });
    box.addEventListener("change", () => viewer.setKindHidden(number, !box.checked));
    const swatch = element("span", { className: "swatch" });
    swatch.style.background = kind.colour;
    legend.append(element("label", { title: `show ${kind.name} steps` }, [box, swatch, kind.name]));
  });
  const comparison = viewer.model.comparison;
  const tinted = comparison !== null && comparison.steps !== null;
  document.getElementById("threshold-box").hidden = !tinted;
}

function changeCell(change) {
  return {
    text: formatSigned(change),
    className: change > 0 ? "slower" : change < 0 ? "faster" : "",
  };
}

// The summary of one run, from the library: by kind, by kernel (a click highlights the
// kernel's steps) and by tile (a click scrolls to its lane).
function buildSummary(viewer, container) {
  const run = viewer.model.runs[0];
  const summary = run.summary;
  const share = (cycles) => (summary.cycles === 0 ? 0 : (100 * cycles) / summary.cycles).toFixed(1);
  const us = (cycles) => formatUs(cycles * run.usPerCycle);
  container.append(
    element("h2", {
      textContent: `Summary: ${summary.samples} samples on ${run.tiles.length} tiles, ` +
        `${summary.cycles} cycles`,
    }),
    table(["kind", "samples", "cycles", "µs", "%"], summary.kinds.map(([kind, samples, cycles]) => ({
      cells: [viewer.model.kinds[kind].name, samples, cycles, us(cycles), share(cycles)],
    }))),
    element("h2", { textContent: "Kernels (click to highlight)" }),
    table(["kernel", "samples", "cycles", "%"], summary.kernels.map(([name, samples, cycles]) => ({
      cells: [kernelName(name), samples, cycles, share(cycles)],
      pick: (row) => viewer.highlightKernel(name, row),
    }))),
    element("h2", { textContent: "Tiles (click to scroll)" }),
    table(["tile", "samples", "busy cycles", "µs"], summary.tiles.map(([tile, samples, cycles]) => ({
      cells: [tile, samples, cycles, us(cycles)],
      pick: () => viewer.scrollToLane(viewer.layout.laneIndex(0, tile)),
    }))),
  );
}

// The comparison of two runs, from the library: cycles by kind and kernel in both, and when
// both share a plan the steps that changed most (a click selects the new run's step).
function buildComparison(viewer, container) {
  const comparison = viewer.model.comparison;
  const [, oldTotal, newTotal, change, percent] = comparison.total;
  const changes = (list, name, pick) => list.map(([label, oldCycles, newCycles, delta, share]) => ({
    cells: [name(label), oldCycles, newCycles, changeCell(delta), formatPercent(share)],
    pick: pick === null ? null : (row) => pick(label, row),
  }));
  container.append(
    element("h2", {
      textContent: `Comparison: ${oldTotal} → ${newTotal} cycles, ${formatSigned(change)} ` +
        `(${formatPercent(percent)})`,
    }),
    table(["kind", "old cycles", "new cycles", "change", "%"],
      changes(comparison.kinds, (label) => label, null)),
    element("h2", { textContent: "Kernels (click to highlight)" }),
    table(["kernel", "old cycles", "new cycles", "change", "%"],
      changes(comparison.kernels, kernelName, (name, row) => viewer.highlightKernel(name, row))),
  );
  if (comparison.steps === null) {
    container.append(element("p", {
      textContent: "The runs come from different plans, so their steps are not compared.",
    }));
    return;
  }
  container.append(
    element("h2", { textContent: "Steps that changed most (click to show)" }),
    table(["tile", "index", "operation", "old", "new", "%"], comparison.steps.map(
      ([tile, localIndex, , operation, , oldCycles, newCycles, , share]) => ({
        cells: [tile, localIndex, operation, oldCycles, newCycles, formatPercent(share)],
        pick: () => viewer.showStep(1, tile, localIndex),
      }))),
  );
}

function buildPanels(viewer) {
  const container = document.getElementById("summary");
  if (viewer.model.comparison === null) {
    buildSummary(viewer, container);
  } else {
    buildComparison(viewer, container);
  }
}

function showDetails(text) {
  document.getElementById("details").textContent = text;
}

function showMatches(text) {
  document.getElementById("matches").textContent = text;
}

// The view as a URL fragment: #t=START,END&y=SCROLL&q=SEARCH.
function fragmentOf(view, searchText) {
  const parts = [`t=${view.t0},${view.t1}`];
  if (view.scrollTop > 0) {
    parts.push(`y=${Math.round(view.scrollTop)}`);
  }
  if (searchText !== "") {
    parts.push(`q=${encodeURIComponent(searchText)}`);
  }
  return `#${parts.join("&")}`;
}

function parseFragment(fragment) {
  const found = { range: null, scrollTop: 0, search: "" };
  for (const part of fragment.replace(/^#/, "").split("&")) {
    const equals = part.indexOf("=");
    const key = part.slice(0, equals);
    const value = part.slice(equals + 1);
    if (key === "t") {
      const range = value.split(",").map(Number);
      if (range.length === 2 && range.every(Number.isFinite) && range[0] < range[1]) {
        found.range = range;
      }
    } else if (key === "y") {
      const y = Number(value);
      found.scrollTop = Number.isFinite(y) && y > 0 ? y : 0;
    } else if (key === "q") {
      try {
        found.search = decodeURIComponent(value);
      } catch {
        found.search = "";
      }
    }
  }
  return found;
}

function savePng(canvas) {
  canvas.toBlob((blob) => {
    const url = URL.createObjectURL(blob);
    const link = element("a", { href: url, download: "profile.png" });
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
  }, "image/png");
}
