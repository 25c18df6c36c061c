// The client library's content queries over its published items: pages of
// 50, the user lists and orders, the community query types and filters, what
// each user sees, the outcomes, and the ledger of open query handles.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/modules/online_client/client_fixture.h"

namespace {

// Account numbers of the client's user, a friend and someone who is neither. They decide what a
// query may show: an item of visibility 1 is seen when kFriend owns it and not when kStranger
// does.
constexpr uint32_t kApp = 1000, kMe = 1001, kFriend = 1002, kStranger = 3003;
// The upper half of a user id. Its low 32 bits are clear, so an account number can be joined to it
// with a plain OR.
constexpr uint64_t kUserIdBase = 0x0110000100000000ull;

struct Receiver {
    // The record is copied, as it is read after the pass that delivered it.
    void OnCompleted(SteamUGCQueryCompleted_t* r, bool io) { completed = *r, ioFailure = io, ++calls; }
    SteamUGCQueryCompleted_t completed{};
    bool ioFailure = false;
    // Lets Titles insist on exactly one record for each query sent.
    int calls = 0;
};

// The tests fill this by position, as in {"A", 100, "Red,blue", kMe}, so the order of the fields
// matters: moving one or adding one in the middle would change the meaning of the rows below.
// Fields left out take the defaults given here.
struct Item {
    std::string title;
    // Used for both the creation and the update time, in seconds. Distinct values give lists
    // ordered by date one fixed order.
    uint32_t created = 1000;
    std::string tags;
    uint32_t owner = kMe;
    int32_t visibility = 0;
    int32_t fileType = 0;
    // 0 makes the item one of the running application's, which is what the queries here ask for.
    uint32_t consumerApp = 0;
    std::string description = "about";
    std::string fileName = "item.dat";
    bool accepted = true;
};

Item Named(std::string title, uint32_t created) {
    Item item;
    item.title = std::move(title);
    item.created = created;
    return item;
}

// Holds a started client and its query interface. The usual path of a test is to publish items,
// create a query with All or User, add filters, and hand it to Titles, which sends it, reads it
// and releases it. Tests that look at a step in between do the sending and releasing themselves.
class ClientQueries : public quilltest::OnlineClientFixture {
protected:
    void SetUp() override {
        OnlineClientFixture::SetUp();
        Start();
        ugc = SteamUGC();
        ASSERT_NE(ugc, nullptr);
    }

    static PublishedFileId Publish(const Item& item) {
        RemoteStorageGetPublishedFileDetailsResult_t f{};
        // The record starts zeroed and the last byte of each field is left out of the copy, so a
        // text that is too long is cut and still ends in a null.
        std::strncpy(f.title, item.title.c_str(), sizeof f.title - 1);
        std::strncpy(f.description, item.description.c_str(), sizeof f.description - 1);
        std::strncpy(f.tags, item.tags.c_str(), sizeof f.tags - 1);
        std::strncpy(f.fileName, item.fileName.c_str(), sizeof f.fileName - 1);
        f.owner = kUserIdBase | item.owner;
        f.visibility = item.visibility;
        f.fileType = item.fileType;
        f.consumerAppId = item.consumerApp;
        f.acceptedForUse = item.accepted;
        f.timeCreated = f.timeUpdated = item.created;
        const char bytes[] = "bytes";
        // The size is 5 and leaves out the array's terminating null.
        const PublishedFileId id = OnlineClientPublishItem(&f, bytes, 5, nullptr, 0);
        EXPECT_NE(id, 0u) << item.title;
        return id;
    }

