// Content publishing of the client library: new items made from cloud files
// of the user, and requests that change an existing item of the user, each
// change recorded and all applied when the commit's result is delivered.
//
// A publish or a commit takes effect just before its record is delivered, and
// only when the record delivered says success (result 1, an item id, no I/O
// failure): an outcome that fails the call leaves the items as they were.
#include <algorithm>
#include <cinttypes>
#include <cstddef>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "modules/online_client/back_end.h"
#include "modules/online_client/client_internal.h"
#include "modules/online_client/online_client_control.h"

namespace onlineclient {
namespace {

inline constexpr PublishedFileUpdateHandle kFirstRequest = 0x7000;

template <class Record> Record As(const std::vector<uint8_t>& bytes) {
    Record r{};
    std::memcpy(&r, bytes.data(), std::min(bytes.size(), sizeof r));
    return r;
}

std::string Show(const char* text) {
    if (!text) return "(none)";
    std::string shown = "\"";
    shown += text;
    shown += '"';
    return shown;
}

// The texts of a tag list, in order (none: an empty list).
std::vector<std::string> TagsOf(const SteamParamStringArray_t* tags) {
    std::vector<std::string> texts;
    if (!tags || !tags->strings) return texts;
    for (int32_t i = 0; i < tags->count; ++i) texts.emplace_back(tags->strings[i] ? tags->strings[i] : "");
    return texts;
}

std::string ShowTags(const std::vector<std::string>& tags) {
    std::string shown = "[";
    for (size_t i = 0; i < tags.size(); ++i) shown += (i ? ", \"" : "\"") + tags[i] + "\"";
    return shown + "]";
}

std::string JoinTags(const std::vector<std::string>& tags) {
    std::string joined;
    for (size_t i = 0; i < tags.size(); ++i) joined += (i ? "," : "") + tags[i];
    return joined;
}

void LogCall(const std::string& method, const std::string& arguments, const std::string& answer) {
    ClientLog("SteamRemoteStorage." + method + "(" + arguments + ") = " + answer);
}

// The changes a request has recorded.
struct Request {
    PublishedFileId item = 0;
    std::optional<std::string> file, preview, title, description;
    std::optional<int32_t> visibility;
    std::optional<std::vector<std::string>> tags;
};

struct Publishing {
    std::map<PublishedFileUpdateHandle, Request> requests;
    PublishedFileUpdateHandle nextRequest = kFirstRequest;
    PublishedFileId lastReserved = 0;
};

Publishing& P() {
    static Publishing publishing;
    return publishing;
}

bool Succeeded(int32_t result, PublishedFileId item, bool ioFailure) {
    return result == kResultOK && item != 0 && !ioFailure;
}

// A synchronous change of a request: false for an unknown request or a
// refused outcome.
template <class Apply>
bool Change(const char* method, PublishedFileUpdateHandle handle, const std::string& shown, Apply apply) {
    auto it = P().requests.find(handle);
    const bool refused = TakeSyncOutcome(method).refused;
    const bool ok = it != P().requests.end() && !refused && apply(it->second);
    LogCall(method, "request=" + std::to_string(handle) + ", " + shown, std::to_string(ok));
    return ok;
}

// ---- the items ----

uint32_t UnixNow() { return kClientClockEpoch + Now() / 1000; }

// The id a publish's record carries: above every item and every id handed
// out before, so the item can take it when the record is delivered.
PublishedFileId ReserveItemId() {
    PublishedFileId next = std::max<PublishedFileId>(P().lastReserved + 1, 0x10000);
    if (!PublishedItems().empty()) next = std::max(next, PublishedItems().rbegin()->first + 1);
    P().lastReserved = next;
    return next;
}

// The user's own item, or null.
PublishedItem* OwnItem(PublishedFileId id) {
    PublishedItem* item = FindPublishedItem(id);
    return item && item->owner == SteamIdOfAccount(CurrentAccount()) ? item : nullptr;
}

const RecordKind kKinds[] = {
    {kCallbackRemoteStoragePublishFileResult, "RemoteStoragePublishFileResult_t",
     sizeof(RemoteStoragePublishFileResult_t), static_cast<int32_t>(offsetof(RemoteStoragePublishFileResult_t, result)),
     [](const std::vector<uint8_t>& b) {
         const auto r = As<RemoteStoragePublishFileResult_t>(b);
         return "result=" + std::to_string(r.result) + " item=" + std::to_string(r.publishedFileId);
     }},
    {kCallbackRemoteStorageUpdatePublishedFileResult, "RemoteStorageUpdatePublishedFileResult_t",
     sizeof(RemoteStorageUpdatePublishedFileResult_t),
     static_cast<int32_t>(offsetof(RemoteStorageUpdatePublishedFileResult_t, result)),
     [](const std::vector<uint8_t>& b) {
         const auto r = As<RemoteStorageUpdatePublishedFileResult_t>(b);
         return "result=" + std::to_string(r.result) + " item=" + std::to_string(r.publishedFileId);
     }},
};

} // namespace

const RecordKind* PublishingRecordKind(int32_t id) {
    for (const RecordKind& k : kKinds)
        if (k.id == id) return &k;
    return nullptr;
}

SteamCallHandle PublishingRemoteStorage::PublishWorkshopFile(const char* file, const char* preview,
                                                            uint32_t consumerAppId, const char* title,
                                                            const char* description, int32_t visibility,
                                                            const SteamParamStringArray_t* tags, int32_t fileType) {
    PublishedItem item;
    item.fileType = fileType;
    item.creatorAppId = CurrentAppId();
    item.consumerAppId = consumerAppId;
    item.title = title ? title : "";
    item.description = description ? description : "";
    item.owner = SteamIdOfAccount(CurrentAccount());
    item.visibility = visibility;
    item.tags = JoinTags(TagsOf(tags));
    item.fileName = file ? file : "";
    // The files are read when the call is made: both must be cloud files.
    std::vector<uint8_t> fileBytes, previewBytes;
    const bool found = file && ReadCloudFile(item.fileName, &fileBytes) &&
                       (!preview || ReadCloudFile(preview, &previewBytes));
    RemoteStoragePublishFileResult_t r{};
    r.result = found ? kResultOK : kResultFileNotFound;
    r.publishedFileId = found ? ReserveItemId() : 0;
    const SteamCallHandle call =
        StartCall("PublishWorkshopFile", r.kCallbackId, RecordBytes(r),
                  [item, fileBytes, previewBytes](const std::vector<uint8_t>& bytes, bool ioFailure) mutable {
        const auto delivered = As<RemoteStoragePublishFileResult_t>(bytes);
        if (!Succeeded(delivered.result, delivered.publishedFileId, ioFailure)) return;
        item.id = delivered.publishedFileId;
        item.timeCreated = item.timeUpdated = UnixNow();
        AddPublishedItem(std::move(item), &fileBytes, &previewBytes);
    });
    LogCall("PublishWorkshopFile",
            "file=" + Show(file) + ", preview=" + Show(preview) + ", app=" + std::to_string(consumerAppId) +
                ", title=" + Show(title) + ", description=" + Show(description) +
                ", visibility=" + std::to_string(visibility) + ", tags=" + ShowTags(TagsOf(tags)) +
                ", type=" + std::to_string(fileType),
            std::to_string(call));
    return call;
}

PublishedFileUpdateHandle PublishingRemoteStorage::CreatePublishedFileUpdateRequest(PublishedFileId item) {
    PublishedFileUpdateHandle handle = 0;
    const bool refused = TakeSyncOutcome("CreatePublishedFileUpdateRequest").refused;
    // Only the user's own items can be changed.
    if (!refused && OwnItem(item)) {
        handle = P().nextRequest++;
        P().requests[handle].item = item;
    }
    LogCall("CreatePublishedFileUpdateRequest", "item=" + std::to_string(item), std::to_string(handle));
    return handle;
}

bool PublishingRemoteStorage::UpdatePublishedFileFile(PublishedFileUpdateHandle handle, const char* file) {
    return Change("UpdatePublishedFileFile", handle, "file=" + Show(file), [file](Request& r) {
        if (!file || !ReadCloudFile(file, nullptr)) return false;
        r.file = file;
        return true;
    });
}

bool PublishingRemoteStorage::UpdatePublishedFilePreviewFile(PublishedFileUpdateHandle handle, const char* preview) {
    return Change("UpdatePublishedFilePreviewFile", handle, "preview=" + Show(preview), [preview](Request& r) {
        if (!preview || !ReadCloudFile(preview, nullptr)) return false;
        r.preview = preview;
        return true;
    });
}

bool PublishingRemoteStorage::UpdatePublishedFileTitle(PublishedFileUpdateHandle handle, const char* title) {
    return Change("UpdatePublishedFileTitle", handle, "title=" + Show(title), [title](Request& r) {
        if (!title) return false;
        r.title = title;
        return true;
    });
}

bool PublishingRemoteStorage::UpdatePublishedFileDescription(PublishedFileUpdateHandle handle,
                                                             const char* description) {
    return Change("UpdatePublishedFileDescription", handle, "description=" + Show(description),
                  [description](Request& r) {
        if (!description) return false;
        r.description = description;
        return true;
    });
}

bool PublishingRemoteStorage::UpdatePublishedFileVisibility(PublishedFileUpdateHandle handle, int32_t visibility) {
    return Change("UpdatePublishedFileVisibility", handle, "visibility=" + std::to_string(visibility),
                  [visibility](Request& r) {
        if (visibility < 0 || visibility > 2) return false;
        r.visibility = visibility;
        return true;
    });
}

bool PublishingRemoteStorage::UpdatePublishedFileTags(PublishedFileUpdateHandle handle,
                                                      const SteamParamStringArray_t* tags) {
    const std::vector<std::string> texts = TagsOf(tags);
    return Change("UpdatePublishedFileTags", handle, "tags=" + ShowTags(texts), [&texts](Request& r) {
        r.tags = texts;
        return true;
    });
}

SteamCallHandle PublishingRemoteStorage::CommitPublishedFileUpdate(PublishedFileUpdateHandle handle) {
    SteamCallHandle call = 0;
    auto it = P().requests.find(handle);
    if (it != P().requests.end()) {
        // The request ends with its commit, whatever the commit's outcome.
        const Request request = std::move(it->second);
        P().requests.erase(it);
        const bool exists = OwnItem(request.item) != nullptr;
        RemoteStorageUpdatePublishedFileResult_t r{};
        r.result = exists ? kResultOK : kResultFileNotFound;
        r.publishedFileId = request.item;
        call = StartCall("CommitPublishedFileUpdate", r.kCallbackId, RecordBytes(r),
                         [request](const std::vector<uint8_t>& bytes, bool ioFailure) {
            const auto delivered = As<RemoteStorageUpdatePublishedFileResult_t>(bytes);
            if (!Succeeded(delivered.result, delivered.publishedFileId, ioFailure)) return;
            PublishedItem* item = OwnItem(request.item);
            if (!item) return;
            std::vector<uint8_t> fileBytes, previewBytes;
            if (request.file && !ReadCloudFile(*request.file, &fileBytes)) return;
            if (request.preview && !ReadCloudFile(*request.preview, &previewBytes)) return;
            if (request.title) item->title = *request.title;
            if (request.description) item->description = *request.description;
            if (request.visibility) item->visibility = *request.visibility;
            if (request.tags) item->tags = JoinTags(*request.tags);
            if (request.file) SetItemContent(request.item, false, std::move(fileBytes), *request.file);
            if (request.preview) SetItemContent(request.item, true, std::move(previewBytes), "preview");
            item->timeUpdated = UnixNow();
        });
    }
    LogCall("CommitPublishedFileUpdate", "request=" + std::to_string(handle), std::to_string(call));
    return call;
}

void ResetPublishing() { P() = Publishing{}; }

} // namespace onlineclient
