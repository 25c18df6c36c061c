#!/usr/bin/env python3
"""Writes platform/base/case_fold_table.inc, the simple case folding of every
script, from the Unicode character database's CaseFolding.txt (the statuses C
and S: one character for one character).

    scripts/case-fold-table.py [/usr/share/unicode/CaseFolding.txt] > platform/base/case_fold_table.inc

Runs of characters that fold by the same distance, at a step of 1 or 2 (the
Latin and Cyrillic extensions alternate capital and small), are one entry."""
import sys

source = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/unicode/CaseFolding.txt"
pairs = []
version = ""
with open(source, encoding="utf-8") as f:
    for line in f:
        if line.startswith("# CaseFolding-"):
            version = line[2:].strip()
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        code, status, mapping = [p.strip() for p in line.split(";")[:3]]
        if status in ("C", "S"):
            pairs.append((int(code, 16), int(mapping, 16)))
pairs.sort()

runs = []  # first, last, step, delta
for code, folded in pairs:
    delta = folded - code
    if runs:
        first, last, step, d = runs[-1]
        gap = code - last
        if d == delta and gap in (1, 2) and (first == last or gap == step):
            runs[-1] = (first, code, gap, d)
            continue
    runs.append((code, code, 1, delta))

print(f"// Made by scripts/case-fold-table.py from {version}: do not edit.")
print("// first, last, step, distance to the folded character.")
for first, last, step, delta in runs:
    print(f"{{0x{first:04X}, 0x{last:04X}, {step}, {delta}}},")
