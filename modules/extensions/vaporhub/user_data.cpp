/*
 * Drives Steam stats and achievements for the extension. Routines at the end unpack raw argument
 * slots, then either read a value straight from the client or call an action. Requests,
 * achievement changes and icon saves become sessions: Start calls the client, a client callback or
 * another session's end calls Finish, and Notify turns the status into a notification. Storing
 * stats and requesting global stats use a pending flag on the extension and queue their conditions
 * directly. AssignUserDataRoutines ties it together by number, and those numbers must agree with
 * the ones the notifications and queued conditions use.
 */
#include "modules/extensions/vaporhub/user_data.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "modules/extensions/vaporhub/account.h"
#include "modules/extensions/vaporhub/event_loop.h"
#include "modules/extensions/vaporhub/extension.h"
#include "modules/extensions/vaporhub/kit.h"
#include "modules/extensions/vaporhub/module_state.h"
#include "modules/extensions/vaporhub/paths.h"
#include "modules/extensions/vaporhub/texts.h"

namespace vaporhub {

namespace {

constexpr ApiStatus kStatusNothingToDo = 9;
constexpr ApiStatus kStatusNotFoundAchievement = 18;
constexpr ApiStatus kStatusNotFoundAchievementIcon = 19;
constexpr ApiStatus kStatusFailedToRequestUserData = 42;
constexpr ApiStatus kStatusFailedToSaveIcon = 43;
constexpr ApiStatus kStatusFailedToChangeAchievement = 59;

// The client takes the history buffer's size in bytes, and each entry, a 64-bit integer or a
// double, is 8 bytes wide: 60 entries make 480.
constexpr uint32_t kHistoryBytes = kHistoryEntries * 8;

const char16_t kUserDataRequestId[] = u"userdata_request";
// Kept apart from kUserDataRequestId so that the read-back after a reset is looked up separately
// from a request made by the user-data action.
const char16_t kAchievementHackId[] = u"achievement_hack";
const char16_t kResetAllId[] = u"reset_all";

bool Ready() { return Module().steam.ready; }
UserDataState& Caches() { return Module().userData; }

// A record of this application: its id in the low 32 bits, none in the high.
bool OwnGame(uint64_t gameId) { return (gameId >> 32) == 0 && static_cast<uint32_t>(gameId) == Module().steam.appId; }

std::u16string TextAt(const intptr_t* values, int i) {
    // A missing array and a null slot both read as an empty text, so callers need no null check of
    // their own.
    const auto* text = values ? reinterpret_cast<const char16_t*>(values[i]) : nullptr;
    return text ? std::u16string(text) : std::u16string();
}

// The result is a string of its own, so taking c_str() inside a call's argument list holds until
// that call returns.
std::string Utf8At(const intptr_t* values, int i) { return WideToUtf8Static(TextAt(values, i)); }

intptr_t Utf8Text(Extension& extension, const char* text) {
    return reinterpret_cast<intptr_t>(extension.NewRuntimeStringFromUtf8(text));
}

// The name in a record's fixed array, up to its terminator or its end.
std::string RecordName(const char* bytes, size_t size) { return std::string(bytes, strnlen(bytes, size)); }

// The sessions of a kind as they stand: finishing one may add others.
std::vector<ApiSession*> SessionsOfKind(const Extension& extension, int32_t kind) {
    std::vector<ApiSession*> found;
    for (ApiSession* session : extension.sessions)
        if (session->GetType() == kind) found.push_back(session);
    return found;
}

// ---- notifications ----

class ApiNotificationUserDataRequestSuccess : public ApiNotification {
public:
    // The number passed to the base is the index its condition has in AssignUserDataRoutines; the
    // same goes for the other notifications here.
    ApiNotificationUserDataRequestSuccess() : ApiNotification(13) {}
};

class ApiNotificationUserDataRequestError : public ApiNotification {
public:
    explicit ApiNotificationUserDataRequestError(ApiStatus status_) : ApiNotification(14), status(status_) {}
    void Trigger(Extension& extension) override {
        // Set before the base trigger runs, so that anything it sets off already sees this status.
        // The classes below keep the same order for names and paths.
        extension.lastStatus = status;
        ApiNotification::Trigger(extension);
    }
    ApiStatus status;
};

class ApiNotificationUserDataAchievementsUnlocked : public ApiNotification {
public:
    explicit ApiNotificationUserDataAchievementsUnlocked(std::u16string name_)
        : ApiNotification(18), name(std::move(name_)) {}
    void Trigger(Extension& extension) override {
        extension.lastAchievementName = name;
        ApiNotification::Trigger(extension);
    }
    std::u16string name;
};

class ApiNotificationUserDataAchievementsReset : public ApiNotification {
public:
    ApiNotificationUserDataAchievementsReset(bool hasName_, std::u16string name_)
        : ApiNotification(75), hasName(hasName_), name(std::move(name_)) {}
    void Trigger(Extension& extension) override {
        // Without a name the last name is emptied, so it can't keep one from an earlier event.
        extension.lastAchievementName = hasName ? name : std::u16string();
        ApiNotification::Trigger(extension);
    }
    bool hasName;
    std::u16string name;
};

class ApiNotificationUserDataAchievementsError : public ApiNotification {
public:
    ApiNotificationUserDataAchievementsError(bool hasName_, std::u16string name_, ApiStatus status_)
        : ApiNotification(76), hasName(hasName_), name(std::move(name_)), status(status_) {}
    void Trigger(Extension& extension) override {
        extension.lastAchievementName = hasName ? name : std::u16string();
        extension.lastStatus = status;
        ApiNotification::Trigger(extension);
    }
    // False only for a failed reset of all achievements, which concerns no single name.
    bool hasName;
    std::u16string name;
    ApiStatus status;
};

class ApiNotificationUserDataAchievementsSaveIconSuccess : public ApiNotification {
public:
    ApiNotificationUserDataAchievementsSaveIconSuccess(std::u16string name_, std::u16string path_)
        : ApiNotification(19), name(std::move(name_)), path(std::move(path_)) {}
    void Trigger(Extension& extension) override {
        extension.lastAchievementName = name;
        extension.lastSavedImagePath = path;
        ApiNotification::Trigger(extension);
    }
    std::u16string name;
    std::u16string path;
};

class ApiNotificationUserDataAchievementsSaveIconError : public ApiNotification {
public:
    ApiNotificationUserDataAchievementsSaveIconError(std::u16string name_, std::u16string path_, ApiStatus status_)
        : ApiNotification(20), name(std::move(name_)), path(std::move(path_)), status(status_) {}
    void Trigger(Extension& extension) override {
        extension.lastAchievementName = name;
        // The path is reported on failure too, and is empty when none could be resolved.
        extension.lastSavedImagePath = path;
        extension.lastStatus = status;
        ApiNotification::Trigger(extension);
    }
    std::u16string name;
    std::u16string path;
    ApiStatus status;
};

// ---- sessions ----

// Loads the user's stored data; every request waiting ends with the next
// answer for this application.
class ApiSessionUserDataRequest : public ApiSession {
public:
    using ApiSession::ApiSession;
    int32_t GetType() const override { return kSessionUserDataRequest; }
    // A request the client refuses gets no answer: it fails at once rather
    // than wait for good.
    void Start() override {
        ISteamUserStats* stats = SteamUserStats();
        // When the client accepts, the session stays open until FinishRequests ends it from one of
        // the stats callbacks.
        if (!stats || !stats->RequestCurrentStats()) Finish(kStatusFailedToRequestUserData);
    }
    void Notify() override {
        if (status == kStatusSuccess) Post(new ApiNotificationUserDataRequestSuccess);
        else Post(new ApiNotificationUserDataRequestError(status));
    }
};

// One change to one achievement, or a reset of them all. How it ends depends on the mode: an
// unlock waits for OnUserAchievementStored, a reset waits for a fresh read of the user's data, and
// a progress report ends within Start. Whatever the mode, a change with nothing to do finishes at
// once with kStatusNothingToDo or never reaches that case.
class ApiSessionUserDataAchievementsChangeState : public ApiSession {
public:
    ApiSessionUserDataAchievementsChangeState(std::u16string id, Extension* owner, const std::u16string& name,
                                              int32_t mode_, uint32_t progress_, uint32_t maxProgress_)
        : ApiSession(std::move(id), owner, 1), achievementName(name), achievementNameUtf8(WideToUtf8Alloc(name)),
          mode(mode_), progress(progress_), maxProgress(maxProgress_) {}

