// UTF-16 <-> UTF-8 conversion for paths and names handed to the OS.
// Code-page conversions of stored text live in the text area.
#pragma once

#include <string>
#include <string_view>

namespace plat {

// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
// Malformed sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);

// A path from application data or a caller, as the OS wants it: UTF-8, with
// '\' turned into '/'. A null path gives an empty string.
std::string NativePath(const char16_t* path);
std::string NativePath(const char* path);

} // namespace plat
