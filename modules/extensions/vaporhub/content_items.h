// Single content items named by number: their details and votes, deletion,
// subscription, votes and actions, downloads of their files and previews to
// local files, and checks whether a local copy is older than the item; the
// notifications that fill the last-content fields, and the routines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "modules/extensions/vaporhub/sessions.h"
#include "modules/online_client/online_client.h"

namespace vaporhub {

class Extension;
class ExtensionKit;
class ApiDataUGCResult;

// Status codes of this area.
inline constexpr ApiStatus kStatusCouldntAllocateMemory = 6;
inline constexpr ApiStatus kStatusAccessDenied = 11;
inline constexpr ApiStatus kStatusNotFoundFile = 28;
inline constexpr ApiStatus kStatusInvalidFilePath = 39;
inline constexpr ApiStatus kStatusDetailsFailed = 50;
inline constexpr ApiStatus kStatusVotesFailed = 51;
inline constexpr ApiStatus kStatusDeleteFailed = 55;
inline constexpr ApiStatus kStatusActionFailed = 56;
inline constexpr ApiStatus kStatusSubscribeFailed = 57;
inline constexpr ApiStatus kStatusUnsubscribeFailed = 58;
inline constexpr ApiStatus kStatusVoteFailed = 60;
inline constexpr ApiStatus kStatusDownloadFailed = 61;

// The largest buffer a download reads through.
inline constexpr uint32_t kMaxDownloadChunk = 104857600;

// An application's integer content id: its bits with a zero high half.
inline uint64_t ContentIdOf(int32_t id) { return static_cast<uint32_t>(id); }

// Details states: 1 arrived, 2 waiting, 3 not asked, 50 or 51 failed.
class ApiSessionUGCContentGetDetails : public ApiSession {
public:
    ApiSessionUGCContentGetDetails(std::u16string id, Extension* owner, uint8_t posts, uint64_t contentId,
                                   bool wantDetails, bool wantVotes);
    int32_t GetType() const override { return kSessionUGCContentGetDetails; }
    void Start() override;
    void Update() override;
    void Notify() override;
    void OnDetails(RemoteStorageGetPublishedFileDetailsResult_t* result, bool ioFailure);
    void OnVotes(RemoteStorageGetPublishedItemVoteDetailsResult_t* result, bool ioFailure);

    uint64_t contentId;
    bool wantDetails;
    bool wantVotes;
    int32_t detailsState = 3;
    int32_t votesState = 3;
    RemoteStorageGetPublishedFileDetailsResult_t details{};
    RemoteStorageGetPublishedItemVoteDetailsResult_t votes{};
    CCallResult<ApiSessionUGCContentGetDetails, RemoteStorageGetPublishedFileDetailsResult_t> detailsCall;
    CCallResult<ApiSessionUGCContentGetDetails, RemoteStorageGetPublishedItemVoteDetailsResult_t> votesCall;
};

class ApiSessionUGCContentDelete : public ApiSession {
public:
    ApiSessionUGCContentDelete(std::u16string id, Extension* owner, uint64_t contentId);
    int32_t GetType() const override { return kSessionUGCContentDelete; }
    void Start() override;
    void Notify() override;
    void OnResult(RemoteStorageDeletePublishedFileResult_t* result, bool ioFailure);

    uint64_t contentId;
    CCallResult<ApiSessionUGCContentDelete, RemoteStorageDeletePublishedFileResult_t> call;
};

class ApiSessionUGCContentSubscription : public ApiSession {
public:
    ApiSessionUGCContentSubscription(std::u16string id, Extension* owner, uint64_t contentId, bool subscribe);
    int32_t GetType() const override { return kSessionUGCContentSubscription; }
    void Start() override;
    void Notify() override;
    void OnSubscribed(RemoteStorageSubscribePublishedFileResult_t* result, bool ioFailure);
    void OnUnsubscribed(RemoteStorageUnsubscribePublishedFileResult_t* result, bool ioFailure);

    uint64_t contentId;
    bool subscribe;
    CCallResult<ApiSessionUGCContentSubscription, RemoteStorageSubscribePublishedFileResult_t> subscribeCall;
    CCallResult<ApiSessionUGCContentSubscription, RemoteStorageUnsubscribePublishedFileResult_t> unsubscribeCall;
};

class ApiSessionUGCContentVote : public ApiSession {
public:
    ApiSessionUGCContentVote(std::u16string id, Extension* owner, uint64_t contentId, bool voteUp);
    int32_t GetType() const override { return kSessionUGCContentVote; }
    void Start() override;
    void Notify() override;
    void OnResult(RemoteStorageUpdateUserPublishedItemVoteResult_t* result, bool ioFailure);

