// The client library's leaderboards: boards ranked by their sort with the
// earlier upload first on equal scores, the download requests and their
// ranges, uploads that keep the best or force, and the details kept.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "tests/modules/online_client/client_fixture.h"

namespace {

using quilltest::Outcome;

constexpr uint32_t kMe = 1001;

struct Receiver {
    void OnFound(LeaderboardFindResult_t* r, bool io) { found = *r, ioFailure = io, ++calls; }
    void OnDownloaded(LeaderboardScoresDownloaded_t* r, bool io) { downloaded = *r, ioFailure = io, ++calls; }
    void OnUploaded(LeaderboardScoreUploaded_t* r, bool io) { uploaded = *r, ioFailure = io, ++calls; }
    LeaderboardFindResult_t found{};
    LeaderboardScoresDownloaded_t downloaded{};
    LeaderboardScoreUploaded_t uploaded{};
    bool ioFailure = false;
    int calls = 0;
};

class ClientLeaderboards : public quilltest::OnlineClientFixture {
protected:
    void SetUp() override {
        OnlineClientFixture::SetUp();
        Start();
        stats_ = SteamUserStats();
        ASSERT_NE(stats_, nullptr);
    }
    SteamLeaderboard Find(const char* name) {
        CCallResult<Receiver, LeaderboardFindResult_t> call;
        call.Set(stats_->FindLeaderboard(name), &r_, &Receiver::OnFound);
        SteamAPI_RunCallbacks();
        return r_.found.found ? r_.found.board : 0;
    }
    // (account, rank, score) of each entry of a download.
    std::vector<std::tuple<uint32_t, int32_t, int32_t>> Download(SteamLeaderboard board, int32_t request, int32_t start,
                                                                int32_t end) {
        CCallResult<Receiver, LeaderboardScoresDownloaded_t> call;
        const SteamCallHandle h = stats_->DownloadLeaderboardEntries(board, request, start, end);
        EXPECT_NE(h, 0u);
        call.Set(h, &r_, &Receiver::OnDownloaded);
        SteamAPI_RunCallbacks();
        std::vector<std::tuple<uint32_t, int32_t, int32_t>> entries;
        for (int32_t i = 0; i < r_.downloaded.count; ++i) {
            LeaderboardEntry_t e{};
            EXPECT_TRUE(stats_->GetDownloadedLeaderboardEntry(r_.downloaded.entries, i, &e, nullptr, 0));
            entries.emplace_back(static_cast<uint32_t>(e.user), e.globalRank, e.score);
        }
        return entries;
    }
    LeaderboardScoreUploaded_t Upload(SteamLeaderboard board, int32_t method, int32_t score,
                                      std::vector<int32_t> details = {}) {
        CCallResult<Receiver, LeaderboardScoreUploaded_t> call;
        const SteamCallHandle h = stats_->UploadLeaderboardScore(board, method, score, details.data(),
                                                                 static_cast<int32_t>(details.size()));
        EXPECT_NE(h, 0u);
        call.Set(h, &r_, &Receiver::OnUploaded);
        SteamAPI_RunCallbacks();
        return r_.uploaded;
    }

