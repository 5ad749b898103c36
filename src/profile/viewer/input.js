// Mouse and keys: the wheel zooms around the pointer (with Shift it scrolls the lanes), a drag
// pans, a click selects, a Shift-drag measures; W/S zoom, A/D and the arrows pan, 0 shows the
// whole run, and the arrows up and down scroll.

const ZOOM_STEP = 1.25;
const PAN_STEP = 0.15;
// Movement below this many pixels is a click, not a drag.
const CLICK_SLOP = 4;

function attachInput(viewer) {
  const canvas = viewer.canvas;
  const lanes = document.getElementById("lanes");
  const tooltip = document.getElementById("tooltip");
  let pointer = null;
  let drag = null;

  // Where a pointer event lies: its time on the axis and its lane, or -1 over the ruler.
  function place(event) {
    const box = canvas.getBoundingClientRect();
    const x = event.clientX - box.left;
    const y = event.clientY - box.top;
    const plotWidth = box.width - GUTTER_WIDTH;
    const view = viewer.view;
    const us = view.t0 + ((x - GUTTER_WIDTH) / plotWidth) * (view.t1 - view.t0);
    const lane = y < RULER_HEIGHT ? -1 : Math.floor((y - RULER_HEIGHT + view.scrollTop) / LANE_HEIGHT);
    return { x, y, us, lane: lane < viewer.layout.lanes.length ? lane : -1, inPlot: x >= GUTTER_WIDTH };
  }

  function hideTooltip() {
    tooltip.hidden = true;
  }

  function showTooltip(event, text) {
    tooltip.textContent = text;
    tooltip.hidden = false;
    const x = Math.min(event.clientX + 14, window.innerWidth - tooltip.offsetWidth - 4);
    const y = Math.min(event.clientY + 16, window.innerHeight - tooltip.offsetHeight - 4);
    tooltip.style.left = `${Math.max(0, x)}px`;
    tooltip.style.top = `${Math.max(0, y)}px`;
  }

  function hover(event) {
    const at = place(event);
    pointer = at;
    if (!at.inPlot) {
      hideTooltip();
      return;
    }
    if (at.lane === -1 && at.y < RULER_HEIGHT) {
      const run = viewer.model.runs[0];
      showTooltip(event, `${formatUs(at.us)} µs · ${Math.round(at.us / run.usPerCycle)} cycles`);
      return;
    }
    const lane = viewer.layout.lanes[at.lane];
    const sample = lane === undefined ? -1 : sampleAt(lane, at.us);
    if (sample === -1) {
      hideTooltip();
      return;
    }
    showTooltip(event, tooltipText(viewer.model, lane, sample));
  }

  canvas.addEventListener("wheel", (event) => {
    event.preventDefault();
    const unit = event.deltaMode === 1 ? 16 : event.deltaMode === 2 ? lanes.clientHeight : 1;
    if (event.shiftKey) {
      lanes.scrollTop += (event.deltaY || event.deltaX) * unit;
      return;
    }
    const at = place(event);
    if (event.deltaY !== 0) {
      viewer.zoomAround(at.inPlot ? at.us : (viewer.view.t0 + viewer.view.t1) / 2,
        Math.exp(event.deltaY * unit * 0.002));
    }
    if (event.deltaX !== 0) {
      viewer.panBy((event.deltaX * unit) / Math.max(1, canvas.clientWidth - GUTTER_WIDTH));
    }
  }, { passive: false });

  canvas.addEventListener("pointerdown", (event) => {
    if (event.button !== 0) {
      return;
    }
    const at = place(event);
    canvas.setPointerCapture(event.pointerId);
    lanes.focus({ preventScroll: true });
    drag = {
      measure: event.shiftKey && at.inPlot,
      startX: event.clientX,
      startY: event.clientY,
      at,
      t0: viewer.view.t0,
      t1: viewer.view.t1,
      scrollTop: lanes.scrollTop,
      moved: false,
    };
    if (drag.measure) {
      const lane = viewer.layout.lanes[at.lane] ?? viewer.layout.lanes[0];
      viewer.setMeasure({ fromUs: at.us, toUs: at.us, usPerCycle: lane.run.usPerCycle });
    }
  });

  canvas.addEventListener("pointermove", (event) => {
    if (drag === null) {
      hover(event);
      return;
    }
    const dx = event.clientX - drag.startX;
    const dy = event.clientY - drag.startY;
    drag.moved = drag.moved || Math.abs(dx) + Math.abs(dy) >= CLICK_SLOP;
    hideTooltip();
    if (drag.measure) {
      const measure = viewer.view.measure;
      viewer.setMeasure({ ...measure, toUs: place(event).us });
      return;
    }
    if (drag.moved) {
      const span = drag.t1 - drag.t0;
      const shift = (-dx / Math.max(1, canvas.clientWidth - GUTTER_WIDTH)) * span;
      viewer.setView(drag.t0 + shift, drag.t1 + shift);
      lanes.scrollTop = drag.scrollTop - dy;
    }
  });

  const endDrag = (event) => {
    if (drag === null) {
      return;
    }
    const ended = drag;
    drag = null;
    if (ended.measure) {
      if (!ended.moved) {
        viewer.setMeasure(null);
      }
      return;
    }
    if (!ended.moved && event.type === "pointerup") {
      const at = ended.at;
      const lane = viewer.layout.lanes[at.lane];
      const sample = at.inPlot && lane !== undefined ? sampleAt(lane, at.us) : -1;
      viewer.select(sample === -1 ? -1 : at.lane, sample);
    }
  };
  canvas.addEventListener("pointerup", endDrag);
  canvas.addEventListener("pointercancel", endDrag);
  canvas.addEventListener("pointerleave", () => {
    pointer = null;
    hideTooltip();
  });

  lanes.addEventListener("scroll", () => viewer.setScrollTop(lanes.scrollTop));

  document.addEventListener("keydown", (event) => {
    if (event.target instanceof HTMLInputElement || event.ctrlKey || event.metaKey || event.altKey) {
      return;
    }
    const centre = pointer !== null && pointer.inPlot ? pointer.us : (viewer.view.t0 + viewer.view.t1) / 2;
    switch (event.key) {
      case "w":
      case "W":
        viewer.zoomAround(centre, 1 / ZOOM_STEP);
        break;
      case "s":
      case "S":
        viewer.zoomAround(centre, ZOOM_STEP);
        break;
      case "a":
      case "A":
      case "ArrowLeft":
        viewer.panBy(-PAN_STEP);
        break;
      case "d":
      case "D":
      case "ArrowRight":
        viewer.panBy(PAN_STEP);
        break;
      case "0":
        viewer.setView(viewer.layout.rangeUs[0], viewer.layout.rangeUs[1]);
        break;
      case "ArrowUp":
        lanes.scrollTop -= LANE_HEIGHT;
        break;
      case "ArrowDown":
        lanes.scrollTop += LANE_HEIGHT;
        break;
      case "Escape":
        viewer.setMeasure(null);
        viewer.select(-1, -1);
        break;
      default:
        return;
    }
    event.preventDefault();
  });

  const search = document.getElementById("search");
  search.addEventListener("input", () => viewer.search(search.value));
  search.addEventListener("keydown", (event) => {
    if (event.key === "Enter") {
      event.preventDefault();
      viewer.jumpToNextMatch();
    }
  });
  document.getElementById("threshold").addEventListener("input", (event) => {
    const value = Number(event.target.value);
    if (Number.isFinite(value) && value >= 0) {
      viewer.setThreshold(value);
    }
  });
  document.getElementById("save").addEventListener("click", () => savePng(canvas));
  new ResizeObserver(() => viewer.resize()).observe(lanes);
}
