#!/usr/bin/env python3
"""Turns the JSON output of the kernel benchmarks (kern/<case>/<format>/<target>/s<sprite>, run
with repetitions, each reporting counters kernel/<baseline>, and sse2/<baseline> where the processor
runs a level above SSE2) into a markdown table of ratios: the time of our kernel divided by the time
of each baseline, drawn in alternation in the same benchmark; the median over the repetitions. Below
1 the kernel is faster. Each case and baseline has a row per tuned level: the SSE2 forms, then the
processor's level; the goals hold for the processor's level."""
import json
import statistics
import sys
from collections import defaultdict

# Largest ratio each (case, baseline) may have; None: shown for information only.
GOALS = {
    ("copy", "memcpy"): 1.05, ("copy", "sdl"): 1.10,
    ("copyrect", "memcpy"): 1.05, ("copyrect", "sdl"): 1.10,
    ("fill", "memset"): 1.05, ("fill", "pixman"): 1.10,
    ("colourkey", "sdl_key"): 0.50, ("colourkey", "sdl_rle"): None,
    ("runimage", "sdl_key"): 1.00, ("runimage", "sdl_rle"): 0.90,
}
GOAL_BY_BASELINE = {"pixman_over_a8": 0.75, "pixman_over_a8key": 0.75, "pixman_over_solid": 0.75, "pixman_add": 0.75}
LEVEL_NAMES = {0: "plain", 1: "sse2", 2: "avx2"}
DEFAULT_GOAL = 1.10
# Order of the table's rows.
CASES = ["copy", "copyrect", "fill", "colourkey", "runimage", "alpha", "alpha-integer", "effect1",
         "effect1-integer", "effect1-keyed", "add", "convert", "stretch", "rotate", "rotate-smooth"]

def goal_of(case, baseline):
    if (case, baseline) in GOALS:
        return GOALS[(case, baseline)]
    return GOAL_BY_BASELINE.get(baseline, DEFAULT_GOAL)

def main(path):
    with open(path) as f:
        data = json.load(f)
    ratios = defaultdict(list)  # (run name, baseline, level) -> the ratio of each repetition
    reps = defaultdict(int)
    top = "sse2"
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate":
            continue
        reps[b["run_name"]] += 1
        level = LEVEL_NAMES.get(int(b.get("kernel_level", 1)), "sse2")
        top = level
        for key, value in b.items():
            for prefix, name in (("kernel/", level), ("sse2/", "sse2")):
                if key.startswith(prefix):
                    ratios[(b["run_name"], key[len(prefix):], name)].append(value)

    columns, rows = [], {}
    for (name, baseline, level), values in ratios.items():
        parts = name.split("/")
        if len(parts) != 5 or parts[0] != "kern":
            continue
        _, case, fmt, target, sprite = parts
        column = (int(target.split("x")[0]), int(sprite[1:]), f"{target} {sprite}")
        if column not in columns:
            columns.append(column)
        rows.setdefault((case, fmt, baseline, level), {})[column] = statistics.median(values)
    columns.sort()

    out = ["| case | format | baseline | level | " + " | ".join(c[2] for c in columns) + " | goal |",
           "|---|---|---|---|" + "---|" * len(columns) + "---|"]
    misses = []
    def order(row):
        case, fmt, baseline, level = row
        number = int(fmt.split("to")[0])
        return (CASES.index(case) if case in CASES else len(CASES), case, number, fmt, baseline, level != "sse2")

    for (case, fmt, baseline, level) in sorted(rows, key=order):
        cells = rows[(case, fmt, baseline, level)]
        # The goals hold for the level the processor runs; lower levels are shown beside it.
        goal = goal_of(case, baseline) if level == top else None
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
        out.append(f"| {case} | {fmt} | {baseline} | {level} | " + " | ".join(shown) + f" | {goal_text} |")
    print("\n".join(out))
    count = max(reps.values(), default=0)
    print(f"\nRatio = the kernel's time / the baseline's, drawn in alternating blocks in one benchmark; "
          f"median of {count} repetitions; bold: above the goal (held by the {top} rows).")
    if misses:
        print("\nAbove the goal:")
        for m in misses:
            print(f"- {m}")

if __name__ == "__main__":
    main(sys.argv[1])
