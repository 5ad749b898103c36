"""Times qelpkg diff and size on two device-scale packages, each next to `cat` of the files
it reads, alternated in one run with the page cache warm, and prints a Markdown table.

Times, peak and anonymous memory are measured as in big_files.py; `dump` of both packages,
the only way to compare two packages before, runs last for reference.
"""

import os
import statistics
import sys

from big_files import checked, size_text


def main():
    if len(sys.argv) != 5:
        sys.exit("usage: anatomy.py QELPKG OLD NEW REPETITIONS")
    qelpkg, old, new, repetitions = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    rows = [
        ("cat OLD NEW", ["cat", old, new]),
        ("diff OLD NEW", [qelpkg, "diff", old, new]),
        ("size OLD NEW", [qelpkg, "size", old, new]),
        ("cat OLD", ["cat", old]),
        ("size OLD", [qelpkg, "size", old]),
    ]
    results = {}
    for _ in range(repetitions):
        for name, command in rows:
            results.setdefault(name, []).append(checked(command))
    # Each run the two dumps, one after the other: their times added, their memory the larger.
    dumps = []
    for _ in range(repetitions):
        pair = [checked([qelpkg, "dump", path]) for path in (old, new)]
        dumps.append({"seconds": sum(run["seconds"] for run in pair),
                      "peak": max(run["peak"] for run in pair),
                      "anon": max(run["anon"] for run in pair)})

    def median(runs, key):
        return statistics.median(result[key] for result in runs)

    print(f"Packages: {size_text(os.path.getsize(old))} each; "
          f"medians of {repetitions} runs each, alternated.")
    print()
    print("| command | time | × cat | peak memory | anonymous memory |")
    print("|---|---:|---:|---:|---:|")
    floor = median(results["cat OLD NEW"], "seconds")
    for name, _ in rows:
        if name == "cat OLD":
            floor = median(results[name], "seconds")
        seconds = median(results[name], "seconds")
        print(f"| {name} | {seconds:.2f} s | {seconds / floor:.3g} | "
              f"{size_text(median(results[name], 'peak'))} | "
              f"{size_text(median(results[name], 'anon'))} |")
    seconds = median(dumps, "seconds")
    print(f"| dump OLD; dump NEW | {seconds:.2f} s | "
          f"{seconds / median(results['cat OLD NEW'], 'seconds'):.3g} | "
          f"{size_text(median(dumps, 'peak'))} | {size_text(median(dumps, 'anon'))} |")


if __name__ == "__main__":
    main()
