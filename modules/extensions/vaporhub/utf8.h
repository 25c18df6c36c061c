// UTF-8 text to UTF-16 (a malformed sequence gives U+FFFD).
#pragma once

#include <cstdint>
#include <string>

namespace vaporhub {

inline std::u16string WidenUtf8(const std::string& text) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<uint8_t>(text[i]);
        size_t extra = c >= 0xF8 ? 0 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        uint32_t code = extra ? c & (0x3Fu >> extra) : c;
        if (c >= 0x80 && !extra) code = 0xFFFD;
        size_t j = 1;
        for (; j <= extra && i + j < text.size() && (static_cast<uint8_t>(text[i + j]) & 0xC0) == 0x80; ++j)
            code = code << 6 | (static_cast<uint8_t>(text[i + j]) & 0x3Fu);
        if (j <= extra) code = 0xFFFD;
        i += j;
        if (code >= 0x10000 && code <= 0x10FFFF) {
            code -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (code >> 10));
            out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            out += static_cast<char16_t>(code > 0x10FFFF ? 0xFFFD : code);
        }
    }
    return out;
}

} // namespace vaporhub
