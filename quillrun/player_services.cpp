/*
 * Runs the two installers in turn, objects first and events second.
 */
#include "quillrun/player_services.h"

#include "quillrun/events/events.h"
#include "quillrun/objects/object_routines.h"

namespace quillrun {

void InstallPlayerServices() {
    InstallObjects();
    InstallEvents();
}

} // namespace quillrun
