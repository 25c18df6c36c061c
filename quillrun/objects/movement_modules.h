// The host of movement modules: the shared libraries (.mvx) of the
// application's movement-module list, loaded from the temporary folder with
// the application data and freed when it closes. Their CreateMvt makes the
// definition objects of type-14 movements.
#pragma once

#include <cstdint>
#include <string_view>

#include "quillrun/app/base/module_api.h"

namespace quillrun {

// Reads the list chunk (0x223E) whose body lies at bodyPosition of the current
// application's file and loads every module: 0, or an error id (8 memory, 9 a
// damaged list, -1 a message was shown); on failure nothing stays loaded.
int LoadMovementModules(uint32_t bodyPosition, uint16_t flags, uint32_t bodySize);
// The same over the list's body: u16 count, then per entry {u16 size, u16
// offset of the name from the entry, u32 reserved, name}.
int ReadMovementModuleList(ApplicationRecord* app, const uint8_t* body, uint32_t size);
// Loads the module of record `index`: 0, 13 (index outside the list), 8, or
// -1 (the message of a missing or unloadable module was shown).
int LoadMovementModule(ApplicationRecord* app, int32_t index, std::u16string_view name);
void FreeMovementModule(ApplicationRecord* app, int32_t index);
void FreeMovementModules();
void FreeMovementModules(ApplicationRecord* app);
// The loaded module whose name equals the given one ignoring case, or null.
MovementModuleRecord* FindMovementModule(const char16_t* name);

} // namespace quillrun
