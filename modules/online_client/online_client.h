// The online-platform client library the Steam extension links by name
// (online_client.so, beside the extension in the player's pack): start-up,
// callback and call-result delivery, and the interface objects the extension
// asks through.
//
// Everything runs on the caller's one thread. Callbacks and call results are
// delivered only inside SteamAPI_RunCallbacks, in the order they fall due; one
// posted while a delivery runs waits for the next call. Registrations are
// accepted at any time, before SteamAPI_Init too. The accessors answer null
// until SteamAPI_Init has succeeded.
//
// The interface classes' virtual operations are in a fixed order that only
// grows at the end of each class.
#pragma once

#include <cstdint>

#define ONLINE_CLIENT_API extern "C" __attribute__((visibility("default")))

// A user's 64-bit id: account number in bits 0-31, instance in 32-51, account
// type in 52-55, universe in 56-63.
using SteamId = uint64_t;
// The handle of an asynchronous call; 0 is none.
using SteamCallHandle = uint64_t;

// ---- callback and call-result records ----
//
// Each record carries its callback id. The records are plain: the library
// copies them as bytes.

enum : int32_t {
    kCallbackSteamServersConnected = 1001,
    kCallbackSteamServerConnectFailure = 1002,
    kCallbackSteamServersDisconnected = 1003,
    kCallbackSteamShutdown = 1004,
    kCallbackGameOverlayActivated = 1101,
    kCallbackAvatarImageLoaded = 1102,
    // Leaderboards and cloud files.
    kCallbackLeaderboardFindResult = 1401,
    kCallbackLeaderboardScoresDownloaded = 1402,
    kCallbackLeaderboardScoreUploaded = 1403,
    kCallbackRemoteStorageFileShareResult = 1307,
};

// Result codes of records that carry one.
enum : int32_t {
    kResultOK = 1,
    kResultFail = 2,
    kResultInvalidParam = 8,
    kResultFileNotFound = 9,
    kResultAccessDenied = 15,
};

struct SteamServersConnected_t {
    static constexpr int32_t kCallbackId = kCallbackSteamServersConnected;
    uint8_t unused;
};

struct SteamServerConnectFailure_t {
    static constexpr int32_t kCallbackId = kCallbackSteamServerConnectFailure;
    int32_t result;
    uint8_t stillRetrying;
};

struct SteamServersDisconnected_t {
    static constexpr int32_t kCallbackId = kCallbackSteamServersDisconnected;
    int32_t result;
};

struct SteamShutdown_t {
    static constexpr int32_t kCallbackId = kCallbackSteamShutdown;
    uint8_t unused;
};

struct GameOverlayActivated_t {
    static constexpr int32_t kCallbackId = kCallbackGameOverlayActivated;
    uint8_t active;
};

struct AvatarImageLoaded_t {
    static constexpr int32_t kCallbackId = kCallbackAvatarImageLoaded;
    SteamId user;
    int32_t image;
    int32_t width;
    int32_t height;
};

// The user's statistics and achievements, and the aggregated statistics. A
// game id is the application id in its low 32 bits, 0 in its high ones.
enum : int32_t {
    kCallbackUserStatsReceived = 1501,
    kCallbackUserStatsStored = 1502,
    kCallbackUserAchievementStored = 1503,
    kCallbackUserAchievementIconFetched = 1504,
    kCallbackGlobalStatsReceived = 1505, // a call result
};

// Achievement names in records: UTF-8, terminated, at most 127 bytes.
inline constexpr int32_t kAchievementNameBytes = 128;

struct UserStatsReceived_t {
    static constexpr int32_t kCallbackId = kCallbackUserStatsReceived;
    uint64_t gameId;
    int32_t result;
};

struct UserStatsStored_t {
    static constexpr int32_t kCallbackId = kCallbackUserStatsStored;
    uint64_t gameId;
    int32_t result;
};

// An unlock stored (progress 0 of 0), or progress shown towards one.
struct UserAchievementStored_t {
    static constexpr int32_t kCallbackId = kCallbackUserAchievementStored;
    uint64_t gameId;
    uint8_t group;
    char name[kAchievementNameBytes];
    uint32_t curProgress;
    uint32_t maxProgress;
};

