// Stand-ins for the objects' routine and mask tables, until the objects' work
// lands.
#pragma once

#include <cstdint>

#include "quillrun/app/base/module_api.h"

namespace quillrun {

// The objects' per-type routine table and the mask tables of the first pass
// before a fade-in and of its end (pairs {mask, routine} ended by 0xFFFF).
const void* ObjectTypeRoutines();
const void* EmptyMaskTable();
const void* FirstPassMaskTable();
const void* FinishingMaskTable();
// A built-in object type's record size (0 when unknown).
int32_t BuiltInObjectSize(int16_t type);
// Whether an extension object's module takes UTF-16 strings (true for
// built-in objects and null).
bool ObjectUsesUtf16(ObjectRecord* object);

} // namespace quillrun
