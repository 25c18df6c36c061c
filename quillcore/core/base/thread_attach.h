// Attaching threads to the loaded library.
//
// Linux has no notification of threads starting and ending, so a thread other
// than the one that loaded the library is attached when it first starts the
// surface library, creates an application or asks for a shared palette, and
// detached when it ends. What attaching and detaching do is given by the
// library's load (the composition root), which sits above every area.
#pragma once

struct ThreadAttachHooks {
    void (*attach)() = nullptr; // the calling thread is attached
    void (*detach)() = nullptr; // an attached thread ends
};

// A new load by the calling thread: threads attached in an earlier load count
// as not attached; the hooks run for the others from now on.
void ThreadAttach_BeginLoad(const ThreadAttachHooks& hooks);
// The load ends: nothing is attached or detached until the next one.
void ThreadAttach_EndLoad();
// Whether the library is loaded.
bool ThreadAttach_Loaded();

// Attaches the calling thread when it is not the one that loaded the library
// and has not been attached yet in this load (the attach hook runs; the detach
// hook runs when the thread ends, if the load still stands).
void AttachCallingThread();
