// The online-platform client's description file ("online_client.json"): a
// description is applied whole or not at all, and what it applies keeps the
// back end's limits (avatar sizes, images of at most 64 MiB, accounts not 0).
#include <string>

#include "modules/online_client/back_end.h"
#include "tests/fuzz/fuzz_support.h"

namespace quillfuzz {

namespace {

// Tells whether a refused description changed anything. Friends are compared by content, avatars
// by their number only. A field added to Settings has to be added here too, or a partial change to
// it goes unnoticed.
bool Same(const onlineclient::Settings& a, const onlineclient::Settings& b) {
    return a.appId == b.appId && a.account == b.account && a.personaName == b.personaName &&
           a.loggedOn == b.loggedOn && a.friends == b.friends && a.avatars.size() == b.avatars.size() &&
           a.overlayEnabledAfterPolls == b.overlayEnabledAfterPolls && a.initSucceeds == b.initSucceeds &&
           a.controllerInitSucceeds == b.controllerInitSucceeds;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

} // namespace

std::vector<Seed> Seeds() {
    // The "image" seed sits exactly on the size limit: 4096 x 4096 pixels of 4 bytes are 67108864
    // bytes, or 64 MiB.
    return {
        {"demo", Text(R"({"appId": 1000, "user": {"account": 1001, "personaName": "Quill Tester", "loggedOn": true},
  "friends": [{"account": 1002, "personaName": "Quill Friend"}, {"account": 1003, "personaName": "Quill Neighbour"}],
  "avatars": [{"account": 1002, "size": 64, "state": "fetching"}, {"account": 1003, "size": 32, "state": "none"}],
  "overlayEnabledAfterPolls": 2, "initSucceeds": true, "controllerInitSucceeds": true})")},
        {"image", Text(R"({"avatars": [{"account": 5, "size": 184, "state": "ready", "width": 4096, "height": 4096}]})")},
        {"empty", Text("{}")},
    };
}

} // namespace quillfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built from pointer and length, so zero bytes inside the input reach the parser instead of
    // ending the text.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const onlineclient::Settings before;
    onlineclient::Settings settings;
    std::string reason;
    if (!onlineclient::ReadDescription(text, settings, reason)) {
        FUZZ_CHECK(!reason.empty());
        // Both objects start from the defaults, so a refusal after some fields were parsed must
        // still leave the defaults.
        FUZZ_CHECK(quillfuzz::Same(settings, before));
        return 0;
    }
    FUZZ_CHECK(settings.account != 0);
    FUZZ_CHECK(settings.overlayEnabledAfterPolls >= -1);
    for (const auto& [key, avatar] : settings.avatars) {
        FUZZ_CHECK(key.first != 0);
        FUZZ_CHECK(onlineclient::IsAvatarSize(key.second));
        FUZZ_CHECK(avatar.state >= -1 && avatar.state <= 1);
        FUZZ_CHECK(avatar.width >= 1 && avatar.height >= 1);
        // The width is widened before multiplying: in 32 bits, 65536 x 65536 would wrap to 0 and
        // pass the limit.
        FUZZ_CHECK(static_cast<uint64_t>(avatar.width) * avatar.height * 4 <= onlineclient::kMaxImageBytes);
    }
    for (const auto& [account, name] : settings.friends) {
        FUZZ_CHECK(account != 0);
        // JSON can spell a zero character as an escape, and a name holding one would be cut short
        // wherever it is read as a C string.
        FUZZ_CHECK(name.find('\0') == std::string::npos);
    }
    FUZZ_CHECK(settings.personaName.find('\0') == std::string::npos);
    return 0;
}
