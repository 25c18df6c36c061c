// The composition root of the player: installs the services of the objects
// and of the events into the tables of the application core.
#pragma once

namespace quillrun {

void InstallPlayerServices();

} // namespace quillrun
