#!/usr/bin/env python3
"""Turns the JSON output of the kernel benchmarks (kern/<case>/<format>/<target>/s<sprite>/<impl>,
run with repetitions) into a markdown table of ratios: the median time of our kernel divided by
the median time of each baseline, measured in the same run. Below 1 the kernel is faster."""
import json
import statistics
import sys
from collections import defaultdict

# Largest ratio each (case, baseline) may have; None: shown for information only.
GOALS = {
    ("copy", "memcpy"): 1.10, ("copy", "sdl"): 1.10,
    ("copyrect", "memcpy"): 1.10, ("copyrect", "sdl"): 1.10,
    ("fill", "memset"): 1.10, ("fill", "pixman"): 1.10,
    ("colourkey", "sdl_key"): 1.00, ("colourkey", "sdl_rle"): None,
    ("runimage", "sdl_key"): 1.00, ("runimage", "sdl_rle"): 1.00,
}
GOAL_BY_BASELINE = {"pixman_over_a8": 1.00, "pixman_over_solid": 1.00}
DEFAULT_GOAL = 1.10
# Order of the table's rows.
CASES = ["copy", "copyrect", "fill", "colourkey", "runimage", "alpha", "alpha-integer", "effect1",
         "effect1-integer", "effect1-keyed", "add", "convert", "stretch"]

def goal_of(case, baseline):
    if (case, baseline) in GOALS:
        return GOALS[(case, baseline)]
    return GOAL_BY_BASELINE.get(baseline, DEFAULT_GOAL)

def main(path):
    with open(path) as f:
        data = json.load(f)
    times = defaultdict(list)  # name -> cpu times of the repetitions
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate":
            continue
        times[b["run_name"]].append(b["cpu_time"])
    median = {name: statistics.median(v) for name, v in times.items()}

    columns, rows = [], {}
    for name in median:
        parts = name.split("/")
        if len(parts) != 6 or parts[0] != "kern" or parts[5] == "kernel":
            continue
        _, case, fmt, target, sprite, baseline = parts
        kernel = "/".join(parts[:5] + ["kernel"])
        if kernel not in median:
            continue
        column = (int(target.split("x")[0]), int(sprite[1:]), f"{target} {sprite}")
        if column not in columns:
            columns.append(column)
        rows.setdefault((case, fmt, baseline), {})[column] = median[kernel] / median[name]
    columns.sort()

    out = ["| case | format | baseline | " + " | ".join(c[2] for c in columns) + " | goal |",
           "|---|---|---|" + "---|" * len(columns) + "---|"]
    misses = []
    def order(row):
        case, fmt, baseline = row
        number = int(fmt.split("to")[0])
        return (CASES.index(case) if case in CASES else len(CASES), case, number, fmt, baseline)

    for (case, fmt, baseline) in sorted(rows, key=order):
        cells = rows[(case, fmt, baseline)]
        goal = goal_of(case, baseline)
        shown = []
        for c in columns:
            if c not in cells:
                shown.append("")
                continue
            r = cells[c]
            miss = goal is not None and r > goal
            shown.append(f"**{r:.2f}**" if miss else f"{r:.2f}")
            if miss:
                misses.append(f"{case}/{fmt} vs {baseline} at {c[2]}: {r:.2f} (goal {goal:.2f})")
        goal_text = "—" if goal is None else f"≤ {goal:.2f}"
        out.append(f"| {case} | {fmt} | {baseline} | " + " | ".join(shown) + f" | {goal_text} |")
    print("\n".join(out))
    reps = max((len(v) for v in times.values()), default=0)
    print(f"\nRatio = median CPU time of the kernel / median of the baseline over {reps} interleaved "
          "repetitions; bold: above the goal.")
    if misses:
        print("\nAbove the goal:")
        for m in misses:
            print(f"- {m}")

if __name__ == "__main__":
    main(sys.argv[1])
