#include "quillcore/core/base/thread_attach.h"

#include <atomic>
#include <cstdint>

#include "platform/base/threads.h"

namespace {

// Load state: the thread that loaded the library is attached by the load;
// others on first use, once per load.
std::atomic<bool> processAttached{false};
std::atomic<int> loadGeneration{0};
plat::ThreadId loadingThread = 0;
ThreadAttachHooks hooks;
thread_local int threadAttachedGeneration = 0;
// Thread-local slot that marks a thread attached by this load with the load's
// generation; its exit call runs when such a thread ends. Made at load and
// freed at unload, so nothing registered outside the library points into it
// once it is gone.
plat::TlsSlot threadExitSlot = plat::TLS_NO_SLOT;

void ThreadExitCallback(void* generation) {
    if (processAttached && static_cast<int>(reinterpret_cast<intptr_t>(generation)) == loadGeneration && hooks.detach) {
        hooks.detach();
    }
}

} // namespace

void ThreadAttach_BeginLoad(const ThreadAttachHooks& newHooks) {
    ++loadGeneration;
    loadingThread = plat::CurrentThreadId();
    hooks = newHooks;
    threadExitSlot = plat::AllocTlsSlot(ThreadExitCallback);
    processAttached = true;
}

void ThreadAttach_EndLoad() {
    if (threadExitSlot != plat::TLS_NO_SLOT) plat::FreeTlsSlot(threadExitSlot);
    threadExitSlot = plat::TLS_NO_SLOT;
    processAttached = false;
}

bool ThreadAttach_Loaded() { return processAttached; }

void AttachCallingThread() {
    if (!processAttached) return;
    int generation = loadGeneration;
    if (threadAttachedGeneration == generation || plat::CurrentThreadId() == loadingThread) return;
    threadAttachedGeneration = generation;
    plat::SetTlsValue(threadExitSlot, reinterpret_cast<void*>(static_cast<intptr_t>(generation)));
    if (hooks.attach) hooks.attach();
}
