// The client library's leaderboards: boards by name with their sort and
// display methods, one entry per user ranked by the sort (on equal scores the
// earlier upload first), downloads kept by their entries handle until the
// library is reset, and uploads that keep the best score or force theirs.
//
// A find, a download and an upload take effect when they are called; their
// records fall due as the operation's outcome says.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "modules/online_client/back_end.h"
#include "modules/online_client/client_internal.h"
#include "modules/online_client/online_client_control.h"

namespace onlineclient {
namespace {

inline constexpr int32_t kMaxDetails = 64;

struct Entry {
    uint32_t account = 0;
    int32_t score = 0;
    uint64_t order = 0; // when it was set: the earlier first on equal scores
    std::vector<int32_t> details;
};

struct Board {
    std::string name;
    SteamLeaderboard handle = 0;
    int32_t sortMethod = 2;
    int32_t displayType = 1;
    std::vector<Entry> entries; // ranked
};

struct Boards {
    std::vector<Board> boards;
    std::map<SteamLeaderboardEntries, std::vector<std::pair<LeaderboardEntry_t, std::vector<int32_t>>>> downloads;
    SteamLeaderboard nextBoard = 0x100;
    SteamLeaderboardEntries nextEntries = 0x200;
    uint64_t nextOrder = 1;
};

Boards& B() {
    static Boards boards;
    return boards;
}

Board* ByName(const std::string& name) {
    for (Board& b : B().boards)
        if (b.name == name) return &b;
    return nullptr;
}

Board* ByHandle(SteamLeaderboard handle) {
    if (handle == 0) return nullptr;
    for (Board& b : B().boards)
        if (b.handle == handle) return &b;
    return nullptr;
}

void Rank(Board& board) {
    const bool ascending = board.sortMethod == 1;
    std::stable_sort(board.entries.begin(), board.entries.end(), [ascending](const Entry& a, const Entry& b) {
        if (a.score != b.score) return ascending ? a.score < b.score : a.score > b.score;
        return a.order < b.order;
    });
}

// 1 for the first; 0 when the user has no entry.
int32_t RankOf(const Board& board, uint32_t account) {
    for (size_t i = 0; i < board.entries.size(); ++i)
        if (board.entries[i].account == account) return static_cast<int32_t>(i + 1);
    return 0;
}

Board& MakeBoard(const std::string& name, int32_t sortMethod, int32_t displayType) {
    Board b;
    b.name = name;
    b.handle = B().nextBoard++;
    b.sortMethod = sortMethod == 1 ? 1 : 2;
    b.displayType = displayType >= 1 && displayType <= 3 ? displayType : 1;
    B().boards.push_back(std::move(b));
    return B().boards.back();
}

bool Better(const Board& board, int32_t score, int32_t than) {
    return board.sortMethod == 1 ? score < than : score > than;
}

// Sets a user's entry; answers whether the stored score changed.
bool SetEntry(Board& board, uint32_t account, int32_t score, const int32_t* details, int32_t count, bool force) {
    count = std::clamp(count, 0, kMaxDetails);
    auto at = std::find_if(board.entries.begin(), board.entries.end(),
                           [account](const Entry& e) { return e.account == account; });
    if (at != board.entries.end() && !force && !Better(board, score, at->score)) return false;
    const bool changed = at == board.entries.end() || at->score != score;
    if (at == board.entries.end()) at = board.entries.insert(board.entries.end(), Entry{});
    at->account = account;
    if (changed) at->order = B().nextOrder++;
    at->score = score;
    at->details.assign(details && count ? details : nullptr, details && count ? details + count : nullptr);
    Rank(board);
    return changed;
}

std::string Quoted(const char* text) { return std::string("\"") + (text ? text : "") + "\""; }

SteamCallHandle Find(const char* method, const char* name, bool create, int32_t sortMethod, int32_t displayType) {
    const std::string key = name ? name : "";
    Board* board = ByName(key);
    LeaderboardFindResult_t r{};
    const bool makes = !board && create && !key.empty();
    r.board = board ? board->handle : makes ? B().nextBoard : 0;
    r.found = r.board != 0;
    const SteamCallHandle call = StartCallResult(method, r.kCallbackId, RecordBytes(r));
    if (call && makes) MakeBoard(key, sortMethod, displayType);
    std::string line = std::string("SteamUserStats.") + method + "(name=" + Quoted(name);
    if (create) line += ", sort=" + std::to_string(sortMethod) + ", display=" + std::to_string(displayType);
    ClientLog(line + ") = " + std::to_string(call));
    return call;
}

} // namespace

SteamCallHandle LeaderboardUserStats::FindLeaderboard(const char* name) {
    return Find("FindLeaderboard", name, false, 0, 0);
}

SteamCallHandle LeaderboardUserStats::FindOrCreateLeaderboard(const char* name, int32_t sortMethod,
                                                              int32_t displayType) {
    return Find("FindOrCreateLeaderboard", name, true, sortMethod, displayType);
}

SteamCallHandle LeaderboardUserStats::DownloadLeaderboardEntries(SteamLeaderboard handle, int32_t request,
                                                                 int32_t start, int32_t end) {
    Board* board = ByHandle(handle);
    SteamCallHandle call = 0;
    if (board && request >= 0 && request <= 2) {
        const int32_t total = static_cast<int32_t>(board->entries.size());
        const uint32_t me = CurrentAccount();
        std::vector<int32_t> ranks; // 1-based
        if (request == 0) {
            for (int64_t rank = std::max<int64_t>(1, start); rank <= std::min<int64_t>(end, total); ++rank)
                ranks.push_back(static_cast<int32_t>(rank));
        } else if (request == 1) {
            const int32_t mine = RankOf(*board, me);
            if (mine != 0) {
                const int64_t first = std::max<int64_t>(1, int64_t{mine} + start);
                const int64_t last = std::min<int64_t>(total, int64_t{mine} + end);
                for (int64_t rank = first; rank <= last; ++rank) ranks.push_back(static_cast<int32_t>(rank));
            }
        } else {
            for (int32_t rank = 1; rank <= total; ++rank) {
                const uint32_t account = board->entries[static_cast<size_t>(rank - 1)].account;
                if (account == me || IsFriend(account)) ranks.push_back(rank);
            }
        }
        std::vector<std::pair<LeaderboardEntry_t, std::vector<int32_t>>> list;
        for (int32_t rank : ranks) {
            const Entry& e = board->entries[static_cast<size_t>(rank - 1)];
            LeaderboardEntry_t entry{};
            entry.user = SteamIdOfAccount(e.account);
            entry.globalRank = rank;
            entry.score = e.score;
            entry.details = static_cast<int32_t>(e.details.size());
            list.emplace_back(entry, e.details);
        }
        LeaderboardScoresDownloaded_t r{};
        r.board = handle;
        r.entries = B().nextEntries;
        r.count = static_cast<int32_t>(list.size());
        call = StartCallResult("DownloadLeaderboardEntries", r.kCallbackId, RecordBytes(r));
        if (call) B().downloads[B().nextEntries++] = std::move(list);
    }
    char line[200];
    std::snprintf(line, sizeof line,
                  "SteamUserStats.DownloadLeaderboardEntries(board=%" PRIu64 ", request=%d, start=%d, end=%d) = %" PRIu64,
                  handle, request, start, end, call);
    ClientLog(line);
    return call;
}

bool LeaderboardUserStats::GetDownloadedLeaderboardEntry(SteamLeaderboardEntries entries, int32_t index,
                                                         LeaderboardEntry_t* entry, int32_t* details,
                                                         int32_t maxDetails) {
    auto it = B().downloads.find(entries);
    const bool ok = it != B().downloads.end() && index >= 0 && static_cast<size_t>(index) < it->second.size() && entry;
    if (ok) {
        const auto& [e, values] = it->second[static_cast<size_t>(index)];
        *entry = e;
        if (details && maxDetails > 0)
            std::copy_n(values.begin(), std::min(values.size(), static_cast<size_t>(maxDetails)), details);
    }
    char line[160];
    std::snprintf(line, sizeof line, "SteamUserStats.GetDownloadedLeaderboardEntry(entries=%" PRIu64 ", index=%d) = %d",
                  entries, index, ok);
    ClientLog(line);
    return ok;
}

SteamCallHandle LeaderboardUserStats::UploadLeaderboardScore(SteamLeaderboard handle, int32_t method, int32_t score,
                                                             const int32_t* details, int32_t count) {
    Board* board = ByHandle(handle);
    SteamCallHandle call = 0;
    std::string values;
    for (int32_t i = 0; details && i < count; ++i) {
        if (i) values += ',';
        values += std::to_string(details[i]);
    }
    if (board && (method == 1 || method == 2)) {
        const uint32_t me = CurrentAccount();
        LeaderboardScoreUploaded_t r{};
        r.success = 1;
        r.board = handle;
        r.score = score;
        r.previousRank = RankOf(*board, me);
        // The board changes only when the upload is issued.
        Board copy = *board;
        r.changed = SetEntry(copy, me, score, details, count, method == 2);
        r.newRank = RankOf(copy, me);
        call = StartCallResult("UploadLeaderboardScore", r.kCallbackId, RecordBytes(r));
        if (call) *board = std::move(copy);
    }
    ClientLog("SteamUserStats.UploadLeaderboardScore(board=" + std::to_string(handle) + ", method=" +
              std::to_string(method) + ", score=" + std::to_string(score) + ", details=[" + values +
              "], count=" + std::to_string(count) + ") = " + std::to_string(call));
    return call;
}

void ResetLeaderboards() { B() = Boards{}; }

} // namespace onlineclient

using namespace onlineclient;

ONLINE_CLIENT_API bool OnlineClientSetLeaderboard(const char* name, int32_t sortMethod, int32_t displayType) {
    if (!name || !*name) return false;
    if (Board* board = ByName(name)) {
        board->sortMethod = sortMethod == 1 ? 1 : 2;
        board->displayType = displayType >= 1 && displayType <= 3 ? displayType : 1;
        Rank(*board);
    } else {
        MakeBoard(name, sortMethod, displayType);
    }
    return true;
}

ONLINE_CLIENT_API bool OnlineClientSetLeaderboardScore(const char* name, uint32_t account, int32_t score,
                                                       const int32_t* details, int32_t count) {
    Board* board = name ? ByName(name) : nullptr;
    if (!board || account == 0) return false;
    SetEntry(*board, account, score, details, count, true);
    return true;
}

ONLINE_CLIENT_API int32_t OnlineClientLeaderboardRank(const char* name, uint32_t account, int32_t* score) {
    Board* board = name ? ByName(name) : nullptr;
    if (!board) return 0;
    const int32_t rank = RankOf(*board, account);
    if (rank && score) *score = board->entries[static_cast<size_t>(rank - 1)].score;
    return rank;
}
