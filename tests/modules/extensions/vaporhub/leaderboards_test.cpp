// Leaderboards: finds, downloads, uploads with their steps across pump passes,
// the notifications and their conditions, the score loop and the expressions,
// over the client library's static form.
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "modules/extensions/vaporhub/account.h"
#include "modules/extensions/vaporhub/leaderboards.h"
#include "modules/extensions/vaporhub/texts.h"
#include "tests/modules/extensions/vaporhub/feature_fixture.h"

namespace {

using namespace vaporhub;
using vaporhubtest::FeatureTest;
using vaporhubtest::NoOutcome;
using Raised = std::vector<int32_t>;

constexpr uint32_t kMe = 1001, kFriend = 1002;

class VaporhubLeaderboards : public FeatureTest {
protected:
    void SetUp() override {
        FeatureTest::SetUp();
        StartClient();
        Object();
    }
    // "Best" with five users: 2001 50, me 40, friend 30, 2002 20, 2003 10
    // (descending), or the reverse order (ascending).
    void FiveUsers(int32_t sort) {
        ASSERT_TRUE(OnlineClientSetLeaderboard("Best", sort, 1));
        const std::pair<uint32_t, int32_t> scores[] = {{2001, 50}, {kMe, 40}, {kFriend, 30}, {2002, 20}, {2003, 10}};
        for (const auto& [account, score] : scores)
            ASSERT_TRUE(OnlineClientSetLeaderboardScore("Best", account, score, nullptr, 0));
    }
    void Found(const char16_t* name = u"Best") {
        A(36, {T(name)});
        ASSERT_EQ(Tick(), Raised{40});
    }
    // The entries downloaded: (account, rank, score) each.
    std::vector<std::tuple<int32_t, int32_t, int32_t>> Entries(const char16_t* name = u"Best") {
        std::vector<std::tuple<int32_t, int32_t, int32_t>> entries;
        const int32_t total = static_cast<int32_t>(E(43, {T(name)}));
        for (int32_t i = 0; i < total; ++i)
            entries.emplace_back(E(51, {T(name), i}), E(53, {T(name), i}), E(50, {T(name), i}));
        return entries;
    }
};

TEST_F(VaporhubLeaderboards, CodeMappings) {
    const std::tuple<int32_t, int32_t, int32_t, int32_t> cases[] = {
        // value, sort, display, upload method
        {0, 2, 1, 1}, {1, 1, 2, 2}, {2, 2, 3, 1}, {3, 2, 1, 1}, {-1, 2, 1, 1}};
    for (const auto& [value, sort, display, method] : cases) {
        EXPECT_EQ(LeaderboardSortMethod(value), sort) << value;
        EXPECT_EQ(LeaderboardDisplayType(value), display) << value;
        EXPECT_EQ(LeaderboardUploadMethod(value), method) << value;
    }
}

TEST_F(VaporhubLeaderboards, Details) {
    const std::pair<std::u16string, std::vector<int32_t>> cases[] = {
        {u"1,2,,x,5,", {1, 2, 0, 0, 5}},
        {u"", {}},
        {u",", {0}},
        {u" -7, +8 ,9z", {-7, 8, 9}},
        {u"99999999999,-99999999999", {2147483647, -2147483647 - 1}},
    };
    for (const auto& [text, values] : cases) EXPECT_EQ(ParseLeaderboardDetails(text), values);
    std::u16string seventy;
    for (int i = 1; i <= 70; ++i) seventy += FormatInteger(i) + u",";
    const std::vector<int32_t> parsed = ParseLeaderboardDetails(seventy);
    ASSERT_EQ(parsed.size(), 64u);
    EXPECT_EQ(parsed.back(), 64);
}

TEST_F(VaporhubLeaderboards, FindsAndTheirFailures) {
    FiveUsers(2);
    Found();
    EXPECT_EQ(EText(42), u"Best");
    EXPECT_EQ(Object().lastStatus, 1);
    EXPECT_EQ(Object().lastLeaderboardScore, FindLeaderboardRecord(Object(), u"Best"));
    EXPECT_EQ(C(40, {T(u"Best")}), 1);
    EXPECT_EQ(C(40, {T(u"")}), 1);
    EXPECT_EQ(C(40, {T(u"best")}), 0);
    // Found before: the second find ends at once, without the client.
    Found();
    EXPECT_EQ(Count("FindLeaderboard(name=\"Best\")"), 1u);

    // Not found: 23; refused: 47 (on the next pass, the session having ended
    // in the action).
    A(36, {T(u"Nowhere")});
    EXPECT_EQ(Tick(), Raised{41});
    EXPECT_EQ(EText(26), u"statusErrorNotFoundLeaderboard");
    EXPECT_EQ(Object().lastLeaderboardScore, nullptr);
    auto refused = NoOutcome();
    refused.refused = 1;
    OnlineClientQueueOutcome("FindOrCreateLeaderboard", &refused);
    A(43, {T(u"New"), 1, 2});
    EXPECT_EQ(Tick(), Raised{41});
    EXPECT_EQ(EText(26), u"statusErrorFailedToFindLeaderboard");
    // Created with the mapped codes.
    A(43, {T(u"New"), 1, 2});
    EXPECT_EQ(Tick(), Raised{40});
    EXPECT_EQ(Count("FindOrCreateLeaderboard(name=\"New\", sort=1, display=3)"), 2u);
    // An I/O failure reads as not found.
    auto failing = NoOutcome();
    failing.ioFailure = 1;
    ASSERT_TRUE(OnlineClientSetLeaderboard("Other", 1, 1));
    OnlineClientQueueOutcome("FindLeaderboard", &failing);
    A(36, {T(u"Other")});
    EXPECT_EQ(Tick(), Raised{41});
    EXPECT_EQ(Object().lastStatus, 23);
}

TEST_F(VaporhubLeaderboards, DownloadsOverFiveUsers) {
    for (int32_t sort : {2, 1}) {
        SCOPED_TRACE(sort);
        OnlineClientClearLog();
        FiveUsers(sort);
        Object().leaderboards.clear();
        Object().lastLeaderboardScore = nullptr;
        // Never found: 33 at once, even though the board exists.
        A(45, {T(u"Best"), 10, 0});
        EXPECT_EQ(Tick(), Raised{44});
        EXPECT_EQ(Object().lastStatus, 33);
        EXPECT_EQ(EText(42), u"");
        Found();

        // Ten from 0: the range 0 to 10, every entry in rank order.
        A(45, {T(u"Best"), 10, 0});
        EXPECT_EQ(Count("request=0, start=0, end=10"), 1u);
        EXPECT_EQ(Tick(), Raised{45});
        using E3 = std::tuple<int32_t, int32_t, int32_t>;
        const std::vector<E3> descending = {{2001, 1, 50}, {kMe, 2, 40}, {kFriend, 3, 30}, {2002, 4, 20}, {2003, 5, 10}};
        const std::vector<E3> ascending = {{2003, 1, 10}, {2002, 2, 20}, {kFriend, 3, 30}, {kMe, 4, 40}, {2001, 5, 50}};
        EXPECT_EQ(Entries(), sort == 2 ? descending : ascending);
        EXPECT_EQ(EText(52, {T(u"Best"), 2}), u"Quill Friend");
        // Outside the entries, or a name without a record: 0 and empty.
        for (int32_t index : {5, -1}) {
            EXPECT_EQ(E(50, {T(u"Best"), index}), 0) << index;
            EXPECT_EQ(E(53, {T(u"Best"), index}), 0) << index;
            EXPECT_EQ(EText(52, {T(u"Best"), index}), u"") << index;
        }
        EXPECT_EQ(E(43, {T(u"Other")}), 0);
        EXPECT_EQ(E(50, {T(u"Other"), 0}), 0);

        // Two from index 3: the ranks 3 to 5 (the client's range is whole).
        A(45, {T(u"Best"), 2, 3});
        EXPECT_EQ(Count("request=0, start=3, end=5"), 1u);
        Tick();
        EXPECT_EQ(E(43, {T(u"Best")}), 3);
        EXPECT_EQ(E(53, {T(u"Best"), 0}), 3);

        // Around the user: the numbers unchanged as start and end.
        A(46, {T(u"Best"), -1, 1});
        EXPECT_EQ(Count("request=1, start=-1, end=1"), 1u);
        EXPECT_EQ(Tick(), Raised{45});
        const int32_t mine = sort == 2 ? 2 : 4;
        EXPECT_EQ(Entries(), (std::vector<E3>{(sort == 2 ? descending : ascending)[mine - 2],
                                              (sort == 2 ? descending : ascending)[mine - 1],
                                              (sort == 2 ? descending : ascending)[mine]}));
        // Friends: the range from the first, type 2; the user and the friend.
        A(47, {T(u"Best"), 5, 1});
        EXPECT_EQ(Count("request=2, start=1, end=6"), 1u);
        Tick();
        EXPECT_EQ(E(43, {T(u"Best")}), 2);
        // The user's own entry: 0 to 0 around the user.
        A(51, {T(u"Best")});
        EXPECT_EQ(Count("request=1, start=0, end=0"), 1u);
        EXPECT_EQ(Tick(), Raised{45});
        EXPECT_EQ(Entries(), (std::vector<E3>{{kMe, mine, 40}}));
    }
}

TEST_F(VaporhubLeaderboards, DownloadFailures) {
    ASSERT_TRUE(OnlineClientSetLeaderboard("Best", 2, 1));
    ASSERT_TRUE(OnlineClientSetLeaderboardScore("Best", 2001, 5, nullptr, 0));
    Found();
    // No entry of the user: 22.
    A(51, {T(u"Best")});
    EXPECT_EQ(Tick(), Raised{44});
    EXPECT_EQ(EText(26), u"statusErrorNotFoundLeaderboardScore");
    EXPECT_EQ(EText(42), u"Best");
    A(45, {T(u"Best"), 10, 0});
    Tick();
    ASSERT_EQ(E(43, {T(u"Best")}), 1);
    // An I/O failure: 23, and the entries are gone.
    auto failing = NoOutcome();
    failing.ioFailure = 1;
    OnlineClientQueueOutcome("DownloadLeaderboardEntries", &failing);
    A(45, {T(u"Best"), 10, 0});
    EXPECT_EQ(Tick(), Raised{44});
    EXPECT_EQ(Object().lastStatus, 23);
    EXPECT_EQ(E(43, {T(u"Best")}), 0);
    EXPECT_EQ(E(50, {T(u"Best"), 0}), 0);
    // Refused: 48.
    auto refused = NoOutcome();
    refused.refused = 1;
    OnlineClientQueueOutcome("DownloadLeaderboardEntries", &refused);
    A(45, {T(u"Best"), 10, 0});
    EXPECT_EQ(Tick(), Raised{44});
    EXPECT_EQ(Object().lastStatus, 48);
}

// Counts and indexes near the 32-bit limits: the range's end is worked out
// without wrapping and held to the limits, so "everything from rank 1" is
// every entry.
TEST_F(VaporhubLeaderboards, RangesNearTheLimits) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    FiveUsers(2);
    Found();
    struct Row {
        int action;
        int32_t count, first;
        std::string range; // as the client logs it
        int32_t entries;
    };
    const Row rows[] = {
        {45, kMax, 1, "request=0, start=1, end=2147483647", 5},
        {45, kMax, 0, "request=0, start=0, end=2147483647", 5},
        {45, kMax, kMax, "request=0, start=2147483647, end=2147483647", 0},
        {45, 10, kMax - 5, "request=0, start=2147483642, end=2147483647", 0},
        {45, kMin, -1, "request=0, start=-1, end=-2147483648", 0},
        {47, kMax, 1, "request=2, start=1, end=2147483647", 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.range);
        OnlineClientClearLog();
        A(row.action, {T(u"Best"), row.count, row.first});
        EXPECT_EQ(Count(row.range), 1u);
        EXPECT_EQ(Tick(), Raised{45});
        EXPECT_EQ(E(43, {T(u"Best")}), row.entries);
    }
}

