// The client library's published items: the items with their file and
// preview bytes behind content handles, their votes, and the current user's
// subscriptions, votes and actions; the requests on single items, the
// downloads (their bytes arriving at a set rate on the platform's clock) and
// reads of downloaded files.
//
// Items live while the library runs; a reset forgets them. Ids start at
// 0x10000 and handles at 0x7000, so neither is ever 0.
#include <algorithm>
#include <cinttypes>
#include <cstddef>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "modules/online_client/back_end.h"
#include "modules/online_client/client_internal.h"
#include "modules/online_client/online_client_control.h"

namespace onlineclient {
namespace {

// The bytes behind one content handle, kept as they were when the handle
// was made.
struct Content {
    PublishedFileId item = 0;
    std::string name;
    std::vector<uint8_t> bytes;
    uint32_t appId = 0;
    SteamId owner = 0;
};

struct Download {
    uint32_t start = 0;
    int32_t size = 0;
    uint32_t rate = 0; // bytes a second, 0 at once
    bool arrived = false;
    std::vector<uint8_t> bytes;
};

struct Store {
    std::map<PublishedFileId, PublishedItem> items;
    std::map<std::pair<uint32_t, PublishedFileId>, ItemUserState> users; // by (account, item)
    std::map<UGCHandle, Content> contents;
    std::map<UGCHandle, Download> downloads;
    PublishedFileId nextId = 0x10000;
    UGCHandle nextHandle = 0x7000;
    uint32_t rate = 0;
};

Store& St() {
    static Store store;
    return store;
}

uint32_t UnixNow() { return kClientClockEpoch + Now() / 1000; }

template <class Record> Record As(const std::vector<uint8_t>& bytes) {
    Record r{};
    std::memcpy(&r, bytes.data(), std::min(bytes.size(), sizeof r));
    return r;
}

std::string Bounded(const char* text, size_t capacity) { return std::string(text, strnlen(text, capacity)); }

std::string Id(uint64_t id) { return std::to_string(id); }

void LogCall(const std::string& method, const std::string& arguments, const std::string& answer) {
    ClientLog("SteamRemoteStorage." + method + "(" + arguments + ") = " + answer);
}

bool Succeeded(const std::vector<uint8_t>& bytes, bool ioFailure) {
    int32_t result = 0;
    std::memcpy(&result, bytes.data(), sizeof result); // every record of these requests starts with its result
    return !ioFailure && result == kResultOK;
}

std::string IdResult(int32_t result, uint64_t id) { return "result=" + std::to_string(result) + " id=" + Id(id); }

template <class Record> RecordKind IdRecordKind(const char* name) {
    return {Record::kCallbackId, name, sizeof(Record), static_cast<int32_t>(offsetof(Record, result)),
            [](const std::vector<uint8_t>& b) {
                const auto r = As<Record>(b);
                return IdResult(r.result, r.publishedFileId);
            }};
}

const RecordKind kKinds[] = {
    {kCallbackRemoteStorageGetPublishedFileDetailsResult, "RemoteStorageGetPublishedFileDetailsResult_t",
     sizeof(RemoteStorageGetPublishedFileDetailsResult_t),
     static_cast<int32_t>(offsetof(RemoteStorageGetPublishedFileDetailsResult_t, result)),
     [](const std::vector<uint8_t>& b) {
         const auto r = As<RemoteStorageGetPublishedFileDetailsResult_t>(b);
         return IdResult(r.result, r.publishedFileId) + " title=\"" + Bounded(r.title, sizeof r.title) +
                "\" file=" + Id(r.file) + " size=" + std::to_string(r.fileSize) + " preview=" + Id(r.previewFile) +
                " updated=" + std::to_string(r.timeUpdated);
     }},
    {kCallbackRemoteStorageGetPublishedItemVoteDetailsResult, "RemoteStorageGetPublishedItemVoteDetailsResult_t",
     sizeof(RemoteStorageGetPublishedItemVoteDetailsResult_t),
     static_cast<int32_t>(offsetof(RemoteStorageGetPublishedItemVoteDetailsResult_t, result)),
     [](const std::vector<uint8_t>& b) {
         const auto r = As<RemoteStorageGetPublishedItemVoteDetailsResult_t>(b);
         char score[32];
         std::snprintf(score, sizeof score, "%g", static_cast<double>(r.score));
         return IdResult(r.result, r.publishedFileId) + " for=" + std::to_string(r.votesFor) +
                " against=" + std::to_string(r.votesAgainst) + " score=" + score;
     }},
    IdRecordKind<RemoteStorageDeletePublishedFileResult_t>("RemoteStorageDeletePublishedFileResult_t"),
    IdRecordKind<RemoteStorageSubscribePublishedFileResult_t>("RemoteStorageSubscribePublishedFileResult_t"),
    IdRecordKind<RemoteStorageUnsubscribePublishedFileResult_t>("RemoteStorageUnsubscribePublishedFileResult_t"),
    IdRecordKind<RemoteStorageUpdateUserPublishedItemVoteResult_t>("RemoteStorageUpdateUserPublishedItemVoteResult_t"),
    {kCallbackRemoteStorageSetUserPublishedFileActionResult, "RemoteStorageSetUserPublishedFileActionResult_t",
     sizeof(RemoteStorageSetUserPublishedFileActionResult_t),
     static_cast<int32_t>(offsetof(RemoteStorageSetUserPublishedFileActionResult_t, result)),
     [](const std::vector<uint8_t>& b) {
         const auto r = As<RemoteStorageSetUserPublishedFileActionResult_t>(b);
         return IdResult(r.result, r.publishedFileId) + " action=" + std::to_string(r.action);
     }},
    {kCallbackRemoteStorageDownloadUGCResult, "RemoteStorageDownloadUGCResult_t",
     sizeof(RemoteStorageDownloadUGCResult_t), static_cast<int32_t>(offsetof(RemoteStorageDownloadUGCResult_t, result)),
     [](const std::vector<uint8_t>& b) {
         const auto r = As<RemoteStorageDownloadUGCResult_t>(b);
         return "result=" + std::to_string(r.result) + " file=" + Id(r.file) + " size=" + std::to_string(r.sizeInBytes) +
                " name=\"" + Bounded(r.fileName, sizeof r.fileName) + "\"";
     }},
    {kCallbackRemoteStoragePublishedFileSubscribed, "RemoteStoragePublishedFileSubscribed_t",
     sizeof(RemoteStoragePublishedFileSubscribed_t), -1,
     [](const std::vector<uint8_t>& b) {
         const auto r = As<RemoteStoragePublishedFileSubscribed_t>(b);
         return "id=" + Id(r.publishedFileId) + " app=" + std::to_string(r.appId);
     }},
    {kCallbackRemoteStoragePublishedFileUnsubscribed, "RemoteStoragePublishedFileUnsubscribed_t",
     sizeof(RemoteStoragePublishedFileUnsubscribed_t), -1,
     [](const std::vector<uint8_t>& b) {
         const auto r = As<RemoteStoragePublishedFileUnsubscribed_t>(b);
         return "id=" + Id(r.publishedFileId) + " app=" + std::to_string(r.appId);
     }},
};

UGCHandle NewContent(const PublishedItem& item, std::vector<uint8_t> bytes, const std::string& name) {
    const UGCHandle handle = St().nextHandle++;
    Content content;
    content.item = item.id;
    content.name = name;
    content.bytes = std::move(bytes);
    content.appId = item.consumerAppId;
    content.owner = item.owner;
    St().contents[handle] = std::move(content);
    return handle;
}

// Posts the subscription callback when the state changes; false for an
// unknown item.
bool ChangeSubscription(PublishedFileId id, bool subscribed) {
    const PublishedItem* item = FindPublishedItem(id);
    if (!item) return false;
    ItemUserState* state = UserStateOf(id, true);
    if (state->subscribed == subscribed) return true;
    state->subscribed = subscribed;
    state->subscribedTime = subscribed ? UnixNow() : 0;
    if (subscribed) {
        RemoteStoragePublishedFileSubscribed_t r{};
        r.publishedFileId = id;
        r.appId = item->consumerAppId;
        PostCallback(r.kCallbackId, RecordBytes(r));
    } else {
        RemoteStoragePublishedFileUnsubscribed_t r{};
        r.publishedFileId = id;
        r.appId = item->consumerAppId;
        PostCallback(r.kCallbackId, RecordBytes(r));
    }
    return true;
}

// A request on one item whose record is {result, id, ...}: result 9 for an
// unknown item; the change runs before delivery when the record reports 1.
template <class Record>
SteamCallHandle ItemRequest(const char* method, const std::string& arguments, Record r,
                            std::function<void()> change) {
    const SteamCallHandle call = StartCallResultAfter(
        method, r.kCallbackId, RecordBytes(r), 0, [change](const std::vector<uint8_t>& bytes, bool ioFailure) {
            if (change && Succeeded(bytes, ioFailure)) change();
        });
    LogCall(method, arguments, std::to_string(call));
    return call;
}

} // namespace

std::map<PublishedFileId, PublishedItem>& PublishedItems() { return St().items; }

PublishedItem* FindPublishedItem(PublishedFileId id) {
    auto it = St().items.find(id);
    return it == St().items.end() ? nullptr : &it->second;
}

PublishedFileId AddPublishedItem(PublishedItem item, const std::vector<uint8_t>* file,
                                 const std::vector<uint8_t>* preview) {
    Store& st = St();
    if (item.id == 0) {
        while (st.items.count(st.nextId)) ++st.nextId;
        item.id = st.nextId++;
    } else if (st.items.count(item.id)) {
        return 0;
    }
    const std::vector<uint8_t> none;
    item.fileSize = static_cast<int32_t>(file ? file->size() : 0);
    item.file = NewContent(item, file ? *file : none, item.fileName);
    if (preview && !preview->empty()) {
        item.previewFileSize = static_cast<int32_t>(preview->size());
        item.previewFile = NewContent(item, *preview, "preview");
    } else {
        item.previewFileSize = 0;
        item.previewFile = 0;
    }
    const PublishedFileId id = item.id;
    st.items[id] = std::move(item);
    return id;
}

UGCHandle SetItemContent(PublishedFileId id, bool preview, std::vector<uint8_t> bytes, const std::string& name) {
    PublishedItem* item = FindPublishedItem(id);
    if (!item) return 0;
    const int32_t size = static_cast<int32_t>(bytes.size());
    const UGCHandle handle = NewContent(*item, std::move(bytes), name);
    if (preview) {
        item->previewFile = handle;
        item->previewFileSize = size;
    } else {
        item->file = handle;
        item->fileSize = size;
        item->fileName = name;
    }
    return handle;
}

ItemUserState* UserStateOf(PublishedFileId id, bool make) {
    const auto key = std::make_pair(CurrentAccount(), id);
    auto it = St().users.find(key);
    if (it != St().users.end()) return &it->second;
    if (!make) return nullptr;
    return &St().users[key];
}

uint32_t ItemVotesUp(const PublishedItem& item) {
    const ItemUserState* state = UserStateOf(item.id, false);
    return item.otherVotesUp + (state && state->vote > 0 ? 1 : 0);
}

uint32_t ItemVotesDown(const PublishedItem& item) {
    const ItemUserState* state = UserStateOf(item.id, false);
    return item.otherVotesDown + (state && state->vote < 0 ? 1 : 0);
}

float ItemScore(const PublishedItem& item) {
    const double up = ItemVotesUp(item), all = up + ItemVotesDown(item);
    return all > 0 ? static_cast<float>(up / all) : 0.0f;
}

void FillDetails(const PublishedItem& item, RemoteStorageGetPublishedFileDetailsResult_t& r) {
    r = RemoteStorageGetPublishedFileDetailsResult_t{};
    r.result = kResultOK;
    r.publishedFileId = item.id;
    r.creatorAppId = item.creatorAppId;
    r.consumerAppId = item.consumerAppId;
    CopyUtf8Bounded(r.title, sizeof r.title, item.title);
    CopyUtf8Bounded(r.description, sizeof r.description, item.description);
    r.file = item.file;
    r.previewFile = item.previewFile;
    r.owner = item.owner;
    r.timeCreated = item.timeCreated;
    r.timeUpdated = item.timeUpdated;
    r.visibility = item.visibility;
    r.banned = item.banned;
    r.acceptedForUse = item.acceptedForUse;
    r.tagsTruncated = item.tagsTruncated;
    CopyUtf8Bounded(r.tags, sizeof r.tags, item.tags);
    CopyUtf8Bounded(r.fileName, sizeof r.fileName, item.fileName);
    r.fileSize = item.fileSize;
    r.previewFileSize = item.previewFileSize;
    CopyUtf8Bounded(r.url, sizeof r.url, item.url);
    r.fileType = item.fileType;
}

void FillQueryDetails(const PublishedItem& item, SteamUGCDetails_t& r) {
    RemoteStorageGetPublishedFileDetailsResult_t d;
    FillDetails(item, d);
    r = SteamUGCDetails_t{};
    r.publishedFileId = d.publishedFileId;
    r.result = kResultOK;
    r.fileType = d.fileType;
    r.creatorAppId = d.creatorAppId;
    r.consumerAppId = d.consumerAppId;
    std::memcpy(r.title, d.title, sizeof r.title);
    std::memcpy(r.description, d.description, sizeof r.description);
    r.owner = d.owner;
    r.timeCreated = d.timeCreated;
    r.timeUpdated = d.timeUpdated;
    const ItemUserState* state = UserStateOf(item.id, false);
    r.timeAddedToUserList = state && state->subscribed ? state->subscribedTime : 0;
    r.visibility = d.visibility;
    r.banned = d.banned;
    r.acceptedForUse = d.acceptedForUse;
    r.tagsTruncated = d.tagsTruncated;
    std::memcpy(r.tags, d.tags, sizeof r.tags);
    r.file = d.file;
    r.previewFile = d.previewFile;
    std::memcpy(r.fileName, d.fileName, sizeof r.fileName);
    r.fileSize = d.fileSize;
    r.previewFileSize = d.previewFileSize;
    std::memcpy(r.url, d.url, sizeof r.url);
    r.votesUp = ItemVotesUp(item);
    r.votesDown = ItemVotesDown(item);
    r.score = ItemScore(item);
}

const RecordKind* PublishedItemsRecordKind(int32_t id) {
    for (const RecordKind& k : kKinds)
        if (k.id == id) return &k;
    return nullptr;
}

SteamCallHandle PublishedItemsRemoteStorage::GetPublishedFileDetails(PublishedFileId id, uint32_t maxAgeSeconds) {
    RemoteStorageGetPublishedFileDetailsResult_t r{};
    if (const PublishedItem* item = FindPublishedItem(id)) {
        FillDetails(*item, r);
    } else {
        r.result = kResultFileNotFound;
        r.publishedFileId = id;
    }
    const SteamCallHandle call = StartCallResult("GetPublishedFileDetails", r.kCallbackId, RecordBytes(r));
    LogCall("GetPublishedFileDetails", "id=" + Id(id) + ", maxAge=" + std::to_string(maxAgeSeconds), std::to_string(call));
    return call;
}

SteamCallHandle PublishedItemsRemoteStorage::GetPublishedItemVoteDetails(PublishedFileId id) {
    RemoteStorageGetPublishedItemVoteDetailsResult_t r{};
    r.publishedFileId = id;
    if (const PublishedItem* item = FindPublishedItem(id)) {
        r.result = kResultOK;
        r.votesFor = static_cast<int32_t>(ItemVotesUp(*item));
        r.votesAgainst = static_cast<int32_t>(ItemVotesDown(*item));
        r.score = ItemScore(*item);
    } else {
        r.result = kResultFileNotFound;
    }
    const SteamCallHandle call = StartCallResult("GetPublishedItemVoteDetails", r.kCallbackId, RecordBytes(r));
    LogCall("GetPublishedItemVoteDetails", "id=" + Id(id), std::to_string(call));
    return call;
}

SteamCallHandle PublishedItemsRemoteStorage::DeletePublishedFile(PublishedFileId id) {
    RemoteStorageDeletePublishedFileResult_t r{};
    r.publishedFileId = id;
    const PublishedItem* item = FindPublishedItem(id);
    r.result = !item ? kResultFileNotFound
               : static_cast<uint32_t>(item->owner) != CurrentAccount() ? kResultAccessDenied
                                                                         : kResultOK;
    return ItemRequest("DeletePublishedFile", "id=" + Id(id), r, [id] {
        Store& st = St();
        st.items.erase(id);
        std::erase_if(st.contents, [id](const auto& c) { return c.second.item == id; });
        std::erase_if(st.users, [id](const auto& u) { return u.first.second == id; });
    });
}

SteamCallHandle PublishedItemsRemoteStorage::SubscribePublishedFile(PublishedFileId id) {
    RemoteStorageSubscribePublishedFileResult_t r{};
    r.publishedFileId = id;
    r.result = FindPublishedItem(id) ? kResultOK : kResultFileNotFound;
    return ItemRequest("SubscribePublishedFile", "id=" + Id(id), r, [id] { ChangeSubscription(id, true); });
}

SteamCallHandle PublishedItemsRemoteStorage::UnsubscribePublishedFile(PublishedFileId id) {
    RemoteStorageUnsubscribePublishedFileResult_t r{};
    r.publishedFileId = id;
    r.result = FindPublishedItem(id) ? kResultOK : kResultFileNotFound;
    return ItemRequest("UnsubscribePublishedFile", "id=" + Id(id), r, [id] { ChangeSubscription(id, false); });
}

SteamCallHandle PublishedItemsRemoteStorage::UpdateUserPublishedItemVote(PublishedFileId id, bool voteUp) {
    RemoteStorageUpdateUserPublishedItemVoteResult_t r{};
    r.publishedFileId = id;
    r.result = FindPublishedItem(id) ? kResultOK : kResultFileNotFound;
    return ItemRequest("UpdateUserPublishedItemVote", "id=" + Id(id) + ", up=" + std::to_string(voteUp), r,
                       [id, voteUp] {
                           if (FindPublishedItem(id)) UserStateOf(id, true)->vote = voteUp ? 1 : -1;
                       });
}

SteamCallHandle PublishedItemsRemoteStorage::SetUserPublishedFileAction(PublishedFileId id, int32_t action) {
    RemoteStorageSetUserPublishedFileActionResult_t r{};
    r.publishedFileId = id;
    r.action = action;
    r.result = !FindPublishedItem(id) ? kResultFileNotFound
               : action == 0 || action == 1 ? kResultOK
                                            : kResultInvalidParam;
    return ItemRequest("SetUserPublishedFileAction", "id=" + Id(id) + ", action=" + std::to_string(action), r,
                       [id, action] {
                           if (!FindPublishedItem(id)) return;
                           ItemUserState* state = UserStateOf(id, true);
                           if (action == 0) state->played = true;
                           else state->completed = true;
                       });
}

SteamCallHandle PublishedItemsRemoteStorage::UGCDownload(UGCHandle file, uint32_t priority) {
    Store& st = St();
    RemoteStorageDownloadUGCResult_t r{};
    r.file = file;
    auto it = file ? st.contents.find(file) : st.contents.end();
    uint32_t delay = 0;
    if (it == st.contents.end()) {
        r.result = kResultFileNotFound;
    } else {
        const Content& content = it->second;
        r.result = kResultOK;
        r.appId = content.appId;
        r.sizeInBytes = static_cast<int32_t>(content.bytes.size());
        r.owner = content.owner;
        CopyUtf8Bounded(r.fileName, sizeof r.fileName, content.name);
        if (st.rate)
            delay = static_cast<uint32_t>(std::min<uint64_t>(
                (static_cast<uint64_t>(content.bytes.size()) * 1000 + st.rate - 1) / st.rate, UINT32_MAX / 2));
    }
    const bool known = it != st.contents.end();
    const SteamCallHandle call = StartCallResultAfter(
        "UGCDownload", r.kCallbackId, RecordBytes(r), delay, [file](const std::vector<uint8_t>& bytes, bool ioFailure) {
            auto d = St().downloads.find(file);
            if (d != St().downloads.end() && Succeeded(bytes, ioFailure)) d->second.arrived = true;
        });
    if (call && known) {
        Download d;
        d.start = Now();
        d.size = r.sizeInBytes;
        d.rate = st.rate;
        d.bytes = it->second.bytes;
        d.arrived = false;
        st.downloads[file] = std::move(d);
    }
    LogCall("UGCDownload", "file=" + Id(file) + ", priority=" + std::to_string(priority), std::to_string(call));
    return call;
}

bool PublishedItemsRemoteStorage::GetUGCDownloadProgress(UGCHandle file, int32_t* downloaded, int32_t* expected) {
    auto it = St().downloads.find(file);
    int32_t in = 0, all = 0;
    const bool known = it != St().downloads.end();
    if (known) {
        const Download& d = it->second;
        all = d.size;
        if (d.arrived || d.rate == 0) {
            in = d.size;
        } else {
            const uint64_t elapsed = static_cast<uint32_t>(Now() - d.start);
            in = static_cast<int32_t>(std::min<uint64_t>(elapsed * d.rate / 1000, static_cast<uint64_t>(d.size)));
        }
    }
    if (downloaded) *downloaded = in;
    if (expected) *expected = all;
    LogCall("GetUGCDownloadProgress", "file=" + Id(file),
            std::to_string(known) + " " + std::to_string(in) + "/" + std::to_string(all));
    return known;
}

int32_t PublishedItemsRemoteStorage::UGCRead(UGCHandle file, void* buffer, int32_t size, uint32_t offset,
                                             int32_t action) {
    const SyncOutcome outcome = TakeSyncOutcome("UGCRead");
    auto it = St().downloads.find(file);
    int32_t got = 0;
    if (!outcome.refused && it != St().downloads.end() && it->second.arrived && buffer && size > 0) {
        const std::vector<uint8_t>& bytes = it->second.bytes;
        if (offset < bytes.size()) {
            const int64_t available = static_cast<int64_t>(bytes.size() - offset);
            const int64_t wanted = std::max<int64_t>(0, std::min<int64_t>(size, available) - outcome.result);
            std::memcpy(buffer, bytes.data() + offset, static_cast<size_t>(wanted));
            got = static_cast<int32_t>(wanted);
        }
    }
    LogCall("UGCRead", "file=" + Id(file) + ", size=" + std::to_string(size) + ", offset=" + std::to_string(offset) +
                           ", action=" + std::to_string(action),
            std::to_string(got));
    return got;
}

void ResetPublishedItems() { St() = Store{}; }

} // namespace onlineclient

