// The composition root of the player: installs the services of the objects
// and of the events into the tables of the application core, then the objects
// that stand above the player's core (the formatted text).
#pragma once

namespace quillrun {

void InstallPlayerServices();

} // namespace quillrun