// The downloaded record's count is the library's word, never an allocation:
// the entries are read one by one and end at the first the library cannot
// give.
TEST_F(VaporhubLeaderboards, ARecordCountBeyondItsEntries) {
    FiveUsers(2);
    Found();
    A(45, {T(u"Best"), 10, 0});
    ASSERT_EQ(Tick(), Raised{45});
    // The board and entries handles of that download, from the client's log.
    const std::vector<std::string> lines = LogLines("LeaderboardScoresDownloaded_t {board=");
    ASSERT_FALSE(lines.empty());
    unsigned long long board = 0, entries = 0;
    int count = 0;
    ASSERT_EQ(std::sscanf(lines[0].substr(lines[0].find("board=")).c_str(), "board=%llu entries=%llu count=%d", &board,
                          &entries, &count), 3);
    ASSERT_EQ(count, 5);
    for (int32_t claimed : {std::numeric_limits<int32_t>::max(), 7}) {
        SCOPED_TRACE(claimed);
        LeaderboardScoresDownloaded_t r{};
        r.board = board;
        r.entries = entries;
        r.count = claimed;
        auto o = NoOutcome();
        o.record = &r;
        o.recordSize = sizeof r;
        OnlineClientQueueOutcome("DownloadLeaderboardEntries", &o);
        A(45, {T(u"Best"), 10, 0});
        EXPECT_EQ(Tick(), Raised{45});
        EXPECT_EQ(E(43, {T(u"Best")}), 5);
        EXPECT_EQ(E(50, {T(u"Best"), 4}), 10);
    }
}

