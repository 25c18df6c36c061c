// The online-platform client's statistics and achievements: the current
// user's values of each application (those in use and those stored), the
// achievements in definition order with their texts and icons, and the
// aggregated statistics of all players with their history.
//
// What the user sets lives in the current values; StoreStats commits them
// when its UserStatsStored_t reports success, and RequestCurrentStats brings
// the stored ones back when its UserStatsReceived_t does. ResetAllStats
// clears both at once.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "modules/online_client/back_end.h"
#include "modules/online_client/client_internal.h"
#include "modules/online_client/online_client_control.h"

namespace onlineclient {
namespace {

// ---- records ----

template <class Record> Record As(const std::vector<uint8_t>& bytes) {
    Record r{};
    std::memcpy(&r, bytes.data(), std::min(bytes.size(), sizeof r));
    return r;
}

std::string GameId(uint64_t id) {
    char s[24];
    std::snprintf(s, sizeof s, "0x%016" PRIx64, id);
    return s;
}

std::string NameOf(const char* bytes) { return std::string(bytes, strnlen(bytes, kAchievementNameBytes)); }

const RecordKind kKinds[] = {
    {kCallbackUserStatsReceived, "UserStatsReceived_t", sizeof(UserStatsReceived_t),
     static_cast<int32_t>(offsetof(UserStatsReceived_t, result)),
     [](const std::vector<uint8_t>& b) {
         const auto r = As<UserStatsReceived_t>(b);
         return "gameId=" + GameId(r.gameId) + " result=" + std::to_string(r.result);
     }},
    {kCallbackUserStatsStored, "UserStatsStored_t", sizeof(UserStatsStored_t),
     static_cast<int32_t>(offsetof(UserStatsStored_t, result)),
     [](const std::vector<uint8_t>& b) {
         const auto r = As<UserStatsStored_t>(b);
         return "gameId=" + GameId(r.gameId) + " result=" + std::to_string(r.result);
     }},
    {kCallbackUserAchievementStored, "UserAchievementStored_t", sizeof(UserAchievementStored_t), -1,
     [](const std::vector<uint8_t>& b) {
         const auto r = As<UserAchievementStored_t>(b);
         return "gameId=" + GameId(r.gameId) + " name=\"" + NameOf(r.name) + "\" progress=" +
                std::to_string(r.curProgress) + "/" + std::to_string(r.maxProgress);
     }},
    {kCallbackUserAchievementIconFetched, "UserAchievementIconFetched_t", sizeof(UserAchievementIconFetched_t), -1,
     [](const std::vector<uint8_t>& b) {
         const auto r = As<UserAchievementIconFetched_t>(b);
         return "gameId=" + GameId(r.gameId) + " name=\"" + NameOf(r.name) + "\" achieved=" +
                std::to_string(r.achieved) + " icon=" + std::to_string(r.icon);
     }},
    {kCallbackGlobalStatsReceived, "GlobalStatsReceived_t", sizeof(GlobalStatsReceived_t),
     static_cast<int32_t>(offsetof(GlobalStatsReceived_t, result)),
     [](const std::vector<uint8_t>& b) {
         const auto r = As<GlobalStatsReceived_t>(b);
         return "gameId=" + GameId(r.gameId) + " result=" + std::to_string(r.result);
     }},
};

// ---- the model ----

struct StatValue {
    int32_t integer = 0;
    float real = 0;
    double count = 0; // an average rate's totals
    double length = 0;
};

struct Stat {
    int32_t type = kStatInteger;
    StatValue initial;
};

struct AchievementState {
    bool achieved = false;
    uint32_t unlockTime = 0;
};

struct Achievement {
    std::string name, title, description;
    bool hidden = false;
    int32_t iconState = kIconReady;
    int32_t iconImage = 0;
    bool fetchPending = false;
};

struct Values {
    std::map<std::string, StatValue> stats;
    std::map<std::string, AchievementState> achievements;
};

struct UserModel {
    std::map<std::string, Stat> stats;
    std::vector<Achievement> achievements; // definition order
    Values current, stored;
    std::vector<std::string> unlockedSinceStore;
};

struct GlobalStat {
    int32_t type = kStatInteger;
    int64_t integer = 0;
    double real = 0;
    std::vector<int64_t> integerHistory;
    std::vector<double> realHistory;
};

struct GlobalModel {
    std::map<std::string, GlobalStat> stats;
    bool received = false; // a request succeeded
    int32_t days = 0;      // the history days it asked for
};

constexpr uint32_t kIconSize = 64;
constexpr size_t kHistoryEntries = 60;

struct StatsState {
    std::map<std::pair<uint32_t, uint32_t>, UserModel> users; // by (application, account)
    std::map<uint32_t, GlobalModel> global;                   // by application
};

StatsState& Stats() {
    static StatsState state;
    return state;
}

UserModel& User() { return Stats().users[{CurrentAppId(), CurrentAccount()}]; }
GlobalModel& Global() { return Stats().global[CurrentAppId()]; }

const char* Safe(const char* text) { return text ? text : ""; }

bool ValidName(const char* name) {
    if (!name) return false;
    const size_t n = strnlen(name, kAchievementNameBytes);
    return n > 0 && n < static_cast<size_t>(kAchievementNameBytes);
}

Achievement* FindAchievement(UserModel& user, const char* name) {
    if (!name) return nullptr;
    for (Achievement& a : user.achievements)
        if (a.name == name) return &a;
    return nullptr;
}

// The stat's current value, null when the stat is not defined.
StatValue* CurrentStat(UserModel& user, const char* name, int32_t* type) {
    if (!name) return nullptr;
    auto it = user.stats.find(name);
    if (it == user.stats.end()) return nullptr;
    *type = it->second.type;
    return &user.current.stats.try_emplace(it->first, it->second.initial).first->second;
}

float AverageOf(const StatValue& v) { return v.length > 0 ? static_cast<float>(v.count / v.length) : 0.0f; }

uint64_t OwnGameId() { return CurrentAppId(); }

void ResetValues(UserModel& user, Values& values, bool achievementsToo) {
    values.stats.clear();
    for (const auto& [name, stat] : user.stats) values.stats[name] = stat.initial;
    if (achievementsToo) values.achievements.clear();
}

// ---- the interface object ----

class UserStats final : public LeaderboardUserStats {
public:
    bool RequestCurrentStats() override {
        UserStatsReceived_t r{};
        r.gameId = OwnGameId();
        r.result = kResultOK;
        const auto key = std::make_pair(CurrentAppId(), CurrentAccount());
        const bool ok = Schedule("stats", false, 0, r.kCallbackId, RecordBytes(r),
                                 [key](const std::vector<uint8_t>& bytes, bool) {
                                     if (As<UserStatsReceived_t>(bytes).result != kResultOK) return;
                                     UserModel& user = Stats().users[key];
                                     user.current = user.stored;
                                 });
        Log("SteamUserStats.RequestCurrentStats() = %d", ok);
        return ok;
    }