    int32_t GetType() const override { return kSessionUserDataAchievementsChangeState; }

    void Start() override {
        ISteamUserStats* stats = SteamUserStats();
        const char* name = achievementNameUtf8.c_str();
        bool achieved = false;
        // A reset of all has no single name to look up, so it skips this check and reaches the
        // switch with stats possibly null. The other modes go on only with a valid pointer.
        if (mode != kAchievementResetAll) {
            if (!stats || !stats->GetAchievement(name, &achieved)) {
                Finish(kStatusNotFoundAchievement);
                return;
            }
            // The toggle is replaced by the concrete mode for good, because the callback,
            // OnSessionFinished and Notify all test mode later. An unlocked achievement becomes a
            // reset and a locked one an unlock, so a toggle always has something to do.
            if (mode == kAchievementToggle) mode = achieved ? kAchievementReset : kAchievementUnlock;
        }
        switch (mode) {
        case kAchievementUnlock:
            // Nothing is sent for an achievement already unlocked; the session ends here rather
            // than wait for a callback.
            if (achieved) {
                Finish(kStatusNothingToDo);
                return;
            }
            // SetAchievement changes only the client's local state; StoreStats is what sends it
            // and brings the callback.
            stats->SetAchievement(name);
            stats->StoreStats();
            return; // the stored unlock's callback finishes it
        case kAchievementReset:
            if (!achieved) {
                Finish(kStatusNothingToDo);
                return;
            }
            stats->ClearAchievement(name);
            StoreAndListen(*stats);
            return;
        case kAchievementProgress:
            // This only shows progress to the user. Steam does not unlock the achievement even
            // when progress equals maxProgress, and the session ends without waiting for an
            // answer.
            stats->IndicateAchievementProgress(name, progress, maxProgress);
            Finish(kStatusSuccess);
            return;
        case kAchievementResetAll: {
            // A missing interface counts as zero achievements, so past the next check stats is
            // known not to be null.
            const auto n = static_cast<int32_t>(stats ? stats->GetNumAchievements() : 0);
            if (n <= 0) {
                Finish(kStatusNothingToDo);
                return;
            }
            int32_t cleared = 0;
            for (int32_t i = 0; i < n; ++i) {
                const char* each = stats->GetAchievementName(static_cast<uint32_t>(i));
                bool on = false;
                // Only unlocked achievements are cleared and counted. With three achievements of
                // which one is unlocked, cleared ends at 1 and one store follows; with none
                // unlocked, nothing is stored and the session ends with kStatusNothingToDo.
                if (each && stats->GetAchievement(each, &on) && on) {
                    stats->ClearAchievement(each);
                    ++cleared;
                }
            }
            if (cleared == 0) {
                Finish(kStatusNothingToDo);
                return;
            }
            StoreAndListen(*stats);
            return;
        }
        default:
            Finish(kStatusNothingToDo);
            return;
        }
    }

