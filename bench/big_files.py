"""Times qelpkg on a device-scale package: `dump` of the package and `pack` of its JSON,
each next to `cat` of the same file, alternated in one run with the page cache warm, and
prints a Markdown table.

Each time is the median wall time of the repetitions. Peak memory is what
`/usr/bin/time -f %M` reports, the peak resident set, which counts the pages of a mapped
input as they are read; anonymous memory is the peak of RssAnon, what the process allocated
itself, sampled from /proc every 2 ms while it runs. Outputs go to /dev/null. Given another
build of qelpkg, its dump and pack run in the same rotation, as "before". Last, `pack` runs
once under `ulimit -d` of 1.3 times the package plus 64 MiB.
"""

import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

MIB = 1 << 20
SAMPLE_SECONDS = 0.002


def rss_anon_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("RssAnon:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def child_of(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as children:
            found = children.read().split()
    except OSError:
        return None
    return int(found[0]) if found else None


def run(command, data_limit=None):
    """Runs command under /usr/bin/time with its output on /dev/null: wall seconds, peak
    resident set and peak RssAnon in bytes, exit status and standard error."""

    def limit_data():
        resource.setrlimit(resource.RLIMIT_DATA, (data_limit, data_limit))

    with tempfile.NamedTemporaryFile(mode="r") as peak:
        start = time.perf_counter()
        process = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peak.name, *command],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   preexec_fn=limit_data if data_limit else None)
        measured, anon = None, 0
        while process.poll() is None:
            measured = measured or child_of(process.pid)
            if measured:
                anon = max(anon, rss_anon_kib(measured))
            time.sleep(SAMPLE_SECONDS)
        seconds = time.perf_counter() - start
        errors = process.stderr.read().decode(errors="replace")
        resident = int(peak.read().split()[-1])
    return {"seconds": seconds, "peak": resident * 1024, "anon": anon * 1024,
            "status": process.returncode, "errors": errors.strip()}


def checked(command, **options):
    result = run(command, **options)
    if result["status"] != 0:
        sys.exit(f"{' '.join(command)}: exit status {result['status']}: {result['errors']}")
    return result


def size_text(size):
    return f"{size / 1e9:.2f} GB" if size >= 1e9 else f"{size / 1e6:.0f} MB"


def main():
    if len(sys.argv) not in (5, 6):
        sys.exit("usage: big_files.py QELPKG PACKAGE JSON REPETITIONS [BEFORE_QELPKG]")
    qelpkg, package, json, repetitions = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    builds = [("", qelpkg)] + ([(" (before)", sys.argv[5])] if len(sys.argv) == 6 else [])
    package_size = os.path.getsize(package)
    json_size = os.path.getsize(json)
    pairs = [
        ("package", package, "dump", lambda build: [build, "dump", package]),
        ("JSON", json, "pack", lambda build: [build, "pack", json, "-o", "/dev/null"]),
    ]

    def lines(path, operation, command):
        return [("cat", ["cat", path])] + [(operation + label, command(build))
                                           for label, build in builds]

    results = {}
    for _ in range(repetitions):
        for _, path, operation, command in pairs:
            for name, line in lines(path, operation, command):
                results.setdefault((path, name), []).append(checked(line))

    def median(path, name, key):
        return statistics.median(result[key] for result in results[(path, name)])

    print(f"Package: {size_text(package_size)}; its JSON: {size_text(json_size)}. "
          f"Medians of {repetitions} runs each, alternated.")
    print()
    print("| file | operation | time | × cat | peak memory | anonymous memory |")
    print("|---|---|---:|---:|---:|---:|")
    for file, path, operation, command in pairs:
        floor = median(path, "cat", "seconds")
        for name, _ in lines(path, operation, command):
            seconds = median(path, name, "seconds")
            print(f"| {file} | {name} | {seconds:.2f} s | {seconds / floor:.3g} | "
                  f"{size_text(median(path, name, 'peak'))} | "
                  f"{size_text(median(path, name, 'anon'))} |")

    limit = int(1.3 * package_size) + 64 * MIB
    limited = run(pairs[1][3](qelpkg), data_limit=limit)
    outcome = ("runs" if limited["status"] == 0 else
               f"fails (exit status {limited['status']}: {limited['errors']})")
    print()
    print(f"`pack` under `ulimit -d` of {size_text(limit)} (1.3 × the package + 64 MiB): "
          f"{outcome}.")


if __name__ == "__main__":
    main()
