#include "platform/base/exports.h"

#include <iterator>

#include "platform/base/resources.h"
#include "platform/base/time.h"
#include "platform/window/dialog_box.h"
#include "platform/window/dialogs.h"
#include "platform/window/window.h"

namespace {

// Names are the operations' own, without their namespace.
const QuillPlatformExport kExports[] = {
    {"NowMs", reinterpret_cast<void*>(static_cast<uint32_t (*)()>(&plat::NowMs))},
    // What a module's setup dialogs need: its templates, the box, its items
    // and the box's user data.
    {"ModuleContaining", reinterpret_cast<void*>(&plat::ModuleContaining)},
    {"UnregisterResources", reinterpret_cast<void*>(&plat::UnregisterResources)},
    {"RegisterDialogTable", reinterpret_cast<void*>(&plat::RegisterDialogTable)},
    {"CreateDialogParam", reinterpret_cast<void*>(&plat::CreateDialogParam)},
    {"DestroyWindow", reinterpret_cast<void*>(&plat::DestroyWindow)},
    {"IsWindow", reinterpret_cast<void*>(&plat::IsWindow)},
    {"GetDialogItem", reinterpret_cast<void*>(&plat::GetDialogItem)},
    {"SendDialogItemMessage", reinterpret_cast<void*>(&plat::SendDialogItemMessage)},
    {"SetDialogItemText", reinterpret_cast<void*>(&plat::SetDialogItemText)},
    {"SetDialogItemInt", reinterpret_cast<void*>(&plat::SetDialogItemInt)},
    {"GetDialogItemInt", reinterpret_cast<void*>(&plat::GetDialogItemInt)},
    {"CheckRadioButton", reinterpret_cast<void*>(&plat::CheckRadioButton)},
    {"IsDialogButtonChecked", reinterpret_cast<void*>(&plat::IsDialogButtonChecked)},
    {"GetUserData", reinterpret_cast<void*>(&plat::GetUserData)},
    {"SetUserData", reinterpret_cast<void*>(&plat::SetUserData)},
};

} // namespace

extern "C" __attribute__((visibility("default"))) const QuillPlatformExport* quillplatform_exports(int* count) {
    if (count) *count = static_cast<int>(std::size(kExports));
    return kExports;
}
