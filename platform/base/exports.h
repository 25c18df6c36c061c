// The platform's operations that modules loaded at run time reach by name.
//
// A module that must not depend on the platform library by name (the player
// loads it from its temporary folder, and the tests link the platform into the
// test program) finds this one C symbol in the process and looks its
// operations up in the list. Each entry's address has the signature its name
// gives in the platform's headers; the list only grows.
#pragma once

#include <dlfcn.h>

struct QuillPlatformExport {
    const char* name;
    void* address;
};

// The list, `count` set to its length. The window layer adds its entries
// (quillplatform_window_exports) when the program has it.
extern "C" const QuillPlatformExport* quillplatform_exports(int* count);

// A symbol of the process: in its global scope (a program that links the
// library exports its list), else in the named library already loaded beside
// the module. Modules call it to find the export lists without naming the
// libraries at link time.
inline void* FindProcessSymbol(const char* name, const char* library) {
    if (void* symbol = dlsym(RTLD_DEFAULT, name)) return symbol;
    void* handle = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return nullptr;
    void* symbol = dlsym(handle, name);
    dlclose(handle); // only the reference NOLOAD took
    return symbol;
}
