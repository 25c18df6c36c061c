// The paths an application names files by: plain paths, and the prefixes
// "temp:" (the module's folder in the system's temporary folder) and
// "userdata:" (the client's folder of the user's data for the application).
//
// Paths are UTF-16 here and UTF-8 for the platform; "\" from application data
// becomes "/". There is no length limit.
#pragma once

#include <string>
#include <string_view>

namespace vaporhub {

// In place: "\" becomes "/", a run of "/" becomes one, a "/" at the end goes;
// a leading "/" stays (the path stays absolute). An empty path stays empty.
void NormalizePath(std::u16string& path);

// The program file's name without its folder and its extension.
std::u16string ProgramName();

// The system's temporary folder; with the program name, the module's folder
// in it: "<program>_steam", made when there is none, or where another user
// has that name a folder of the user's own beside it (the platform's
// OwnTempFolder); then the sub folder (normalised, relative; empty counts as
// none) after a "/". Empty when the module has no folder of its own there.
std::u16string BuildTempFolderPath(std::u16string_view subFolder, bool withProgramName);

// An application's path: "temp:rest" and "userdata:rest" (prefixes in any
// case) name a file in the module's temporary folder or in the user's data
// folder, after the base when one is given ("ugc" for content sessions); any
// other path is used as given, normalised. No path gives an empty result, and
// so does "userdata:" while the client has not told its folder.
std::u16string ResolveUserPath(const char16_t* path, const char16_t* base = nullptr);

// True when the path has a "." with no "\" or "/" after its last ".".
bool HasFileExtension(std::u16string_view path);

// Makes every folder of the normalised path in turn (all but its last part
// when that names a file). A folder already there is no failure; false at
// the first other failure (a file in the way among them) and for an empty
// path.
bool CreateDirectories(std::u16string_view path, bool lastIsFile);

// The client's user-data folder without its final "/local": the root of the
// user's cloud folders. Empty while the client has not started.
std::u16string SteamUserDataRoot();

} // namespace vaporhub
