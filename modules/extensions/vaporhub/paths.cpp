/*
 * Turns the paths an application gives into absolute or plain platform paths, makes folders and
 * finds the client's user-data root. ResolveUserPath normalises first, splits at the first colon,
 * then sends "temp" to BuildTempFolderPath and "userdata" to the folder kept in the module state.
 * The platform's operations come from Platform(), and a missing one gives an empty or false result
 * or, for the shared temporary folder, "/tmp". Text is UTF-16 throughout and is converted at the
 * calls to the platform and the client.
 */
#include "modules/extensions/vaporhub/paths.h"

#include "modules/extensions/vaporhub/module_state.h"
#include "modules/extensions/vaporhub/platform_access.h"
#include "modules/extensions/vaporhub/texts.h"
#include "modules/online_client/online_client.h"

namespace vaporhub {

namespace {

// A part that follows a folder: normalised, without a leading "/".
std::u16string Relative(std::u16string_view part) {
    std::u16string out(part);
    NormalizePath(out);
    if (!out.empty() && out.front() == u'/') out.erase(0, 1);
    return out;
}

// With an empty rest the folder comes back as it is, so no "/" is added at its end.
std::u16string Joined(std::u16string folder, const std::u16string& rest) {
    if (rest.empty()) return folder;
    if (folder.empty() || folder.back() != u'/') folder += u'/';
    return folder + rest;
}

bool EqualsIgnoringCase(std::u16string text, const char16_t* lower) {
    LowerCapitals(text);
    return text == lower;
}

} // namespace

void NormalizePath(std::u16string& path) {
    std::u16string out;
    out.reserve(path.size());
    for (char16_t c : path) {
        if (c == u'\\') c = u'/';
        // Compared with the output, not the input, so mixed runs collapse too: "a\/\b/" becomes
        // "a/b/" here and "a/b" after the last step.
        if (c == u'/' && !out.empty() && out.back() == u'/') continue;
        out += c;
    }
    // The size test keeps a lone "/", which would otherwise become the empty path.
    if (out.size() > 1 && out.back() == u'/') out.pop_back();
    path = std::move(out);
}

std::u16string ProgramName() {
    const PlatformOperations& p = Platform();
    std::string path = p.programFilePath ? p.programFilePath() : std::string();
    const size_t slash = path.find_last_of("/\\");
    if (slash != std::string::npos) path.erase(0, slash + 1);
    // Searched after the folder is gone, so a dot in a folder name does not count:
    // "/opt/app.v2/game.x.bin" gives "game.x".
    const size_t dot = path.find_last_of('.');
    if (dot != std::string::npos) path.erase(dot);
    return NameToWide(path);
}

std::u16string BuildTempFolderPath(std::u16string_view subFolder, bool withProgramName) {
    const PlatformOperations& p = Platform();
    std::u16string folder;
    if (withProgramName) {
        // The folder is shared with every user of the machine: only a folder
        // of the user's own is used, never one another user made first.
        if (!p.ownTempFolder) return {};
        folder = NameToWide(p.ownTempFolder(WideToName(ProgramName() + u"_steam")));
        if (folder.empty()) return {};
    } else {
        folder = NameToWide(p.tempFolderPath ? p.tempFolderPath() : std::string("/tmp"));
    }
    NormalizePath(folder);
    return Joined(folder, Relative(subFolder));
}

// With the base "ugc", "Temp:\a//b" is normalised to "Temp:/a/b", splits into "Temp" and "a/b",
// and ends as "ugc/a/b" inside the module's temporary folder. An unknown prefix, as in "C:/x",
// leaves the path whole.
std::u16string ResolveUserPath(const char16_t* path, const char16_t* base) {
    if (!path) return {};
    std::u16string copy(path);
    NormalizePath(copy);
    const size_t colon = copy.find(u':');
    if (colon == std::u16string::npos) return copy;
    const std::u16string prefix = copy.substr(0, colon);
    const bool temp = EqualsIgnoringCase(prefix, u"temp");
    const bool userData = !temp && EqualsIgnoringCase(prefix, u"userdata");
    if (!temp && !userData) return copy;
    std::u16string rest = Relative(std::u16string_view(copy).substr(colon + 1));
    if (base) {
        const std::u16string baseFolder = Relative(base);
        if (!baseFolder.empty()) rest = Joined(baseFolder, rest);
    }
    if (temp) return BuildTempFolderPath(rest, true);
    // Before the client has told its folder there is none: never the root.
    const std::u16string& folder = Module().steam.userDataFolder;
    return folder.empty() ? std::u16string() : Joined(folder, rest);
}

bool HasFileExtension(std::u16string_view path) {
    const size_t dot = path.find_last_of(u'.');
    // "a.b/c" is false: its last dot is followed by a "/", so it belongs to a folder.
    return dot != std::u16string_view::npos && path.find_first_of(u"\\/", dot) == std::u16string_view::npos;
}

bool CreateDirectories(std::u16string_view path, bool lastIsFile) {
    std::u16string copy(path);
    NormalizePath(copy);
    if (copy.empty()) return false;
    const PlatformOperations& p = Platform();
    if (!p.makeFolder || !p.isFolder) return false;
    // Exists may also mean a file of that name, so isFolder decides. "/a/b/c.txt" with lastIsFile
    // makes "/a" and "/a/b".
    auto make = [&](size_t end) {
        const std::string folder = WideToName(std::u16string_view(copy).substr(0, end));
        const plat::MakeFolderResult result = p.makeFolder(folder, false);
        return result == plat::MakeFolderResult::Made || (result == plat::MakeFolderResult::Exists && p.isFolder(folder));
    };
    // The root's "/" starts no folder of its own.
    for (size_t slash = copy.find(u'/', 1); slash != std::u16string::npos; slash = copy.find(u'/', slash + 1))
        if (!make(slash)) return false;
    return lastIsFile || copy == u"/" || make(copy.size());
}

std::u16string SteamUserDataRoot() {
    ISteamUser* user = SteamUser();
    if (!user) return {};
    char buffer[522] = {};
    if (!user->GetUserDataFolder(buffer, static_cast<int32_t>(sizeof buffer))) buffer[0] = 0;
    buffer[sizeof buffer - 1] = 0;
    std::u16string folder = NameToWide(buffer);
    NormalizePath(folder);
    constexpr std::u16string_view kLocal = u"/local";
    // Normalising first removed any final "/", so the suffix is found either way. The size test
    // comes first because the subtraction would wrap for a shorter folder.
    if (folder.size() >= kLocal.size() && folder.compare(folder.size() - kLocal.size(), kLocal.size(), kLocal) == 0)
        folder.erase(folder.size() - kLocal.size());
    return folder;
}

} // namespace vaporhub
