// The online-platform client library: start-up, registrations, the delivery
// queue, the interface objects over the back end, and the control entry
// points (modules/online_client/online_client_control.h).
//
// One thread: nothing here locks. Every record waiting for delivery has a due
// time on the platform's millisecond clock (NowMs, found through
// `quillplatform_exports` in the process; the library's own monotonic clock
// when no platform is loaded), or is held until released. RunCallbacks takes
// the records that were waiting when it was called and are due, earliest due
// first (the oldest first among equals), and delivers each: a callback to
// every object registered for its id, in the order they registered; a call
// result to the objects registered for its handle, once.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstddef>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "modules/online_client/back_end.h"
#include "modules/online_client/client_internal.h"
#include "modules/online_client/online_client_control.h"
#include "modules/stand_in_log.h"
#include "platform/base/exports.h"
#include "platform/base/folders.h"
#include "platform/base/own_folders.h"

namespace onlineclient {
namespace {

// ---- clock ----

uint32_t OwnClock() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint32_t>(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

using ClockFunction = uint32_t (*)();

ClockFunction FindPlatformClock() {
    void* entry = FindProcessSymbol("quillplatform_exports", "libquillplatform.so");
    if (!entry) return OwnClock;
    int count = 0;
    const QuillPlatformExport* list = reinterpret_cast<const QuillPlatformExport* (*)(int*)>(entry)(&count);
    for (int i = 0; list && i < count; ++i)
        if (std::strcmp(list[i].name, "NowMs") == 0) return reinterpret_cast<ClockFunction>(list[i].address);
    return OwnClock;
}

} // namespace

uint32_t Now() {
    static const ClockFunction clock = FindPlatformClock();
    return clock();
}

namespace {

int32_t MsDiff(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b); }

// ---- where the library lives ----

// The folder of the file this code is in (the library, or the program that
// links the static form), found once: a relative name is taken from the
// folder current at the first call.
std::string FindOwnFolder() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<const void*>(&FindOwnFolder), &info) || !info.dli_fname || !*info.dli_fname)
        return {};
    std::error_code ec;
    std::filesystem::path path = std::filesystem::weakly_canonical(info.dli_fname, ec);
    if (ec) return {};
    return path.parent_path().string();
}

const std::string& OwnFolder() {
    static const std::string folder = FindOwnFolder();
    return folder;
}

// True when the path is the folder or lies inside it.
bool Inside(const std::string& path, const std::string& folder) {
    if (folder.empty()) return false;
    std::error_code ec;
    std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
    if (ec) return false;
    const std::string s = p.string();
    return s == folder || (s.size() > folder.size() && s.compare(0, folder.size(), folder) == 0 &&
                           (folder.back() == '/' || s[folder.size()] == '/'));
}

// The root's folders below it ("userdata/..."), each of the user's own and
// none reached through a link (OpenOwnFolders). A root that was named to the
// library is made first when it does not exist.
bool MakeFoldersBelow(const std::string& root, const std::string& relative, bool makeRoot) {
    std::error_code ec;
    if (makeRoot) std::filesystem::create_directories(root, ec);
    const int top = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (top < 0) return false;
    const int folder = plat::OpenOwnFolders(top, relative, true);
    ::close(top);
    if (folder < 0) return false;
    ::close(folder);
    return true;
}

bool ReadFile(const std::string& path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    *out = text.str();
    return !in.bad();
}

// ---- records ----

std::string Hex64(uint64_t v) {
    char s[24];
    std::snprintf(s, sizeof s, "0x%016" PRIx64, v);
    return s;
}

template <class Record> Record As(const std::vector<uint8_t>& bytes) {
    Record r{};
    std::memcpy(&r, bytes.data(), std::min(bytes.size(), sizeof r));
    return r;
}