    // Sends the query and delivers its record: the titles of its results.
    std::vector<std::string> Titles(UGCQueryHandle query, SteamUGCQueryCompleted_t* completed = nullptr) {
        std::vector<std::string> titles;
        EXPECT_NE(query, 0u);
        Receiver receiver;
        CCallResult<Receiver, SteamUGCQueryCompleted_t> call;
        // After this the query takes no more filters, so they have to be set before it is handed
        // to Titles.
        const SteamCallHandle sent = ugc->SendQueryUGCRequest(query);
        EXPECT_NE(sent, 0u);
        call.Set(sent, &receiver, &Receiver::OnCompleted);
        SteamAPI_RunCallbacks();
        EXPECT_EQ(receiver.calls, 1);
        EXPECT_EQ(receiver.completed.handle, query);
        if (completed) *completed = receiver.completed;
        // Counts by the results returned and not by all that match: the third page of 120 items
        // has 20 to read.
        for (uint32_t i = 0; i < receiver.completed.numResultsReturned; ++i) {
            SteamUGCDetails_t details{};
            EXPECT_TRUE(ugc->GetQueryUGCResult(query, i, &details));
            titles.emplace_back(details.title);
        }
        // Released last, since results are read through the open query. The handle is spent when
        // Titles returns, so a caller creates a new query for each use.
        EXPECT_TRUE(ugc->ReleaseQueryUGCRequest(query));
        return titles;
    }
    // Asks across all users. The queryType picks the order or selection and the matchingType the
    // kinds of item; pages count from 1.
    UGCQueryHandle All(int32_t queryType, int32_t matchingType = 0, uint32_t page = 1) {
        return ugc->CreateQueryAllUGCRequest(queryType, matchingType, kApp, kApp, page);
    }
    // Asks for one of an account's lists, such as its own items (0) or its subscriptions (6). The
    // list and the order are separate numbers, and the first page is always the one asked for.
    UGCQueryHandle User(uint32_t account, int32_t list, int32_t order, int32_t matchingType = 0) {
        return ugc->CreateQueryUserUGCRequest(account, list, matchingType, order, kApp, kApp, 1);
    }

