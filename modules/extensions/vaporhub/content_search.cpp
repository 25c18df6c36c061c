/*
 * Runs item searches by session id against the Steam UGC interface and keeps the answers for an
 * application's conditions, actions and expressions to read. A search record is filled either step
 * by step through the extension's edited search or in one go by a quick search, and Submit then
 * puts it on the search list and hands it to a new session. The session builds the query, sends
 * it, stores counts and results in the record and posts a success or error notification.
 * References hold the record: one for the edited search or the list, one for a session and one for
 * a running loop. Settings must be made before Submit, since the setters refuse a record that is
 * running.
 */
#include "modules/extensions/vaporhub/content_search.h"

#include <algorithm>
#include <limits>

#include "modules/extensions/vaporhub/account.h"
#include "modules/extensions/vaporhub/event_loop.h"
#include "modules/extensions/vaporhub/extension.h"
#include "modules/extensions/vaporhub/kit.h"
#include "modules/extensions/vaporhub/module_state.h"
#include "modules/extensions/vaporhub/texts.h"
#include "modules/extensions/vaporhub/ugc_records.h"

namespace vaporhub {

namespace {

// Gate of the entry points below: until the Steam state is ready they return without posting
// anything, and the expressions fall back to zero or empty text.
bool Ready() { return Module().steam.ready; }

// Parameters arrive as pointer-sized integers, so a text is a pointer in one of them. The
// characters are copied, and a null array or a null text gives an empty string.
std::u16string TextAt(const intptr_t* values, int i) {
    const auto* text = values ? reinterpret_cast<const char16_t*>(values[i]) : nullptr;
    return text ? std::u16string(text) : std::u16string();
}

// Keeps the low 32 bits of the slot. A null array reads as 0, which several actions take as a
// default, such as the signed-in user.
int32_t IntAt(const intptr_t* values, int i) { return values ? static_cast<int32_t>(values[i]) : 0; }

// A page counted from 0 as one counted from 1, and the pages around one;
// the sums stop at the 32-bit limits.
int32_t PageOffset(int32_t page, int32_t by) {
    // Adding in 64 bits avoids signed overflow, which is undefined. Page 0 by 1 gives 1, and
    // 2147483647 by 1 stays 2147483647. A result below 1 is let through on purpose of the caller's
    // input and is rejected by the session's Start.
    const int64_t sum = static_cast<int64_t>(page) + by;
    return static_cast<int32_t>(std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// ---- notifications ----

class SearchNotification : public ApiNotification {
public:
    SearchNotification(int32_t condition, std::u16string id, ApiStatus status_, bool setsStatus_)
        : ApiNotification(condition), sessionId(std::move(id)), status(status_), setsStatus(setsStatus_) {}
    // The last-search fields are written when the notification fires, not when it is queued.
    // Several can wait at once, and conditions 55 to 59 look at the last session id, so it must be
    // in place before the base class triggers.
    void Trigger(Extension& extension) override {
        extension.lastUGCSessionId = sessionId;
        if (setsStatus) extension.lastStatus = status;
        ApiNotification::Trigger(extension);
    }

    std::u16string sessionId;
    ApiStatus status;
    // False for condition 59, whose notice leaves the last status as the previous operation set
    // it.
    bool setsStatus;
};

class ApiNotificationUGCSearchSuccess : public SearchNotification {
public:
    explicit ApiNotificationUGCSearchSuccess(std::u16string id)
        : SearchNotification(55, std::move(id), kStatusSuccess, true) {}
};

class ApiNotificationUGCSearchError : public SearchNotification {
public:
    ApiNotificationUGCSearchError(std::u16string id, ApiStatus status_)
        : SearchNotification(56, std::move(id), status_, true) {}
};

class ApiNotificationUGCSearchSessionInUse : public SearchNotification {
public:
    explicit ApiNotificationUGCSearchSessionInUse(std::u16string id)
        : SearchNotification(59, std::move(id), kStatusNone, false) {}
};

// ---- the query session ----

class ApiSessionUGCSearch : public ApiSession {
public:
    // The session takes its own reference, so the record outlives its removal from the search list
    // for as long as the session exists. The id is handed to the base class, which names the
    // session after the search.
    ApiSessionUGCSearch(ApiDataUGCSearch* record_, Extension* owner, uint8_t posts)
        : ApiSession(record_->sessionId, owner, posts), record(record_) {
        record->AddRef();
    }
    // A query still open (its session released while it ran) goes back to
    // the client.
    ~ApiSessionUGCSearch() override {
        // The call is cancelled first so that no answer can reach a session being destroyed. The
        // record is released last because this reference may be the one that keeps it alive.
        call.Cancel();
        ReleaseQuery();
        record->Release();
    }
    int32_t GetType() const override { return kSessionUGCSearch; }

    // Turns the record into one Steam query: check the page, fill in defaults, create the query,
    // set its options, send it. Steam takes the options only between creating and sending, so a
    // new option belongs before SendQueryUGCRequest.
    void Start() override {
        record->running = true;
        // Pages count from 1 here. Asking for the page before page 1 arrives as 0 and ends with
        // the invalid-page status without contacting the client.
        if (record->page < 1) {
            Finish(kStatusInvalidPage);
            return;
        }
        const uint32_t runningApp = Module().steam.appId;
        // The default is stored in the record, so later page requests of the same search use the
        // same application. Reset sets it back to 0.
        if (record->appId == 0) record->appId = runningApp;
        ISteamUGC* ugc = SteamUGC();
        const auto page = static_cast<uint32_t>(record->page);
        if (record->userSearch) {
            // Account 0 stands for the signed-in user. The cast keeps the low 32 bits of the Steam
            // id, which are the account number, and the result stays in the record for later
            // pages.
            if (record->accountId == 0) {
                ISteamUser* user = SteamUser();
                record->accountId = user ? static_cast<uint32_t>(user->GetSteamID()) : 0;
            }
            query = ugc ? ugc->CreateQueryUserUGCRequest(record->accountId, record->userList, record->matchingType,
                                                         record->userOrder, runningApp, record->appId, page)
                        : 0;
            // Steam accepts the cloud file name filter on user queries only, so a path set on a
            // community search is kept in the record but has no effect.
            if (query != 0 && record->hasCloudPath)
                ugc->SetCloudFileNameFilter(query, WideToUtf8Static(record->cloudPath).c_str());
        } else {
            query = ugc ? ugc->CreateQueryAllUGCRequest(record->queryType, record->matchingType, runningApp,
                                                        record->appId, page)
                        : 0;
            if (query != 0) {
                // Tag matching, search text and trend days apply to community queries only. A user
                // search carrying these settings does not send them.
                if (record->matchAnyTag) ugc->SetMatchAnyTag(query, true);
                if (record->hasSearchText) ugc->SetSearchText(query, WideToUtf8Static(record->searchText).c_str());
                if (record->trendingSet) ugc->SetRankedByTrendDays(query, static_cast<uint32_t>(record->trendDays));
            }
        }
        // Covers both a missing interface and a refused query. Past this point the query is not 0,
        // which also means ugc is not null, so the calls below need no check of their own.
        if (query == 0) {
            Finish(kStatusFailedToSearchUGC);
            return;
        }
        for (ApiDataTag* tag : record->requiredTags) ugc->AddRequiredTag(query, WideToUtf8Static(tag->text).c_str());
        for (ApiDataTag* tag : record->excludedTags) ugc->AddExcludedTag(query, WideToUtf8Static(tag->text).c_str());
        if (record->longDescriptions) ugc->SetReturnLongDescription(query, true);
        if (record->totalsOnly) ugc->SetReturnTotalOnly(query, true);
        const SteamCallHandle sent = ugc->SendQueryUGCRequest(query);
        // A query that was created but not sent still occupies a handle in the client, so it is
        // released before the session ends.
        if (sent == 0) {
            ReleaseQuery();
            Finish(kStatusFailedToSearchUGC);
            return;
        }
        call.Set(sent, this, &ApiSessionUGCSearch::OnQueryCompleted);
    }

    void OnQueryCompleted(SteamUGCQueryCompleted_t* result, bool ioFailure) {
        // Both the OK and the plain fail code go on to the counts below and end in success. A
        // missing result, an I/O failure or another code ends the search with an error.
        if (!result || ioFailure || (result->result != kResultOK && result->result != kResultFail)) {
            ReleaseQuery();
            Finish(kStatusFailedToSearchUGC);
            return;
        }
        // The counts must be stored before the loop, which runs to the capped pageResultCount and
        // not to the number the client reported.
        record->SetResultCounts(result->numResultsReturned, result->totalMatchingResults);
        if (!record->totalsOnly) {
            ISteamUGC* ugc = SteamUGC();
            // A result the client cannot read still takes its index: an
            // empty record keeps the indexes in step with the count.
            for (int32_t i = 0; i < record->pageResultCount; ++i) {
                SteamUGCDetails_t details{};
                // A failed read may have left part of the structure filled, so it is blanked again
                // before the record is built from it.
                if (!ugc || !ugc->GetQueryUGCResult(query, static_cast<uint32_t>(i), &details)) details = SteamUGCDetails_t{};
                record->AddResult(new ApiDataUGCResult(details));
            }
        }
        // The results are read through the query handle, so it can be released only after the
        // loop.
        ReleaseQuery();
        Finish(kStatusSuccess);
    }

    // Clears the flag that Start set. While it is up, Reset, Submit and adding tags do nothing, so
    // a session that ended without passing here would leave its search locked.
    void OnStop() override { record->running = false; }
    void Notify() override {
        if (status == kStatusSuccess) Post(new ApiNotificationUGCSearchSuccess(idText));
        else Post(new ApiNotificationUGCSearchError(idText, status));
    }

    // Setting the handle to 0 makes a second call harmless. The destructor relies on this, as it
    // also runs after sessions that already released their query.
    void ReleaseQuery() {
        if (query == 0) return;
        if (ISteamUGC* ugc = SteamUGC()) ugc->ReleaseQueryUGCRequest(query);
        query = 0;
    }

    ApiDataUGCSearch* record;
    UGCQueryHandle query = 0;
    CCallResult<ApiSessionUGCSearch, SteamUGCQueryCompleted_t> call;
};

// Adds one tag to either list. The cleaned-up form is the one compared and stored, and a running
// search, a duplicate or a tag that would pass the length limit leaves the list unchanged without
// a notice.
void AddTag(ApiDataUGCSearch& record, std::vector<ApiDataTag*>& list, int32_t& total, const std::u16string& piece) {
    if (record.running) return;
    std::u16string tag = piece;
    TrimSpaces(tag);
    LowerCapitals(tag);
    for (const ApiDataTag* listed : list)
        if (listed->Equals(tag.c_str())) return;
    // Length of the list as if joined with commas. With "map" listed the total is 3, and adding
    // "coop" gives 1 + 3 + 4 = 8, the length of "map,coop". The sum is made in 64 bits so that it
    // cannot overflow before the comparison.
    const int64_t joined = (total > 0 ? 1 : 0) + static_cast<int64_t>(total) + static_cast<int64_t>(tag.size());
    if (joined > kSearchTagsJoinedLimit) return;
    list.push_back(new ApiDataTag(tag.c_str()));
    total = static_cast<int32_t>(joined);
}

void ReleaseTags(std::vector<ApiDataTag*>& list) {
    // The list is emptied before the first Release, so code reached from there sees no
    // half-released list, and a second call finds nothing left.
    std::vector<ApiDataTag*> tags;
    tags.swap(list);
    for (ApiDataTag* tag : tags) tag->Release();
}

// The pieces of a comma-separated list: every piece before a comma (an empty
// one included), the last only when it is not empty.
std::vector<std::u16string> CommaPieces(const std::u16string& text) {
    std::vector<std::u16string> pieces;
    size_t begin = 0;
    for (;;) {
        const size_t comma = text.find(u',', begin);
        // Reached once no comma remains. "a,,b," gives "a", an empty piece and "b", while an empty
        // text gives no pieces at all.
        if (comma == std::u16string::npos) {
            if (begin < text.size()) pieces.push_back(text.substr(begin));
            return pieces;
        }
        pieces.push_back(text.substr(begin, comma - begin));
        begin = comma + 1;
    }
}

} // namespace

// ---- the record ----

ApiDataUGCSearch::ApiDataUGCSearch(std::u16string id, Extension* owner_) : sessionId(std::move(id)), owner(owner_) {
    Reset();
}

// May run after OnFinalRelease has already let go of the same lists. The release helpers empty a
// list before releasing it, so nothing is released twice.
ApiDataUGCSearch::~ApiDataUGCSearch() {
    ReleaseTags(requiredTags);
    ReleaseTags(excludedTags);
    ReleaseResults();
}

void ApiDataUGCSearch::OnFinalRelease() {
    // Asks a loop that is still attached to stop, as the results it would visit are released
    // below.
    if (loop) loop->stop = true;
    ReleaseTags(requiredTags);
    ReleaseTags(excludedTags);
    requiredTagsTotal = excludedTagsTotal = 0;
    ReleaseResults();
}

// Returns the settings to those of a fresh search so that its id can be used again. The id, the
// owner and the place in the search list stay. Nothing changes while a query runs. The trend days
// keep their old number but are ignored until trendingSet is raised again.
void ApiDataUGCSearch::Reset() {
    if (running) return;
    userSearch = hasCloudPath = hasSearchText = matchAnyTag = trendingSet = longDescriptions = totalsOnly = false;
    appId = accountId = 0;
    matchingType = userList = userOrder = 0;
    ClearTags();
    cloudPath.clear();
    searchText.clear();
    queryType = 1;
    page = 0;
    totalPages = 0;
    totalResults = 0;
    ReleaseResults();
}

ApiDataUGCResult* ApiDataUGCSearch::GetResult(int32_t index) const {
    // Both limits are needed: the count is set before the results are added, so for a while it is
    // ahead of the vector. The returned pointer is borrowed and ends with ReleaseResults unless
    // the caller takes a reference.
    if (index < 0 || index >= pageResultCount || static_cast<size_t>(index) >= results.size()) return nullptr;
    return results[static_cast<size_t>(index)];
}

// The total goes along with its list because the length limit is counted for required and excluded
// tags separately.
void ApiDataUGCSearch::AddRequiredTag(const std::u16string& piece) { AddTag(*this, requiredTags, requiredTagsTotal, piece); }
void ApiDataUGCSearch::AddExcludedTag(const std::u16string& piece) { AddTag(*this, excludedTags, excludedTagsTotal, piece); }

void ApiDataUGCSearch::ClearTags() {
    ReleaseTags(requiredTags);
    ReleaseTags(excludedTags);
    requiredTagsTotal = excludedTagsTotal = 0;
}

// Starts a query for a page counted from 1, using the settings the record has now. This is also
// how a search enters the search list, where the session-id actions and expressions can find it.
void ApiDataUGCSearch::Submit(int32_t page_, ApiSession* listener, uint8_t postsNotifications) {
    if (running || !owner) return;
    // The list takes over the reference that the creator held. The flag keeps a second submit from
    // listing the record again, which would lead to one Release too many.
    if (!inSearchList) {
        inSearchList = true;
        owner->searchList.push_back(this);
    }
    page = page_;
    // The old page goes at once, so while the query runs the result expressions give zero or empty
    // text. The totals of the last answer stay until the new ones arrive.
    ReleaseResults();
    auto* session = new ApiSessionUGCSearch(this, owner, postsNotifications);
    // The listener is attached before the session is handed over, so it is there whatever
    // AddSession does with the session.
    if (listener) session->AddListener(listener);
    owner->AddSession(session, true);
}

void ApiDataUGCSearch::SetResultCounts(uint32_t returned, uint32_t total) {
    // A page never holds more than a page's results, whatever the client says.
    pageResultCount = totalsOnly ? 0 : static_cast<int32_t>(std::min(returned, kSearchResultsPerPage));
    totalResults = total;
    // Rounds up in 64 bits, so that totals near the 32-bit limit do not wrap. With a page size of
    // 50, for example, 101 matches give (101 + 49) / 50 = 3 pages, 100 give 2 and 0 give 0.
    totalPages = static_cast<uint32_t>((static_cast<uint64_t>(total) + kSearchResultsPerPage - 1) / kSearchResultsPerPage);
}

// Takes over the caller's reference, which ReleaseResults later gives back.
void ApiDataUGCSearch::AddResult(ApiDataUGCResult* result) {
    if (result) results.push_back(result);
}

void ApiDataUGCSearch::ReleaseResults() {
    std::vector<ApiDataUGCResult*> held;
    held.swap(results);
    pageResultCount = 0;
    for (ApiDataUGCResult* result : held) result->Release();
}

// Makes one result the current one for the loop's events. The loop's length is fixed when it
// starts, so a new query from inside it can leave an index without a result, and null is then
// passed on as the last content.
void ApiDataUGCSearch::VisitResult(int32_t index) {
    if (!owner) return;
    owner->SetLastContent(GetResult(index));
    owner->lastUGCSessionId = sessionId;
    owner->lastUGCLoopIndex = index;
}

// ---- the extension's searches ----

ApiDataUGCSearch* FindSearch(Extension& extension, const std::u16string& sessionId) {
    // Finds submitted searches only. One that is still being edited for the first time is not in
    // the list yet.
    for (ApiDataUGCSearch* record : extension.searchList)
        if (record->sessionId == sessionId) return record;
    return nullptr;
}

// Queues condition 59 unless one for the same id is already waiting, so a series of refused
// setters in one go leads to one notice. Other ids keep their own.
void PostSearchInUse(Extension& extension, const std::u16string& sessionId) {
    for (const std::unique_ptr<ApiNotification>& queued : extension.notifications) {
        const auto* inUse = dynamic_cast<const ApiNotificationUGCSearchSessionInUse*>(queued.get());
        if (inUse && inUse->sessionId == sessionId) return;
    }
    extension.PostNotification(new ApiNotificationUGCSearchSessionInUse(sessionId));
}

// Begins editing a search. An id that was submitted before gets its old record back, cleared, and
// a new id gets a new record that the edited search alone holds until it is submitted.
void CreateSearchSession(Extension& extension, uint32_t appId, const std::u16string& sessionId) {
    if (!Ready()) return;
    // A record that was never submitted has no other holder and would leak here. A listed one
    // belongs to the search list and must not be released.
    if (extension.editedSearch && !extension.editedSearch->inSearchList) extension.editedSearch->Release();
    // Cleared before the running check, so after a refusal the following setters find no edited
    // search and cannot change the previous one by mistake.
    extension.editedSearch = nullptr;
    ApiDataUGCSearch* record = FindSearch(extension, sessionId);
    if (record && record->running) {
        extension.PostNotification(new ApiNotificationUGCSearchSessionInUse(sessionId));
        return;
    }
    if (record) record->Reset();
    else record = new ApiDataUGCSearch(sessionId, &extension);
    extension.editedSearch = record;
    // Set after Reset, which zeroes it. The value 0 is replaced by the running application in the
    // session's Start.
    record->appId = appId;
}

void SubmitSearch(Extension& extension, int32_t page) {
    if (!Ready()) return;
    ApiDataUGCSearch* record = extension.editedSearch;
    if (!record) return;
    // A record can be both edited and running: an id submitted earlier is created again, and then
    // a page request for that id starts it. It stays the edited search here, so the submit can be
    // repeated later.
    if (record->running) {
        PostSearchInUse(extension, record->sessionId);
        return;
    }
    extension.editedSearch = nullptr; // the search list holds it from now on
    record->Submit(PageOffset(page, 1), nullptr, 1);
}

// Repeats a listed search for another page with its present settings. An unknown id gives the
// error condition with its own status, and a running search gives condition 59.
void RequestSearchPage(Extension& extension, const std::u16string& sessionId, PageRequest which, int32_t page) {
    if (!Ready()) return;
    ApiDataUGCSearch* record = FindSearch(extension, sessionId);
    if (!record) {
        extension.PostNotification(new ApiNotificationUGCSearchError(sessionId, kStatusNotFoundSearchSession));
        return;
    }
    if (record->running) {
        PostSearchInUse(extension, sessionId);
        return;
    }
    // The given page counts from 0 and the record's page from 1, so a given 0 becomes 1. From page
    // 1, next asks for 2 and previous asks for 0, which Start refuses.
    const int32_t target = which == PageRequest::kGiven  ? PageOffset(page, 1)
                           : which == PageRequest::kNext ? PageOffset(record->page, 1)
                                                         : PageOffset(record->page, -1);
    record->Submit(target, nullptr, 1);
}

// Runs the loop events over the results of the current page. The extra reference keeps the record
// valid when an event deletes the searches during the loop.
void LoopThroughResults(Extension& extension, const std::u16string& sessionId) {
    if (!Ready()) return;
    ApiDataUGCSearch* record = FindSearch(extension, sessionId);
    if (!record) return;
    record->AddRef();
    // The loop object lives on this stack frame, so the record's pointer to it must be cleared
    // before the frame ends. A call made from inside the loop finds the pointer set and runs that
    // same object again.
    if (!record->loop) {
        EventLoop loop(extension, record->pageResultCount, 0, 57, 58, nullptr, nullptr);
        loop.visit = [record](int32_t index) { record->VisitResult(index); };
        record->loop = &loop;
        loop.Run();
        record->loop = nullptr;
    } else {
        record->loop->Run();
    }
    record->Release();
}

void StopLoopingThroughResults(Extension& extension, const std::u16string& sessionId) {
    if (!Ready()) return;
    ApiDataUGCSearch* record = FindSearch(extension, sessionId);
    // Only raises a flag on the loop and does not touch the results.
    if (record && record->loop && record->loop->running) record->loop->stop = true;
}

void DeleteAllSearches(Extension& extension) {
    if (!Ready()) return;
    // The list's references go first. A record with a session still at work survives on that
    // session's reference until the session itself goes.
    ReleaseSearches(extension);
    extension.CancelSessionsOfKind(kSessionUGCSearch);
}

// Gives back the references of the edited search and of the list. It does not depend on the Steam
// state, unlike the action that calls it.
void ReleaseSearches(Extension& extension) {
    ApiDataUGCSearch* edited = extension.editedSearch;
    extension.editedSearch = nullptr;
    // This must be read before the list is released, because the record may be gone afterwards.
    // Without it a listed record under edit would be released twice.
    if (edited && edited->inSearchList) edited = nullptr; // the list's reference covers it
    std::vector<ApiDataUGCSearch*> listed;
    listed.swap(extension.searchList);
    for (ApiDataUGCSearch* record : listed) record->Release();
    if (edited) edited->Release();
}

// Fills a record from ready-made settings and submits it at once. The edited search pointer is not
// used or changed, and a new record is held by the list as soon as Submit has run.
void RunQuickSearch(Extension& extension, const std::u16string& sessionId, int32_t page, const QuickSearch& settings) {
    if (!Ready()) return;
    ApiDataUGCSearch* record = FindSearch(extension, sessionId);
    if (record && record->running) {
        extension.PostNotification(new ApiNotificationUGCSearchSessionInUse(sessionId));
        return;
    }
    if (record) record->Reset();
    else record = new ApiDataUGCSearch(sessionId, &extension);
    record->appId = 0;
    record->userSearch = settings.userSearch;
    // A user of 0 is replaced by the signed-in account when the session starts.
    record->accountId = static_cast<uint32_t>(settings.user);
    record->matchingType = 0;
    record->userList = settings.userList;
    record->userOrder = settings.userOrder;
    record->queryType = settings.queryType;
    if (settings.searchText) {
        record->searchText = *settings.searchText;
        record->hasSearchText = !record->searchText.empty();
    }
    // Added as a single tag and not split at commas, unlike the tag actions of the custom search.
    if (settings.tag) record->AddRequiredTag(*settings.tag);
    if (settings.trending) {
        record->trendDays = settings.trendDays;
        record->trendingSet = settings.trendDays > 0;
    }
    record->Submit(PageOffset(page, 1), nullptr, 1);
}

// ---- routines ----

namespace {

intptr_t Text(Extension& e, const std::u16string& text) { return reinterpret_cast<intptr_t>(e.NewRuntimeString(text)); }
intptr_t Utf8Text(Extension& e, const char* text) { return reinterpret_cast<intptr_t>(e.NewRuntimeStringFromUtf8(text)); }
// Widens without a sign: where intptr_t has 64 bits, 3000000000 stays positive. With 32 bits the
// same bits are kept and read as a negative number.
intptr_t Unsigned(uint32_t value) { return static_cast<intptr_t>(value); }

// The edited search the custom-search actions change: none without one, and
// none (with condition 59 queued once) while it runs.
ApiDataUGCSearch* EditableSearch(Extension& e) {
    if (!Ready()) return nullptr;
    ApiDataUGCSearch* record = e.editedSearch;
    if (!record) return nullptr;
    if (record->running) {
        PostSearchInUse(e, record->sessionId);
        return nullptr;
    }
    return record;
}

// Makes a routine out of a function that changes a record. The function is a template argument, so
// each action gets its own plain function pointer for the table. When there is no editable search
// the values are ignored.
template <void (*Apply)(ApiDataUGCSearch&, const intptr_t*)> intptr_t Setter(Extension& e, const intptr_t* v) {
    if (ApiDataUGCSearch* record = EditableSearch(e)) Apply(*record, v);
    return 0;
}

template <int32_t ApiDataUGCSearch::*Field, int32_t Value> void SetValue(ApiDataUGCSearch& r, const intptr_t*) {
    r.*Field = Value;
}
// A mode value: the integer when it is in the table (taken unsigned), else 0.
template <int32_t ApiDataUGCSearch::*Field, uint32_t Last> void SetModeValue(ApiDataUGCSearch& r, const intptr_t* v) {
    // The unsigned view lets one comparison catch both ends: -1 becomes 4294967295, which is above
    // Last, and so ends as 0.
    const auto value = static_cast<uint32_t>(IntAt(v, 0));
    r.*Field = value <= Last ? static_cast<int32_t>(value) : 0;
}

void SetCommunity(ApiDataUGCSearch& r, const intptr_t*) { r.userSearch = false; }
void SetUser(ApiDataUGCSearch& r, const intptr_t* v) {
    r.userSearch = true;
    r.accountId = static_cast<uint32_t>(IntAt(v, 0));
}
void AddRequiredTags(ApiDataUGCSearch& r, const intptr_t* v) {
    for (const std::u16string& piece : CommaPieces(TextAt(v, 0))) r.AddRequiredTag(piece);
}
void AddExcludedTags(ApiDataUGCSearch& r, const intptr_t* v) {
    for (const std::u16string& piece : CommaPieces(TextAt(v, 0))) r.AddExcludedTag(piece);
}
void ClearTagsOf(ApiDataUGCSearch& r, const intptr_t*) { r.ClearTags(); }
void SetCloudPath(ApiDataUGCSearch& r, const intptr_t* v) {
    r.cloudPath = TextAt(v, 0);
    r.hasCloudPath = !r.cloudPath.empty();
}
void SetSearchText(ApiDataUGCSearch& r, const intptr_t* v) {
    r.searchText = TextAt(v, 0);
    r.hasSearchText = !r.searchText.empty();
}
void SetMatchAnyTag(ApiDataUGCSearch& r, const intptr_t* v) { r.matchAnyTag = IntAt(v, 0) != 0; }
void SetTrending(ApiDataUGCSearch& r, const intptr_t* v) {
    const int32_t days = IntAt(v, 0);
    // Zero or a negative number switches the trend range off. The query type is not touched, so
    // the trending order has to be chosen by its own action.
    r.trendingSet = days > 0;
    if (days > 0) r.trendDays = days;
}
void SetLongDescriptions(ApiDataUGCSearch& r, const intptr_t* v) { r.longDescriptions = IntAt(v, 0) != 0; }
void SetTotalsOnly(ApiDataUGCSearch& r, const intptr_t* v) { r.totalsOnly = IntAt(v, 0) != 0; }

intptr_t CreateSearchAction(Extension& e, const intptr_t* v) {
    CreateSearchSession(e, static_cast<uint32_t>(IntAt(v, 0)), TextAt(v, 1));
    return 0;
}
intptr_t SubmitAction(Extension& e, const intptr_t* v) {
    SubmitSearch(e, IntAt(v, 0));
    return 0;
}
intptr_t RequestPageAction(Extension& e, const intptr_t* v) {
    RequestSearchPage(e, TextAt(v, 1), PageRequest::kGiven, IntAt(v, 0));
    return 0;
}
intptr_t RequestNextPageAction(Extension& e, const intptr_t* v) {
    RequestSearchPage(e, TextAt(v, 0), PageRequest::kNext, 0);
    return 0;
}
intptr_t RequestPreviousPageAction(Extension& e, const intptr_t* v) {
    RequestSearchPage(e, TextAt(v, 0), PageRequest::kPrevious, 0);
    return 0;
}
intptr_t LoopAction(Extension& e, const intptr_t* v) {
    LoopThroughResults(e, TextAt(v, 0));
    return 0;
}
intptr_t StopLoopAction(Extension& e, const intptr_t* v) {
    StopLoopingThroughResults(e, TextAt(v, 0));
    return 0;
}
intptr_t DeleteAllAction(Extension& e, const intptr_t*) {
    DeleteAllSearches(e);
    return 0;
}

// The quick searches of a user's lists: user, session id, page.
template <int32_t List, int32_t Order> intptr_t UserQuickSearch(Extension& e, const intptr_t* v) {
    QuickSearch s;
    s.userSearch = true;
    s.user = IntAt(v, 0);
    s.userList = List;
    s.userOrder = Order;
    RunQuickSearch(e, TextAt(v, 1), IntAt(v, 2), s);
    return 0;
}
intptr_t AllCommunityQuickSearch(Extension& e, const intptr_t* v) {
    QuickSearch s;
    s.queryType = 1;
    RunQuickSearch(e, TextAt(v, 0), IntAt(v, 1), s);
    return 0;
}
intptr_t TextQuickSearch(Extension& e, const intptr_t* v) {
    const std::u16string text = TextAt(v, 0);
    QuickSearch s;
    s.queryType = 11;
    // The settings point at the local text, which must live until RunQuickSearch returns. The
    // record takes a copy there. An empty text leaves the search without a text filter.
    s.searchText = &text;
    RunQuickSearch(e, TextAt(v, 1), IntAt(v, 2), s);
    return 0;
}
intptr_t TagQuickSearch(Extension& e, const intptr_t* v) {
    const std::u16string tag = TextAt(v, 0);
    QuickSearch s;
    s.queryType = 0;
    s.tag = &tag;
    RunQuickSearch(e, TextAt(v, 1), IntAt(v, 2), s);
    return 0;
}
intptr_t TrendingQuickSearch(Extension& e, const intptr_t* v) {
    QuickSearch s;
    s.queryType = 3;
    s.trending = true;
    // A value of 0 or less runs the search without a trend range.
    s.trendDays = IntAt(v, 0);
    RunQuickSearch(e, TextAt(v, 1), IntAt(v, 2), s);
    return 0;
}

// Base of the search and result expressions. A search that has not been submitted is not found, so
// they give their zero values for it.
ApiDataUGCSearch* ListedSearch(Extension& e, const intptr_t* v, int at) {
    return Ready() ? FindSearch(e, TextAt(v, at)) : nullptr;
}

intptr_t IsSearchActive(Extension& e, const intptr_t* v) {
    const ApiDataUGCSearch* record = ListedSearch(e, v, 0);
    return record && record->running;
}
intptr_t AreMoreResultsAvailable(Extension& e, const intptr_t* v) {
    const ApiDataUGCSearch* record = ListedSearch(e, v, 0);
    return record && record->HasMorePages();
}
intptr_t SearchLoopIndex(Extension& e, const intptr_t* v) {
    const ApiDataUGCSearch* record = ListedSearch(e, v, 0);
    // Read from the running loop, so it is 0 outside one as well as at the first result.
    return record && record->loop ? record->loop->index : 0;
}
intptr_t SearchTotalResults(Extension& e, const intptr_t* v) {
    const ApiDataUGCSearch* record = ListedSearch(e, v, 0);
    return record ? Unsigned(record->totalResults) : 0;
}
intptr_t SearchTotalPages(Extension& e, const intptr_t* v) {
    const ApiDataUGCSearch* record = ListedSearch(e, v, 0);
    return record ? Unsigned(record->totalPages) : 0;
}
intptr_t SearchCurrentPage(Extension& e, const intptr_t* v) {
    const ApiDataUGCSearch* record = ListedSearch(e, v, 0);
    // Counts from 1, while the actions take pages from 0. It is the page last asked for, even when
    // that request was refused or failed.
    return record ? record->page : 0;
}
intptr_t SearchPageResultCount(Extension& e, const intptr_t* v) {
    const ApiDataUGCSearch* record = ListedSearch(e, v, 0);
    return record ? record->pageResultCount : 0;
}

// The result of the index (value at) in the search of the id (value at + 1),
// or null.
ApiDataUGCResult* ResultAt(Extension& e, const intptr_t* v, int at = 0) {
    ApiDataUGCSearch* record = ListedSearch(e, v, at + 1);
    return record ? record->GetResult(IntAt(v, at)) : nullptr;
}

template <bool (*Property)(const ApiDataUGCResult&)> intptr_t ResultIs(Extension& e, const intptr_t* v) {
    const ApiDataUGCResult* result = ResultAt(e, v);
    return result && Property(*result);
}
bool IsAccepted(const ApiDataUGCResult& r) { return r.acceptedForUse; }
bool IsVisible(const ApiDataUGCResult& r) { return r.Visible(); }
bool IsBanned(const ApiDataUGCResult& r) { return r.banned; }
bool HasPreview(const ApiDataUGCResult& r) { return r.HasPreview(); }
bool IsVotedUp(const ApiDataUGCResult& r) { return r.VotedUp(); }
bool IsVotedDown(const ApiDataUGCResult& r) { return r.VotedDown(); }
// Its values come as index, user, session id, so the id is two places after the index and
// ResultAt, which expects it right behind, cannot be used. User 0 asks about the signed-in
// account.
intptr_t ResultCreatedByUser(Extension& e, const intptr_t* v) {
    ApiDataUGCSearch* record = ListedSearch(e, v, 2);
    const ApiDataUGCResult* result = record ? record->GetResult(IntAt(v, 0)) : nullptr;
    if (!result) return 0;
    auto account = static_cast<uint32_t>(IntAt(v, 1));
    if (account == 0) {
        ISteamUser* user = SteamUser();
        account = user ? static_cast<uint32_t>(user->GetSteamID()) : 0;
    }
    return result->CreatedByUser(account);
}

intptr_t ResultPublishedId(Extension& e, const intptr_t* v) {
    const ApiDataUGCResult* r = ResultAt(e, v);
    return r ? Unsigned(r->PublishedIdInteger()) : 0;
}
intptr_t ResultTitle(Extension& e, const intptr_t* v) {
    const ApiDataUGCResult* r = ResultAt(e, v);
    return Utf8Text(e, r ? r->title : "");
}
intptr_t ResultDescription(Extension& e, const intptr_t* v) {
    const ApiDataUGCResult* r = ResultAt(e, v);
    return Utf8Text(e, r ? r->description : "");
}
intptr_t ResultType(Extension& e, const intptr_t* v) {
    const ApiDataUGCResult* r = ResultAt(e, v);
    return r ? r->fileType : 0;
}
intptr_t ResultConsumerAppId(Extension& e, const intptr_t* v) {
    const ApiDataUGCResult* r = ResultAt(e, v);
    return r ? Unsigned(r->consumerAppId) : 0;
}
intptr_t ResultCreatorAppId(Extension& e, const intptr_t* v) {
    const ApiDataUGCResult* r = ResultAt(e, v);
    return r ? Unsigned(r->creatorAppId) : 0;
}
intptr_t ResultOwnerUserId(Extension& e, const intptr_t* v) {
    const ApiDataUGCResult* r = ResultAt(e, v);
    return r ? Unsigned(r->OwnerAccount()) : 0;
}
intptr_t ResultCreatedTime(Extension& e, const intptr_t* v) {
    const ApiDataUGCResult* r = ResultAt(e, v);
    return r ? Unsigned(r->timeCreated) : 0;
}
intptr_t ResultUpdatedTime(Extension& e, const intptr_t* v) {
    const ApiDataUGCResult* r = ResultAt(e, v);
    return r ? Unsigned(r->timeUpdated) : 0;
}
intptr_t ResultSubscriptionTime(Extension& e, const intptr_t* v) {
    const ApiDataUGCResult* r = ResultAt(e, v);
    return r ? Unsigned(r->timeAddedToUserList) : 0;
}
intptr_t ResultSubscribed(Extension& e, const intptr_t* v) {
    const ApiDataUGCResult* r = ResultAt(e, v);
    return r && r->Subscribed() ? 1 : 0;
}
intptr_t ResultVisibility(Extension& e, const intptr_t* v) {
    const ApiDataUGCResult* r = ResultAt(e, v);
    return r ? r->visibility : 0;
}
intptr_t ResultBanned(Extension& e, const intptr_t* v) {
    const ApiDataUGCResult* r = ResultAt(e, v);
    return r && r->banned ? 1 : 0;
}
intptr_t ResultAccepted(Extension& e, const intptr_t* v) {
    const ApiDataUGCResult* r = ResultAt(e, v);
    return r && r->acceptedForUse ? 1 : 0;
}
intptr_t ResultUrl(Extension& e, const intptr_t* v) {
    const ApiDataUGCResult* r = ResultAt(e, v);
    return Utf8Text(e, r ? r->url : "");
}
intptr_t ResultTotalTags(Extension& e, const intptr_t* v) {
    ApiDataUGCResult* r = ResultAt(e, v);
    return r ? r->TagCount() : 0;
}
intptr_t ResultTagList(Extension& e, const intptr_t* v) {
    const ApiDataUGCResult* r = ResultAt(e, v);
    return Utf8Text(e, r ? r->tags : "");
}
intptr_t ResultTag(Extension& e, const intptr_t* v) {
    // The tag's index comes first, which moves the result's index to value 1 and the session id to
    // value 2.
    ApiDataUGCResult* r = ResultAt(e, v, 1);
    const ApiDataTag* tag = r ? r->TagAt(IntAt(v, 0)) : nullptr;
    return Text(e, tag ? tag->text : std::u16string());
}
intptr_t ResultCloudPath(Extension& e, const intptr_t* v) {
    const ApiDataUGCResult* r = ResultAt(e, v);
    return Utf8Text(e, r ? r->fileName : "");
}
intptr_t ResultVoteScore(Extension& e, const intptr_t* v) {
    const ApiDataUGCResult* r = ResultAt(e, v);
    // A routine returns an integer, so the float is passed through FloatBits and not converted,
    // which would cut off the fraction.
    return FloatBits(r ? r->score : 0.0f);
}
intptr_t ResultVotesUp(Extension& e, const intptr_t* v) {
    const ApiDataUGCResult* r = ResultAt(e, v);
    return r ? Unsigned(r->votesUp) : 0;
}
intptr_t ResultVotesDown(Extension& e, const intptr_t* v) {
    const ApiDataUGCResult* r = ResultAt(e, v);
    return r ? Unsigned(r->votesDown) : 0;
}

// A number outside the table is dropped silently, so the tables must have their size before this
// runs. Setting a number twice leaves the later routine.
void Set(std::vector<Routine>& table, int n, Routine routine) {
    if (n >= 0 && static_cast<size_t>(n) < table.size()) table[static_cast<size_t>(n)] = routine;
}
// Actions first, first + 1, ... set the edited search's Field to each of
// kValues in turn.
template <int32_t ApiDataUGCSearch::*Field, int32_t... kValues> void SetModes(std::vector<Routine>& table, int first) {
    // The comma fold expands from left to right, so the numbers follow the order of kValues.
    int n = first;
    (Set(table, n++, &Setter<&SetValue<Field, kValues>>), ...);
}

} // namespace

// Ties the numbers of conditions, actions and expressions to the routines above. The numbers in
// the notifications and in the results loop refer to the same condition table, so they have to
// change together.
void AssignContentSearchRoutines(ExtensionKit& kit) {
    auto& c = kit.conditionRoutines;
    auto& a = kit.actionRoutines;
    auto& x = kit.expressionRoutines;

    Set(c, 54, &IsSearchActive);
    // The conditions of the notifications and of the results loop share one routine that works
    // with the last session id, which Trigger and VisitResult set beforehand.
    for (int n = 55; n <= 59; ++n) Set(c, n, &MatchLastUGCSessionId);
    Set(c, 60, &ResultIs<&IsAccepted>);
    Set(c, 61, &ResultIs<&IsVisible>);
    Set(c, 62, &ResultIs<&IsBanned>);
    Set(c, 63, &ResultIs<&HasPreview>);
    Set(c, 64, &ResultCreatedByUser);
    Set(c, 65, &ResultIs<&IsVotedUp>);
    Set(c, 66, &ResultIs<&IsVotedDown>);
    Set(c, 67, &AreMoreResultsAvailable);

    Set(a, 80, &CreateSearchAction);
    Set(a, 81, &Setter<&SetCommunity>);
    Set(a, 82, &Setter<&SetUser>);
    // The twelve values fill actions 84 to 95: 84 sets 10, 85 sets 0, 86 sets 2 and 95 sets 6. The
    // next block begins at 96, so one more value here would run into it.
    SetModes<&ApiDataUGCSearch::matchingType, 10, 0, 2, 1, 7, 8, 9, 3, 11, 4, 5, 6>(a, 84);
    // Actions 138 to 141 take the mode as a value from the application, where the blocks around
    // them have one action for each fixed mode.
    Set(a, 138, &Setter<&SetModeValue<&ApiDataUGCSearch::matchingType, kLastMatchingType>>);
    SetModes<&ApiDataUGCSearch::userList, 0, 1, 2, 3, 4, 5, 6, 7, 8>(a, 96);
    Set(a, 139, &Setter<&SetModeValue<&ApiDataUGCSearch::userList, kLastUserList>>);
    SetModes<&ApiDataUGCSearch::userOrder, 0, 1, 2, 3, 4, 5, 6>(a, 105);
    Set(a, 140, &Setter<&SetModeValue<&ApiDataUGCSearch::userOrder, kLastUserOrder>>);
    Set(a, 112, &Setter<&AddRequiredTags>);
    Set(a, 113, &Setter<&AddExcludedTags>);
    Set(a, 114, &Setter<&ClearTagsOf>);
    Set(a, 115, &Setter<&SetCloudPath>);
    Set(a, 117, &Setter<&SetSearchText>);
    Set(a, 118, &Setter<&SetMatchAnyTag>);
    SetModes<&ApiDataUGCSearch::queryType, 0>(a, 119);
    Set(a, 120, &Setter<&SetTrending>);
    // Fills actions 127 to 137 with types 1 to 11. Type 0 has its own action, 119. A twelfth value
    // would replace the routine already set at 138.
    SetModes<&ApiDataUGCSearch::queryType, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11>(a, 127);
    Set(a, 141, &Setter<&SetModeValue<&ApiDataUGCSearch::queryType, kLastQueryType>>);
    Set(a, 122, &Setter<&SetLongDescriptions>);
    Set(a, 123, &Setter<&SetTotalsOnly>);
    Set(a, 124, &SubmitAction);
    Set(a, 125, &RequestPageAction);
    Set(a, 126, &RequestNextPageAction);
    Set(a, 83, &RequestPreviousPageAction);
    Set(a, 116, &LoopAction);
    Set(a, 121, &StopLoopAction);
    Set(a, 143, &DeleteAllAction);
    // The arguments are the user list and the sort order, so action 78 searches list 7 in order 3.
    Set(a, 64, &UserQuickSearch<0, 0>);
    Set(a, 145, &AllCommunityQuickSearch);
    Set(a, 158, &UserQuickSearch<6, 0>);
    Set(a, 78, &UserQuickSearch<7, 3>);
    Set(a, 159, &UserQuickSearch<1, 5>);
    Set(a, 160, &UserQuickSearch<2, 5>);
    Set(a, 161, &UserQuickSearch<3, 5>);
    Set(a, 144, &TextQuickSearch);
    Set(a, 76, &TagQuickSearch);
    Set(a, 77, &TrendingQuickSearch);

    Set(x, 57, &SearchLoopIndex);
    Set(x, 78, &SearchTotalResults);
    Set(x, 79, &SearchTotalPages);
    Set(x, 80, &SearchCurrentPage);
    Set(x, 81, &SearchPageResultCount);
    Set(x, 58, &ResultPublishedId);
    Set(x, 59, &ResultTitle);
    Set(x, 60, &ResultDescription);
    Set(x, 61, &ResultType);
    Set(x, 62, &ResultConsumerAppId);
    Set(x, 63, &ResultCreatorAppId);
    Set(x, 64, &ResultOwnerUserId);
    Set(x, 65, &ResultCreatedTime);
    Set(x, 66, &ResultUpdatedTime);
    Set(x, 67, &ResultSubscriptionTime);
    Set(x, 104, &ResultSubscribed);
    Set(x, 68, &ResultVisibility);
    Set(x, 69, &ResultBanned);
    Set(x, 70, &ResultAccepted);
    Set(x, 71, &ResultUrl);
    Set(x, 72, &ResultTotalTags);
    Set(x, 82, &ResultTagList);
    Set(x, 73, &ResultTag);
    Set(x, 74, &ResultCloudPath);
    Set(x, 75, &ResultVoteScore);
    Set(x, 76, &ResultVotesUp);
    Set(x, 77, &ResultVotesDown);
}

} // namespace vaporhub
