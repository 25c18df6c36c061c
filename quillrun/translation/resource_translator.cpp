#include "quillrun/translation/resource_translator.h"

#include <json-parser/json.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/base/files.h"
#include "platform/base/utf.h"
#include "quillrun/translation/import_hooking.h"

namespace quillrun {

CResourceTranslatorImpl* CurrentTranslatorImpl = nullptr;

namespace {

static_assert(JsonRef::kErrorSize == json_error_max);

constexpr size_t kArrayStep = 16; // the entry and resource arrays grow by this many positions
constexpr char kParseFailure[] = "Cannot parse JSON file";
constexpr char kUnpairedSurrogate[] = "Escaped surrogate out of its pair";

// The whole file with a zero after it, or false when it cannot be opened or
// read or is empty.
bool ReadTranslationFile(const char16_t* path, std::vector<char>& text) {
    plat::FileHandle file = plat::FileOpen(plat::NativePath(path), plat::FileAccess::Read);
    if (file == plat::kNoFile) return false;
    int64_t size = plat::FileSize(file);
    bool ok = size > 0 && plat::FileIsRegular(file);
    if (ok) {
        text.assign(static_cast<size_t>(size) + 1, '\0');
        ok = plat::FileRead(file, text.data(), static_cast<size_t>(size), nullptr) == plat::FileStatus::Ok;
    }
    plat::FileClose(file);
    return ok;
}

// The first member of that name (bytes compared as they are) of an object;
// null when the value is not an object or has none.
const json_value* Member(const json_value* object, std::string_view name) {
    if (!object || object->type != json_object) return nullptr;
    for (const json_object_entry& e : object->u.object)
        if (e.name_length == name.size() && std::memcmp(e.name, name.data(), name.size()) == 0) return e.value;
    return nullptr;
}

std::string Decimal(int64_t n) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    return std::string(digits, end);
}

// The text a value gives: a string as it is, an integer in decimal, a double
// as "%g" writes it, a boolean as "0" or "1"; false for anything else.
bool ValueText(const json_value* v, std::u16string& text) {
    if (!v) return false;
    switch (v->type) {
    case json_string:
        text = plat::Utf8ToUtf16(std::string_view(v->u.string.ptr, v->u.string.length));
        return true;
    case json_integer:
        text = plat::Utf8ToUtf16(Decimal(v->u.integer));
        return true;
    case json_double: {
        char digits[40];
        auto end = std::to_chars(digits, digits + sizeof digits, v->u.dbl, std::chars_format::general, 6).ptr;
        text = plat::Utf8ToUtf16(std::string_view(digits, static_cast<size_t>(end - digits)));
        return true;
    }
    case json_boolean:
        text = v->u.boolean ? u"1" : u"0";
        return true;
    default:
        return false;
    }
}

// A decimal integer read as the C library reads one: spaces, a sign, the
// digits up to the first other character; beyond the 32-bit range it stays
// at the range's end.
int32_t DecimalPrefix(const char* s, size_t length) {
    size_t i = 0;
    while (i < length && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < length && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    int64_t n = 0;
    for (; i < length && s[i] >= '0' && s[i] <= '9'; ++i) {
        n = n * 10 + (s[i] - '0');
        if (n > int64_t{INT32_MAX} + 1) n = int64_t{INT32_MAX} + 1;
    }
    if (negative) return static_cast<int32_t>(-n);
    return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
}

// "lang" and "dlgfontsize": an integer (its low 32 bits), a double truncated
// (held within the 32-bit range), a string read as a decimal integer, a
// boolean as 0 or 1; anything else, or no value, is 0.
int32_t IntegerValue(const json_value* v) {
    if (!v) return 0;
    switch (v->type) {
    case json_integer:
        return static_cast<int32_t>(v->u.integer);
    case json_double:
        if (std::isnan(v->u.dbl)) return 0;
        if (v->u.dbl <= INT32_MIN) return INT32_MIN;
        if (v->u.dbl >= INT32_MAX) return INT32_MAX;
        return static_cast<int32_t>(v->u.dbl);
    case json_string:
        return DecimalPrefix(v->u.string.ptr, v->u.string.length);
    case json_boolean:
        return v->u.boolean ? 1 : 0;
    default:
        return 0;
    }
}

// The 16-bit unit of the four hexadecimal digits at text[at], or false.
bool HexUnit(const char* text, size_t length, size_t at, uint32_t& unit) {
    if (at > length || length - at < 4) return false;
    unit = 0;
    for (size_t i = at; i < at + 4; ++i) {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) return false;
        unit = unit << 4 | static_cast<uint32_t>(digit);
    }
    return true;
}

// Whether every surrogate escaped in the text's strings is the high half of
// a pair with its low half escaped right after it. json-parser joins an
// escaped high or low surrogate with whatever escape follows it, which would
// make a character the file does not hold. Escapes json-parser refuses
// anyway (too few digits) are left to it.
bool EscapedSurrogatesPaired(const char* text, size_t length) {
    bool inString = false;
    for (size_t i = 0; i < length; ++i) {
        if (!inString) {
            inString = text[i] == '"';
            continue;
        }
        if (text[i] == '"') {
            inString = false;
            continue;
        }
        if (text[i] != '\\' || ++i >= length || text[i] != 'u') continue;
        uint32_t unit = 0;
        if (!HexUnit(text, length, i + 1, unit)) continue;
        i += 4;
        if (unit < 0xD800 || unit > 0xDFFF) continue;
        uint32_t low = 0;
        if (unit >= 0xDC00 || i + 2 >= length || text[i + 1] != '\\' || text[i + 2] != 'u' ||
            !HexUnit(text, length, i + 3, low) || low < 0xDC00 || low > 0xDFFF)
            return false;
        i += 6;
    }
    return true;
}

std::u16string CopyOf(std::u16string_view text) noexcept {
    try {
        return std::u16string(text);
    } catch (...) {
        return {};
    }
}

} // namespace

