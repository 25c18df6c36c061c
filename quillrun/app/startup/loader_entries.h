// The entries of the runtime library's export list as the player's loader
// table holds them: one per ordinal, sorted by ordinal, with the operation's
// name. Made at compile time from the library's export list, so the table
// and the library agree on every ordinal.
#pragma once

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string_view>

#include "quillcore/core/quillcore.h"

namespace quillrun {

struct LoaderEntry {
    int ordinal;
    const char* name;
};

namespace loader_detail {

constexpr int CountEntries() {
    int n = 0;
#define QX(ordinal, name, body, ...) ++n;
#define QX_EACH(ordinals, name, body, ...) n += static_cast<int>(std::initializer_list<int>{QUILL_ORDINALS ordinals}.size());
#include "quillcore/core/exports.def"
#undef QX
#undef QX_EACH
    return n;
}

inline constexpr int kCount = CountEntries();

constexpr std::array<LoaderEntry, kCount> SortedEntries() {
    std::array<LoaderEntry, kCount> entries{};
    int i = 0;
#define QX(ordinal, name, body, ...) entries[i++] = {ordinal, name};
#define QX_EACH(ordinals, name, body, ...) \
    for (int ordinal : std::initializer_list<int>{QUILL_ORDINALS ordinals}) entries[i++] = {ordinal, name};
#include "quillcore/core/exports.def"
#undef QX
#undef QX_EACH
    std::sort(entries.begin(), entries.end(), [](const LoaderEntry& a, const LoaderEntry& b) { return a.ordinal < b.ordinal; });
    return entries;
}

} // namespace loader_detail

inline constexpr int kLoaderEntryCount = loader_detail::kCount;
inline constexpr std::array<LoaderEntry, kLoaderEntryCount> kLoaderEntries = loader_detail::SortedEntries();

// The slot of an ordinal in the table; -1 when the list has no such ordinal.
constexpr int LoaderSlot(int ordinal) {
    auto it = std::lower_bound(kLoaderEntries.begin(), kLoaderEntries.end(), ordinal,
                               [](const LoaderEntry& e, int o) { return e.ordinal < o; });
    return it != kLoaderEntries.end() && it->ordinal == ordinal ? static_cast<int>(it - kLoaderEntries.begin()) : -1;
}

} // namespace quillrun
