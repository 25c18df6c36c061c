/*
 * Turns stored 8-bit text into UTF-16 and finds terminators in blocks whose counts and offsets
 * come from a file. The functions that replace a string or a block free the old memory only once
 * the new copy is complete, so a failure leaves the caller's data as it was. The rest derives a
 * language tag from the environment and keeps the application's C locale object in step with it.
 */
#include "quillrun/app/data/app_text.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/text.h"
#include "quillcore/core/base/byte_order.h"
#include "quillrun/app/data/chunk_reader.h"

namespace quillrun {

namespace {

constexpr size_t kTagCapacity = 100;

std::u16string Widen(std::string_view text, uint32_t codePage) {
    std::u16string wide;
    // A code page that cannot be converted is no error: the text is converted again in the system
    // code page.
    if (!plat::CodePageToWide(text, static_cast<int>(codePage), wide))
        plat::CodePageToWide(text, plat::kSystemCodePage, wide);
    return wide;
}

// Bytes of the string that starts at `at` (its terminator included), or 0
// when it does not end inside the block.
size_t StoredLength(const uint8_t* block, size_t size, size_t at, bool utf16) {
    if (utf16) {
        // Steps by whole units: the bytes 41 00 00 01 hold two characters, and the zeros at 1 and
        // 2 are no terminator. An odd last byte is not looked at.
        for (size_t i = at; i + 1 < size; i += 2)
            if (block[i] == 0 && block[i + 1] == 0) return i + 2 - at;
        return 0;
    }
    const void* end = at < size ? std::memchr(block + at, 0, size - at) : nullptr;
    return end ? static_cast<size_t>(static_cast<const uint8_t*>(end) - (block + at)) + 1 : 0;
}

} // namespace

int64_t TerminatedLength(const uint8_t* block, uint32_t size, uint32_t at, bool utf16) {
    const uint32_t unit = utf16 ? 2 : 1;
    // The position is 64-bit, so an offset near the 32-bit limit cannot wrap back into the block.
    for (uint64_t p = at; p + unit <= size; p += unit) {
        const uint32_t c = utf16 ? LoadLE16(block + p) : block[p];
        if (c == 0) return static_cast<int64_t>((p - at) / unit);
    }
    return -1;
}

std::u16string StoredString(const uint8_t* block, uint32_t at, int64_t length, bool utf16, uint32_t codePage,
                            bool* ok) {
    // The length must come from a successful TerminatedLength, since nothing here checks it
    // against the block. *ok is not touched on success, so the caller sets it to true beforehand.
    std::u16string text;
    if (utf16) {
        text.resize(static_cast<size_t>(length));
        for (int64_t i = 0; i < length; ++i)
            text[static_cast<size_t>(i)] = static_cast<char16_t>(LoadLE16(block + at + 2 * i));
        return text;
    }
    char16_t* wide = WidenText({reinterpret_cast<const char*>(block + at), static_cast<size_t>(length)}, codePage);
    if (!wide) {
        *ok = false;
        return text;
    }
    text = wide;
    std::free(wide);
    return text;
}

char16_t* WidenText(std::string_view text, uint32_t codePage) {
    std::u16string wide;
    try {
        wide = Widen(text, codePage);
    } catch (...) {
        return nullptr;
    }
    auto* copy = static_cast<char16_t*>(AllocRetry((wide.size() + 1) * sizeof(char16_t)));
    if (!copy) return nullptr;
    std::memcpy(copy, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
    return copy;
}

int ToWideString(void** string, uint32_t codePage) {
    if (!*string) return 0;
    char16_t* wide = WidenText(static_cast<const char*>(*string), codePage);
    if (!wide) return kErrorNoMemory;
    std::free(*string);
    *string = wide;
    return 0;
}

bool StringListFits(const uint8_t* block, uint32_t size, bool utf16) {
    if (size < 4) return false;
    const uint32_t count = LoadLE32(block);
    size_t at = 4;
    for (uint32_t i = 0; i < count; ++i) {
        const size_t n = StoredLength(block, size, at, utf16);
        if (n == 0) return false;
        at += n;
    }
    return true;
}

int WidenStringList(uint8_t** block, uint32_t* size, uint32_t codePage) {
    if (!StringListFits(*block, *size, false)) return kErrorFile;
    const uint32_t count = LoadLE32(*block);
    std::u16string all;
    try {
        size_t at = 4;
        for (uint32_t i = 0; i < count; ++i) {
            const size_t n = StoredLength(*block, *size, at, false);
            // The check at the top guarantees a terminator for each string, so n is at least 1 and
            // n - 1 cannot wrap.
            all += Widen(std::string_view(reinterpret_cast<const char*>(*block) + at, n - 1), codePage);
            all += u'\0';
            at += n;
        }
    } catch (...) {
        return kErrorNoMemory;
    }
    // all holds the terminators too: "a" and "bc" are 5 units, so the new block takes 4 + 10 = 14
    // bytes where the old one took 9.
    const size_t bytes = 4 + all.size() * 2;
    if (bytes > UINT32_MAX) return kErrorFile;
    auto* wide = static_cast<uint8_t*>(AllocRetry(bytes));
    if (!wide) return kErrorNoMemory;
    StoreLE32(wide, count);
    for (size_t i = 0; i < all.size(); ++i) StoreLE16(wide + 4 + 2 * i, all[i]);
    std::free(*block);
    *block = wide;
    *size = static_cast<uint32_t>(bytes);
    return 0;
}

size_t GetLocaleLanguageTag(char16_t* text, uint32_t) {
    text[0] = 0;
    const char* lang = std::getenv("LANG");
    if (!lang) return 0;
    // "ll_CC.codeset@modifier": the language up to '_', the country up to '.' or '@'.
    const std::string_view name(lang);
    // "de_AT.UTF-8@euro" is cut into "de" and "AT" and gives "de-AT", length 5; "C" has no
    // underscore and gives the empty tag.
    const size_t cut = name.find('_');
    if (cut == std::string_view::npos || cut == 0) return 0;
    const std::string_view language = name.substr(0, cut);
    std::string_view country = name.substr(cut + 1);
    country = country.substr(0, country.find_first_of(".@"));
    if (country.empty() || language.size() >= kTagCapacity - 1 || country.size() >= kTagCapacity - 1 ||
        language.size() + 1 + country.size() >= kTagCapacity)
        return 0;
    size_t n = 0;
    // The cast through unsigned char keeps a byte of 0x80 or more from being sign-extended into a
    // different character.
    for (char c : language) text[n++] = static_cast<unsigned char>(c);
    text[n++] = u'-';
    for (char c : country) text[n++] = static_cast<unsigned char>(c);
    text[n] = 0;
    return n;
}

void UpdateApplicationLocale(ApplicationRecord* app) {
    // The old object goes first, whatever follows: with an empty tag or an unknown locale the
    // application is left without one, and localeMade stays 0.
    if (app->localeMade) {
        freelocale(app->locale);
        app->locale = locale_t{};
        app->localeMade = 0;
    }
    char16_t tag[kTagCapacity];
    const size_t n = GetLocaleLanguageTag(tag, app->localeId);
    if (n == 0) return;
    // The tag "ll-CC" names the locale "ll_CC"; a UTF-8 form is tried first.
    std::string name;
    for (size_t i = 0; i < n; ++i) name += tag[i] == u'-' ? '_' : static_cast<char>(tag[i]);
    locale_t made = newlocale(LC_ALL_MASK, (name + ".UTF-8").c_str(), locale_t{});
    if (!made) made = newlocale(LC_ALL_MASK, name.c_str(), locale_t{});
    if (made) {
        app->locale = made;
        app->localeMade = 1;
    }
}

} // namespace quillrun
