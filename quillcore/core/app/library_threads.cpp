/*
 * Counts the starts and ends of the surface library per thread under one lock. Each started thread
 * has a record in startList, and startedThreads counts the threads, so the built-in prototypes
 * live from the first thread's start to the last thread's end. If A starts twice and B once,
 * startedThreads is 2, and A needs two ends before it drops to 1.
 */
#include "quillcore/core/app/library_threads.h"

#include "platform/base/threads.h"
#include "quillcore/core/app/library_info.h"
#include "quillcore/core/app/library_services.h"
#include "quillcore/core/base/containers.h"
#include "quillcore/core/base/cpu_features.h"
#include "quillcore/core/base/memory.h"
#include "quillcore/core/base/thread_attach.h"
#include "quillcore/core/palette/palette.h"

namespace {

// The library's lock, the start-up list {thread, start count} and the global
// start count.
plat::Lock libraryLock;
plat::Lock& LibraryLock() { return libraryLock; }
struct StartRecord {
    plat::ThreadId threadId;
    int32_t startCount;
};
PtrVec startList;
int32_t startedThreads = 0;

StartRecord* StartRecordAt(int32_t index) { return reinterpret_cast<StartRecord*>(startList.entries[index]); }

int32_t FindStartRecord(plat::ThreadId thread) {
    for (int32_t i = 0; i < startList.count; ++i) {
        if (StartRecordAt(i)->threadId == thread) return i;
    }
    return -1;
}

// PtrVec_RemoveAt keeps a block even at count 0, so an emptied list also goes through
// PtrArray_DeleteAll.
void RemoveStartRecord(int32_t index) {
    StartRecord* record = StartRecordAt(index);
    Mem_Free(&record);
    PtrVec_RemoveAt(&startList.entries, &startList.count, &startList.capacity, index);
    if (startList.count == 0) PtrArray_DeleteAll<StartRecord>(&startList);
}

void ReleaseBuiltinPrototypes() {
    LibraryServices& services = GetLibraryServices();
    if (services.releaseBuiltinPrototypes) services.releaseBuiltinPrototypes();
}

} // namespace

void InitSurfaceLibrary() {
    AttachCallingThread();
    plat::LockGuard guard(LibraryLock());
    plat::ThreadId thread = plat::CurrentThreadId();
    int32_t found = FindStartRecord(thread);
    if (found >= 0) {
        ++StartRecordAt(found)->startCount;
        return;
    }
    int32_t index = startList.count;
    // Without a record the start is not counted, and the thread's matching FreeThreadData finds
    // nothing to end.
    if (PtrVec_SetRecordCount<StartRecord>(&startList, index + 1) < 0) return;
    *StartRecordAt(index) = {thread, 1};
    LibraryInfo_SetPlatformFlag();
    DetectProcessorFeatures();
    Palette_ThreadStart();
    // Still under the lock, so another thread's first start waits until the prototypes are
    // registered.
    if (++startedThreads == 1) {
        LibraryServices& services = GetLibraryServices();
        if (services.registerBuiltinPrototypes) services.registerBuiltinPrototypes();
    }
}

void FreeThreadData() {
    {
        plat::LockGuard guard(LibraryLock());
        int32_t found = FindStartRecord(plat::CurrentThreadId());
        if (found < 0) return;
        StartRecord* record = StartRecordAt(found);
        if (record->startCount > 0) --record->startCount;
        if (record->startCount > 0) return;
        RemoveStartRecord(found);
        if (--startedThreads == 0) ReleaseBuiltinPrototypes();
    }
    // Reached only at the thread's last end, after the inner block has released the lock.
    Palette_ThreadEnd();
}

void LibraryThreads_EndLoad() {
    plat::LockGuard guard(LibraryLock());
    // At 0 the last FreeThreadData has already released the prototypes, or nothing was ever
    // started.
    if (startedThreads > 0) ReleaseBuiltinPrototypes();
    PtrArray_DeleteAll<StartRecord>(&startList);
    startedThreads = 0;
}
