// Text of the application data: 8-bit strings widened to UTF-16 in the
// application's code page (chunk 0x2246; Windows-1252 when it names none or
// one that is unknown here), the locale tag and the C-runtime locale object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "quillrun/app/base/module_api.h"

namespace quillrun {

// A new terminated UTF-16 copy of 8-bit text (free with std::free); null when
// memory runs out.
char16_t* WidenText(std::string_view text, uint32_t codePage);
// Replaces a terminated 8-bit string by a new UTF-16 copy and frees the old
// one: 0, or 8 (the old string stays).
int ToWideString(void** string, uint32_t codePage);
// Converts a block {u32 count, count terminated 8-bit strings} of *size bytes
// into the same form with UTF-16 strings, replacing it: 0, 8, or 9 when the
// count or a terminator lies outside the block (the block stays).
int WidenStringList(uint8_t** block, uint32_t* size, uint32_t codePage);
// The length in characters of the terminated string at `at` of the block
// (UTF-16 when utf16), or -1 when no terminator lies inside the block.
int64_t TerminatedLength(const uint8_t* block, uint32_t size, uint32_t at, bool utf16);
// That string (`length` characters at `at`) as UTF-16, 8-bit text widened in
// the code page; *ok becomes false when memory runs out.
std::u16string StoredString(const uint8_t* block, uint32_t at, int64_t length, bool utf16, uint32_t codePage,
                            bool* ok);
// Checks a block {u32 count, count terminated strings} (UTF-16 when utf16):
// true when every string ends inside it.
bool StringListFits(const uint8_t* block, uint32_t size, bool utf16);

// The language tag of the user's locale ("en-US", from LANG): the language
// code, a hyphen and the country code, into text (100 characters); empty when
// either part is missing or does not fit in 99 characters. Answers its length.
// The locale id names the locale asked for; only the user's is known here.
size_t GetLocaleLanguageTag(char16_t* text, uint32_t localeId);
// Frees the application's previous locale object and, when the tag is not
// empty, makes one for it (all categories).
void UpdateApplicationLocale(ApplicationRecord* app);

} // namespace quillrun
