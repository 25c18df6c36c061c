// What the lists of fixed-order interfaces (*_slots.def) share.
//
// Each list names every virtual slot of one class once, in slot order:
//
//   PREFIX_SLOT(slot, result, Name, (parameters), (arguments), (ordinals))
//   PREFIX_PURE_SLOT(slot, result, Name, (parameters), (arguments), (ordinals))
//
// and expands into the class's declarations, a static check of the order,
// the base bodies with the object first (Class_Name: the class's own body; a
// pure slot's runs the virtual call) and, in exports.def, one export line per
// ordinal of the row (none for "()").
#pragma once

#include <cstddef>

// The ordinals of a row as the elements of a list, each followed by a comma.
#define QUILL_ORDINALS(...) __VA_OPT__(__VA_ARGS__, )

// The slot numbers of a list run 1, 2, 3, ... with no gap, and with slot 0
// (the destructor, declared by hand) they make `count` slots.
template <size_t N> constexpr bool SlotsRunInOrder(const int (&listed)[N], int count) {
    for (size_t i = 0; i < N; ++i)
        if (listed[i] != static_cast<int>(i) + 1) return false;
    return static_cast<int>(N) + 1 == count;
}
