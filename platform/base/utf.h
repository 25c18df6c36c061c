// UTF-16 <-> UTF-8 conversion for paths and names handed to the OS.
// Code-page conversions of stored text live in the text area.
#pragma once

#include <string>
#include <string_view>

namespace plat {

// The character at text[i], i moved past it (one unit, or two for a surrogate
// pair). An unpaired surrogate gives U+FFFD. i must be below text.size().
inline char32_t NextCodePoint(std::u16string_view text, size_t& i) {
    char32_t c = text[i++];
    if (c >= 0xD800 && c <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF)
        return 0x10000 + ((c - 0xD800) << 10) + (text[i++] - 0xDC00);
    return c >= 0xD800 && c <= 0xDFFF ? 0xFFFD : c;
}

// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
// Malformed sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);

// Names of files and folders, and the program's arguments, need not be UTF-8:
// in the UTF-16 form of a name each byte of a malformed sequence becomes the
// lone low surrogate U+DC00 + byte (U+DC80 to U+DCFF), which NameToUtf8 turns
// back into that byte. So a name read from a folder or the command line names
// the same file again, and two such names never look alike.
// A '\' of a name from the system is a character of the name, where a '\'
// of application data separates folders: the system's becomes U+DC5C
// (kEscapedBackslash) in the UTF-16 form, and only U+005C is read as a
// separator (NativePath).
inline constexpr char16_t kEscapedByteBase = 0xDC00;
inline constexpr char16_t kEscapedBackslash = kEscapedByteBase + u'\\';
inline bool IsEscapedByte(char16_t c) { return (c >= 0xDC80 && c <= 0xDCFF) || c == kEscapedBackslash; }
std::u16string NameToUtf16(std::string_view name);
// An escaped byte gives its byte back; any other unpaired surrogate U+FFFD.
std::string NameToUtf8(std::u16string_view name);

// A path from application data or a caller, as the OS wants it: its '\'
// (U+005C, never a system name's escaped one) turned into '/', then UTF-8
// (NameToUtf8). The 8-bit form turns every '\' into '/'. A null path gives
// an empty string.
std::string NativePath(const char16_t* path);
std::string NativePath(const char* path);

} // namespace plat
