// Content searching: the custom-search setters and tags, submissions and the
// queries they make, pages, failures, the loop through results, deleting the
// searches, the quick searches and the routines over a page's results, over
// the client library's published items. After every test the client holds no
// open query.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "modules/extensions/vaporhub/account.h"
#include "modules/extensions/vaporhub/content_search.h"
#include "modules/extensions/vaporhub/texts.h"
#include "modules/extensions/vaporhub/ugc_records.h"
#include "tests/modules/extensions/vaporhub/feature_fixture.h"

namespace {

using namespace vaporhub;
using vaporhubtest::FeatureTest;
using vaporhubtest::NoOutcome;
using Raised = std::vector<int32_t>;

// The ids the queries are checked against: 1000 is the app a search falls back to when it is given
// app 0, 1001 the account used for the current user, and 1002 stands for somebody else's items.
constexpr uint32_t kApp = 1000, kMe = 1001, kFriend = 1002;
// The upper half of a 64-bit user id. With an account in the low 32 bits, as in kUserIdBase |
// 1002, it makes the owner id the client stores, and the account read back later is 1002 again.
constexpr uint64_t kUserIdBase = 0x0110000100000000ull;

// The properties of a published item that a test may vary. The defaults give an accepted item of
// the current user that is not banned and has no tags, so a test sets only what it is about.
struct Item {
    std::string title = "Item";
    std::string description = "About it";
    std::string tags;
    uint32_t owner = 0; // 0: the current user
    // ResultRoutinesReadThePage uses 0, 1 and 2 here, with 2 as the private item.
    int32_t visibility = 0;
    int32_t fileType = 0;
    bool banned = false;
    bool accepted = true;
    uint32_t created = 0;
    std::string fileName = "item.dat";
    bool preview = false;
};

// Every test gets a running client and an object of its own. A submission only starts a query. Its
// outcome arrives with a later Tick(), whose return value is the list of conditions raised in that
// pass, so most tests submit, tick and then read.
class VaporhubContentSearch : public FeatureTest {
protected:
    // The base comes first, then the client, then the object. Object() is called here for its
    // effect alone, before the test body runs its first action.
    void SetUp() override {
        FeatureTest::SetUp();
        StartClient();
        Object();
    }
    void TearDown() override {
        // The objects go first: a query still open goes with its session.
        DestroyObjects();
        // A query leaked by any test fails here, even when the test's own checks passed. The count
        // is taken before the pending releases are purged, so a query that only the purge would
        // close is still noticed.
        EXPECT_EQ(OnlineClientOpenQueryCount(), 0);
        PurgePendingReleases();
        FeatureTest::TearDown();
    }

    // Hands one item to the client and returns its id. The record starts zeroed and each copy
    // stops one byte short of its array, so the texts stay terminated and an overlong one is cut.
    static PublishedFileId Publish(const Item& item) {
        RemoteStorageGetPublishedFileDetailsResult_t f{};
        std::strncpy(f.title, item.title.c_str(), sizeof f.title - 1);
        std::strncpy(f.description, item.description.c_str(), sizeof f.description - 1);
        std::strncpy(f.tags, item.tags.c_str(), sizeof f.tags - 1);
        std::strncpy(f.fileName, item.fileName.c_str(), sizeof f.fileName - 1);
        // 0 must stay 0 for the current user, so the base is added only to a real account. Adding
        // it to 0 would name a different owner.
        f.owner = item.owner ? kUserIdBase | item.owner : 0;
        f.visibility = item.visibility;
        f.fileType = item.fileType;
        f.banned = item.banned;
        f.acceptedForUse = item.accepted;
        f.timeCreated = item.created;
        // Both times are the same, so expressions 65 and 66 are expected to agree for every item.
        f.timeUpdated = item.created;
        const std::string bytes = "file bytes", preview = "preview";
        // An item without a preview passes a null pointer together with size 0.
        const PublishedFileId id = OnlineClientPublishItem(&f, bytes.data(), static_cast<int32_t>(bytes.size()),
                                                           item.preview ? preview.data() : nullptr,
                                                           item.preview ? static_cast<int32_t>(preview.size()) : 0);
        EXPECT_NE(id, 0u);
        return id;
    }
    // n items titled "Item 0", "Item 1", ..., made in that order (the last
    // the newest).
    static void PublishMany(int n) {
        for (int i = 0; i < n; ++i) {
            Item item;
            item.title = "Item " + std::to_string(i);
            // Rising times give the searches a known order. Results come newest first, so after
            // PublishMany(3) index 0 is "Item 2" and index 2 is "Item 0".
            item.created = 1000 + static_cast<uint32_t>(i);
            Publish(item);
        }
    }