using namespace onlineclient;

ONLINE_CLIENT_API PublishedFileId OnlineClientPublishItem(const RemoteStorageGetPublishedFileDetailsResult_t* fields,
                                                          const void* file, int32_t fileSize, const void* preview,
                                                          int32_t previewSize) {
    if (!fields || fileSize < 0 || previewSize < 0 || (fileSize > 0 && !file) || (previewSize > 0 && !preview))
        return 0;
    const auto& f = *fields;
    PublishedItem item;
    item.id = f.publishedFileId;
    item.fileType = f.fileType;
    item.creatorAppId = f.creatorAppId ? f.creatorAppId : CurrentAppId();
    item.consumerAppId = f.consumerAppId ? f.consumerAppId : CurrentAppId();
    item.title = Bounded(f.title, sizeof f.title);
    item.description = Bounded(f.description, sizeof f.description);
    item.owner = f.owner ? f.owner : SteamIdOfAccount(CurrentAccount());
    item.timeCreated = f.timeCreated ? f.timeCreated : UnixNow();
    item.timeUpdated = f.timeUpdated ? f.timeUpdated : item.timeCreated;
    item.visibility = f.visibility;
    item.banned = f.banned != 0;
    item.acceptedForUse = f.acceptedForUse != 0;
    item.tagsTruncated = f.tagsTruncated != 0;
    item.tags = Bounded(f.tags, sizeof f.tags);
    item.url = Bounded(f.url, sizeof f.url);
    item.fileName = Bounded(f.fileName, sizeof f.fileName);
    const auto* fb = static_cast<const uint8_t*>(file);
    const auto* pb = static_cast<const uint8_t*>(preview);
    const std::vector<uint8_t> fileBytes(fb, fb + (fb ? fileSize : 0));
    const std::vector<uint8_t> previewBytes(pb, pb + (pb ? previewSize : 0));
    const PublishedFileId id = AddPublishedItem(std::move(item), &fileBytes, &previewBytes);
    ClientLog("publish item " + std::to_string(id));
    return id;
}

