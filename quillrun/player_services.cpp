#include "quillrun/player_services.h"

#include "quillrun/events/stand_in_events.h"
#include "quillrun/objects/object_stand_in.h"

namespace quillrun {

void InstallPlayerServices() {
    InstallObjectStandIn();
    InstallStandInEvents();
}

} // namespace quillrun
