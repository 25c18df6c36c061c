// The one case rule of the extension and the client library where case is
// not to count (content tags, search texts): a capital is lowered only where
// its small letter lies 32 places higher. These are A to Z, the Latin-1
// capitals but the multiplication sign, the Greek Alpha to Upsilon with
// dialytika (U+03A2 is no letter), the Cyrillic A to Ya and the full-width
// A to Z. Any other character stays as it is (Ā stays Ā, not Ġ).
#pragma once

#include <string>

namespace lettercase {

constexpr bool LowersBy32(char32_t c) {
    return (c >= U'A' && c <= U'Z') || (c >= 0x00C0 && c <= 0x00DE && c != 0x00D7) ||
           (c >= 0x0391 && c <= 0x03AB && c != 0x03A2) || (c >= 0x0410 && c <= 0x042F) ||
           (c >= 0xFF21 && c <= 0xFF3A);
}

constexpr char32_t Lower(char32_t c) { return LowersBy32(c) ? c + 32 : c; }

// A UTF-8 text lowered by the rule. Every character the rule lowers keeps the
// length of its UTF-8 form, so the bytes are changed in place; bytes that are
// no whole character stay as they are.
inline std::string LowerUtf8(std::string text) {
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t n = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : 0;
        char32_t c = n == 1 ? lead : n == 2 ? lead & 0x1Fu : lead & 0x0Fu;
        for (size_t k = 1; n && k < n; ++k) {
            const auto next = i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
            if ((next & 0xC0) != 0x80) n = 0;
            else c = c << 6 | (next & 0x3Fu);
        }
        if (n == 0) {
            ++i;
            continue;
        }
        if (LowersBy32(c)) {
            const char32_t low = c + 32;
            if (n == 1) {
                text[i] = static_cast<char>(low);
            } else if (n == 2) {
                text[i] = static_cast<char>(0xC0 | low >> 6);
                text[i + 1] = static_cast<char>(0x80 | (low & 0x3F));
            } else {
                text[i] = static_cast<char>(0xE0 | low >> 12);
                text[i + 1] = static_cast<char>(0x80 | (low >> 6 & 0x3F));
                text[i + 2] = static_cast<char>(0x80 | (low & 0x3F));
            }
        }
        i += n;
    }
    return text;
}

} // namespace lettercase
