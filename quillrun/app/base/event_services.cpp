/*
 * Builds the shared, zeroed service table at the first call to Events().
 */
#include "quillrun/app/base/event_services.h"

namespace quillrun {

EventServices& Events() {
    static EventServices services{};
    return services;
}

} // namespace quillrun
