/*
 * Converts between UTF-8 and UTF-16 one code point at a time. Text and names share the decoder
 * FromUtf8, whose escape flag decides whether a malformed byte is replaced or kept as a lone low
 * surrogate. NameToUtf8 reverses those escapes, and the UTF-16 form of NativePath swaps separators
 * before calling it.
 */
#include "platform/base/utf.h"

#include <algorithm>

namespace plat {

namespace {
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // U+20AC, for example, gives E2 82 AC.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void AppendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        // For U+1F600 the remainder is 0xF600: its upper bits 0x3D give D83D and its low ten bits
        // 0x200 give DE00.
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
}
} // namespace

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) AppendUtf8(out, NextCodePoint(text, i));
    return out;
}

namespace {

// UTF-8 to UTF-16: a malformed sequence gives one U+FFFD per byte, or with
// `escape` each of its bytes escaped.
std::u16string FromUtf8(std::string_view text, bool escape) {
    // Smallest code point for each count of continuation bytes. C0 80 decodes to 0, below 0x80,
    // and is refused as overlong.
    static const char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        // The lead byte's top bits give the number of continuation bytes; -1 marks a stray
        // continuation byte or a lead of 0xF8 and above.
        int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        bool ok = extra >= 0 && i + extra < text.size();
        char32_t c = 0;
        if (ok) {
            c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
            for (int k = 1; ok && k <= extra; ++k) {
                unsigned char cont = static_cast<unsigned char>(text[i + k]);
                if ((cont & 0xC0) != 0x80) ok = false;
                else c = (c << 6) | (cont & 0x3F);
            }
            ok = ok && c >= kMin[extra] && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
        }
        if (!ok) {
            AppendUtf16(out, escape ? kEscapedByteBase + b : 0xFFFD);
            // Only one byte is passed, so decoding resumes at the next: E2 82 at the end of the
            // text gives two units.
            ++i;
            continue;
        }
        if (escape && c == u'\\') c = kEscapedBackslash;
        AppendUtf16(out, c);
        i += extra + 1;
    }
    return out;
}

} // namespace

std::u16string Utf8ToUtf16(std::string_view text) { return FromUtf8(text, false); }

std::u16string NameToUtf16(std::string_view name) { return FromUtf8(name, true); }

std::string NameToUtf8(std::u16string_view name) {
    std::string out;
    out.reserve(name.size());
    // NextCodePoint takes both units of a pair, so the escape test never meets a valid pair's low
    // half.
    for (size_t i = 0; i < name.size();) {
        // An escaped byte is a low surrogate with no high one before it.
        if (IsEscapedByte(name[i])) out += static_cast<char>(name[i++] - kEscapedByteBase);
        else AppendUtf8(out, NextCodePoint(name, i));
    }
    return out;
}

std::string NativePath(const char16_t* path) {
    if (!path) return {};
    std::u16string separated(path);
    // This comes before NameToUtf8, which turns an escaped backslash into a plain one that would
    // then pass for a separator.
    std::replace(separated.begin(), separated.end(), u'\\', u'/');
    return NameToUtf8(separated);
}

std::string NativePath(const char* path) {
    if (!path) return {};
    std::string out(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

} // namespace plat
