// The online-platform client's back end: the settings a description file (or
// the built-in user) gives, and the small text rules the library applies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace onlineclient {

inline constexpr uint32_t kBuiltInAppId = 1000;
inline constexpr uint32_t kBuiltInAccount = 1001;
inline constexpr const char* kBuiltInPersonaName = "Quill Tester";
inline constexpr uint32_t kBuiltInFriendAccount = 1002;
inline constexpr const char* kBuiltInFriendName = "Quill Friend";
// The largest image the back end makes: width × height × 4 bytes.
inline constexpr uint64_t kMaxImageBytes = 64ull << 20;
inline constexpr const char* kDescriptionName = "online_client.json";

// A user's id from an account number: instance 1, individual, public universe.
inline constexpr uint64_t SteamIdOfAccount(uint32_t account) { return 0x0110000100000000ull | account; }

struct AvatarSetting {
    int32_t state = 0; // 1 ready, 0 none, -1 fetching
    uint32_t width = 0;
    uint32_t height = 0;
};

struct Settings {
    uint32_t appId = kBuiltInAppId;
    uint32_t account = kBuiltInAccount;
    std::string personaName = kBuiltInPersonaName;
    bool loggedOn = true;
    std::map<uint32_t, std::string> friends{{kBuiltInFriendAccount, kBuiltInFriendName}};
    // By (account, size); a user's avatar that is not listed is ready for the
    // current user and none for anyone else.
    std::map<std::pair<uint32_t, int32_t>, AvatarSetting> avatars;
    int32_t overlayEnabledAfterPolls = 0;
    bool initSucceeds = true;
    bool controllerInitSucceeds = true;
};

// Reads a description (JSON text) into `out`, which starts from the built-in
// settings. False, with the reason, for damaged JSON, a member of the wrong
// kind or out of range, or an image over the limit; `out` is then unchanged.
bool ReadDescription(const std::string& text, Settings& out, std::string& reason);

// The application id a steam_appid.txt holds: its decimal number (white space
// around it allowed); anything else, or a number over 32 bits, gives 0.
uint32_t AppIdFromText(const std::string& text);

// Copies UTF-8 text into a fixed array of `capacity` bytes: cut at the end of
// a whole character so that the terminator fits. Nothing for capacity 0.
void CopyUtf8Bounded(char* destination, size_t capacity, const std::string& text);

// The avatar sizes: 32, 64 and 184 pixels.
bool IsAvatarSize(int32_t size);

} // namespace onlineclient