    // Null while no search is being edited, which is also the state after a submission.
    ApiDataUGCSearch* Edited() { return Object().editedSearch; }
    // Null for an id that is not in the search list, such as one already deleted.
    ApiDataUGCSearch* Listed(const std::u16string& id) { return FindSearch(Object(), id); }
    std::vector<std::u16string> Tags(const std::vector<ApiDataTag*>& tags) {
        std::vector<std::u16string> texts;
        for (const ApiDataTag* tag : tags) texts.push_back(tag->text);
        return texts;
    }
    // A community search of every item, submitted at the page (0 the first).
    void SubmitCommunity(const char16_t* id, int32_t page = 0) {
        // The three steps every custom search takes: create the edited record (app 0 for the
        // running app), choose the community kind, submit. The page given here counts from 0,
        // while the record and expression 80 count from 1, so page 0 reads back as 1.
        A(80, {0, T(id)});
        A(81);
        A(124, {page});
    }
    std::u16string LastError() { return EText(26); }
};

// ---- the custom-search setters ----

TEST_F(VaporhubContentSearch, SettersChangeTheEditedSearch) {
    using Check = std::function<bool(const ApiDataUGCSearch&)>;
    // One action with its values, and the check the edited record must pass afterwards.
    struct Row {
        int action;
        std::vector<intptr_t> values;
        Check check;
    };
    // These four build a check for a single field. The expected number is captured by value
    // because the check is called long after the lambda that made it has returned.
    auto matching = [](int32_t v) { return Check([v](const ApiDataUGCSearch& r) { return r.matchingType == v; }); };
    auto list = [](int32_t v) { return Check([v](const ApiDataUGCSearch& r) { return r.userList == v; }); };
    auto order = [](int32_t v) { return Check([v](const ApiDataUGCSearch& r) { return r.userOrder == v; }); };
    auto query = [](int32_t v) { return Check([v](const ApiDataUGCSearch& r) { return r.queryType == v; }); };
    const std::u16string path = u"levels/one.map", text = u"castle";
    // The rows ending each group try the setters that take a number. The largest accepted values
    // are 11 for the matching type, 8 for the list, 6 for the order and 11 for the query type; one
    // more, or a negative number, falls back to 0. Account -1 is kept as the unsigned 0xFFFFFFFF.
    const Row rows[] = {
        {81, {}, [](const ApiDataUGCSearch& r) { return !r.userSearch && r.accountId == 99; }},
        {82, {0}, [](const ApiDataUGCSearch& r) { return r.userSearch && r.accountId == 0; }},
        {82, {-1}, [](const ApiDataUGCSearch& r) { return r.userSearch && r.accountId == 0xFFFFFFFFu; }},
        {84, {}, matching(10)}, {85, {}, matching(0)}, {86, {}, matching(2)}, {87, {}, matching(1)},
        {88, {}, matching(7)}, {89, {}, matching(8)}, {90, {}, matching(9)}, {91, {}, matching(3)},
        {92, {}, matching(11)}, {93, {}, matching(4)}, {94, {}, matching(5)}, {95, {}, matching(6)},
        {138, {11}, matching(11)}, {138, {12}, matching(0)}, {138, {-1}, matching(0)}, {138, {4}, matching(4)},
        {96, {}, list(0)}, {97, {}, list(1)}, {98, {}, list(2)}, {99, {}, list(3)}, {100, {}, list(4)},
        {101, {}, list(5)}, {102, {}, list(6)}, {103, {}, list(7)}, {104, {}, list(8)},
        {139, {8}, list(8)}, {139, {9}, list(0)}, {139, {-3}, list(0)},
        {105, {}, order(0)}, {106, {}, order(1)}, {107, {}, order(2)}, {108, {}, order(3)}, {109, {}, order(4)},
        {110, {}, order(5)}, {111, {}, order(6)}, {140, {6}, order(6)}, {140, {7}, order(0)},
        {119, {}, query(0)}, {127, {}, query(1)}, {128, {}, query(2)}, {129, {}, query(3)}, {130, {}, query(4)},
        {131, {}, query(5)}, {132, {}, query(6)}, {133, {}, query(7)}, {134, {}, query(8)}, {135, {}, query(9)},
        {136, {}, query(10)}, {137, {}, query(11)}, {141, {11}, query(11)}, {141, {12}, query(0)},
        {115, {T(path)}, [&](const ApiDataUGCSearch& r) { return r.hasCloudPath && r.cloudPath == path; }},
        {115, {T(u"")}, [](const ApiDataUGCSearch& r) { return !r.hasCloudPath && r.cloudPath.empty(); }},
        {117, {T(text)}, [&](const ApiDataUGCSearch& r) { return r.hasSearchText && r.searchText == text; }},
        {117, {T(u"")}, [](const ApiDataUGCSearch& r) { return !r.hasSearchText && r.searchText.empty(); }},
        {118, {1}, [](const ApiDataUGCSearch& r) { return r.matchAnyTag; }},
        {118, {0}, [](const ApiDataUGCSearch& r) { return !r.matchAnyTag; }},
        {120, {5}, [](const ApiDataUGCSearch& r) { return r.trendingSet && r.trendDays == 5; }},
        {120, {0}, [](const ApiDataUGCSearch& r) { return !r.trendingSet && r.trendDays == 99; }},
        {120, {-2}, [](const ApiDataUGCSearch& r) { return !r.trendingSet && r.trendDays == 99; }},
        {122, {1}, [](const ApiDataUGCSearch& r) { return r.longDescriptions; }},
        {122, {0}, [](const ApiDataUGCSearch& r) { return !r.longDescriptions; }},
        {123, {2}, [](const ApiDataUGCSearch& r) { return r.totalsOnly; }},
        {123, {0}, [](const ApiDataUGCSearch& r) { return !r.totalsOnly; }},
    };
    for (const Row& row : rows) {
        // The fields under test are preset below for each row, so what the previous row left in
        // the record does not matter.
        A(80, {0, T(u"s")});
        ApiDataUGCSearch* record = Edited();
        // The lines below write through the pointer, so the test has to stop here if there is no
        // record.
        ASSERT_NE(record, nullptr);
        // Values no action sets, so that each row shows its own change.
        record->accountId = 99;
        // 99 lies outside every accepted range. A setter that writes 0 therefore shows as clearly
        // as one that writes 11, and an untouched field still reads 99.
        record->matchingType = record->userList = record->userOrder = record->queryType = 99;
        record->trendDays = 99;
        record->trendingSet = record->matchAnyTag = record->longDescriptions = record->totalsOnly = true;
        // For the four switches the flags start opposite to the value given. With {118, {1}} they
        // start false and the action must turn matchAnyTag on; with {118, {0}} they start true and
        // it must turn it off. For {120, {-2}} trendingSet starts false and must remain so.
        if (row.action == 118 || row.action == 120 || row.action == 122 || row.action == 123) {
            record->trendingSet = record->matchAnyTag = record->longDescriptions = record->totalsOnly = row.values[0] == 0;
        }
        record->hasCloudPath = record->hasSearchText = true;
        record->cloudPath = record->searchText = u"before";
        A(row.action, row.values);
        // The message names the action and its first value, since a failing row has no other
        // label.
        EXPECT_TRUE(row.check(*record)) << "A" << row.action << " " << (row.values.empty() ? 0 : row.values[0]);
    }
    // Setting up a search raises nothing by itself; conditions come from submissions and refusals.
    EXPECT_EQ(Tick(), Raised{});
}

TEST_F(VaporhubContentSearch, SettersWithoutAnEditedSearchDoNothing) {
    for (int n : {81, 85, 96, 105, 114, 119, 138, 122}) A(n, {1});
    A(112, {T(u"red")});
    EXPECT_EQ(Edited(), nullptr);
    EXPECT_TRUE(Object().searchList.empty());
    // After a submission the search list holds the record and nothing is
    // edited: the setters change nothing of it.
    SubmitCommunity(u"s");
    // On an edited search this action would set the matching type to 1, as the table above shows.
    // The submitted record must keep 0.
    A(87);
    EXPECT_EQ(Listed(u"s")->matchingType, 0);
    EXPECT_EQ(Tick(), Raised{55});
}

TEST_F(VaporhubContentSearch, ActionsOnARunningSearchRaiseInUseOncePerPass) {
    // The first submission lists the record and finishes, which leaves an idle search that can be
    // edited in place.
    A(145, {T(u"s"), 0});
    EXPECT_EQ(Tick(), Raised{55});
    // Edited in place (it stays listed), then running again.
    A(80, {7, T(u"s")});
    // Creating a search under the id of an idle listed one reuses that record, so both lookups
    // give the same pointer.
    ASSERT_EQ(Edited(), Listed(u"s"));
    A(126, {T(u"s")});
    // The record counts as running as soon as the page request is made, before any Tick().
    ASSERT_TRUE(Edited()->running);
    // Five refusals follow in one pass: two setters, a tag, a submission and a page request.
    // Together they leave a single 59, which comes ahead of the 55 of the query that was really
    // running.
    A(85);
    A(96);
    A(112, {T(u"red")});
    A(124, {0});
    A(126, {T(u"s")});
    EXPECT_EQ(Edited()->matchingType, 0);
    EXPECT_TRUE(Edited()->requiredTags.empty());
    EXPECT_EQ(Tick(), (Raised{59, 55}));
    EXPECT_EQ(EText(55), u"s");
    // The creating actions post theirs each time.
    A(126, {T(u"s")});
    // Two creations and one quick search are refused while the query runs. Each posts its own 59,
    // so three are expected before the 55.
    A(80, {0, T(u"s")});
    A(80, {0, T(u"s")});
    A(145, {T(u"s"), 0});
    // After the refused creations no search is edited, although the listed record was being edited
    // a few lines above.
    EXPECT_EQ(Edited(), nullptr);
    EXPECT_EQ(Tick(), (Raised{59, 59, 59, 55}));
}

TEST_F(VaporhubContentSearch, TagsAreTrimmedLoweredAndKeptWithinTheirLimit) {
    A(80, {0, T(u"s")});
    // Trimming and lowering come before the comparison with earlier tags, so the last "red" equals
    // the first and is dropped.
    A(112, {T(u"Red , BLUE ,red")});
    A(113, {T(u" Green,,\u00C9T\u00C9")});
    EXPECT_EQ(Tags(Edited()->requiredTags), (std::vector<std::u16string>{u"red", u"blue"}));
    // The total is the length of the tags joined by commas: 3 for "red", 1 for the comma and 4 for
    // "blue".
    EXPECT_EQ(Edited()->requiredTagsTotal, 8);
    // The empty piece between two commas is a tag of its own.
    EXPECT_EQ(Tags(Edited()->excludedTags), (std::vector<std::u16string>{u"green", u"", u"\u00E9t\u00E9"}));
    // The pieces are "green" with 5, a comma, an empty tag with 0, a comma and a last tag of 3
    // characters, which makes 10. Characters are counted, not UTF-8 bytes.
    EXPECT_EQ(Edited()->excludedTagsTotal, 5 + 1 + 1 + 3);
    // One action empties both lists and sets both totals back to 0. A total left behind would make
    // the limit checks below refuse tags too early.
    A(114);
    EXPECT_TRUE(Edited()->requiredTags.empty());
    EXPECT_EQ(Edited()->requiredTagsTotal, 0);
    EXPECT_EQ(Edited()->excludedTagsTotal, 0);

    // 1000 characters, then 23 (1024 joined): kept; one more character
    // would pass 1024 and is dropped, as is any further tag.
    A(112, {T(std::u16string(1000, u'a'))});
    // 1000 + 1 for the comma + 23 is exactly 1024, so the limit itself is still allowed.
    A(112, {T(std::u16string(23, u'b'))});
    EXPECT_EQ(Edited()->requiredTagsTotal, 1024);
    A(112, {T(u"c")});
    // An empty tag has no characters but still costs its comma, which would make 1025.
    A(112, {T(u",")});
    EXPECT_EQ(Edited()->requiredTags.size(), 2u);
    EXPECT_EQ(Edited()->requiredTagsTotal, 1024);
    // The excluded list keeps its own total.
    A(113, {T(std::u16string(1024, u'x'))});
    A(113, {T(std::u16string(1025, u'y'))});
    EXPECT_EQ(Tags(Edited()->excludedTags), std::vector<std::u16string>{std::u16string(1024, u'x')});
}

// ---- submissions and their queries ----

// The client compares tags and search texts by the case rule the extension
// lowers tags by: a capital beyond A-Z that the extension lowers is found in
// either case, and a letter it keeps (Ā) only as it is.
TEST_F(VaporhubContentSearch, TagsAndTextsFoundByTheExtensionsCaseRule) {
    // One search and the titles it must find. The order of the titles does not matter, as both
    // sides are sorted before they are compared.
    struct Row {
        int action;              // 76 by tag, 144 by text
        const char16_t* given;   // what the application searches for
        std::vector<std::string> found;
    };
    Item eclair;
    // The literal is split because a hex escape takes every hex digit that follows. Written in one
    // piece, the "c" of "clair" would become part of the escape. The other titles and tags are
    // split in the same way.
    eclair.title = "\xC3\x89" "clair au chocolat"; // Éclair
    eclair.tags = "\xC3\x89" "clair,Cake";
    Item shout;
    shout.title = "\xC3\x89" "CLAIR";
    shout.tags = "\xC3\x89" "CLAIR,\xD0\xA2\xD0\x9E\xD0\xA0\xD0\xA2"; // ÉCLAIR, ТОРТ
    Item plain;
    plain.title = "Eclair";
    plain.tags = "Eclair,\xC4\x80" "bc"; // Ābc
    for (const Item& item : {eclair, shout, plain}) Publish(item);
    // The accent counts: searching for "eclair" finds only the plain title, and the accented word
    // never finds it. A text may match part of a title, so "ÉCLAIR AU" finds just the chocolate
    // one. For the kept letter, Ā followed by BC finds the tag Ābc because only BC is lowered,
    // while ā finds nothing.
    const Row rows[] = {
        {76, u"\u00C9clair", {"\xC3\x89" "clair au chocolat", "\xC3\x89" "CLAIR"}},
        {76, u"\u00E9CLAIR", {"\xC3\x89" "clair au chocolat", "\xC3\x89" "CLAIR"}},
        {76, u"\u0442\u043E\u0440\u0442", {"\xC3\x89" "CLAIR"}},
        {76, u"eclair", {"Eclair"}},
        {76, u"\u0100BC", {"Eclair"}},
        {76, u"\u0101bc", {}},
        {144, u"\u00E9clair", {"\xC3\x89" "clair au chocolat", "\xC3\x89" "CLAIR"}},
        {144, u"\u00C9CLAIR AU", {"\xC3\x89" "clair au chocolat"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(WideToUtf8(row.given));
        A(row.action, {T(row.given), T(u"s"), 0});
        EXPECT_EQ(Tick(), Raised{55});
        std::vector<std::string> titles;
        // The count is read first, then each title by its index on the page.
        for (int32_t i = 0; i < static_cast<int32_t>(E(81, {T(u"s")})); ++i)
            titles.push_back(WideToUtf8(EText(59, {i, T(u"s")})));
        std::sort(titles.begin(), titles.end());
        std::vector<std::string> expected = row.found;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(titles, expected);
        // Deletes the search so that the next row can use the id "s" afresh.
        A(143);
    }
}

TEST_F(VaporhubContentSearch, SubmissionsMakeTheirQueries) {
    // A community search with every community filter.
    A(80, {0, T(u"c")});
    // By the setter table above, this action sets matching type 11 and the next one query type 4.
    // Both numbers are expected again in the creation call.
    A(92);
    A(130);
    A(112, {T(u"Red,blue")});
    A(113, {T(u"old")});
    A(118, {1});
    A(117, {T(u"Castle \u00E9")});
    A(120, {3});
    A(122, {1});
    A(123, {1});
    // Cleared just before the submission, so the lines compared below are those the submission
    // itself makes.
    OnlineClientClearLog();
    A(124, {1});
    EXPECT_EQ(Edited(), nullptr);
    // Page index 1 becomes page=2. The handle 0x7100 is that of the first query made in this test;
    // a query added before this point would move it, and 0x7101 below as well.
    EXPECT_EQ(LogLines("SteamUGC.CreateQuery"),
              std::vector<std::string>{"SteamUGC.CreateQueryAllUGCRequest(queryType=4, matchingType=11, creatorApp=1000, "
                                       "consumerApp=1000, page=2) = 0x7100"});
    std::vector<std::string> setters;
    // Cutting each line at its parenthesis leaves the names in call order. The query has to be
    // created first and sent last, with each filter set in between, because a filter set after
    // sending would have no effect on it.
    for (const std::string& line : LogLines("SteamUGC.")) setters.push_back(line.substr(0, line.find('(')));
    EXPECT_EQ(setters, (std::vector<std::string>{
                           "SteamUGC.CreateQueryAllUGCRequest", "SteamUGC.SetMatchAnyTag", "SteamUGC.SetSearchText",
                           "SteamUGC.SetRankedByTrendDays", "SteamUGC.AddRequiredTag", "SteamUGC.AddRequiredTag",
                           "SteamUGC.AddExcludedTag", "SteamUGC.SetReturnLongDescription",
                           "SteamUGC.SetReturnTotalOnly", "SteamUGC.SendQueryUGCRequest"}));
    EXPECT_EQ(Count("SetSearchText(query=0x7100, text=\"Castle \xC3\xA9\")"), 1u);
    EXPECT_EQ(Count("SetRankedByTrendDays(query=0x7100, days=3)"), 1u);
    EXPECT_EQ(Count("AddRequiredTag(query=0x7100, tag=\"red\")"), 1u);
    EXPECT_EQ(Count("AddRequiredTag(query=0x7100, tag=\"blue\")"), 1u);
    // The record shows as running until the Tick() below delivers the result, and condition 54
    // changes with it.
    EXPECT_TRUE(Listed(u"c")->running);
    EXPECT_EQ(C(54, {T(u"c")}), 1);
    // The search was created with app 0; the submission writes the running app's id into the
    // record.
    EXPECT_EQ(Listed(u"c")->appId, kApp);
    EXPECT_EQ(Tick(), Raised{55});
    EXPECT_EQ(C(54, {T(u"c")}), 0);

    // A user search: the current user's account and the running app, a
    // cloud path, and no community filter.
    A(80, {0, T(u"u")});
    // Account 0 means the current user. It is resolved at submission, so the call shows
    // account=1001 and the record holds kMe afterwards.
    A(82, {0});
    A(102);
    A(108);
    A(115, {T(u"saves/one.dat")});
    A(117, {T(u"ignored")});
    OnlineClientClearLog();
    A(124, {0});
    std::vector<std::string> calls;
    for (const std::string& line : LogLines("SteamUGC.")) calls.push_back(line);
    // Creation, the cloud path and the sending make three calls. The search text set above must
    // not add a fourth, since it belongs to community searches.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], "SteamUGC.CreateQueryUserUGCRequest(account=1001, list=6, matchingType=0, order=3, "
                        "creatorApp=1000, consumerApp=1000, page=1) = 0x7101");
    EXPECT_EQ(calls[1], "SteamUGC.SetCloudFileNameFilter(query=0x7101, name=\"saves/one.dat\") = 1");
    EXPECT_EQ(Listed(u"u")->accountId, kMe);
    // An app id of its own is kept.
    A(80, {4242, T(u"other")});
    A(124, {0});
    EXPECT_EQ(Count("consumerApp=4242, page=1"), 1u);
    EXPECT_EQ(Tick(), (Raised{55, 55}));
}

// Each quick search is one action that creates, fills and submits a search. The table pins the
// query type, list and order each one stands for.
TEST_F(VaporhubContentSearch, QuickSearchesMakeTheirQueries) {
    const std::u16string text = u"Castle", tag = u" Red ";
    // The creation text is only the beginning of the expected line, so later rows can stop early.
    // The filter text holds a function name and the end of its arguments, split at the bar. The
    // page is again an index: 2 gives page=3. A trend of 0 days sends no trend filter.
    const struct {
        int action;
        std::vector<intptr_t> values;
        std::string create;
        std::string filter; // empty: no filter call
    } rows[] = {
        {64, {0, T(u"q"), 0}, "CreateQueryUserUGCRequest(account=1001, list=0, matchingType=0, order=0, creatorApp=1000, consumerApp=1000, page=1)", ""},
        {64, {77, T(u"q"), 2}, "CreateQueryUserUGCRequest(account=77, list=0, matchingType=0, order=0, creatorApp=1000, consumerApp=1000, page=3)", ""},
        {145, {T(u"q"), 0}, "CreateQueryAllUGCRequest(queryType=1, matchingType=0, creatorApp=1000, consumerApp=1000, page=1)", ""},
        {158, {0, T(u"q"), 0}, "CreateQueryUserUGCRequest(account=1001, list=6, matchingType=0, order=0,", ""},
        {78, {0, T(u"q"), 0}, "CreateQueryUserUGCRequest(account=1001, list=7, matchingType=0, order=3,", ""},
        {159, {0, T(u"q"), 0}, "CreateQueryUserUGCRequest(account=1001, list=1, matchingType=0, order=5,", ""},
        {160, {0, T(u"q"), 0}, "CreateQueryUserUGCRequest(account=1001, list=2, matchingType=0, order=5,", ""},
        {161, {0, T(u"q"), 0}, "CreateQueryUserUGCRequest(account=1001, list=3, matchingType=0, order=5,", ""},
        {144, {T(text), T(u"q"), 0}, "CreateQueryAllUGCRequest(queryType=11,", "SetSearchText|text=\"Castle\")"},
        {76, {T(tag), T(u"q"), 0}, "CreateQueryAllUGCRequest(queryType=0,", "AddRequiredTag|tag=\"red\")"},
        {77, {7, T(u"q"), 0}, "CreateQueryAllUGCRequest(queryType=3,", "SetRankedByTrendDays|days=7)"},
        {77, {0, T(u"q"), 0}, "CreateQueryAllUGCRequest(queryType=3,", ""},
    };
    for (const auto& row : rows) {
        OnlineClientClearLog();
        A(row.action, row.values);
        const std::vector<std::string> lines = LogLines("SteamUGC.");
        // The lines below index the first two calls, so fewer than two must end the test.
        ASSERT_GE(lines.size(), 2u) << "A" << row.action;
        // Searching backwards from position 0 can only match at the start of the line, so this
        // tests a prefix.
        EXPECT_EQ(lines[0].rfind("SteamUGC." + row.create, 0), 0u) << lines[0];
        // Creation and sending are two calls; a filter makes three and stands between them, at
        // index 1.
        EXPECT_EQ(lines.size(), row.filter.empty() ? 2u : 3u) << "A" << row.action;
        if (!row.filter.empty()) {
            // The call, and its argument after the query's handle.
            const size_t bar = row.filter.find('|');
            EXPECT_EQ(lines[1].rfind("SteamUGC." + row.filter.substr(0, bar) + "(query=", 0), 0u) << lines[1];
            EXPECT_NE(lines[1].find(row.filter.substr(bar + 1)), std::string::npos) << lines[1];
        }
        EXPECT_EQ(Tick(), Raised{55}) << "A" << row.action;
        // Every row uses the id "q", so the finished search is deleted before the next one.
        A(143);
    }
}

TEST_F(VaporhubContentSearch, QuickSearchOfAnIdleRecordStartsFromItsDefaults) {
    A(80, {0, T(u"s")});
    // A user account, two tags, a trend and totals only: settings that would all change the quick
    // search below if they were left in the record.
    A(82, {5});
    A(112, {T(u"red,blue")});
    A(120, {9});
    A(123, {1});
    A(124, {0});
    EXPECT_EQ(Tick(), Raised{55});
    ApiDataUGCSearch* record = Listed(u"s");
    A(145, {T(u"s"), 1});
    // The record is reset in place, not replaced, so a pointer taken before the quick search is
    // still the listed one.
    EXPECT_EQ(Listed(u"s"), record);
    EXPECT_FALSE(record->userSearch);
    EXPECT_TRUE(record->requiredTags.empty());
    EXPECT_EQ(record->requiredTagsTotal, 0);
    EXPECT_FALSE(record->trendingSet);
    EXPECT_EQ(record->trendDays, 9); // kept, unused
    EXPECT_FALSE(record->totalsOnly);
    EXPECT_EQ(record->queryType, 1);
    // The quick search asked for page index 1, which the record keeps as 2.
    EXPECT_EQ(record->page, 2);
    // The log is not cleared in this test, so the count covers both submissions. The two calls are
    // "red" and "blue" from the first one.
    EXPECT_EQ(Count("AddRequiredTag"), 2u); // the first submission's only
    EXPECT_EQ(Tick(), Raised{55});
}

// ---- pages ----

TEST_F(VaporhubContentSearch, PagesOfFiftyAndTheirCounts) {
    // With 50 results to a page, 120 items make pages of 50, 50 and 20.
    PublishMany(120);
    SubmitCommunity(u"s");
    // The page number is known from the submission on, while the counts wait for the result.
    EXPECT_EQ(E(80, {T(u"s")}), 1);
    EXPECT_EQ(C(67, {T(u"s")}), 0); // nothing counted yet
    EXPECT_EQ(Tick(), Raised{55});
    const struct {
        int32_t page, results;
        bool more;
    } pages[] = {{1, 50, true}, {2, 50, true}, {3, 20, false}};
    for (const auto& p : pages) {
        // Page 1 is already loaded by the submission above; only the later pages are requested
        // here.
        if (p.page > 1) {
            A(126, {T(u"s")});
            EXPECT_EQ(Tick(), Raised{55});
        }
        EXPECT_EQ(E(78, {T(u"s")}), 120);
        EXPECT_EQ(E(79, {T(u"s")}), 3);
        EXPECT_EQ(E(80, {T(u"s")}), p.page);
        EXPECT_EQ(E(81, {T(u"s")}), p.results);
        // More are available while page times 50 is below the total: 50 and 100 are below 120, 150
        // is not.
        EXPECT_EQ(C(67, {T(u"s")}), p.more ? 1 : 0);
        // Newest first: the page's first item.
        EXPECT_EQ(EText(59, {0, T(u"s")}), u"Item " + FormatInteger(119 - (p.page - 1) * 50));
    }
    // The next page is asked for without looking at the total: page 4 is
    // empty.
    A(126, {T(u"s")});
    // An empty page is still a successful search and raises 55, not 56.
    EXPECT_EQ(Tick(), Raised{55});
    EXPECT_EQ(E(80, {T(u"s")}), 4);
    EXPECT_EQ(E(81, {T(u"s")}), 0);
    // This action takes an index, so 1 asks for page 2. The action after it steps one page back,
    // to 1.
    A(125, {1, T(u"s")});
    EXPECT_EQ(Tick(), Raised{55});
    EXPECT_EQ(E(80, {T(u"s")}), 2);
    A(83, {T(u"s")});
    EXPECT_EQ(Tick(), Raised{55});
    EXPECT_EQ(E(80, {T(u"s")}), 1);
    // The page before the first is refused by the query's start.
    A(83, {T(u"s")});
    // The page number has already moved to 0 although the request is refused, and the failure
    // itself is raised by the next Tick().
    EXPECT_EQ(E(80, {T(u"s")}), 0);
    EXPECT_EQ(Tick(), Raised{56});
    EXPECT_EQ(Object().lastStatus, kStatusInvalidPage);
    EXPECT_EQ(LastError(), u"statusErrorInvalidPage");
    A(125, {-5, T(u"s")});
    EXPECT_EQ(Tick(), Raised{56});
    // Unknown ids read 0.
    for (int n : {57, 78, 79, 80, 81}) EXPECT_EQ(E(n, {T(u"none")}), 0) << n;
    EXPECT_EQ(C(67, {T(u"none")}), 0);
}

TEST_F(VaporhubContentSearch, TotalsOnlyCountsWithoutResults) {
    PublishMany(7);
    A(80, {0, T(u"s")});
    A(123, {1});
    A(124, {0});
    EXPECT_EQ(Tick(), Raised{55});
    EXPECT_EQ(E(78, {T(u"s")}), 7);
    // The seven items are counted and make one page, yet the record holds no results and none is
    // read from the client.
    EXPECT_EQ(E(79, {T(u"s")}), 1);
    EXPECT_EQ(E(81, {T(u"s")}), 0);
    EXPECT_EQ(Count("GetQueryUGCResult"), 0u);
    // The loop raises its conditions while the action runs, not in a later Tick(), so they are
    // read from the host's list after clearing it.
    host.raised.clear();
    A(116, {T(u"s")});
    EXPECT_EQ(host.raised, Raised{58});
}

// ---- failures ----

TEST_F(VaporhubContentSearch, FailuresFinishWithTheirStatus) {
    PublishMany(3);
    // A page request for an id never submitted.
    A(126, {T(u"never")});
    A(83, {T(u"never")});
    EXPECT_EQ(Tick(), (Raised{56, 56}));
    EXPECT_EQ(Object().lastStatus, kStatusNotFoundSearchSession);
    EXPECT_EQ(LastError(), u"statusErrorNotFoundSearchSession");
    EXPECT_EQ(EText(55), u"never");
    EXPECT_EQ(C(56, {T(u"never")}), 1);
    EXPECT_EQ(C(56, {T(u"other")}), 0);
    EXPECT_EQ(C(56, {T(u"")}), 1);

    OnlineClientOutcome refused = NoOutcome();
    refused.refused = 1;
    const char* operations[] = {"CreateQueryAllUGCRequest", "SendQueryUGCRequest"};
    for (const char* operation : operations) {
        // A queued outcome is used up by the next call of the named operation. The plain search
        // after this loop therefore succeeds again.
        OnlineClientQueueOutcome(operation, &refused);
        A(145, {T(u"s"), 0});
        // Refused at creation, there is no query to close; refused at sending, the query already
        // made must be closed. Either way the search is idle right after the action, and the 56
        // follows with the next Tick().
        EXPECT_FALSE(Listed(u"s")->running) << operation;
        // The refused query went back to the client at once.
        EXPECT_EQ(OnlineClientOpenQueryCount(), 0) << operation;
        EXPECT_EQ(Tick(), Raised{56}) << operation;
        EXPECT_EQ(Object().lastStatus, kStatusFailedToSearchUGC);
    }
    EXPECT_EQ(LastError(), u"statusErrorFailedToSearchUGC");

    // A failed result, and one with the I/O failure flag: the previous page
    // was released by the submission.
    A(145, {T(u"s"), 0});
    EXPECT_EQ(Tick(), Raised{55});
    EXPECT_EQ(E(81, {T(u"s")}), 3);
    OnlineClientOutcome failed = NoOutcome();
    failed.result = 3;
    OnlineClientQueueOutcome("SendQueryUGCRequest", &failed);
    A(126, {T(u"s")});
    // Zero before any Tick(): submitting the next page drops the old results, and a failure does
    // not bring them back.
    EXPECT_EQ(E(81, {T(u"s")}), 0);
    EXPECT_EQ(Tick(), Raised{56});
    EXPECT_EQ(Object().lastStatus, kStatusFailedToSearchUGC);
    OnlineClientOutcome io = NoOutcome();
    // This outcome sets only the I/O flag, apart from the result code used above. Both ways of
    // failing end in 56.
    io.ioFailure = 1;
    OnlineClientQueueOutcome("SendQueryUGCRequest", &io);
    A(126, {T(u"s")});
    EXPECT_EQ(Tick(), Raised{56});
    // The query is released whatever the outcome.
    EXPECT_EQ(OnlineClientOpenQueryCount(), 0);
}

TEST_F(VaporhubContentSearch, AResultTheClientCannotReadKeepsItsIndex) {
    PublishMany(3);
    OnlineClientOutcome refused = NoOutcome();
    refused.refused = 1;
    OnlineClientQueueOutcome("GetQueryUGCResult", &refused);
    // Queued twice because each outcome serves one call: the reads of indexes 0 and 1 are refused
    // and the read of index 2 succeeds.
    OnlineClientQueueOutcome("GetQueryUGCResult", &refused);
    A(145, {T(u"s"), 0});
    // The first two cannot be read.
    OnlineClientClearLog();
    EXPECT_EQ(Tick(), Raised{55});
    // Unreadable results still count, as empty records. If they were skipped, "Item 0" would move
    // from index 2 to 0 and no longer match its place on the page.
    EXPECT_EQ(E(81, {T(u"s")}), 3);
    EXPECT_EQ(EText(59, {0, T(u"s")}), u"");
    EXPECT_EQ(E(58, {1, T(u"s")}), 0);
    EXPECT_EQ(C(61, {1, T(u"s")}), 1); // an empty record is public
    EXPECT_EQ(EText(59, {2, T(u"s")}), u"Item 0");
    // A refused read does not end the reading; all three results are tried.
    EXPECT_EQ(Count("GetQueryUGCResult"), 3u);
}

// ---- the loop through results ----

TEST_F(VaporhubContentSearch, LoopVisitsEachResultAsTheLastContent) {
    PublishMany(3);
    A(145, {T(u"s"), 0});
    EXPECT_EQ(Tick(), Raised{55});
    std::vector<std::u16string> seen;
    // The callback runs while the loop is at that result, so it can record what the expressions
    // read at each step: the last search id, the loop index by two expressions, and the title of
    // the last content.
    host.onCondition = [&](int32_t n) {
        if (n == 57) seen.push_back(EText(55) + u":" + FormatInteger(static_cast<int32_t>(E(56))) + u":" +
                                    FormatInteger(static_cast<int32_t>(E(57, {T(u"s")}))) + u":" + EText(84));
        if (n == 58) seen.push_back(u"end:" + FormatInteger(static_cast<int32_t>(E(57, {T(u"s")}))));
    };
    host.raised.clear();
    A(116, {T(u"s")});
    EXPECT_EQ(host.raised, (Raised{57, 57, 57, 58}));
    // At the end condition the index equals the count, 3, one past the last result visited.
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"s:0:0:Item 2", u"s:1:1:Item 1", u"s:2:2:Item 0", u"end:3"}));
    // No loop runs now; the last content stays the last result visited.
    EXPECT_EQ(E(57, {T(u"s")}), 0);
    EXPECT_EQ(EText(84), u"Item 0");
    // An id never submitted loops nothing.
    host.raised.clear();
    A(116, {T(u"none")});
    EXPECT_EQ(host.raised, Raised{});
}

