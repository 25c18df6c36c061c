// Leaderboards: one record per leaderboard name the object was asked to find,
// the find, download and upload sessions, their notifications, the score loop
// and the routines over them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "modules/online_client/online_client.h"

namespace vaporhub {

class Extension;
class ExtensionKit;

struct LeaderboardRecord {
    std::u16string name;          // whole; the list is searched by exact comparison
    SteamLeaderboard handle = 0;  // 0 until found
    int32_t entryCount = 0;
    std::vector<LeaderboardEntry_t> entries; // the last download
    int32_t lastScore = 0;
    uint8_t lastScoreHasUser = 0;
    SteamId lastScoreUser = 0;
    int32_t lastRank = 0;
    int32_t previousRank = 0;
    uint8_t scoreChanged = 0;
    int32_t loopIndex = 0;
    uint8_t looping = 0;
    uint8_t loopRestart = 0;
    uint8_t loopStop = 0;
    int32_t loopCounter = 0;
};

// The record of the name, or null.
LeaderboardRecord* FindLeaderboardRecord(Extension& extension, const std::u16string& name);

// The client's codes of the application's sort method, display type and
// upload method.
int32_t LeaderboardSortMethod(int32_t value);
int32_t LeaderboardDisplayType(int32_t value);
int32_t LeaderboardUploadMethod(int32_t value);

// The details of an upload: the text's comma-separated decimal values (an
// empty last piece does not count, a piece without digits reads 0), at most
// the first 64.
std::vector<int32_t> ParseLeaderboardDetails(const std::u16string& text);

// The actions: each adds a new session, started at once.
void FindLeaderboard(Extension& extension, const std::u16string& name, bool create, int32_t sortMethod,
                     int32_t displayType);
void UploadLeaderboardScore(Extension& extension, const std::u16string& name, int32_t score, int32_t method,
                            std::vector<int32_t> details);
// Requests: 0 a global range, 1 around the user, 2 friends, 3 the user's own
// entry.
void DownloadLeaderboard(Extension& extension, const std::u16string& name, int32_t request, int32_t first,
                         int32_t count, int32_t after);
// Raises condition 46 for each downloaded entry and 47 at the end, at once.
void LoopLeaderboardScores(Extension& extension, const std::u16string& name);

// Puts the routines of this area into the kit (the last-score expressions
// 44-49 among them).
void AssignLeaderboardRoutines(ExtensionKit& kit);

} // namespace vaporhub