const RecordKind kRecords[] = {
    {kCallbackSteamServersConnected, "SteamServersConnected_t", sizeof(SteamServersConnected_t), -1,
     [](const std::vector<uint8_t>&) { return std::string(); }},
    {kCallbackSteamServerConnectFailure, "SteamServerConnectFailure_t", sizeof(SteamServerConnectFailure_t),
     static_cast<int32_t>(offsetof(SteamServerConnectFailure_t, result)),
     [](const std::vector<uint8_t>& b) {
         const auto r = As<SteamServerConnectFailure_t>(b);
         return "result=" + std::to_string(r.result) + " stillRetrying=" + std::to_string(r.stillRetrying);
     }},
    {kCallbackSteamServersDisconnected, "SteamServersDisconnected_t", sizeof(SteamServersDisconnected_t),
     static_cast<int32_t>(offsetof(SteamServersDisconnected_t, result)),
     [](const std::vector<uint8_t>& b) { return "result=" + std::to_string(As<SteamServersDisconnected_t>(b).result); }},
    {kCallbackSteamShutdown, "SteamShutdown_t", sizeof(SteamShutdown_t), -1,
     [](const std::vector<uint8_t>&) { return std::string(); }},
    {kCallbackGameOverlayActivated, "GameOverlayActivated_t", sizeof(GameOverlayActivated_t), -1,
     [](const std::vector<uint8_t>& b) { return "active=" + std::to_string(As<GameOverlayActivated_t>(b).active); }},
    {kCallbackAvatarImageLoaded, "AvatarImageLoaded_t", sizeof(AvatarImageLoaded_t), -1,
     [](const std::vector<uint8_t>& b) {
         const auto r = As<AvatarImageLoaded_t>(b);
         return "user=" + Hex64(r.user) + " image=" + std::to_string(r.image) + " width=" + std::to_string(r.width) +
                " height=" + std::to_string(r.height);
     }},
    {kCallbackLeaderboardFindResult, "LeaderboardFindResult_t", sizeof(LeaderboardFindResult_t), -1,
     [](const std::vector<uint8_t>& b) {
         const auto r = As<LeaderboardFindResult_t>(b);
         return "board=" + std::to_string(r.board) + " found=" + std::to_string(r.found);
     }},
    {kCallbackLeaderboardScoresDownloaded, "LeaderboardScoresDownloaded_t", sizeof(LeaderboardScoresDownloaded_t), -1,
     [](const std::vector<uint8_t>& b) {
         const auto r = As<LeaderboardScoresDownloaded_t>(b);
         return "board=" + std::to_string(r.board) + " entries=" + std::to_string(r.entries) +
                " count=" + std::to_string(r.count);
     }},
    {kCallbackLeaderboardScoreUploaded, "LeaderboardScoreUploaded_t", sizeof(LeaderboardScoreUploaded_t), -1,
     [](const std::vector<uint8_t>& b) {
         const auto r = As<LeaderboardScoreUploaded_t>(b);
         return "success=" + std::to_string(r.success) + " board=" + std::to_string(r.board) + " score=" +
                std::to_string(r.score) + " changed=" + std::to_string(r.changed) + " newRank=" +
                std::to_string(r.newRank) + " previousRank=" + std::to_string(r.previousRank);
     }},
    {kCallbackRemoteStorageFileShareResult, "RemoteStorageFileShareResult_t", sizeof(RemoteStorageFileShareResult_t),
     static_cast<int32_t>(offsetof(RemoteStorageFileShareResult_t, result)),
     [](const std::vector<uint8_t>& b) {
         const auto r = As<RemoteStorageFileShareResult_t>(b);
         return "result=" + std::to_string(r.result) + " content=" + std::to_string(r.content) + " name=\"" +
                std::string(r.name, strnlen(r.name, sizeof r.name)) + "\"";
     }},
};

const RecordKind* KindOf(int32_t id) {
    for (const RecordKind& k : kRecords)
        if (k.id == id) return &k;
    if (const RecordKind* kind = UgcQueriesRecordKind(id)) return kind;
    if (const RecordKind* kind = UserStatsRecordKind(id)) return kind;
    if (const RecordKind* kind = PublishingRecordKind(id)) return kind;
    return PublishedItemsRecordKind(id);
}

std::string Describe(int32_t id, const std::vector<uint8_t>& bytes) {
    const RecordKind* kind = KindOf(id);
    if (!kind) return "record " + std::to_string(id) + " {" + std::to_string(bytes.size()) + " bytes}";
    return std::string(kind->name) + " {" + kind->decode(bytes) + "}";
}

// ---- state ----

struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
};

struct SizeAnswer {
    bool answers = true;
    uint32_t width = 0;
    uint32_t height = 0;
};

struct Avatar {
    int32_t state = kAvatarNone;
    int32_t image = 0;        // once ready
    bool fetchPending = false; // the fetch is under way: the answer is -1
};

struct Pending {
    uint64_t order = 0;
    bool isCall = false;
    SteamCallHandle call = 0;
    int32_t id = 0;
    std::vector<uint8_t> bytes;
    bool ioFailure = false;
    uint32_t due = 0;
    bool held = false;
    std::string operation;
    BeforeDelivery beforeDelivery; // the back end's change the record announces
};

struct Outcome {
    bool refused = false;
    bool held = false;
    uint32_t latencyMs = 0;
    bool ioFailure = false;
    int32_t result = 0;
    std::vector<uint8_t> record; // empty: the operation's own
};

struct State {
    Settings settings;
    std::string root;
    // The root is the default one in the temporary folder, which every user
    // of the machine shares: a folder of the user's own is found for it at
    // each start (the root then names that one).
    bool rootInTemp = false;
    bool started = false;
    uint32_t appId = 0; // as SteamAPI_Init found it

