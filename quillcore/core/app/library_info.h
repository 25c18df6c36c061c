// What the library knows of itself: its version, its instance and file, and
// the platform flag.
#pragma once

#include <cstdint>

// Interface version shown by the player as the library build.
uint32_t GetLibraryVersion();

// The library's instance (its module handle) and the full path of its file,
// recorded at load.
void* GetLibraryInstance();
const char* GetLibraryPath();
// 1 on the NT family of systems (always here), once a thread has started the
// surface library.
int GetPlatformFlag();

// Records the instance and path of the module that holds the code at the
// address (the library's load).
void LibraryInfo_RecordLoad(const void* code);
// Sets the platform flag (a thread's first start).
void LibraryInfo_SetPlatformFlag();
