// A fresh folder holding the filter modules a test names, with the library
// beside them as in the player's temporary folder (the modules find it
// through their RUNPATH).
#pragma once

#include <dlfcn.h>

#include <filesystem>
#include <initializer_list>
#include <string>

#include "tests/support/scratch_dir.h"

namespace quilltest {

class FilterFolder {
public:
    // Module names are file names in the build's test-filter or filter folder.
    FilterFolder(std::initializer_list<std::string> modules) {
        KeepLibraryLoaded();
        namespace fs = std::filesystem;
        for (const char* library : {"quillcore.so", "libquillplatform.so"})
            fs::create_symlink(std::string(QUILL_BUILD_DIR) + "/" + library, dir_.File(library));
        for (const std::string& name : modules) Add(name);
    }

    void Add(const std::string& name) {
        namespace fs = std::filesystem;
        std::string from = std::string(QUILL_TEST_FILTER_DIR) + "/" + name;
        if (!fs::exists(from)) from = std::string(QUILL_FILTER_DIR) + "/" + name;
        fs::copy_file(from, dir_.File(name));
    }
    // A copy of a module under another file name.
    void AddAs(const std::string& name, const std::string& as) {
        std::filesystem::copy_file(std::string(QUILL_TEST_FILTER_DIR) + "/" + name, dir_.File(as));
    }

    const std::string& path() const { return dir_.path(); }
    std::u16string widePath() const { return std::u16string(dir_.path().begin(), dir_.path().end()); }
    std::string File(const std::string& name) const { return dir_.File(name); }

private:
    // One load of the library for the whole test program, so that the
    // modules' loads and unloads do not load and unload it each time.
    static void KeepLibraryLoaded() {
        static void* library = dlopen((std::string(QUILL_BUILD_DIR) + "/quillcore.so").c_str(), RTLD_NOW);
        (void)library;
    }

    ScratchDir dir_;
};

// An entry point of a loaded module, found by its file's path.
template <class Function> Function* ModuleEntry(const std::string& path, const char* name) {
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!module) return nullptr;
    void* symbol = dlsym(module, name);
    dlclose(module);
    return reinterpret_cast<Function*>(symbol);
}

} // namespace quilltest
