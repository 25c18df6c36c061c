/*
 * Runs the application's requests on published items: details, deletion, subscription, votes, user
 * actions, downloads and update checks. A routine unpacks its arguments, and an action function
 * builds an id from the request and adds a session unless one with that id is found. The session
 * makes a Steam call, its callback settles the status, and Notify posts a notification that fills
 * in the extension's last-content fields before raising its condition. Downloads and update checks
 * first wait for a details session, which several of them can share. The expressions at the end
 * read the last-content fields and the record held there.
 */
#include "modules/extensions/vaporhub/content_items.h"

#include <cstdio>
#include <new>
#include <utility>

#include "modules/extensions/vaporhub/account.h"
#include "modules/extensions/vaporhub/extension.h"
#include "modules/extensions/vaporhub/kit.h"
#include "modules/extensions/vaporhub/module_state.h"
#include "modules/extensions/vaporhub/paths.h"
#include "modules/extensions/vaporhub/platform_access.h"
#include "modules/extensions/vaporhub/texts.h"
#include "modules/extensions/vaporhub/ugc_records.h"

namespace vaporhub {

namespace {

bool Ready() { return Module().steam.ready; }

ISteamRemoteStorage* Storage() { return Ready() ? SteamRemoteStorage() : nullptr; }

// A result code counts just when the call itself went through; after an I/O failure the contents
// of the result mean nothing.
bool Succeeded(int32_t result, bool ioFailure) { return !ioFailure && result == kResultOK; }

// Builds the short session ids. The buffer holds 63 characters and longer text would be cut; the
// longest id made with it here, a signed 64-bit number, needs 20.
template <class... Args> std::u16string Format(const char* format, Args... args) {
    char text[64];
    std::snprintf(text, sizeof text, format, args...);
    return Utf8ToWide(text);
}

// ---- notifications ----

// Every content notification first clears the last record, then sets the
// last id and its own fields, then raises its condition at once.
class ContentNotification : public ApiNotification {
public:
    ContentNotification(int32_t condition, uint64_t contentId_) : ApiNotification(condition), contentId(contentId_) {}
    // The order matters: SetLastContent(nullptr) drops the earlier record, so that no expression
    // pairs an old title or score with the new id, and the fields are filled before the base class
    // raises the condition whose handlers read them.
    void Trigger(Extension& extension) override {
        extension.SetLastContent(nullptr);
        extension.lastUGCContentId = contentId;
        Apply(extension);
        ApiNotification::Trigger(extension);
    }
    virtual void Apply(Extension&) {}

    uint64_t contentId;
};

class ContentErrorNotification : public ContentNotification {
public:
    ContentErrorNotification(int32_t condition, uint64_t id, ApiStatus status_)
        : ContentNotification(condition, id), status(status_) {}
    void Apply(Extension& extension) override { extension.lastStatus = status; }

    ApiStatus status;
};

// Holds one reference to its record from construction to destruction.
class ApiNotificationUGCContentGetDetailsSuccess : public ApiNotification {
public:
    explicit ApiNotificationUGCContentGetDetailsSuccess(ApiDataUGCResult* record_) : ApiNotification(68), record(record_) {
        // The creator may release its own reference as soon as the notification is posted, so this
        // one keeps the record alive until the event has been raised.
        record->AddRef();
    }
    ~ApiNotificationUGCContentGetDetailsSuccess() override { record->Release(); }
    void Trigger(Extension& extension) override {
        // ContentNotification would clear the record at this point, so this class derives from the
        // plain base and hands the record over instead.
        extension.SetLastContent(record);
        ApiNotification::Trigger(extension);
    }

    ApiDataUGCResult* record;
};

class ApiNotificationUGCContentGetDetailsError : public ContentErrorNotification {
public:
    ApiNotificationUGCContentGetDetailsError(uint64_t id, ApiStatus status) : ContentErrorNotification(69, id, status) {}
};

class ApiNotificationUGCContentDeleteSuccess : public ContentNotification {
public:
    explicit ApiNotificationUGCContentDeleteSuccess(uint64_t id) : ContentNotification(70, id) {}
};

class ApiNotificationUGCContentDeleteError : public ContentErrorNotification {
public:
    ApiNotificationUGCContentDeleteError(uint64_t id, ApiStatus status) : ContentErrorNotification(71, id, status) {}
};

class ApiNotificationUGCContentSubscriptionSuccess : public ContentNotification {
public:
    ApiNotificationUGCContentSubscriptionSuccess(uint64_t id, bool subscribed_)
        : ContentNotification(72, id), subscribed(subscribed_) {}
    void Apply(Extension& extension) override { extension.lastUGCSubscribed = subscribed; }

    bool subscribed;
};

class ApiNotificationUGCContentSubscriptionError : public ContentErrorNotification {
public:
    ApiNotificationUGCContentSubscriptionError(uint64_t id, ApiStatus status)
        : ContentErrorNotification(73, id, status) {}
};

class ApiNotificationUGCContentActionSuccess : public ContentNotification {
public:
    ApiNotificationUGCContentActionSuccess(uint64_t id, int32_t action_) : ContentNotification(77, id), action(action_) {}
    void Apply(Extension& extension) override { extension.lastUGCAction = action; }

    int32_t action;
};

class ApiNotificationUGCContentActionError : public ContentErrorNotification {
public:
    ApiNotificationUGCContentActionError(uint64_t id, int32_t action_, ApiStatus status)
        : ContentErrorNotification(78, id, status), action(action_) {}
    void Apply(Extension& extension) override {
        extension.lastUGCAction = action;
        ContentErrorNotification::Apply(extension);
    }

    int32_t action;
};

class ApiNotificationUGCContentSubscribed : public ContentNotification {
public:
    explicit ApiNotificationUGCContentSubscribed(uint64_t id) : ContentNotification(79, id) {}
};

class ApiNotificationUGCContentUnsubscribed : public ContentNotification {
public:
    explicit ApiNotificationUGCContentUnsubscribed(uint64_t id) : ContentNotification(80, id) {}
};

class ApiNotificationUGCContentVoteSuccess : public ContentNotification {
public:
    ApiNotificationUGCContentVoteSuccess(uint64_t id, bool voteUp_) : ContentNotification(81, id), voteUp(voteUp_) {}
    void Apply(Extension& extension) override { extension.lastUGCVoteUp = voteUp; }

    bool voteUp;
};

class ApiNotificationUGCContentVoteError : public ContentErrorNotification {
public:
    ApiNotificationUGCContentVoteError(uint64_t id, bool voteUp_, ApiStatus status)
        : ContentErrorNotification(82, id, status), voteUp(voteUp_) {}
    void Apply(Extension& extension) override {
        extension.lastUGCVoteUp = voteUp;
        ContentErrorNotification::Apply(extension);
    }

