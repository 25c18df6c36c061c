// The module's text and time conversions: UTF-16 texts of the runtime, UTF-8
// texts of the client library, bounded copies, small in-place edits, decimal
// forms of integers, and file times.
//
// Conversions never fail: a malformed UTF-8 sequence becomes U+FFFD (one for
// each maximal bad part), and so does an unpaired surrogate on the way to
// UTF-8. Functions that make a new buffer answer an owning string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vaporhub {

// The length of a terminated UTF-16 text (0 for none).
size_t WideLength(const char16_t* text);

// Copies the text, cut to `limit` characters when the limit is at least 1
// and the text is longer, and terminates it; no text gives an empty
// destination. The destination must hold the result and its terminator.
void CopyWideBounded(char16_t* destination, const char16_t* text, int32_t limit);
// The same as a new text.
std::u16string DupWide(const char16_t* text, int32_t limit);
// Cuts the text after n characters when it is longer.
void TruncateWide(std::u16string& text, size_t n);
// Removes leading and trailing spaces (U+0020 only).
void TrimSpaces(std::u16string& text);
// Makes small the capitals whose small letter lies 32 places higher (A-Z,
// and the Latin-1, Greek, Cyrillic and full-width capitals of that kind);
// every other character stays.
void LowerCapitals(std::u16string& text);
// Replaces every `from` with `to`.
void ReplaceChar(std::u16string& text, char16_t from, char16_t to);

// UTF-16 to UTF-8 and back.
std::string WideToUtf8(std::u16string_view text);
std::u16string Utf8ToWide(std::string_view text);

// Names from the system (its temporary folder, the program's file, the
// client's folders) keep their bytes: in their UTF-16 form a '\' of theirs is
// U+DC5C, a character of the name that no normalising takes for a separator,
// and each byte of a sequence that is no UTF-8 is U+DC00 + the byte (the
// platform's own form of names). WideToName gives such a name back as the
// bytes for the platform's calls; other text goes as WideToUtf8 makes it.
std::u16string NameToWide(std::string_view name);
std::string WideToName(std::u16string_view name);

// The text's UTF-8 form for one call into the client library. Each call
// answers a string of its own (no shared buffer, no length limit).
std::string WideToUtf8Static(std::u16string_view text);
// The whole text's UTF-8 form; its byte length in *length when asked.
std::string WideToUtf8Alloc(std::u16string_view text, size_t* length = nullptr);
// The UTF-16 form of a terminated UTF-8 text (none: empty), terminated, into
// a buffer of at least the text's byte length + 1 characters (never more are
// needed).
void Utf8ToWideCopy(const char* text, char16_t* buffer);
// The same into a buffer of `capacity` characters: cut at a whole character
// when it does not fit (the terminator always written; nothing for capacity
// 0). Answers the buffer.
char16_t* Utf8ToWideInto(char16_t* buffer, const char* text, size_t capacity);
// The UTF-16 form as a new text.
std::u16string Utf8ToWideAlloc(const char* text);
std::u16string Utf8ToWideNew(const char* text);

// Equal lengths and every UTF-16 unit equal to the byte at the same place,
// the byte taken as signed (a byte above 127 matches no unit).
bool EqualsNarrow(const char16_t* text, const char* bytes);

// "%d", and "%s%d%s" with the affixes that are given (null: not given).
std::u16string FormatInteger(int32_t n);
std::u16string FormatIntegerAffixed(int32_t n, const char16_t* prefix, const char16_t* suffix);

// 100-nanosecond units since 1601-01-01 and seconds since 1970-01-01.
inline constexpr uint64_t kFileTimeOfUnixEpoch = 116444736000000000ull;
inline constexpr int64_t kFileTimeUnitsPerSecond = 10000000;
// Whole seconds (truncated towards zero; negative before 1970).
int64_t FileTimeToUnix(uint64_t fileTime);
// The seconds (signed 32-bit) as a file time; the second word is not used.
void UnixToFileTime(int32_t seconds, uint32_t unused, uint64_t* out);

} // namespace vaporhub