struct UserAchievementIconFetched_t {
    static constexpr int32_t kCallbackId = kCallbackUserAchievementIconFetched;
    uint64_t gameId;
    char name[kAchievementNameBytes];
    uint8_t achieved;
    int32_t icon;
};

struct GlobalStatsReceived_t {
    static constexpr int32_t kCallbackId = kCallbackGlobalStatsReceived;
    uint64_t gameId;
    int32_t result;
};

// A leaderboard's handle (0: none) and a downloaded set of entries'.
using SteamLeaderboard = uint64_t;
using SteamLeaderboardEntries = uint64_t;

struct LeaderboardFindResult_t {
    static constexpr int32_t kCallbackId = kCallbackLeaderboardFindResult;
    SteamLeaderboard board;
    uint8_t found;
};

struct LeaderboardScoresDownloaded_t {
    static constexpr int32_t kCallbackId = kCallbackLeaderboardScoresDownloaded;
    SteamLeaderboard board;
    SteamLeaderboardEntries entries;
    int32_t count;
};

struct LeaderboardScoreUploaded_t {
    static constexpr int32_t kCallbackId = kCallbackLeaderboardScoreUploaded;
    uint8_t success;
    SteamLeaderboard board;
    int32_t score;
    uint8_t changed;
    int32_t newRank;      // 0: none
    int32_t previousRank; // 0: none
};

// One entry of a download: its user, global rank (1 is the first), score,
// number of details and content handle.
struct LeaderboardEntry_t {
    SteamId user;
    int32_t globalRank;
    int32_t score;
    int32_t details;
    uint64_t content;
};

struct RemoteStorageFileShareResult_t {
    static constexpr int32_t kCallbackId = kCallbackRemoteStorageFileShareResult;
    int32_t result;
    uint64_t content;
    char name[260];
};

// Published items (user-generated content) and their files. An item is
// named by its 64-bit published file id; its file and preview are reached
// through 64-bit content handles (0: none). Texts are UTF-8, terminated, in
// arrays of the sizes below.
using PublishedFileId = uint64_t;
using UGCHandle = uint64_t;

enum : int32_t {
    kCallbackRemoteStorageGetPublishedFileDetailsResult = 1601,
    kCallbackRemoteStorageGetPublishedItemVoteDetailsResult = 1602,
    kCallbackRemoteStorageDeletePublishedFileResult = 1603,
    kCallbackRemoteStorageSubscribePublishedFileResult = 1604,
    kCallbackRemoteStorageUnsubscribePublishedFileResult = 1605,
    kCallbackRemoteStorageUpdateUserPublishedItemVoteResult = 1606,
    kCallbackRemoteStorageSetUserPublishedFileActionResult = 1607,
    kCallbackRemoteStorageDownloadUGCResult = 1608,
    kCallbackRemoteStoragePublishedFileSubscribed = 1609,
    kCallbackRemoteStoragePublishedFileUnsubscribed = 1610,
};

inline constexpr int32_t kPublishedTitleBytes = 129;
inline constexpr int32_t kPublishedDescriptionBytes = 8000;
inline constexpr int32_t kPublishedTagsBytes = 1025;
inline constexpr int32_t kPublishedFileNameBytes = 260;
inline constexpr int32_t kPublishedUrlBytes = 256;

// Visibilities: 0 public, 1 friends only, 2 private. File types: 0
// community, 1 micro transaction. Times are Unix seconds. Tags are joined
// with commas.
struct RemoteStorageGetPublishedFileDetailsResult_t {
    static constexpr int32_t kCallbackId = kCallbackRemoteStorageGetPublishedFileDetailsResult;
    int32_t result;
    PublishedFileId publishedFileId;
    uint32_t creatorAppId;
    uint32_t consumerAppId;
    char title[kPublishedTitleBytes];
    char description[kPublishedDescriptionBytes];
    UGCHandle file;
    UGCHandle previewFile;
    SteamId owner;
    uint32_t timeCreated;
    uint32_t timeUpdated;
    int32_t visibility;
    uint8_t banned;
    uint8_t acceptedForUse;
    uint8_t tagsTruncated;
    char tags[kPublishedTagsBytes];
    char fileName[kPublishedFileNameBytes];
    int32_t fileSize;
    int32_t previewFileSize;
    char url[kPublishedUrlBytes];
    int32_t fileType;
};

