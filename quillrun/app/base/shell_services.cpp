/*
 * Keeps one shared table of shell routines, created on first use.
 */
#include "quillrun/app/base/shell_services.h"

namespace quillrun {

ShellServices& WindowShell() {
    // Entries start null until installed.
    static ShellServices services{};
    return services;
}

} // namespace quillrun
