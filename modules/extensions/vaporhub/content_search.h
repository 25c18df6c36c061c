// Content searching: the search records the application names by a session
// id, their settings and tag filters, the query session that fills a record
// with one page of results, the loop through a page, and the routines over
// the records and their results.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "modules/extensions/vaporhub/sessions.h"

namespace vaporhub {

class ApiDataTag;
class ApiDataUGCResult;
class EventLoop;
class Extension;
class ExtensionKit;

// Results of one page.
inline constexpr uint32_t kSearchResultsPerPage = 50;
// The longest a tag list may be, its tags joined with commas.
inline constexpr int32_t kSearchTagsJoinedLimit = 1024;

// The value tables' last values.
inline constexpr uint32_t kLastMatchingType = 11;
inline constexpr uint32_t kLastUserList = 8;
inline constexpr uint32_t kLastUserOrder = 6;
inline constexpr uint32_t kLastQueryType = 11;

// The status codes of searching.
inline constexpr ApiStatus kStatusNotFoundSearchSession = 27;
inline constexpr ApiStatus kStatusInvalidPage = 38;
inline constexpr ApiStatus kStatusFailedToSearchUGC = 54;

class ApiDataUGCSearch : public ApiInterfaceRefCount {
public:
    // A new record holds one reference (its creator's) and starts reset.
    ApiDataUGCSearch(std::u16string sessionId, Extension* owner);
    ~ApiDataUGCSearch() override;
    // Asks a running loop to stop, then lets the tags and results go.
    void OnFinalRelease() override;

    // Refused while running; the trend days, the id, the owner, the list
    // membership and a running loop stay.
    void Reset();
    // The result at the index of the current page, or null.
    ApiDataUGCResult* GetResult(int32_t index) const;
    bool HasMorePages() const { return page < static_cast<int32_t>(totalPages); }

    // One piece of a tag list: trimmed and lowered; refused while running,
    // when already listed, or when the joined list would pass its limit.
    void AddRequiredTag(const std::u16string& piece);
    void AddExcludedTag(const std::u16string& piece);
    void ClearTags();
    // Sends the record's query at the page (refused while running): the first
    // submission puts the record into its owner's search list.
    void Submit(int32_t page, ApiSession* listener, uint8_t postsNotifications);
    void SetResultCounts(uint32_t returned, uint32_t total);
    // Takes the result's reference over.
    void AddResult(ApiDataUGCResult* result);
    void ReleaseResults();
    // One step of the loop through results: the result becomes the last
    // content (none when the page changed under the loop).
    void VisitResult(int32_t index);

    std::u16string sessionId;
    bool userSearch = false;
    bool hasCloudPath = false;
    bool hasSearchText = false;
    bool matchAnyTag = false;
    bool trendingSet = false;
    bool longDescriptions = false;
    bool totalsOnly = false;
    uint32_t appId = 0;
    uint32_t accountId = 0;
    int32_t matchingType = 0;
    int32_t userList = 0;
    int32_t userOrder = 0;
    int32_t requiredTagsTotal = 0;
    int32_t excludedTagsTotal = 0;
    std::vector<ApiDataTag*> requiredTags;
    std::vector<ApiDataTag*> excludedTags;
    std::u16string cloudPath;
    std::u16string searchText;
    int32_t queryType = 1;
    int32_t trendDays = 0;
    Extension* owner = nullptr;
    bool inSearchList = false;
    bool running = false;
    int32_t page = 0;
    uint32_t totalPages = 0;
    int32_t pageResultCount = 0;
    uint32_t totalResults = 0;
    std::vector<ApiDataUGCResult*> results;
    EventLoop* loop = nullptr;
};

// The first listed record of exactly that id, or null.
ApiDataUGCSearch* FindSearch(Extension& extension, const std::u16string& sessionId);
// Queues condition 59 for the id unless the queue already holds it.
void PostSearchInUse(Extension& extension, const std::u16string& sessionId);

// The actions the routines run (each does nothing while the client is not
// ready).
void CreateSearchSession(Extension& extension, uint32_t appId, const std::u16string& sessionId);
void SubmitSearch(Extension& extension, int32_t page);
// Requests of another page of a listed record: the given page, or the one
// after or before its current page.
enum class PageRequest { kGiven, kNext, kPrevious };
void RequestSearchPage(Extension& extension, const std::u16string& sessionId, PageRequest which, int32_t page);
void LoopThroughResults(Extension& extension, const std::u16string& sessionId);
void StopLoopingThroughResults(Extension& extension, const std::u16string& sessionId);
void DeleteAllSearches(Extension& extension);

// The quick searches' settings.
struct QuickSearch {
    bool userSearch = false;
    int32_t user = 0;
    int32_t userList = 0;
    int32_t userOrder = 0;
    int32_t queryType = 1;
    const std::u16string* searchText = nullptr;
    const std::u16string* tag = nullptr;
    bool trending = false;
    int32_t trendDays = 0;
};
void RunQuickSearch(Extension& extension, const std::u16string& sessionId, int32_t page, const QuickSearch& settings);

// What the owner does with its searches when it goes: each record released
// (a running query keeps its own until its session goes).
void ReleaseSearches(Extension& extension);

// Puts the routines of content searching, and those over its results, into
// the kit.
void AssignContentSearchRoutines(ExtensionKit& kit);

} // namespace vaporhub
