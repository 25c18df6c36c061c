// The online-platform extension's texts from application data and from the
// client library: the settings text (any UTF-16 text), UTF-8 from the client,
// and the paths an application names. The first byte chooses the reader.
//
//   0  settings: the rest as UTF-16 units, read into a record
//   1  UTF-8: converted to UTF-16 and back, as text and as a system's name
//   2  paths: the rest as UTF-16 units, normalised and resolved ("temp:"
//      paths in the module's own folder of a temporary folder of the
//      target's own, which the platform finds or makes)
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "modules/extensions/vaporhub/paths.h"
#include "modules/extensions/vaporhub/settings.h"
#include "modules/extensions/vaporhub/texts.h"
#include "tests/fuzz/fuzz_support.h"

namespace quillfuzz {

namespace {

Bytes Units(const std::u16string& text) {
    Bytes bytes;
    for (char16_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    return bytes;
}

std::u16string Wide(const uint8_t* data, size_t size) {
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += 2) text += static_cast<char16_t>(data[i] | data[i + 1] << 8);
    return text;
}

bool HasLoneSurrogate(const std::u16string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return true;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return true;
        }
    }
    return false;
}

void Settings(const std::u16string& text) {
    vaporhub::PackedSettings record;
    vaporhub::ReadSettingsText(text.substr(0, vaporhub::kSettingsTextLimit), record);
    FUZZ_CHECK(record.version == vaporhub::kPackedVersion);
    vaporhub::PackedSettings again;
    vaporhub::ReadSettingsText(vaporhub::PackedText(record), again);
    FUZZ_CHECK(again.Bytes() == record.Bytes());
}

void Utf8(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::u16string wide = vaporhub::Utf8ToWide(text);
    FUZZ_CHECK(wide.size() <= text.size());
    FUZZ_CHECK(!HasLoneSurrogate(wide));
    const std::string back = vaporhub::WideToUtf8(wide);
    FUZZ_CHECK(vaporhub::Utf8ToWide(back) == wide);
    if (wide.find(u'\uFFFD') == std::u16string::npos) FUZZ_CHECK(back == text);
    // A system's name keeps its bytes, whatever they are, and no '\' of it
    // is left for a separator.
    const std::u16string name = vaporhub::NameToWide(text);
    FUZZ_CHECK(name.find(u'\\') == std::u16string::npos);
    FUZZ_CHECK(vaporhub::WideToName(name) == text);
}

// The module's own folder in the temporary folder, as the platform gives it.
const std::u16string& OwnFolder() {
    static const std::u16string folder = vaporhub::BuildTempFolderPath(u"", true);
    return folder;
}

bool StartsWithPrefix(std::u16string text, std::u16string_view prefix) {
    vaporhub::NormalizePath(text);
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

void Paths(const std::u16string& text) {
    std::u16string path = text;
    vaporhub::NormalizePath(path);
    FUZZ_CHECK(path.find(u'\\') == std::u16string::npos && path.find(u"//") == std::u16string::npos);
    FUZZ_CHECK(path.size() <= 1 || path.back() != u'/');
    std::u16string twice = path;
    vaporhub::NormalizePath(twice);
    FUZZ_CHECK(twice == path);
    const std::u16string resolved = vaporhub::ResolveUserPath(text.c_str(), u"ugc");
    FUZZ_CHECK(resolved.find(u"//") == std::u16string::npos);
    // A "temp:" path names a file in the module's own folder, never one
    // beside it or the shared folder itself.
    if (StartsWithPrefix(text, u"temp:")) {
        const std::u16string& own = OwnFolder();
        FUZZ_CHECK(resolved.size() >= own.size() && resolved.compare(0, own.size(), own) == 0);
        FUZZ_CHECK(resolved.size() == own.size() || resolved[own.size()] == u'/');
    }
    vaporhub::HasFileExtension(text);
}

} // namespace

// A temporary folder of the target's own, removed at its exit: the module's
// folder is found or made in it, as the player's is in the system's one.
void Setup() {
    static std::string folder = (std::filesystem::temp_directory_path() / "vaporhub-texts-XXXXXX").string();
    if (!::mkdtemp(folder.data())) std::abort();
    ::setenv("TMPDIR", folder.c_str(), 1);
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    });
    FUZZ_CHECK(!OwnFolder().empty());
    FUZZ_CHECK(std::filesystem::is_directory(vaporhub::WideToName(OwnFolder())));
}

std::vector<Seed> Seeds() {
    vaporhub::PackedSettings record;
    record.flag = 0;
    record.appId = 480;
    return {
        ControlledSeed("short", 0, Units(u"1,480")),
        ControlledSeed("packed", 0, Units(vaporhub::PackedText(record))),
        ControlledSeed("pieces", 0, Units(u",5,1,2,3,4,5,6,7,8,9,10,99999999999")),
        ControlledSeed("utf8", 1, Bytes{'a', 0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80, 0xED, 0xA0, 0x80, 0xE2, 0x82}),
        ControlledSeed("temp", 2, Units(u"TEMP:/saves//slot.dat")),
        ControlledSeed("userdata", 2, Units(u"userdata:\\path\\here\\")),
        ControlledSeed("plain", 2, Units(u"//server/share/x")),
    };
}

} // namespace quillfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t* rest = data + 1;
    const size_t n = size - 1;
    switch (data[0] % 3) {
    case 0: quillfuzz::Settings(quillfuzz::Wide(rest, n)); break;
    case 1: quillfuzz::Utf8(rest, n); break;
    default: quillfuzz::Paths(quillfuzz::Wide(rest, n)); break;
    }
    return 0;
}
