// The client's statistics and achievements: typed statistics, achievements in
// definition order with their texts, icons and unlock times, storing and
// requesting through the delivery queue, and the aggregated statistics.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "modules/online_client/back_end.h"
#include "tests/modules/online_client/client_fixture.h"

namespace {

using onlineclient::kBuiltInAppId;
using quilltest::Outcome;

// Every statistics record delivered, as text.
struct Receiver {
    void Received(UserStatsReceived_t* r) { log.push_back("received " + std::to_string(r->result)); }
    void Stored(UserStatsStored_t* r) { log.push_back("stored " + std::to_string(r->result)); }
    void Achievement(UserAchievementStored_t* r) {
        log.push_back("achievement " + std::string(r->name) + " " + std::to_string(r->curProgress) + "/" +
                      std::to_string(r->maxProgress));
    }
    void Icon(UserAchievementIconFetched_t* r) {
        log.push_back("icon " + std::string(r->name) + " " + std::to_string(r->icon != 0) + " achieved " +
                      std::to_string(r->achieved));
        lastIcon = r->icon;
    }
    void Global(GlobalStatsReceived_t* r, bool io) {
        log.push_back("global " + std::to_string(r->result) + (io ? " io" : "") +
                      (r->gameId == kBuiltInAppId ? "" : " other"));
    }

    std::vector<std::string> log;
    int32_t lastIcon = 0;
    CCallback<Receiver, UserStatsReceived_t> received{this, &Receiver::Received};
    CCallback<Receiver, UserStatsStored_t> stored{this, &Receiver::Stored};
    CCallback<Receiver, UserAchievementStored_t> achievement{this, &Receiver::Achievement};
    CCallback<Receiver, UserAchievementIconFetched_t> icon{this, &Receiver::Icon};
    CCallResult<Receiver, GlobalStatsReceived_t> global;
};

using Log = std::vector<std::string>;

class UserStats : public quilltest::OnlineClientFixture {
protected:
    void SetUp() override {
        OnlineClientFixture::SetUp();
        ASSERT_TRUE(OnlineClientDefineStat("kills", kStatInteger, 3));
        ASSERT_TRUE(OnlineClientDefineStat("distance", kStatFloat, 1.5));
        ASSERT_TRUE(OnlineClientDefineStat("speed", kStatAverageRate, 99));
        ASSERT_TRUE(OnlineClientDefineAchievement("first", "First steps", "Walk", false, kIconReady));
        ASSERT_TRUE(OnlineClientDefineAchievement("secret", "Secret", "Find it", true, kIconFetching));
        ASSERT_TRUE(OnlineClientDefineAchievement("plain", "", "", false, kIconNone));
        Start();
        rx = std::make_unique<Receiver>();
        stats = SteamUserStats();
        ASSERT_NE(stats, nullptr);
    }
    void Run() { SteamAPI_RunCallbacks(); }

