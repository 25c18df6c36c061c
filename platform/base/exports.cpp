#include "platform/base/exports.h"

#include <iterator>
#include <vector>

#include "platform/base/time.h"

namespace {

// Names are the operations' own, without their namespace.
const QuillPlatformExport kExports[] = {
    {"NowMs", reinterpret_cast<void*>(static_cast<uint32_t (*)()>(&plat::NowMs))},
};

} // namespace

// The window layer's entries (platform/window/dialog_box.cpp), when the
// program has that layer: the base layer does not depend on it.
extern "C" const QuillPlatformExport* quillplatform_window_exports(int* count) __attribute__((weak));

extern "C" __attribute__((visibility("default"))) const QuillPlatformExport* quillplatform_exports(int* count) {
    static const std::vector<QuillPlatformExport> list = [] {
        std::vector<QuillPlatformExport> all(std::begin(kExports), std::end(kExports));
        int more = 0;
        const QuillPlatformExport* window = quillplatform_window_exports ? quillplatform_window_exports(&more) : nullptr;
        if (window) all.insert(all.end(), window, window + more);
        return all;
    }();
    if (count) *count = static_cast<int>(list.size());
    return list.data();
}