    uint64_t contentId;
    bool voteUp;
    CCallResult<ApiSessionUGCContentVote, RemoteStorageUpdateUserPublishedItemVoteResult_t> call;
};

class ApiSessionUGCContentAction : public ApiSession {
public:
    ApiSessionUGCContentAction(std::u16string id, Extension* owner, uint64_t contentId, int32_t action);
    int32_t GetType() const override { return kSessionUGCContentAction; }
    void Start() override;
    void Notify() override;
    void OnResult(RemoteStorageSetUserPublishedFileActionResult_t* result, bool ioFailure);

    uint64_t contentId;
    int32_t action; // 0 played, 1 completed
    CCallResult<ApiSessionUGCContentAction, RemoteStorageSetUserPublishedFileActionResult_t> call;
};

// One local file of a download: its resolved path (a folder's joined with
// the item's file name once the data is in).
struct ContentDownloadTarget {
    std::u16string path;
};

// Steps: 0 new, 1 details to be asked for, 2 waiting for them, 3 arrived, 4
// ready to download, 5 downloading, 6 stopped.
class ApiSessionUGCContentDownload : public ApiSession {
public:
    ApiSessionUGCContentDownload(std::u16string id, Extension* owner, bool preview, uint64_t contentId,
                                 const std::u16string& path, int32_t priority);
    ~ApiSessionUGCContentDownload() override;
    int32_t GetType() const override { return kSessionUGCContentDownload; }
    void OnSessionFinished(ApiSession* child) override;
    void Start() override;
    void Update() override;
    void OnStop() override;
    void Notify() override;
    void OnDownloaded(RemoteStorageDownloadUGCResult_t* result, bool ioFailure);

    // Adds the resolved path unless a target has exactly that path.
    void AddTarget(const std::u16string& path);
    // 1 while new, 2 while the details come, 5 once they are in, then up to
    // 100 as the data arrives; 100 when done.
    int32_t Percent() const;

    bool preview;
    uint64_t contentId;
    int32_t priority;
    int32_t step = 0;
    bool detailsNeeded = false;
    RemoteStorageGetPublishedFileDetailsResult_t details{};
    UGCHandle fileHandle = 0;
    std::vector<ContentDownloadTarget> targets;
    CCallResult<ApiSessionUGCContentDownload, RemoteStorageDownloadUGCResult_t> call;

private:
    ApiStatus WriteTargets(const RemoteStorageDownloadUGCResult_t& result);
};

class ApiSessionUGCContentCheckUpdate : public ApiSession {
public:
    ApiSessionUGCContentCheckUpdate(std::u16string id, Extension* owner, uint64_t contentId,
                                    const std::u16string& path);
    int32_t GetType() const override { return kSessionUGCContentCheckUpdate; }
    void OnSessionFinished(ApiSession* child) override;
    void Start() override;
    void Notify() override;

    uint64_t contentId;
    std::u16string localPath;
    bool updateAvailable = false;
};

// Asks for the details of an item for a download or an update check: joins
// a running details session of that id, or starts one of the listener's
// own; the listener waits on it.
void AskForContentDetails(ApiSession& listener, uint64_t contentId);

// The routines (A79, A142, A146-A154, A162-A167; E110, E111).
void DeleteContent(Extension& extension, int32_t contentId);
void GetContentDetails(Extension& extension, int32_t contentId);
void SetContentSubscription(Extension& extension, int32_t contentId, int32_t subscription);
void SetContentVote(Extension& extension, int32_t contentId, int32_t direction);
void SetContentAction(Extension& extension, int32_t contentId, int32_t action);
void DownloadContentFile(Extension& extension, const std::u16string& path, int32_t priority, int32_t contentId);
void DownloadContentPreview(Extension& extension, const std::u16string& path, int32_t priority, int32_t contentId);
// Stops the running downloads of the item (0: every item): files, previews
// or both.
void StopContentDownloads(Extension& extension, int32_t contentId, bool files, bool previews);
void CheckContentUpdate(Extension& extension, const std::u16string& path, int32_t contentId);
int32_t ContentDownloadFilePercent(Extension& extension, int32_t contentId);
int32_t ContentDownloadPreviewPercent(Extension& extension, int32_t contentId);

// Puts the routines of this area, and the last-content expressions, into
// the kit.
void AssignContentItemRoutines(ExtensionKit& kit);

} // namespace vaporhub