TEST_F(VaporhubContentSearch, LoopOverAnEmptyPageRaisesOnlyItsEnd) {
    A(145, {T(u"empty"), 0});
    EXPECT_EQ(Tick(), Raised{55});
    // A second search makes "other" the last search id, which lets the check at the end see
    // whether looping over the empty page changes it.
    A(145, {T(u"other"), 0});
    EXPECT_EQ(Tick(), Raised{55});
    ASSERT_EQ(EText(55), u"other");
    host.raised.clear();
    A(116, {T(u"empty")});
    EXPECT_EQ(host.raised, Raised{58});
    EXPECT_EQ(EText(55), u"other");
}

TEST_F(VaporhubContentSearch, EventsInsideTheLoop) {
    PublishMany(4);
    A(145, {T(u"s"), 0});
    EXPECT_EQ(Tick(), Raised{55});

    // A stop at the second result: C58 still follows.
    int each = 0;
    host.onCondition = [&](int32_t n) {
        // The counter rises only for condition 57, because the left side is tested first. The stop
        // comes at the second of four results.
        if (n == 57 && ++each == 2) A(121, {T(u"s")});
    };
    host.raised.clear();
    A(116, {T(u"s")});
    EXPECT_EQ(host.raised, (Raised{57, 57, 58}));

    // A loop started again from inside its own C57 restarts it once.
    each = 0;
    host.onCondition = [&](int32_t n) {
        // Testing for exactly 2 restarts the loop a single time; a test that stayed true would
        // restart it for ever. Two results before the restart and four after it give six 57s and
        // one 58.
        if (n == 57 && ++each == 2) A(116, {T(u"s")});
    };
    host.raised.clear();
    A(116, {T(u"s")});
    EXPECT_EQ(host.raised, (Raised{57, 57, 57, 57, 57, 57, 58}));

    // A page request from inside C57 releases the page: the later steps find
    // no result but still raise C57.
    std::vector<std::u16string> titles;
    each = 0;
    host.onCondition = [&](int32_t n) {
        if (n != 57) return;
        titles.push_back(EText(84));
        // The request is made at the first result only. The loop still takes its four steps, so
        // the number of steps does not shrink with the released page.
        if (++each == 1) A(125, {0, T(u"s")});
    };
    host.raised.clear();
    A(116, {T(u"s")});
    EXPECT_EQ(host.raised, (Raised{57, 57, 57, 57, 58}));
    EXPECT_EQ(titles, (std::vector<std::u16string>{u"Item 3", u"", u"", u""}));
    host.onCondition = nullptr;
    // The page requested from inside the loop finishes like any other.
    EXPECT_EQ(Tick(), Raised{55});
}