    std::vector<std::pair<CCallbackBase*, int32_t>> callbacks;
    std::vector<std::pair<CCallbackBase*, SteamCallHandle>> callResults;
    std::vector<Pending> pending;
    uint64_t nextOrder = 1;
    SteamCallHandle nextCall = 1;
    bool delivering = false;

    std::map<std::string, std::deque<Outcome>> outcomes;
    std::map<int32_t, Image> images;
    int32_t nextImage = 1;
    std::map<int32_t, SizeAnswer> sizeAnswers;
    std::map<std::pair<uint32_t, int32_t>, Avatar> avatars;
    int32_t overlayPolls = 0;
    int32_t overlayPosition = 3;
    bool controllerStarted = false;
    SteamWarningHook warningHook = nullptr;

    std::string log;
};

State& S();

} // namespace

void Log(const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    std::vsnprintf(line, sizeof line, format, args);
    standin::LogLine("QUILL_CLIENT_LOG", format, copy);
    va_end(copy);
    va_end(args);
    S().log += line;
    S().log += '\n';
}

namespace {

constexpr const char* kTempRootName = "quill-online-client";

// $QUILL_CLIENT_ROOT, else "quill-online-client" in the temporary folder
// (*inTemp set), which the start turns into a folder of the user's own.
std::string DefaultRoot(bool* inTemp) {
    *inTemp = false;
    if (const char* env = std::getenv("QUILL_CLIENT_ROOT"); env && *env) {
        if (!Inside(env, OwnFolder())) return env;
        Log("root %s lies in the library's folder: not used", env);
    }
    *inTemp = true;
    return plat::TempFolderPath() + "/" + kTempRootName;
}

// The description beside the library, else the built-in user.
Settings StartingSettings() {
    Settings settings;
    const std::string folder = OwnFolder();
    if (folder.empty()) return settings;
    const std::string path = folder + "/" + kDescriptionName;
    std::string text;
    if (!ReadFile(path, &text)) return settings;
    std::string reason;
    if (ReadDescription(text, settings, reason)) Log("description %s read", path.c_str());
    else Log("description %s not used: %s", path.c_str(), reason.c_str());
    return settings;
}

void ResetState(State& s) {
    s = State{};
    s.settings = StartingSettings();
    s.root = DefaultRoot(&s.rootInTemp);
    ResetUserStats();
    ResetLeaderboards();
    ResetCloudFiles();
    ResetQueries();
    ResetPublishedItems();
    ResetPublishing();
}

State& S() {
    static State state;
    static bool ready = false;
    if (!ready) {
        ready = true; // before ResetState, which logs through S()
        ResetState(state);
    }
    return state;
}

// The user-data folder below the root.
std::string UserDataBelowRoot() {
    const State& s = S();
    return "userdata/" + std::to_string(s.settings.account) + "/" + std::to_string(s.appId) + "/local";
}

std::string UserDataFolder() { return S().root + "/" + UserDataBelowRoot(); }

// ---- outcomes and the queue ----

Outcome NextOutcome(const std::string& operation) {
    auto it = S().outcomes.find(operation);
    if (it == S().outcomes.end() || it->second.empty()) return {};
    Outcome o = std::move(it->second.front());
    it->second.pop_front();
    return o;
}

} // namespace

bool Schedule(const std::string& operation, bool isCall, SteamCallHandle call, int32_t id,
              std::vector<uint8_t> bytes, BeforeDelivery beforeDelivery, uint32_t delayMs) {
    Outcome o = NextOutcome(operation);
    if (o.refused) {
        Log("%s refused", operation.c_str());
        return false;
    }
    if (!o.record.empty()) {
        if (o.record.size() == bytes.size()) bytes = o.record;
        else Log("%s: a record of %zu bytes does not replace one of %zu", operation.c_str(), o.record.size(), bytes.size());
    }
    if (o.result != 0) {
        const RecordKind* kind = KindOf(id);
        if (kind && kind->resultOffset >= 0 && bytes.size() >= kind->resultOffset + sizeof(int32_t))
            std::memcpy(bytes.data() + kind->resultOffset, &o.result, sizeof(int32_t));
    }
    Pending p;
    p.order = S().nextOrder++;
    p.isCall = isCall;
    p.call = call;
    p.id = id;
    p.bytes = std::move(bytes);
    p.ioFailure = o.ioFailure;
    p.due = Now() + o.latencyMs + delayMs;
    p.held = o.held;
    p.operation = operation;
    p.beforeDelivery = std::move(beforeDelivery);
    if (p.held) Log("%s: %s held", operation.c_str(), Describe(p.id, p.bytes).c_str());
    else Log("%s: %s due at %u", operation.c_str(), Describe(p.id, p.bytes).c_str(), p.due);
    S().pending.push_back(std::move(p));
    return true;
}

