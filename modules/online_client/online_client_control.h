// The control entry points of the online-platform client library, for tests:
// a test that links the static form calls them; one that loaded
// online_client.so finds them by name (dlsym).
//
// Asynchronous operations take their outcomes from a queue per operation
// name, the oldest first; with the queue empty an operation succeeds and its
// record falls due at the next SteamAPI_RunCallbacks. The names are:
//   "avatar"   the fetch of an avatar whose state is fetching (its
//              AvatarImageLoaded_t); refused: the avatar is none
//   "overlay"  ActivateGameOverlay and ActivateGameOverlayToWebPage (their
//              GameOverlayActivated_t); refused: nothing is posted
//   "stats"    RequestCurrentStats (its UserStatsReceived_t); refused: false
//   "store"    StoreStats (its UserStatsStored_t); refused: false, the
//              unlocks wait for the next store
//   "achievement" each UserAchievementStored_t (an unlock once its store
//              succeeded, or IndicateAchievementProgress); refused: none
//   "icon"     the fetch of an icon that is not ready (its
//              UserAchievementIconFetched_t); refused: nothing is posted
//   "globalstats" RequestGlobalStats (its GlobalStatsReceived_t); refused: 0
//   "FindLeaderboard", "FindOrCreateLeaderboard", "DownloadLeaderboardEntries",
//   "UploadLeaderboardScore", "FileShare", "GetPublishedFileDetails",
//   "GetPublishedItemVoteDetails", "DeletePublishedFile",
//   "SubscribePublishedFile", "UnsubscribePublishedFile",
//   "UpdateUserPublishedItemVote", "SetUserPublishedFileAction", "UGCDownload"
//              those calls; refused: handle 0 (and no effect)
//   "CreateQueryUserUGCRequest", "CreateQueryAllUGCRequest"  (synchronous)
//              refused: handle 0
//   "SendQueryUGCRequest"  its SteamUGCQueryCompleted_t; refused: handle 0
//              (the query stays open); the results read only after a record
//              with result 1 and no I/O failure
//   "GetQueryUGCResult"  (synchronous) refused: false
//   "PublishWorkshopFile", "CommitPublishedFileUpdate"   those calls; refused:
//              handle 0 (a failed result makes or changes no item)
//   any other  a call started with OnlineClientStartCall
// Some synchronous operations take an outcome from their queue too, when one
// is queued:
//   "FileWrite", "FileWriteStreamOpen", "FileWriteStreamWriteChunk",
//   "FileWriteStreamClose"
//              refused: the call fails (false, handle 0; a refused close
//              stores nothing)
//   "FileRead"     result n: n bytes fewer are read
//   "CreatePublishedFileUpdateRequest"   refused: handle 0
//   "UpdatePublishedFileFile", "UpdatePublishedFilePreviewFile",
//   "UpdatePublishedFileTitle", "UpdatePublishedFileDescription",
//   "UpdatePublishedFileVisibility", "UpdatePublishedFileTags"
//              refused: false, the change is not recorded
//   "GetFileSize"  result n (not 0): the size answered
//   "UGCRead"      refused: 0 bytes; result n: n bytes fewer are read
#pragma once

#include <cstdint>

#include "modules/online_client/online_client.h"

struct OnlineClientOutcome {
    int32_t refused;     // the call answers handle 0 (see the operations above)
    int32_t held;        // kept until OnlineClientRelease, then due at once
    uint32_t latencyMs;  // due this long after the call, on the platform's clock; 0 the next RunCallbacks
    int32_t ioFailure;   // a call result delivered with the I/O failure flag
    int32_t result;      // written into a record that has a result code (0: the record's own)
    const void* record;  // a whole record delivered in place of the operation's own (null: none)
    uint32_t recordSize; // must be the record's size, else the override is ignored
};

// Avatar states.
enum : int32_t { kAvatarNone = 0, kAvatarReady = 1, kAvatarFetching = -1 };

// Forgets everything: not started, no registration, nothing pending, every
// setting back to the description beside the library (or the built-in user),
// the root folder back to its default, the log emptied.
ONLINE_CLIENT_API void OnlineClientReset();

// The folder the back end keeps its files under (null or empty: the default,
// $QUILL_CLIENT_ROOT, else "quill-online-client" in the temporary folder).
// A folder inside the library's own folder is refused (false).
ONLINE_CLIENT_API bool OnlineClientSetRoot(const char* folder);
ONLINE_CLIENT_API const char* OnlineClientRoot();

