// A runtime library whose export table lacks one ordinal of the list (the
// first), so that the player must refuse it. Its addresses are never called.
#include <vector>

#include "quillrun/app/startup/loader_entries.h"

namespace {

void NeverCalled() {}

} // namespace

extern "C" __attribute__((visibility("default"))) const QuillExport* quillcore_exports(int* count) {
    static const std::vector<QuillExport> table = [] {
        std::vector<QuillExport> entries;
        for (size_t i = 1; i < quillrun::kLoaderEntries.size(); ++i)
            entries.push_back({quillrun::kLoaderEntries[i].ordinal, quillrun::kLoaderEntries[i].name,
                               reinterpret_cast<void*>(&NeverCalled)});
        return entries;
    }();
    if (count) *count = static_cast<int>(table.size());
    return table.data();
}
