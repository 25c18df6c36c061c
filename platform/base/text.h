// Conversions between UTF-16 and 8-bit text in a numbered code page.
//
// Code page numbers are those stored in application data and passed by
// callers: 0 is the system's 8-bit code page (Windows-1252 here), 65001 is
// UTF-8, and any other number n is the converter "CP<n>" (or the standard
// name of the few code pages known by another name, such as 54936 GB18030).
#pragma once

#include <string>
#include <string_view>

namespace plat {

inline constexpr int kCodePageSystem = 0;
inline constexpr int kCodePageUtf8 = 65001;
// What code page 0 stands for.
inline constexpr int kSystemCodePage = 1252;

// UTF-16 to 8-bit. A character the code page lacks becomes '?'. False (and an
// empty result) when the code page is unknown.
bool WideToCodePage(std::u16string_view text, int codePage, std::string& out);

// 8-bit to UTF-16. A byte sequence that is not valid in the code page becomes
// '?' (U+FFFD in UTF-8). False (and an empty result) when the code page is
// unknown.
bool CodePageToWide(std::string_view text, int codePage, std::u16string& out);

// The OEM character set (code page 437) to 8-bit text in a code page, one
// byte for one byte: a character the code page lacks becomes '?'. False (and
// an empty result) when the code page is unknown or not one byte a character.
bool OemToCodePage(std::string_view text, int codePage, std::string& out);

} // namespace plat
