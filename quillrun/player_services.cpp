#include "quillrun/player_services.h"

#include "quillrun/events/stand_in_events.h"
#include "quillrun/objects/object_routines.h"

namespace quillrun {

void InstallPlayerServices() {
    InstallObjects();
    InstallStandInEvents();
}

} // namespace quillrun
