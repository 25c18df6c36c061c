// What the lists of fixed-order interfaces (*_slots.def) share.
//
// Each list names every virtual slot of one class once, in slot order:
//
//   SLOT(slot, result, Name, (parameters), (arguments), (ordinals))
//   PURE_SLOT(slot, result, Name, (parameters), (arguments), (ordinals))
//
// and expands, through the slot_list_*.inc files of this folder, into the
// class's declarations (slot_list_class.inc), the base bodies with the object
// first and a static check of the order (slot_list_bodies.inc: the class's own
// body; a pure slot's runs the virtual call), a base table
// (slot_list_table.inc) and, in exports.def, one export line per ordinal of
// each row, none for "()" (slot_list_exports.inc).
#pragma once

#include <cstddef>

// The ordinals of a row as the elements of a list, each followed by a comma.
#define QUILL_ORDINALS(...) __VA_OPT__(__VA_ARGS__, )

#define QUILL_STRINGIZE_TEXT(...) #__VA_ARGS__
#define QUILL_STRINGIZE(...) QUILL_STRINGIZE_TEXT(__VA_ARGS__)

// The slot numbers of a list, then 0 for slot 0 (the destructor, declared by
// hand): they run 1, 2, 3, ... with no gap and make `count` slots.
template <int... Listed> constexpr bool SlotsInOrder(int count) {
    constexpr int slots[] = {Listed...};
    constexpr int n = static_cast<int>(sizeof...(Listed));
    for (int i = 0; i + 1 < n; ++i)
        if (slots[i] != i + 1) return false;
    return slots[n - 1] == 0 && n == count;
}