    // The user-data request listened to has finished, whatever its status.
    void OnSessionFinished(ApiSession*) override {
        // IsDone keeps a session that has already ended from finishing twice.
        if ((mode == kAchievementReset || mode == kAchievementResetAll) && !IsDone()) Finish(kStatusSuccess);
    }

    void Notify() override {
        if (status == kStatusSuccess) {
            // A successful progress report matches neither branch and posts nothing.
            if (mode == kAchievementUnlock) Post(new ApiNotificationUserDataAchievementsUnlocked(achievementName));
            else if (mode == kAchievementReset || mode == kAchievementResetAll)
                Post(new ApiNotificationUserDataAchievementsReset(false, std::u16string()));
            return;
        }
        Post(new ApiNotificationUserDataAchievementsError(mode != kAchievementResetAll, achievementName, status));
    }

    // Stores, then waits for the user's data to be read back: a request of
    // its own ("achievement_hack"), or one already running under that id.
    void StoreAndListen(ISteamUserStats& stats) {
        // The store goes out before the read is asked for, so the data read back follows the
        // change.
        stats.StoreStats();
        const std::u16string id = kAchievementHackId;
        ApiSession* request = ListenToSession(kSessionUserDataRequest, &id, 0);
        // A second reset started while the first still waits finds this request under the same id
        // and shares it; both then end with it.
        if (!request) request = RegisterWith(new ApiSessionUserDataRequest(id, owner, 0), true);
        waitingOn = request;
    }

    std::u16string achievementName;
    // The UTF-8 form goes to the client and is compared with the names in its callbacks; the wide
    // form is for notifications.
    std::string achievementNameUtf8;
    int32_t mode;
    uint32_t progress;
    uint32_t maxProgress;
};

// Saves one achievement's icon as a PNG. Start saves at once when the client already holds the
// image; otherwise the session waits until OnUserAchievementIconFetched supplies the handle and
// calls SaveNow. Both routes end in SaveNow, which finishes the session exactly once.
class ApiSessionUserDataAchievementsSaveIcon : public ApiSession {
public:
    ApiSessionUserDataAchievementsSaveIcon(std::u16string id, Extension* owner, const std::u16string& name,
                                           const std::u16string& givenPath)
        : ApiSession(std::move(id), owner, 1), achievementName(name), achievementNameUtf8(WideToUtf8Alloc(name)) {
        path = ResolveUserPath(givenPath.c_str());
        // A path without a file extension is taken as a folder: "C:/out" for the achievement WIN
        // becomes "C:/out/achievement-WIN.png". An empty path is left empty, since adding to it
        // would give a file at the root; SaveNow then fails.
        if (!path.empty() && !HasFileExtension(path)) path += u"/achievement-" + name + u".png";
    }