// Reads a description file in place of the current settings: true when it was
// applied whole; otherwise nothing changes and the log says why.
ONLINE_CLIENT_API bool OnlineClientLoadDescription(const char* path);

// Settings.
ONLINE_CLIENT_API void OnlineClientSetInitResult(bool succeeds);
ONLINE_CLIENT_API void OnlineClientSetAppId(uint32_t appId); // used when no steam_appid.txt is read
ONLINE_CLIENT_API void OnlineClientSetUser(uint32_t account, const char* personaName, bool loggedOn);
ONLINE_CLIENT_API void OnlineClientSetLoggedOn(bool loggedOn);
ONLINE_CLIENT_API void OnlineClientAddFriend(uint32_t account, const char* personaName);
// An avatar of a user (account number) and size (32, 64, 184): kAvatarReady
// (the pattern image), kAvatarNone or kAvatarFetching.
ONLINE_CLIENT_API bool OnlineClientSetAvatar(uint32_t account, int32_t size, int32_t state);
// IsOverlayEnabled answers false this many times, then true (negative: never).
ONLINE_CLIENT_API void OnlineClientSetOverlayEnabledAfter(int32_t polls);
ONLINE_CLIENT_API void OnlineClientSetControllerInitResult(bool succeeds);
// What GetImageSize answers for an image from now on: answers false with
// `answers` 0, else the size given (without changing the pixels).
ONLINE_CLIENT_API void OnlineClientSetImageSize(int32_t image, bool answers, uint32_t width, uint32_t height);

// Leaderboards: made with the sort (1 ascending, else descending) and display
// type, or those of an existing one changed.
ONLINE_CLIENT_API bool OnlineClientSetLeaderboard(const char* name, int32_t sortMethod, int32_t displayType);
// A user's entry on an existing board, as a forced upload made now (later
// than the entries set before it); at most 64 details are kept.
ONLINE_CLIENT_API bool OnlineClientSetLeaderboardScore(const char* name, uint32_t account, int32_t score,
                                                       const int32_t* details, int32_t count);
// A user's rank on a board (1 the first; 0 none) and score.
ONLINE_CLIENT_API int32_t OnlineClientLeaderboardRank(const char* name, uint32_t account, int32_t* score);
// The cloud's total quota in bytes (1 GiB at first) and whether cloud files
// are enabled for the account (true at first; the application's flag is
// stored with the files).
ONLINE_CLIENT_API void OnlineClientSetCloudQuota(int32_t total);
ONLINE_CLIENT_API void OnlineClientSetCloudEnabledForAccount(bool enabled);

// The next outcome of an operation (copied, record bytes included).
ONLINE_CLIENT_API void OnlineClientQueueOutcome(const char* operation, const OnlineClientOutcome* outcome);
// Releases what is held for an operation (null: every operation); answers how many.
ONLINE_CLIENT_API int32_t OnlineClientRelease(const char* operation);
// Starts an asynchronous call of the operation whose result is the record:
// its handle, or 0 when the outcome refuses it.
ONLINE_CLIENT_API SteamCallHandle OnlineClientStartCall(const char* operation, int32_t callbackId, const void* record,
                                                        uint32_t size);
// Posts a callback record (connection, shutdown, overlay, avatar): due at the
// next RunCallbacks. False for an unknown id or a size that is not the record's.
ONLINE_CLIENT_API bool OnlineClientPost(int32_t callbackId, const void* record, uint32_t size);
// Records waiting for delivery (held ones included).
ONLINE_CLIENT_API int32_t OnlineClientPendingCount();
// Sends a text through the warning hook the client was given (false: none).
ONLINE_CLIENT_API bool OnlineClientWarn(int32_t severity, const char* text);

// The call log, one line per call with its decoded arguments and answer, and
// per delivery, each ended by '\n' (valid until the next call into the library).
// Each line also goes to the file $QUILL_CLIENT_LOG names.
ONLINE_CLIENT_API const char* OnlineClientLog();
ONLINE_CLIENT_API void OnlineClientClearLog();

// ---- statistics and achievements ----
//
// Of the current application (the started one, else the setting) and user;
// a reset forgets them all. Names are UTF-8 of 1 to 127 bytes.

