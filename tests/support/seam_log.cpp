/*
 * Keeps the log and the watcher in function-local statics, made at first use and shared by all
 * callers.
 */
#include "tests/support/seam_log.h"

namespace quillrun {

std::vector<std::string>& SeamCalls() {
    static std::vector<std::string> calls;
    return calls;
}

SeamWatchScript& SeamWatch() {
    static SeamWatchScript script;
    return script;
}

void RecordSeamCall(std::string_view name) {
    // A name that cannot be stored is dropped without an exception reaching the caller, and the
    // watcher is still told.
    try {
        SeamCalls().emplace_back(name);
    } catch (...) {
    }
    if (SeamWatch().onCall) SeamWatch().onCall(name);
}

} // namespace quillrun