    int32_t GetType() const override { return kSessionUserDataAchievementsSaveIcon; }

    void Start() override {
        ISteamUserStats* stats = SteamUserStats();
        bool achieved = false;
        if (!stats || !stats->GetAchievement(achievementNameUtf8.c_str(), &achieved)) {
            Finish(kStatusNotFoundAchievement);
            return;
        }
        iconHandle = stats->GetAchievementIcon(achievementNameUtf8.c_str());
        // Steam returns 0 both when the image is still being fetched and when there is none; the
        // fetched callback tells the two apart.
        if (iconHandle != 0) SaveNow();
        else waitingForIcon = true; // the icon's callback continues
    }

    // The folders are made first, as for avatars.
    void SaveNow() {
        // Cleared first, so that a later callback for the same name passes this session over.
        waitingForIcon = false;
        // Reached only from the callback, when the client reports that the achievement has no
        // icon; Start calls here with a nonzero handle.
        if (iconHandle == 0) {
            Finish(kStatusNotFoundAchievementIcon);
            return;
        }
        bool saved = false;
        if (!path.empty()) {
            CreateDirectories(path, true);
            saved = SaveSteamImageAsPng(iconHandle, path);
        }
        // An empty path and a failed write both end with kStatusFailedToSaveIcon.
        Finish(saved ? kStatusSuccess : kStatusFailedToSaveIcon);
    }

    void Notify() override {
        if (status == kStatusSuccess) Post(new ApiNotificationUserDataAchievementsSaveIconSuccess(achievementName, path));
        else Post(new ApiNotificationUserDataAchievementsSaveIconError(achievementName, path, status));
    }

