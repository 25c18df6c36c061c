// quilltrans: the standard transitions module. Its exports by name; the
// catalogue is built when the module is loaded and destroyed when it is
// unloaded.
#include "modules/transitions/catalogue.h"
#include "modules/transitions/setup_dialogs.h"

// Gives the module its C interface: unmangled, default-visibility functions that pass their
// arguments unchanged to their namesakes in quilltrans and return the result. One static object
// ties the state behind them to the module's lifetime.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct LoadedModule {
    LoadedModule() { quilltrans::BuildPrototypeTable(); }
    ~LoadedModule() {
        // The setup dialogs are forgotten only after the table is gone; keep this order.
        quilltrans::DestroyPrototypeTable();
        quilltrans::ForgetSetupDialogs();
    }
};
// Its constructor runs during static initialisation, so the table exists before a loader can look
// up an export and call it.
const LoadedModule loaded;

} // namespace

EXPORT uint32_t GetModuleType() { return quilltrans::GetModuleType(); }
EXPORT int32_t GetModuleName(char16_t* buffer, int32_t size) { return quilltrans::GetModuleName(buffer, size); }
EXPORT uint32_t GetModuleID() { return quilltrans::GetModuleID(); }
EXPORT quillrun::CTransition* CreateTransition(int32_t reserved, uint32_t id, const void* parameters, uint32_t size) {
    return quilltrans::CreateTransition(reserved, id, parameters, size);
}
EXPORT int32_t GetTransCount() { return quilltrans::GetTransCount(); }
EXPORT int32_t GetTransName(int32_t index, char16_t* buffer, int32_t size) {
    return quilltrans::GetTransName(index, buffer, size);
}
EXPORT uint32_t GetTransID(int32_t index) { return quilltrans::GetTransID(index); }
EXPORT uint32_t GetTransMode(int32_t index) { return quilltrans::GetTransMode(index); }
EXPORT int32_t IsUnicode() { return quilltrans::IsUnicode(); }