enum : int32_t { kStatInteger = 0, kStatFloat = 1, kStatAverageRate = 2 };
// An achievement's icon: ready, none (the fetch finds no icon: 0), or
// fetching (0 until its UserAchievementIconFetched_t brings the image).
enum : int32_t { kIconNone = 0, kIconReady = 1, kIconFetching = -1 };
// Unix time on the client's clock: this epoch + NowMs / 1000.
inline constexpr uint32_t kClientClockEpoch = 1600000000;

// Defines (again) a statistic with its initial value, current and stored
// (an average rate starts at 0 and ignores it).
ONLINE_CLIENT_API bool OnlineClientDefineStat(const char* name, int32_t type, double initial);
// Defines (again) an achievement, not achieved, after those already defined.
ONLINE_CLIENT_API bool OnlineClientDefineAchievement(const char* name, const char* title, const char* description,
                                                     bool hidden, int32_t icon);
// Sets an achievement's state, current and stored (unlocked now).
ONLINE_CLIENT_API bool OnlineClientSetAchieved(const char* name, bool achieved);
// A statistic's stored value (an average rate's rate); false when not defined.
ONLINE_CLIENT_API bool OnlineClientStoredStat(const char* name, double* value);
ONLINE_CLIENT_API uint32_t OnlineClientUnixTime();
// An aggregated statistic of either form, with its history (entry n is n
// days ago; at most 60 entries are kept). Read only after a request succeeded.
ONLINE_CLIENT_API bool OnlineClientSetGlobalStatInteger(const char* name, int64_t value, const int64_t* history,
                                                       int32_t count);
ONLINE_CLIENT_API bool OnlineClientSetGlobalStatFloat(const char* name, double value, const double* history,
                                                     int32_t count);

// ---- content queries ----
//
// The ledger of query handles: made by a create call, kept until
// ReleaseQueryUGCRequest (sent, completed or not).
ONLINE_CLIENT_API int32_t OnlineClientOpenQueryCount();
ONLINE_CLIENT_API bool OnlineClientQueryOpen(UGCQueryHandle query);

// ---- published items ----
//
// Items are kept while the library runs (a reset forgets them), with their
// file and preview bytes, votes and score, and the current user's
// subscriptions (with their times), votes and actions. A change that a
// request makes (delete, subscribe, unsubscribe, vote, action) takes effect
// just before its record is delivered, and only when that record reports 1
// without an I/O failure; a subscription or unsubscription that changes
// something posts RemoteStoragePublishedFileSubscribed_t or
// ...Unsubscribed_t for the next RunCallbacks.

// Publishes an item: its fields from the record (result and the sizes and
// handles ignored; id 0: the next id; owner 0: the current user; creator or
// consumer app 0: the current application; created or updated time 0: now),
// with its file and preview bytes (a preview of size 0 or none has no
// handle; a file always has one). Answers the id, 0 when refused (an id in
// use, a negative size, bytes missing).
ONLINE_CLIENT_API PublishedFileId OnlineClientPublishItem(const RemoteStorageGetPublishedFileDetailsResult_t* fields,
                                                          const void* file, int32_t fileSize, const void* preview,
                                                          int32_t previewSize);
// Gives an item new file bytes (a new file handle) and its updated time (0:
// now); false for an unknown item.
ONLINE_CLIENT_API bool OnlineClientUpdateItemFile(PublishedFileId id, const void* file, int32_t fileSize,
                                                  uint32_t updatedTime);
// The votes of all other users of an item; false for an unknown item.
ONLINE_CLIENT_API bool OnlineClientSetItemVotes(PublishedFileId id, uint32_t votesUp, uint32_t votesDown);
// The current user's state of an item (any pointer may be null): subscribed
// (1/0), vote (1 up, -1 down, 0 none), played and completed (1/0). False
// for an unknown (or deleted) item.
ONLINE_CLIENT_API bool OnlineClientItemUserState(PublishedFileId id, int32_t* subscribed, int32_t* vote,
                                                 int32_t* played, int32_t* completed);
// The current user subscribes or unsubscribes outside the application: the
// callback is posted when it changes something. False for an unknown item.
ONLINE_CLIENT_API bool OnlineClientSubscribe(PublishedFileId id, bool subscribed);
// The rate downloads arrive at, in bytes a second on the platform's clock
// (0: at once, the default). A download's record falls due when its last
// byte is in (its outcome's latency added).
ONLINE_CLIENT_API void OnlineClientSetDownloadRate(uint32_t bytesPerSecond);
