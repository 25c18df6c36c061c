// Objects behind opaque handles: the map from handle numbers to objects, its
// lock, and the counter that hands out the numbers (not for use above
// platform/). A number is never handed out twice while the registry lives.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace plat::detail {

template <class T, class Lock = std::recursive_mutex> class HandleRegistry {
public:
    // Numbers start at first and go up by step.
    HandleRegistry(uintptr_t first, uintptr_t step) : next_(first), step_(step) {}
    HandleRegistry(const HandleRegistry&) = delete;
    HandleRegistry& operator=(const HandleRegistry&) = delete;

    // Adds the object; answers its number.
    uintptr_t Add(std::shared_ptr<T> object) {
        std::lock_guard<Lock> hold(lock_);
        const uintptr_t handle = next_;
        next_ += step_;
        objects_[handle] = std::move(object);
        return handle;
    }
    // The object of a number, or null.
    std::shared_ptr<T> Find(uintptr_t handle) {
        std::lock_guard<Lock> hold(lock_);
        auto it = objects_.find(handle);
        return it == objects_.end() ? nullptr : it->second;
    }
    // Takes the object of a number out of the registry and answers it; null
    // when there is none.
    std::shared_ptr<T> Remove(uintptr_t handle) {
        std::lock_guard<Lock> hold(lock_);
        auto it = objects_.find(handle);
        if (it == objects_.end()) return nullptr;
        std::shared_ptr<T> object = std::move(it->second);
        objects_.erase(it);
        return object;
    }
    // The lock, for callers that keep it over several steps (the object's
    // fields included).
    Lock& lock() { return lock_; }

private:
    Lock lock_;
    std::map<uintptr_t, std::shared_ptr<T>> objects_;
    uintptr_t next_;
    uintptr_t step_;
};

} // namespace plat::detail