    bool StoreStats() override {
        UserModel& user = User();
        UserStatsStored_t r{};
        r.gameId = OwnGameId();
        r.result = kResultOK;
        const auto key = std::make_pair(CurrentAppId(), CurrentAccount());
        std::vector<std::string> unlocked = std::move(user.unlockedSinceStore);
        user.unlockedSinceStore.clear();
        const Values snapshot = user.current;
        const bool ok = Schedule("store", false, 0, r.kCallbackId, RecordBytes(r),
                                 [key, snapshot, unlocked](const std::vector<uint8_t>& bytes, bool) {
                                     UserModel& u = Stats().users[key];
                                     if (As<UserStatsStored_t>(bytes).result != kResultOK) {
                                         // Not stored: the unlocks wait for the next store.
                                         u.unlockedSinceStore.insert(u.unlockedSinceStore.begin(), unlocked.begin(),
                                                                     unlocked.end());
                                         return;
                                     }
                                     u.stored = snapshot;
                                     for (const std::string& name : unlocked) PostStored(name, 0, 0);
                                 });
        if (!ok) user.unlockedSinceStore = std::move(unlocked);
        Log("SteamUserStats.StoreStats() = %d (%zu unlock(s))", ok, ok ? unlocked.size() : size_t{0});
        return ok;
    }

