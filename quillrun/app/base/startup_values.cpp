#include "quillrun/app/base/startup_values.h"

#include "quillrun/app/base/event_services.h"
#include "quillrun/app/base/module_api.h"

namespace quillrun {

// Zero from the program's load on, before any constructor runs.
constinit RuntimeServices runtimeServicesRecord{};

RuntimeServices& Services() { return runtimeServicesRecord; }

StartupValues& Startup() {
    static StartupValues values;
    return values;
}

} // namespace quillrun
