#include "platform/base/text.h"

#include <iconv.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>

#include "platform/base/utf.h"

namespace plat {

namespace {

static_assert(std::endian::native == std::endian::little, "UTF-16 units are handed to iconv as UTF-16LE");
constexpr const char* kUtf16 = "UTF-16LE";

// Code pages whose converter is not called "CP<n>".
struct NamedCodePage {
    int codePage;
    const char* name;
};
constexpr NamedCodePage kNamedCodePages[] = {
    {20127, "ASCII"},        {20866, "KOI8-R"},       {21866, "KOI8-U"},      {28591, "ISO-8859-1"},
    {28592, "ISO-8859-2"},   {28593, "ISO-8859-3"},   {28594, "ISO-8859-4"},  {28595, "ISO-8859-5"},
    {28596, "ISO-8859-6"},   {28597, "ISO-8859-7"},   {28598, "ISO-8859-8"},  {28599, "ISO-8859-9"},
    {28603, "ISO-8859-13"},  {28605, "ISO-8859-15"},  {50220, "ISO-2022-JP"}, {51932, "EUC-JP"},
    {51949, "EUC-KR"},       {54936, "GB18030"},      {65000, "UTF-7"},
};

std::string ConverterName(int codePage) {
    for (const auto& named : kNamedCodePages)
        if (named.codePage == codePage) return named.name;
    char name[16];
    std::snprintf(name, sizeof name, "CP%d", codePage);
    return name;
}

// One iconv descriptor per code page and direction, per thread (a descriptor
// carries conversion state, so threads never share one).
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (valid()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

iconv_t GetConverter(int codePage, bool toWide) {
    thread_local std::map<std::pair<int, bool>, std::unique_ptr<Converter>> cache;
    auto& slot = cache[{codePage, toWide}];
    if (!slot) {
        std::string name = ConverterName(codePage);
        slot = toWide ? std::make_unique<Converter>(kUtf16, name.c_str())
                      : std::make_unique<Converter>(name.c_str(), kUtf16);
    }
    if (!slot->valid()) return reinterpret_cast<iconv_t>(-1);
    iconv(slot->get(), nullptr, nullptr, nullptr, nullptr); // back to the initial state
    return slot->get();
}

// Converts as much of the input as it can, appending to out. With a null input
// it writes the sequence that returns to the initial state. Answers 0 when the
// input is used up, otherwise the error that stopped it (EILSEQ, EINVAL).
template <class Out> int Run(iconv_t cd, const char** in, size_t* left, Out& out) {
    using Unit = typename Out::value_type;
    char buffer[512];
    for (;;) {
        char* o = buffer;
        size_t room = sizeof buffer;
        size_t r = iconv(cd, const_cast<char**>(in), left, &o, &room);
        out.append(reinterpret_cast<const Unit*>(buffer), static_cast<size_t>(o - buffer) / sizeof(Unit));
        if (r != static_cast<size_t>(-1)) return 0;
        if (errno != E2BIG) return errno;
    }
}

int SystemOr(int codePage) { return codePage == kCodePageSystem ? kSystemCodePage : codePage; }

bool IsHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

} // namespace

bool WideToCodePage(std::u16string_view text, int codePage, std::string& out) {
    out.clear();
    codePage = SystemOr(codePage);
    if (codePage < 0) return false;
    if (codePage == kCodePageUtf8) {
        out = Utf16ToUtf8(text);
        return true;
    }
    iconv_t cd = GetConverter(codePage, false);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    const char* in = reinterpret_cast<const char*>(text.data());
    size_t left = text.size() * sizeof(char16_t);
    static const char16_t question = u'?';
    while (left > 0) {
        if (Run(cd, &in, &left, out) == 0) break;
        // Not representable (or an unpaired surrogate): one '?' per character.
        size_t at = text.size() - left / sizeof(char16_t);
        size_t skip = IsHigh(text[at]) && at + 1 < text.size() && IsLow(text[at + 1]) ? 2 : 1;
        const char* q = reinterpret_cast<const char*>(&question);
        size_t qleft = sizeof question;
        Run(cd, &q, &qleft, out);
        in += skip * sizeof(char16_t);
        left -= std::min(left, skip * sizeof(char16_t));
    }
    Run(cd, nullptr, nullptr, out);
    return true;
}

bool CodePageToWide(std::string_view text, int codePage, std::u16string& out) {
    out.clear();
    codePage = SystemOr(codePage);
    if (codePage < 0) return false;
    if (codePage == kCodePageUtf8) {
        out = Utf8ToUtf16(text);
        return true;
    }
    iconv_t cd = GetConverter(codePage, true);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    const char* in = text.data();
    size_t left = text.size();
    while (left > 0) {
        int err = Run(cd, &in, &left, out);
        if (err == 0) break;
        out += u'?';
        if (err == EINVAL) break; // a sequence cut short by the end of the text
        ++in;
        --left;
    }
    return true;
}

bool OemToCodePage(std::string_view text, int codePage, std::string& out) {
    out.clear();
    constexpr int kOemCodePage = 437;
    std::u16string wide;
    if (!CodePageToWide(text, kOemCodePage, wide)) return false;
    if (!WideToCodePage(wide, codePage, out)) return false;
    if (out.size() != text.size()) { // a code page of several bytes a character
        out.clear();
        return false;
    }
    return true;
}

} // namespace plat
