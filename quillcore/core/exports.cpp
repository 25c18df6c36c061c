// Builds the ordinal table from exports.def, and checks at compile time that
// no ordinal stands twice in it.
#include <algorithm>
#include <initializer_list>
#include <vector>

#include "quillcore/core/quillcore.h"

namespace {

// Expands exports.def twice, once into bare ordinals for the compile-time check and once into the
// table of addresses. The first call of quillcore_exports builds the table, sorted by ordinal, and
// later calls answer the same one.
template <class Signature> using FunctionPointer = Signature*;

// Every ordinal of the list, in list order.
constexpr int kOrdinals[] = {
#define QX(ordinal, name, body, ...) ordinal,
#define QX_EACH(ordinals, name, body, ...) QUILL_ORDINALS ordinals
#include "quillcore/core/exports.def"
#undef QX
#undef QX_EACH
};

// Sorting brings equal ordinals together, so comparing neighbours finds a repeat: 7, 3, 7 becomes
// 3, 7, 7.
constexpr bool NoOrdinalRepeats() {
    std::vector<int> sorted(std::begin(kOrdinals), std::end(kOrdinals));
    std::sort(sorted.begin(), sorted.end());
    return std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
}
static_assert(NoOrdinalRepeats(), "an ordinal stands twice in exports.def");

std::vector<QuillExport> BuildTable() {
    std::vector<QuillExport> table;
    table.reserve(std::size(kOrdinals));
// The static_cast picks the overload with the listed signature and fails to compile when there is
// none; the signature comes last so that it may contain commas.
#define QX(ordinal, name, body, ...) \
    table.push_back({ordinal, name, reinterpret_cast<void*>(static_cast<FunctionPointer<__VA_ARGS__>>(&body))});
// One body under several ordinals gets an entry for each.
#define QX_EACH(ordinals, name, body, ...)                                                                  \
    for (int ordinal : std::initializer_list<int>{QUILL_ORDINALS ordinals})                                 \
        table.push_back({ordinal, name, reinterpret_cast<void*>(static_cast<FunctionPointer<__VA_ARGS__>>(&body))});
#include "quillcore/core/exports.def"
#undef QX
#undef QX_EACH
    std::stable_sort(table.begin(), table.end(),
                     [](const QuillExport& a, const QuillExport& b) { return a.ordinal < b.ordinal; });
    return table;
}

} // namespace

extern "C" __attribute__((visibility("default"))) const QuillExport* quillcore_exports(int* count) {
    // Not changed once built, so the pointer answered stays valid between calls.
    static const std::vector<QuillExport> table = BuildTable();
    if (count) *count = static_cast<int>(table.size());
    return table.data();
}