    ISteamUGC* ugc = nullptr;
};

TEST_F(ClientQueries, PagesOfFiftyAndTheLedger) {
    // The items are one second apart, from 1000 to 1119, so newest first has a single right order
    // and each page's first title can be foretold.
    for (int i = 0; i < 120; ++i) Publish(Named("Item " + std::to_string(i), 1000u + static_cast<uint32_t>(i)));
    // With 50 to a page, page 1 runs from Item 119 to 70, page 2 from 69 to 20 and page 3 from 19
    // to 0. Page 4 lies past the end: the query still succeeds and still reports 120 in total, but
    // returns nothing.
    const struct {
        uint32_t page, returned;
        std::string first;
    } pages[] = {{1, 50, "Item 119"}, {2, 50, "Item 69"}, {3, 20, "Item 19"}, {4, 0, ""}};
    for (const auto& p : pages) {
        const UGCQueryHandle query = All(1, 0, p.page);
        // A query counts as open from its creation, before it is sent.
        EXPECT_EQ(OnlineClientOpenQueryCount(), 1);
        EXPECT_TRUE(OnlineClientQueryOpen(query));
        SteamUGCQueryCompleted_t completed{};
        const std::vector<std::string> titles = Titles(query, &completed);
        EXPECT_EQ(completed.result, kResultOK);
        EXPECT_EQ(completed.numResultsReturned, p.returned);
        EXPECT_EQ(completed.totalMatchingResults, 120u);
        EXPECT_EQ(titles.empty() ? "" : titles.front(), p.first) << p.page;
        // Titles has released the handle, so the ledger is empty again before the next page is
        // asked for.
        EXPECT_EQ(OnlineClientOpenQueryCount(), 0);
        EXPECT_FALSE(OnlineClientQueryOpen(query));
    }
    // Page 0 is none; a released handle is released once.
    EXPECT_EQ(All(1, 0, 0), 0u);
    const UGCQueryHandle query = All(1);
    EXPECT_TRUE(ugc->ReleaseQueryUGCRequest(query));
    EXPECT_FALSE(ugc->ReleaseQueryUGCRequest(query));
    EXPECT_EQ(ugc->SendQueryUGCRequest(query), 0u);
    EXPECT_EQ(OnlineClientOpenQueryCount(), 0);
}

TEST_F(ClientQueries, CommunityQueryTypesAndFilters) {
    // Votes: A 3 up 1 down, B 0/0, C 1 up 0 down, D 0 up 2 down.
    const PublishedFileId a = Publish({"A", 100, "Red,blue", kMe});
    // Visibility 1 and owned by a friend, so the user sees it; "Friends only" below has the same
    // visibility but a stranger as owner.
    Publish({"B", 200, "blue", kFriend, 1});
    const PublishedFileId c = Publish({"C", 300, "green", kStranger, 0, 0, 0, "a castle"});
    const PublishedFileId d = Publish({"D Castle", 400, "red,green", kStranger});
    Publish({"Hidden", 500, "red", kStranger, 2});                   // private to another user
    Publish({"Friends only", 600, "red", kStranger, 1});             // not a friend's
    // Made for application 4242, so it must be missing from each row, which ask for application
    // 1000.
    Publish({"Other app", 700, "red", kMe, 0, 0, 4242});
    Publish({"Micro", 800, "", kMe, 0, 1});
    Publish({"Guide", 900, "", kMe, 0, 10});
    // The oldest item and not accepted for use: it closes the list by date and is missing from
    // query type 2.
    Publish({"Unaccepted", 50, "", kStranger, 0, 0, 0, "about", "x.dat", false});
    ASSERT_TRUE(OnlineClientSetItemVotes(a, 3, 1));
    ASSERT_TRUE(OnlineClientSetItemVotes(c, 1, 0));
    ASSERT_TRUE(OnlineClientSetItemVotes(d, 0, 2));

    using V = std::vector<std::string>;
    // Items with equal rank come newest first. By vote score C has 1/1 and A 3/4, and the rest
    // stand at 0, so their dates decide: Micro (800), D Castle (400), B (200), Unaccepted (50). By
    // total votes the items with none lead in the same way, then C with 1, D Castle with 2 and A
    // with 4.
    const struct {
        const char* what;
        // A function and not a handle, so each query is created when its row is reached.
        // Ready-made handles would all be open at once from the moment the table was built.
        std::function<UGCQueryHandle()> make;
        V titles;
    } rows[] = {
        {"publication date", [&] { return All(1); }, V{"Micro", "D Castle", "C", "B", "A", "Unaccepted"}},
        {"vote score", [&] { return All(0); }, V{"C", "A", "Micro", "D Castle", "B", "Unaccepted"}},
        {"accepted", [&] { return All(2); }, V{"Micro", "D Castle", "C", "B", "A"}},
        {"by friends", [&] { return All(5); }, V{"B"}},
        {"favourited by friends", [&] { return All(4); }, V{}},
        {"not yet rated", [&] { return All(8); }, V{"Micro", "B", "Unaccepted"}},
        {"total votes ascending", [&] { return All(9); }, V{"Micro", "B", "Unaccepted", "C", "D Castle", "A"}},
        {"votes up", [&] { return All(10); }, V{"A", "C", "Micro", "D Castle", "B", "Unaccepted"}},
        {"micro transaction items", [&] { return All(1, 1); }, V{"Micro"}},
        {"ready-to-use items", [&] { return All(1, 2); }, V{"D Castle", "C", "B", "A", "Unaccepted"}},
        {"items and integrated guides", [&] { return All(1, 10); }, V{"Guide", "D Castle", "C", "B", "A", "Unaccepted"}},
        {"collections", [&] { return All(1, 3); }, V{}},
        {"required tags, all", [&] {
             // Both tags are required by default. A has red and C has green, but D Castle alone
             // has both; "GREEN" finds "green", as case does not count.
             const UGCQueryHandle q = All(1);
             ugc->AddRequiredTag(q, "red");
             ugc->AddRequiredTag(q, "GREEN");
             return q;
         }, V{"D Castle"}},
        {"required tags, any", [&] {
             const UGCQueryHandle q = All(1);
             ugc->AddRequiredTag(q, "red");
             ugc->AddRequiredTag(q, "green");
             // One matching tag is now enough: D Castle has both, C has green and A has "Red".
             ugc->SetMatchAnyTag(q, true);
             return q;
         }, V{"D Castle", "C", "A"}},
        {"excluded tag", [&] {
             // A and B carry blue and drop out, while items without any tags stay in.
             const UGCQueryHandle q = All(1);
             ugc->AddExcludedTag(q, "blue");
             return q;
         }, V{"Micro", "D Castle", "C", "Unaccepted"}},
        {"search text, title before description", [&] {
             // C has the word in its description only, "a castle", and comes after the item that
             // has it in its title.
             const UGCQueryHandle q = All(11);
             ugc->SetSearchText(q, "castle");
             return q;
         }, V{"D Castle", "C"}},
    };
    for (const auto& row : rows) EXPECT_EQ(Titles(row.make()), row.titles) << row.what;
    EXPECT_EQ(OnlineClientOpenQueryCount(), 0);
}

// Tags and search texts compare by one case rule, the extension's: capitals
// whose small letter lies 32 places higher (É, Т, full-width Ａ) match either
// case; others (Ā) only themselves.
TEST_F(ClientQueries, TagsAndTextsCompareByTheCaseRule) {
    // The literals are split after the escapes, because a hex escape takes in every hex digit that
    // follows: "\x89" joined to "clair" would swallow the c.
    Publish({"\xC3\x89" "clair", 100, "\xC3\x89" "clair,\xD0\xA2\xD0\xBE\xD1\x80\xD1\x82"});  // Éclair, Торт
    Publish({"\xEF\xBC\xA1" "lpha", 200, "\xC4\x80" "bc"});                                   // Ａlpha, Ābc
    using V = std::vector<std::string>;
    // The code points show the rule at work. É (U+00C9) and é (U+00E9) lie 32 apart and match, as
    // do Cyrillic Т (U+0422) and т (U+0442). Ā (U+0100) and ā (U+0101) lie 1 apart, so the tag
    // "ābc" finds nothing, while "ĀBC" matches through its ASCII letters.
    const struct {
        const char* text;
        bool tag; // a required tag, else the search text
        V titles;
    } rows[] = {
        {"\xC3\xA9" "CLAIR", true, V{"\xC3\x89" "clair"}},
        {"\xD1\x82\xD0\x9E\xD0\xA0\xD0\xA2", true, V{"\xC3\x89" "clair"}},
        {"\xC4\x80" "BC", true, V{"\xEF\xBC\xA1" "lpha"}},
        {"\xC4\x81" "bc", true, V{}},
        {"\xC3\xA9" "cl", false, V{"\xC3\x89" "clair"}},
        {"\xEF\xBD\x81" "LPH", false, V{"\xEF\xBC\xA1" "lpha"}},
    };
    for (const auto& row : rows) {
        // One query type serves both kinds of row; without a search text the tag alone decides
        // what is found.
        const UGCQueryHandle q = All(11);
        if (row.tag) ugc->AddRequiredTag(q, row.text);
        else ugc->SetSearchText(q, row.text);
        EXPECT_EQ(Titles(q), row.titles) << row.text;
    }
    EXPECT_EQ(OnlineClientOpenQueryCount(), 0);
}

TEST_F(ClientQueries, TrendDaysKeepRecentItems) {
    // The items are dated back from the client's own clock, since that is what a span of days is
    // measured against.
    const uint32_t now = OnlineClientUnixTime();
    Publish(Named("Old", now - 10 * 86400));
    Publish(Named("New", now - 86400));
    UGCQueryHandle q = All(3);
    // Seven days reach back 604800 seconds: New, at 86400, lies inside and Old, at 864000,
    // outside.
    EXPECT_TRUE(ugc->SetRankedByTrendDays(q, 7));
    EXPECT_EQ(Titles(q), std::vector<std::string>{"New"});
    // A new query, as Titles released the last one. With no span of days set, both items come
    // back.
    q = All(3);
    EXPECT_EQ(Titles(q), (std::vector<std::string>{"New", "Old"}));
}

TEST_F(ClientQueries, UserListsAndOrders) {
    const PublishedFileId a = Publish({"A mine", 100, "", kMe});
    const PublishedFileId b = Publish({"B friend", 200, "", kFriend, 0, 0, 0, "about", "b.dat"});
    const PublishedFileId c = Publish({"C stranger", 300, "", kStranger});
    Publish({"D mine", 400, "", kMe, 0, 0, 0, "about", "d.dat"});
    // The clock moves before each subscription, so C is subscribed at 5 seconds and B at 10. These
    // times settle the order of list 6 and are read back further down.
    clock_.Advance(5000);
    ASSERT_TRUE(OnlineClientSubscribe(c, true));
    clock_.Advance(5000);
    ASSERT_TRUE(OnlineClientSubscribe(b, true));
    // Votes set this way are not the user's own, so A must not turn up in the lists of items the
    // user voted on.
    ASSERT_TRUE(OnlineClientSetItemVotes(a, 9, 0));
    // The current user's votes and actions go through the requests.
    ISteamRemoteStorage* storage = SteamRemoteStorage();
    ASSERT_NE(storage->UpdateUserPublishedItemVote(b, true), 0u);
    ASSERT_NE(storage->UpdateUserPublishedItemVote(c, false), 0u);
    ASSERT_NE(storage->SetUserPublishedFileAction(c, 0), 0u);
    // The votes and the action take effect when their records are delivered, so this pass has to
    // come before the queries.
    SteamAPI_RunCallbacks();

    using V = std::vector<std::string>;
    // The lists follow from the setup: 1 holds both items voted on, 2 the one voted for and 3 the
    // one voted against; 7 holds the item given action 0. Order 4 puts the latest subscription
    // first, so B (10 seconds) comes before C (5), though C is the newer item.
    const struct {
        uint32_t account;
        int32_t list, order;
        V titles;
    } rows[] = {
        {kMe, 0, 0, V{"D mine", "A mine"}},
        {kMe, 0, 1, V{"A mine", "D mine"}},
        {kMe, 0, 2, V{"A mine", "D mine"}},
        {kFriend, 0, 0, V{"B friend"}},
        {kMe, 1, 0, V{"C stranger", "B friend"}},
        {kMe, 2, 0, V{"B friend"}},
        {kMe, 3, 0, V{"C stranger"}},
        {kMe, 6, 4, V{"B friend", "C stranger"}},
        {kMe, 7, 0, V{"C stranger"}},
        {kMe, 5, 0, V{}},
        {kFriend, 6, 0, V{}}, // another user's subscriptions are not known
    };
    for (const auto& row : rows)
        EXPECT_EQ(Titles(User(row.account, row.list, row.order)), row.titles)
            << row.account << " list " << row.list << " order " << row.order;

    // The subscribed list carries the subscription time; others do not.
    UGCQueryHandle q = User(kMe, 6, 4);
    // Titles gives back no more than the titles and releases the query, so this part sends and
    // reads by hand to see the whole details.
    Receiver receiver;
    CCallResult<Receiver, SteamUGCQueryCompleted_t> call;
    call.Set(ugc->SendQueryUGCRequest(q), &receiver, &Receiver::OnCompleted);
    SteamAPI_RunCallbacks();
    SteamUGCDetails_t first{}, second{};
    ASSERT_TRUE(ugc->GetQueryUGCResult(q, 0, &first));
    ASSERT_TRUE(ugc->GetQueryUGCResult(q, 1, &second));
    // Seconds after the start of the clock, in the order of the list: B was subscribed last and
    // comes first.
    EXPECT_EQ(first.timeAddedToUserList, kClientClockEpoch + 10);
    EXPECT_EQ(second.timeAddedToUserList, kClientClockEpoch + 5);
    // Two results came, so index 2 is past the end and is refused.
    EXPECT_FALSE(ugc->GetQueryUGCResult(q, 2, &first));
    ugc->ReleaseQueryUGCRequest(q);
    q = User(kMe, 0, 0);
    call.Set(ugc->SendQueryUGCRequest(q), &receiver, &Receiver::OnCompleted);
    SteamAPI_RunCallbacks();
    ASSERT_TRUE(ugc->GetQueryUGCResult(q, 0, &first));
    EXPECT_EQ(first.timeAddedToUserList, 0u);
    ugc->ReleaseQueryUGCRequest(q);

    // The cloud file name filter.
    q = User(kMe, 0, 0);
    EXPECT_TRUE(ugc->SetCloudFileNameFilter(q, "d.dat"));
    // A mine kept the default file name "item.dat" and is filtered out.
    EXPECT_EQ(Titles(q), V{"D mine"});
    // Filters of the other kind of query are refused.
    q = All(1);
    EXPECT_FALSE(ugc->SetCloudFileNameFilter(q, "d.dat"));
    // The query was not sent, but it is open all the same and has to be released.
    ugc->ReleaseQueryUGCRequest(q);
    q = User(kMe, 0, 0);
    EXPECT_FALSE(ugc->SetSearchText(q, "x"));
    EXPECT_FALSE(ugc->SetMatchAnyTag(q, true));
    EXPECT_FALSE(ugc->SetRankedByTrendDays(q, 3));
    ugc->ReleaseQueryUGCRequest(q);
}

TEST_F(ClientQueries, DescriptionsTotalsAndOutcomes) {
    // 254 ASCII bytes and a two-byte character across the 255th byte.
    const std::string description = std::string(254, 'd') + "\xC3\xA9" + "tail";
    // The text is 254 + 2 + 4 = 260 bytes long, enough to go past the short form's limit.
    Publish({"Long", 100, "", kMe, 0, 0, 0, description});
    UGCQueryHandle q = All(1);
    Receiver receiver;
    CCallResult<Receiver, SteamUGCQueryCompleted_t> call;
    call.Set(ugc->SendQueryUGCRequest(q), &receiver, &Receiver::OnCompleted);
    // Nothing to read before the record came.
    SteamUGCDetails_t details{};
    EXPECT_FALSE(ugc->GetQueryUGCResult(q, 0, &details));
    // Nor a filter once sent.
    EXPECT_FALSE(ugc->AddRequiredTag(q, "x"));
    SteamAPI_RunCallbacks();
    ASSERT_TRUE(ugc->GetQueryUGCResult(q, 0, &details));
    // The short form holds 255 bytes. The two-byte character would need bytes 255 and 256, so it
    // is left out whole and 254 bytes remain; cutting at 255 would leave half a character.
    EXPECT_EQ(std::string(details.description), std::string(254, 'd'));
    ugc->ReleaseQueryUGCRequest(q);
    q = All(1);
    // Has to be set before sending, like any other option of the query. The full 260 bytes then
    // come back.
    EXPECT_TRUE(ugc->SetReturnLongDescription(q, true));
    call.Set(ugc->SendQueryUGCRequest(q), &receiver, &Receiver::OnCompleted);
    SteamAPI_RunCallbacks();
    ASSERT_TRUE(ugc->GetQueryUGCResult(q, 0, &details));
    EXPECT_EQ(std::string(details.description), description);
    ugc->ReleaseQueryUGCRequest(q);

    // Totals only: the count, no result.
    q = All(1);
    EXPECT_TRUE(ugc->SetReturnTotalOnly(q, true));
    SteamUGCQueryCompleted_t completed{};
    // Titles reads as many results as the record reports, here 0, although one item matches.
    EXPECT_EQ(Titles(q, &completed), std::vector<std::string>{});
    EXPECT_EQ(completed.totalMatchingResults, 1u);
    EXPECT_EQ(completed.numResultsReturned, 0u);

    // Refusals: a refused create opens nothing; a refused send leaves the
    // query open until it is released; a failed result has nothing to read.
    OnlineClientOutcome refused = quilltest::Outcome();
    refused.refused = 1;
    OnlineClientQueueOutcome("CreateQueryAllUGCRequest", &refused);
    // A refused create returns 0 and leaves nothing to release, which the count of 0 below
    // confirms.
    EXPECT_EQ(All(1), 0u);
    OnlineClientQueueOutcome("CreateQueryUserUGCRequest", &refused);
    EXPECT_EQ(User(kMe, 0, 0), 0u);
    EXPECT_EQ(OnlineClientOpenQueryCount(), 0);
    q = All(1);
    OnlineClientQueueOutcome("SendQueryUGCRequest", &refused);
    EXPECT_EQ(ugc->SendQueryUGCRequest(q), 0u);
    EXPECT_EQ(OnlineClientOpenQueryCount(), 1);
    // The refused send did not end the query, so it is still the caller's to release.
    EXPECT_TRUE(ugc->ReleaseQueryUGCRequest(q));
    OnlineClientOutcome failed = quilltest::Outcome();
    failed.result = 3;
    OnlineClientQueueOutcome("SendQueryUGCRequest", &failed);
    q = All(1);
    call.Set(ugc->SendQueryUGCRequest(q), &receiver, &Receiver::OnCompleted);
    SteamAPI_RunCallbacks();
    // The send was accepted, so the failure comes in the record and not as a handle of 0. The
    // query still has to be released.
    EXPECT_EQ(receiver.completed.result, 3);
    EXPECT_FALSE(ugc->GetQueryUGCResult(q, 0, &details));
    ugc->ReleaseQueryUGCRequest(q);
    // A result read refused once.
    OnlineClientQueueOutcome("GetQueryUGCResult", &refused);
    // The outcome waits under GetQueryUGCResult, so creating and sending the query do not use it
    // up.
    q = All(1);
    call.Set(ugc->SendQueryUGCRequest(q), &receiver, &Receiver::OnCompleted);
    SteamAPI_RunCallbacks();
    EXPECT_FALSE(ugc->GetQueryUGCResult(q, 0, &details));
    // The same read now succeeds: the refusal used up its outcome and did no harm to the results.
    EXPECT_TRUE(ugc->GetQueryUGCResult(q, 0, &details));
    ugc->ReleaseQueryUGCRequest(q);
    EXPECT_EQ(OnlineClientOpenQueryCount(), 0);

    // A reset forgets every query.
    All(1);
    // The query created above is left open on purpose, so the count of 0 can only come from the
    // reset.
    OnlineClientReset();
    EXPECT_EQ(OnlineClientOpenQueryCount(), 0);
}

} // namespace