TEST_F(VaporhubLeaderboards, AnUploadFindsItsBoardFirst) {
    FiveUsers(2);
    A(44, {T(u"Best"), 55, 0});
    // The find went out from the action, the upload waits for it.
    EXPECT_EQ(Count("FindLeaderboard(name=\"Best\")"), 1u);
    EXPECT_EQ(Count("UploadLeaderboardScore"), 0u);
    // Found on this pass (silently), uploaded in its session walk.
    EXPECT_EQ(Tick(), Raised{});
    EXPECT_EQ(Count("UploadLeaderboardScore(board="), 1u);
    EXPECT_EQ(Count("method=1, score=55, details=[], count=0"), 1u);
    // Better score and rank: 43, 49 and 48 in one pass.
    EXPECT_EQ(Tick(), (Raised{43, 49, 48}));
    EXPECT_EQ(E(45), kMe);
    EXPECT_EQ(E(46), 55);
    EXPECT_EQ(E(47), 1);
    EXPECT_EQ(E(49), 2);
    EXPECT_EQ(E(48), 0);
    EXPECT_EQ(EText(44), u"Quill Tester");
    // Kept best: nothing changes, only 43. The board known, the upload goes
    // out from the action.
    A(44, {T(u"Best"), 44, 0});
    EXPECT_EQ(Count("score=44, details"), 1u);
    EXPECT_EQ(Tick(), Raised{43});
    EXPECT_EQ(E(47), 1);
    EXPECT_EQ(E(49), 1);
    EXPECT_EQ(Count("FindLeaderboard(name=\"Best\")"), 1u);
    // Forced (method 1): a lower score, a lower rank, changed.
    A(44, {T(u"Best"), 15, 1});
    EXPECT_EQ(Tick(), (Raised{43, 49, 48}));
    EXPECT_EQ(E(47), 4);
    int32_t score = 0;
    EXPECT_EQ(OnlineClientLeaderboardRank("Best", kMe, &score), 4);
    EXPECT_EQ(score, 15);
}