SteamCallHandle StartCall(const std::string& operation, int32_t id, std::vector<uint8_t> bytes,
                          BeforeDelivery beforeDelivery) {
    const SteamCallHandle call = S().nextCall;
    if (!Schedule(operation, true, call, id, std::move(bytes), std::move(beforeDelivery))) {
        Log("call %s = 0", operation.c_str());
        return 0;
    }
    ++S().nextCall;
    Log("call %s = %" PRIu64, operation.c_str(), call);
    return call;
}

uint32_t CurrentAppId() { return S().started ? S().appId : S().settings.appId; }
uint32_t CurrentAccount() { return S().settings.account; }

namespace {

void Deliver(Pending& p) {
    State& s = S();
    if (p.beforeDelivery) p.beforeDelivery(p.bytes, p.ioFailure);
    std::vector<uint8_t> record = p.bytes; // each object gets the same bytes, whatever another does to its copy
    if (!p.isCall) {
        std::vector<CCallbackBase*> targets;
        for (const auto& [object, id] : s.callbacks)
            if (id == p.id) targets.push_back(object);
        Log("deliver %s to %zu object(s)", Describe(p.id, p.bytes).c_str(), targets.size());
        for (CCallbackBase* object : targets) {
            // An object unregistered by an earlier handler is not called.
            const bool registered = std::any_of(s.callbacks.begin(), s.callbacks.end(), [&](const auto& r) {
                return r.first == object && r.second == p.id;
            });
            if (!registered) continue;
            record = p.bytes;
            object->Run(record.data());
        }
        return;
    }
    std::vector<CCallbackBase*> targets;
    for (auto it = s.callResults.begin(); it != s.callResults.end();) {
        if (it->second == p.call) {
            targets.push_back(it->first);
            it = s.callResults.erase(it);
        } else {
            ++it;
        }
    }
    for (CCallbackBase* object : targets) {
        const bool other = std::any_of(s.callResults.begin(), s.callResults.end(),
                                       [&](const auto& r) { return r.first == object; });
        if (!other) object->flags &= static_cast<uint8_t>(~CCallbackBase::kRegistered);
    }
    Log("deliver call %" PRIu64 " %s%s to %zu object(s)", p.call, Describe(p.id, p.bytes).c_str(),
        p.ioFailure ? " (I/O failure)" : "", targets.size());
    for (CCallbackBase* object : targets) {
        record = p.bytes;
        object->Run(record.data(), p.ioFailure, p.call);
    }
}

// ---- avatars and images ----

} // namespace

int32_t MakeImage(uint32_t width, uint32_t height, int32_t size) {
    State& s = S();
    const uint64_t bytes = static_cast<uint64_t>(width) * height * 4;
    if (width == 0 || height == 0 || bytes > kMaxImageBytes) return 0;
    Image image;
    image.width = width;
    image.height = height;
    image.rgba.resize(static_cast<size_t>(bytes));
    // The pattern: red the column, green the row, blue the avatar size, opaque.
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = &image.rgba[(static_cast<size_t>(y) * width + x) * 4];
            p[0] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>(y);
            p[2] = static_cast<uint8_t>(size);
            p[3] = 0xFF;
        }
    const int32_t handle = s.nextImage++;
    s.images[handle] = std::move(image);
    return handle;
}