    bool GetStat(const char* name, int32_t* value) override {
        int32_t type = 0;
        const StatValue* v = CurrentStat(User(), name, &type);
        const bool ok = v && type == kStatInteger;
        if (ok && value) *value = v->integer;
        Log("SteamUserStats.GetStat(name=\"%s\", int) = %d %d", Safe(name), ok, ok ? v->integer : 0);
        return ok;
    }

    bool GetStat(const char* name, float* value) override {
        int32_t type = 0;
        const StatValue* v = CurrentStat(User(), name, &type);
        const bool ok = v && type != kStatInteger;
        const float f = !ok ? 0.0f : type == kStatAverageRate ? AverageOf(*v) : v->real;
        if (ok && value) *value = f;
        Log("SteamUserStats.GetStat(name=\"%s\", float) = %d %g", Safe(name), ok, static_cast<double>(f));
        return ok;
    }

    bool SetStat(const char* name, int32_t value) override {
        int32_t type = 0;
        StatValue* v = CurrentStat(User(), name, &type);
        const bool ok = v && type == kStatInteger;
        if (ok) v->integer = value;
        Log("SteamUserStats.SetStat(name=\"%s\", int %d) = %d", Safe(name), value, ok);
        return ok;
    }

    bool SetStat(const char* name, float value) override {
        int32_t type = 0;
        StatValue* v = CurrentStat(User(), name, &type);
        const bool ok = v && type == kStatFloat;
        if (ok) v->real = value;
        Log("SteamUserStats.SetStat(name=\"%s\", float %g) = %d", Safe(name), static_cast<double>(value), ok);
        return ok;
    }

    bool UpdateAvgRateStat(const char* name, float count, double length) override {
        int32_t type = 0;
        StatValue* v = CurrentStat(User(), name, &type);
        // A length that is not positive and finite would make the rate meaningless.
        const bool ok = v && type == kStatAverageRate && std::isfinite(count) && std::isfinite(length) && length > 0;
        if (ok) {
            v->count += count;
            v->length += length;
        }
        Log("SteamUserStats.UpdateAvgRateStat(name=\"%s\", count=%g, length=%g) = %d", Safe(name),
            static_cast<double>(count), length, ok);
        return ok;
    }

    bool ResetAllStats(bool achievementsToo) override {
        UserModel& user = User();
        ResetValues(user, user.current, achievementsToo);
        ResetValues(user, user.stored, achievementsToo);
        if (achievementsToo) user.unlockedSinceStore.clear();
        Log("SteamUserStats.ResetAllStats(achievementsToo=%d) = 1", achievementsToo);
        return true;
    }

    bool GetAchievement(const char* name, bool* achieved) override {
        UserModel& user = User();
        const bool ok = FindAchievement(user, name) != nullptr;
        const bool state = ok && user.current.achievements[name].achieved;
        if (ok && achieved) *achieved = state;
        Log("SteamUserStats.GetAchievement(name=\"%s\") = %d %d", Safe(name), ok, state);
        return ok;
    }

    bool SetAchievement(const char* name) override {
        UserModel& user = User();
        const bool ok = FindAchievement(user, name) != nullptr;
        if (ok) {
            AchievementState& a = user.current.achievements[name];
            if (!a.achieved) {
                a.achieved = true;
                a.unlockTime = OnlineClientUnixTime();
                user.unlockedSinceStore.emplace_back(name);
            }
        }
        Log("SteamUserStats.SetAchievement(name=\"%s\") = %d", Safe(name), ok);
        return ok;
    }

