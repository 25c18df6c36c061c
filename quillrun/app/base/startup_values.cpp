#include "quillrun/app/base/startup_values.h"

#include "quillrun/app/base/event_services.h"
#include "quillrun/app/base/module_api.h"

namespace quillrun {

RuntimeServices& Services() {
    static RuntimeServices services{};
    return services;
}

StartupValues& Startup() {
    static StartupValues values;
    return values;
}

} // namespace quillrun
