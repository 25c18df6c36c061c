// What an extension module sees: its entry points and the records the
// extension host keeps for it and its object type.
#pragma once

#include "quillrun/app/base/run_header_records.h"

namespace quillrun {

// ============================================================================
// Extension modules: the records of the extension host and the entry points
// ============================================================================
//
// An extension module is a shared library (.qlx) that adds one object type. Its
// entry points are exported by name with C linkage; arguments and answers that
// are 32-bit words in the stored formats are pointer-sized here. The host
// binds every entry point when the module loads (a name the module lacks
// leaves a null) and keeps two records per slot: the module's and its
// object type's. The module with slot index i supplies ObjectType 32 + i.

struct ExtensionRunInfos;

extern "C" {
// Module-level entry points.
using ExtInitializeFn = intptr_t (*)(RuntimeServices* services, intptr_t reserved);  // 0 = accepted
using ExtFreeFn = intptr_t (*)(RuntimeServices* services);
using ExtGetInfosFn = intptr_t (*)(intptr_t query);  // the host asks only kExtensionInfoUtf16
using ExtLoadObjectFn = intptr_t (*)(RuntimeServices* services, void* definition, void* editData, intptr_t one);
using ExtUnloadObjectFn = intptr_t (*)(RuntimeServices* services, void* editData, intptr_t one);
using ExtUpdateFileNamesFn = intptr_t (*)(RuntimeServices* services, intptr_t zero, void* editData, void* callback);
// Low 16 bits of the answer non-zero: success.
using ExtGetRunObjectInfosFn = intptr_t (*)(RuntimeServices* services, ExtensionRunInfos* infos);
// A window-message hook: answers message result flags.
using ExtWindowProcFn = intptr_t (*)(RunHeader* runHeader, plat::WindowTag* window, uint32_t message,
                                     uintptr_t wParam, intptr_t lParam);
using ExtEnumEltsFn = intptr_t (*)(RuntimeServices* services, void* editData, void* routine, intptr_t zero,
                                   void* counts, void* tables);
using ExtApplicationFn = intptr_t (*)(RuntimeServices* services, ApplicationRecord* app);  // StartApp, EndApp
using ExtFrameFn = intptr_t (*)(RuntimeServices* services, ApplicationRecord* app, intptr_t frameIndex);
// 0: nothing to change; else a block the module made with malloc whose first
// u32 is the size in bytes of the new edit data, the block itself being that
// data (it begins with its size). The host copies it over the definition's
// edit data (growing the definition's block first when the new size is
// larger) and frees it with free; the module never frees it.
using ExtUpdateEditStructureFn = void* (*)(RuntimeServices* services, void* editData);

// Per-object entry points.
using ExtCreateRunObjectFn = intptr_t (*)(ObjectRecord* object, void* editData, void* creationData);  // 0 = made
using ExtDestroyRunObjectFn = intptr_t (*)(ObjectRecord* object, intptr_t fast);
using ExtObjectFn = intptr_t (*)(ObjectRecord* object);
using ExtGetRunObjectSurfaceFn = void* (*)(ObjectRecord* object);
// The size of the whole object record; only its low 16 bits are used.
using ExtGetRunObjectDataSizeFn = intptr_t (*)(RunHeader* runHeader, void* editData);
using ExtChangeRunDataFn = intptr_t (*)(ObjectRecord* object, void* data);
using ExtGetDebugTreeFn = void* (*)(ObjectRecord* object);
using ExtGetDebugItemFn = intptr_t (*)(void* target, ObjectRecord* object, intptr_t id);
using ExtEditDebugItemFn = intptr_t (*)(ObjectRecord* object, intptr_t id);
using ExtGetRunObjectFontFn = intptr_t (*)(ObjectRecord* object, void* font);
using ExtSetRunObjectFontFn = intptr_t (*)(ObjectRecord* object, void* font, void* rect);
using ExtSetRunObjectTextColorFn = intptr_t (*)(ObjectRecord* object, intptr_t colour);
using ExtGetRunObjectWindowFn = plat::WindowTag* (*)(ObjectRecord* object);
using ExtGetRunObjectCollisionMaskFn = void* (*)(ObjectRecord* object, intptr_t argument);
using ExtObjectFileFn = intptr_t (*)(ObjectRecord* object, intptr_t file);  // non-zero = success

// The routines of the type's conditions, actions and expressions.
using ExtConditionFn = intptr_t (*)(ObjectRecord* object, intptr_t p1, intptr_t p2);
using ExtActionFn = intptr_t (*)(ObjectRecord* object, intptr_t p1, intptr_t p2);
using ExtExpressionFn = intptr_t (*)(ObjectRecord* object, intptr_t p1);
}

inline constexpr intptr_t kExtensionInfoUtf16 = 8;  // GetInfos: non-zero = UTF-16 strings
inline constexpr int16_t kExtensionTypeBase = 32;   // ObjectType of slot 0

// What the module tells of its object type (GetRunObjectInfos fills it; the
// host gives it zero-filled).
struct ExtensionRunInfos {
    ExtConditionFn* conditions;    // indexed by condition number
    ExtActionFn* actions;
    ExtExpressionFn* expressions;
    uint16_t conditionCount;
    uint16_t actionCount;
    uint16_t expressionCount;
    uint16_t editDataSize;
    uint32_t options;              // kExtensionOption*
    uint8_t windowProcPriority;    // lower runs first
    uint8_t unused1;
    uint16_t unused2;
    uint32_t identifier;           // four characters, the first in the low byte
    uint16_t editDataVersion;      // compared before UpdateEditStructure
};
enum : uint32_t {
    kExtensionOptionWindowMessages = 0x80,  // the type wants the main window's messages
};

// One slot's module: empty while `instance` is null.
struct ExtensionModuleRecord {
    void* instance;                // the loaded library
    char16_t* name;                // as listed in the application data (owned)
    char16_t* text;                // the list entry's second string; null when empty (owned)
    intptr_t userWord;             // read and written by the module through RuntimeServices
    // The module-level entry points, in binding order.
    ExtGetInfosFn GetInfos;
    ExtLoadObjectFn LoadObject;
    ExtUnloadObjectFn UnloadObject;
    ExtUpdateFileNamesFn UpdateFileNames;
    ExtGetRunObjectInfosFn GetRunObjectInfos;
    ExtWindowProcFn WindowProc;
    ExtEnumEltsFn EnumElts;
    void* unnamed1;                // never bound
    void* unnamed2;                // never bound
    ExtApplicationFn StartApp;
    ExtApplicationFn EndApp;
    ExtFrameFn StartFrame;
    ExtFrameFn EndFrame;
    ExtUpdateEditStructureFn UpdateEditStructure;
    int32_t utf16;                 // GetInfos(8): the module exchanges UTF-16 strings
};
inline constexpr int kExtensionModuleEntries = 14;

// One slot's object type: the per-object entry points, then the run infos.
struct ExtensionTypeRecord {
    ExtCreateRunObjectFn CreateRunObject;
    ExtDestroyRunObjectFn DestroyRunObject;
    ExtObjectFn HandleRunObject;
    ExtObjectFn DisplayRunObject;
    ExtGetRunObjectSurfaceFn GetRunObjectSurface;
    ExtObjectFn ReInitRunObject;
    ExtObjectFn PauseRunObject;
    ExtObjectFn ContinueRunObject;
    ExtObjectFn PrepareToSaveRunObject;
    ExtObjectFn RestartRunObject;
    ExtGetRunObjectDataSizeFn GetRunObjectDataSize;
    ExtObjectFn SaveBackground;
    ExtObjectFn RestoreBackground;
    ExtChangeRunDataFn ChangeRunData;
    ExtObjectFn KillBackground;
    ExtObjectFn GetZoneInfo;
    ExtGetDebugTreeFn GetDebugTree;
    ExtGetDebugItemFn GetDebugItem;
    ExtEditDebugItemFn EditDebugItem;
    ExtGetRunObjectFontFn GetRunObjectFont;
    ExtSetRunObjectFontFn SetRunObjectFont;
    ExtObjectFn GetRunObjectTextColor;
    ExtSetRunObjectTextColorFn SetRunObjectTextColor;
    ExtGetRunObjectWindowFn GetRunObjectWindow;
    ExtGetRunObjectCollisionMaskFn GetRunObjectCollisionMask;
    ExtObjectFileFn SaveRunObject;
    ExtObjectFileFn LoadRunObject;
    ExtObjectFn GetRunObjectMemoryUsage;
    ExtensionRunInfos runInfos;
};
inline constexpr int kExtensionTypeEntries = 28;

// The entry points stand one pointer apart, in binding order: the host binds
// them by index.
static_assert(offsetof(ExtensionModuleRecord, UpdateEditStructure) - offsetof(ExtensionModuleRecord, GetInfos) ==
              (kExtensionModuleEntries - 1) * sizeof(void*));
static_assert(offsetof(ExtensionTypeRecord, GetRunObjectMemoryUsage) == (kExtensionTypeEntries - 1) * sizeof(void*));

// An object's control windows (child windows it made in the frame window):
// a count, then that many handles, null for an empty place. It lies in the
// object's record at ObjectHeader::controlWindows.
struct ControlWindowList {
    uint32_t count;
    plat::WindowTag* windows[1];   // `count` entries in all
};
inline ControlWindowList* ControlWindowsOf(ObjectRecord* object) {
    const uint32_t at = object ? reinterpret_cast<const ObjectHeader*>(object)->controlWindows : 0;
    return at ? reinterpret_cast<ControlWindowList*>(reinterpret_cast<char*>(object) + at) : nullptr;
}
// A control window's message filter: non-zero = the message was handled.
using ControlMessageFilter = intptr_t (*)(RunHeader* runHeader, plat::WindowTag* window, uint32_t message,
                                          uintptr_t wParam, intptr_t lParam);

// The application's records of both kinds (ApplicationRecord::extensionCount
// entries each).
inline ExtensionModuleRecord* ExtensionModules(const ApplicationRecord* app) {
    return static_cast<ExtensionModuleRecord*>(app->extensionModules);
}
inline ExtensionTypeRecord* ExtensionTypes(const ApplicationRecord* app) {
    return static_cast<ExtensionTypeRecord*>(app->extensionTypes);
}

} // namespace quillrun