    std::u16string achievementName;
    std::string achievementNameUtf8;
    std::u16string path;
    int32_t iconHandle = 0;
    bool waitingForIcon = false;
};

// Finishes every user-data request still waiting.
void FinishRequests(Extension& extension, ApiStatus status) {
    // Covers both ids, the plain request and the read-back after a reset, so one answer can also
    // end the resets listening to it.
    for (ApiSession* session : SessionsOfKind(extension, kSessionUserDataRequest))
        if (!session->IsDone()) session->Finish(status);
}

// Passed to the EventLoop in LoopAchievements as the function that makes an index the current
// achievement. No interface or a null name gives an empty last name.
void SetLastAchievementFromIndex(Extension& extension, int32_t index) {
    ISteamUserStats* stats = SteamUserStats();
    const char* name = stats ? stats->GetAchievementName(static_cast<uint32_t>(index)) : "";
    extension.lastAchievementName = Utf8ToWide(name ? name : "");
}

} // namespace

// ---- callbacks ----

void Extension::OnUserStatsReceived(UserStatsReceived_t* data) {
    if (!data || !OwnGame(data->gameId)) return;
    // Any result other than OK becomes the one general failure status; the client's own code is
    // not kept.
    FinishRequests(*this, data->result == kResultOK ? kStatusSuccess : kStatusFailedToRequestUserData);
}

void Extension::OnUserStatsStored(UserStatsStored_t* data) {
    if (!data || !OwnGame(data->gameId)) return;
    // The achievement sessions call StoreStats too, and the client answers those stores here as
    // well, not only the ones begun by StoreUserData.
    statsStorePending = false;
    // An invalid parameter answers the waiting requests as a successful read.
    if (data->result == kResultInvalidParam) {
        FinishRequests(*this, kStatusSuccess);
        return;
    }
    // Condition 15 stands for a completed store and 16 for a failed one, the same 16 that
    // StoreUserData queues when refused.
    bridge.QueueCondition(data->result == kResultOK ? 15 : 16);
}

void Extension::OnUserAchievementStored(UserAchievementStored_t* data) {
    if (!data) return;
    const std::string name = RecordName(data->name, sizeof data->name);
    for (ApiSession* session : SessionsOfKind(*this, kSessionUserDataAchievementsChangeState)) {
        // The cast relies on SessionsOfKind having kept only sessions whose GetType gives this
        // kind; each kind must stay tied to one class.
        auto* change = static_cast<ApiSessionUserDataAchievementsChangeState*>(session);
        // Resets are passed over because they end through their user-data request. The IsDone test
        // matters as the list is a snapshot, and finishing one session may end another in it.
        if (change->achievementNameUtf8 != name || change->mode != kAchievementUnlock || change->IsDone()) continue;
        // Steam reports a full unlock with both counts at zero. Counts such as 5 of 10 describe
        // progress only, so a waiting unlock ends as failed.
        change->Finish(data->curProgress == 0 && data->maxProgress == 0 ? kStatusSuccess
                                                                        : kStatusFailedToChangeAchievement);
    }
}

void Extension::OnUserAchievementIconFetched(UserAchievementIconFetched_t* data) {
    if (!data) return;
    const std::string name = RecordName(data->name, sizeof data->name);
    for (ApiSession* session : SessionsOfKind(*this, kSessionUserDataAchievementsSaveIcon)) {
        auto* save = static_cast<ApiSessionUserDataAchievementsSaveIcon*>(session);
        // A session that got its handle in Start isn't waiting and is skipped; every one still
        // waiting on this name is served by the same callback.
        if (save->achievementNameUtf8 != name || !save->waitingForIcon || save->IsDone()) continue;
        save->iconHandle = data->icon;
        save->SaveNow();
    }
}

// A failed read, an answer for another application and a transport failure
// all end the request: the call result comes once.
void Extension::OnGlobalStatsReceived(GlobalStatsReceived_t* data, bool ioFailure) {
    // Cleared before the result is judged, so a failed answer also lets the next request through.
    globalStatsPending = false;
    // The order matters: data is tested for null before its fields are read.
    const bool ok = data && !ioFailure && OwnGame(data->gameId) && data->result == kResultOK;
    bridge.QueueCondition(ok ? 22 : 23);
}

// ---- actions ----

void RequestUserData(Extension& extension) {
    if (!Ready()) return;
    const std::u16string id = kUserDataRequestId;
    // When an existing session takes the action, no second one is added, so repeated requests
    // don't pile up under the same id.
    if (extension.SessionForAction(kSessionUserDataRequest, &id, 1, nullptr, nullptr)) return;
    extension.AddSession(new ApiSessionUserDataRequest(id, &extension, 1), true);
}

void ChangeAchievement(Extension& extension, const std::u16string& name, int32_t mode, uint32_t progress,
                       uint32_t maxProgress) {
    if (!Ready()) return;
    std::u16string id;
    // The mode is part of the id, so unlocking and resetting WIN are separate sessions,
    // "WIN_unlock" and "WIN_reset", while repeating either one meets the session already there.
    switch (mode) {
    case kAchievementUnlock: id = name + u"_unlock"; break;
    case kAchievementReset: id = name + u"_reset"; break;
    case kAchievementToggle: id = name + u"_toggle"; break;
    case kAchievementProgress: id = name + u"_progress"; break;
    default: id = kResetAllId; break;
    }
    if (extension.SessionForAction(kSessionUserDataAchievementsChangeState, &id, 1, nullptr, nullptr)) return;
    const std::u16string given = mode == kAchievementResetAll ? std::u16string() : name;
    extension.AddSession(
        new ApiSessionUserDataAchievementsChangeState(id, &extension, given, mode, progress, maxProgress), true);
}

void SaveAchievementIcon(Extension& extension, const std::u16string& name, const std::u16string& path) {
    if (!Ready()) return;
    // The lookup goes by the achievement's name alone; the path plays no part in telling two saves
    // apart.
    if (extension.SessionForAction(kSessionUserDataAchievementsSaveIcon, &name, 1, nullptr, nullptr)) return;
    extension.AddSession(new ApiSessionUserDataAchievementsSaveIcon(name, &extension, name, path), true);
}

// A store the client refuses at once gets no answer: it fails at once and
// leaves nothing pending.
void StoreUserData(Extension& extension) {
    if (!Ready() || extension.statsStorePending) return;
    extension.statsStorePending = true;
    ISteamUserStats* stats = SteamUserStats();
    // On success the flag stays set, holding off further stores until OnUserStatsStored clears it.
    if (stats && stats->StoreStats()) return;
    extension.statsStorePending = false;
    extension.bridge.QueueCondition(16);
}

void LoopAchievements(Extension& extension) {
    if (!Ready()) return;
    // An action run from inside the loop can call this again; it then runs the loop in progress
    // instead of making a second one over it.
    if (extension.achievementLoop) {
        extension.achievementLoop->Run();
        return;
    }
    ISteamUserStats* stats = SteamUserStats();
    const auto count = static_cast<int32_t>(stats ? stats->GetNumAchievements() : 0);
    // The 17 and 74 are condition numbers, both filled in by AssignUserDataRoutines.
    auto loop = std::make_unique<EventLoop>(extension, count, 0, 17, 74, &extension, &SetLastAchievementFromIndex);
    extension.achievementLoop = loop.get();
    loop->Run();
    // The loop is destroyed when this function returns, so the borrowed pointer must go first; a
    // later call and StopLoopAction both test it.
    extension.achievementLoop = nullptr;
}

// A request the client refuses (handle 0) gets no answer: it fails at once.
void RequestAggregatedStats(Extension& extension, int32_t days) {
    if (!Ready() || extension.globalStatsPending) return;
    extension.globalStatsPending = true;
    UserDataState& caches = Caches();
    // Cached histories are dropped before the request, so the next history read asks the client
    // again instead of showing old numbers. This happens even when the client then refuses.
    caches.integerHistoryCached = false;
    caches.integerHistoryName.clear();
    caches.floatHistoryCached = false;
    caches.floatHistoryName.clear();
    // Keeps the count within the history buffers: 90 becomes 60 and -5 becomes 0.
    days = std::clamp(days, 0, kHistoryEntries);
    caches.globalHistoryDays = days;
    ISteamUserStats* stats = SteamUserStats();
    const SteamCallHandle call = stats ? stats->RequestGlobalStats(days) : 0;
    if (call == 0) {
        // No answer will come to clear the flag, and leaving it set would block every later
        // request.
        extension.globalStatsPending = false;
        extension.bridge.QueueCondition(23);
        return;
    }
    extension.globalStatsCall.Set(call, &extension, &Extension::OnGlobalStatsReceived);
}

// Drops the fraction and holds values outside the range at its ends: 3.9 gives 3, -3.9 gives -3
// and 5e9 gives 2147483647. A direct cast of such a large value would be undefined.
int32_t TruncateToInt32(double value) {
    // NaN fails both range tests below and would otherwise reach the cast.
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value);
}