TEST_F(VaporhubLeaderboards, FindAndUploadInOneEventMakeOneFind) {
    FiveUsers(2);
    A(36, {T(u"Best")});
    A(44, {T(u"Best"), 60, 0});
    EXPECT_EQ(Count("FindLeaderboard(name=\"Best\")"), 1u);
    EXPECT_EQ(Count("UploadLeaderboardScore"), 0u);
    // The find's own notification; the upload goes out in the same pass.
    EXPECT_EQ(Tick(), Raised{40});
    EXPECT_EQ(Count("UploadLeaderboardScore(board="), 1u);
    EXPECT_EQ(Tick(), (Raised{43, 49, 48}));
    EXPECT_EQ(Count("FindLeaderboard(name=\"Best\")"), 1u);
}

TEST_F(VaporhubLeaderboards, UploadFailures) {
    // The upload's own find fails: 42 with its status, and no 41.
    A(44, {T(u"Missing"), 1, 0});
    EXPECT_EQ(Tick(), Raised{42});
    EXPECT_EQ(EText(26), u"statusErrorNotFoundLeaderboard");
    EXPECT_EQ(EText(42), u"Missing");
    // A record whose find failed counts as none: the next upload finds again.
    ASSERT_TRUE(OnlineClientSetLeaderboard("Missing", 2, 1));
    A(44, {T(u"Missing"), 1, 0});
    Tick();
    EXPECT_EQ(Tick(), (Raised{43, 49, 48}));
    EXPECT_EQ(Count("FindLeaderboard(name=\"Missing\")"), 2u);
    // The find refused at once: the upload ends in the action, 42 next pass.
    auto refused = NoOutcome();
    refused.refused = 1;
    OnlineClientQueueOutcome("FindLeaderboard", &refused);
    A(44, {T(u"Third"), 1, 0});
    EXPECT_EQ(Tick(), Raised{42});
    EXPECT_EQ(Object().lastStatus, 47);
    // The upload refused or unsuccessful: 49.
    OnlineClientQueueOutcome("UploadLeaderboardScore", &refused);
    A(44, {T(u"Missing"), 2, 0});
    EXPECT_EQ(Tick(), Raised{42});
    EXPECT_EQ(EText(26), u"statusErrorFailedToUploadLeaderboardScore");
    LeaderboardScoreUploaded_t unsuccessful{};
    auto replaced = NoOutcome();
    replaced.record = &unsuccessful;
    replaced.recordSize = sizeof unsuccessful;
    OnlineClientQueueOutcome("UploadLeaderboardScore", &replaced);
    A(44, {T(u"Missing"), 3, 0});
    EXPECT_EQ(Tick(), Raised{42});
    EXPECT_EQ(Object().lastStatus, 49);
}

