// The objects' services as the application core reaches them: the object
// list, its display, movements, animations, backgrounds and the services of
// the built-in types.
#pragma once

#include "quillrun/app/base/object_services.h"

namespace quillrun {

ObjectServices ObjectRoutines();
// Installs them into Objects().
void InstallObjects();

} // namespace quillrun