// One item of a content query: the details, the time the item entered the
// queried user list (0: none) and the votes.
struct SteamUGCDetails_t {
    PublishedFileId publishedFileId;
    int32_t result;
    int32_t fileType;
    uint32_t creatorAppId;
    uint32_t consumerAppId;
    char title[kPublishedTitleBytes];
    char description[kPublishedDescriptionBytes];
    SteamId owner;
    uint32_t timeCreated;
    uint32_t timeUpdated;
    uint32_t timeAddedToUserList;
    int32_t visibility;
    uint8_t banned;
    uint8_t acceptedForUse;
    uint8_t tagsTruncated;
    char tags[kPublishedTagsBytes];
    UGCHandle file;
    UGCHandle previewFile;
    char fileName[kPublishedFileNameBytes];
    int32_t fileSize;
    int32_t previewFileSize;
    char url[kPublishedUrlBytes];
    uint32_t votesUp;
    uint32_t votesDown;
    float score;
};

struct RemoteStorageGetPublishedItemVoteDetailsResult_t {
    static constexpr int32_t kCallbackId = kCallbackRemoteStorageGetPublishedItemVoteDetailsResult;
    int32_t result;
    PublishedFileId publishedFileId;
    int32_t votesFor;
    int32_t votesAgainst;
    float score; // votes for / all votes, 0 without votes
};

struct RemoteStorageDeletePublishedFileResult_t {
    static constexpr int32_t kCallbackId = kCallbackRemoteStorageDeletePublishedFileResult;
    int32_t result;
    PublishedFileId publishedFileId;
};

struct RemoteStorageSubscribePublishedFileResult_t {
    static constexpr int32_t kCallbackId = kCallbackRemoteStorageSubscribePublishedFileResult;
    int32_t result;
    PublishedFileId publishedFileId;
};

struct RemoteStorageUnsubscribePublishedFileResult_t {
    static constexpr int32_t kCallbackId = kCallbackRemoteStorageUnsubscribePublishedFileResult;
    int32_t result;
    PublishedFileId publishedFileId;
};

struct RemoteStorageUpdateUserPublishedItemVoteResult_t {
    static constexpr int32_t kCallbackId = kCallbackRemoteStorageUpdateUserPublishedItemVoteResult;
    int32_t result;
    PublishedFileId publishedFileId;
};

// Actions: 0 played, 1 completed.
struct RemoteStorageSetUserPublishedFileActionResult_t {
    static constexpr int32_t kCallbackId = kCallbackRemoteStorageSetUserPublishedFileActionResult;
    int32_t result;
    PublishedFileId publishedFileId;
    int32_t action;
};

struct RemoteStorageDownloadUGCResult_t {
    static constexpr int32_t kCallbackId = kCallbackRemoteStorageDownloadUGCResult;
    int32_t result;
    UGCHandle file;
    uint32_t appId;
    int32_t sizeInBytes;
    char fileName[kPublishedFileNameBytes];
    SteamId owner;
};

// The user subscribed to an item, or unsubscribed, of any application and
// by whatever means.
struct RemoteStoragePublishedFileSubscribed_t {
    static constexpr int32_t kCallbackId = kCallbackRemoteStoragePublishedFileSubscribed;
    PublishedFileId publishedFileId;
    uint32_t appId;
};

struct RemoteStoragePublishedFileUnsubscribed_t {
    static constexpr int32_t kCallbackId = kCallbackRemoteStoragePublishedFileUnsubscribed;
    PublishedFileId publishedFileId;
    uint32_t appId;
};

// Content publishing: a new item made from cloud files, or a request that
// changes an existing one (its handle, 0: none).
using PublishedFileUpdateHandle = uint64_t;