    bool voteUp;
};

// A notification with a local path (and a status for the errors).
class ContentPathNotification : public ContentNotification {
public:
    // setsStatus is false for events without a status: lastStatus then keeps its earlier value,
    // and the 0 passed along is not used.
    ContentPathNotification(int32_t condition, uint64_t id, std::u16string path_, bool setsStatus_, ApiStatus status_)
        : ContentNotification(condition, id), path(std::move(path_)), setsStatus(setsStatus_), status(status_) {}
    void Apply(Extension& extension) override {
        extension.lastUGCDownloadPath = path;
        if (setsStatus) extension.lastStatus = status;
    }

    std::u16string path;
    bool setsStatus;
    ApiStatus status;
};

class ApiNotificationUGCContentDownloadFileSuccess : public ContentPathNotification {
public:
    ApiNotificationUGCContentDownloadFileSuccess(uint64_t id, std::u16string path)
        : ContentPathNotification(83, id, std::move(path), false, 0) {}
};

class ApiNotificationUGCContentDownloadFileError : public ContentPathNotification {
public:
    ApiNotificationUGCContentDownloadFileError(uint64_t id, std::u16string path, ApiStatus status)
        : ContentPathNotification(84, id, std::move(path), true, status) {}
};

class ApiNotificationUGCContentDownloadPreviewSuccess : public ContentPathNotification {
public:
    ApiNotificationUGCContentDownloadPreviewSuccess(uint64_t id, std::u16string path)
        : ContentPathNotification(85, id, std::move(path), false, 0) {}
};

class ApiNotificationUGCContentDownloadPreviewError : public ContentPathNotification {
public:
    ApiNotificationUGCContentDownloadPreviewError(uint64_t id, std::u16string path, ApiStatus status)
        : ContentPathNotification(86, id, std::move(path), true, status) {}
};

class ApiNotificationUGCContentUpdateAvailable : public ContentPathNotification {
public:
    ApiNotificationUGCContentUpdateAvailable(uint64_t id, std::u16string path)
        : ContentPathNotification(87, id, std::move(path), false, 0) {}
};

class ApiNotificationUGCContentUpdateUnavailable : public ContentPathNotification {
public:
    ApiNotificationUGCContentUpdateUnavailable(uint64_t id, std::u16string path, ApiStatus status)
        : ContentPathNotification(88, id, std::move(path), true, status) {}
};

// ---- local files ----

std::string Native(const std::u16string& path) { return WideToName(path); }

// The item's file name as the back end gives it, taken as one name: what
// follows its last "/" or "\" and a drive ("c:") before it. Nothing is left
// of a name that ends in a separator, or is "." or "..": empty then.
std::u16string ItemFileName(const char* fileName, size_t capacity) {
    // The name sits in a fixed array that may lack a terminator when it is full, hence strnlen
    // with the array's size.
    std::u16string name = Utf8ToWide(std::string(fileName, strnlen(fileName, capacity)));
    // maps/level1.zip gives level1.zip, c:notes.txt gives notes.txt, and maps/ gives nothing.
    const size_t separator = name.find_last_of(u"/\\");
    if (separator != std::u16string::npos) name.erase(0, separator + 1);
    const bool drive = name.size() >= 2 && name[1] == u':' &&
                       ((name[0] >= u'a' && name[0] <= u'z') || (name[0] >= u'A' && name[0] <= u'Z'));
    if (drive) name.erase(0, 2);
    // Tested after the drive is cut, so that "c:.." is caught as well as a bare "..".
    if (name == u"." || name == u"..") name.clear();
    return name;
}

// A folder path (no file extension) joined with the item's file name, so
// that what is written stays inside the folder the application named;
// false when the item has no usable name.
bool JoinWithFileName(std::u16string& path, const char* fileName, size_t capacity) {
    // A path with a file extension already names the file and is used as it is. Otherwise maps and
    // level1.zip give maps/level1.zip; the caller's string is changed in place, so later
    // notifications show the full path.
    if (HasFileExtension(path)) return true;
    const std::u16string name = ItemFileName(fileName, capacity);
    if (name.empty()) return false;
    path += u"/" + name;
    return true;
}

} // namespace

// ---- the details ----

ApiSessionUGCContentGetDetails::ApiSessionUGCContentGetDetails(std::u16string id, Extension* owner, uint8_t posts,
                                                               uint64_t contentId_, bool wantDetails_, bool wantVotes_)
    : ApiSession(std::move(id), owner, posts), contentId(contentId_), wantDetails(wantDetails_), wantVotes(wantVotes_) {}

// Sends up to two requests at once and keeps one state for each: 1 answered, 2 under way, 3 not
// asked for, and otherwise the failure status itself. The two failure statuses therefore must
// differ from 1, 2 and 3. Nothing finishes here, not even when a request could not be sent; Update
// does that.
void ApiSessionUGCContentGetDetails::Start() {
    ISteamRemoteStorage* storage = SteamRemoteStorage();
    detailsState = 3;
    if (wantDetails) {
        // The 0 is the accepted age of cached details: the client is asked for fresh ones, which
        // matters when update checks compare times.
        const SteamCallHandle h = storage ? storage->GetPublishedFileDetails(contentId, 0) : 0;
        detailsState = h ? 2 : kStatusDetailsFailed;
        if (h) detailsCall.Set(h, this, &ApiSessionUGCContentGetDetails::OnDetails);
    }
    votesState = 3;
    if (wantVotes) {
        const SteamCallHandle h = storage ? storage->GetPublishedItemVoteDetails(contentId) : 0;
        votesState = h ? 2 : kStatusVotesFailed;
        if (h) votesCall.Set(h, this, &ApiSessionUGCContentGetDetails::OnVotes);
    }
}

void ApiSessionUGCContentGetDetails::OnDetails(RemoteStorageGetPublishedFileDetailsResult_t* result, bool ioFailure) {
    if (result && Succeeded(result->result, ioFailure)) {
        // Copied, because the client's result is valid just during the callback.
        details = *result;
        detailsState = 1;
    } else {
        detailsState = kStatusDetailsFailed;
    }
}

void ApiSessionUGCContentGetDetails::OnVotes(RemoteStorageGetPublishedItemVoteDetailsResult_t* result, bool ioFailure) {
    if (result && Succeeded(result->result, ioFailure)) {
        votes = *result;
        votesState = 1;
    } else {
        votesState = kStatusVotesFailed;
    }
}

// Waits until neither request is under way, then finishes once for both. A part that was not
// wanted counts as settled, so with details alone the votes state of 3 does not hold the session
// open. When both failed, the votes status is the one reported.
void ApiSessionUGCContentGetDetails::Update() {
    if (detailsState == 2 || votesState == 2) return;
    auto settled = [](int32_t state) { return state == 1 || state == 3; };
    if (settled(detailsState) && settled(votesState)) Finish(kStatusSuccess);
    else Finish(votesState == kStatusVotesFailed ? kStatusVotesFailed : kStatusDetailsFailed);
}

void ApiSessionUGCContentGetDetails::Notify() {
    if (status != kStatusSuccess) {
        Post(new ApiNotificationUGCContentGetDetailsError(contentId, status));
        return;
    }
    // Parts that were not asked for go in as null. The record starts with this function's
    // reference and the notification adds its own, so the Release below leaves the notification's
    // reference to keep it alive.
    auto* record = new ApiDataUGCResult(wantDetails ? &details : nullptr, wantVotes ? &votes : nullptr);
    Post(new ApiNotificationUGCContentGetDetailsSuccess(record));
    record->Release();
}

// ---- the one-request sessions ----

ApiSessionUGCContentDelete::ApiSessionUGCContentDelete(std::u16string id, Extension* owner, uint64_t contentId_)
    : ApiSession(std::move(id), owner, 1), contentId(contentId_) {}

// The shape shared by the one-request sessions: a handle of 0 means no call was started and the
// session fails at once; otherwise it stays open until the callback settles the status, which
// Notify then turns into an event.
void ApiSessionUGCContentDelete::Start() {
    ISteamRemoteStorage* storage = SteamRemoteStorage();
    const SteamCallHandle h = storage ? storage->DeletePublishedFile(contentId) : 0;
    if (!h) {
        Finish(kStatusDeleteFailed);
        return;
    }
    call.Set(h, this, &ApiSessionUGCContentDelete::OnResult);
}

void ApiSessionUGCContentDelete::OnResult(RemoteStorageDeletePublishedFileResult_t* result, bool ioFailure) {
    Finish(result && Succeeded(result->result, ioFailure) ? kStatusSuccess : kStatusDeleteFailed);
}

void ApiSessionUGCContentDelete::Notify() {
    if (status == kStatusSuccess) Post(new ApiNotificationUGCContentDeleteSuccess(contentId));
    else Post(new ApiNotificationUGCContentDeleteError(contentId, status));
}

ApiSessionUGCContentSubscription::ApiSessionUGCContentSubscription(std::u16string id, Extension* owner,
                                                                   uint64_t contentId_, bool subscribe_)
    : ApiSession(std::move(id), owner, 1), contentId(contentId_), subscribe(subscribe_) {}

void ApiSessionUGCContentSubscription::Start() {
    ISteamRemoteStorage* storage = SteamRemoteStorage();
    // Both calls return the same kind of handle but deliver different result types, so each has
    // its own call member and callback.
    const SteamCallHandle h =
        !storage ? 0 : subscribe ? storage->SubscribePublishedFile(contentId) : storage->UnsubscribePublishedFile(contentId);
    if (!h) {
        Finish(subscribe ? kStatusSubscribeFailed : kStatusUnsubscribeFailed);
        return;
    }
    if (subscribe) subscribeCall.Set(h, this, &ApiSessionUGCContentSubscription::OnSubscribed);
    else unsubscribeCall.Set(h, this, &ApiSessionUGCContentSubscription::OnUnsubscribed);
}

void ApiSessionUGCContentSubscription::OnSubscribed(RemoteStorageSubscribePublishedFileResult_t* result, bool ioFailure) {
    Finish(result && Succeeded(result->result, ioFailure) ? kStatusSuccess : kStatusSubscribeFailed);
}

void ApiSessionUGCContentSubscription::OnUnsubscribed(RemoteStorageUnsubscribePublishedFileResult_t* result,
                                                      bool ioFailure) {
    Finish(result && Succeeded(result->result, ioFailure) ? kStatusSuccess : kStatusUnsubscribeFailed);
}

void ApiSessionUGCContentSubscription::Notify() {
    if (status == kStatusSuccess) Post(new ApiNotificationUGCContentSubscriptionSuccess(contentId, subscribe));
    else Post(new ApiNotificationUGCContentSubscriptionError(contentId, status));
}

ApiSessionUGCContentVote::ApiSessionUGCContentVote(std::u16string id, Extension* owner, uint64_t contentId_,
                                                   bool voteUp_)
    : ApiSession(std::move(id), owner, 1), contentId(contentId_), voteUp(voteUp_) {}

void ApiSessionUGCContentVote::Start() {
    ISteamRemoteStorage* storage = SteamRemoteStorage();
    const SteamCallHandle h = storage ? storage->UpdateUserPublishedItemVote(contentId, voteUp) : 0;
    if (!h) {
        Finish(kStatusVoteFailed);
        return;
    }
    call.Set(h, this, &ApiSessionUGCContentVote::OnResult);
}

void ApiSessionUGCContentVote::OnResult(RemoteStorageUpdateUserPublishedItemVoteResult_t* result, bool ioFailure) {
    Finish(result && Succeeded(result->result, ioFailure) ? kStatusSuccess : kStatusVoteFailed);
}

// A rejected vote and one lost on the way end in the same status; the error event still carries
// the direction, so the application can tell which vote failed.
void ApiSessionUGCContentVote::Notify() {
    if (status == kStatusSuccess) Post(new ApiNotificationUGCContentVoteSuccess(contentId, voteUp));
    else Post(new ApiNotificationUGCContentVoteError(contentId, voteUp, status));
}

ApiSessionUGCContentAction::ApiSessionUGCContentAction(std::u16string id, Extension* owner, uint64_t contentId_,
                                                       int32_t action_)
    : ApiSession(std::move(id), owner, 1), contentId(contentId_), action(action_) {}

void ApiSessionUGCContentAction::Start() {
    ISteamRemoteStorage* storage = SteamRemoteStorage();
    const SteamCallHandle h = storage ? storage->SetUserPublishedFileAction(contentId, action) : 0;
    if (!h) {
        Finish(kStatusActionFailed);
        return;
    }
    call.Set(h, this, &ApiSessionUGCContentAction::OnResult);
}

void ApiSessionUGCContentAction::OnResult(RemoteStorageSetUserPublishedFileActionResult_t* result, bool ioFailure) {
    Finish(result && Succeeded(result->result, ioFailure) ? kStatusSuccess : kStatusActionFailed);
}

void ApiSessionUGCContentAction::Notify() {
    if (status == kStatusSuccess) Post(new ApiNotificationUGCContentActionSuccess(contentId, action));
    else Post(new ApiNotificationUGCContentActionError(contentId, action, status));
}

// ---- details for downloads and update checks ----

void AskForContentDetails(ApiSession& listener, uint64_t contentId) {
    // A plain id, without the _1_1 ending that GetContentDetails uses, so these lookups are shared
    // among downloads and update checks but not with a details request made by the application.
    const std::u16string id = Format("%lld", static_cast<long long>(contentId));
    // A lookup for this item is already running: the listener joins it instead of sending a second
    // one, so a file and a preview download started together cost one request.
    if (ApiSession* running = listener.ListenToSession(kSessionUGCContentGetDetails, &id, 0)) {
        listener.waitingOn = running;
        return;
    }
    auto* details = new ApiSessionUGCContentGetDetails(id, listener.owner, 0, contentId, true, false);
    // Set before registering, because the listener's OnSessionFinished ignores a child that is not
    // the one it waits on.
    listener.waitingOn = details;
    listener.RegisterWith(details, true);
}

// ---- the download ----

ApiSessionUGCContentDownload::ApiSessionUGCContentDownload(std::u16string id, Extension* owner, bool preview_,
                                                           uint64_t contentId_, const std::u16string& path,
                                                           int32_t priority_)
    : ApiSession(std::move(id), owner, 1), preview(preview_), contentId(contentId_), priority(priority_) {
    AddTarget(path);
}

ApiSessionUGCContentDownload::~ApiSessionUGCContentDownload() {
    if (!owner) return;
    // DownloadPercent reads these shortcuts without searching the session list, so they must not
    // outlive the session.
    if (owner->lastFileDownload == this) owner->lastFileDownload = nullptr;
    if (owner->lastPreviewDownload == this) owner->lastPreviewDownload = nullptr;
}

// Adds one place to store the item, once per resolved path. A target added while the item is still
// on its way is served too, because WriteTargets goes through the list after the download has
// arrived.
void ApiSessionUGCContentDownload::AddTarget(const std::u16string& path) {
    const std::u16string resolved = ResolveUserPath(path.c_str(), u"ugc");
    // Exact comparison: names that differ only in case are two files here.
    for (const ContentDownloadTarget& target : targets)
        if (target.path == resolved) return;
    targets.push_back(ContentDownloadTarget{resolved});
}

void ApiSessionUGCContentDownload::Start() {
    // The client takes an unsigned priority; without this, -1 would be passed on as 4294967295.
    if (priority < 0) priority = 0;
}

// A small state machine driven by the pump: 0 and 1 ask for the details, 2 waits for them, 3 lets
// a pass go by, 4 starts the transfer, 5 waits for the client's result and 6 means stopped. The
// answers for steps 2 and 5 come in through OnSessionFinished and OnDownloaded, not through this
// function.
void ApiSessionUGCContentDownload::Update() {
    switch (step) {
    case 0:
        detailsNeeded = true; // a new session has no file handle yet
        [[fallthrough]];
    case 1:
        // Advanced before the request, because OnSessionFinished accepts an answer just in step 2.
        step = 2;
        AskForContentDetails(*this, contentId);
        break;
    case 3:
        step = 4;
        break;
    case 4: {
        ISteamRemoteStorage* storage = SteamRemoteStorage();
        const SteamCallHandle h = storage ? storage->UGCDownload(fileHandle, static_cast<uint32_t>(priority)) : 0;
        if (!h) {
            Finish(kStatusDownloadFailed);
            return;
        }
        call.Set(h, this, &ApiSessionUGCContentDownload::OnDownloaded);
        step = 5;
        break;
    }
    default:
        break;
    }
}

// Takes over what the details session found. The child must be the one waited on; a report from
// another session, or one that arrives after this download is done, does not move it on.
void ApiSessionUGCContentDownload::OnSessionFinished(ApiSession* child) {
    if (!child || child != waitingOn) return;
    StopWaiting();
    if (IsDone() || step != 2) return;
    if (child->status != kStatusSuccess) {
        Finish(child->status);
        return;
    }
    // The cast holds because AskForContentDetails sets waitingOn to a details session. The details
    // are copied since the file handle comes from them now and timeUpdated is needed again once
    // the item has been written.
    details = static_cast<ApiSessionUGCContentGetDetails*>(child)->details;
    fileHandle = preview ? details.previewFile : details.file;
    step = 3;
}

void ApiSessionUGCContentDownload::OnStop() {
    step = 6;
    StopWaiting();
    // A result still under way is not wanted: nothing is written after a stop.
    call.Cancel();
}

void ApiSessionUGCContentDownload::OnDownloaded(RemoteStorageDownloadUGCResult_t* result, bool ioFailure) {
    if (IsDone()) return;
    // A negative size is refused here because WriteTargets treats the size as unsigned. A size of
    // 0 passes and produces empty files.
    if (!result || !Succeeded(result->result, ioFailure) || result->sizeInBytes < 0) {
        Finish(kStatusDownloadFailed);
        return;
    }
    Finish(WriteTargets(*result));
}

// Each target is written to a file beside it and moved into place, and
// dated, only when every target received the whole item: on any failure no
// target changes.
ApiStatus ApiSessionUGCContentDownload::WriteTargets(const RemoteStorageDownloadUGCResult_t& result) {
    // Works in four stages: open a temporary file per target, copy the item into them chunk by
    // chunk, close them, and rename them into place. A stage starts after the one before has
    // succeeded for every target; a failure goes through discard, which removes the temporary
    // files.
    const PlatformOperations& p = Platform();
    const uint32_t size = static_cast<uint32_t>(result.sizeInBytes);
    std::vector<uint8_t> buffer;
    try {
        // One buffer serves all targets, so the item is read from the client once however many
        // places it goes to. It is no bigger than the item; for an item of 0 bytes it stays empty
        // and the read loop is not entered.
        buffer.resize(size < kMaxDownloadChunk ? size : kMaxDownloadChunk);
    } catch (const std::bad_alloc&) {
        return kStatusCouldntAllocateMemory;
    }
    struct Open {
        std::string temp;
        std::string final;
        std::string aside; // the target's earlier file while the new one moves in
        bool hadFile = false;
        plat::FileHandle file = plat::kNoFile;
    };
    std::vector<Open> open;
    // Closes what is still open and deletes the temporary files. Handles closed earlier have been
    // reset to kNoFile, so this can run before or after the closing stage without closing a file
    // twice.
    auto discard = [&] {
        for (Open& o : open) {
            if (o.file != plat::kNoFile && p.fileClose) p.fileClose(o.file);
            o.file = plat::kNoFile;
            if (p.deleteFileIfAny) p.deleteFileIfAny(o.temp);
        }
    };
    ApiStatus outcome = kStatusSuccess;
    for (ContentDownloadTarget& target : targets) {
        if (target.path.empty()) {
            outcome = kStatusInvalidFilePath;
            break;
        }
        // Rewrites a folder target to the full file path in the member itself, so Notify reports
        // the file and not the folder.
        if (!JoinWithFileName(target.path, result.fileName, sizeof result.fileName)) {
            outcome = kStatusInvalidFilePath;
            break;
        }
        // For the target maps/level1.zip the item is first written to maps/level1.zip.download,
        // and an earlier file waits as maps/level1.zip.replaced. The three names share a folder,
        // so the later renames stay within it.
        Open o;
        o.final = Native(target.path);
        o.temp = o.final + ".download";
        o.aside = o.final + ".replaced";
        // A folder where the file would go cannot be replaced by it.
        const bool folder = p.isFolder && p.isFolder(o.final);
        if (!folder && CreateDirectories(target.path, true) && p.fileCreate) o.file = p.fileCreate(o.temp);
        if (o.file == plat::kNoFile) {
            outcome = kStatusAccessDenied;
            break;
        }
        // An entry joins the list once its temporary file exists, so discard has nothing to undo
        // for a target that failed to open.
        open.push_back(std::move(o));
    }
    ISteamRemoteStorage* storage = SteamRemoteStorage();
    // Serves as the read offset as well as the count of bytes received. Were the chunk limit 4
    // bytes, an item of 10 would be read at offsets 0, 4 and 8, bringing 4, 4 and 2 bytes.
    uint32_t total = 0;
    while (outcome == kStatusSuccess && total < size) {
        const int32_t got =
            storage ? storage->UGCRead(fileHandle, buffer.data(), static_cast<int32_t>(buffer.size()), total, 0) : 0;
        if (got < 1) break;
        const size_t n = static_cast<size_t>(got) < buffer.size() ? static_cast<size_t>(got) : buffer.size();
        for (Open& o : open) {
            size_t written = 0;
            // A failure in one target ends the whole transfer, after the other targets have been
            // offered this chunk.
            if (!p.fileWrite || p.fileWrite(o.file, buffer.data(), n, &written) != plat::FileStatus::Ok || written != n)
                outcome = kStatusAccessDenied;
        }
        total += static_cast<uint32_t>(n);
    }
    // A read that stops short is a failed download, not a shorter file.
    if (outcome == kStatusSuccess && total < size) outcome = kStatusDownloadFailed;
    if (outcome != kStatusSuccess) {
        discard();
        return outcome;
    }
    // A close that fails may have lost what was written: a failed write.
    bool closed = true;
    for (Open& o : open) {
        // The remaining files are closed even when an earlier close failed, and the handles are
        // reset so that discard does not close them again.
        if (p.fileClose && !p.fileClose(o.file)) closed = false;
        o.file = plat::kNoFile;
    }
    if (!closed) {
        discard();
        return kStatusAccessDenied;
    }
    // Into place, all or none: each target's earlier file is moved aside
    // before the new one moves in, so that when a move fails every target
    // already moved gets its earlier file back (or loses the new one).
    size_t placed = 0;
    bool moved = p.renameFile != nullptr;
    // placed counts the targets whose new file is in position. If the third of three fails, placed
    // is 2 and the rollback below covers targets 0 and 1; the third has already tried to put back
    // its own earlier file before leaving the loop.
    for (; moved && placed < open.size(); ++placed) {
        Open& o = open[placed];
        o.hadFile = p.fileModificationTime && p.fileModificationTime(o.final, nullptr);
        if (o.hadFile && !p.renameFile(o.final, o.aside)) {
            moved = false;
            break;
        }
        if (!p.renameFile(o.temp, o.final)) {
            if (o.hadFile) p.renameFile(o.aside, o.final);
            moved = false;
            break;
        }
    }
    if (!moved) {
        for (size_t i = 0; i < placed; ++i) {
            const Open& o = open[i];
            if (o.hadFile) p.renameFile(o.aside, o.final);
            else if (p.deleteFileIfAny) p.deleteFileIfAny(o.final);
        }
        discard();
        return kStatusAccessDenied;
    }
    // The files set aside go just now, when no rollback can follow. The date matters to the update
    // check: a file stamped 1000 is not older than an item updated at 1000, so no update is
    // reported until the item changes.
    for (Open& o : open) {
        if (o.hadFile && p.deleteFileIfAny) p.deleteFileIfAny(o.aside);
        // The item's updated time as Unix seconds, unsigned: no 2038 limit.
        if (p.setFileModificationTime) p.setFileModificationTime(o.final, static_cast<int64_t>(details.timeUpdated));
    }
    return kStatusSuccess;
}

void ApiSessionUGCContentDownload::Notify() {
    // Makes this the download that DownloadPercent tries first for its kind; once finished it
    // answers 100.
    if (owner) (preview ? owner->lastPreviewDownload : owner->lastFileDownload) = this;
    // One event per target, so a download asked for with two different paths raises two.
    for (const ContentDownloadTarget& target : targets) {
        if (status == kStatusSuccess) {
            if (preview) Post(new ApiNotificationUGCContentDownloadPreviewSuccess(contentId, target.path));
            else Post(new ApiNotificationUGCContentDownloadFileSuccess(contentId, target.path));
        } else {
            if (preview) Post(new ApiNotificationUGCContentDownloadPreviewError(contentId, target.path, status));
            else Post(new ApiNotificationUGCContentDownloadFileError(contentId, target.path, status));
        }
    }
}

// Finished or stopped counts as 100, also after a failure. Before the transfer the steps give
// small fixed values: 1 until the details are asked for, 2 while waiting for them, then 5, or 1
// when no details were needed.
int32_t ApiSessionUGCContentDownload::Percent() const {
    if (IsDone() || step < 0 || step >= 6) return 100;
    const int32_t base = detailsNeeded ? 5 : 1;
    switch (step) {
    case 0:
    case 1:
        return 1;
    case 2:
        return 2;
    case 5: {
        int32_t downloaded = 0, expected = 0;
        ISteamRemoteStorage* storage = Storage();
        if (storage && storage->GetUGCDownloadProgress(fileHandle, &downloaded, &expected) && expected != 0) {
            // The first 5 percent stand for the details lookup and the transfer fills the other
            // 95. With 100 of 200 bytes here, -0.5 * 100 * 0.95 is -47.5, cut to -47, and 5 + 47
            // gives 52.
            if (detailsNeeded)
                return 5 - static_cast<int32_t>((-100.0f / static_cast<float>(expected)) * static_cast<float>(downloaded) *
                                                0.95f);
            return static_cast<int32_t>((100.0f / static_cast<float>(expected)) * static_cast<float>(downloaded));
        }
        return base;
    }
    default:
        return base;
    }
}

// ---- the update check ----

ApiSessionUGCContentCheckUpdate::ApiSessionUGCContentCheckUpdate(std::u16string id, Extension* owner,
                                                                 uint64_t contentId_, const std::u16string& path)
    : ApiSession(std::move(id), owner, 1), contentId(contentId_), localPath(ResolveUserPath(path.c_str(), u"ugc")) {}

void ApiSessionUGCContentCheckUpdate::Start() { AskForContentDetails(*this, contentId); }

// Compares the local file with the details once they arrive. An existing file is outdated when its
// time is before timeUpdated: 900 against 1000 gives an update, 1000 against 1000 gives none. A
// missing file counts as an update if the item has a file to fetch, and ends in
// kStatusNotFoundFile if it has none.
void ApiSessionUGCContentCheckUpdate::OnSessionFinished(ApiSession* child) {
    if (!child || child != waitingOn) return;
    StopWaiting();
    if (IsDone()) return;
    if (child->status != kStatusSuccess) {
        Finish(child->status);
        return;
    }
    const RemoteStorageGetPublishedFileDetailsResult_t& d = static_cast<ApiSessionUGCContentGetDetails*>(child)->details;
    if (!JoinWithFileName(localPath, d.fileName, sizeof d.fileName)) {
        Finish(kStatusInvalidFilePath);
        return;
    }
    int64_t modified = 0;
    const PlatformOperations& p = Platform();
    if (!localPath.empty() && p.fileModificationTime && p.fileModificationTime(Native(localPath), &modified)) {
        updateAvailable = modified < static_cast<int64_t>(d.timeUpdated);
        Finish(kStatusSuccess);
        return;
    }
    updateAvailable = d.file != 0;
    Finish(updateAvailable ? kStatusSuccess : kStatusNotFoundFile);
}

// Success has two outcomes: an update is there, or the local copy is current. The second uses the
// unavailable event with status 0, where a failed check passes its own status.
void ApiSessionUGCContentCheckUpdate::Notify() {
    if (status != kStatusSuccess) Post(new ApiNotificationUGCContentUpdateUnavailable(contentId, localPath, status));
    else if (updateAvailable) Post(new ApiNotificationUGCContentUpdateAvailable(contentId, localPath));
    else Post(new ApiNotificationUGCContentUpdateUnavailable(contentId, localPath, 0));
}

// ---- the actions ----

namespace {

// The common shape: nothing while not ready or while the same request runs.
template <class Make> void StartRequest(Extension& extension, int32_t kind, const std::u16string& id, Make make) {
    if (!Ready()) return;
    if (extension.SessionForAction(kind, &id, 1, nullptr, nullptr)) return;
    // make runs just when a session is really needed, so there is nothing to free when a request
    // is turned away above.
    extension.AddSession(make(), true);
}

void Download(Extension& extension, bool preview, const std::u16string& path, int32_t priority, int32_t contentId) {
    if (!Ready()) return;
    // File and preview get different ids, such as 7_file and 7_preview, so both can be under way
    // for one item.
    const std::u16string id = Format(preview ? "%d_preview" : "%d_file", contentId);
    auto* session = static_cast<ApiSessionUGCContentDownload*>(
        extension.SessionForAction(kSessionUGCContentDownload, &id, 1, nullptr, nullptr));
    if (session) {
        // The same download is already there: the new path joins its targets, and the priority of
        // this second request is not used.
        session->AddTarget(path);
    } else {
        session = new ApiSessionUGCContentDownload(id, &extension, preview, ContentIdOf(contentId), path, priority);
        extension.AddSession(session, true);
    }
    (preview ? extension.lastPreviewDownload : extension.lastFileDownload) = session;
}

// Tries the shortcut first, then the session list, and stores what it finds there for the next
// call through the reference. 100 is also the answer for an item with no download at all, so the
// value alone does not show that anything was fetched.
int32_t DownloadPercent(Extension& extension, bool preview, int32_t contentId) {
    const uint64_t id = ContentIdOf(contentId);
    ApiSessionUGCContentDownload*& cached = preview ? extension.lastPreviewDownload : extension.lastFileDownload;
    if (cached && cached->preview == preview && cached->contentId == id) return cached->Percent();
    for (ApiSession* session : extension.sessions) {
        if (session->GetType() != kSessionUGCContentDownload) continue;
        auto* download = static_cast<ApiSessionUGCContentDownload*>(session);
        if (download->preview != preview || download->contentId != id) continue;
        cached = download;
        return download->Percent();
    }
    return 100;
}

} // namespace

void DeleteContent(Extension& extension, int32_t contentId) {
    const std::u16string id = Format("%d", contentId);
    StartRequest(extension, kSessionUGCContentDelete, id,
                 [&] { return new ApiSessionUGCContentDelete(id, &extension, ContentIdOf(contentId)); });
}

void GetContentDetails(Extension& extension, int32_t contentId) {
    // The two ones stand for details and votes, both wanted here: item 7 gives 7_1_1.
    const std::u16string id = Format("%d_%d_%d", contentId, 1, 1);
    StartRequest(extension, kSessionUGCContentGetDetails, id, [&] {
        return new ApiSessionUGCContentGetDetails(id, &extension, 1, ContentIdOf(contentId), true, true);
    });
}

void SetContentSubscription(Extension& extension, int32_t contentId, int32_t subscription) {
    // Just 1 subscribes; 0, 2 or any other value unsubscribes. The direction is part of the id, so
    // 7_1 and 7_0 are separate requests and one does not block the other.
    const bool subscribe = subscription == 1;
    const std::u16string id = Format("%d_%d", contentId, subscribe ? 1 : 0);
    StartRequest(extension, kSessionUGCContentSubscription, id, [&] {
        return new ApiSessionUGCContentSubscription(id, &extension, ContentIdOf(contentId), subscribe);
    });
}

void SetContentVote(Extension& extension, int32_t contentId, int32_t direction) {
    // As with subscriptions, 1 is up and anything else down, and the direction is part of the id.
    const bool up = direction == 1;
    const std::u16string id = Format("%d_%d", contentId, up ? 1 : 0);
    StartRequest(extension, kSessionUGCContentVote, id,
                 [&] { return new ApiSessionUGCContentVote(id, &extension, ContentIdOf(contentId), up); });
}

void SetContentAction(Extension& extension, int32_t contentId, int32_t action) {
    // Reduced to 0 or 1 so that the id and the value sent to the client agree: 5 is sent as 0.
    const int32_t completed = action == 1 ? 1 : 0;
    const std::u16string id = Format("%d_%d", contentId, completed);
    StartRequest(extension, kSessionUGCContentAction, id,
                 [&] { return new ApiSessionUGCContentAction(id, &extension, ContentIdOf(contentId), completed); });
}

void DownloadContentFile(Extension& extension, const std::u16string& path, int32_t priority, int32_t contentId) {
    Download(extension, false, path, priority, contentId);
}

void DownloadContentPreview(Extension& extension, const std::u16string& path, int32_t priority, int32_t contentId) {
    Download(extension, true, path, priority, contentId);
}

// Cancels running downloads of the chosen kinds for one item, or for every item when contentId is
// 0. Sessions already done are passed over, so they keep their outcome.
void StopContentDownloads(Extension& extension, int32_t contentId, bool files, bool previews) {
    if (!Ready()) return;
    const uint64_t id = ContentIdOf(contentId);
    // Finished with 4 here; the pump unlinks and releases each as any finished
    // session, so a stop from an event raised inside the pump leaves the list
    // sound.
    std::vector<ApiSessionUGCContentDownload*> stopped;
    // Collected first and finished afterwards, so the list is not being walked while Finish runs
    // code that may reach it.
    for (ApiSession* session : extension.sessions) {
        if (session->GetType() != kSessionUGCContentDownload || session->IsDone()) continue;
        auto* download = static_cast<ApiSessionUGCContentDownload*>(session);
        if (contentId != 0 && download->contentId != id) continue;
        if (!(download->preview ? previews : files)) continue;
        stopped.push_back(download);
    }
    for (ApiSessionUGCContentDownload* download : stopped) {
        // Leaves the shared details lookup before finishing, so that its later answer is no longer
        // awaited by this session.
        download->StopWaiting();
        download->Finish(kStatusErrorCancelled);
    }
}

void CheckContentUpdate(Extension& extension, const std::u16string& path, int32_t contentId) {
    // The path is part of the id, so one item can be checked against two local files at once,
    // while the same pair asked for again starts nothing new.
    const std::u16string id = Format("%d_", contentId) + path;
    StartRequest(extension, kSessionUGCContentCheckUpdate, id, [&] {
        return new ApiSessionUGCContentCheckUpdate(id, &extension, ContentIdOf(contentId), path);
    });
}

int32_t ContentDownloadFilePercent(Extension& extension, int32_t contentId) {
    return DownloadPercent(extension, false, contentId);
}

int32_t ContentDownloadPreviewPercent(Extension& extension, int32_t contentId) {
    return DownloadPercent(extension, true, contentId);
}

// ---- the client's subscription callbacks ----

void Extension::OnPublishedFileSubscribed(RemoteStoragePublishedFileSubscribed_t* data) {
    // Reports a change the client announces, which may have been made outside this application; it
    // goes straight to a notification without a session.
    if (data) PostNotification(new ApiNotificationUGCContentSubscribed(data->publishedFileId));
}

void Extension::OnPublishedFileUnsubscribed(RemoteStoragePublishedFileUnsubscribed_t* data) {
    if (data) PostNotification(new ApiNotificationUGCContentUnsubscribed(data->publishedFileId));
}

// ---- routines ----

namespace {

std::u16string TextAt(const intptr_t* values, int i) {
    const auto* text = values ? reinterpret_cast<const char16_t*>(values[i]) : nullptr;
    return text ? std::u16string(text) : std::u16string();
}

int32_t IntAt(const intptr_t* values, int i) { return values ? static_cast<int32_t>(values[i]) : 0; }

intptr_t Text(Extension& e, const std::u16string& text) { return reinterpret_cast<intptr_t>(e.NewRuntimeString(text)); }
intptr_t Utf8Text(Extension& e, const char* text) { return reinterpret_cast<intptr_t>(e.NewRuntimeStringFromUtf8(text)); }

// Makes a routine with the second value built in, so that slot 147 subscribes and 148 unsubscribes
// through the same SetContentSubscription. ChosenAction takes that value from the second argument
// instead.
template <void (*Action)(Extension&, int32_t, int32_t), int32_t Value>
intptr_t FixedAction(Extension& e, const intptr_t* v) {
    Action(e, IntAt(v, 0), Value);
    return 0;
}
template <void (*Action)(Extension&, int32_t, int32_t)>
intptr_t ChosenAction(Extension& e, const intptr_t* v) {
    Action(e, IntAt(v, 0), IntAt(v, 1));
    return 0;
}
intptr_t DeleteAction(Extension& e, const intptr_t* v) {
    DeleteContent(e, IntAt(v, 0));
    return 0;
}
intptr_t DetailsAction(Extension& e, const intptr_t* v) {
    GetContentDetails(e, IntAt(v, 0));
    return 0;
}
template <bool Preview>
intptr_t DownloadAction(Extension& e, const intptr_t* v) {
    Download(e, Preview, TextAt(v, 0), IntAt(v, 1), IntAt(v, 2));
    return 0;
}
template <bool Files, bool Previews>
intptr_t StopAction(Extension& e, const intptr_t* v) {
    StopContentDownloads(e, IntAt(v, 0), Files, Previews);
    return 0;
}
intptr_t CheckAction(Extension& e, const intptr_t* v) {
    CheckContentUpdate(e, TextAt(v, 0), IntAt(v, 1));
    return 0;
}
intptr_t FilePercent(Extension& e, const intptr_t* v) { return ContentDownloadFilePercent(e, IntAt(v, 0)); }
intptr_t PreviewPercent(Extension& e, const intptr_t* v) { return ContentDownloadPreviewPercent(e, IntAt(v, 0)); }

// The last-content expressions: fields of the Extension, and fields of the
// held record (0 or empty without one).
intptr_t SessionIdExpression(Extension& e, const intptr_t*) { return Text(e, e.lastUGCSessionId); }
intptr_t LoopIndexExpression(Extension& e, const intptr_t*) { return e.lastUGCLoopIndex; }
intptr_t DownloadPathExpression(Extension& e, const intptr_t*) { return Text(e, e.lastUGCDownloadPath); }
intptr_t VoteDirectionExpression(Extension& e, const intptr_t*) { return e.lastUGCVoteUp ? 1 : 0; }
intptr_t ContentIdExpression(Extension& e, const intptr_t*) {
    // Answers with the low 32 bits of the id as a signed number: 3000000000 comes out as
    // -1294967296.
    return static_cast<int32_t>(static_cast<uint32_t>(e.lastUGCContentId));
}
intptr_t SubscribedExpression(Extension& e, const intptr_t*) { return e.lastUGCSubscribed ? 1 : 0; }
intptr_t ActionExpression(Extension& e, const intptr_t*) { return e.lastUGCAction; }

// Reads one number from the held record. The caller's lambda names the field and the null test
// sits here once, so the expressions built on it answer 0 when there is no record.
template <class Read> intptr_t RecordNumber(Extension& e, Read read) {
    return e.lastUGCContent ? static_cast<intptr_t>(read(*e.lastUGCContent)) : 0;
}
// The reader returns a pointer into the record, which is turned into a runtime string before this
// returns, while the extension still holds the record.
template <class Read> intptr_t RecordText(Extension& e, Read read) {
    return Utf8Text(e, e.lastUGCContent ? read(*e.lastUGCContent) : "");
}

intptr_t TitleExpression(Extension& e, const intptr_t*) {
    return RecordText(e, [](const ApiDataUGCResult& r) { return r.title; });
}
intptr_t DescriptionExpression(Extension& e, const intptr_t*) {
    return RecordText(e, [](const ApiDataUGCResult& r) { return r.description; });
}
intptr_t UrlExpression(Extension& e, const intptr_t*) {
    return RecordText(e, [](const ApiDataUGCResult& r) { return r.url; });
}
intptr_t TagListExpression(Extension& e, const intptr_t*) {
    return RecordText(e, [](const ApiDataUGCResult& r) { return r.tags; });
}
intptr_t CloudPathExpression(Extension& e, const intptr_t*) {
    return RecordText(e, [](const ApiDataUGCResult& r) { return r.fileName; });
}
intptr_t TypeExpression(Extension& e, const intptr_t*) {
    return RecordNumber(e, [](const ApiDataUGCResult& r) { return r.fileType; });
}
intptr_t ConsumerAppExpression(Extension& e, const intptr_t*) {
    // The unsigned id is converted through int32_t, so values above 2147483647 come out negative;
    // the creator id, the times and the vote counts below do the same.
    return RecordNumber(e, [](const ApiDataUGCResult& r) { return static_cast<int32_t>(r.consumerAppId); });
}
intptr_t CreatorAppExpression(Extension& e, const intptr_t*) {
    return RecordNumber(e, [](const ApiDataUGCResult& r) { return static_cast<int32_t>(r.creatorAppId); });
}
intptr_t OwnerExpression(Extension& e, const intptr_t*) {
    return RecordNumber(e, [](const ApiDataUGCResult& r) { return static_cast<int32_t>(r.OwnerAccount()); });
}
intptr_t CreatedExpression(Extension& e, const intptr_t*) {
    return RecordNumber(e, [](const ApiDataUGCResult& r) { return static_cast<int32_t>(r.timeCreated); });
}
intptr_t UpdatedExpression(Extension& e, const intptr_t*) {
    return RecordNumber(e, [](const ApiDataUGCResult& r) { return static_cast<int32_t>(r.timeUpdated); });
}
intptr_t SubscriptionTimeExpression(Extension& e, const intptr_t*) {
    return RecordNumber(e, [](const ApiDataUGCResult& r) { return static_cast<int32_t>(r.timeAddedToUserList); });
}
intptr_t VisibilityExpression(Extension& e, const intptr_t*) {
    return RecordNumber(e, [](const ApiDataUGCResult& r) { return r.visibility; });
}
intptr_t BannedExpression(Extension& e, const intptr_t*) {
    return RecordNumber(e, [](const ApiDataUGCResult& r) { return r.banned ? 1 : 0; });
}
intptr_t AcceptedExpression(Extension& e, const intptr_t*) {
    return RecordNumber(e, [](const ApiDataUGCResult& r) { return r.acceptedForUse ? 1 : 0; });
}
intptr_t TotalTagsExpression(Extension& e, const intptr_t*) {
    return e.lastUGCContent ? e.lastUGCContent->TagCount() : 0;
}
intptr_t TagExpression(Extension& e, const intptr_t* v) {
    // An index for which TagAt gives null, like a missing record, is answered with an empty text.
    const ApiDataTag* tag = e.lastUGCContent ? e.lastUGCContent->TagAt(IntAt(v, 0)) : nullptr;
    return Text(e, tag ? tag->text : std::u16string());
}
intptr_t ScoreExpression(Extension& e, const intptr_t*) {
    // The score is passed through FloatBits, because a plain conversion to the integer return type
    // would cut a score such as 0.75 to 0.
    return FloatBits(e.lastUGCContent ? e.lastUGCContent->score : 0.0f);
}
intptr_t VotesUpExpression(Extension& e, const intptr_t*) {
    return RecordNumber(e, [](const ApiDataUGCResult& r) { return static_cast<int32_t>(r.votesUp); });
}
intptr_t VotesDownExpression(Extension& e, const intptr_t*) {
    return RecordNumber(e, [](const ApiDataUGCResult& r) { return static_cast<int32_t>(r.votesDown); });
}

void Set(std::vector<Routine>& table, int n, Routine routine) {
    if (n >= 0 && static_cast<size_t>(n) < table.size()) table[static_cast<size_t>(n)] = routine;
}

} // namespace

// The condition numbers must match the ones the notifications pass to their base class: the event
// for a downloaded file is raised as 83, for example, and so needs its routine in slot 83 here.
void AssignContentItemRoutines(ExtensionKit& kit) {
    auto& c = kit.conditionRoutines;
    auto& a = kit.actionRoutines;
    auto& x = kit.expressionRoutines;
    // These events share one matching routine instead of the always-true one of the cloud events.
    // The notifications fill in the last-content fields before they raise the condition. Slots 74
    // to 76 are left alone here.
    for (int n = 68; n <= 73; ++n) Set(c, n, &MatchLastContentId);
    for (int n = 77; n <= 88; ++n) Set(c, n, &MatchLastContentId);
    Set(a, 79, &DeleteAction);
    Set(a, 142, &DetailsAction);
    Set(a, 146, &ChosenAction<&SetContentSubscription>);
    Set(a, 147, &FixedAction<&SetContentSubscription, 1>);
    Set(a, 148, &FixedAction<&SetContentSubscription, 0>);
    Set(a, 149, &ChosenAction<&SetContentVote>);
    Set(a, 150, &FixedAction<&SetContentVote, 1>);
    Set(a, 151, &FixedAction<&SetContentVote, 0>);
    Set(a, 152, &ChosenAction<&SetContentAction>);
    Set(a, 153, &FixedAction<&SetContentAction, 0>);
    Set(a, 154, &FixedAction<&SetContentAction, 1>);
    Set(a, 162, &DownloadAction<false>);
    Set(a, 163, &DownloadAction<true>);
    Set(a, 164, &StopAction<true, false>);
    Set(a, 165, &StopAction<false, true>);
    Set(a, 166, &StopAction<true, true>);
    Set(a, 167, &CheckAction);
    Set(x, 110, &FilePercent);
    Set(x, 111, &PreviewPercent);
    Set(x, 55, &SessionIdExpression);
    Set(x, 56, &LoopIndexExpression);
    Set(x, 109, &DownloadPathExpression);
    Set(x, 108, &VoteDirectionExpression);
    Set(x, 83, &ContentIdExpression);
    Set(x, 84, &TitleExpression);
    Set(x, 85, &DescriptionExpression);
    Set(x, 86, &TypeExpression);
    Set(x, 87, &ConsumerAppExpression);
    Set(x, 88, &CreatorAppExpression);
    Set(x, 89, &OwnerExpression);
    Set(x, 90, &CreatedExpression);
    Set(x, 91, &UpdatedExpression);
    Set(x, 92, &SubscriptionTimeExpression);
    Set(x, 105, &SubscribedExpression);
    Set(x, 93, &VisibilityExpression);
    Set(x, 94, &BannedExpression);
    Set(x, 95, &AcceptedExpression);
    Set(x, 96, &UrlExpression);
    Set(x, 107, &ActionExpression);
    Set(x, 97, &TotalTagsExpression);
    Set(x, 98, &TagListExpression);
    Set(x, 99, &TagExpression);
    Set(x, 100, &CloudPathExpression);
    Set(x, 101, &ScoreExpression);
    Set(x, 102, &VotesUpExpression);
    Set(x, 103, &VotesDownExpression);
}

} // namespace vaporhub
