// The objects' services as the application core reaches them: the object
// list, its display and, until their own issues, the stand-in's movements,
// backgrounds and type-specific services.
#pragma once

#include "quillrun/app/base/object_services.h"

namespace quillrun {

ObjectServices ObjectRoutines();
// Installs them into Objects().
void InstallObjects();

} // namespace quillrun