enum : int32_t {
    kCallbackRemoteStoragePublishFileResult = 1640,
    kCallbackRemoteStorageUpdatePublishedFileResult = 1641,
};

// A list of UTF-8 texts handed to the library (read during the call only).
struct SteamParamStringArray_t {
    const char** strings;
    int32_t count;
};

struct RemoteStoragePublishFileResult_t {
    static constexpr int32_t kCallbackId = kCallbackRemoteStoragePublishFileResult;
    int32_t result;
    PublishedFileId publishedFileId;
};

struct RemoteStorageUpdatePublishedFileResult_t {
    static constexpr int32_t kCallbackId = kCallbackRemoteStorageUpdatePublishedFileResult;
    int32_t result;
    PublishedFileId publishedFileId;
};

// ---- callback objects ----

// What the library reads and writes of a callback or call-result object: the
// two Run operations, the record size, the flags byte (bit 0: registered) and
// the callback id.
class CCallbackBase {
public:
    enum : uint8_t { kRegistered = 1 };

    CCallbackBase() = default;
    CCallbackBase(const CCallbackBase&) = delete;
    CCallbackBase& operator=(const CCallbackBase&) = delete;

    virtual void Run(void* record) = 0;
    virtual void Run(void* record, bool ioFailure, SteamCallHandle call) = 0;
    virtual int GetCallbackSizeBytes() = 0;

    uint8_t flags = 0;
    int32_t callbackId = 0;

protected:
    ~CCallbackBase() = default;
};

ONLINE_CLIENT_API bool SteamAPI_Init();
ONLINE_CLIENT_API void SteamAPI_RunCallbacks();
ONLINE_CLIENT_API void SteamAPI_RegisterCallback(CCallbackBase* callback, int32_t callbackId);
ONLINE_CLIENT_API void SteamAPI_UnregisterCallback(CCallbackBase* callback);
ONLINE_CLIENT_API void SteamAPI_RegisterCallResult(CCallbackBase* callback, SteamCallHandle call);
ONLINE_CLIENT_API void SteamAPI_UnregisterCallResult(CCallbackBase* callback, SteamCallHandle call);

// A member of Owner called with every callback of Record's id while the
// object lives. Construction registers it (again, when it already was).
template <class Owner, class Record>
class CCallback final : public CCallbackBase {
public:
    using Handler = void (Owner::*)(Record*);

    CCallback(Owner* owner, Handler handler) : owner_(owner), handler_(handler) {
        if (flags & kRegistered) SteamAPI_UnregisterCallback(this);
        SteamAPI_RegisterCallback(this, Record::kCallbackId);
    }
    ~CCallback() { Unregister(); }

    void Unregister() {
        if (flags & kRegistered) SteamAPI_UnregisterCallback(this);
    }

    void Run(void* record) override { (owner_->*handler_)(static_cast<Record*>(record)); }
    void Run(void* record, bool, SteamCallHandle) override { (owner_->*handler_)(static_cast<Record*>(record)); }
    int GetCallbackSizeBytes() override { return static_cast<int>(sizeof(Record)); }

private:
    Owner* owner_;
    Handler handler_;
};

// A member of Owner called once with the result of one asynchronous call.
// Binding to another call (or to none) cancels the pending one; so do Cancel
// and destruction.
template <class Owner, class Record>
class CCallResult final : public CCallbackBase {
public:
    using Handler = void (Owner::*)(Record*, bool ioFailure);

    CCallResult() { callbackId = Record::kCallbackId; }
    ~CCallResult() { Cancel(); }

    void Set(SteamCallHandle call, Owner* owner, Handler handler) {
        Cancel();
        call_ = call;
        owner_ = owner;
        handler_ = handler;
        if (call_) SteamAPI_RegisterCallResult(this, call_);
    }
    void Cancel() {
        if (call_) SteamAPI_UnregisterCallResult(this, call_);
        call_ = 0;
    }
    bool IsActive() const { return call_ != 0; }
    SteamCallHandle Pending() const { return call_; }

