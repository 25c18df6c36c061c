/*
 * Finds the module's JSON description, parses it and has the kit built from it. LoadDescription
 * drives the rest: it registers the resources, reads the language from the host's string table,
 * tries the language's own file and then the plain one, and falls back on the resource compiled
 * into the module. Its results go into the shared ModuleState, where a kit that already exists is
 * kept. When no text is found, the parser rejects it or the kit cannot be built, a box is shown
 * and the answer is -1.
 */
#include "modules/extensions/vaporhub/description.h"

#include <json-parser/json.h>

#include <cstring>
#include <vector>

#include "modules/extensions/vaporhub/kit.h"
#include "modules/extensions/vaporhub/module_state.h"
#include "modules/extensions/vaporhub/platform_access.h"
#include "modules/extensions/vaporhub/utf8.h"

namespace vaporhub {

namespace {

// Counts a terminating zero, so Found accepts at most 259 bytes.
constexpr size_t kMaxPath = 260;
constexpr uint32_t kLanguageString = 720;


// Either kind of slash ends a folder, so mixed paths are cut at whichever comes last; npos when
// there is none.
size_t LastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

std::string FileNamePart(const std::string& path) {
    const size_t at = LastSeparator(path);
    return at == std::string::npos ? path : path.substr(at + 1);
}

// A path that fits the 260 characters and names a file; empty otherwise.
bool Found(const std::string& path) { return path.size() < kMaxPath && RegularFileExists(path); }

// The module's resource "EXTJSON" 102, through its own import table.
bool DescriptionResource(plat::ModuleHandle module, std::string* text) {
    plat::ImportTable& imports = ModuleImports();
    // An empty FindResourceW slot counts as no resource, so nothing is called through it.
    if (!module || !imports.entries[plat::kImportFindResourceW]) return false;
    const plat::ResourceHandle found =
        imports.FindResourceW(module, plat::MakeIntResourceW(kDescriptionResourceId), kDescriptionResourceType);
    if (!found) return false;
    const plat::LoadedResource loaded = imports.LoadResource(module, found);
    const uint8_t* bytes = loaded ? imports.LockResource(loaded) : nullptr;
    if (!bytes) return false;
    // The length comes from the resource itself, so the text does not depend on a terminating zero
    // in the bytes.
    text->assign(reinterpret_cast<const char*>(bytes), imports.SizeofResource(module, found));
    return true;
}

} // namespace

plat::ImportTable& ModuleImports() {
    // Built once, at the first call, from the functions Platform() offers at that moment. It is
    // static because its address is handed out in RegisterModuleResources and has to stay valid.
    static plat::ImportTable table(Platform().platformResourceFunctions ? Platform().platformResourceFunctions()
                                                                        : plat::ResourceFunctionSet{});
    return table;
}

void RegisterModuleResources() {
    ModuleState& m = Module();
    // Without an instance the flag stays false, so a later call can still register.
    if (m.resourcesRegistered || !m.instance) return;
    static const plat::RawResource kResources[] = {
        {kDescriptionResourceId, nullptr, kDescriptionBytes, kDescriptionSize},
    };
    const PlatformOperations& p = Platform();
    if (p.registerRawResourceTable) p.registerRawResourceTable(m.instance, kDescriptionResourceType, kResources, 1);
    if (p.registerImportTable) p.registerImportTable(m.instance, &ModuleImports());
    m.resourcesRegistered = true;
}

DescriptionPlaces ModulePlaces(RuntimeServices* services) {
    DescriptionPlaces places;
    const PlatformOperations& p = Platform();
    // The module is located through an address inside it, that of its own description bytes.
    if (p.modulePathOf) places.modulePath = p.modulePathOf(kDescriptionBytes);
    if (p.programFilePath) places.hostProgramPath = p.programFilePath();
    places.module = Module().instance;
    places.host = services ? static_cast<plat::ModuleHandle>(services->instance) : nullptr;
    return places;
}

std::u16string DescriptionLanguageOf(plat::ModuleHandle host) {
    plat::ImportTable& imports = ModuleImports();
    char16_t text[21] = {};
    // The buffer holds 20 characters and a zero. A missing host, function or string means English.
    if (!host || !imports.entries[plat::kImportLoadStringW] || imports.LoadStringW(host, kLanguageString, text, 21) <= 0)
        return u"EN";
    // Read as a decimal number, as the C library reads one.
    const char16_t* c = text;
    while (*c == u' ' || (*c >= u'\t' && *c <= u'\r')) ++c;
    const bool negative = *c == u'-';
    if (*c == u'-' || *c == u'+') ++c;
    int64_t number = 0;
    // Stops once six digits are reached, so a long number cannot overflow: "10361041" ends at
    // 103610, which matches no language.
    for (; *c >= u'0' && *c <= u'9' && number < 100000; ++c) number = number * 10 + (*c - u'0');
    if (negative) number = -number;
    return number == 1036 ? u"FR" : number == 1041 ? u"JP" : u"EN";
}

std::string FindDescriptionFile(const std::string& modulePath, const std::string& hostProgramPath,
                                const std::string& extension) {
    const size_t dot = modulePath.find_last_of('.');
    const size_t separator = LastSeparator(modulePath);
    // A dot before the last separator belongs to a folder and is not cut at: "/v1.2/hub" becomes
    // "/v1.2/hub.", while "/v1.2/hub.qlx" is cut to the same stem.
    const std::string stem =
        dot == std::string::npos || (separator != std::string::npos && dot < separator) ? modulePath + "."
                                                                                          : modulePath.substr(0, dot + 1);
    const std::string beside = stem + extension;
    if (!modulePath.empty() && Found(beside)) return beside;
    const std::string name = FileNamePart(beside);
    const size_t hostSeparator = LastSeparator(hostProgramPath);
    // The host's folders need a name taken from the module and a host path with a folder in it;
    // lacking either, the search ends.
    if (modulePath.empty() || hostSeparator == std::string::npos) return {};
    const std::string folder = hostProgramPath.substr(0, hostSeparator);
    for (const char* form : {"/", "/Data/Runtime/", "/../"})
        if (const std::string path = folder + form + name; Found(path)) return path;
    return {};
}

int LoadDescription(RuntimeServices* services, const DescriptionPlaces& places) {
    ModuleState& m = Module();
    RegisterModuleResources();
    m.descriptionLanguage = DescriptionLanguageOf(places.host);
    // The language is one of three plain ASCII codes, so narrowing each character loses nothing.
    std::string language(m.descriptionLanguage.begin(), m.descriptionLanguage.end());
    // With French, "hub.FR.json" is looked for in all the places before "hub.json" is tried in
    // any.
    std::string path = FindDescriptionFile(places.modulePath, places.hostProgramPath, language + ".json");
    if (path.empty()) path = FindDescriptionFile(places.modulePath, places.hostProgramPath, "json");
    std::string text;
    // A file that is found but cannot be read also leads to the resource; the comma expression
    // empties the text first.
    if (!path.empty() && ReadWholeFile(path, &text)) {
        m.descriptionFromFile = true;
    } else if (text.clear(), DescriptionResource(places.module, &text)) {
        m.descriptionFromFile = false;
    } else {
        ShowBox(u"JSON file not found on disk or in QLX resources",
                u"\\" + WidenUtf8(FileNamePart(places.modulePath)) + u" - Error");
        return -1;
    }
    // A copy with a terminating zero byte: the parser gets it with its length.
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back('\0');
    json_settings settings;
    // Zeroed settings mean the parser's default allocator and no memory limit.
    std::memset(&settings, 0, sizeof settings);
    settings.settings = json_enable_comments;
    char error[json_error_max] = {};
    json_value* document = json_parse_ex(&settings, copy.data(), text.size(), error);
    if (!document) {
        ShowBox(WidenUtf8(error), u"Error parsing JSON");
        return -1;
    }
    // A later load still has to parse, but its document is dropped and the first kit stays.
    if (m.kit) {
        json_value_free(document);
        return 0;
    }
    std::string why;
    m.kit = ExtensionKit::Build(document, services, &why);
    if (!m.kit) {
        // A failed build leaves the document to this function to free; after a successful one it
        // is not freed here.
        json_value_free(document);
        ShowBox(WidenUtf8(why), u"Error parsing JSON");
        return -1;
    }
    return 0;
}

} // namespace vaporhub