// Code pages ---------------------------------------------------------------

uint32_t GetAnsiCodePageOfLanguage(int32_t language) {
    const uint32_t primary = static_cast<uint32_t>(language) & 0x3FF;
    const uint32_t sub = static_cast<uint32_t>(language) >> 10 & 0x3F;
    switch (primary) {
    // Latin letters of western Europe, and the other languages written in
    // Latin letters without a page of their own.
    case 0x03: case 0x06: case 0x07: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0F: case 0x10:
    case 0x13: case 0x14: case 0x16: case 0x17: case 0x1D: case 0x21: case 0x2D: case 0x30: case 0x31:
    case 0x32: case 0x33: case 0x34: case 0x35: case 0x36: case 0x38: case 0x3A: case 0x3B: case 0x3C:
    case 0x3E: case 0x41: case 0x52: case 0x56: case 0x62: case 0x64: case 0x66: case 0x67: case 0x68:
    case 0x69: case 0x6A: case 0x6B: case 0x6C: case 0x6E: case 0x6F: case 0x70: case 0x71: case 0x72:
    case 0x74: case 0x75: case 0x76: case 0x77: case 0x79: case 0x7A: case 0x7C: case 0x7E: case 0x81:
    case 0x82: case 0x83: case 0x84: case 0x86: case 0x87: case 0x88: case 0x91:
        return 1252;
    // Latin letters of central Europe (and Sorbian's and Turkmen's).
    case 0x05: case 0x0E: case 0x15: case 0x18: case 0x1B: case 0x1C: case 0x24: case 0x2E: case 0x42:
        return 1250;
    // Cyrillic.
    case 0x02: case 0x19: case 0x22: case 0x23: case 0x28: case 0x2F: case 0x3F: case 0x40: case 0x44:
    case 0x6D: case 0x85:
        return 1251;
    // Croatian, Serbian and Bosnian: the Cyrillic sublanguages, else Latin.
    case 0x1A:
        return sub == 0x03 || sub == 0x07 || sub == 0x08 || sub == 0x0A || sub == 0x0C || sub == 0x19 ||
                       sub == 0x1B
                   ? 1251
                   : 1250;
    // Azeri: Cyrillic (2 and the neutral 0x1D), else Latin with Turkish letters.
    case 0x2C:
        return sub == 0x02 || sub == 0x1D ? 1251 : 1254;
    // Uzbek: Cyrillic (2 and the neutral 0x1E), else Latin with Turkish letters.
    case 0x43:
        return sub == 0x02 || sub == 0x1E ? 1251 : 1254;
    // Mongolian: the traditional script (2, 3 and the neutral 0x1F) has no page.
    case 0x50:
        return sub == 0x02 || sub == 0x03 || sub == 0x1F ? 0 : 1251;
    // Inuktitut: Latin (2 and the neutral 0x1F), else syllabics, without a page.
    case 0x5D:
        return sub == 0x02 || sub == 0x1F ? 1252 : 0;
    // Tamazight: Arabic script (1), Latin (2 and the neutral 0x1F), else Tifinagh.
    case 0x5F:
        return sub == 0x01 ? 1256 : sub == 0x02 || sub == 0x1F ? 1252 : 0;
    // Punjabi and Sindhi: Arabic script (2 and the neutral 0x1F), else an Indic script.
    case 0x46: case 0x59:
        return sub == 0x02 || sub == 0x1F ? 1256 : 0;
    // Kashmiri: Arabic script (1), else Devanagari.
    case 0x60:
        return sub == 0x01 ? 1256 : 0;
    case 0x08: return 1253;                                   // Greek
    case 0x1F: return 1254;                                   // Turkish
    case 0x0D: case 0x3D: return 1255;                        // Hebrew, Yiddish
    // Arabic, Urdu, Persian, Pashto, Uyghur, Dari, Central Kurdish.
    case 0x01: case 0x20: case 0x29: case 0x63: case 0x80: case 0x8C: case 0x92:
        return 1256;
    case 0x25: case 0x26: case 0x27: return 1257;             // Estonian, Latvian, Lithuanian
    case 0x2A: return 1258;                                   // Vietnamese
    case 0x1E: return 874;                                    // Thai
    case 0x11: return 932;                                    // Japanese
    case 0x12: return 949;                                    // Korean
    // Chinese: Taiwan, Hong Kong, Macau and the traditional script 950,
    // the others simplified.
    case 0x04:
        return sub == 0x01 || sub == 0x03 || sub == 0x05 || sub == 0x1F ? 950 : 936;
    // Scripts without an 8-bit page (Armenian, Georgian, the Indic scripts,
    // Ethiopic, Tibetan, Khmer, ...), and unknown languages.
    default:
        return 0;
    }
}

