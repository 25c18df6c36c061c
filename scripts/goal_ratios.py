#!/usr/bin/env python3
"""Prints the ratios of the goal benchmarks from the JSON output of quill_bench (run with
repetitions): for each benchmark and ratio counter, the median over the repetitions, the lowest and
highest, and the goal. Counters of benchmarks without a goal here are listed after, for information.
The sprite frames' "ratio" is against SDL2's fastest form of that scene in each repetition (whole
redraws, tiles of 32, 64 and 128 pixels, tiles of 32 joined down, dirty rectangles); the milliseconds
of each form follow the table, the fastest by median marked, with how often each form was the
fastest (the benchmark's label)."""
import json
import statistics
import sys
from collections import defaultdict

# (benchmark, counter) -> the largest ratio the goal allows (None: no goal, shown only).
GOALS = [
    ("sprites/all_moving", "ratio", 0.95, "passes / SDL2's fastest form of the scene in each repetition (whole redraws, tiles, dirty rectangles)"),
    ("sprites/all_moving", "floor_ratio", 1.3, "passes / the floor with the store"),
    ("sprites/tenth_moving", "ratio", 0.7, "passes / SDL2's fastest form of the scene in each repetition (whole redraws, tiles, dirty rectangles)"),
    ("sprites/tenth_moving", "floor_ratio", 1.6, "passes / the floor with the store"),
    ("events/frame_real", "engine_vs_plain", 1.5, "engine / plain interpreter (decoded once, value hoisted), the real tick"),
    ("events/frame_real", "engine_vs_record_walk", 1.2, "engine / a walk of its own records (the floor), the real tick"),
    ("events/frame_real", "record_walk_vs_plain", None, "the walk of the engine's records / plain interpreter"),
    ("events/frame_real", "engine_vs_walker", None, "engine / plain interpreter walking the tokens"),
    ("events/frame_real", "engine_vs_lua", 1.0, "engine / Lua (value hoisted)"),
    ("events/frame_real", "heap_growth", 0.0, "bytes the heap grew"),
    ("events/frame_real", "temp_strings", 0.0, "strings the engine pooled"),
    ("events/frame", "engine_vs_plain", None, "engine / plain interpreter, the moves alone (second line)"),
    ("events/frame", "engine_vs_record_walk", None, "engine / the floor, the moves alone (second line)"),
    ("events/frame", "engine_vs_lua", None, "engine / Lua, the moves alone"),
    ("events/frame", "heap_growth", 0.0, "bytes the heap grew"),
    ("events/frame", "temp_strings", 0.0, "strings the engine pooled"),
    ("events/expressions", "engine_vs_plain", 1.5, "engine / plain interpreter"),
    ("events/expressions", "engine_vs_lua", 1.0, "engine / Lua"),
    ("events/expressions", "heap_growth", 0.0, "bytes the heap grew"),
    ("events/expressions", "temp_strings", 0.0, "strings the engine pooled"),
    ("backdrops/scroll_4px", "ratio", 0.25, "tick / SDL2's copies"),
    ("app/open_vs_zlib", "ratio", 1.15, "open / zlib"),
    ("transitions/fade_step", "ratio", 3.0, "step / memcpy"),
    ("transitions/scroll_step", "ratio", 1.2, "step / memcpy"),
    ("BM_Mix32Buffers60s", "ratio", None, "ours / SDL2_mixer"),
]


def main(path):
    with open(path) as f:
        data = json.load(f)
    values = defaultdict(list)  # (benchmark, counter) -> one value per repetition
    errors = {}
    times = defaultdict(list)  # (sprite benchmark, side's milliseconds counter) -> one value per repetition
    labels = defaultdict(list)  # sprite benchmark -> its label (SDL2's fastest form) per repetition
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate":
            continue
        # The name without the timing suffixes Google Benchmark adds.
        name = "/".join(part for part in b.get("run_name", b["name"]).split("/")
                        if part not in ("real_time", "manual_time") and not part.startswith("iterations:"))
        if b.get("error_occurred"):
            errors[name] = b.get("error_message", "failed")
            continue
        if name.startswith("sprites/") and b.get("label"):
            labels[name].append(b["label"])
        for key, value in b.items():
            if name.startswith("sprites/") and key.endswith("_ms") and isinstance(value, (int, float)):
                times[(name, key)].append(float(value))
            if isinstance(value, (int, float)) and (key.startswith("ratio") or key.endswith("_ratio")
                                                    or key.startswith("engine_vs")
                                                    or key in ("record_walk_vs_plain", "heap_growth", "temp_strings")):
                values[(name, key)].append(float(value))
    print("| benchmark | ratio | median | lowest - highest | repetitions | goal | |")
    print("|---|---|---|---|---|---|---|")
    shown = set()
    for name, counter, goal, what in GOALS:
        if name in errors:
            print(f"| {name} | {what} | failed: {errors[name]} | | | {goal} | **not measured** |")
            shown.update(k for k in values if k[0] == name)
            continue
        v = values.get((name, counter))
        if not v:
            continue
        shown.add((name, counter))
        median = statistics.median(v)
        verdict = "" if goal is None else ("met" if median <= goal else "**not met**")
        print(f"| {name} | {counter}: {what} | {median:.3f} | {min(v):.3f} - {max(v):.3f} | {len(v)} | "
              f"{'' if goal is None else '<= ' + format(goal, 'g')} | {verdict} |")
    for (name, counter), v in sorted(values.items()):
        if (name, counter) in shown or name in errors:
            continue
        print(f"| {name} | {counter} | {statistics.median(v):.3f} | {min(v):.3f} - {max(v):.3f} | {len(v)} | | |")
    for name in sorted({k[0] for k in times}):
        sides = {k[1]: statistics.median(v) for k, v in times.items() if k[0] == name}
        sdl = {k: v for k, v in sides.items() if k.startswith("sdl2_")}
        fastest = min(sdl, key=sdl.get) if sdl else None
        print(f"\n{name}, ms a frame (medians): " + ", ".join(
            f"{k[:-3]} {v:.3f}" + (" (SDL2's fastest)" if k == fastest else "") for k, v in sorted(sides.items())))
        if labels.get(name):
            counts = defaultdict(int)
            for label in labels[name]:
                counts[label.removeprefix("SDL2's fastest: ")] += 1
            print("  SDL2's fastest by repetition: " + ", ".join(f"{label} x{n}" for label, n in sorted(counts.items())))
    for name, message in errors.items():
        if not any(g[0] == name for g in GOALS):
            print(f"| {name} | | failed: {message} | | | | |")


if __name__ == "__main__":
    main(sys.argv[1])
