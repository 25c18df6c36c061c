// The client library's content queries over its published items: a query is
// made for a user's list or for the whole community, given its filters, and
// answers, when sent, one page of 50 matching items (its results taken when
// it is sent) and the number of all matching items. Every query handle made
// stays in the ledger until it is released; tests read the ledger.
//
// What an item shows to the current user: a public item to everyone, a
// friends-only item to its owner and the owner's friends, a private item to
// its owner alone. Only the current user's votes, subscriptions and actions
// are known: another user's lists other than the published one are empty, as
// are the lists and query types that need favourites, follows or reports.
#include <algorithm>
#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "modules/online_client/back_end.h"
#include "modules/online_client/client_internal.h"
#include "modules/online_client/letter_case.h"
#include "modules/online_client/online_client_control.h"

namespace onlineclient {
namespace {

inline constexpr uint32_t kPageSize = 50;
// A short description: at most this many bytes, cut at a whole character.
inline constexpr size_t kShortDescriptionBytes = 255;
inline constexpr uint32_t kSecondsPerDay = 86400;

// File types the matching types take (the stand-in's file types: 0
// community, 1 micro transaction, 2 collection, 3 art, 4 video, 5
// screenshot, 9 web guide, 10 integrated guide, 12 controller binding).
bool Matches(int32_t matchingType, int32_t fileType) {
    switch (matchingType) {
    case 0: return fileType == 0 || fileType == 1;
    case 1: return fileType == 1;
    case 2: return fileType == 0;
    case 3: return fileType == 2;
    case 4: return fileType == 3;
    case 5: return fileType == 4;
    case 6: return fileType == 5;
    case 7: return fileType == 9 || fileType == 10;
    case 8: return fileType == 9;
    case 9: return fileType == 10;
    case 10: return fileType == 0 || fileType == 10;
    case 11: return fileType == 12;
    default: return false;
    }
}

struct Query {
    bool user = false;
    uint32_t account = 0;
    int32_t list = 0;
    int32_t order = 0;
    int32_t queryType = 0;
    int32_t matchingType = 0;
    uint32_t creatorAppId = 0;
    uint32_t consumerAppId = 0;
    uint32_t page = 1;
    std::vector<std::string> requiredTags;
    std::vector<std::string> excludedTags;
    bool longDescription = false;
    bool totalOnly = false;
    bool hasCloudFileName = false;
    std::string cloudFileName;
    bool matchAnyTag = false;
    std::string searchText;
    uint32_t trendDays = 0;
    bool sent = false;
    bool completed = false; // its record was delivered with result 1
    std::vector<SteamUGCDetails_t> results;
};

struct Queries {
    std::map<UGCQueryHandle, Query> open;
    UGCQueryHandle next = 0x7100;
};

Queries& Q() {
    static Queries queries;
    return queries;
}

Query* Find(UGCQueryHandle handle) {
    auto it = Q().open.find(handle);
    return it == Q().open.end() ? nullptr : &it->second;
}

// A query that may still be given filters.
Query* Unsent(UGCQueryHandle handle) {
    Query* q = Find(handle);
    return q && !q->sent ? q : nullptr;
}

// Tags and search texts compare by the extension's case rule.
std::string Lower(std::string text) { return lettercase::LowerUtf8(std::move(text)); }

std::vector<std::string> TagsOf(const PublishedItem& item) {
    std::vector<std::string> tags;
    size_t begin = 0;
    for (;;) {
        const size_t comma = item.tags.find(',', begin);
        tags.push_back(Lower(item.tags.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin)));
        if (comma == std::string::npos) break;
        begin = comma + 1;
    }
    return tags;
}

bool Contains(const std::string& text, const std::string& part) { return Lower(text).find(Lower(part)) != std::string::npos; }

bool VisibleToMe(const PublishedItem& item) {
    const uint32_t owner = static_cast<uint32_t>(item.owner);
    if (owner == CurrentAccount()) return true;
    if (item.visibility == 0) return true;
    return item.visibility == 1 && IsFriend(owner);
}

// The current user's state of the item, or none.
const ItemUserState* Mine(const PublishedItem& item) { return UserStateOf(item.id, false); }

bool InUserList(const Query& q, const PublishedItem& item) {
    if (q.list == 0) return static_cast<uint32_t>(item.owner) == q.account;
    if (q.account != CurrentAccount()) return false;
    const ItemUserState* mine = Mine(item);
    if (!mine) return false;
    switch (q.list) {
    case 1: return mine->vote != 0;
    case 2: return mine->vote > 0;
    case 3: return mine->vote < 0;
    case 6: return mine->subscribed;
    case 7: return mine->played || mine->completed;
    default: return false; // will vote on later, favourites, followed
    }
}

bool InCommunityQuery(const Query& q, const PublishedItem& item) {
    switch (q.queryType) {
    case 2: return item.acceptedForUse;
    case 4: case 7: return false; // favourites and follows are not kept
    case 5: return IsFriend(static_cast<uint32_t>(item.owner));
    case 8: return ItemVotesUp(item) + ItemVotesDown(item) == 0;
    default: return q.queryType >= 0 && q.queryType <= 11;
    }
}

bool TagsMatch(const Query& q, const PublishedItem& item) {
    const std::vector<std::string> tags = TagsOf(item);
    auto has = [&tags](const std::string& tag) { return std::find(tags.begin(), tags.end(), Lower(tag)) != tags.end(); };
    for (const std::string& tag : q.excludedTags)
        if (has(tag)) return false;
    if (q.requiredTags.empty()) return true;
    if (!q.user && q.matchAnyTag) return std::any_of(q.requiredTags.begin(), q.requiredTags.end(), has);
    return std::all_of(q.requiredTags.begin(), q.requiredTags.end(), has);
}

bool Selected(const Query& q, const PublishedItem& item, uint32_t now) {
    if (!VisibleToMe(item) || item.consumerAppId != q.consumerAppId || !Matches(q.matchingType, item.fileType))
        return false;
    if (!TagsMatch(q, item)) return false;
    if (q.user) {
        if (!InUserList(q, item)) return false;
        if (q.hasCloudFileName && item.fileName != q.cloudFileName) return false;
        if (q.order == 6 && item.acceptedForUse) return false; // moderation required: not yet accepted
        return true;
    }
    if (!InCommunityQuery(q, item)) return false;
    if (!q.searchText.empty() && !Contains(item.title, q.searchText) && !Contains(item.description, q.searchText))
        return false;
    if (q.trendDays > 0 && static_cast<int64_t>(now) - item.timeUpdated > static_cast<int64_t>(q.trendDays) * kSecondsPerDay)
        return false;
    return true;
}

uint32_t SubscribedTime(const PublishedItem& item) {
    const ItemUserState* mine = Mine(item);
    return mine && mine->subscribed ? mine->subscribedTime : 0;
}

// The order of the query: a comparison that answers whether a goes first;
// items equal by it keep the order of their ids.
bool Before(const Query& q, const PublishedItem& a, const PublishedItem& b) {
    auto newer = [&] { return a.timeCreated != b.timeCreated ? a.timeCreated > b.timeCreated : a.id > b.id; };
    if (q.user) {
        switch (q.order) {
        case 1: return a.timeCreated != b.timeCreated ? a.timeCreated < b.timeCreated : a.id < b.id;
        case 2: return a.title != b.title ? a.title < b.title : a.id < b.id;
        case 3: return a.timeUpdated != b.timeUpdated ? a.timeUpdated > b.timeUpdated : a.id > b.id;
        case 4: {
            const uint32_t ta = SubscribedTime(a), tb = SubscribedTime(b);
            return ta != tb ? ta > tb : newer();
        }
        case 5: {
            const float sa = ItemScore(a), sb = ItemScore(b);
            return sa != sb ? sa > sb : newer();
        }
        default: return newer();
        }
    }
    switch (q.queryType) {
    case 0: case 3: {
        const float sa = ItemScore(a), sb = ItemScore(b);
        return sa != sb ? sa > sb : newer();
    }
    case 2: return a.timeUpdated != b.timeUpdated ? a.timeUpdated > b.timeUpdated : a.id > b.id;
    case 9: {
        const uint64_t va = uint64_t{ItemVotesUp(a)} + ItemVotesDown(a), vb = uint64_t{ItemVotesUp(b)} + ItemVotesDown(b);
        return va != vb ? va < vb : newer();
    }
    case 10: {
        const uint32_t ua = ItemVotesUp(a), ub = ItemVotesUp(b);
        return ua != ub ? ua > ub : newer();
    }
    case 11: {
        // Items whose title holds the text before those matched by their
        // description alone.
        const bool ta = !q.searchText.empty() && Contains(a.title, q.searchText);
        const bool tb = !q.searchText.empty() && Contains(b.title, q.searchText);
        return ta != tb ? ta : newer();
    }
    default: return newer();
    }
}

// Cuts a UTF-8 text to at most `bytes` bytes at the end of a whole character.
std::string Cut(const std::string& text, size_t bytes) {
    if (text.size() <= bytes) return text;
    size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// The matching items in order, all of them.
std::vector<const PublishedItem*> Run(const Query& q) {
    const uint32_t now = OnlineClientUnixTime();
    std::vector<const PublishedItem*> found;
    for (const auto& [id, item] : PublishedItems())
        if (Selected(q, item, now)) found.push_back(&item);
    std::stable_sort(found.begin(), found.end(),
                     [&q](const PublishedItem* a, const PublishedItem* b) { return Before(q, *a, *b); });
    return found;
}

std::string Quoted(const char* text) { return std::string("\"") + (text ? text : "") + "\""; }

std::string Hex(uint64_t v) {
    char s[24];
    std::snprintf(s, sizeof s, "0x%" PRIx64, v);
    return s;
}

UGCQueryHandle Open(Query q, const std::string& operation, const std::string& arguments) {
    UGCQueryHandle handle = 0;
    if (TakeSyncOutcome(operation).refused) {
        ClientLog("SteamUGC." + operation + " refused");
    } else if (q.page >= 1) {
        handle = Q().next++;
        Q().open.emplace(handle, std::move(q));
    }
    ClientLog("SteamUGC." + operation + "(" + arguments + ") = " + Hex(handle));
    return handle;
}

// A setter's log line and answer.
bool Logged(const std::string& call, UGCQueryHandle handle, const std::string& argument, bool ok) {
    ClientLog("SteamUGC." + call + "(query=" + Hex(handle) + ", " + argument + ") = " + std::to_string(ok));
    return ok;
}

class Ugc final : public ISteamUGC {
public:
    UGCQueryHandle CreateQueryUserUGCRequest(uint32_t account, int32_t list, int32_t matchingType, int32_t order,
                                             uint32_t creatorAppId, uint32_t consumerAppId, uint32_t page) override {
        Query q;
        q.user = true;
        q.account = account;
        q.list = list;
        q.order = order;
        q.matchingType = matchingType;
        q.creatorAppId = creatorAppId;
        q.consumerAppId = consumerAppId;
        q.page = page;
        return Open(std::move(q), "CreateQueryUserUGCRequest",
                    "account=" + std::to_string(account) + ", list=" + std::to_string(list) + ", matchingType=" +
                        std::to_string(matchingType) + ", order=" + std::to_string(order) + ", creatorApp=" +
                        std::to_string(creatorAppId) + ", consumerApp=" + std::to_string(consumerAppId) +
                        ", page=" + std::to_string(page));
    }
    UGCQueryHandle CreateQueryAllUGCRequest(int32_t queryType, int32_t matchingType, uint32_t creatorAppId,
                                            uint32_t consumerAppId, uint32_t page) override {
        Query q;
        q.queryType = queryType;
        q.matchingType = matchingType;
        q.creatorAppId = creatorAppId;
        q.consumerAppId = consumerAppId;
        q.page = page;
        return Open(std::move(q), "CreateQueryAllUGCRequest",
                    "queryType=" + std::to_string(queryType) + ", matchingType=" + std::to_string(matchingType) +
                        ", creatorApp=" + std::to_string(creatorAppId) + ", consumerApp=" +
                        std::to_string(consumerAppId) + ", page=" + std::to_string(page));
    }

    SteamCallHandle SendQueryUGCRequest(UGCQueryHandle handle) override {
        Query* q = Unsent(handle);
        SteamCallHandle call = 0;
        if (q) {
            const std::vector<const PublishedItem*> found = Run(*q);
            SteamUGCQueryCompleted_t r{};
            r.handle = handle;
            r.result = kResultOK;
            r.totalMatchingResults = static_cast<uint32_t>(found.size());
            std::vector<SteamUGCDetails_t> results;
            if (!q->totalOnly) {
                const uint64_t first = uint64_t{q->page - 1} * kPageSize;
                for (uint64_t i = first; i < found.size() && i < first + kPageSize; ++i) {
                    const PublishedItem& item = *found[i];
                    SteamUGCDetails_t d{};
                    FillQueryDetails(item, d);
                    d.timeAddedToUserList = q->user && q->list == 6 ? SubscribedTime(item) : 0;
                    if (!q->longDescription) {
                        const std::string cut = Cut(item.description, kShortDescriptionBytes);
                        std::memset(d.description, 0, sizeof d.description);
                        CopyUtf8Bounded(d.description, sizeof d.description, cut);
                    }
                    results.push_back(d);
                }
            }
            r.numResultsReturned = static_cast<uint32_t>(results.size());
            // The results are readable once the record came with result 1.
            call = StartCallResultAfter("SendQueryUGCRequest", r.kCallbackId, RecordBytes(r), 0,
                                        [handle](const std::vector<uint8_t>& bytes, bool ioFailure) {
                                            Query* sent = Find(handle);
                                            if (!sent) return;
                                            SteamUGCQueryCompleted_t d{};
                                            std::memcpy(&d, bytes.data(), std::min(bytes.size(), sizeof d));
                                            sent->completed = !ioFailure && d.result == kResultOK;
                                        });
            if (call) {
                q->sent = true;
                q->results = std::move(results);
            }
        }
        ClientLog("SteamUGC.SendQueryUGCRequest(query=" + Hex(handle) + ") = " + std::to_string(call));
        return call;
    }

    bool GetQueryUGCResult(UGCQueryHandle handle, uint32_t index, SteamUGCDetails_t* details) override {
        const Query* q = Find(handle);
        bool ok = q && q->completed && index < q->results.size() && details;
        if (ok && TakeSyncOutcome("GetQueryUGCResult").refused) ok = false;
        if (ok) *details = q->results[index];
        ClientLog("SteamUGC.GetQueryUGCResult(query=" + Hex(handle) + ", index=" + std::to_string(index) +
                  ") = " + std::to_string(ok));
        return ok;
    }

    bool ReleaseQueryUGCRequest(UGCQueryHandle handle) override {
        const bool ok = Q().open.erase(handle) != 0;
        ClientLog("SteamUGC.ReleaseQueryUGCRequest(query=" + Hex(handle) + ") = " + std::to_string(ok));
        return ok;
    }

    bool AddRequiredTag(UGCQueryHandle handle, const char* tag) override {
        Query* q = Unsent(handle);
        const bool ok = q && tag && *tag;
        if (ok) q->requiredTags.push_back(tag);
        return Logged("AddRequiredTag", handle, "tag=" + Quoted(tag), ok);
    }
    bool AddExcludedTag(UGCQueryHandle handle, const char* tag) override {
        Query* q = Unsent(handle);
        const bool ok = q && tag && *tag;
        if (ok) q->excludedTags.push_back(tag);
        return Logged("AddExcludedTag", handle, "tag=" + Quoted(tag), ok);
    }
    bool SetReturnLongDescription(UGCQueryHandle handle, bool longDescription) override {
        Query* q = Unsent(handle);
        if (q) q->longDescription = longDescription;
        return Logged("SetReturnLongDescription", handle, "long=" + std::to_string(longDescription), q != nullptr);
    }
    bool SetReturnTotalOnly(UGCQueryHandle handle, bool totalOnly) override {
        Query* q = Unsent(handle);
        if (q) q->totalOnly = totalOnly;
        return Logged("SetReturnTotalOnly", handle, "totalOnly=" + std::to_string(totalOnly), q != nullptr);
    }
    bool SetCloudFileNameFilter(UGCQueryHandle handle, const char* fileName) override {
        Query* q = Unsent(handle);
        const bool ok = q && q->user && fileName;
        if (ok) {
            q->hasCloudFileName = true;
            q->cloudFileName = fileName;
        }
        return Logged("SetCloudFileNameFilter", handle, "name=" + Quoted(fileName), ok);
    }
    bool SetMatchAnyTag(UGCQueryHandle handle, bool matchAnyTag) override {
        Query* q = Unsent(handle);
        const bool ok = q && !q->user;
        if (ok) q->matchAnyTag = matchAnyTag;
        return Logged("SetMatchAnyTag", handle, "any=" + std::to_string(matchAnyTag), ok);
    }
    bool SetSearchText(UGCQueryHandle handle, const char* text) override {
        Query* q = Unsent(handle);
        const bool ok = q && !q->user && text;
        if (ok) q->searchText = text;
        return Logged("SetSearchText", handle, "text=" + Quoted(text), ok);
    }
    bool SetRankedByTrendDays(UGCQueryHandle handle, uint32_t days) override {
        Query* q = Unsent(handle);
        const bool ok = q && !q->user;
        if (ok) q->trendDays = days;
        return Logged("SetRankedByTrendDays", handle, "days=" + std::to_string(days), ok);
    }
};

Ugc ugc;

const RecordKind kQueryCompleted = {
    kCallbackSteamUGCQueryCompleted, "SteamUGCQueryCompleted_t", sizeof(SteamUGCQueryCompleted_t),
    static_cast<int32_t>(offsetof(SteamUGCQueryCompleted_t, result)), [](const std::vector<uint8_t>& b) {
        SteamUGCQueryCompleted_t r{};
        std::memcpy(&r, b.data(), std::min(b.size(), sizeof r));
        return "handle=" + Hex(r.handle) + " result=" + std::to_string(r.result) + " returned=" +
               std::to_string(r.numResultsReturned) + " total=" + std::to_string(r.totalMatchingResults);
    }};

} // namespace

ISteamUGC* UgcObject() { return &ugc; }
const RecordKind* UgcQueriesRecordKind(int32_t id) { return id == kQueryCompleted.id ? &kQueryCompleted : nullptr; }
void ResetQueries() { Q() = Queries{}; }

} // namespace onlineclient

using namespace onlineclient;

ONLINE_CLIENT_API int32_t OnlineClientOpenQueryCount() { return static_cast<int32_t>(Q().open.size()); }

ONLINE_CLIENT_API bool OnlineClientQueryOpen(UGCQueryHandle query) { return Q().open.count(query) != 0; }