    void Run(void* record) override { Run(record, false, call_); }
    void Run(void* record, bool ioFailure, SteamCallHandle call) override {
        if (!call_ || call != call_) return;
        call_ = 0;
        if (owner_ && handler_) (owner_->*handler_)(static_cast<Record*>(record), ioFailure);
    }
    int GetCallbackSizeBytes() override { return static_cast<int>(sizeof(Record)); }

private:
    SteamCallHandle call_ = 0;
    Owner* owner_ = nullptr;
    Handler handler_ = nullptr;
};

// ---- interface objects ----

// A warning hook: severity (0 message, 1 warning) and the text.
using SteamWarningHook = void (*)(int32_t severity, const char* text);

class ISteamClient {
public:
    virtual void SetWarningMessageHook(SteamWarningHook hook) = 0;

protected:
    ~ISteamClient() = default;
};

class ISteamUser {
public:
    virtual SteamId GetSteamID() = 0;
    virtual bool BLoggedOn() = 0;
    // The user's data folder for the application, UTF-8, terminated; false
    // (and an empty text when size allows) when it does not fit the buffer.
    virtual bool GetUserDataFolder(char* buffer, int32_t size) = 0;

protected:
    ~ISteamUser() = default;
};

class ISteamFriends {
public:
    virtual const char* GetPersonaName() = 0;
    // UTF-8; empty for a user the client does not know.
    virtual const char* GetFriendPersonaName(SteamId user) = 0;
    // Image handles of 32, 64 and 184 pixels: 0 none, -1 being fetched (an
    // AvatarImageLoaded_t follows).
    virtual int32_t GetSmallFriendAvatar(SteamId user) = 0;
    virtual int32_t GetMediumFriendAvatar(SteamId user) = 0;
    virtual int32_t GetLargeFriendAvatar(SteamId user) = 0;
    virtual void ActivateGameOverlay(const char* dialog) = 0;
    virtual void ActivateGameOverlayToWebPage(const char* url) = 0;

protected:
    ~ISteamFriends() = default;
};

class ISteamUtils {
public:
    virtual uint32_t GetAppID() = 0;
    virtual bool GetImageSize(int32_t image, uint32_t* width, uint32_t* height) = 0;
    // RGBA, rows top-down; false for an unknown image or a buffer smaller
    // than width × height × 4.
    virtual bool GetImageRGBA(int32_t image, uint8_t* buffer, int32_t size) = 0;
    // 0 top left, 1 top right, 2 bottom left, 3 bottom right.
    virtual void SetOverlayNotificationPosition(int32_t position) = 0;
    virtual bool IsOverlayEnabled() = 0;

protected:
    ~ISteamUtils() = default;
};

class ISteamController {
public:
    virtual bool Init(const char* configPath) = 0;
    virtual bool Shutdown() = 0;

protected:
    ~ISteamController() = default;
};

// Cloud files of the user for the application. Names are UTF-8, relative,
// "/" or "\" between their parts.
class ISteamRemoteStorage {
public:
    virtual bool FileWrite(const char* name, const void* data, int32_t size) = 0;
    // The bytes read (at most size).
    virtual int32_t FileRead(const char* name, void* buffer, int32_t size) = 0;
    virtual bool FileForget(const char* name) = 0;
    virtual bool FileDelete(const char* name) = 0;
    // Answered by RemoteStorageFileShareResult_t.
    virtual SteamCallHandle FileShare(const char* name) = 0;
    // Bits: 1 Windows, 2 OSX, 4 PS3, 8 Linux.
    virtual bool SetSyncPlatforms(const char* name, uint32_t platforms) = 0;
    // A stream written in chunks, replacing the file at its close; 0: none.
    virtual uint64_t FileWriteStreamOpen(const char* name) = 0;
    virtual bool FileWriteStreamWriteChunk(uint64_t stream, const void* data, int32_t size) = 0;
    virtual bool FileWriteStreamClose(uint64_t stream) = 0;
    virtual bool FileWriteStreamCancel(uint64_t stream) = 0;
    virtual bool FileExists(const char* name) = 0;
    virtual bool FilePersisted(const char* name) = 0;
    virtual int32_t GetFileSize(const char* name) = 0;
    // Seconds since 1970.
    virtual int64_t GetFileTimestamp(const char* name) = 0;
    virtual uint32_t GetSyncPlatforms(const char* name) = 0;
    virtual int32_t GetFileCount() = 0;
    // In name order; the name stays valid until the next call into the
    // library's cloud files. An empty name (size 0) outside the range.
    virtual const char* GetFileNameAndSize(int32_t index, int32_t* size) = 0;
    virtual bool GetQuota(int32_t* total, int32_t* available) = 0;
    virtual bool IsCloudEnabledForAccount() = 0;
    virtual bool IsCloudEnabledForApp() = 0;
    virtual void SetCloudEnabledForApp(bool enabled) = 0;