ONLINE_CLIENT_API bool OnlineClientUpdateItemFile(PublishedFileId id, const void* file, int32_t fileSize,
                                                  uint32_t updatedTime) {
    PublishedItem* item = FindPublishedItem(id);
    if (!item || fileSize < 0 || (fileSize > 0 && !file)) return false;
    const auto* fb = static_cast<const uint8_t*>(file);
    SetItemContent(id, false, std::vector<uint8_t>(fb, fb + (fb ? fileSize : 0)), item->fileName);
    item->timeUpdated = updatedTime ? updatedTime : UnixNow();
    return true;
}

ONLINE_CLIENT_API bool OnlineClientSetItemVotes(PublishedFileId id, uint32_t votesUp, uint32_t votesDown) {
    PublishedItem* item = FindPublishedItem(id);
    if (!item) return false;
    item->otherVotesUp = votesUp;
    item->otherVotesDown = votesDown;
    return true;
}

ONLINE_CLIENT_API bool OnlineClientItemUserState(PublishedFileId id, int32_t* subscribed, int32_t* vote,
                                                 int32_t* played, int32_t* completed) {
    if (!FindPublishedItem(id)) return false;
    const ItemUserState* state = UserStateOf(id, false);
    const ItemUserState none;
    if (!state) state = &none;
    if (subscribed) *subscribed = state->subscribed;
    if (vote) *vote = state->vote;
    if (played) *played = state->played;
    if (completed) *completed = state->completed;
    return true;
}

ONLINE_CLIENT_API bool OnlineClientSubscribe(PublishedFileId id, bool subscribed) {
    return ChangeSubscription(id, subscribed);
}

ONLINE_CLIENT_API void OnlineClientSetDownloadRate(uint32_t bytesPerSecond) { St().rate = bytesPerSecond; }