    bool ClearAchievement(const char* name) override {
        UserModel& user = User();
        const bool ok = FindAchievement(user, name) != nullptr;
        if (ok) {
            user.current.achievements[name] = AchievementState{};
            std::erase(user.unlockedSinceStore, std::string(name));
        }
        Log("SteamUserStats.ClearAchievement(name=\"%s\") = %d", Safe(name), ok);
        return ok;
    }

    bool GetAchievementAndUnlockTime(const char* name, bool* achieved, uint32_t* unlockTime) override {
        UserModel& user = User();
        const bool ok = FindAchievement(user, name) != nullptr;
        const AchievementState state = ok ? user.current.achievements[name] : AchievementState{};
        if (ok && achieved) *achieved = state.achieved;
        if (ok && unlockTime) *unlockTime = state.achieved ? state.unlockTime : 0;
        Log("SteamUserStats.GetAchievementAndUnlockTime(name=\"%s\") = %d %d %u", Safe(name), ok, state.achieved,
            state.achieved ? state.unlockTime : 0);
        return ok;
    }

    int32_t GetAchievementIcon(const char* name) override {
        UserModel& user = User();
        Achievement* a = FindAchievement(user, name);
        const int32_t icon = a ? IconOf(*a) : 0;
        Log("SteamUserStats.GetAchievementIcon(name=\"%s\") = %d", Safe(name), icon);
        return icon;
    }

    const char* GetAchievementDisplayAttribute(const char* name, const char* key) override {
        const Achievement* a = FindAchievement(User(), name);
        const std::string k = Safe(key);
        const char* text = "";
        if (a && k == "name") text = a->title.c_str();
        else if (a && k == "desc") text = a->description.c_str();
        else if (a && k == "hidden") text = a->hidden ? "1" : "0";
        Log("SteamUserStats.GetAchievementDisplayAttribute(name=\"%s\", key=\"%s\") = \"%s\"", Safe(name), k.c_str(),
            text);
        return text;
    }

    bool IndicateAchievementProgress(const char* name, uint32_t current, uint32_t maximum) override {
        const bool ok = FindAchievement(User(), name) != nullptr;
        if (ok) PostStored(name, current, maximum);
        Log("SteamUserStats.IndicateAchievementProgress(name=\"%s\", current=%u, maximum=%u) = %d", Safe(name), current,
            maximum, ok);
        return ok;
    }

    uint32_t GetNumAchievements() override {
        const auto n = static_cast<uint32_t>(User().achievements.size());
        Log("SteamUserStats.GetNumAchievements() = %u", n);
        return n;
    }

    const char* GetAchievementName(uint32_t index) override {
        const UserModel& user = User();
        const char* name = index < user.achievements.size() ? user.achievements[index].name.c_str() : "";
        Log("SteamUserStats.GetAchievementName(index=%u) = \"%s\"", index, name);
        return name;
    }

    SteamCallHandle RequestGlobalStats(int32_t historyDays) override {
        GlobalStatsReceived_t r{};
        r.gameId = OwnGameId();
        r.result = kResultOK;
        const uint32_t app = CurrentAppId();
        const int32_t days = std::clamp(historyDays, 0, static_cast<int32_t>(kHistoryEntries));
        const SteamCallHandle call =
            StartCall("globalstats", r.kCallbackId, RecordBytes(r), [app, days](const std::vector<uint8_t>& bytes, bool io) {
                if (io || As<GlobalStatsReceived_t>(bytes).result != kResultOK) return;
                GlobalModel& global = Stats().global[app];
                global.received = true;
                global.days = days;
            });
        Log("SteamUserStats.RequestGlobalStats(days=%d) = %" PRIu64, historyDays, call);
        return call;
    }

