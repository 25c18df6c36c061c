// A filter module compiled into the target, served by a filter manager as the
// player's managers serve the modules they load: one built-in entry bound to
// the module's entry points.
#pragma once

#include <cstdint>

#include "quillcore/media/pictures/filter_manager.h"
#include "tests/fuzz/fuzz_support.h"

class CInputFile;

// The module's entry points (the module's source is compiled into the target).
extern "C" void* CreateFilter(uint32_t userValue);
extern "C" uint32_t GetFilterID();
extern "C" int32_t CanReadFile(CInputFile* input);

namespace quillfuzz {

// A manager whose only entry is the module compiled in; made once, kept for
// the process.
template <class Manager> Manager* ModuleManager() {
    static Manager* manager = [] {
        auto* made = new Manager;
        made->list = new FilterModuleList;
        auto* entry = new FilterModuleEntry;
        entry->createFilter = CreateFilter;
        entry->canReadFile = CanReadFile;
        entry->filterId = GetFilterID();
        if (!made->list || !PtrArray_InsertAt(&made->list->entries, 0, reinterpret_cast<intptr_t>(entry), 1))
            Fail("module manager", __FILE__, __LINE__);
        return made;
    }();
    return manager;
}

} // namespace quillfuzz
