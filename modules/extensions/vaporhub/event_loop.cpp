/*
 * Runs a counted pass synchronously: for each item the callbacks come first, then the per-item
 * condition, and only after both are the flags read that those calls may have set.
 */
#include "modules/extensions/vaporhub/event_loop.h"

#include "modules/extensions/vaporhub/extension.h"

namespace vaporhub {

EventLoop::EventLoop(Extension& owner_, int32_t count_, int32_t start, int32_t each, int32_t finish,
                     Extension* object, Callback callback_)
    : owner(owner_), count(count_), startCondition(start), eachCondition(each), finishCondition(finish),
      callbackObject(object), callback(callback_) {}

void EventLoop::Run() {
    if (running) {
        restart = true;
        return;
    }
    running = true;
    index = 0;
    if (startCondition != 0) owner.bridge.RaiseConditionNow(startCondition);
    while (index < count) {
        if (callbackObject && callback) callback(*callbackObject, index);
        if (visit) visit(index);
        if (eachCondition != 0) owner.bridge.RaiseConditionNow(eachCondition);
        // Tested before restart, so stop wins when one item's events set both.
        if (stop) {
            stop = false;
            running = false;
            break;
        }
        if (restart) {
            restart = false;
            // The increment is skipped here, so the pass resumes at item 0 and not at 1.
            index = 0;
        } else {
            ++index;
        }
    }
    if (finishCondition != 0) owner.bridge.RaiseConditionNow(finishCondition);
}

} // namespace vaporhub
