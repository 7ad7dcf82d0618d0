#!/usr/bin/env python3
"""Sums up a file of quillmere --frame-times: medians, minima and 95th
percentiles of the frame period (timer tick to the next timer tick), the
frame's own time (tick to the end of its present), its build and its
present, and the timer's lateness (the next tick's arrival less the end of
the present less 120 ms).  Only frames run by the timer count; the first
SKIP of them (default 5) are left out as the start's.

usage: frame_times_summary.py FILE [SKIP]
"""
import sys


def percentile(values, p):
    s = sorted(values)
    return s[min(len(s) - 1, int(p * (len(s) - 1) + 0.5))]


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__.strip())
    skip = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    rows = []
    for line in open(sys.argv[1]):
        if line.startswith("#") or not line.strip():
            continue
        arrived, built, presented, cause = line.split()
        rows.append((int(arrived), int(built), int(presented), cause))
    timer = [i for i, r in enumerate(rows) if r[3] == "timer"][skip:]
    figures = {"period": [], "frame": [], "build": [], "present": [], "late": []}
    for i in timer:
        a, b, p, _ = rows[i]
        figures["frame"].append(p - a)
        figures["build"].append(b - a)
        figures["present"].append(p - b)
        if i + 1 < len(rows) and rows[i + 1][3] == "timer":
            figures["period"].append(rows[i + 1][0] - a)
            figures["late"].append(rows[i + 1][0] - p - 120000)
    if not figures["period"]:
        sys.exit("no two timer ticks in a row in " + sys.argv[1])
    print("%d timer frames (ms)      median     min     p95     max" % len(timer))
    for name, values in figures.items():
        print("%-22s %8.3f %7.3f %7.3f %7.3f" % (name, percentile(values, 0.5) / 1000, min(values) / 1000,
                                                 percentile(values, 0.95) / 1000, max(values) / 1000))


main()
