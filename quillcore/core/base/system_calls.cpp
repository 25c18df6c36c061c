/*
 * Forwards each call to the platform layer, handing handles back as they come and turning yes/no
 * answers into 1 or 0; string loading alone goes through the shared import table.
 */
#include "quillcore/core/base/system_calls.h"

#include "platform/base/resources.h"
#include "platform/window/resource_imports.h"

plat::FontHandle CreateFontIndirectAW(const plat::LogFontW* description) {
    return plat::CreateFontIndirect(description);
}

plat::FindHandle FindFirstFileAW(const char16_t* pattern, plat::FindRecord* record) {
    return plat::FindFirst(pattern, record);
}

int FindNextFileAW(plat::FindHandle search, plat::FindRecord* record) { return plat::FindNext(search, record) ? 1 : 0; }

plat::ModuleHandle LoadLibraryAW(const char16_t* path) { return plat::LoadModule(path); }

plat::ImportTable& LibraryImports() {
    // Built from the platform's functions on the first call, which C++ makes thread-safe; later
    // callers get the same table by reference, so a change made through it reaches them all.
    static plat::ImportTable table(plat::PlatformResourceFunctions());
    return table;
}

int LoadStringAW(plat::ModuleHandle module, uint32_t id, char16_t* buffer, int capacity) {
    return LibraryImports().LoadStringW(module, id, buffer, capacity);
}

int SetDlgItemTextAW(plat::DialogHandle dialog, int item, const char16_t* text) {
    return plat::SetDialogItemText(dialog, item, text) ? 1 : 0;
}

// Any non-zero value counts as open: 2 acts like 1.
int FileDialogAW(plat::FileDialogRecord* record, int open) { return plat::ShowFileDialog(record, open != 0) ? 1 : 0; }

int GetOpenFileNameAW(plat::FileDialogRecord* record) { return FileDialogAW(record, 1); }

int GetSaveFileNameAW(plat::FileDialogRecord* record) { return FileDialogAW(record, 0); }
