/*
 * Runs Steam leaderboards for the extension: finding boards, uploading scores, downloading entries
 * and looping over them. An action routine reads its values and, if Steam is ready, adds a
 * session, which makes one Steam call and ends with a status code. On its end the session posts
 * notifications, and triggering one sets the extension's last leaderboard name, record and status
 * before its condition is raised. The expression routines then read that record. Boards live in
 * extension.leaderboards, keyed by name, and a record's handle stays 0 until a find succeeds, so a
 * download needs an earlier find while an upload makes its own.
 */
#include "modules/extensions/vaporhub/leaderboards.h"

#include <algorithm>
#include <limits>
#include <new>

#include "modules/extensions/vaporhub/account.h"
#include "modules/extensions/vaporhub/extension.h"
#include "modules/extensions/vaporhub/kit.h"
#include "modules/extensions/vaporhub/module_state.h"
#include "modules/extensions/vaporhub/texts.h"

namespace vaporhub {

namespace {

// Steam's limit on detail values per score; both the parser and UploadLeaderboardScore hold to it.
inline constexpr size_t kMaxDetails = 64;
// The most entries one download keeps (32 bytes each).
inline constexpr int32_t kMaxDownloadedEntries = 1 << 20;

// Checked at the entry points, which then do nothing or give null, 0 or an empty text, so sessions
// are created only while Steam is up.
bool Ready() { return Module().steam.ready; }

// Copies the text, because the runtime owns the original and a session outlives the call. Null
// values or a null text give an empty string.
std::u16string TextAt(const intptr_t* values, int i) {
    const auto* text = values ? reinterpret_cast<const char16_t*>(values[i]) : nullptr;
    return text ? std::u16string(text) : std::u16string();
}

// Keeps the low 32 bits of the value; 0 when there are no values.
int32_t IntAt(const intptr_t* values, int i) { return values ? static_cast<int32_t>(values[i]) : 0; }

// The end of a range of count entries from first, worked out in 64 bits and
// held to the 32-bit limits: "everything from rank 1" is 1 and the largest
// count, not a sum that wraps below its start.
int32_t RangeEnd(int32_t first, int32_t count) {
    // With first 1 and count 2147483647 the sum is 2147483648, which is held to 2147483647.
    const int64_t end = int64_t{first} + int64_t{count};
    return static_cast<int32_t>(std::clamp<int64_t>(end, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// ---- notifications ----

// Every leaderboard notification names its board; Trigger sets the last
// leaderboard's name, its record (looked up again) and the status.
class LeaderboardNotification : public ApiNotification {
public:
    // The condition number must be one of those AssignLeaderboardRoutines fills, 40 to 49.
    LeaderboardNotification(int32_t condition, std::u16string name_, ApiStatus status_)
        : ApiNotification(condition), name(std::move(name_)), status(status_) {}
    // The shared state is set first and the base called last, so that events raised by the base
    // already read this board's values. The record is found by name at this moment, not carried
    // from the session.
    void Trigger(Extension& extension) override {
        extension.lastLeaderboardName = name;
        extension.lastLeaderboardScore = recordKept ? FindLeaderboardRecord(extension, name) : nullptr;
        extension.lastStatus = status;
        Apply(extension.lastLeaderboardScore);
        ApiNotification::Trigger(extension);
    }
    // Hook for subclasses that write into the record before the condition is raised. It receives
    // null when the record is missing or not kept.
    virtual void Apply(LeaderboardRecord*) {}

    std::u16string name;
    ApiStatus status;
    // When false, lastLeaderboardScore becomes null, and the last-score expressions then answer 0
    // or an empty text.
    bool recordKept = true;
};

class ApiNotificationLeaderboardFindOrCreateSuccess : public LeaderboardNotification {
public:
    explicit ApiNotificationLeaderboardFindOrCreateSuccess(std::u16string name_)
        : LeaderboardNotification(40, std::move(name_), kStatusSuccess) {}
};

class ApiNotificationLeaderboardFindOrCreateError : public LeaderboardNotification {
public:
    // A failed find still leaves a record with handle 0 in the list; dropping it here keeps events
    // from reading a board that was not found.
    ApiNotificationLeaderboardFindOrCreateError(std::u16string name_, ApiStatus status_)
        : LeaderboardNotification(41, std::move(name_), status_) {
        recordKept = false;
    }
};

// An upload's outcome: the record's last score becomes the current user's.
class ApiNotificationLeaderboardUploadSuccess : public LeaderboardNotification {
public:
    // The condition is a parameter so that the score-changed (49) and rank-changed (48)
    // notifications can reuse the same fields and Apply.
    ApiNotificationLeaderboardUploadSuccess(std::u16string name_, int32_t score_, uint8_t changed_, int32_t newRank_,
                                            int32_t previousRank_, int32_t condition = 43)
        : LeaderboardNotification(condition, std::move(name_), kStatusSuccess), score(score_), changed(changed_),
          newRank(newRank_), previousRank(previousRank_) {}
    // Overwrites the last-score fields, including any left by a loop, which is why loopIndex goes
    // back to 0. Without a user interface the user id is 0, though lastScoreHasUser is still set.
    void Apply(LeaderboardRecord* record) override {
        if (!record) return;
        ISteamUser* user = SteamUser();
        record->loopIndex = 0;
        record->lastScore = score;
        record->lastScoreHasUser = 1;
        record->lastScoreUser = user ? user->GetSteamID() : 0;
        record->scoreChanged = changed;
        record->lastRank = newRank;
        record->previousRank = previousRank;
    }
    int32_t score;
    uint8_t changed;
    int32_t newRank;
    int32_t previousRank;
};

// Posted only when the upload changed the score, hence the fixed 1 for changed.
class ApiNotificationLeaderboardScoreChanged : public ApiNotificationLeaderboardUploadSuccess {
public:
    ApiNotificationLeaderboardScoreChanged(std::u16string name_, int32_t score_, int32_t newRank_, int32_t previousRank_)
        : ApiNotificationLeaderboardUploadSuccess(std::move(name_), score_, 1, newRank_, previousRank_, 49) {}
};

// Carries the changed flag as uploaded, since it is posted on a difference in rank alone.
class ApiNotificationLeaderboardRankChanged : public ApiNotificationLeaderboardUploadSuccess {
public:
    ApiNotificationLeaderboardRankChanged(std::u16string name_, int32_t score_, uint8_t changed_, int32_t newRank_,
                                          int32_t previousRank_)
        : ApiNotificationLeaderboardUploadSuccess(std::move(name_), score_, changed_, newRank_, previousRank_, 48) {}
};

// The record is kept, so its last-score fields still show whatever an earlier event or loop left
// there.
class ApiNotificationLeaderboardUploadError : public LeaderboardNotification {
public:
    ApiNotificationLeaderboardUploadError(std::u16string name_, ApiStatus status_)
        : LeaderboardNotification(42, std::move(name_), status_) {}
};

class ApiNotificationLeaderboardDownloadSuccess : public LeaderboardNotification {
public:
    explicit ApiNotificationLeaderboardDownloadSuccess(std::u16string name_)
        : LeaderboardNotification(45, std::move(name_), kStatusSuccess) {}
};

class ApiNotificationLeaderboardDownloadError : public LeaderboardNotification {
public:
    ApiNotificationLeaderboardDownloadError(std::u16string name_, ApiStatus status_)
        : LeaderboardNotification(44, std::move(name_), status_) {}
};

// ---- sessions ----

class ApiSessionLeaderboardFindOrCreate : public ApiSession {
public:
    ApiSessionLeaderboardFindOrCreate(const std::u16string& name_, Extension* owner, uint8_t posts, bool create_,
                                      int32_t sortMethod_, int32_t displayType_)
        : ApiSession(name_, owner, posts), name(name_), create(create_), sortMethod(sortMethod_),
          displayType(displayType_) {}
    int32_t GetType() const override { return kSessionLeaderboardFindOrCreate; }
    // The record is created before Steam answers, so a later find of the same name reuses it
    // instead of adding a second one. Sessions and lastLeaderboardScore point into this list, so
    // its elements must not move when it grows.
    void Start() override {
        record = FindLeaderboardRecord(*owner, name);
        if (!record) {
            owner->leaderboards.emplace_back();
            record = &owner->leaderboards.back();
            record->name = name;
        }
        // The board was found before: its handle is still good for this session, and no Steam call
        // is made.
        if (record->handle != 0) {
            Finish(kStatusSuccess);
            return;
        }
        ISteamUserStats* stats = SteamUserStats();
        const std::string utf8 = WideToUtf8Static(name);
        // Stays 0 both when there is no stats interface and when Steam refuses the call; either
        // way the session ends with 47.
        SteamCallHandle h = 0;
        if (stats)
            h = create ? stats->FindOrCreateLeaderboard(utf8.c_str(), sortMethod, displayType)
                       : stats->FindLeaderboard(utf8.c_str());
        if (h == 0) {
            Finish(47);
            return;
        }
        call.Set(h, this, &ApiSessionLeaderboardFindOrCreate::OnFound);
    }
    // Success needs all three: a result, its found flag and no transport failure. Otherwise the
    // handle is left at 0, so a later find asks Steam again.
    void OnFound(LeaderboardFindResult_t* result, bool ioFailure) {
        if (result && result->found && !ioFailure) {
            if (record) record->handle = result->board;
            Finish(kStatusSuccess);
        } else {
            Finish(23);
        }
    }
    void Notify() override {
        if (status == kStatusSuccess) Post(new ApiNotificationLeaderboardFindOrCreateSuccess(name));
        else Post(new ApiNotificationLeaderboardFindOrCreateError(name, status));
    }

    CCallResult<ApiSessionLeaderboardFindOrCreate, LeaderboardFindResult_t> call;
    std::u16string name;
    bool create;
    int32_t sortMethod;
    int32_t displayType;
    // Read by a waiting upload when this session finishes, which spares it a second lookup by
    // name.
    LeaderboardRecord* record = nullptr;
};

// Downloads entries into its own buffer and hands them to the record only in OnStop, so the
// record's previous entries remain readable while the call is running. The request is 0 for a
// range, 1 for entries around the user, 2 for friends and 3 for the user's own entry.
class ApiSessionLeaderboardDownload : public ApiSession {
public:
    ApiSessionLeaderboardDownload(const std::u16string& name, Extension* owner, LeaderboardRecord* record_,
                                  int32_t request_)
        : ApiSession(name, owner, 1), record(record_), request(request_) {}
    int32_t GetType() const override { return kSessionLeaderboardDownload; }
    // A null record means no find was ever started for the name; the session ends with 33 and asks
    // Steam nothing.
    void Start() override {
        if (!record) {
            Finish(33);
            return;
        }
        int32_t type = 0, start = 0, end = 0;
        // Only requests 0 and 2 work out an end from a count. Request 1 passes count and after
        // unchanged as the two ends, so -4 and 5 go to Steam as -4 and 5. Request 3 is the same
        // kind of query narrowed to 0 and 0, the user alone.
        switch (request) {
        case 0: type = 0, start = first, end = RangeEnd(first, count); break;
        case 1: type = 1, start = count, end = after; break;
        case 2: type = 2, start = first, end = RangeEnd(first, count); break;
        default: type = 1, start = 0, end = 0; break;
        }
        ISteamUserStats* stats = SteamUserStats();
        const SteamCallHandle h = stats ? stats->DownloadLeaderboardEntries(record->handle, type, start, end) : 0;
        if (h == 0) {
            Finish(48);
            return;
        }
        call.Set(h, this, &ApiSessionLeaderboardDownload::OnDownloaded);
    }
    // Each path must call Finish, since nothing else in this class ends the session once the call
    // is out. A negative count simply skips the loop and gives an empty success.
    void OnDownloaded(LeaderboardScoresDownloaded_t* result, bool ioFailure) {
        ISteamUserStats* stats = SteamUserStats();
        if (!result || ioFailure || result->board == 0 || !stats) {
            downloaded.clear();
            Finish(23);
            return;
        }
        // The record's count is the library's word, not a size to allocate:
        // the entries are taken one by one, up to a bound, and end at the
        // first one the library cannot give.
        const int32_t count = std::min(result->count, kMaxDownloadedEntries);
        downloaded.clear();
        // Running out of memory midway drops the partial list, so the record never receives half a
        // download with a success status.
        try {
            for (int32_t i = 0; i < count; ++i) {
                LeaderboardEntry_t entry{};
                if (!stats->GetDownloadedLeaderboardEntry(result->entries, i, &entry, nullptr, 0)) break;
                downloaded.push_back(entry);
            }
        } catch (const std::bad_alloc&) {
            downloaded.clear();
            Finish(6); // statusErrorCouldntAllocateMemory
            return;
        }
        Finish(kStatusSuccess);
    }
    // A download without a record (never found) has nothing to hand over.
    void OnStop() override {
        if (!record) return;
        // Emptied first for each outcome: a failed download also removes the entries of an earlier
        // one. entryCount is kept equal to entries.size().
        record->entries.clear();
        record->entryCount = 0;
        if (status == kStatusSuccess) {
            record->entries = std::move(downloaded);
            record->entryCount = static_cast<int32_t>(record->entries.size());
        }
        downloaded.clear();
    }
    // Reads entryCount, so OnStop must have run before it. A request for the user's own entry that
    // succeeds with no entry is reported as error 22; an empty range or friends list still counts
    // as success.
    void Notify() override {
        const std::u16string name = record ? record->name : std::u16string();
        if (status != kStatusSuccess) Post(new ApiNotificationLeaderboardDownloadError(name, status));
        else if (request == 3 && record && record->entryCount == 0) Post(new ApiNotificationLeaderboardDownloadError(name, 22));
        else Post(new ApiNotificationLeaderboardDownloadSuccess(name));
    }

    CCallResult<ApiSessionLeaderboardDownload, LeaderboardScoresDownloaded_t> call;
    LeaderboardRecord* record;
    int32_t request;
    // Filled in by DownloadLeaderboard after construction; Start reads them, so they must be set
    // before the session is added.
    int32_t first = 0, count = 0, after = 0;
    std::vector<LeaderboardEntry_t> downloaded;
};

// Works as a small state machine. Step 0 looks for the record, 1 joins or starts a find, 2 waits
// for it, 3 sends the score and 4 waits for Steam's answer. A known board goes 0, 3, 4 within
// Start; an unknown one goes 0, 1, 2, then 3 once the find succeeds.
class ApiSessionLeaderboardUpload : public ApiSession {
public:
    ApiSessionLeaderboardUpload(const std::u16string& name_, Extension* owner, int32_t method_, int32_t score_,
                                std::vector<int32_t> details_)
        : ApiSession(name_, owner, 1), name(name_), method(method_), score(score_), details(std::move(details_)) {}
    int32_t GetType() const override { return kSessionLeaderboardUpload; }
    void Start() override { Step(); }
    // Steps 2 and 4 match no branch in Step, so repeated updates while waiting neither start
    // another find nor send the score twice.
    void Update() override { Step(); }

    void Step() {
        if (step == 0) {
            // A record whose board was never found (its find still running,
            // or failed) counts as none: the find is joined or made again.
            record = FindLeaderboardRecord(*owner, name);
            step = record && record->handle != 0 ? 3 : 1;
        }
        if (step == 1) {
            // Set before the find begins: a find that finishes at once moves step to 3 through
            // OnSessionFinished, and a later assignment here would undo that and leave the upload
            // waiting.
            step = 2;
            // A find of the same name that is already running is shared, so the board is asked for
            // once.
            ApiSession* find = ListenToSession(kSessionLeaderboardFindOrCreate, &name, 0);
            if (find) {
                waitingOn = find;
            } else {
                // Passes create as false, so an upload never makes a new board; the two zeros for
                // sort and display are then not used.
                find = new ApiSessionLeaderboardFindOrCreate(name, owner, 0, false, 0, 0);
                waitingOn = RegisterWith(find, false);
                find->Begin(); // may finish at once: OnSessionFinished sees waitingOn
            }
            // Returns even if the find has already finished; the score is sent on the next update.
            return;
        }
        if (step == 3) {
            if (!record) {
                Finish(33);
                return;
            }
            // Moved on before the call, so that no later update can send the score again.
            step = 4;
            ISteamUserStats* stats = SteamUserStats();
            // With no details Steam gets a null pointer and a count of 0.
            const SteamCallHandle h =
                stats ? stats->UploadLeaderboardScore(record->handle, method, score, details.empty() ? nullptr : details.data(),
                                                      static_cast<int32_t>(details.size()))
                      : 0;
            if (h == 0) {
                Finish(49);
                return;
            }
            call.Set(h, this, &ApiSessionLeaderboardUpload::OnUploaded);
        }
    }
    // Ignores a late call after this session is done, and sessions of other types, which makes the
    // cast below valid.
    void OnSessionFinished(ApiSession* session) override {
        if (IsDone() || !session || session->GetType() != kSessionLeaderboardFindOrCreate) return;
        if (session->status == kStatusSuccess) {
            StopWaiting();
            record = static_cast<ApiSessionLeaderboardFindOrCreate*>(session)->record;
            step = 3; // the upload goes out at the next update
        } else {
            StopWaiting();
            // The find's code becomes the upload's. A board Steam does not know ends the find with
            // 23, and the upload error (condition 42) then carries 23 too.
            Finish(session->status);
        }
    }
    // A call that arrives but was refused by Steam (success not 1) ends with 49, the same code as
    // a call that could not be made.
    void OnUploaded(LeaderboardScoreUploaded_t* result, bool ioFailure) {
        if (result && result->board != 0 && !ioFailure && result->success == 1) {
            scoreChanged = result->changed == 1;
            uploadedScore = result->score;
            previousRank = result->previousRank;
            newRank = result->newRank;
            Finish(kStatusSuccess);
        } else {
            Finish(49);
        }
    }
    // Going from rank 12 to rank 9 with a changed score posts three notifications in the order 43,
    // 49, 48. An upload that changes neither posts only 43. All of them carry the same values, so
    // each leaves the record in the same state apart from the changed flag's source.
    void Notify() override {
        if (status != kStatusSuccess) {
            Post(new ApiNotificationLeaderboardUploadError(name, status));
            return;
        }
        Post(new ApiNotificationLeaderboardUploadSuccess(name, uploadedScore, scoreChanged, newRank, previousRank));
        if (scoreChanged) Post(new ApiNotificationLeaderboardScoreChanged(name, uploadedScore, newRank, previousRank));
        if (newRank != previousRank)
            Post(new ApiNotificationLeaderboardRankChanged(name, uploadedScore, scoreChanged, newRank, previousRank));
    }

    CCallResult<ApiSessionLeaderboardUpload, LeaderboardScoreUploaded_t> call;
    std::u16string name;
    int32_t step = 0;
    int32_t method;
    int32_t score;
    std::vector<int32_t> details;
    LeaderboardRecord* record = nullptr;
    uint8_t scoreChanged = 0;
    int32_t newRank = 0, previousRank = 0, uploadedScore = 0;
};

// ---- routines ----

LeaderboardRecord* RecordAt(Extension& e, const intptr_t* v) { return FindLeaderboardRecord(e, TextAt(v, 0)); }

// Entry number v[1], counted from 0, of the board named v[0]. Null when Steam is not ready, the
// board has no record or the index is out of range. The pointer is good only until the board's
// entries are replaced, so callers read it at once.
const LeaderboardEntry_t* EntryAt(Extension& e, const intptr_t* v) {
    if (!Ready()) return nullptr;
    LeaderboardRecord* record = RecordAt(e, v);
    const int32_t index = IntAt(v, 1);
    if (!record || index < 0 || index >= record->entryCount || static_cast<size_t>(index) >= record->entries.size())
        return nullptr;
    return &record->entries[static_cast<size_t>(index)];
}

intptr_t Text(Extension& e, const std::u16string& text) { return reinterpret_cast<intptr_t>(e.NewRuntimeString(text)); }

intptr_t FindAction(Extension& e, const intptr_t* v) {
    FindLeaderboard(e, TextAt(v, 0), false, 0, 0);
    return 0;
}
intptr_t FindOrCreateAction(Extension& e, const intptr_t* v) {
    FindLeaderboard(e, TextAt(v, 0), true, LeaderboardSortMethod(IntAt(v, 1)), LeaderboardDisplayType(IntAt(v, 2)));
    return 0;
}
intptr_t UploadAction(Extension& e, const intptr_t* v) {
    UploadLeaderboardScore(e, TextAt(v, 0), IntAt(v, 1), LeaderboardUploadMethod(IntAt(v, 2)), {});
    return 0;
}
// The details text is value 2 here, which moves the method to value 3; in UploadAction the method
// is value 2.
intptr_t UploadWithDetailsAction(Extension& e, const intptr_t* v) {
    UploadLeaderboardScore(e, TextAt(v, 0), IntAt(v, 1), LeaderboardUploadMethod(IntAt(v, 3)),
                           ParseLeaderboardDetails(TextAt(v, 2)));
    return 0;
}
// The entry gives the count (value 1) before the first rank (value 2), while DownloadLeaderboard
// takes first before count.
intptr_t DownloadRangeAction(Extension& e, const intptr_t* v) {
    DownloadLeaderboard(e, TextAt(v, 0), 0, IntAt(v, 2), IntAt(v, 1), 0);
    return 0;
}
// Value 1 travels in the count parameter but is used as the start of the range; value 2 is its
// end.
intptr_t DownloadAroundUserAction(Extension& e, const intptr_t* v) {
    DownloadLeaderboard(e, TextAt(v, 0), 1, 0, IntAt(v, 1), IntAt(v, 2));
    return 0;
}
intptr_t DownloadFriendsAction(Extension& e, const intptr_t* v) {
    DownloadLeaderboard(e, TextAt(v, 0), 2, IntAt(v, 2), IntAt(v, 1), 0);
    return 0;
}
intptr_t DownloadOwnAction(Extension& e, const intptr_t* v) {
    DownloadLeaderboard(e, TextAt(v, 0), 3, 0, 0, 0);
    return 0;
}
intptr_t LoopAction(Extension& e, const intptr_t* v) {
    LoopLeaderboardScores(e, TextAt(v, 0));
    return 0;
}
// Only raises a flag, which the running loop reads after the current item's events. A board that
// is not looping is left alone.
intptr_t StopLoopAction(Extension& e, const intptr_t* v) {
    if (!Ready()) return 0;
    if (LeaderboardRecord* record = RecordAt(e, v); record && record->looping) record->loopStop = 1;
    return 0;
}

intptr_t TotalScores(Extension& e, const intptr_t* v) {
    LeaderboardRecord* record = Ready() ? RecordAt(e, v) : nullptr;
    return record ? record->entryCount : 0;
}
intptr_t ScoreAtIndex(Extension& e, const intptr_t* v) {
    const LeaderboardEntry_t* entry = EntryAt(e, v);
    return entry ? entry->score : 0;
}
// An expression answers with an integer, so only the low 32 bits of the 64-bit user id are
// returned.
intptr_t UserIdAtIndex(Extension& e, const intptr_t* v) {
    const LeaderboardEntry_t* entry = EntryAt(e, v);
    return entry ? static_cast<intptr_t>(static_cast<uint32_t>(entry->user)) : 0;
}
// A missing entry or friends interface gives an empty text, not a null one.
intptr_t UserNameAtIndex(Extension& e, const intptr_t* v) {
    const LeaderboardEntry_t* entry = EntryAt(e, v);
    ISteamFriends* friends = entry ? SteamFriends() : nullptr;
    return reinterpret_cast<intptr_t>(e.NewRuntimeStringFromUtf8(friends ? friends->GetFriendPersonaName(entry->user) : ""));
}
intptr_t RankAtIndex(Extension& e, const intptr_t* v) {
    const LeaderboardEntry_t* entry = EntryAt(e, v);
    return entry ? entry->globalRank : 0;
}

// The last score's fields, from the record the last leaderboard event or
// loop item designates.
const LeaderboardRecord* LastScore(Extension& e) { return Ready() ? e.lastLeaderboardScore : nullptr; }

// Asks for the name only if the record has had a user set by an upload or a loop; otherwise the
// text is empty.
intptr_t LastScoreUserName(Extension& e, const intptr_t*) {
    const LeaderboardRecord* record = LastScore(e);
    ISteamFriends* friends = record && record->lastScoreHasUser ? SteamFriends() : nullptr;
    if (!friends) return Text(e, std::u16string());
    return reinterpret_cast<intptr_t>(e.NewRuntimeStringFromUtf8(friends->GetFriendPersonaName(record->lastScoreUser)));
}
intptr_t LastScoreUserId(Extension& e, const intptr_t*) {
    const LeaderboardRecord* record = LastScore(e);
    return record ? static_cast<intptr_t>(static_cast<uint32_t>(record->lastScoreUser)) : 0;
}
intptr_t LastScoreValue(Extension& e, const intptr_t*) {
    const LeaderboardRecord* record = LastScore(e);
    return record ? record->lastScore : 0;
}
intptr_t LastScoreRank(Extension& e, const intptr_t*) {
    const LeaderboardRecord* record = LastScore(e);
    return record ? record->lastRank : 0;
}
intptr_t LastScoreLoopIndex(Extension& e, const intptr_t*) {
    const LeaderboardRecord* record = LastScore(e);
    return record ? record->loopIndex : 0;
}
// Differs from the rank only after an upload; a loop sets both to the entry's rank.
intptr_t LastScorePreviousRank(Extension& e, const intptr_t*) {
    const LeaderboardRecord* record = LastScore(e);
    return record ? record->previousRank : 0;
}

// A number outside the table is ignored, so the tables must already have their full size when the
// routines are assigned.
void Set(std::vector<Routine>& table, int n, Routine routine) {
    if (n >= 0 && static_cast<size_t>(n) < table.size()) table[static_cast<size_t>(n)] = routine;
}

} // namespace

// Exact, case-sensitive comparison of names. Null means no find was started for this name; a
// record with handle 0 is still returned, so callers that need the board must check the handle.
LeaderboardRecord* FindLeaderboardRecord(Extension& extension, const std::u16string& name) {
    for (LeaderboardRecord& record : extension.leaderboards)
        if (record.name == name) return &record;
    return nullptr;
}

// These three turn the action's choice into Steam's value. Unknown input falls to a default, so 7
// gives sort method 2, display type 1 and upload method 1.
int32_t LeaderboardSortMethod(int32_t value) { return value == 1 ? 1 : 2; }
int32_t LeaderboardDisplayType(int32_t value) { return value == 1 ? 2 : value == 2 ? 3 : 1; }
int32_t LeaderboardUploadMethod(int32_t value) { return value == 1 ? 2 : 1; }

// Splits at commas, one number for each piece, up to kMaxDetails. For "10, -3,abc,,7" the result
// is 10, -3, 0, 0, 7: a piece without digits counts as 0, which keeps later values in place. An
// empty last piece adds nothing, so "5," gives just 5 and an empty text gives no values.
std::vector<int32_t> ParseLeaderboardDetails(const std::u16string& text) {
    std::vector<int32_t> values;
    size_t begin = 0;
    while (values.size() < kMaxDetails) {
        const size_t end = text.find(u',', begin);
        const bool last = end == std::u16string::npos;
        const std::u16string_view piece =
            std::u16string_view(text).substr(begin, last ? std::u16string::npos : end - begin);
        if (last && piece.empty()) break;
        // White space, a sign, then digits up to the first other character;
        // a value past the 32-bit range stops at its limit.
        size_t i = 0;
        while (i < piece.size() && (piece[i] == u' ' || (piece[i] >= u'\t' && piece[i] <= u'\r'))) ++i;
        bool negative = false;
        // The index steps past either sign, but only a minus is remembered.
        if (i < piece.size() && (piece[i] == u'+' || piece[i] == u'-')) negative = piece[i++] == u'-';
        // Capped at 4294967296 after each digit, so a long run of digits cannot overflow 64 bits.
        // The cap lies beyond both 32-bit limits, so "99999999999" still ends at 2147483647 and
        // its negative at -2147483648.
        int64_t value = 0;
        for (; i < piece.size() && piece[i] >= u'0' && piece[i] <= u'9'; ++i)
            value = std::min<int64_t>(value * 10 + (piece[i] - u'0'), int64_t{1} << 32);
        value = negative ? -value : value;
        values.push_back(static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                                  std::numeric_limits<int32_t>::max())));
        if (last) break;
        // At most the text's length, which the substr above accepts as an empty rest.
        begin = end + 1;
    }
    return values;
}

void FindLeaderboard(Extension& extension, const std::u16string& name, bool create, int32_t sortMethod,
                     int32_t displayType) {
    if (!Ready()) return;
    extension.AddSession(new ApiSessionLeaderboardFindOrCreate(name, &extension, 1, create, sortMethod, displayType),
                         true);
}

void UploadLeaderboardScore(Extension& extension, const std::u16string& name, int32_t score, int32_t method,
                            std::vector<int32_t> details) {
    if (!Ready()) return;
    // Callers other than the parser may pass more; the surplus at the end is dropped.
    if (details.size() > kMaxDetails) details.resize(kMaxDetails);
    extension.AddSession(new ApiSessionLeaderboardUpload(name, &extension, method, score, std::move(details)), true);
}

// The record is looked up now, not when the session starts. Unlike an upload, a download does not
// start a find, so an unknown name ends with 33.
void DownloadLeaderboard(Extension& extension, const std::u16string& name, int32_t request, int32_t first,
                         int32_t count, int32_t after) {
    if (!Ready()) return;
    auto* session = new ApiSessionLeaderboardDownload(name, &extension, FindLeaderboardRecord(extension, name), request);
    session->first = first;
    session->count = count;
    session->after = after;
    extension.AddSession(session, true);
}

// Raises condition 46 for each entry and 47 at the end, all before returning. Stopping at the
// second of three entries raises 46 with loop index 0 and 1, then 47. A missing record or an empty
// board raises only 47.
void LoopLeaderboardScores(Extension& extension, const std::u16string& name) {
    if (!Ready()) return;
    // Put back at the end, so a loop run inside another board's loop or event leaves the outer
    // record in place for the expressions that follow.
    LeaderboardRecord* remembered = extension.lastLeaderboardScore;
    LeaderboardRecord* record = FindLeaderboardRecord(extension, name);
    extension.lastLeaderboardScore = record;
    if (record && !record->looping) {
        record->looping = 1;
        // Clears requests left over from an earlier loop, which would otherwise cut this one short
        // or restart it.
        record->loopRestart = record->loopStop = 0;
        record->loopCounter = 0;
        // By index, the count read again at each item.
        size_t at = 0;
        while (record->entryCount > 0 && at < record->entries.size() &&
               at < static_cast<size_t>(record->entryCount)) {
            // Copied, because the events raised below may replace the board's entries.
            const LeaderboardEntry_t entry = record->entries[at];
            record->loopIndex = record->loopCounter;
            record->lastScore = entry.score;
            record->lastRank = record->previousRank = entry.globalRank;
            record->scoreChanged = 0;
            record->lastScoreHasUser = 1;
            record->lastScoreUser = entry.user;
            // Events run inside this call, and may stop the loop, restart it or change the
            // entries; the flags are therefore read only afterwards.
            extension.bridge.RaiseConditionNow(46);
            // Tested before the restart flag, so a stop wins when both are set.
            if (record->loopStop) break;
            if (record->loopRestart) {
                record->loopRestart = 0;
                at = 0;
                record->loopCounter = 0;
            } else {
                ++at;
                ++record->loopCounter;
            }
        }
        // Cleared before 47 is raised, so the events at the end read a score of 0, while rank,
        // user and loop index still hold the last item's values.
        record->lastScore = 0;
        record->looping = 0;
    } else if (record) {
        // Reached when an event starts the loop of a board that is already looping. The outer loop
        // goes back to its first entry instead of a second one nesting inside it, and this inner
        // call still raises 47.
        record->loopRestart = 1;
    }
    extension.bridge.RaiseConditionNow(47);
    extension.lastLeaderboardScore = remembered;
}

// The numbers must agree with the entries of the module's description, and those of the conditions
// also with the numbers raised above.
void AssignLeaderboardRoutines(ExtensionKit& kit) {
    auto& c = kit.conditionRoutines;
    auto& a = kit.actionRoutines;
    auto& x = kit.expressionRoutines;
    // The ten conditions share one routine, including 46 and 47, which the loop raises itself and
    // not through a notification.
    for (int n = 40; n <= 49; ++n) Set(c, n, &MatchLastLeaderboard);
    Set(a, 36, &FindAction);
    Set(a, 43, &FindOrCreateAction);
    Set(a, 44, &UploadAction);
    Set(a, 50, &UploadWithDetailsAction);
    Set(a, 45, &DownloadRangeAction);
    Set(a, 46, &DownloadAroundUserAction);
    Set(a, 47, &DownloadFriendsAction);
    Set(a, 51, &DownloadOwnAction);
    Set(a, 48, &LoopAction);
    Set(a, 49, &StopLoopAction);
    Set(x, 43, &TotalScores);
    Set(x, 50, &ScoreAtIndex);
    Set(x, 51, &UserIdAtIndex);
    Set(x, 52, &UserNameAtIndex);
    Set(x, 53, &RankAtIndex);
    Set(x, 44, &LastScoreUserName);
    Set(x, 45, &LastScoreUserId);
    Set(x, 46, &LastScoreValue);
    Set(x, 47, &LastScoreRank);
    Set(x, 48, &LastScoreLoopIndex);
    Set(x, 49, &LastScorePreviousRank);
}

} // namespace vaporhub
