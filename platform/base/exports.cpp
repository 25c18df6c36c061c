#include "platform/base/exports.h"

#include <iterator>

#include "platform/base/time.h"

namespace {

// Names are the operations' own, without their namespace.
const QuillPlatformExport kExports[] = {
    {"NowMs", reinterpret_cast<void*>(static_cast<uint32_t (*)()>(&plat::NowMs))},
};

} // namespace

extern "C" __attribute__((visibility("default"))) const QuillPlatformExport* quillplatform_exports(int* count) {
    if (count) *count = static_cast<int>(std::size(kExports));
    return kExports;
}