TEST_F(VaporhubLeaderboards, UploadDetails) {
    FiveUsers(2);
    Found();
    A(50, {T(u"Best"), 7, T(u"1,2,,x,5,"), 0});
    EXPECT_EQ(Count("details=[1,2,0,0,5], count=5"), 1u);
    std::u16string seventy;
    for (int i = 1; i <= 70; ++i) seventy += FormatInteger(i) + u",";
    A(50, {T(u"Best"), 8, T(seventy), 0});
    EXPECT_EQ(Count("count=64"), 1u);
    // No values: no details.
    A(50, {T(u"Best"), 9, T(u""), 0});
    EXPECT_EQ(Count("score=9, details=[], count=0"), 1u);
}

TEST_F(VaporhubLeaderboards, TheScoreLoop) {
    FiveUsers(2);
    // Without a record or entries: only 47.
    A(48, {T(u"Best")});
    EXPECT_EQ(host.raised, Raised{47});
    Found();
    host.raised.clear();
    A(48, {T(u"Best")});
    EXPECT_EQ(host.raised, Raised{47});
    A(45, {T(u"Best"), 3, 0});
    Tick();
    ASSERT_EQ(E(43, {T(u"Best")}), 3);

    // A loop designates the record while it runs, then restores the last.
    Extension& ext = Object();
    ext.lastLeaderboardScore = nullptr;
    struct Seen {
        int32_t condition, score, rank, previous, index, user;
    };
    std::vector<Seen> seen;
    int restarts = 1, stopAt = -1;
    host.onCondition = [&](int32_t n) {
        seen.push_back({n, static_cast<int32_t>(E(46)), static_cast<int32_t>(E(47)), static_cast<int32_t>(E(49)),
                        static_cast<int32_t>(E(48)), static_cast<int32_t>(E(45))});
        if (n != 46) return;
        if (seen.size() == 2 && restarts-- > 0) A(48, {T(u"Best")}); // 47 at once, then the walk restarts
        if (static_cast<int32_t>(seen.size()) == stopAt) A(49, {T(u"Best")});
    };
    host.raised.clear();
    A(48, {T(u"Best")});
    EXPECT_EQ(host.raised, (Raised{46, 46, 47, 46, 46, 46, 47}));
    ASSERT_EQ(seen.size(), 7u);
    EXPECT_EQ(seen[0].score, 50);
    EXPECT_EQ(seen[0].user, 2001);
    EXPECT_EQ(seen[1].score, 40);
    EXPECT_EQ(seen[1].rank, 2);
    EXPECT_EQ(seen[1].previous, 2);
    EXPECT_EQ(seen[1].index, 1);
    EXPECT_EQ(seen[3].score, 50); // restarted at the first
    EXPECT_EQ(seen[3].index, 0);
    EXPECT_EQ(seen[5].score, 30);
    EXPECT_EQ(seen[5].index, 2);
    EXPECT_EQ(ext.lastLeaderboardScore, nullptr);
    LeaderboardRecord* record = FindLeaderboardRecord(ext, u"Best");
    EXPECT_EQ(record->lastScore, 0);
    EXPECT_EQ(record->looping, 0);

    // Stopped from the second item: 47 follows at once.
    seen.clear();
    stopAt = 2;
    host.raised.clear();
    A(48, {T(u"Best")});
    EXPECT_EQ(host.raised, (Raised{46, 46, 47}));
    host.onCondition = nullptr;
    // A stop outside a loop does nothing.
    A(49, {T(u"Best")});
    host.raised.clear();
    A(48, {T(u"Best")});
    EXPECT_EQ(host.raised, (Raised{46, 46, 46, 47}));
}

TEST_F(VaporhubLeaderboards, NothingBeforeStartUp) {
    Module().steam.ready = false;
    A(36, {T(u"Best")});
    A(44, {T(u"Best"), 1, 0});
    A(48, {T(u"Best")});
    EXPECT_EQ(Object().sessions.size(), 0u);
    EXPECT_EQ(host.raised, Raised{});
    EXPECT_EQ(C(40, {T(u"")}), 0);
    EXPECT_EQ(E(43, {T(u"Best")}), 0);
}

} // namespace