    bool GetGlobalStat(const char* name, int64_t* value) override {
        const GlobalStat* g = FindGlobal(name, kStatInteger);
        if (g && value) *value = g->integer;
        Log("SteamUserStats.GetGlobalStat(name=\"%s\", int64) = %d %" PRId64, Safe(name), g != nullptr,
            g ? g->integer : 0);
        return g != nullptr;
    }

    bool GetGlobalStat(const char* name, double* value) override {
        const GlobalStat* g = FindGlobal(name, kStatFloat);
        if (g && value) *value = g->real;
        Log("SteamUserStats.GetGlobalStat(name=\"%s\", double) = %d %g", Safe(name), g != nullptr, g ? g->real : 0.0);
        return g != nullptr;
    }

    int32_t GetGlobalStatHistory(const char* name, int64_t* history, uint32_t bytes) override {
        const GlobalStat* g = FindGlobal(name, kStatInteger);
        const int32_t n = g ? CopyHistory(g->integerHistory, history, bytes) : 0;
        Log("SteamUserStats.GetGlobalStatHistory(name=\"%s\", int64, bytes=%u) = %d", Safe(name), bytes, n);
        return n;
    }

    int32_t GetGlobalStatHistory(const char* name, double* history, uint32_t bytes) override {
        const GlobalStat* g = FindGlobal(name, kStatFloat);
        const int32_t n = g ? CopyHistory(g->realHistory, history, bytes) : 0;
        Log("SteamUserStats.GetGlobalStatHistory(name=\"%s\", double, bytes=%u) = %d", Safe(name), bytes, n);
        return n;
    }

private:
    static void PostStored(const std::string& name, uint32_t current, uint32_t maximum) {
        UserAchievementStored_t r{};
        r.gameId = OwnGameId();
        CopyUtf8Bounded(r.name, sizeof r.name, name);
        r.curProgress = current;
        r.maxProgress = maximum;
        Schedule("achievement", false, 0, r.kCallbackId, RecordBytes(r), nullptr);
    }

    // Ready: its image; fetching: 0 now and the image with the callback;
    // none: 0 now and 0 with the callback.
    static int32_t IconOf(Achievement& a) {
        if (a.iconState == kIconReady) {
            if (!a.iconImage) a.iconImage = MakeImage(kIconSize, kIconSize, static_cast<int32_t>(kIconSize));
            return a.iconImage;
        }
        if (a.fetchPending) return 0;
        const int32_t image = a.iconState == kIconFetching ? MakeImage(kIconSize, kIconSize, kIconSize) : 0;
        UserAchievementIconFetched_t r{};
        r.gameId = OwnGameId();
        CopyUtf8Bounded(r.name, sizeof r.name, a.name);
        r.achieved = User().current.achievements[a.name].achieved;
        r.icon = image;
        const auto key = std::make_pair(CurrentAppId(), CurrentAccount());
        const std::string name = a.name;
        a.fetchPending = Schedule("icon", false, 0, r.kCallbackId, RecordBytes(r),
                                  [key, name, image](const std::vector<uint8_t>&, bool) {
                                      Achievement* found = FindAchievement(Stats().users[key], name.c_str());
                                      if (!found) return;
                                      found->fetchPending = false;
                                      if (image) {
                                          found->iconState = kIconReady;
                                          found->iconImage = image;
                                      }
                                  });
        return 0;
    }

    // The aggregated statistic of that type, once a request has succeeded.
    static const GlobalStat* FindGlobal(const char* name, int32_t type) {
        GlobalModel& global = Global();
        if (!name || !global.received) return nullptr;
        auto it = global.stats.find(name);
        return it != global.stats.end() && it->second.type == type ? &it->second : nullptr;
    }

