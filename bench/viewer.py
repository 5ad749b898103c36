"""Measures the profile viewer on a generated whole-device report; run by bench/viewer."""

import argparse
import base64
import pathlib
import shutil
import statistics
import subprocess
import sys
import time
import zlib

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent
                       / "tools" / "qelpkg" / "tests" / "browser"))
from chromium import chromium_session, open_viewer  # noqa: E402

REPEATS = 5
PAGE_LOADS = 3
WARM_UP_FRAMES = 20
FRAMES = 200
# Room for the report, its page and a margin.
NEEDED_BYTES = 4 << 30


def median_seconds(command, repeats=REPEATS):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
        times.append(time.perf_counter() - start)
    return statistics.median(times), times


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


# Each call to setRange draws a frame before it returns: the page times each call.
FRAME_SCRIPT = """
const [mode, count] = arguments;
const [start, end] = qelView.state().range_us;
const whole = end - start;
const times = [];
for (let i = 0; i < count; i++) {
  let span;
  let from;
  if (mode === "out") {
    span = whole * (1 - 0.5 * (i % 20) / 20);
    from = start + (whole - span) * ((i * 7) % 20) / 20;
  } else {
    span = whole / 500;
    from = start + (whole - span) * i / count;
  }
  const before = performance.now();
  qelView.setRange(from, from + span);
  times.push(performance.now() - before);
}
return times;
"""


def frame_times(driver, mode):
    driver.execute_script(FRAME_SCRIPT, mode, WARM_UP_FRAMES)
    return driver.execute_script(FRAME_SCRIPT, mode, FRAMES)


def inflated_bytes(page):
    text = page.read_text()
    start = text.index('type="application/octet-stream">') + len('type="application/octet-stream">')
    return len(zlib.decompress(base64.b64decode(text[start:text.index("</script>", start)])))


def arguments():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("build", type=pathlib.Path)
    parser.add_argument("tiles", type=int, nargs="?", default=1472)
    parser.add_argument("steps", type=int, nargs="?", default=2000)
    parser.add_argument("--before", type=pathlib.Path, metavar="QELPKG",
                        help="another qelpkg (say, of the main branch) measured side by side "
                             "with this build's, in the same run")
    return parser.parse_args()


def measure_writes(qelpkgs, report, work):
    """Times cat and each qelpkg's profile view, alternating, so that a slow spell of the
    machine falls on all; returns cat's median and, per qelpkg, its page, median and peak RSS."""
    median_seconds(["cat", report], 2)  # the report in the page cache
    cat_times = []
    views = [{"page": work / f"device-{i}.html", "times": []} for i in range(len(qelpkgs))]
    for _ in range(REPEATS):
        cat_times.append(median_seconds(["cat", report], 1)[0])
        for qelpkg, view in zip(qelpkgs, views):
            view["command"] = [qelpkg, "profile", "view", report, "-o", view["page"]]
            view["times"].append(median_seconds(view["command"], 1)[0])
    for view in views:
        view["seconds"] = statistics.median(view["times"])
        view["rss"] = int(subprocess.run(
            ["/usr/bin/time", "-f", "%M", *map(str, view["command"])], check=True,
            capture_output=True, text=True).stderr.strip().splitlines()[-1])
    return statistics.median(cat_times), views


def first_frame(driver, page):
    open_viewer(driver, page)
    return driver.execute_script(
        "return performance.getEntriesByName('qel-first-frame')[0].startTime")


def main():
    options = arguments()
    build = options.build.resolve()
    tiles, steps = options.tiles, options.steps
    work = build / "bench-viewer"
    if shutil.disk_usage(build).free < NEEDED_BYTES:
        sys.exit(f"bench/viewer: needs {NEEDED_BYTES >> 30} GiB free beside {build}")
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir()
    try:
        report = work / "device.profile"
        print(f"generating a report of {tiles} tiles x {steps} steps...", file=sys.stderr)
        subprocess.run([build / "bench" / "qel_package_bench_device_report", str(tiles),
                        str(steps), report], check=True)
        samples = tiles * steps
        qelpkgs = [build / "tools" / "qelpkg" / "qelpkg"]
        if options.before is not None:
            qelpkgs.insert(0, options.before.resolve())
        print("timing cat and profile view...", file=sys.stderr)
        cat_seconds, views = measure_writes(qelpkgs, report, work)
        page = views[-1]["page"]

        print("opening the page in Chromium...", file=sys.stderr)
        with chromium_session() as driver:
            # Alternating too, when there are two pages.
            for _ in range(PAGE_LOADS):
                for view in views:
                    view.setdefault("first_frames", []).append(first_frame(driver, view["page"]))
            open_viewer(driver, page)
            state = driver.execute_script("return qelView.state()")
            assert state["samples"] == samples, state
            out = frame_times(driver, "out")
            driver.execute_script("document.getElementById('lanes').scrollTop = 8000")
            into = frame_times(driver, "in")
            driver.execute_cdp_cmd("HeapProfiler.collectGarbage", {})
            driver.execute_cdp_cmd("Performance.enable", {})
            metrics = {m["name"]: m["value"]
                       for m in driver.execute_cdp_cmd("Performance.getMetrics", {})["metrics"]}

        report_bytes = report.stat().st_size
        page_bytes = page.stat().st_size
        columns = inflated_bytes(page)
        names = ["before", "after"] if len(views) == 2 else [""]

        def write_figure(view):
            return (f"{view['seconds']:.3f} s (median of {REPEATS}) = "
                    f"{view['seconds'] / cat_seconds:.1f} x cat; peak RSS "
                    f"{view['rss'] / 1024:.0f} MiB")

        def frame_figure(view):
            times = view["first_frames"]
            return (f"{statistics.median(times):.0f} ms after navigation (median of "
                    f"{PAGE_LOADS}: {', '.join(f'{t:.0f}' for t in times)})")

        rows = [
            ("report", f"{tiles} tiles x {steps} steps = {samples} samples, "
                       f"{report_bytes / 1e6:.1f} MB ({report_bytes / samples:.1f} bytes/sample)"),
            ("page", f"{page_bytes / 1e6:.2f} MB, {page_bytes / samples:.2f} bytes/sample, "
                     f"{page_bytes / report_bytes:.3f} of the report; its data inflates to "
                     f"{columns / 1e6:.1f} MB"),
            ("cat REPORT", f"{cat_seconds:.3f} s (median of {REPEATS})"),
            *((f"profile view {name}".strip(), write_figure(view))
              for name, view in zip(names, views)),
            *((f"first frame {name}".strip(), frame_figure(view))
              for name, view in zip(names, views)),
            ("frame, zoomed out", f"median {statistics.median(out):.2f} ms, "
                                  f"p95 {percentile(out, 0.95):.2f} ms ({FRAMES} frames)"),
            ("frame, zoomed in", f"median {statistics.median(into):.2f} ms, "
                                 f"p95 {percentile(into, 0.95):.2f} ms ({FRAMES} frames)"),
            ("JS heap", f"{metrics['JSHeapUsedSize'] / 1e6:.1f} MB used of "
                        f"{metrics['JSHeapTotalSize'] / 1e6:.1f} MB (typed arrays held "
                        f"outside it: the {columns / 1e6:.1f} MB of columns and "
                        f"{samples * 8 / 1e6:.1f} MB of starts)"),
        ]
        print("| measure | figure |\n|---|---|")
        for name, figure in rows:
            print(f"| {name} | {figure} |")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
