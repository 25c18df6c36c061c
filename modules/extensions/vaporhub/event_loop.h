// One pass over a count of items that raises the object's conditions at
// once: a start condition, one condition per item (after the item's
// callback), and a finish condition. Events run inside the pass may start
// it again (it restarts at the first item) or stop it after the current item.
#pragma once

#include <cstdint>
#include <functional>

namespace vaporhub {

class Extension;

class EventLoop {
public:
    using Callback = void (*)(Extension& object, int32_t index);

    // Conditions of 0 are not raised; the callback is called only with its
    // object.
    EventLoop(Extension& owner, int32_t count, int32_t startCondition, int32_t eachCondition,
              int32_t finishCondition, Extension* callbackObject, Callback callback);

    // A start while the pass runs only asks it to restart. The finish
    // condition follows a stop too; a pass that ends normally stays running.
    void Run();

    Extension& owner;
    bool running = false;
    bool restart = false;
    bool stop = false;
    int32_t index = 0;
    int32_t count = 0;
    int32_t startCondition = 0;
    int32_t eachCondition = 0;
    int32_t finishCondition = 0;
    Extension* callbackObject = nullptr;
    Callback callback = nullptr;
    // A per-item callback of a loop over something other than the object
    // (called after `callback`, when set).
    std::function<void(int32_t index)> visit;
};

} // namespace vaporhub
