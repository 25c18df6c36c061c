#include "player/player_services.h"

#include "Extensions/Rtf/object/formatted_text.h"
#include "quillrun/events/events.h"
#include "quillrun/objects/object_routines.h"

namespace quillrun {

void InstallPlayerServices() {
    InstallObjects();
    InstallEvents();
    // The objects that stand above the player's core, after the tables they
    // register into.
    InstallFormattedTextObject();
}

} // namespace quillrun