    ISteamUserStats* stats = nullptr;
    std::unique_ptr<Receiver> rx; // registered after the fixture's reset
};

TEST_F(UserStats, StatisticsByTypeAndTheWrongTypeAnswersFalse) {
    int32_t i = -1;
    float f = -1;
    EXPECT_TRUE(stats->GetStat("kills", &i));
    EXPECT_EQ(i, 3);
    EXPECT_FALSE(stats->GetStat("kills", &f));
    EXPECT_TRUE(stats->GetStat("distance", &f));
    EXPECT_FLOAT_EQ(f, 1.5f);
    EXPECT_FALSE(stats->GetStat("distance", &i));
    EXPECT_TRUE(stats->GetStat("speed", &f));
    EXPECT_EQ(f, 0.0f) << "an average rate starts at 0";
    EXPECT_FALSE(stats->GetStat("speed", &i));
    i = 77;
    EXPECT_FALSE(stats->GetStat("nothing", &i));
    EXPECT_EQ(i, 77) << "untouched";
    EXPECT_FALSE(stats->GetStat(nullptr, &i));

    EXPECT_TRUE(stats->SetStat("kills", 9));
    EXPECT_FALSE(stats->SetStat("kills", 9.5f));
    EXPECT_TRUE(stats->SetStat("distance", 2.25f));
    EXPECT_FALSE(stats->SetStat("distance", 2));
    EXPECT_FALSE(stats->SetStat("speed", 2.0f)) << "a rate is only updated";
    EXPECT_FALSE(stats->UpdateAvgRateStat("distance", 1, 1));
    EXPECT_TRUE(stats->UpdateAvgRateStat("speed", 30, 2));
    EXPECT_TRUE(stats->UpdateAvgRateStat("speed", 10, 3));
    EXPECT_FALSE(stats->UpdateAvgRateStat("speed", 10, 0)) << "no length";
    EXPECT_TRUE(stats->GetStat("kills", &i));
    EXPECT_EQ(i, 9);
    EXPECT_TRUE(stats->GetStat("distance", &f));
    EXPECT_FLOAT_EQ(f, 2.25f);
    EXPECT_TRUE(stats->GetStat("speed", &f));
    EXPECT_FLOAT_EQ(f, 8.0f) << "40 over 5";

    // Reset: the initial values come back, current and stored.
    EXPECT_TRUE(stats->ResetAllStats(false));
    EXPECT_TRUE(stats->GetStat("kills", &i));
    EXPECT_EQ(i, 3);
    EXPECT_TRUE(stats->GetStat("speed", &f));
    EXPECT_EQ(f, 0.0f);
}

TEST_F(UserStats, ValuesAreStoredAndRequestedBackThroughTheQueue) {
    ASSERT_TRUE(stats->SetStat("kills", 5));
    ASSERT_TRUE(stats->StoreStats());
    double stored = 0;
    ASSERT_TRUE(OnlineClientStoredStat("kills", &stored));
    EXPECT_EQ(stored, 3) << "nothing is stored before the record";
    Run();
    EXPECT_EQ(rx->log, (Log{"stored 1"}));
    ASSERT_TRUE(OnlineClientStoredStat("kills", &stored));
    EXPECT_EQ(stored, 5);

    // A value set since is lost when the stored ones are requested again.
    ASSERT_TRUE(stats->SetStat("kills", 7));
    ASSERT_TRUE(stats->RequestCurrentStats());
    int32_t i = 0;
    ASSERT_TRUE(stats->GetStat("kills", &i));
    EXPECT_EQ(i, 7);
    Run();
    ASSERT_TRUE(stats->GetStat("kills", &i));
    EXPECT_EQ(i, 5);

    // A failed store keeps the old values; a failed request keeps the current ones.
    OnlineClientOutcome fail = Outcome();
    fail.result = kResultFail;
    OnlineClientQueueOutcome("store", &fail);
    OnlineClientQueueOutcome("stats", &fail);
    ASSERT_TRUE(stats->SetStat("kills", 11));
    ASSERT_TRUE(stats->StoreStats());
    ASSERT_TRUE(stats->SetStat("kills", 12));
    ASSERT_TRUE(stats->RequestCurrentStats());
    Run();
    EXPECT_EQ(rx->log, (Log{"stored 1", "received 1", "stored 2", "received 2"}));
    ASSERT_TRUE(OnlineClientStoredStat("kills", &stored));
    EXPECT_EQ(stored, 5);
    ASSERT_TRUE(stats->GetStat("kills", &i));
    EXPECT_EQ(i, 12);

    // Refused: false, nothing posted.
    OnlineClientOutcome refuse = Outcome();
    refuse.refused = 1;
    OnlineClientQueueOutcome("store", &refuse);
    OnlineClientQueueOutcome("stats", &refuse);
    EXPECT_FALSE(stats->StoreStats());
    EXPECT_FALSE(stats->RequestCurrentStats());
    EXPECT_EQ(OnlineClientPendingCount(), 0);
}

TEST_F(UserStats, AchievementsInDefinitionOrderWithTheirTexts) {
    EXPECT_EQ(stats->GetNumAchievements(), 3u);
    EXPECT_STREQ(stats->GetAchievementName(0), "first");
    EXPECT_STREQ(stats->GetAchievementName(1), "secret");
    EXPECT_STREQ(stats->GetAchievementName(2), "plain");
    EXPECT_STREQ(stats->GetAchievementName(3), "");
    EXPECT_STREQ(stats->GetAchievementDisplayAttribute("first", "name"), "First steps");
    EXPECT_STREQ(stats->GetAchievementDisplayAttribute("first", "desc"), "Walk");
    EXPECT_STREQ(stats->GetAchievementDisplayAttribute("first", "hidden"), "0");
    EXPECT_STREQ(stats->GetAchievementDisplayAttribute("secret", "hidden"), "1");
    EXPECT_STREQ(stats->GetAchievementDisplayAttribute("first", "other"), "");
    EXPECT_STREQ(stats->GetAchievementDisplayAttribute("nothing", "name"), "");
    // Redefining keeps the place; names must fit a record.
    EXPECT_TRUE(OnlineClientDefineAchievement("first", "Again", "", false, kIconReady));
    EXPECT_STREQ(stats->GetAchievementName(0), "first");
    EXPECT_STREQ(stats->GetAchievementDisplayAttribute("first", "name"), "Again");
    EXPECT_FALSE(OnlineClientDefineAchievement(std::string(128, 'a').c_str(), "", "", false, kIconReady));
    EXPECT_TRUE(OnlineClientDefineAchievement(std::string(127, 'a').c_str(), "", "", false, kIconReady));
    EXPECT_FALSE(OnlineClientDefineAchievement("", "", "", false, kIconReady));
    EXPECT_FALSE(OnlineClientDefineAchievement("x", "", "", false, 5));
    EXPECT_FALSE(OnlineClientDefineStat("x", 3, 0));
}

TEST_F(UserStats, UnlocksOnTheClockAndTheirStoredRecords) {
    clock_.Set(42500);
    bool achieved = true;
    uint32_t time = 9;
    EXPECT_FALSE(stats->GetAchievement("nothing", &achieved));
    EXPECT_FALSE(stats->SetAchievement("nothing"));
    EXPECT_FALSE(stats->ClearAchievement("nothing"));
    ASSERT_TRUE(stats->GetAchievementAndUnlockTime("first", &achieved, &time));
    EXPECT_FALSE(achieved);
    EXPECT_EQ(time, 0u);
    ASSERT_TRUE(stats->SetAchievement("first"));
    ASSERT_TRUE(stats->SetAchievement("secret"));
    ASSERT_TRUE(stats->SetAchievement("first")) << "already: no second unlock";
    ASSERT_TRUE(stats->GetAchievementAndUnlockTime("first", &achieved, &time));
    EXPECT_TRUE(achieved);
    EXPECT_EQ(time, kClientClockEpoch + 42);
    EXPECT_EQ(OnlineClientUnixTime(), kClientClockEpoch + 42);

    // The unlock records follow a successful store, at the next delivery.
    ASSERT_TRUE(stats->StoreStats());
    Run();
    EXPECT_EQ(rx->log, (Log{"stored 1"}));
    Run();
    EXPECT_EQ(rx->log, (Log{"stored 1", "achievement first 0/0", "achievement secret 0/0"}));
    ASSERT_TRUE(stats->StoreStats());
    Run();
    Run();
    EXPECT_EQ(rx->log.size(), 4u) << "each unlock once";

    // A failed store keeps its unlocks for the next one.
    rx->log.clear();
    ASSERT_TRUE(stats->SetAchievement("plain"));
    OnlineClientOutcome fail = Outcome();
    fail.result = kResultFail;
    OnlineClientQueueOutcome("store", &fail);
    ASSERT_TRUE(stats->StoreStats());
    Run();
    Run();
    ASSERT_TRUE(stats->StoreStats());
    Run();
    Run();
    EXPECT_EQ(rx->log, (Log{"stored 2", "stored 1", "achievement plain 0/0"}));

    // Progress: a record of its own, false for an undefined name.
    rx->log.clear();
    EXPECT_TRUE(stats->IndicateAchievementProgress("secret", 3, 10));
    EXPECT_FALSE(stats->IndicateAchievementProgress("nothing", 3, 10));
    Run();
    EXPECT_EQ(rx->log, (Log{"achievement secret 3/10"}));

    // Clearing, and a reset with and without the achievements.
    ASSERT_TRUE(stats->ClearAchievement("secret"));
    ASSERT_TRUE(stats->GetAchievement("secret", &achieved));
    EXPECT_FALSE(achieved);
    ASSERT_TRUE(stats->ResetAllStats(false));
    ASSERT_TRUE(stats->GetAchievement("first", &achieved));
    EXPECT_TRUE(achieved);
    ASSERT_TRUE(stats->ResetAllStats(true));
    ASSERT_TRUE(stats->GetAchievement("first", &achieved));
    EXPECT_FALSE(achieved);
    ASSERT_TRUE(stats->RequestCurrentStats());
    Run();
    ASSERT_TRUE(stats->GetAchievement("first", &achieved));
    EXPECT_FALSE(achieved) << "the stored state was reset too";
}

TEST_F(UserStats, IconsReadyFetchingAndNone) {
    const int32_t ready = stats->GetAchievementIcon("first");
    EXPECT_GT(ready, 0);
    EXPECT_EQ(stats->GetAchievementIcon("first"), ready);
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(SteamUtils()->GetImageSize(ready, &w, &h));
    EXPECT_EQ(w, 64u);
    EXPECT_EQ(h, 64u);
    EXPECT_EQ(stats->GetAchievementIcon("nothing"), 0);
    EXPECT_EQ(OnlineClientPendingCount(), 0);

    // Fetching: 0 (one fetch at a time), then the record brings the image.
    ASSERT_TRUE(OnlineClientSetAchieved("secret", true));
    EXPECT_EQ(stats->GetAchievementIcon("secret"), 0);
    EXPECT_EQ(stats->GetAchievementIcon("secret"), 0);
    EXPECT_EQ(OnlineClientPendingCount(), 1);
    Run();
    EXPECT_EQ(rx->log, (Log{"icon secret 1 achieved 1"}));
    EXPECT_EQ(stats->GetAchievementIcon("secret"), rx->lastIcon);

    // None: the fetch brings 0, and a later ask fetches again.
    EXPECT_EQ(stats->GetAchievementIcon("plain"), 0);
    Run();
    EXPECT_EQ(rx->log.back(), "icon plain 0 achieved 0");
    EXPECT_EQ(stats->GetAchievementIcon("plain"), 0);
    EXPECT_EQ(OnlineClientPendingCount(), 1);

    // Refused: nothing posted.
    Run();
    OnlineClientOutcome refuse = Outcome();
    refuse.refused = 1;
    OnlineClientQueueOutcome("icon", &refuse);
    EXPECT_EQ(stats->GetAchievementIcon("plain"), 0);
    EXPECT_EQ(OnlineClientPendingCount(), 0);
}

TEST_F(UserStats, AggregatedStatisticsOnlyAfterASuccessfulRequest) {
    std::vector<int64_t> longHistory(70);
    for (size_t i = 0; i < longHistory.size(); ++i) longHistory[i] = static_cast<int64_t>(100 + i);
    const double realHistory[] = {0.5, 1.5, 2.5};
    ASSERT_TRUE(OnlineClientSetGlobalStatInteger("total", 1234567890123, longHistory.data(), 70));
    ASSERT_TRUE(OnlineClientSetGlobalStatFloat("average", 2.75, realHistory, 3));
    int64_t i = 0;
    double d = 0;
    EXPECT_FALSE(stats->GetGlobalStat("total", &i)) << "before any request";

    // A failed request, then an I/O failure: still nothing.
    OnlineClientOutcome fail = Outcome();
    fail.result = kResultFail;
    OnlineClientQueueOutcome("globalstats", &fail);
    OnlineClientOutcome io = Outcome();
    io.ioFailure = 1;
    OnlineClientQueueOutcome("globalstats", &io);
    for (int n = 0; n < 2; ++n) {
        const SteamCallHandle call = stats->RequestGlobalStats(10);
        ASSERT_NE(call, 0u);
        rx->global.Set(call, rx.get(), &Receiver::Global);
        Run();
    }
    EXPECT_EQ(rx->log, (Log{"global 2", "global 1 io"}));
    EXPECT_FALSE(stats->GetGlobalStat("total", &i));

    const SteamCallHandle call = stats->RequestGlobalStats(100);
    rx->global.Set(call, rx.get(), &Receiver::Global);
    Run();
    EXPECT_EQ(rx->log.back(), "global 1");
    ASSERT_TRUE(stats->GetGlobalStat("total", &i));
    EXPECT_EQ(i, 1234567890123);
    EXPECT_FALSE(stats->GetGlobalStat("total", &d)) << "the other form";
    ASSERT_TRUE(stats->GetGlobalStat("average", &d));
    EXPECT_EQ(d, 2.75);
    EXPECT_FALSE(stats->GetGlobalStat("nothing", &d));

    // History: 60 entries at most, fewer when the buffer or the request is smaller.
    std::vector<int64_t> out(80, -1);
    EXPECT_EQ(stats->GetGlobalStatHistory("total", out.data(), 480), 60);
    EXPECT_EQ(out[0], 100);
    EXPECT_EQ(out[59], 159);
    EXPECT_EQ(out[60], -1);
    EXPECT_EQ(stats->GetGlobalStatHistory("total", out.data(), 80), 10);
    std::vector<double> real(60);
    EXPECT_EQ(stats->GetGlobalStatHistory("average", real.data(), 480), 3);
    EXPECT_EQ(real[2], 2.5);
    EXPECT_EQ(stats->GetGlobalStatHistory("total", real.data(), 480), 0) << "the other form";
    const SteamCallHandle fewer = stats->RequestGlobalStats(2);
    rx->global.Set(fewer, rx.get(), &Receiver::Global);
    Run();
    EXPECT_EQ(stats->GetGlobalStatHistory("total", out.data(), 480), 2);

    // Refused: handle 0.
    OnlineClientOutcome refuse = Outcome();
    refuse.refused = 1;
    OnlineClientQueueOutcome("globalstats", &refuse);
    EXPECT_EQ(stats->RequestGlobalStats(5), 0u);
}

TEST_F(UserStats, EachApplicationAndUserHasItsOwnValues) {
    ASSERT_TRUE(stats->SetStat("kills", 40));
    ASSERT_TRUE(stats->SetAchievement("first"));
    OnlineClientSetUser(555, "Other", true);
    int32_t i = 0;
    EXPECT_FALSE(stats->GetStat("kills", &i)) << "nothing defined for this user";
    EXPECT_EQ(stats->GetNumAchievements(), 0u);
    OnlineClientSetUser(onlineclient::kBuiltInAccount, "Back", true);
    ASSERT_TRUE(stats->GetStat("kills", &i));
    EXPECT_EQ(i, 40);
    OnlineClientReset();
    ASSERT_TRUE(OnlineClientSetRoot(root_.path().c_str()));
    Start();
    EXPECT_EQ(SteamUserStats()->GetNumAchievements(), 0u) << "a reset forgets them";
}

TEST_F(UserStats, RecordsCanBePostedAndOverridden) {
    UserAchievementIconFetched_t r{};
    std::strcpy(r.name, "first");
    r.icon = 7;
    ASSERT_TRUE(OnlineClientPost(r.kCallbackId, &r, sizeof r));
    EXPECT_FALSE(OnlineClientPost(r.kCallbackId, &r, sizeof r - 1));
    UserStatsStored_t stored{};
    stored.gameId = 0x100000000ull | kBuiltInAppId;
    stored.result = kResultInvalidParam;
    OnlineClientOutcome other = Outcome();
    other.record = &stored;
    other.recordSize = sizeof stored;
    OnlineClientQueueOutcome("store", &other);
    ASSERT_TRUE(stats->StoreStats());
    Run();
    EXPECT_EQ(rx->log, (Log{"icon first 1 achieved 0", "stored 8"}));
    EXPECT_EQ(rx->lastIcon, 7);
    EXPECT_FALSE(LogLines("UserStatsStored_t {gameId=0x00000001000003e8 result=8}").empty());
}

} // namespace