namespace {

AvatarSetting SettingOf(uint32_t account, int32_t size) {
    const Settings& settings = S().settings;
    auto it = settings.avatars.find({account, size});
    if (it != settings.avatars.end()) return it->second;
    AvatarSetting a;
    a.state = account == settings.account ? kAvatarReady : kAvatarNone;
    a.width = a.height = static_cast<uint32_t>(size);
    return a;
}

int32_t AvatarOf(SteamId user, int32_t size) {
    State& s = S();
    const uint32_t account = static_cast<uint32_t>(user);
    auto key = std::make_pair(account, size);
    auto it = s.avatars.find(key);
    if (it == s.avatars.end()) {
        Avatar a;
        a.state = SettingOf(account, size).state;
        it = s.avatars.emplace(key, a).first;
    }
    Avatar& avatar = it->second;
    const AvatarSetting setting = SettingOf(account, size);
    switch (avatar.state) {
    case kAvatarReady:
        if (!avatar.image) avatar.image = MakeImage(setting.width, setting.height, size);
        return avatar.image;
    case kAvatarFetching: {
        if (avatar.fetchPending) return -1;
        const int32_t image = MakeImage(setting.width, setting.height, size);
        AvatarImageLoaded_t r{};
        r.user = user;
        r.image = image;
        r.width = static_cast<int32_t>(setting.width);
        r.height = static_cast<int32_t>(setting.height);
        std::vector<uint8_t> bytes(sizeof r);
        std::memcpy(bytes.data(), &r, sizeof r);
        const bool scheduled = Schedule("avatar", false, 0, r.kCallbackId, std::move(bytes),
                                          [key, image](const std::vector<uint8_t>&, bool) {
            auto found = S().avatars.find(key);
            if (found == S().avatars.end()) return;
            found->second.state = kAvatarReady;
            found->second.image = image;
            found->second.fetchPending = false;
        });
        if (!scheduled) {
            avatar.state = kAvatarNone;
            S().images.erase(image);
            return 0;
        }
        avatar.fetchPending = true;
        return -1;
    }
    default:
        return 0;
    }
}

// ---- the interface objects ----

class Client final : public ISteamClient {
public:
    void SetWarningMessageHook(SteamWarningHook hook) override {
        S().warningHook = hook;
        Log("SteamClient.SetWarningMessageHook(%s)", hook ? "hook" : "none");
    }
};

class User final : public ISteamUser {
public:
    SteamId GetSteamID() override {
        const SteamId id = SteamIdOfAccount(S().settings.account);
        Log("SteamUser.GetSteamID() = %s", Hex64(id).c_str());
        return id;
    }
    bool BLoggedOn() override {
        Log("SteamUser.BLoggedOn() = %d", S().settings.loggedOn);
        return S().settings.loggedOn;
    }
    bool GetUserDataFolder(char* buffer, int32_t size) override {
        const std::string folder = UserDataFolder();
        const bool fits = buffer && size > 0 && folder.size() < static_cast<size_t>(size);
        if (fits) std::memcpy(buffer, folder.c_str(), folder.size() + 1);
        else if (buffer && size > 0) buffer[0] = '\0';
        Log("SteamUser.GetUserDataFolder(size=%d) = %d \"%s\"", size, fits, fits ? folder.c_str() : "");
        return fits;
    }
};

class Friends final : public ISteamFriends {
public:
    const char* GetPersonaName() override {
        Log("SteamFriends.GetPersonaName() = \"%s\"", S().settings.personaName.c_str());
        return S().settings.personaName.c_str();
    }
    const char* GetFriendPersonaName(SteamId user) override {
        const Settings& settings = S().settings;
        const uint32_t account = static_cast<uint32_t>(user);
        const char* name = "";
        if (account == settings.account) name = settings.personaName.c_str();
        else if (auto it = settings.friends.find(account); it != settings.friends.end()) name = it->second.c_str();
        Log("SteamFriends.GetFriendPersonaName(user=%s) = \"%s\"", Hex64(user).c_str(), name);
        return name;
    }
    int32_t GetSmallFriendAvatar(SteamId user) override { return Avatar("GetSmallFriendAvatar", user, 32); }
    int32_t GetMediumFriendAvatar(SteamId user) override { return Avatar("GetMediumFriendAvatar", user, 64); }
    int32_t GetLargeFriendAvatar(SteamId user) override { return Avatar("GetLargeFriendAvatar", user, 184); }
    void ActivateGameOverlay(const char* dialog) override {
        Log("SteamFriends.ActivateGameOverlay(dialog=\"%s\")", dialog ? dialog : "");
        PostActivated();
    }
    void ActivateGameOverlayToWebPage(const char* url) override {
        Log("SteamFriends.ActivateGameOverlayToWebPage(url=\"%s\")", url ? url : "");
        PostActivated();
    }

private:
    static int32_t Avatar(const char* method, SteamId user, int32_t size) {
        const int32_t image = AvatarOf(user, size);
        Log("SteamFriends.%s(user=%s) = %d", method, Hex64(user).c_str(), image);
        return image;
    }
    static void PostActivated() {
        GameOverlayActivated_t r{};
        r.active = 1;
        std::vector<uint8_t> bytes(sizeof r);
        std::memcpy(bytes.data(), &r, sizeof r);
        Schedule("overlay", false, 0, r.kCallbackId, std::move(bytes), nullptr);
    }
};

class Utils final : public ISteamUtils {
public:
    uint32_t GetAppID() override {
        Log("SteamUtils.GetAppID() = %u", S().appId);
        return S().appId;
    }
    bool GetImageSize(int32_t image, uint32_t* width, uint32_t* height) override {
        State& s = S();
        SizeAnswer answer{false, 0, 0};
        if (auto it = s.sizeAnswers.find(image); it != s.sizeAnswers.end()) answer = it->second;
        else if (auto found = s.images.find(image); found != s.images.end())
            answer = {true, found->second.width, found->second.height};
        if (answer.answers) {
            if (width) *width = answer.width;
            if (height) *height = answer.height;
        }
        Log("SteamUtils.GetImageSize(image=%d) = %d %ux%u", image, answer.answers, answer.width, answer.height);
        return answer.answers;
    }
    bool GetImageRGBA(int32_t image, uint8_t* buffer, int32_t size) override {
        State& s = S();
        auto it = s.images.find(image);
        const bool ok = it != s.images.end() && buffer && size >= 0 && it->second.rgba.size() <= static_cast<size_t>(size);
        if (ok) std::memcpy(buffer, it->second.rgba.data(), it->second.rgba.size());
        Log("SteamUtils.GetImageRGBA(image=%d, size=%d) = %d", image, size, ok);
        return ok;
    }
    void SetOverlayNotificationPosition(int32_t position) override {
        S().overlayPosition = position;
        Log("SteamUtils.SetOverlayNotificationPosition(position=%d)", position);
    }
    bool IsOverlayEnabled() override {
        State& s = S();
        const int32_t after = s.settings.overlayEnabledAfterPolls;
        bool enabled = false;
        if (after >= 0) {
            if (s.overlayPolls < after) ++s.overlayPolls;
            else enabled = true;
        }
        Log("SteamUtils.IsOverlayEnabled() = %d", enabled);
        return enabled;
    }
};

class Controller final : public ISteamController {
public:
    bool Init(const char* configPath) override {
        const bool ok = S().settings.controllerInitSucceeds;
        S().controllerStarted = ok;
        Log("SteamController.Init(config=\"%s\") = %d", configPath ? configPath : "", ok);
        return ok;
    }
    bool Shutdown() override {
        S().controllerStarted = false;
        Log("SteamController.Shutdown() = 1");
        return true;
    }
};

class RemoteStorage final : public PublishingRemoteStorage {};

Client client;
User user;
Friends friends;
Utils utils;
Controller controller;
RemoteStorage remoteStorage;

template <class Interface> Interface* IfStarted(Interface* object) { return S().started ? object : nullptr; }

std::vector<uint8_t> Bytes(const void* data, uint32_t size) {
    std::vector<uint8_t> bytes(size);
    if (size) std::memcpy(bytes.data(), data, size);
    return bytes;
}

} // namespace

