// The application's named value arrays: the table that the system object
// fills and that position files save.
#pragma once

#include <cstdint>

#include "quillrun/app/base/module_api.h"

namespace quillrun {

// Frees one array (null: nothing).
void FreeNamedValueArray(NamedValueArray* array);
// Frees every array and the table.
void FreeNamedValueArrays(ApplicationRecord* app);

} // namespace quillrun
