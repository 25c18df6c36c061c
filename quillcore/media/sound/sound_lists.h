// The sound area's walk over a handle list of managers or sounds.
#pragma once

#include <cstdint>

#include "quillcore/core/base/containers.h"

namespace sound_detail {

// Calls fn for each value of a handle list, tolerating removal of the item
// being visited.
template <class T, class Fn> void ForEach(HandleList& list, Fn fn) {
    int32_t cursor = list.first;
    while (cursor) {
        auto* value = reinterpret_cast<T*>(HandleList_Next(&list, &cursor));
        if (value) fn(value);
    }
}

} // namespace sound_detail