    // Published items. Each request is answered by the call result of its
    // name: GetPublishedFileDetails by RemoteStorageGetPublishedFileDetailsResult_t,
    // and so on. A request for an unknown item answers result 9.
    virtual SteamCallHandle GetPublishedFileDetails(PublishedFileId id, uint32_t maxAgeSeconds) = 0;
    virtual SteamCallHandle GetPublishedItemVoteDetails(PublishedFileId id) = 0;
    // Only the item's owner deletes it (otherwise result 15).
    virtual SteamCallHandle DeletePublishedFile(PublishedFileId id) = 0;
    virtual SteamCallHandle SubscribePublishedFile(PublishedFileId id) = 0;
    virtual SteamCallHandle UnsubscribePublishedFile(PublishedFileId id) = 0;
    virtual SteamCallHandle UpdateUserPublishedItemVote(PublishedFileId id, bool voteUp) = 0;
    virtual SteamCallHandle SetUserPublishedFileAction(PublishedFileId id, int32_t action) = 0;
    // Fetches a file or preview by its handle: RemoteStorageDownloadUGCResult_t
    // follows when its last byte is in (an unknown handle: result 9).
    virtual SteamCallHandle UGCDownload(UGCHandle file, uint32_t priority) = 0;
    // The bytes in and expected of a download started; false for a handle
    // never downloaded.
    virtual bool GetUGCDownloadProgress(UGCHandle file, int32_t* downloaded, int32_t* expected) = 0;
    // Bytes of a downloaded file from the offset: the count copied (0 past
    // the end, for a file not downloaded or a size below 1).
    virtual int32_t UGCRead(UGCHandle file, void* buffer, int32_t size, uint32_t offset, int32_t action) = 0;

    // Content publishing from cloud files of the user. A new item: the file,
    // the preview (null: none), the consumer application, title and
    // description (null: none), visibility (0 public, 1 friends only, 2
    // private), tags and file type (0 community, 1 microtransaction);
    // answered by RemoteStoragePublishFileResult_t with the new item's id.
    virtual SteamCallHandle PublishWorkshopFile(const char* file, const char* preview, uint32_t consumerAppId,
                                                const char* title, const char* description, int32_t visibility,
                                                const SteamParamStringArray_t* tags, int32_t fileType) = 0;
    // A request that changes an existing item of the user (0: none); each
    // change is recorded, and all are applied when its commit succeeds.
    virtual PublishedFileUpdateHandle CreatePublishedFileUpdateRequest(PublishedFileId item) = 0;
    virtual bool UpdatePublishedFileFile(PublishedFileUpdateHandle request, const char* file) = 0;
    virtual bool UpdatePublishedFilePreviewFile(PublishedFileUpdateHandle request, const char* preview) = 0;
    virtual bool UpdatePublishedFileTitle(PublishedFileUpdateHandle request, const char* title) = 0;
    virtual bool UpdatePublishedFileDescription(PublishedFileUpdateHandle request, const char* description) = 0;
    virtual bool UpdatePublishedFileVisibility(PublishedFileUpdateHandle request, int32_t visibility) = 0;
    virtual bool UpdatePublishedFileTags(PublishedFileUpdateHandle request, const SteamParamStringArray_t* tags) = 0;
    // Ends the request: answered by RemoteStorageUpdatePublishedFileResult_t.
    virtual SteamCallHandle CommitPublishedFileUpdate(PublishedFileUpdateHandle request) = 0;

protected:
    ~ISteamRemoteStorage() = default;
};