namespace {

// ---- routines ----

intptr_t RequestUserDataAction(Extension& e, const intptr_t*) {
    RequestUserData(e);
    return 0;
}
intptr_t StoreUserDataAction(Extension& e, const intptr_t*) {
    StoreUserData(e);
    return 0;
}
// The stat setters change the client's local values; StoreStats is needed to send them. The type
// of the second argument picks the integer or float overload of SetStat, so the casts here are not
// decoration.
intptr_t SetStatInteger(Extension&, const intptr_t* v) {
    if (ISteamUserStats* stats = Ready() ? SteamUserStats() : nullptr)
        stats->SetStat(Utf8At(v, 0).c_str(), static_cast<int32_t>(v[1]));
    return 0;
}
// A float argument travels as its bit pattern in an integer slot: 0x3FC00000 is 1.5. Converting
// the slot by value would give about a billion instead.
intptr_t SetStatFloat(Extension&, const intptr_t* v) {
    if (ISteamUserStats* stats = Ready() ? SteamUserStats() : nullptr)
        stats->SetStat(Utf8At(v, 0).c_str(), BitsFloat(v[1]));
    return 0;
}
intptr_t SetStatAverage(Extension&, const intptr_t* v) {
    if (ISteamUserStats* stats = Ready() ? SteamUserStats() : nullptr)
        stats->UpdateAvgRateStat(Utf8At(v, 0).c_str(), BitsFloat(v[1]), static_cast<double>(BitsFloat(v[2])));
    return 0;
}
// One body serves two actions: false resets the stats alone, true the achievements with them.
template <bool AchievementsToo>
intptr_t ResetAll(Extension&, const intptr_t*) {
    if (ISteamUserStats* stats = Ready() ? SteamUserStats() : nullptr) stats->ResetAllStats(AchievementsToo);
    return 0;
}
intptr_t LoopAction(Extension& e, const intptr_t*) {
    LoopAchievements(e);
    return 0;
}
intptr_t StopLoopAction(Extension& e, const intptr_t*) {
    // This only raises a flag on the loop; LoopAchievements still owns the loop and clears the
    // pointer once Run returns.
    if (Ready() && e.achievementLoop && e.achievementLoop->running) e.achievementLoop->stop = true;
    return 0;
}
template <int32_t Mode>
intptr_t ChangeAction(Extension& e, const intptr_t* v) {
    // Mode is a template argument because table entries are plain function pointers with no room
    // for extra data. The reset of all reads no argument slot.
    ChangeAchievement(e, Mode == kAchievementResetAll ? std::u16string() : TextAt(v, 0), Mode);
    return 0;
}
intptr_t ProgressAction(Extension& e, const intptr_t* v) {
    // The counts are taken as unsigned, so -1 becomes 4294967295.
    ChangeAchievement(e, TextAt(v, 0), kAchievementProgress, static_cast<uint32_t>(v[1]), static_cast<uint32_t>(v[2]));
    return 0;
}
intptr_t SaveIconAction(Extension& e, const intptr_t* v) {
    SaveAchievementIcon(e, TextAt(v, 0), TextAt(v, 1));
    return 0;
}
intptr_t AggregatedAction(Extension& e, const intptr_t* v) {
    RequestAggregatedStats(e, static_cast<int32_t>(v[0]));
    return 0;
}

intptr_t IsAchievementUnlocked(Extension&, const intptr_t* v) {
    // Stricter than the AchievementUnlocked expression, which doesn't ask for a connection.
    if (!Ready() || !Module().steam.connected) return 0;
    ISteamUserStats* stats = SteamUserStats();
    bool achieved = false;
    return stats && stats->GetAchievement(Utf8At(v, 0).c_str(), &achieved) && achieved;
}

// Folds "not ready" and "no interface" into one null, so the readers below need a single test.
ISteamUserStats* Stats() { return Ready() ? SteamUserStats() : nullptr; }

intptr_t StatInteger(Extension&, const intptr_t* v) {
    ISteamUserStats* stats = Stats();
    if (!stats) return 0;
    const std::string name = Utf8At(v, 0);
    int32_t value = 0;
    // The client refuses a read of the wrong type, so a float stat fails here and is read again as
    // a float: 2.75 gives 2.
    if (stats->GetStat(name.c_str(), &value)) return value;
    float real = 0;
    stats->GetStat(name.c_str(), &real);
    return TruncateToInt32(real);
}

intptr_t StatFloat(Extension&, const intptr_t* v) {
    ISteamUserStats* stats = Stats();
    if (!stats) return FloatBits(0);
    const std::string name = Utf8At(v, 0);
    float real = 0;
    // The reverse of StatInteger: float first, then integer. Integers beyond 24 bits may lose
    // their last digits, as 16777217 becomes 16777216.
    if (stats->GetStat(name.c_str(), &real)) return FloatBits(real);
    int32_t value = 0;
    stats->GetStat(name.c_str(), &value);
    return FloatBits(static_cast<float>(value));
}

// The key is a template argument, which must name an object with static storage; a string literal
// can't be used directly, hence the two arrays below.
template <const char* Key>
intptr_t AchievementAttribute(Extension& e, const intptr_t* v) {
    ISteamUserStats* stats = Stats();
    return Utf8Text(e, stats ? stats->GetAchievementDisplayAttribute(Utf8At(v, 0).c_str(), Key) : "");
}
constexpr char kKeyName[] = "name";
constexpr char kKeyDescription[] = "desc";

intptr_t AchievementHidden(Extension&, const intptr_t* v) {
    ISteamUserStats* stats = Stats();
    const char* hidden = stats ? stats->GetAchievementDisplayAttribute(Utf8At(v, 0).c_str(), "hidden") : nullptr;
    // Steam gives this attribute as text, "1" for hidden; anything else, or no text, reads as 0.
    return hidden && std::strcmp(hidden, "1") == 0 ? 1 : 0;
}

intptr_t AchievementUnlocked(Extension&, const intptr_t* v) {
    ISteamUserStats* stats = Stats();
    bool achieved = false;
    return stats && stats->GetAchievement(Utf8At(v, 0).c_str(), &achieved) && achieved ? 1 : 0;
}

intptr_t AchievementUnlockTime(Extension&, const intptr_t* v) {
    ISteamUserStats* stats = Stats();
    bool achieved = false;
    uint32_t time = 0;
    if (stats) stats->GetAchievementAndUnlockTime(Utf8At(v, 0).c_str(), &achieved, &time);
    // The time is in Unix seconds and is narrowed to a signed value, so from 2147483648 on it
    // reads as negative.
    return static_cast<int32_t>(time);
}

intptr_t TotalAchievements(Extension&, const intptr_t*) {
    ISteamUserStats* stats = Stats();
    return stats ? static_cast<int32_t>(stats->GetNumAchievements()) : 0;
}

intptr_t GlobalInteger(Extension&, const intptr_t* v) {
    ISteamUserStats* stats = Stats();
    if (!stats) return 0;
    const std::string name = Utf8At(v, 0);
    int64_t value = 0;
    stats->GetGlobalStat(name.c_str(), &value);
    // The value is tested, not the call's result, so a true zero also falls through to the double
    // read. Only the low 32 bits are kept: 4294967301 gives 5, whereas the double branch stops at
    // the limit.
    if (value != 0) return static_cast<int32_t>(static_cast<uint32_t>(value));
    double real = 0;
    stats->GetGlobalStat(name.c_str(), &real);
    return TruncateToInt32(real);
}

intptr_t GlobalFloat(Extension&, const intptr_t* v) {
    ISteamUserStats* stats = Stats();
    if (!stats) return FloatBits(0);
    const std::string name = Utf8At(v, 0);
    double real = 0;
    stats->GetGlobalStat(name.c_str(), &real);
    // As in GlobalInteger, zero prompts a try with the other type; a stat that really is zero
    // stays zero.
    if (real == 0.0) {
        int64_t value = 0;
        stats->GetGlobalStat(name.c_str(), &value);
        real = static_cast<double>(value);
    }
    return FloatBits(static_cast<float>(real));
}

// Days ago outside 0..59 read 0 (a negative count compares as a large one).
intptr_t IntegerHistory(Extension&, const intptr_t* v) {
    ISteamUserStats* stats = Stats();
    const auto daysAgo = static_cast<uint32_t>(v[1]);
    if (!stats || daysAgo >= static_cast<uint32_t>(kHistoryEntries)) return 0;
    UserDataState& caches = Caches();
    const std::string name = Utf8At(v, 0);
    // The client is asked only when the name changes or RequestAggregatedStats has dropped the
    // cache; reading day after day of one stat costs a single call.
    if (!caches.integerHistoryCached || name != caches.integerHistoryName) {
        caches.globalHistoryDays = stats->GetGlobalStatHistory(name.c_str(), caches.integerHistory, kHistoryBytes);
        caches.integerHistoryName = name;
        caches.integerHistoryCached = true;
    }
    // The client may fill fewer entries than the buffer holds. With 7 days returned, 0 to 6 are
    // read and 7 gives 0.
    if (static_cast<int64_t>(daysAgo) >= caches.globalHistoryDays) return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(caches.integerHistory[daysAgo]));
}

