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

// Names on disk need not be UTF-8: each byte of a malformed sequence becomes
// the lone low surrogate U+DC00 + byte (U+DC80 to U+DCFF), which converts back
// to that byte, so that a name read from a folder or the command line names
// the same file again and two such names never look alike.
inline constexpr char16_t kEscapedByteBase = 0xDC00;
inline bool IsEscapedByte(char16_t c) { return c >= 0xDC80 && c <= 0xDCFF; }

// An unpaired surrogate U+DC80 to U+DCFF gives its byte back; any other
// unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
// Malformed sequences keep their bytes as escaped bytes (above).
std::u16string Utf8ToUtf16(std::string_view text);

// A path from application data or a caller, as the OS wants it: UTF-8, with
// '\' turned into '/'. A null path gives an empty string.
std::string NativePath(const char16_t* path);
std::string NativePath(const char* path);

} // namespace plat