// Content queries. A query is made for one page of 50 items, given its
// filters, sent, read by index once its SteamUGCQueryCompleted_t has come, and
// released; its handle (0: none) stays open until released.
using UGCQueryHandle = uint64_t;

enum : int32_t {
    kCallbackSteamUGCQueryCompleted = 1701, // a call result
};

struct SteamUGCQueryCompleted_t {
    static constexpr int32_t kCallbackId = kCallbackSteamUGCQueryCompleted;
    UGCQueryHandle handle;
    int32_t result;
    uint32_t numResultsReturned;
    uint32_t totalMatchingResults;
};

// User lists: 0 published, 1 voted on, 2 voted up, 3 voted down, 4 will vote
// on later, 5 favourites, 6 subscribed, 7 used or played, 8 followed. User
// orders: 0 newest first, 1 oldest first, 2 title, 3 recently updated, 4
// subscription date, 5 vote score, 6 moderation required. Query types: 0 vote
// score, 1 publication date, 2 accepted for the game, 3 trend, 4 favourited by
// friends, 5 created by friends, 6 times reported, 7 created by followed
// users, 8 not yet rated, 9 total votes ascending, 10 votes up, 11 text
// search. Matching types: 0 any items, 1 micro transaction items, 2
// ready-to-use items, 3 collections, 4 artwork, 5 videos, 6 screenshots, 7
// any guides, 8 web guides, 9 integrated guides, 10 ready-to-use items and
// integrated guides, 11 controller bindings. Pages count from 1.
class ISteamUGC {
public:
    virtual UGCQueryHandle CreateQueryUserUGCRequest(uint32_t account, int32_t list, int32_t matchingType,
                                                     int32_t order, uint32_t creatorAppId, uint32_t consumerAppId,
                                                     uint32_t page) = 0;
    virtual UGCQueryHandle CreateQueryAllUGCRequest(int32_t queryType, int32_t matchingType, uint32_t creatorAppId,
                                                    uint32_t consumerAppId, uint32_t page) = 0;
    // Answered by SteamUGCQueryCompleted_t.
    virtual SteamCallHandle SendQueryUGCRequest(UGCQueryHandle query) = 0;
    // A result of a completed query, index from 0.
    virtual bool GetQueryUGCResult(UGCQueryHandle query, uint32_t index, SteamUGCDetails_t* details) = 0;
    virtual bool ReleaseQueryUGCRequest(UGCQueryHandle query) = 0;
    // Filters and options of a query not yet sent.
    virtual bool AddRequiredTag(UGCQueryHandle query, const char* tag) = 0;
    virtual bool AddExcludedTag(UGCQueryHandle query, const char* tag) = 0;
    virtual bool SetReturnLongDescription(UGCQueryHandle query, bool longDescription) = 0;
    virtual bool SetReturnTotalOnly(UGCQueryHandle query, bool totalOnly) = 0;
    // A user query: only items whose cloud file has this name.
    virtual bool SetCloudFileNameFilter(UGCQueryHandle query, const char* fileName) = 0;
    // A community query: any one required tag suffices.
    virtual bool SetMatchAnyTag(UGCQueryHandle query, bool matchAnyTag) = 0;
    virtual bool SetSearchText(UGCQueryHandle query, const char* text) = 0;
    virtual bool SetRankedByTrendDays(UGCQueryHandle query, uint32_t days) = 0;

protected:
    ~ISteamUGC() = default;
};