// JsonRef -------------------------------------------------------------------

bool JsonRef::Parse(const char* text, size_t length, char* error) {
    Free();
    json_settings settings{};
    error[0] = '\0';
    if (!EscapedSurrogatesPaired(text, length)) {
        std::memcpy(error, kUnpairedSurrogate, sizeof kUnpairedSurrogate);
        return false;
    }
    value = json_parse_ex(&settings, text, length, error);
    if (!value) {
        if (!error[0]) std::memcpy(error, kParseFailure, sizeof kParseFailure);
        return false;
    }
    ownsDocument = true;
    return true;
}

void JsonRef::Free() {
    if (value && ownsDocument) json_value_free(value);
    value = nullptr;
    ownsDocument = false;
}

// CResourceData -------------------------------------------------------------

CResourceData::~CResourceData() = default;

bool CResourceData::CopyFrom(const CResourceData& other) {
    if (&other == this) return true;
    id = other.id;
    type = other.type;
    resourceHandle = other.resourceHandle;
    loadedHandle = other.loadedHandle;
    translatedCopy.reset();
    translatedSize = 0;
    if (!other.translatedCopy) return true;
    translatedCopy.reset(new (std::nothrow) uint8_t[other.translatedSize ? other.translatedSize : 1]);
    if (!translatedCopy) return false;
    std::memcpy(translatedCopy.get(), other.translatedCopy.get(), other.translatedSize);
    translatedSize = other.translatedSize;
    return true;
}

