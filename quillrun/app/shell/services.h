// The services modules reach through the runtime services record: module
// user words, modeless dialogs, the application's embedded files, the
// version, RuntimeCallFunction, and text files in seven encodings.
#pragma once

#include <cstdint>

#include "quillrun/app/base/module_api.h"

namespace quillrun {

inline constexpr uint32_t kRuntimeVersion = 0x02054123;
// Characters of the path buffers modules hand to the file-path services.
inline constexpr size_t kServicePathLength = 260;

// Stores the service routines in the record (once, at start-up).
void SetRuntimeServiceRoutines();

extern "C" {
intptr_t ServiceGetModuleUserWord(ApplicationRecord* app, void* moduleInstance);
intptr_t ServiceSetModuleUserWord(ApplicationRecord* app, void* moduleInstance, intptr_t value);
intptr_t ServiceAddModelessDialog(plat::WindowHandle dialog);
intptr_t ServiceRemoveModelessDialog(plat::WindowHandle dialog);
int32_t ServiceGetFilePathA(const char* name, char* path, intptr_t ignored);
int32_t ServiceGetFilePathW(const char16_t* name, char16_t* path, intptr_t ignored);
void ServiceReleaseFilePathA(const char* name);
void ServiceReleaseFilePathW(const char16_t* name);
intptr_t ServiceOpenFileA(const char* name, uint32_t* size, intptr_t ignored);
intptr_t ServiceOpenFileW(const char16_t* name, uint32_t* size, intptr_t ignored);
void ServiceCloseFile(intptr_t file);
uint32_t ServiceGetVersion();
intptr_t RuntimeCallFunction(RuntimeServices* services, int32_t code, intptr_t a, intptr_t b, intptr_t c);
}

// The current application's embedded file of that name (case ignored), or
// null.
EmbeddedFile* FindEmbeddedFile(const char16_t* name);
// A file handle positioned at the embedded file's first byte (else at the
// named file's), its size in *size; -1 when it cannot be opened.
intptr_t OpenEmbeddedFile(const char16_t* name, uint32_t* size);
// 1 with a path that can be opened in the 260-character buffer, else 0 (the
// buffer then holds an empty string when the name was empty or too long).
int32_t GetEmbeddedFilePath(const char16_t* name, char16_t* buffer);

// A new string from the heap (free it with std::free), or null. Encoding -1:
// the application's default; throughServices: opened as an embedded file.
char16_t* ReadTextFile(const char16_t* path, int32_t encoding, bool throughServices);
// 1 written, 0 failed. An encoding it refuses, or a text it cannot convert,
// leaves the file as it was (nothing is created).
int32_t WriteTextFile(const char16_t* path, const char16_t* text, int32_t encoding);

} // namespace quillrun
