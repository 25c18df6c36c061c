// The platform's own resource functions, which every module's import table
// (import_table.h) starts with.
#pragma once

#include "platform/base/import_table.h"
#include "platform/base/resources.h"
#include "platform/window/dialog_box.h"
#include "platform/window/window_menu.h"

namespace plat {

// The thirteen functions in the order of ResourceImport.
ResourceFunctionSet PlatformResourceFunctions();

} // namespace plat
