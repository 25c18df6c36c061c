// Thread identity, locks and thread-local slots.
#pragma once

#include <cstdint>
#include <mutex>
#include <type_traits>

namespace plat {

using ThreadId = uint64_t;
using ProcessId = uint32_t;

// Identity of the calling thread (unique among the process's live threads)
// and of the process.
ThreadId CurrentThreadId();
ProcessId CurrentProcessId();

// A lock that the thread holding it may enter again (entries and leaves pair
// up). A lock with static storage is ready before any code runs and needs no
// destruction, so it may be used while the process or a module unloads.
class Lock {
public:
    void Enter() { mutex_.lock(); }
    void Leave() { mutex_.unlock(); }

private:
    std::recursive_mutex mutex_;
};

static_assert(std::is_trivially_destructible_v<Lock>);

class LockGuard {
public:
    explicit LockGuard(Lock& lock) : lock_(lock) { lock_.Enter(); }
    ~LockGuard() { lock_.Leave(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    Lock& lock_;
};

// Thread-local slots: one pointer per thread, null until set.
using TlsSlot = int;
constexpr TlsSlot TLS_NO_SLOT = -1;

// Allocates a slot; TLS_NO_SLOT when none is left. When a thread ends with a
// non-null value in the slot, atThreadExit (when given) is called with it.
TlsSlot AllocTlsSlot(void (*atThreadExit)(void* value) = nullptr);
// Releases a slot; the values still held are dropped without callbacks.
bool FreeTlsSlot(TlsSlot slot);
// The calling thread's value; null for an invalid slot.
void* GetTlsValue(TlsSlot slot);
bool SetTlsValue(TlsSlot slot, void* value);

// Calls fn(arg) when the calling thread ends (not for the process's main
// thread, which ends with the process). Calls run in reverse order of
// registration.
void AtThreadExit(void (*fn)(void* arg), void* arg);

} // namespace plat
