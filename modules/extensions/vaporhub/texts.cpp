/*
 * Converts texts between the runtime's UTF-16 and the client's UTF-8, with helpers for bounded
 * copies, integers and file times. The two general converters, WideToUtf8 and Utf8ToWide, do the
 * decoding, and the copying and allocating variants only wrap them. System names take a separate
 * pair, NameToWide and WideToName, which hides bytes that are not valid UTF-8 in lone low
 * surrogates so that the original bytes can be restored. The functions share no state, and null
 * input texts are treated as empty.
 */
#include "modules/extensions/vaporhub/texts.h"

#include <cstring>

#include "modules/online_client/letter_case.h"

namespace vaporhub {

namespace {

constexpr char16_t kReplacement = 0xFFFD;
// A system name's '\' in UTF-16, as the platform writes it.
constexpr char16_t kEscapedBackslash = 0xDC00 + u'\\';

// Code points from U+10000 up become a surrogate pair. U+1F600 less 0x10000 is 0xF600; its upper
// bits, 0x3D, give 0xD83D and its low ten bits, 0x200, give 0xDE00.
void AppendCodePoint(std::u16string& out, uint32_t code) {
    if (code >= 0x10000) {
        code -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (code >> 10));
        out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
        out += static_cast<char16_t>(code);
    }
}

// The lead byte carries the top bits and each further byte six more. U+20AC takes three bytes: E2,
// 82, AC. Surrogates are not filtered here, so callers must replace them first.
void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | code >> 18);
        out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

bool IsHigh(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLow(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

} // namespace

size_t WideLength(const char16_t* text) {
    size_t n = 0;
    if (text)
        while (text[n]) ++n;
    return n;
}

void CopyWideBounded(char16_t* destination, const char16_t* text, int32_t limit) {
    if (!destination) return;
    size_t n = WideLength(text);
    if (limit >= 1 && n > static_cast<size_t>(limit)) n = static_cast<size_t>(limit);
    // The test also covers a null text, whose length is 0, so memcpy is never given a null source.
    if (n) std::memcpy(destination, text, n * sizeof(char16_t));
    destination[n] = 0;
}

std::u16string DupWide(const char16_t* text, int32_t limit) {
    size_t n = WideLength(text);
    if (limit >= 1 && n > static_cast<size_t>(limit)) n = static_cast<size_t>(limit);
    return n ? std::u16string(text, n) : std::u16string();
}

void TruncateWide(std::u16string& text, size_t n) {
    if (text.size() > n) text.resize(n);
}

void TrimSpaces(std::u16string& text) {
    const size_t first = text.find_first_not_of(u' ');
    if (first == std::u16string::npos) {
        text.clear();
        return;
    }
    // The tail goes first, which leaves the index in first valid. For " ab " first is 1, the text
    // becomes " ab" and then "ab".
    text.erase(text.find_last_not_of(u' ') + 1);
    text.erase(0, first);
}

// The rule the client library compares content tags and search texts by.
void LowerCapitals(std::u16string& text) {
    // Each unit is mapped on its own and in place, so the length never changes.
    for (char16_t& c : text) c = static_cast<char16_t>(lettercase::Lower(c));
}

void ReplaceChar(std::u16string& text, char16_t from, char16_t to) {
    for (char16_t& c : text)
        if (c == from) c = to;
}

std::string WideToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (IsHigh(unit) && i + 1 < text.size() && IsLow(text[i + 1])) {
            // Joins the pair by undoing AppendCodePoint: D83D DE00 gives 0x10000 + (0x3D << 10) +
            // 0x200 = 0x1F600. The extra step of i skips the low half, which would otherwise be
            // written again as U+FFFD.
            AppendUtf8(out, 0x10000 + ((static_cast<uint32_t>(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00u));
            ++i;
        } else {
            AppendUtf8(out, IsHigh(unit) || IsLow(unit) ? kReplacement : unit);
        }
    }
    return out;
}

// Each maximal part of a sequence that cannot be completed gives one U+FFFD:
// no overlong forms, no surrogates, nothing above U+10FFFF.
std::u16string Utf8ToWide(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<uint8_t>(text[i]);
        if (lead < 0x80) {
            out += static_cast<char16_t>(lead);
            ++i;
            continue;
        }
        int need = 0;
        uint8_t low = 0x80, high = 0xBF; // range of the first continuation byte
        uint32_t code = 0;
        // C0 and C1 could only start overlong forms, F5 and above would pass U+10FFFF, and 80 to
        // BF cannot begin a sequence. All of these fall to the last branch and cost one byte each.
        if (lead >= 0xC2 && lead <= 0xDF) {
            need = 1;
            code = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            need = 2;
            code = lead & 0x0Fu;
            // After E0 a byte below A0 would encode something under U+0800, an overlong form;
            // after ED a byte above 9F would encode a surrogate.
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            need = 3;
            code = lead & 0x07u;
            // After F0 a byte below 90 would be an overlong form of something under U+10000; after
            // F4 a byte above 8F would pass U+10FFFF.
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            out += kReplacement;
            ++i;
            continue;
        }
        size_t j = i + 1;
        int got = 0;
        for (; got < need && j < text.size(); ++got, ++j) {
            const auto byte = static_cast<uint8_t>(text[j]);
            if (byte < (got == 0 ? low : 0x80) || byte > (got == 0 ? high : 0xBF)) break;
            code = code << 6 | (byte & 0x3Fu);
        }
        if (got == need) AppendCodePoint(out, code);
        else out += kReplacement;
        // The byte that broke the sequence is not consumed but read again as a possible lead. E2
        // 82 41 gives one U+FFFD and then "A". Since j starts at i + 1, the loop always moves on.
        i = j;
    }
    return out;
}

