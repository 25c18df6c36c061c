/*
 * Holds the process's one service table, zero-initialised, so its entries start null.
 */
#include "quillrun/app/base/object_services.h"

namespace quillrun {

ObjectServices& Objects() {
    static ObjectServices services{};
    return services;
}

} // namespace quillrun
