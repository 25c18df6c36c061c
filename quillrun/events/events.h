// The event engine: InstallEvents fills the event services table with the
// engine's routines (the stand-in's stay for what is not built yet) and the
// routine tables with the built routines.
#pragma once

namespace quillrun {

void InstallEvents();

} // namespace quillrun