// ---- what the other parts of the library reach (client_internal.h) ----

void ClientLog(const std::string& line) { Log("%s", line.c_str()); }

SyncOutcome TakeSyncOutcome(const std::string& operation) {
    const Outcome o = NextOutcome(operation);
    return SyncOutcome{o.refused, o.result};
}

SteamCallHandle StartCallResult(const std::string& operation, int32_t callbackId, std::vector<uint8_t> record) {
    const SteamCallHandle call = S().nextCall;
    if (!Schedule(operation, true, call, callbackId, std::move(record), nullptr)) return 0;
    ++S().nextCall;
    return call;
}

SteamCallHandle StartCallResultAfter(const std::string& operation, int32_t callbackId, std::vector<uint8_t> record,
                                     uint32_t delayMs, BeforeDelivery beforeDelivery) {
    const SteamCallHandle call = S().nextCall;
    if (!Schedule(operation, true, call, callbackId, std::move(record), std::move(beforeDelivery), delayMs)) return 0;
    ++S().nextCall;
    return call;
}

void PostCallback(int32_t callbackId, std::vector<uint8_t> record) {
    Pending p;
    p.order = S().nextOrder++;
    p.id = callbackId;
    p.bytes = std::move(record);
    p.due = Now();
    p.operation = "post";
    Log("post %s due at %u", Describe(p.id, p.bytes).c_str(), p.due);
    S().pending.push_back(std::move(p));
}

std::string UserAppFolder() {
    const State& s = S();
    return s.root + "/userdata/" + std::to_string(s.settings.account) + "/" + std::to_string(s.appId);
}
bool IsFriend(uint32_t account) { return S().settings.friends.count(account) != 0; }

} // namespace onlineclient

using namespace onlineclient;

// ---- the library ----

ONLINE_CLIENT_API bool SteamAPI_Init() {
    State& s = S();
    if (!s.settings.initSucceeds) {
        s.started = false;
        Log("SteamAPI_Init() = 0");
        return false;
    }
    std::string text;
    if (ReadFile("steam_appid.txt", &text)) {
        s.appId = AppIdFromText(text);
        Log("steam_appid.txt gives app %u", s.appId);
    } else {
        s.appId = s.settings.appId;
    }
    if (s.rootInTemp) {
        // Never a folder another user made first, nor one reached through
        // their link: the name, else a folder of the user's own beside it.
        const std::string own = plat::OwnFolderIn(plat::TempFolderPath(), kTempRootName);
        if (own.empty()) {
            s.started = false;
            Log("no folder of this user's own for %s in %s", kTempRootName, plat::TempFolderPath().c_str());
            Log("SteamAPI_Init() = 0");
            return false;
        }
        if (own != s.root)
            Log("root %s (%s is no folder of this user's own)", own.c_str(), s.root.c_str());
        s.root = own;
    }
    if (!MakeFoldersBelow(s.root, UserDataBelowRoot(), !s.rootInTemp))
        Log("cannot make %s", UserDataFolder().c_str());
    s.started = true;
    Log("SteamAPI_Init() = 1 (app %u, user %u)", s.appId, s.settings.account);
    return true;
}

