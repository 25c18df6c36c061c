// The account, overlay and controller routines, and the last-event
// matchers and expressions every feature shares.
#pragma once

#include <cstdint>
#include <string>

#include "modules/online_client/online_client.h"

namespace vaporhub {

class Extension;
class ExtensionKit;

// The module-wide state of this area (emptied when the module is unloaded).
struct AccountState {
    bool overlayAvailable = false;       // the overlay was reported enabled once
    bool overlayOpen = false;
    int32_t overlayPosition = 3;         // 0 top left, 1 top right, 2 bottom left, 3 bottom right
    bool controllersInitialised = false;
    std::u16string controllerConfigPath;
    bool controllersAutoStartDone = false;
};

// An account number as an individual desktop user of the public universe.
SteamId SteamIdOfUser(uint32_t account);
// 0 is the current user, anything else an account number.
SteamId ResolveUser(int32_t user);
// A size code or a pixel size as 32, 64 or 184.
int32_t NormaliseAvatarSize(int32_t size);

// Writes the client's image as a PNG file through the runtime's image
// filters (with its alpha); false without filters, for an image the client
// does not know or reports empty, and when the file cannot be written.
bool SaveSteamImageAsPng(int32_t image, const std::u16string& path);

// Saves a user's avatar (size code or pixels) to the path ("temp:" and
// "userdata:" resolved; a path without extension is a folder that receives
// "avatar<size>x<size>.png"). An identical request still running reports for
// both; the outcome raises condition 5 or 6.
void SaveAvatar(Extension& extension, int32_t size, int32_t user, const std::u16string& path);

// The text of a status code; empty for 0 to 3 and above 63.
std::u16string LastErrorText(int32_t status);

// Shuts a previous start down, starts the controllers with the path as
// given, and queues condition 91 on success, else 92 (also when the client
// is not ready: there is no controller interface then).
void InitControllers(Extension& extension, const std::u16string& path);
void ShutdownControllers();

// The last-event matchers the features share: an empty parameter (0 for the
// content id) matches any value, except for IsLastAchievement.
intptr_t MatchLastAchievement(Extension& extension, const intptr_t* values);
intptr_t IsLastAchievement(Extension& extension, const intptr_t* values);
intptr_t MatchLastLeaderboard(Extension& extension, const intptr_t* values);
intptr_t MatchLastUGCSessionId(Extension& extension, const intptr_t* values);
intptr_t MatchLastContentId(Extension& extension, const intptr_t* values);

// Puts the routines of this area into the kit.
void AssignAccountRoutines(ExtensionKit& kit);

} // namespace vaporhub
