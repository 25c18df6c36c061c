// Builds the ordinal table from exports.def.
#include <algorithm>
#include <vector>

#include "quillcore/core/quillcore.h"

namespace {

template <class Signature> using FunctionPointer = Signature*;

std::vector<QuillExport> BuildTable() {
    std::vector<QuillExport> table = {
#define QX(ordinal, name, body, ...) \
    {ordinal, name, reinterpret_cast<void*>(static_cast<FunctionPointer<__VA_ARGS__>>(&body))},
#include "quillcore/core/exports.def"
#undef QX
    };
    std::stable_sort(table.begin(), table.end(),
                     [](const QuillExport& a, const QuillExport& b) { return a.ordinal < b.ordinal; });
    return table;
}

} // namespace

extern "C" __attribute__((visibility("default"))) const QuillExport* quillcore_exports(int* count) {
    static const std::vector<QuillExport> table = BuildTable();
    if (count) *count = static_cast<int>(table.size());
    return table.data();
}