// Each step takes a backslash, another ASCII byte, a whole valid sequence, or one byte that fits
// none of these. Such a byte 0xFF becomes U+DCFF, which WideToName turns back into 0xFF.
std::u16string NameToWide(std::string_view name) {
    std::u16string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size();) {
        const auto lead = static_cast<uint8_t>(name[i]);
        if (lead == '\\') {
            out += kEscapedBackslash;
            ++i;
            continue;
        }
        if (lead < 0x80) {
            out += static_cast<char16_t>(lead);
            ++i;
            continue;
        }
        // A whole sequence decodes as UTF-8; else its lead byte is kept.
        const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        const std::u16string decoded =
            i + length <= name.size() ? Utf8ToWide(name.substr(i, length)) : std::u16string(1, kReplacement);
        // A name that really contains U+FFFD also fails this test. Its bytes EF BF BD are then
        // kept one by one as DCEF, DCBF and DCBD, and WideToName still returns the same three
        // bytes.
        if (decoded.find(kReplacement) == std::u16string::npos) {
            out += decoded;
            i += length;
        } else {
            out += static_cast<char16_t>(0xDC00 + lead);
            ++i;
        }
    }
    return out;
}

std::string WideToName(std::u16string_view name) {
    std::string out;
    out.reserve(name.size());
    size_t start = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        const char16_t unit = name[i];
        // These are just the units NameToWide makes for single bytes: U+DC5C for the backslash and
        // U+DC80 to U+DCFF for bytes of 128 and more. Other lone surrogates go through WideToUtf8
        // and become U+FFFD.
        const bool escaped = unit == kEscapedBackslash || (unit >= 0xDC80 && unit <= 0xDCFF);
        // A low surrogate after a high one is half of a pair, never a byte.
        if (!escaped || (i > 0 && IsHigh(name[i - 1]))) continue;
        // The ordinary text since the last kept byte is converted in one run. The cut cannot split
        // a surrogate pair, because a unit after a high surrogate was passed over above.
        out += WideToUtf8(name.substr(start, i - start));
        out += static_cast<char>(unit - 0xDC00);
        start = i + 1;
    }
    out += WideToUtf8(name.substr(start));
    return out;
}

std::string WideToUtf8Static(std::u16string_view text) { return WideToUtf8(text); }

std::string WideToUtf8Alloc(std::u16string_view text, size_t* length) {
    std::string out = WideToUtf8(text);
    if (length) *length = out.size();
    return out;
}

void Utf8ToWideCopy(const char* text, char16_t* buffer) {
    if (!buffer) return;
    const std::u16string wide = Utf8ToWide(text ? text : "");
    if (!wide.empty()) std::memcpy(buffer, wide.data(), wide.size() * sizeof(char16_t));
    buffer[wide.size()] = 0;
}

char16_t* Utf8ToWideInto(char16_t* buffer, const char* text, size_t capacity) {
    if (!buffer || capacity == 0) return buffer;
    const std::u16string wide = Utf8ToWide(text ? text : "");
    // One place is held back for the terminator: a text of exactly capacity units is already cut.
    size_t n = wide.size() < capacity ? wide.size() : capacity - 1;
    // With capacity 2 and a single U+1F600, n starts at 1, just after the high half, and drops to
    // 0, so the result is empty.
    if (n > 0 && n < wide.size() && IsHigh(wide[n - 1]) && IsLow(wide[n])) --n; // never half a pair
    if (n) std::memcpy(buffer, wide.data(), n * sizeof(char16_t));
    buffer[n] = 0;
    return buffer;
}

std::u16string Utf8ToWideAlloc(const char* text) { return Utf8ToWide(text ? text : ""); }

std::u16string Utf8ToWideNew(const char* text) { return Utf8ToWideAlloc(text); }

// Null counts as empty on either side, so two nulls are equal. No decoding takes place: a UTF-8
// sequence does not match the character it stands for.
bool EqualsNarrow(const char16_t* text, const char* bytes) {
    const size_t n = WideLength(text);
    const size_t m = bytes ? std::strlen(bytes) : 0;
    if (n != m) return false;
    for (size_t i = 0; i < n; ++i)
        if (static_cast<int32_t>(text[i]) != static_cast<int32_t>(static_cast<int8_t>(bytes[i]))) return false;
    return true;
}

std::u16string FormatInteger(int32_t n) {
    const std::string digits = std::to_string(n);
    // Digits and the minus sign are ASCII, so widening each char gives the right UTF-16 unit.
    return std::u16string(digits.begin(), digits.end());
}

std::u16string FormatIntegerAffixed(int32_t n, const char16_t* prefix, const char16_t* suffix) {
    std::u16string out = prefix ? std::u16string(prefix) : std::u16string();
    out += FormatInteger(n);
    if (suffix) out += suffix;
    return out;
}

int64_t FileTimeToUnix(uint64_t fileTime) {
    // In signed arithmetic: a time before 1970 gives negative seconds.
    const int64_t units = static_cast<int64_t>(fileTime - kFileTimeOfUnixEpoch);
    // Division drops the fraction towards zero: 1.5 seconds before 1970 is -15000000 units and
    // gives -1, and half a second before gives 0.
    return units / kFileTimeUnitsPerSecond;
}

void UnixToFileTime(int32_t seconds, uint32_t, uint64_t* out) {
    // The product is formed in 64 bits, where no 32-bit count of seconds can overflow. A negative
    // one wraps when made unsigned, and the addition wraps it back: -1 gives 116444735990000000,
    // one second before the epoch value.
    if (out) *out = static_cast<uint64_t>(int64_t{seconds} * kFileTimeUnitsPerSecond) + kFileTimeOfUnixEpoch;
}

} // namespace vaporhub