ONLINE_CLIENT_API void SteamAPI_RunCallbacks() {
    State& s = S();
    if (s.delivering) { // a handler asked: what it posted waits for the next call
        Log("SteamAPI_RunCallbacks() inside a delivery: nothing");
        return;
    }
    Log("SteamAPI_RunCallbacks()");
    const uint32_t now = Now();
    std::vector<Pending> due;
    for (auto it = s.pending.begin(); it != s.pending.end();) {
        if (!it->held && MsDiff(now, it->due) >= 0) {
            due.push_back(std::move(*it));
            it = s.pending.erase(it);
        } else {
            ++it;
        }
    }
    std::stable_sort(due.begin(), due.end(), [now](const Pending& a, const Pending& b) {
        const int32_t da = MsDiff(a.due, now), db = MsDiff(b.due, now);
        return da != db ? da < db : a.order < b.order;
    });
    s.delivering = true;
    for (Pending& p : due) Deliver(p);
    s.delivering = false;
}

ONLINE_CLIENT_API void SteamAPI_RegisterCallback(CCallbackBase* callback, int32_t callbackId) {
    if (!callback) return;
    State& s = S();
    std::erase_if(s.callbacks, [callback](const auto& r) { return r.first == callback; });
    callback->callbackId = callbackId;
    callback->flags |= CCallbackBase::kRegistered;
    s.callbacks.emplace_back(callback, callbackId);
    Log("SteamAPI_RegisterCallback(id=%d)", callbackId);
}

ONLINE_CLIENT_API void SteamAPI_UnregisterCallback(CCallbackBase* callback) {
    if (!callback) return;
    std::erase_if(S().callbacks, [callback](const auto& r) { return r.first == callback; });
    callback->flags &= static_cast<uint8_t>(~CCallbackBase::kRegistered);
    Log("SteamAPI_UnregisterCallback(id=%d)", callback->callbackId);
}

ONLINE_CLIENT_API void SteamAPI_RegisterCallResult(CCallbackBase* callback, SteamCallHandle call) {
    if (!callback || call == 0) {
        Log("SteamAPI_RegisterCallResult(call=%" PRIu64 ") ignored", call);
        return;
    }
    State& s = S();
    std::erase_if(s.callResults, [&](const auto& r) { return r.first == callback && r.second == call; });
    callback->flags |= CCallbackBase::kRegistered;
    s.callResults.emplace_back(callback, call);
    Log("SteamAPI_RegisterCallResult(call=%" PRIu64 ")", call);
}

ONLINE_CLIENT_API void SteamAPI_UnregisterCallResult(CCallbackBase* callback, SteamCallHandle call) {
    if (!callback) return;
    State& s = S();
    std::erase_if(s.callResults, [&](const auto& r) { return r.first == callback && r.second == call; });
    if (std::none_of(s.callResults.begin(), s.callResults.end(), [&](const auto& r) { return r.first == callback; }))
        callback->flags &= static_cast<uint8_t>(~CCallbackBase::kRegistered);
    Log("SteamAPI_UnregisterCallResult(call=%" PRIu64 ")", call);
}

ONLINE_CLIENT_API ISteamClient* SteamClient() { return IfStarted<ISteamClient>(&client); }
ONLINE_CLIENT_API ISteamController* SteamController() { return IfStarted<ISteamController>(&controller); }
ONLINE_CLIENT_API ISteamFriends* SteamFriends() { return IfStarted<ISteamFriends>(&friends); }
ONLINE_CLIENT_API ISteamRemoteStorage* SteamRemoteStorage() { return IfStarted<ISteamRemoteStorage>(&remoteStorage); }
ONLINE_CLIENT_API ISteamUGC* SteamUGC() { return IfStarted<ISteamUGC>(UgcObject()); }
ONLINE_CLIENT_API ISteamUser* SteamUser() { return IfStarted<ISteamUser>(&user); }
ONLINE_CLIENT_API ISteamUserStats* SteamUserStats() { return IfStarted<ISteamUserStats>(UserStatsObject()); }
ONLINE_CLIENT_API ISteamUtils* SteamUtils() { return IfStarted<ISteamUtils>(&utils); }

// ---- control ----

ONLINE_CLIENT_API void OnlineClientReset() { ResetState(S()); }

ONLINE_CLIENT_API bool OnlineClientSetRoot(const char* folder) {
    if (!folder || !*folder) {
        S().root = DefaultRoot(&S().rootInTemp);
        return true;
    }
    if (Inside(folder, OwnFolder())) {
        Log("root %s lies in the library's folder: refused", folder);
        return false;
    }
    S().root = folder;
    S().rootInTemp = false;
    return true;
}

ONLINE_CLIENT_API const char* OnlineClientRoot() { return S().root.c_str(); }