intptr_t FloatHistory(Extension&, const intptr_t* v) {
    ISteamUserStats* stats = Stats();
    const auto daysAgo = static_cast<uint32_t>(v[1]);
    // Zero must go back as float bits here, like every other result of this routine.
    if (!stats || daysAgo >= static_cast<uint32_t>(kHistoryEntries)) return FloatBits(0);
    UserDataState& caches = Caches();
    const std::string name = Utf8At(v, 0);
    if (!caches.floatHistoryCached || name != caches.floatHistoryName) {
        caches.globalHistoryDays = stats->GetGlobalStatHistory(name.c_str(), caches.floatHistory, kHistoryBytes);
        caches.floatHistoryName = name;
        caches.floatHistoryCached = true;
    }
    if (static_cast<int64_t>(daysAgo) >= caches.globalHistoryDays) return FloatBits(0);
    return FloatBits(static_cast<float>(caches.floatHistory[daysAgo]));
}

// Gives the count last written: the clamped number from RequestAggregatedStats, or what a history
// read got from the client since.
intptr_t TotalHistoryDays(Extension&, const intptr_t*) { return Ready() ? Caches().globalHistoryDays : 0; }

void Set(std::vector<Routine>& table, int n, Routine routine) {
    // Numbers outside the table are dropped without a sign, so the tables must have their full
    // size before AssignUserDataRoutines runs.
    if (n >= 0 && static_cast<size_t>(n) < table.size()) table[static_cast<size_t>(n)] = routine;
}

} // namespace

