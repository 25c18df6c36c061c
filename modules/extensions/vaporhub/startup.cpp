/*
 * Starts the Steam client at most once per module and keeps the outcome in the shared SteamState,
 * from which the condition and expression routines answer. When asked, it first writes the
 * application id file and enters its folder, because the client looks there during SteamAPI_Init.
 * After a successful start it records the id, user folder and log-on state and installs a warning
 * hook, which TakeBackWarningHook must remove before the module is unloaded.
 */
#include "modules/extensions/vaporhub/startup.h"

#include <cstdio>

#include "modules/extensions/vaporhub/kit.h"
#include "modules/extensions/vaporhub/module_state.h"
#include "modules/extensions/vaporhub/paths.h"
#include "modules/extensions/vaporhub/platform_access.h"
#include "modules/extensions/vaporhub/texts.h"
#include "modules/online_client/online_client.h"

namespace vaporhub {

void StartSteam(uint8_t flag, uint32_t appId) {
    ModuleState& m = Module();
    if (!m.runtimeMode || m.steam.startAttempted) return;
    // Set before the attempt, so a failed start is not tried again by a later call.
    m.steam.startAttempted = true;
    bool started;
    if (flag) {
        // The client reads steam_appid.txt from the current folder; start-up
        // runs alone on the main thread and the folder is restored at once.
        const PlatformOperations& p = Platform();
        // The folder must be saved before WriteSteamAppIdFile, which changes it as a side effect,
        // and put back only after SteamAPI_Init has looked for the file.
        const std::string before = p.currentFolder ? p.currentFolder() : std::string();
        WriteSteamAppIdFile(appId);
        started = SteamAPI_Init();
        if (!before.empty() && p.setCurrentFolder) p.setCurrentFolder(before);
    } else {
        started = SteamAPI_Init();
    }
    m.steam.ready = started;
    if (!started) return;
    if (ISteamUtils* utils = SteamUtils()) m.steam.appId = utils->GetAppID();
    if (ISteamUser* user = SteamUser()) {
        char folder[522] = {};
        // A failed call may leave anything in the buffer, so it is emptied; the last byte is then
        // forced to zero so that the conversion below stops inside the array.
        if (!user->GetUserDataFolder(folder, static_cast<int32_t>(sizeof folder))) folder[0] = 0;
        folder[sizeof folder - 1] = 0;
        // Conversion comes before normalising: NameToWide turns a backslash belonging to the name
        // into U+DC5C, which NormalizePath then does not take for a separator.
        std::u16string wide = NameToWide(folder);
        NormalizePath(wide);
        m.steam.userDataFolder = wide;
        m.steam.connected = user->BLoggedOn();
    }
    if (ISteamClient* client = SteamClient()) {
        client->SetWarningMessageHook(&SteamWarningHook);
        m.steam.warningHookGiven = true;
    }
}

// Does nothing unless the hook was given, and clears the mark first, so a second call has no
// effect.
void TakeBackWarningHook() {
    SteamState& steam = Module().steam;
    if (!steam.warningHookGiven) return;
    steam.warningHookGiven = false;
    if (ISteamClient* client = SteamClient()) client->SetWarningMessageHook(nullptr);
}

bool WriteSteamAppIdFile(uint32_t appId) {
    const PlatformOperations& p = Platform();
    const std::u16string folder = BuildTempFolderPath(u"", true);
    if (folder.empty() || !p.setCurrentFolder || !p.setCurrentFolder(WideToName(folder))) return false;
    if (!p.fileCreateAsNamed || !p.fileWrite || !p.fileClose) return false;
    // A new file, made without following a link: an old one goes first.
    const std::string path = WideToName(folder) + "/steam_appid.txt";
    plat::FileHandle file = p.fileCreateAsNamed(path);
    // The first creation fails when the name is taken. The old file is then deleted and creation
    // tried once more; a second failure gives up.
    if (file == plat::kNoFile && p.deleteFileIfAny && p.deleteFileIfAny(path)) file = p.fileCreateAsNamed(path);
    if (file == plat::kNoFile) return false;
    const std::string text = std::to_string(appId);
    size_t written = 0;
    const bool ok = p.fileWrite(file, text.data(), text.size(), &written) == plat::FileStatus::Ok;
    // The close stands first so that it runs even after a failed write; the other order would skip
    // it and leave the handle open.
    return p.fileClose(file) && ok;
}

void SteamWarningHook(int32_t, const char* text) {
    if (text) std::fprintf(stderr, "%s\n", text);
}

intptr_t IsSteamConnected(Extension&, const intptr_t*) {
    const SteamState& steam = Module().steam;
    return steam.ready && steam.connected;
}

intptr_t GetSteamAppId(Extension&, const intptr_t*) { return static_cast<intptr_t>(Module().steam.appId); }

// Each table must already be large enough when this runs: a routine whose index lies past the end
// is left out, and the table is not grown.
void AssignStartupRoutines(ExtensionKit& kit) {
    if (kit.conditionRoutines.size() > kConditionIsSteamConnected)
        kit.conditionRoutines[kConditionIsSteamConnected] = &IsSteamConnected;
    if (kit.expressionRoutines.size() > kExpressionSteamAppId)
        kit.expressionRoutines[kExpressionSteamAppId] = &GetSteamAppId;
}

} // namespace vaporhub
