// Starting the online-platform client once per loaded module, and the
// module-wide state that nearly every routine tests: whether the client is
// ready and whether it is connected.
#pragma once

#include <cstdint>
#include <string>

namespace vaporhub {

class Extension;
class ExtensionKit;

struct SteamState {
    bool startAttempted = false; // SteamStartAttempted: start-up runs once
    bool ready = false;          // SteamReady: SteamAPI_Init succeeded
    bool connected = false;      // SteamConnected: logged on; the connection callbacks change it
    uint32_t appId = 0;          // SteamAppId, as the client reports it
    std::u16string userDataFolder; // SteamUserDataFolder, normalised
    bool warningHookGiven = false; // the client holds SteamWarningHook, code of this module
};

// In the runtime, once: with the flag, writes the id into steam_appid.txt of
// the module's temporary folder and starts the client there (the current
// folder is restored at once); without it, starts the client where the
// process stands. A file that cannot be written does not stop the start.
void StartSteam(uint8_t flag, uint32_t appId);
// Writes the id ("%u", no line end) into steam_appid.txt of the module's
// folder in the temporary folder (BuildTempFolderPath), which it enters; a
// file of that name is replaced, never followed as a link. False when there
// is no such folder, or the file cannot be made or written (the current
// folder then stays where it was, or is the module's folder).
bool WriteSteamAppIdFile(uint32_t appId);
// The client's warnings go to the standard error stream.
void SteamWarningHook(int32_t severity, const char* text);
// Takes the hook back from the client when it was given: the module's code
// goes with its unloading, and the client must not call into it after.
void TakeBackWarningHook();

// The routines of this area: condition 4 and expression 0.
inline constexpr int kConditionIsSteamConnected = 4;
inline constexpr int kExpressionSteamAppId = 0;
intptr_t IsSteamConnected(Extension& extension, const intptr_t* values);
intptr_t GetSteamAppId(Extension& extension, const intptr_t* values);
// Puts them into the kit's routine tables.
void AssignStartupRoutines(ExtensionKit& kit);

} // namespace vaporhub
