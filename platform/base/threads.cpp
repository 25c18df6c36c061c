/*
 * Thread ids come from the kernel, a slot is a pthread key carried as a signed integer, and exit
 * calls sit in a per-thread list whose destructor runs them. Negative slots are turned away before
 * any pthread call.
 */
#include "platform/base/threads.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <vector>

namespace plat {

ThreadId CurrentThreadId() { return static_cast<ThreadId>(syscall(SYS_gettid)); }

ProcessId CurrentProcessId() { return static_cast<ProcessId>(getpid()); }

TlsSlot AllocTlsSlot(void (*atThreadExit)(void* value)) {
    pthread_key_t key;
    if (pthread_key_create(&key, atThreadExit) != 0) return TLS_NO_SLOT;
    // A larger key would turn negative as a TlsSlot and read as invalid, so it is given back.
    if (key > static_cast<pthread_key_t>(INT32_MAX)) {
        pthread_key_delete(key);
        return TLS_NO_SLOT;
    }
    return static_cast<TlsSlot>(key);
}

bool FreeTlsSlot(TlsSlot slot) {
    return slot >= 0 && pthread_key_delete(static_cast<pthread_key_t>(slot)) == 0;
}

void* GetTlsValue(TlsSlot slot) {
    if (slot < 0) return nullptr;
    return pthread_getspecific(static_cast<pthread_key_t>(slot));
}

bool SetTlsValue(TlsSlot slot, void* value) {
    return slot >= 0 && pthread_setspecific(static_cast<pthread_key_t>(slot), value) == 0;
}

namespace {

struct ExitCalls {
    struct Call {
        void (*fn)(void*);
        void* arg;
    };
    std::vector<Call> calls;
    ~ExitCalls() {
        while (!calls.empty()) {
            // Copied out and popped before it runs, so the loop also reaches calls that fn adds to
            // this list.
            Call call = calls.back();
            calls.pop_back();
            call.fn(call.arg);
        }
    }
};

} // namespace

void AtThreadExit(void (*fn)(void* arg), void* arg) {
    if (!fn) return;
    // On Linux the main thread's id equals the process id.
    if (getpid() == static_cast<pid_t>(syscall(SYS_gettid))) return; // the main thread
    thread_local ExitCalls exitCalls;
    exitCalls.calls.push_back({fn, arg});
}

} // namespace plat
