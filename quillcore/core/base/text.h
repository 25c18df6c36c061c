// Conversions between UTF-16 and 8-bit text, the library code page and the
// font description conversions.
#pragma once

#include "platform/draw/fonts.h"

// Code page argument meaning "the library code page".
inline constexpr int kLibraryCodePage = -1;

// New zero-filled block holding the text converted to the code page (-1: the
// library code page). The block has 3 bytes per UTF-16 unit plus 3, more when
// the code page needs it; null in, or no memory, gives null. Free it with
// FreeConvertedString.
char* ToNarrow(const char16_t* text, int codePage);
// New block of (byte length + 1) units holding the text converted from the code
// page; null in, or no memory, gives null.
char16_t* ToWide(const char* text, int codePage);
// Frees a string from ToNarrow or ToWide (null allowed).
void FreeConvertedString(void* text);

// The code page of the text the library converts for its own calls; 0 (the
// system's 8-bit code page) until set.
int GetLibraryCodePage();
// Sets the library code page; answers the one in force before.
int SetLibraryCodePage(int codePage);

// Asks the system for its version through the wide interface and sets the
// wide-interface flag (1 when the system answered); answers the flag.
int InitWideSupport();

// Copies the head of an 8-bit font description and converts its face name
// (at most 32 bytes, terminated or not) with the system code page into the
// wide one. Answers the units written, terminator included (0 for null
// arguments).
int LogFontToWide(plat::LogFontW* out, const plat::LogFontA* in);
// The reverse: the face name (at most 32 units) becomes at most 31 bytes and a
// terminator, cut at a character boundary. Answers the bytes written,
// terminator included.
int LogFontToNarrow(plat::LogFontA* out, const plat::LogFontW* in);
