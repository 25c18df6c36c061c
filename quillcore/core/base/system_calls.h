// Text-taking system calls in the library's one form for every deliverable.
//
// The system here always offers the UTF-16 interface, so each wrapper is the
// UTF-16 call with the same arguments and answers it unchanged.
#pragma once

#include <cstdint>

#include "platform/base/find.h"
#include "platform/base/import_table.h"
#include "platform/base/modules.h"
#include "platform/draw/fonts.h"
#include "platform/window/dialogs.h"

// A font object from a description.
plat::FontHandle CreateFontIndirectAW(const plat::LogFontW* description);
// Starts a folder search (plat::kInvalidFindHandle when nothing is found).
plat::FindHandle FindFirstFileAW(const char16_t* pattern, plat::FindRecord* record);
// The next entry of a search; 0 when there is none.
int FindNextFileAW(plat::FindHandle search, plat::FindRecord* record);
// Loads a module.
plat::ModuleHandle LoadLibraryAW(const char16_t* path);
// The library's own import table of resource functions: what its code reaches
// resources through. The library registers it under its handle at load.
plat::ImportTable& LibraryImports();
// Copies string `id` of the module into the buffer (capacity in units,
// terminator included), through the library's import table; answers its
// length, 0 when there is none.
int LoadStringAW(plat::ModuleHandle module, uint32_t id, char16_t* buffer, int capacity);
// Sets the text of a dialog item; 0 on failure.
int SetDlgItemTextAW(plat::DialogHandle dialog, int item, const char16_t* text);
// The open (open non-zero) or save file dialog; non-zero when a file was chosen.
int FileDialogAW(plat::FileDialogRecord* record, int open);
int GetOpenFileNameAW(plat::FileDialogRecord* record);
int GetSaveFileNameAW(plat::FileDialogRecord* record);