// ---- deleting the searches ----

TEST_F(VaporhubContentSearch, DeleteAllWhileAQueryRuns) {
    PublishMany(2);
    A(145, {T(u"s"), 0});
    // A second search, edited and never submitted, shows that the deletion covers the edited
    // record as well as the listed ones.
    A(80, {0, T(u"edited")});
    ASSERT_TRUE(Listed(u"s")->running);
    A(143);
    EXPECT_EQ(Listed(u"s"), nullptr);
    EXPECT_EQ(Edited(), nullptr);
    EXPECT_EQ(C(54, {T(u"s")}), 0);
    // The query ends without a condition, and its record goes with it.
    EXPECT_EQ(Tick(), Raised{});
    // The deleted record had to outlive its running query. Once that query's result has come in,
    // nothing may be left waiting for release.
    EXPECT_TRUE(PendingReleaseList().empty());
    EXPECT_EQ(Tick(), Raised{});
    A(126, {T(u"s")});
    // The id is unknown after the deletion, so asking for its next page fails as for an id never
    // submitted.
    EXPECT_EQ(Tick(), Raised{56});
}

TEST_F(VaporhubContentSearch, RecordsReleasedMidQueryCloseTheirQueries) {
    // An edited search replaced before its submission goes at once; a query
    // still running when the object goes is released with its session.
    A(80, {0, T(u"a")});
    A(80, {0, T(u"b")});
    A(145, {T(u"s"), 0});
    OnlineClientOutcome held = NoOutcome();
    // A held outcome keeps this query unanswered: the Tick() below finishes "s" only, and one
    // query remains open.
    held.held = 1;
    OnlineClientQueueOutcome("SendQueryUGCRequest", &held);
    A(145, {T(u"t"), 0});
    EXPECT_EQ(OnlineClientOpenQueryCount(), 2);
    EXPECT_EQ(Tick(), Raised{55});
    EXPECT_EQ(OnlineClientOpenQueryCount(), 1);
    A(143);
    EXPECT_EQ(Tick(), Raised{});
    // Deleting the searches does not close a query that is still awaited. TearDown() expects none
    // once the object is gone, so destroying the object must close it.
    EXPECT_EQ(OnlineClientOpenQueryCount(), 1); // still awaited, by its cancelled session
}

