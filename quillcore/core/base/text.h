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

// Copies the five numeric fields (cut or widened to the target's width) and
// the eight bytes that precede the face name of one font description form
// into another.
template <class To, class From> void CopyLogFontHead(To* out, const From* in) {
    out->height = static_cast<decltype(out->height)>(in->height);
    out->width = static_cast<decltype(out->width)>(in->width);
    out->escapement = static_cast<decltype(out->escapement)>(in->escapement);
    out->orientation = static_cast<decltype(out->orientation)>(in->orientation);
    out->weight = static_cast<decltype(out->weight)>(in->weight);
    out->italic = in->italic;
    out->underline = in->underline;
    out->strikeOut = in->strikeOut;
    out->charSet = in->charSet;
    out->outPrecision = in->outPrecision;
    out->clipPrecision = in->clipPrecision;
    out->quality = in->quality;
    out->pitchAndFamily = in->pitchAndFamily;
}

// Copies the head of an 8-bit font description and converts its face name
// (at most 32 bytes, terminated or not) with the system code page into the
// wide one. Answers the units written, terminator included (0 for null
// arguments).
int LogFontToWide(plat::LogFontW* out, const plat::LogFontA* in);
// The reverse: the face name (at most 32 units) becomes at most 31 bytes and a
// terminator, cut at a character boundary. Answers the bytes written,
// terminator included.
int LogFontToNarrow(plat::LogFontA* out, const plat::LogFontW* in);