// CModuleResources ----------------------------------------------------------

CModuleResources::CModuleResources(plat::ModuleHandle module) : module(module), resources(kArrayStep) {}

CModuleResources::~CModuleResources() = default;

int32_t CModuleResources::AddResource(const CResourceData& data) {
    try {
        auto copy = std::make_unique<CResourceData>();
        copy->CopyFrom(data);
        if (resourceCount == ResourceRoom()) resources.resize(resources.size() + kArrayStep);
        resources[static_cast<size_t>(resourceCount)] = std::move(copy);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return resourceCount++;
}

std::u16string CModuleResources::Translate(std::u16string_view text, int32_t kind, int32_t id) noexcept {
    try {
        const json_value* root = document.value;
        std::string section;
        if (kind == kDialogText)
            section = "dialog_" + Decimal(id);
        else if (kind == kMenuText)
            section = "menu_" + Decimal(id);
        else
            section = "general";
        const std::string key = plat::Utf16ToUtf8(text);
        std::u16string found;
        if (const json_value* value = Member(Member(root, section), key)) {
            if (value->type == json_object) value = Member(value, Decimal(kind));
            if (ValueText(value, found) && !found.empty()) return found;
        }
        // Dialog and menu texts fall back to the plain texts of "general".
        if (kind == kDialogText || kind == kMenuText) {
            const json_value* value = Member(Member(root, "general"), key);
            if (value && value->type != json_object && ValueText(value, found) && !found.empty()) return found;
        }
    } catch (...) {
    }
    return CopyOf(text);
}

void CModuleResources::SetDialogFont(std::u16string_view face) { dialogFontFace.assign(face); }

// CResourceTranslatorImpl ---------------------------------------------------

CResourceTranslatorImpl::CResourceTranslatorImpl() : entries(kArrayStep) {
    if (!CurrentTranslatorImpl) CurrentTranslatorImpl = this;
}

CResourceTranslatorImpl::~CResourceTranslatorImpl() {
    // The modules may still show their resources: they get their own
    // functions back.
    for (int32_t i = 0; i < entryCount; ++i)
        if (CModuleResources* e = Entry(i)) UnhookModuleImports(*e);
    if (CurrentTranslatorImpl == this) CurrentTranslatorImpl = nullptr;
}

void CResourceTranslatorImpl::MakeCurrent() { CurrentTranslatorImpl = this; }

int32_t CResourceTranslatorImpl::LoadModule(plat::ModuleHandle module, const char16_t* path, int32_t noHook) {
    if (!path || !*path) return 0;
    try {
        std::vector<char> text;
        if (!ReadTranslationFile(path, text)) return 0;
        const size_t size = text.size() - 1;
        const size_t start = size >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
        auto entry = std::make_unique<CModuleResources>(module);
        char error[JsonRef::kErrorSize];
        if (!entry->document.Parse(text.data() + start, size - start, error)) return 0;

        // The first file accepted sets the language; later ones must share it.
        const json_value* root = entry->document.value;
        const int32_t fileLanguage = IntegerValue(Member(root, "lang"));
        if (language == 0) {
            language = fileLanguage;
            codePage = GetAnsiCodePageOfLanguage(language);
        } else if (fileLanguage != language) {
            return 0;
        }
        std::u16string face;
        if (ValueText(Member(root, "dlgfont"), face)) entry->dialogFontFace = std::move(face);
        entry->dialogFontSize = IntegerValue(Member(root, "dlgfontsize"));

        // A module registered already keeps its entry and its first document.
        int32_t position = FindEntry(module);
        if (position >= 0) {
            ++entries[static_cast<size_t>(position)]->referenceCount;
        } else {
            position = 0;
            while (position < entryCount && entries[static_cast<size_t>(position)]) ++position;
            if (position == EntryRoom()) entries.resize(entries.size() + kArrayStep);
            entries[static_cast<size_t>(position)] = std::move(entry);
            if (position == entryCount) ++entryCount;
        }
        // The module's resource functions are replaced for its hook slot.
        if (!noHook) HookModuleImports(position);
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int32_t CResourceTranslatorImpl::GetLanguage() const { return language; }

uint32_t CResourceTranslatorImpl::GetCodePage() const { return codePage; }

std::u16string CResourceTranslatorImpl::TranslateText(plat::ModuleHandle module, std::u16string_view text,
                                                      int32_t kind, int32_t id) noexcept {
    const int32_t position = FindEntry(module);
    if (position < 0) return CopyOf(text);
    return entries[static_cast<size_t>(position)]->Translate(text, kind, id);
}

void CResourceTranslatorImpl::SetDialogFont(plat::ModuleHandle module, std::u16string_view face) {
    for (int32_t i = 0; i < entryCount; ++i)
        if (CModuleResources* e = Entry(i); e && e->module == module) e->SetDialogFont(face);
}

int32_t CResourceTranslatorImpl::FindEntry(plat::ModuleHandle module) const {
    for (int32_t i = 0; i < entryCount; ++i)
        if (const CModuleResources* e = entries[static_cast<size_t>(i)].get(); e && e->module == module) return i;
    return -1;
}

CModuleResources* CResourceTranslatorImpl::Entry(int32_t position) const {
    if (position < 0 || position >= entryCount) return nullptr;
    return entries[static_cast<size_t>(position)].get();
}

void CResourceTranslatorImpl::ReleaseEntry(int32_t position) {
    CModuleResources* e = Entry(position);
    if (!e || --e->referenceCount > 0) return;
    // The module may stay loaded (or be shown still): its own functions come back.
    UnhookModuleImports(*e);
    entries[static_cast<size_t>(position)].reset();
}

// CResourceTranslator -------------------------------------------------------

CResourceTranslator::CResourceTranslator() = default;

CResourceTranslator::~CResourceTranslator() = default;

void CResourceTranslator::ReleaseImpl() { impl_.reset(); }

void CResourceTranslator::MakeCurrent() {
    if (impl_) impl_->MakeCurrent();
}

int32_t CResourceTranslator::AddModule(plat::ModuleHandle module, const char16_t* path, int32_t noHook) {
    if (!impl_) {
        try {
            impl_ = std::make_unique<CResourceTranslatorImpl>();
        } catch (const std::bad_alloc&) {
            return 0;
        }
    }
    return impl_->LoadModule(module, path, noHook);
}

void CResourceTranslator::RemoveModule(plat::ModuleHandle module) {
    if (!impl_) return;
    if (int32_t position = impl_->FindEntry(module); position >= 0) impl_->ReleaseEntry(position);
}

int32_t CResourceTranslator::GetLanguage() const { return impl_ ? impl_->GetLanguage() : kUntranslatedLanguage; }

std::u16string CResourceTranslator::TranslateText(plat::ModuleHandle module, std::u16string_view text, int32_t kind,
                                                  int32_t id) noexcept {
    return impl_ ? impl_->TranslateText(module, text, kind, id) : CopyOf(text);
}

void CResourceTranslator::SetDialogFont(plat::ModuleHandle module, std::u16string_view face) {
    if (impl_) impl_->SetDialogFont(module, face);
}

int32_t CResourceTranslator::ModuleReferences(plat::ModuleHandle module) const {
    if (!impl_) return 0;
    const CModuleResources* e = impl_->Entry(impl_->FindEntry(module));
    return e ? e->referenceCount : 0;
}

CResourceTranslator& ResourceTranslator() {
    static CResourceTranslator translator;
    return translator;
}

} // namespace quillrun