// ---- the result routines ----

TEST_F(VaporhubContentSearch, ResultRoutinesReadThePage) {
    Item mine;
    mine.title = "Alpha";
    mine.description = "First one";
    mine.tags = "red,blue";
    mine.preview = true;
    mine.created = 100;
    mine.fileName = "alpha.map";
    const PublishedFileId alpha = Publish(mine);
    // Three votes up and one down, read back as the two counts and as the score 3 / (3 + 1) =
    // 0.75.
    ASSERT_TRUE(OnlineClientSetItemVotes(alpha, 3, 1));
    Item theirs;
    theirs.title = "Beta";
    // The empty piece between the two commas counts as a tag, which makes four tags here against
    // two for "Alpha".
    theirs.tags = "a,b,,c";
    theirs.owner = kFriend;
    theirs.visibility = 1;
    theirs.banned = true;
    theirs.accepted = false;
    theirs.created = 200;
    const PublishedFileId beta = Publish(theirs);
    Item hidden;
    hidden.title = "Gamma";
    hidden.visibility = 2;
    hidden.created = 300;
    Publish(hidden);

    A(145, {T(u"s"), 0});
    EXPECT_EQ(Tick(), Raised{55});
    ASSERT_EQ(E(81, {T(u"s")}), 3); // Gamma (mine, private), Beta, Alpha

    // The expected answers for result indexes 0, 1 and 2. The creation times 300, 200 and 100 put
    // Gamma first and Alpha last.
    const struct {
        int condition;
        bool gamma, beta, alpha;
    } conditions[] = {
        {60, true, false, true}, {61, false, true, true}, {62, false, true, false}, {63, false, false, true},
        {65, false, false, true}, {66, false, false, true},
    };
    for (const auto& row : conditions) {
        EXPECT_EQ(C(row.condition, {0, T(u"s")}), row.gamma) << "C" << row.condition;
        EXPECT_EQ(C(row.condition, {1, T(u"s")}), row.beta) << "C" << row.condition;
        EXPECT_EQ(C(row.condition, {2, T(u"s")}), row.alpha) << "C" << row.condition;
    }
    // The owner check takes the result index, an account and the search id. Account 0 means the
    // current user, so it holds for Alpha, which is mine, and fails for Beta.
    EXPECT_EQ(C(64, {2, 0, T(u"s")}), 1);
    EXPECT_EQ(C(64, {2, static_cast<intptr_t>(kMe), T(u"s")}), 1);
    EXPECT_EQ(C(64, {1, 0, T(u"s")}), 0);
    EXPECT_EQ(C(64, {1, static_cast<intptr_t>(kFriend), T(u"s")}), 1);

    // Expected values for indexes 1 and 2. Owners read back as plain account numbers, without the
    // upper half added in Publish(). Expressions 67 and 104 are 0 because a community search
    // carries no subscription data.
    const struct {
        int expression;
        intptr_t beta, alpha;
    } integers[] = {
        {58, static_cast<intptr_t>(beta), static_cast<intptr_t>(alpha)},
        {61, 0, 0}, {62, kApp, kApp}, {63, kApp, kApp}, {64, kFriend, kMe}, {65, 200, 100}, {66, 200, 100},
        {67, 0, 0}, {104, 0, 0}, {68, 1, 0}, {69, 1, 0}, {70, 0, 1}, {72, 4, 2}, {76, 0, 3}, {77, 0, 1},
    };
    for (const auto& row : integers) {
        EXPECT_EQ(E(row.expression, {1, T(u"s")}), row.beta) << "E" << row.expression;
        EXPECT_EQ(E(row.expression, {2, T(u"s")}), row.alpha) << "E" << row.expression;
    }
    EXPECT_EQ(EText(59, {2, T(u"s")}), u"Alpha");
    EXPECT_EQ(EText(60, {2, T(u"s")}), u"First one");
    // The address is compared with the one in the record, since the client makes it up when the
    // item is published.
    EXPECT_EQ(EText(71, {2, T(u"s")}), Utf8ToWide(Listed(u"s")->GetResult(2)->url));
    EXPECT_EQ(EText(74, {2, T(u"s")}), u"alpha.map");
    EXPECT_EQ(EText(82, {1, T(u"s")}), u"a,b,,c");
    // The score travels as the bit pattern of a float in an integer result, so it is turned back
    // before comparing. Beta has no votes and must give 0 instead of a division by zero.
    EXPECT_FLOAT_EQ(BitsFloat(E(75, {2, T(u"s")})), 0.75f);
    EXPECT_EQ(BitsFloat(E(75, {1, T(u"s")})), 0.0f);
    // The tags one by one: -1 and the count give an empty text.
    const std::pair<intptr_t, std::u16string> tags[] = {{-1, u""}, {0, u"a"}, {1, u"b"}, {2, u""}, {3, u"c"}, {4, u""}};
    // Index 2 is the empty tag itself, so it reads the same as the two indexes out of range.
    for (const auto& [index, text] : tags) EXPECT_EQ(EText(73, {index, 1, T(u"s")}), text) << index;

    // An index equal to the count, an unknown id, and the client not ready:
    // false, 0 and empty.
    const std::vector<std::vector<intptr_t>> misses = {{3, T(u"s")}, {-1, T(u"s")}, {0, T(u"none")}};
    for (const auto& values : misses) {
        for (int n : {60, 61, 62, 63, 65, 66}) EXPECT_EQ(C(n, values), 0) << n;
        // The account stands between the index and the id here, so the values cannot be passed on
        // as they are.
        EXPECT_EQ(C(64, {values[0], 0, values[1]}), 0);
        for (int n : {58, 61, 62, 63, 64, 65, 66, 67, 104, 68, 69, 70, 72, 76, 77}) EXPECT_EQ(E(n, values), 0) << n;
        for (int n : {59, 60, 71, 74, 82}) EXPECT_EQ(EText(n, values), u"") << n;
        // This expression takes the tag's index first and the result's index second.
        EXPECT_EQ(EText(73, {0, values[0], values[1]}), u"");
        EXPECT_EQ(E(75, values), FloatBits(0.0f));
    }
    // The page loaded above is still in the record, yet every read behaves as if there were no
    // result while the client is not ready.
    Module().steam.ready = false;
    EXPECT_EQ(C(60, {2, T(u"s")}), 0);
    EXPECT_EQ(E(58, {2, T(u"s")}), 0);
    EXPECT_EQ(EText(59, {2, T(u"s")}), u"");
    EXPECT_EQ(E(78, {T(u"s")}), 0);
    A(145, {T(u"t"), 0});
    // A search begun in this state is not even listed, so nothing is left behind for its id.
    EXPECT_EQ(Listed(u"t"), nullptr);
    Module().steam.ready = true;
}

