// Processor-specific code: the levels of tuned code, the rows that say what
// each level fills, and the one chooser that puts them in place.
//
// Two kinds of table take tuned forms, and their names keep them apart:
// "fast" forms (FastRows) give exactly the bytes of the plain loops they stand
// in for, sooner; "packed" forms (PackedRows, and the packed road of the
// nearest-colour search) are the other arithmetic that a processor flag
// selects, each with a plain form and fast forms of its own. The chooser
// probes the processor once and fills every table from the rows of the
// levels the processor has: the plain forms first, then each level filling
// only what it speeds up.
#pragma once

#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "quillcore/core/kernels/fast_rows.h"
#include "quillcore/core/kernels/packed_rows.h"
#include "quillcore/core/palette/palette.h"

namespace kern {

enum class TunedLevel : int {
    Plain = 0, // no tuned forms
    Sse2 = 1,
};

// The table entry a row fills.
enum class TunedColumn : int {
    Fill,           // FastRows().fill[cls]
    KeyRows,        // FastRows().keyRows[cls]
    AlphaRows,      // FastRows().alphaRows[cls]
    EffectRun,      // FastRows().effectRun[cls][effect][packed]
    EffectKeyed,    // FastRows().effectKeyed[cls][effect][packed]
    Convert,        // FastRows().convert[cls][effect]
    RunRows,        // FastRows().runRows[effect][cls]
    Stretch,        // FastRows().stretch
    Rotate,         // FastRows().rotate
    PackedLerpRun,  // PackedRows().lerpRun32
    PackedAlphaRow, // PackedRows().alphaRow32
    DistancePair,   // the step of the packed nearest-colour search
};

// The function of a row; its alternative is the column's (checked at compile
// time by TunedRowsWellFormed).
using TunedFunction = std::variant<FastFillFn, FastKeyRowsFn, FastAlphaRowsFn, EffectRectFn, FastConvertFn,
                                   FastRunRowsFn, FastStretchFn, RotateFn, PackedLerpRunFn, PackedAlphaRowFn,
                                   PaletteDistancePairFn>;

struct TunedRow {
    TunedColumn column;
    // The depth class (DEPTH_CLASS_*); the bytes per pixel for Fill, KeyRows,
    // AlphaRows and RunRows; the source class for Convert.
    int32_t cls;
    // The ink effect code; the destination class for Convert; 1 for the
    // opaque form of RunRows.
    int32_t effect;
    // The packed form of an effect (a destination with the MMX flag).
    bool packed;
    TunedFunction function;
};

// The alternative of TunedFunction that a column takes.
constexpr size_t TunedFunctionIndex(TunedColumn column) {
    switch (column) {
    case TunedColumn::Fill: return 0;
    case TunedColumn::KeyRows: return 1;
    case TunedColumn::AlphaRows: return 2;
    case TunedColumn::EffectRun:
    case TunedColumn::EffectKeyed: return 3;
    case TunedColumn::Convert: return 4;
    case TunedColumn::RunRows: return 5;
    case TunedColumn::Stretch: return 6;
    case TunedColumn::Rotate: return 7;
    case TunedColumn::PackedLerpRun: return 8;
    case TunedColumn::PackedAlphaRow: return 9;
    case TunedColumn::DistancePair: return 10;
    }
    return SIZE_MAX;
}

// Every row's function is its column's, and its indexes are inside the
// column's table.
constexpr bool TunedRowsWellFormed(std::span<const TunedRow> rows) {
    for (const TunedRow& row : rows) {
        if (row.function.index() != TunedFunctionIndex(row.column)) return false;
        const bool classIndexed = row.column == TunedColumn::EffectRun || row.column == TunedColumn::EffectKeyed ||
                                  row.column == TunedColumn::Convert;
        const bool bytesIndexed = row.column == TunedColumn::Fill || row.column == TunedColumn::KeyRows ||
                                  row.column == TunedColumn::AlphaRows || row.column == TunedColumn::RunRows;
        if (classIndexed && (row.cls < 0 || row.cls >= DEPTH_CLASS_COUNT)) return false;
        if (bytesIndexed && (row.cls < 1 || row.cls > 4)) return false;
        if ((row.column == TunedColumn::EffectRun || row.column == TunedColumn::EffectKeyed) &&
            (row.effect < 0 || row.effect >= INK_EFFECT_KERNEL_CODES))
            return false;
        if (row.column == TunedColumn::Convert && (row.effect < 0 || row.effect >= DEPTH_CLASS_COUNT)) return false;
        if (row.column == TunedColumn::RunRows && (row.effect < 0 || row.effect > 1)) return false;
    }
    return true;
}

// The rows of each SSE2 source (empty where SSE2 code is not built).
std::span<const TunedRow> Sse2FastRows();
std::span<const TunedRow> Sse2RotateRows();
std::span<const TunedRow> Sse2PackedRows();

// The rows of a level: those of every level up to it.
std::vector<TunedRow> TunedRows(TunedLevel level);

// The highest level this processor runs (probed once).
TunedLevel ProcessorTunedLevel();
// Puts the tables of a level in place (at most the processor's level); answers
// the level in force. Tests run code both ways with it.
TunedLevel SelectTunedLevel(TunedLevel level);
// Puts the processor's level in place (the library's load; otherwise the
// first use of a table does it).
void ChooseTunedCode();

} // namespace kern
