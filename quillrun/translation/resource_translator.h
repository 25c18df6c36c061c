// The resource translator: shows the dialogs, menus and strings of the program
// and of its modules in another language, from one translation file per
// module.
//
// This form registers the modules and their files and translates nothing yet:
// the translation files are kept by module, with their references counted,
// for the translator proper to read.
#pragma once

#include <memory>

#include "platform/base/modules.h"

namespace quillrun {

class CResourceTranslator {
public:
    CResourceTranslator();
    ~CResourceTranslator();
    CResourceTranslator(const CResourceTranslator&) = delete;
    CResourceTranslator& operator=(const CResourceTranslator&) = delete;

    // Registers the module's translation file (UTF-16 path): 1 when registered,
    // 0 when the file is missing, empty or unreadable (skipped silently).
    // Registering a module that is registered already adds a reference.
    // noHook: 0 to have the module's resource functions replaced.
    int AddModule(plat::ModuleHandle module, const char16_t* path, int noHook);
    // Drops one reference of the module's registration; the last one removes
    // it. Nothing happens for a module that was never registered.
    void RemoveModule(plat::ModuleHandle module);

    // The references the module's registration holds (0: not registered).
    int ModuleReferences(plat::ModuleHandle module) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_; // made by the first registration
};

// The program's one translator.
CResourceTranslator& ResourceTranslator();

} // namespace quillrun