ONLINE_CLIENT_API bool OnlineClientLoadDescription(const char* path) {
    std::string text, reason;
    if (!path || !ReadFile(path, &text)) {
        Log("description %s cannot be read", path ? path : "(none)");
        return false;
    }
    if (!ReadDescription(text, S().settings, reason)) {
        Log("description %s not used: %s", path, reason.c_str());
        return false;
    }
    S().avatars.clear();
    S().overlayPolls = 0;
    Log("description %s read", path);
    return true;
}

ONLINE_CLIENT_API void OnlineClientSetInitResult(bool succeeds) { S().settings.initSucceeds = succeeds; }
ONLINE_CLIENT_API void OnlineClientSetAppId(uint32_t appId) { S().settings.appId = appId; }

ONLINE_CLIENT_API void OnlineClientSetUser(uint32_t account, const char* personaName, bool loggedOn) {
    S().settings.account = account;
    S().settings.personaName = personaName ? personaName : "";
    S().settings.loggedOn = loggedOn;
}

ONLINE_CLIENT_API void OnlineClientSetLoggedOn(bool loggedOn) { S().settings.loggedOn = loggedOn; }

ONLINE_CLIENT_API void OnlineClientAddFriend(uint32_t account, const char* personaName) {
    S().settings.friends[account] = personaName ? personaName : "";
}

ONLINE_CLIENT_API bool OnlineClientSetAvatar(uint32_t account, int32_t size, int32_t state) {
    if (!IsAvatarSize(size) || (state != kAvatarReady && state != kAvatarNone && state != kAvatarFetching)) return false;
    AvatarSetting setting;
    setting.state = state;
    setting.width = setting.height = static_cast<uint32_t>(size);
    S().settings.avatars[{account, size}] = setting;
    S().avatars.erase({account, size});
    return true;
}

ONLINE_CLIENT_API void OnlineClientSetOverlayEnabledAfter(int32_t polls) {
    S().settings.overlayEnabledAfterPolls = polls;
    S().overlayPolls = 0;
}

ONLINE_CLIENT_API void OnlineClientSetControllerInitResult(bool succeeds) {
    S().settings.controllerInitSucceeds = succeeds;
}

ONLINE_CLIENT_API void OnlineClientSetImageSize(int32_t image, bool answers, uint32_t width, uint32_t height) {
    S().sizeAnswers[image] = SizeAnswer{answers, width, height};
}

ONLINE_CLIENT_API void OnlineClientQueueOutcome(const char* operation, const OnlineClientOutcome* outcome) {
    if (!operation || !outcome) return;
    Outcome o;
    o.refused = outcome->refused != 0;
    o.held = outcome->held != 0;
    o.latencyMs = outcome->latencyMs;
    o.ioFailure = outcome->ioFailure != 0;
    o.result = outcome->result;
    if (outcome->record && outcome->recordSize) o.record = Bytes(outcome->record, outcome->recordSize);
    S().outcomes[operation].push_back(std::move(o));
}

ONLINE_CLIENT_API int32_t OnlineClientRelease(const char* operation) {
    const uint32_t now = Now();
    int32_t released = 0;
    for (Pending& p : S().pending)
        if (p.held && (!operation || p.operation == operation)) {
            p.held = false;
            p.due = now;
            ++released;
        }
    Log("release %s: %d", operation ? operation : "all", released);
    return released;
}

ONLINE_CLIENT_API SteamCallHandle OnlineClientStartCall(const char* operation, int32_t callbackId, const void* record,
                                                        uint32_t size) {
    const std::string name = operation ? operation : "";
    const RecordKind* kind = KindOf(callbackId);
    if ((size && !record) || (kind && kind->size != size)) {
        Log("call %s: a record of %u bytes is not record %d", name.c_str(), size, callbackId);
        return 0;
    }
    return StartCall(name, callbackId, Bytes(record, size), nullptr);
}

ONLINE_CLIENT_API bool OnlineClientPost(int32_t callbackId, const void* record, uint32_t size) {
    const RecordKind* kind = KindOf(callbackId);
    if (!kind || !record || kind->size != size) {
        Log("post of record %d with %u bytes refused", callbackId, size);
        return false;
    }
    Pending p;
    p.order = S().nextOrder++;
    p.id = callbackId;
    p.bytes = Bytes(record, size);
    p.due = Now();
    p.operation = "post";
    Log("post %s due at %u", Describe(p.id, p.bytes).c_str(), p.due);
    S().pending.push_back(std::move(p));
    return true;
}

ONLINE_CLIENT_API int32_t OnlineClientPendingCount() { return static_cast<int32_t>(S().pending.size()); }

ONLINE_CLIENT_API bool OnlineClientWarn(int32_t severity, const char* text) {
    if (!S().warningHook) return false;
    S().warningHook(severity, text ? text : "");
    return true;
}

ONLINE_CLIENT_API const char* OnlineClientLog() { return S().log.c_str(); }
ONLINE_CLIENT_API void OnlineClientClearLog() { S().log.clear(); }
