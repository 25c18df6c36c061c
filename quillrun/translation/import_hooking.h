// The replacement of registered modules' resource functions: each module's
// import table (platform/base/import_table.h) gets, in the entries of the
// thirteen resource functions, entry points of the translator made for the
// module's hook slot (its position among the translator's entries). They call
// the functions the module had and translate what comes back: strings as they
// are loaded, and dialog, menu and string-block templates through translated
// copies of their bytes (CResourceData::BuildTranslatedResource).
//
// Dialogs and menus are fetched through the program's own table
// (PlayerImports()): when the program's imports are replaced too, the fetch
// records and translates the template of whichever registered module is
// named. With the program's translation file refused, dialogs and menus stay
// untranslated while strings of every registered module are translated.
#pragma once

#include <cstdint>

#include "platform/base/import_table.h"
#include "quillrun/translation/resource_translator.h"

namespace quillrun {

static_assert(static_cast<int>(kHookedApiCount) == plat::kResourceImportCount);

// Hook slots: a module in position 60 or above is registered but its imports
// stay as they are.
inline constexpr int32_t kHookSlots = 60;

// A hooked function: its name and the entry point put in its place (written
// for one slot just before that slot's module is patched).
struct HookedApiPair {
    const char* name;
    plat::ImportedFunction replacement;
};
extern HookedApiPair HookedApiTable[kHookedApiCount];

// The entry points of every slot: entry function * kHookSlots + slot.
const plat::ImportedFunction* HookStubTable();

// The program's own import table: what its code (and the translator's hooks)
// reach resources through. The program registers it under its handle when it
// starts.
plat::ImportTable& PlayerImports();

// Replaces the imports of the module of the current translator's entry at
// the slot (0-59), once, keeping the functions replaced in the entry's saved
// functions; a failure is silent and leaves the module's functions.
void HookModuleImports(int32_t slot);
// Puts the entry's saved functions back into its module's table (when the
// table is still registered) and marks the entry as not hooked.
void UnhookModuleImports(CModuleResources& entry);

// Walks the module's import groups of that name (compared without regard to
// case), putting each pair's replacement in the entries of the function of
// the pair's name (the first pair whose name matches; entries imported by
// ordinal are passed over, pairs without a replacement not applied). The
// replaced values go to previous[pair index] and count counts them. 1 when
// the groups were walked (last error 0); 0 when the module has no such group,
// or, with last error kErrorInvalidParameter, for a pair count of 0 or a null
// name or pair array.
int32_t PatchImportTable(plat::ModuleHandle module, const char* dllName, int32_t pairCount,
                         const HookedApiPair* pairs, plat::ImportedFunction* previous, int32_t* count);
// The module's first import group of that name (without regard to case);
// null when it has none, or, with last error kErrorInvalidParameter, when
// the module has no registered table.
plat::ImportDescriptor* FindImportDescriptor(plat::ModuleHandle module, const char* dllName);

} // namespace quillrun