// The current user's statistics and achievements of the running
// application, and the aggregated statistics of all its players. Names are
// UTF-8; a name the application does not define answers false, 0 or "".
class ISteamUserStats {
public:
    // Loads the user's stored values: UserStatsReceived_t follows.
    virtual bool RequestCurrentStats() = 0;
    // Stores the values set since: UserStatsStored_t follows, and a
    // UserAchievementStored_t {name, 0, 0} for each unlock since the last store.
    virtual bool StoreStats() = 0;
    // A statistic of the other type answers false (an average rate is a float).
    virtual bool GetStat(const char* name, int32_t* value) = 0;
    virtual bool GetStat(const char* name, float* value) = 0;
    virtual bool SetStat(const char* name, int32_t value) = 0;
    virtual bool SetStat(const char* name, float value) = 0;
    // An average rate: total count / total length.
    virtual bool UpdateAvgRateStat(const char* name, float count, double length) = 0;
    virtual bool ResetAllStats(bool achievementsToo) = 0;
    virtual bool GetAchievement(const char* name, bool* achieved) = 0;
    virtual bool SetAchievement(const char* name) = 0;
    virtual bool ClearAchievement(const char* name) = 0;
    // The unlock time in Unix seconds, 0 when not unlocked.
    virtual bool GetAchievementAndUnlockTime(const char* name, bool* achieved, uint32_t* unlockTime) = 0;
    // The icon's image; 0 while it is fetched (UserAchievementIconFetched_t follows).
    virtual int32_t GetAchievementIcon(const char* name) = 0;
    // Keys "name", "desc" and "hidden" ("1" or "0"); "" for any other.
    virtual const char* GetAchievementDisplayAttribute(const char* name, const char* key) = 0;
    // UserAchievementStored_t {name, current, maximum} follows.
    virtual bool IndicateAchievementProgress(const char* name, uint32_t current, uint32_t maximum) = 0;
    virtual uint32_t GetNumAchievements() = 0;
    // In definition order; "" past the last.
    virtual const char* GetAchievementName(uint32_t index) = 0;
    // A call whose result is GlobalStatsReceived_t; history of up to 60 days.
    virtual SteamCallHandle RequestGlobalStats(int32_t historyDays) = 0;
    virtual bool GetGlobalStat(const char* name, int64_t* value) = 0;
    virtual bool GetGlobalStat(const char* name, double* value) = 0;
    // Entry n is n days ago; answers the number of entries filled (at most
    // bytes / 8).
    virtual int32_t GetGlobalStatHistory(const char* name, int64_t* history, uint32_t bytes) = 0;
    virtual int32_t GetGlobalStatHistory(const char* name, double* history, uint32_t bytes) = 0;

    // Leaderboards. Sort methods: 1 ascending, 2 descending; display types:
    // 1 numeric, 2 seconds, 3 milliseconds; upload methods: 1 keep the best,
    // 2 force. Finds are answered by LeaderboardFindResult_t, downloads by
    // LeaderboardScoresDownloaded_t, uploads by LeaderboardScoreUploaded_t.
    virtual SteamCallHandle FindLeaderboard(const char* name) = 0;
    virtual SteamCallHandle FindOrCreateLeaderboard(const char* name, int32_t sortMethod, int32_t displayType) = 0;
    // Requests: 0 global (ranks start to end), 1 around the user (the user's
    // rank + start to + end; 0 to 0 the user's own entry), 2 friends.
    virtual SteamCallHandle DownloadLeaderboardEntries(SteamLeaderboard board, int32_t request, int32_t start,
                                                       int32_t end) = 0;
    virtual bool GetDownloadedLeaderboardEntry(SteamLeaderboardEntries entries, int32_t index, LeaderboardEntry_t* entry,
                                               int32_t* details, int32_t maxDetails) = 0;
    // At most 64 details are kept.
    virtual SteamCallHandle UploadLeaderboardScore(SteamLeaderboard board, int32_t method, int32_t score,
                                                   const int32_t* details, int32_t count) = 0;

protected:
    ~ISteamUserStats() = default;
};

ONLINE_CLIENT_API ISteamClient* SteamClient();
ONLINE_CLIENT_API ISteamController* SteamController();
ONLINE_CLIENT_API ISteamFriends* SteamFriends();
ONLINE_CLIENT_API ISteamRemoteStorage* SteamRemoteStorage();
ONLINE_CLIENT_API ISteamUGC* SteamUGC();
ONLINE_CLIENT_API ISteamUser* SteamUser();
ONLINE_CLIENT_API ISteamUserStats* SteamUserStats();
ONLINE_CLIENT_API ISteamUtils* SteamUtils();
