// What the parts of the online-platform client library share inside it: the
// log, the clock, the delivery queue, the outcome queues, call results, the
// images, the record kinds, the user's folders and the interface parts kept in
// files of their own. Not a public header: the extension and the tests use
// online_client.h and online_client_control.h.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "modules/online_client/online_client.h"

namespace onlineclient {

// One line of the call log.
__attribute__((format(printf, 1, 2))) void Log(const char* format, ...);

// The platform's millisecond clock (the library's own without a platform).
uint32_t Now();

// The application the interface objects answer for (the started one, else
// the setting's) and the current user's account number.
uint32_t CurrentAppId();
uint32_t CurrentAccount();

// A record kind the library can describe, override and post.
struct RecordKind {
    int32_t id;
    const char* name;
    uint32_t size;
    int32_t resultOffset; // -1: no result code
    std::string (*decode)(const std::vector<uint8_t>&);
};

// The kinds of the statistics' records (user_stats.cpp); null for another id.
const RecordKind* UserStatsRecordKind(int32_t id);

// A change the record announces, made just before it is delivered: it sees
// the record as it will be delivered, and the I/O failure flag.
using BeforeDelivery = std::function<void(const std::vector<uint8_t>& record, bool ioFailure)>;

// Queues a record as the operation's next outcome says; false when the
// outcome refuses it.
bool Schedule(const std::string& operation, bool isCall, SteamCallHandle call, int32_t id,
              std::vector<uint8_t> bytes, BeforeDelivery beforeDelivery, uint32_t delayMs = 0);

// Starts an asynchronous call of the operation whose result is the record:
// its handle, or 0 when the outcome refuses it.
SteamCallHandle StartCall(const std::string& operation, int32_t id, std::vector<uint8_t> bytes,
                          BeforeDelivery beforeDelivery);

// A new image of the pattern (red the column, green the row, blue the tint,
// opaque): its handle, 0 for an empty or too large size.
int32_t MakeImage(uint32_t width, uint32_t height, int32_t tint);

// The statistics' interface object, and forgetting every statistic (a reset).
ISteamUserStats* UserStatsObject();
void ResetUserStats();

template <class Record> std::vector<uint8_t> RecordBytes(const Record& record) {
    const auto* p = reinterpret_cast<const uint8_t*>(&record);
    return std::vector<uint8_t>(p, p + sizeof record);
}

void ClientLog(const std::string& line);

// The next outcome queued for a synchronous operation: whether it is refused
// and its result word (0 when none was queued).
struct SyncOutcome {
    bool refused = false;
    int32_t result = 0;
};
SyncOutcome TakeSyncOutcome(const std::string& operation);

// Starts a call of the operation whose result is the record (its outcome
// taken from the operation's queue): its handle, or 0 when refused.
SteamCallHandle StartCallResult(const std::string& operation, int32_t callbackId, std::vector<uint8_t> record);
// The same, the record falling due `delayMs` later than its outcome says,
// with the change it announces.
SteamCallHandle StartCallResultAfter(const std::string& operation, int32_t callbackId, std::vector<uint8_t> record,
                                     uint32_t delayMs, BeforeDelivery beforeDelivery);
// Posts a callback record, due at the next RunCallbacks.
void PostCallback(int32_t callbackId, std::vector<uint8_t> record);

// The user's folder for the application, "<root>/userdata/<account>/<app id>".
std::string UserAppFolder();
// Whether the account is a friend of the current user.
bool IsFriend(uint32_t account);

// The leaderboard operations of the statistics interface.
class LeaderboardUserStats : public ISteamUserStats {
public:
    SteamCallHandle FindLeaderboard(const char* name) override;
    SteamCallHandle FindOrCreateLeaderboard(const char* name, int32_t sortMethod, int32_t displayType) override;
    SteamCallHandle DownloadLeaderboardEntries(SteamLeaderboard board, int32_t request, int32_t start,
                                               int32_t end) override;
    bool GetDownloadedLeaderboardEntry(SteamLeaderboardEntries entries, int32_t index, LeaderboardEntry_t* entry,
                                       int32_t* details, int32_t maxDetails) override;
    SteamCallHandle UploadLeaderboardScore(SteamLeaderboard board, int32_t method, int32_t score,
                                           const int32_t* details, int32_t count) override;

protected:
    ~LeaderboardUserStats() = default;
};

// The cloud files.
class CloudRemoteStorage : public ISteamRemoteStorage {
public:
    bool FileWrite(const char* name, const void* data, int32_t size) override;
    int32_t FileRead(const char* name, void* buffer, int32_t size) override;
    bool FileForget(const char* name) override;
    bool FileDelete(const char* name) override;
    SteamCallHandle FileShare(const char* name) override;
    bool SetSyncPlatforms(const char* name, uint32_t platforms) override;
    uint64_t FileWriteStreamOpen(const char* name) override;
    bool FileWriteStreamWriteChunk(uint64_t stream, const void* data, int32_t size) override;
    bool FileWriteStreamClose(uint64_t stream) override;
    bool FileWriteStreamCancel(uint64_t stream) override;
    bool FileExists(const char* name) override;
    bool FilePersisted(const char* name) override;
    int32_t GetFileSize(const char* name) override;
    int64_t GetFileTimestamp(const char* name) override;
    uint32_t GetSyncPlatforms(const char* name) override;
    int32_t GetFileCount() override;
    const char* GetFileNameAndSize(int32_t index, int32_t* size) override;
    bool GetQuota(int32_t* total, int32_t* available) override;
    bool IsCloudEnabledForAccount() override;
    bool IsCloudEnabledForApp() override;
    void SetCloudEnabledForApp(bool enabled) override;

protected:
    ~CloudRemoteStorage() = default;
};

// ---- content queries (ugc_queries.cpp) ----

// The content interface object, and the kind of its query record (null for
// another id).
ISteamUGC* UgcObject();
const RecordKind* UgcQueriesRecordKind(int32_t id);
// Forgets every query (a reset).
void ResetQueries();

// ---- published items (published_items.cpp) ----

struct PublishedItem {
    PublishedFileId id = 0;
    int32_t fileType = 0;
    uint32_t creatorAppId = 0;
    uint32_t consumerAppId = 0;
    std::string title;
    std::string description;
    SteamId owner = 0;
    uint32_t timeCreated = 0;
    uint32_t timeUpdated = 0;
    int32_t visibility = 0;
    bool banned = false;
    bool acceptedForUse = true;
    bool tagsTruncated = false;
    std::string tags; // joined with commas
    std::string url;
    std::string fileName;
    UGCHandle file = 0;
    int32_t fileSize = 0;
    UGCHandle previewFile = 0;
    int32_t previewFileSize = 0;
    uint32_t otherVotesUp = 0; // the votes of every user but the current one
    uint32_t otherVotesDown = 0;
};

// The current user's own relation to an item.
struct ItemUserState {
    bool subscribed = false;
    uint32_t subscribedTime = 0;
    int32_t vote = 0; // 1 up, -1 down, 0 none
    bool played = false;
    bool completed = false;
};

// The items by id.
std::map<PublishedFileId, PublishedItem>& PublishedItems();
PublishedItem* FindPublishedItem(PublishedFileId id);
// Adds the item (id 0: the next one) and the content handles of the bytes
// given (a preview only when it has bytes); 0 when the id is taken.
PublishedFileId AddPublishedItem(PublishedItem item, const std::vector<uint8_t>* file,
                                 const std::vector<uint8_t>* preview);
// New bytes for the item's file or preview under a new handle (the old
// handle keeps its bytes); answers the handle, 0 for an unknown item.
UGCHandle SetItemContent(PublishedFileId id, bool preview, std::vector<uint8_t> bytes, const std::string& name);
// The current user's state of the item, made when asked to (null otherwise).
ItemUserState* UserStateOf(PublishedFileId id, bool make);
// Votes with the current user's, and the score (up / all, 0 without votes).
uint32_t ItemVotesUp(const PublishedItem& item);
uint32_t ItemVotesDown(const PublishedItem& item);
float ItemScore(const PublishedItem& item);
// The records of an item (result 1).
void FillDetails(const PublishedItem& item, RemoteStorageGetPublishedFileDetailsResult_t& r);
void FillQueryDetails(const PublishedItem& item, SteamUGCDetails_t& r);
// The kinds of the published items' records; null for another id.
const RecordKind* PublishedItemsRecordKind(int32_t id);

// The published-item operations of the cloud interface.
class PublishedItemsRemoteStorage : public CloudRemoteStorage {
public:
    SteamCallHandle GetPublishedFileDetails(PublishedFileId id, uint32_t maxAgeSeconds) override;
    SteamCallHandle GetPublishedItemVoteDetails(PublishedFileId id) override;
    SteamCallHandle DeletePublishedFile(PublishedFileId id) override;
    SteamCallHandle SubscribePublishedFile(PublishedFileId id) override;
    SteamCallHandle UnsubscribePublishedFile(PublishedFileId id) override;
    SteamCallHandle UpdateUserPublishedItemVote(PublishedFileId id, bool voteUp) override;
    SteamCallHandle SetUserPublishedFileAction(PublishedFileId id, int32_t action) override;
    SteamCallHandle UGCDownload(UGCHandle file, uint32_t priority) override;
    bool GetUGCDownloadProgress(UGCHandle file, int32_t* downloaded, int32_t* expected) override;
    int32_t UGCRead(UGCHandle file, void* buffer, int32_t size, uint32_t offset, int32_t action) override;

protected:
    ~PublishedItemsRemoteStorage() = default;
};

// The bytes of an existing cloud file of the user (false: none such, or a
// name the cloud refuses).
bool ReadCloudFile(const std::string& name, std::vector<uint8_t>* bytes);

// Content publishing from the cloud files (publishing.cpp).
class PublishingRemoteStorage : public PublishedItemsRemoteStorage {
public:
    SteamCallHandle PublishWorkshopFile(const char* file, const char* preview, uint32_t consumerAppId,
                                        const char* title, const char* description, int32_t visibility,
                                        const SteamParamStringArray_t* tags, int32_t fileType) override;
    PublishedFileUpdateHandle CreatePublishedFileUpdateRequest(PublishedFileId item) override;
    bool UpdatePublishedFileFile(PublishedFileUpdateHandle request, const char* file) override;
    bool UpdatePublishedFilePreviewFile(PublishedFileUpdateHandle request, const char* preview) override;
    bool UpdatePublishedFileTitle(PublishedFileUpdateHandle request, const char* title) override;
    bool UpdatePublishedFileDescription(PublishedFileUpdateHandle request, const char* description) override;
    bool UpdatePublishedFileVisibility(PublishedFileUpdateHandle request, int32_t visibility) override;
    bool UpdatePublishedFileTags(PublishedFileUpdateHandle request, const SteamParamStringArray_t* tags) override;
    SteamCallHandle CommitPublishedFileUpdate(PublishedFileUpdateHandle request) override;

protected:
    ~PublishingRemoteStorage() = default;
};

// The kinds of the publishing records (publishing.cpp); null for another id.
const RecordKind* PublishingRecordKind(int32_t id);

// Back to the starting state (OnlineClientReset).
void ResetLeaderboards();
void ResetCloudFiles();
void ResetPublishedItems();
void ResetPublishing();

} // namespace onlineclient