TEST_F(VaporhubContentSearch, SubscribedListCarriesTheSubscriptionTime) {
    Item item;
    item.owner = kFriend;
    const PublishedFileId id = Publish(item);
    ASSERT_TRUE(OnlineClientSubscribe(id, true));
    // Run once here so that whatever the subscription raises does not mix with the conditions
    // compared below.
    Tick(); // the subscription's own callback
    // The same item is searched for twice, through the subscribed list and through the community.
    // Only the first can tell when it was subscribed to.
    A(158, {0, T(u"sub"), 0});
    A(145, {T(u"all"), 0});
    EXPECT_EQ(Tick(), (Raised{55, 55}));
    ASSERT_EQ(E(81, {T(u"sub")}), 1);
    // The time comes from the client and is not known beforehand, so the test asks only that it is
    // not 0.
    EXPECT_NE(E(67, {0, T(u"sub")}), 0);
    EXPECT_EQ(E(104, {0, T(u"sub")}), 1);
    EXPECT_EQ(E(67, {0, T(u"all")}), 0);
    EXPECT_EQ(E(104, {0, T(u"all")}), 0);
}

// ---- the whole road ----

// A community search over the client's items walks its three pages through
// the loop: each page's results in turn, the next page asked for at each
// loop's end while more are available.
TEST_F(VaporhubContentSearch, CommunitySearchWalksThreePages) {
    PublishMany(120);
    std::vector<std::u16string> titles;
    std::vector<int32_t> pages;
    // The conditions drive the whole walk: a finished search notes its page and starts the loop,
    // each result notes its title, and the loop's end asks for the next page while more are
    // available. The checks by id keep each step to this search.
    host.onCondition = [&](int32_t n) {
        if (n == 55 && C(55, {T(u"walk")})) {
            pages.push_back(static_cast<int32_t>(E(80, {T(u"walk")})));
            A(116, {T(u"walk")});
        } else if (n == 57 && C(57, {T(u"walk")})) {
            titles.push_back(EText(84));
        } else if (n == 58 && C(58, {T(u"walk")}) && C(67, {T(u"walk")})) {
            A(126, {T(u"walk")});
        }
    };
    A(145, {T(u"walk"), 0});
    // More passes than there are pages, so a wrongly requested fourth page would show up in the
    // list of pages.
    for (int pass = 0; pass < 6; ++pass) Tick();
    EXPECT_EQ(pages, (std::vector<int32_t>{1, 2, 3}));
    ASSERT_EQ(titles.size(), 120u);
    // The titles run down without a gap or repeat across the page borders: i = 49 is "Item 70",
    // the last of page 1, and i = 50 is "Item 69", the first of page 2.
    for (size_t i = 0; i < titles.size(); ++i) EXPECT_EQ(titles[i], u"Item " + FormatInteger(119 - static_cast<int32_t>(i)));
    EXPECT_EQ(C(67, {T(u"walk")}), 0);
    EXPECT_EQ(OnlineClientOpenQueryCount(), 0);
}

} // namespace
