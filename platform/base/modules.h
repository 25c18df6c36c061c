// Loading shared modules (extension, filter and display modules) by path.
#pragma once

#include <string>

namespace plat {

using ModuleHandle = void*;

// Loads a module; null when it cannot be loaded. '\' in the path becomes '/'.
ModuleHandle LoadModule(const char16_t* path);
ModuleHandle LoadModule(const char* path);
// Address of an exported symbol, or null (also for a null module).
void* GetModuleSymbol(ModuleHandle module, const char* name);
// Unloads a module; false for a null module or when the system refuses.
bool FreeModule(ModuleHandle module);
// The last loader error as text (empty when none), for diagnostics.
const char* LastModuleError();

// Full path of the loaded file (shared library or program) that holds the
// given address; empty when it cannot be found.
std::string ModulePathOf(const void* address);

} // namespace plat
