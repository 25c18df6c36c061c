#include "quillrun/player_services.h"

#include "quillrun/events/stand_in_events.h"

namespace quillrun {

void InstallPlayerServices() { InstallStandInEvents(); }

} // namespace quillrun
