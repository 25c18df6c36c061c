/*
 * Builds a table of the platform's own resource, menu, string and dialog functions, each cast to
 * one common pointer type and stored at its ResourceImport index.
 */
#include "platform/window/resource_imports.h"

namespace plat {

namespace {

// The caller names the exact function type, so a function whose signature differs from it fails to
// compile; the cast alone would take any function pointer.
template <typename Function>
ImportedFunction Entry(Function function) {
    // The common type is only for storage: whoever calls an entry must first cast it back to the
    // type it was stored from.
    return reinterpret_cast<ImportedFunction>(function);
}

} // namespace

ResourceFunctionSet PlatformResourceFunctions() {
    ResourceFunctionSet set;
    set.functions[kImportFindResourceA] = Entry<FindResourceAFunction>(&FindResourceA);
    set.functions[kImportFindResourceW] = Entry<FindResourceWFunction>(&FindResourceW);
    set.functions[kImportLoadResource] = Entry<LoadResourceFunction>(&LoadResource);
    set.functions[kImportSizeofResource] = Entry<SizeofResourceFunction>(&SizeofResource);
    set.functions[kImportLockResource] = Entry<LockResourceFunction>(&LockResource);
    set.functions[kImportLoadMenuA] = Entry<LoadMenuAFunction>(&LoadMenuA);
    set.functions[kImportLoadMenuW] = Entry<LoadMenuWFunction>(&LoadMenuW);
    set.functions[kImportLoadStringA] = Entry<LoadStringAFunction>(&LoadStringA);
    set.functions[kImportLoadStringW] = Entry<LoadStringWFunction>(&LoadStringW);
    set.functions[kImportDialogBoxParamA] = Entry<DialogBoxParamAFunction>(&DialogBoxParamA);
    set.functions[kImportDialogBoxParamW] = Entry<DialogBoxParamWFunction>(&DialogBoxParamW);
    set.functions[kImportCreateDialogParamA] = Entry<CreateDialogParamAFunction>(&CreateDialogParamA);
    set.functions[kImportCreateDialogParamW] = Entry<CreateDialogParamWFunction>(&CreateDialogParamW);
    return set;
}

} // namespace plat