    ISteamUserStats* stats_ = nullptr;
    Receiver r_;
};

TEST_F(ClientLeaderboards, FindsAndCreates) {
    EXPECT_EQ(Find("Best"), 0u);
    EXPECT_EQ(r_.calls, 1);
    ASSERT_TRUE(OnlineClientSetLeaderboard("Best", 2, 1));
    const SteamLeaderboard board = Find("Best");
    EXPECT_NE(board, 0u);
    // Find or create: made with its methods, found as it is afterwards.
    CCallResult<Receiver, LeaderboardFindResult_t> call;
    call.Set(stats_->FindOrCreateLeaderboard("Made", 1, 3), &r_, &Receiver::OnFound);
    SteamAPI_RunCallbacks();
    EXPECT_EQ(r_.found.found, 1);
    EXPECT_NE(r_.found.board, board);
    EXPECT_EQ(Find("Made"), r_.found.board);
    // Refused: handle 0, nothing made.
    auto refused = Outcome();
    refused.refused = 1;
    OnlineClientQueueOutcome("FindOrCreateLeaderboard", &refused);
    EXPECT_EQ(stats_->FindOrCreateLeaderboard("Refused", 1, 1), 0u);
    EXPECT_EQ(Find("Refused"), 0u);
    // Unknown boards cannot be downloaded or uploaded to.
    EXPECT_EQ(stats_->DownloadLeaderboardEntries(0, 0, 1, 10), 0u);
    EXPECT_EQ(stats_->UploadLeaderboardScore(12345, 1, 1, nullptr, 0), 0u);
}

TEST_F(ClientLeaderboards, RankingAndRanges) {
    for (int32_t sort : {2, 1}) {
        SCOPED_TRACE(sort);
        OnlineClientReset();
        ASSERT_TRUE(OnlineClientSetRoot(root_.path().c_str()));
        Start();
        stats_ = SteamUserStats();
        ASSERT_TRUE(OnlineClientSetLeaderboard("Best", sort, 1));
        // 2002 and 2003 tie: 2002 uploaded first, ranked first.
        const std::pair<uint32_t, int32_t> scores[] = {{2001, 50}, {kMe, 40}, {2002, 30}, {2003, 30}, {1002, 10}};
        for (const auto& [account, score] : scores) ASSERT_TRUE(OnlineClientSetLeaderboardScore("Best", account, score, nullptr, 0));
        const SteamLeaderboard board = Find("Best");
        using E = std::tuple<uint32_t, int32_t, int32_t>;
        const std::vector<E> all = sort == 2 ? std::vector<E>{{2001, 1, 50}, {kMe, 2, 40}, {2002, 3, 30}, {2003, 4, 30}, {1002, 5, 10}}
                                             : std::vector<E>{{1002, 1, 10}, {2002, 2, 30}, {2003, 3, 30}, {kMe, 4, 40}, {2001, 5, 50}};
        EXPECT_EQ(Download(board, 0, 0, 10), all);
        EXPECT_EQ(Download(board, 0, 2, 3), (std::vector<E>{all[1], all[2]}));
        EXPECT_EQ(Download(board, 0, 6, 9), std::vector<E>{});
        const size_t mine = sort == 2 ? 1 : 3;
        EXPECT_EQ(Download(board, 1, -1, 1), (std::vector<E>{all[mine - 1], all[mine], all[mine + 1]}));
        EXPECT_EQ(Download(board, 1, -5, 0).size(), mine + 1);
        EXPECT_EQ(Download(board, 1, 0, 0), std::vector<E>{all[mine]});
        // Friends: the user and the friends (1002), whatever the range.
        const auto friends = Download(board, 2, 1, 2);
        ASSERT_EQ(friends.size(), 2u);
        // Past the entries, or a download unknown: false.
        LeaderboardEntry_t e{};
        EXPECT_FALSE(stats_->GetDownloadedLeaderboardEntry(r_.downloaded.entries, 2, &e, nullptr, 0));
        EXPECT_FALSE(stats_->GetDownloadedLeaderboardEntry(999, 0, &e, nullptr, 0));
    }
}

TEST_F(ClientLeaderboards, UploadsKeepTheBestOrForce) {
    ASSERT_TRUE(OnlineClientSetLeaderboard("Best", 2, 1));
    ASSERT_TRUE(OnlineClientSetLeaderboardScore("Best", 2001, 50, nullptr, 0));
    const SteamLeaderboard board = Find("Best");
    struct Case {
        int32_t method, score;
        uint8_t changed;
        int32_t newRank, previousRank, stored;
    };
    const Case cases[] = {
        {1, 20, 1, 2, 0, 20},  // first entry
        {1, 10, 0, 2, 2, 20},  // not better: kept
        {1, 60, 1, 1, 2, 60},  // better
        {2, 60, 0, 1, 1, 60},  // forced, the same
        {2, 5, 1, 2, 1, 5},    // forced, worse
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.score);
        const LeaderboardScoreUploaded_t r = Upload(board, c.method, c.score);
        EXPECT_EQ(r.success, 1);
        EXPECT_EQ(r.board, board);
        EXPECT_EQ(r.score, c.score);
        EXPECT_EQ(r.changed, c.changed);
        EXPECT_EQ(r.newRank, c.newRank);
        EXPECT_EQ(r.previousRank, c.previousRank);
        int32_t stored = 0;
        EXPECT_EQ(OnlineClientLeaderboardRank("Best", kMe, &stored), c.newRank);
        EXPECT_EQ(stored, c.stored);
    }
    // Details: at most 64 kept and read back.
    std::vector<int32_t> details(70);
    for (int32_t i = 0; i < 70; ++i) details[static_cast<size_t>(i)] = i + 1;
    Upload(board, 2, 7, details);
    Download(board, 1, 0, 0);
    LeaderboardEntry_t e{};
    std::vector<int32_t> back(80, -1);
    ASSERT_TRUE(stats_->GetDownloadedLeaderboardEntry(r_.downloaded.entries, 0, &e, back.data(), 80));
    EXPECT_EQ(e.details, 64);
    EXPECT_EQ(back[63], 64);
    EXPECT_EQ(back[64], -1);
    // Refused: nothing changes.
    auto refused = Outcome();
    refused.refused = 1;
    OnlineClientQueueOutcome("UploadLeaderboardScore", &refused);
    EXPECT_EQ(stats_->UploadLeaderboardScore(board, 2, 99, nullptr, 0), 0u);
    int32_t stored = 0;
    OnlineClientLeaderboardRank("Best", kMe, &stored);
    EXPECT_EQ(stored, 7);
}

} // namespace
