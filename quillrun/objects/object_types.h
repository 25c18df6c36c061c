// The routines of the built-in object types 0 to 9, one row per type: the
// record size, and the update (size and hot spot before the display
// rectangle is computed), display, handle, kill and create routines. An empty
// cell is null and skipped. Extension types use their type record instead.
#pragma once

#include <cstdint>

#include "quillrun/app/base/module_api.h"

namespace quillrun {

struct BuiltInTypeRoutines {
    // The record's size for the definition and the object flags; 0: the type
    // cannot be made.
    uint32_t (*size)(const ObjectDefinition* definition, uint32_t flags);
    ObjectRoutine update;
    ObjectRoutine display;
    ObjectRoutine handle;
    intptr_t (*kill)(ObjectRecord* object, intptr_t fast);
    // Non-zero in the low 16 bits: the creation failed.
    intptr_t (*create)(ObjectRecord* object, uint8_t* definitionData, CreateObjectInfo* info);
};

// The row of a type 0 to 9; null for any other type.
const BuiltInTypeRoutines* BuiltInRoutines(int32_t type);
// Puts in a type's row: the objects that stand above the player's core (the
// formatted text, type 8) register theirs at start-up; an empty row takes it
// out. Other types are left alone.
void SetBuiltInRoutines(int32_t type, const BuiltInTypeRoutines& row);

// The size of text, question, score, lives, counter and sub-application
// records: the blocks the flags ask for, then the 80 bytes of the type's data.
uint32_t StaticObjectRecordSize(const ObjectDefinition* definition, uint32_t flags);
inline constexpr uint32_t kStaticTypeDataSize = 80;
// The handle routine of counters and texts: nothing changes, 0.
intptr_t HandleNoChange(ObjectRecord* object);

} // namespace quillrun
