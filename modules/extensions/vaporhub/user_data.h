// The current user's statistics and achievements (requesting and storing
// them, setting stats, unlocking, resetting, toggling and advancing
// achievements, saving an achievement's icon, looping through the
// achievements) and the aggregated statistics of all players with their
// day-by-day history.
#pragma once

#include <cstdint>
#include <string>

namespace vaporhub {

class Extension;
class ExtensionKit;

inline constexpr int32_t kHistoryEntries = 60;

// The module-wide history caches (emptied when the module is unloaded). A
// cached name is kept whole; "cached" tells an empty name from none.
struct UserDataState {
    int32_t globalHistoryDays = 0;
    bool integerHistoryCached = false;
    std::string integerHistoryName;
    int64_t integerHistory[kHistoryEntries] = {};
    bool floatHistoryCached = false;
    std::string floatHistoryName;
    double floatHistory[kHistoryEntries] = {};
};

// Achievement change modes.
enum AchievementMode : int32_t {
    kAchievementUnlock = 0,
    kAchievementReset = 1,
    kAchievementToggle = 2,
    kAchievementProgress = 3,
    kAchievementResetAll = 4,
};

// The actions that start sessions: each joins an identical one still running.
void RequestUserData(Extension& extension);
void ChangeAchievement(Extension& extension, const std::u16string& name, int32_t mode, uint32_t progress = 0,
                       uint32_t maxProgress = 0);
void SaveAchievementIcon(Extension& extension, const std::u16string& name, const std::u16string& path);
// "Store user data": one store at a time.
void StoreUserData(Extension& extension);
// "Loop through achievements": conditions 17 per achievement, then 74.
void LoopAchievements(Extension& extension);
// "Request aggregated stats": days clamped to 0..60; one request at a time.
void RequestAggregatedStats(Extension& extension, int32_t days);

// A floating value truncated toward zero into 32 bits: saturated at the
// limits, 0 for NaN.
int32_t TruncateToInt32(double value);

// Puts the routines of this area into the kit.
void AssignUserDataRoutines(ExtensionKit& kit);

} // namespace vaporhub
