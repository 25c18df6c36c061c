// The event engine: InstallEvents fills the event services table with the
// engine's routines and the routine tables with its routines.
#pragma once

namespace quillrun {

void InstallEvents();

} // namespace quillrun