void AssignUserDataRoutines(ExtensionKit& kit) {
    auto& c = kit.conditionRoutines;
    auto& a = kit.actionRoutines;
    auto& x = kit.expressionRoutines;
    for (int n : {13, 14, 15, 16, 17, 22, 23, 74}) Set(c, n, &AlwaysTrueCondition);
    // These conditions belong to notifications that set the last achievement name before
    // triggering, which is what there is to match against.
    for (int n : {18, 19, 20, 75, 76}) Set(c, n, &MatchLastAchievement);
    Set(c, 21, &IsAchievementUnlocked);
    Set(c, 24, &IsLastAchievement);
    Set(a, 15, &RequestUserDataAction);
    Set(a, 16, &StoreUserDataAction);
    Set(a, 17, &SetStatInteger);
    Set(a, 18, &SetStatFloat);
    Set(a, 19, &SetStatAverage);
    Set(a, 20, &ResetAll<false>);
    Set(a, 27, &ResetAll<true>);
    Set(a, 21, &LoopAction);
    Set(a, 156, &StopLoopAction);
    Set(a, 22, &ChangeAction<kAchievementUnlock>);
    Set(a, 24, &ChangeAction<kAchievementReset>);
    Set(a, 157, &ChangeAction<kAchievementToggle>);
    Set(a, 23, &ProgressAction);
    Set(a, 26, &ChangeAction<kAchievementResetAll>);
    Set(a, 25, &SaveIconAction);
    Set(a, 28, &AggregatedAction);
    Set(x, 7, &StatInteger);
    Set(x, 8, &StatFloat);
    Set(x, 9, &AchievementAttribute<kKeyName>);
    Set(x, 10, &AchievementAttribute<kKeyDescription>);
    Set(x, 11, &AchievementHidden);
    Set(x, 12, &AchievementUnlocked);
    Set(x, 13, &AchievementUnlockTime);
    Set(x, 106, &TotalAchievements);
    Set(x, 14, &GlobalInteger);
    Set(x, 15, &GlobalFloat);
    Set(x, 16, &IntegerHistory);
    Set(x, 17, &FloatHistory);
    Set(x, 20, &TotalHistoryDays);
}

} // namespace vaporhub