    template <class T> static int32_t CopyHistory(const std::vector<T>& entries, T* out, uint32_t bytes) {
        if (!out) return 0;
        size_t n = std::min<size_t>(entries.size(), bytes / sizeof(T));
        n = std::min<size_t>(n, static_cast<size_t>(Global().days));
        std::copy_n(entries.begin(), n, out);
        return static_cast<int32_t>(n);
    }
};

UserStats userStats;

template <class T> std::vector<T> History(const T* entries, int32_t count) {
    if (!entries || count <= 0) return {};
    return std::vector<T>(entries, entries + std::min<size_t>(static_cast<size_t>(count), kHistoryEntries));
}

} // namespace

const RecordKind* UserStatsRecordKind(int32_t id) {
    for (const RecordKind& k : kKinds)
        if (k.id == id) return &k;
    return nullptr;
}

ISteamUserStats* UserStatsObject() { return &userStats; }

void ResetUserStats() { Stats() = StatsState{}; }

} // namespace onlineclient

using namespace onlineclient;

ONLINE_CLIENT_API bool OnlineClientDefineStat(const char* name, int32_t type, double initial) {
    if (!ValidName(name) || type < kStatInteger || type > kStatAverageRate) return false;
    UserModel& user = User();
    Stat stat;
    stat.type = type;
    if (type == kStatInteger)
        stat.initial.integer = std::isfinite(initial) ? static_cast<int32_t>(std::clamp(initial, -2147483648.0, 2147483647.0)) : 0;
    else if (type == kStatFloat)
        stat.initial.real = static_cast<float>(initial);
    user.stats[name] = stat;
    user.current.stats[name] = stat.initial;
    user.stored.stats[name] = stat.initial;
    return true;
}

ONLINE_CLIENT_API bool OnlineClientDefineAchievement(const char* name, const char* title, const char* description,
                                                     bool hidden, int32_t icon) {
    if (!ValidName(name) || (icon != kIconNone && icon != kIconReady && icon != kIconFetching)) return false;
    UserModel& user = User();
    Achievement a;
    a.name = name;
    a.title = title ? title : "";
    a.description = description ? description : "";
    a.hidden = hidden;
    a.iconState = icon;
    if (Achievement* old = FindAchievement(user, name)) *old = a;
    else user.achievements.push_back(a);
    return true;
}

ONLINE_CLIENT_API bool OnlineClientSetAchieved(const char* name, bool achieved) {
    UserModel& user = User();
    if (!FindAchievement(user, name)) return false;
    AchievementState state;
    state.achieved = achieved;
    state.unlockTime = achieved ? OnlineClientUnixTime() : 0;
    user.current.achievements[name] = state;
    user.stored.achievements[name] = state;
    std::erase(user.unlockedSinceStore, std::string(name));
    return true;
}

ONLINE_CLIENT_API bool OnlineClientStoredStat(const char* name, double* value) {
    UserModel& user = User();
    if (!name) return false;
    auto it = user.stats.find(name);
    if (it == user.stats.end()) return false;
    const StatValue v = user.stored.stats.try_emplace(name, it->second.initial).first->second;
    if (value)
        *value = it->second.type == kStatInteger ? v.integer
                 : it->second.type == kStatFloat ? static_cast<double>(v.real)
                                                 : static_cast<double>(AverageOf(v));
    return true;
}

ONLINE_CLIENT_API uint32_t OnlineClientUnixTime() { return kClientClockEpoch + Now() / 1000; }

ONLINE_CLIENT_API bool OnlineClientSetGlobalStatInteger(const char* name, int64_t value, const int64_t* history,
                                                       int32_t count) {
    if (!ValidName(name)) return false;
    GlobalStat g;
    g.type = kStatInteger;
    g.integer = value;
    g.integerHistory = History(history, count);
    Global().stats[name] = g;
    return true;
}

ONLINE_CLIENT_API bool OnlineClientSetGlobalStatFloat(const char* name, double value, const double* history,
                                                     int32_t count) {
    if (!ValidName(name)) return false;
    GlobalStat g;
    g.type = kStatFloat;
    g.real = value;
    g.realHistory = History(history, count);
    Global().stats[name] = g;
    return true;
}
