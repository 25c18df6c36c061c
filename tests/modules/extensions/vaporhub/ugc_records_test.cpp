// The content item records: tags, items made from details or from a query,
// their derived properties, the parsing of their tags, texts that fill the
// client's arrays, and the one way the last content record is replaced.
#include <cstring>
#include <string>
#include <vector>

#include "modules/extensions/vaporhub/texts.h"
#include "modules/extensions/vaporhub/ugc_records.h"
#include "tests/modules/extensions/vaporhub/feature_fixture.h"

namespace {

using namespace vaporhub;

// Starts zeroed, so the texts copied in end at a zero and the fields left out read 0. Paired
// fields get different values (app ids 10 and 20, times 100 and 200, sizes 33 and 44), so a swap
// while copying fails a check.
RemoteStorageGetPublishedFileDetailsResult_t SomeDetails() {
    RemoteStorageGetPublishedFileDetailsResult_t d{};
    d.result = 1;
    // Wider than 32 bits on purpose: a copy through a 32-bit field would lose the leading 1.
    d.publishedFileId = 0x123456789ull;
    d.fileType = 1;
    d.creatorAppId = 10;
    d.consumerAppId = 20;
    std::strcpy(d.title, "Title");
    std::strcpy(d.description, "Words");
    // The low 32 bits are the account number, here 1001; the upper half is the usual prefix of an
    // individual Steam account. CreatedByUser is asked with the account number alone.
    d.owner = 0x0110000100000000ull | 1001;
    d.timeCreated = 100;
    d.timeUpdated = 200;
    d.visibility = 1;
    d.banned = 1;
    d.acceptedForUse = 1;
    d.tagsTruncated = 1;
    std::strcpy(d.tags, "x,y");
    d.file = 0x7001;
    d.previewFile = 0x7002;
    std::strcpy(d.fileName, "map.dat");
    d.fileSize = 33;
    d.previewFileSize = 44;
    std::strcpy(d.url, "http://example.invalid/");
    return d;
}

TEST(VaporhubUgcRecords, TagsEqualTexts) {
    // A tag with no text and a tag with an empty text are different: null equals the first only,
    // and u"" the second only. Otherwise the match is exact in case and length.
    const ApiDataTag none, empty(u""), a(u"a");
    EXPECT_TRUE(none.Equals(nullptr));
    EXPECT_FALSE(none.Equals(u""));
    EXPECT_FALSE(empty.Equals(nullptr));
    EXPECT_TRUE(empty.Equals(u""));
    EXPECT_TRUE(a.Equals(u"a"));
    EXPECT_FALSE(a.Equals(u"A"));
    EXPECT_FALSE(a.Equals(u"ab"));
}

TEST(VaporhubUgcRecords, FromDetailsAndVotes) {
    const auto d = SomeDetails();
    RemoteStorageGetPublishedItemVoteDetailsResult_t v{};
    v.votesFor = 3;
    v.votesAgainst = 0;
    // The score is taken as given, not worked out from the votes: 3 for and 0 against would be a
    // share of 1, not 0.75.
    v.score = 0.75f;
    ApiDataUGCResult r(&d, &v);
    EXPECT_EQ(r.publishedFileId, 0x123456789ull);
    EXPECT_EQ(r.fileType, 1);
    EXPECT_EQ(r.creatorAppId, 10u);
    EXPECT_EQ(r.consumerAppId, 20u);
    EXPECT_STREQ(r.title, "Title");
    EXPECT_STREQ(r.description, "Words");
    EXPECT_EQ(r.timeCreated, 100u);
    EXPECT_EQ(r.timeUpdated, 200u);
    EXPECT_EQ(r.timeAddedToUserList, 0u);
    EXPECT_TRUE(r.banned && r.acceptedForUse && r.tagsTruncated);
    EXPECT_STREQ(r.tags, "x,y");
    EXPECT_EQ(r.file, 0x7001u);
    EXPECT_EQ(r.previewFile, 0x7002u);
    EXPECT_STREQ(r.fileName, "map.dat");
    EXPECT_EQ(r.fileSize, 33);
    EXPECT_EQ(r.previewFileSize, 44);
    EXPECT_STREQ(r.url, "http://example.invalid/");
    EXPECT_EQ(r.votesUp, 3u);
    EXPECT_EQ(r.votesDown, 0u);
    EXPECT_FLOAT_EQ(r.score, 0.75f);
    EXPECT_FALSE(r.fromQuery);
    // Either answer may be absent.
    ApiDataUGCResult onlyVotes(nullptr, &v);
    EXPECT_EQ(onlyVotes.publishedFileId, 0u);
    EXPECT_STREQ(onlyVotes.title, "");
    EXPECT_EQ(onlyVotes.votesUp, 3u);
    ApiDataUGCResult onlyDetails(&d, nullptr);
    EXPECT_EQ(onlyDetails.votesUp, 0u);
    EXPECT_FLOAT_EQ(onlyDetails.score, 0.0f);
}

TEST(VaporhubUgcRecords, DerivedProperties) {
    auto d = SomeDetails();
    SteamUGCDetails_t q{};
    // The upper half is all ones and the lower half is 5, so the integer form must come from the
    // low 32 bits alone.
    q.publishedFileId = 0xFFFFFFFF00000005ull;
    // An account number with its top bit set would no longer match if it were widened as a signed
    // value.
    q.owner = 0x0110000100000000ull | 0x80000001u;
    q.timeAddedToUserList = 1234;
    q.visibility = 2;
    q.previewFileSize = 0;
    q.previewFile = 0x7005;
    // Votes against and none for, so only "voted down" holds for the query record. The details
    // record is made without votes and answers false to both.
    q.votesDown = 2;
    const ApiDataUGCResult fromDetails(&d, nullptr);
    const ApiDataUGCResult fromQuery(q);
    struct Row {
        const char* name;
        bool details, query;
    };
    const Row rows[] = {
        // A details record is never subscribed, whatever the user's subscriptions.
        {"subscribed", fromDetails.Subscribed(), fromQuery.Subscribed()},
        // A preview of size 0 is none, even with a handle.
        {"has preview", fromDetails.HasPreview(), fromQuery.HasPreview()},
        {"visible", fromDetails.Visible(), fromQuery.Visible()},
        {"voted up", fromDetails.VotedUp(), fromQuery.VotedUp()},
        {"voted down", fromDetails.VotedDown(), fromQuery.VotedDown()},
        {"created by 1001", fromDetails.CreatedByUser(1001), fromQuery.CreatedByUser(1001)},
        {"created by 0x80000001", fromDetails.CreatedByUser(0x80000001u), fromQuery.CreatedByUser(0x80000001u)},
    };
    // Same order as rows, as {details, query}. The loop is bounded by rows alone, so a row added
    // there needs its pair here, or the loop reads past the end of this table.
    const bool expected[][2] = {{false, true}, {true, false}, {true, false}, {false, false},
                                {false, true}, {true, false}, {false, true}};
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(rows[i].details, expected[i][0]) << rows[i].name;
        EXPECT_EQ(rows[i].query, expected[i][1]) << rows[i].name;
    }
    EXPECT_TRUE(fromQuery.fromQuery);
    EXPECT_EQ(fromQuery.timeAddedToUserList, 1234u);
    EXPECT_EQ(fromQuery.OwnerAccount(), 0x80000001u);
    EXPECT_EQ(fromQuery.PublishedIdInteger(), 5);
    // 0x123456789 without its upper half is 0x23456789.
    EXPECT_EQ(fromDetails.PublishedIdInteger(), 0x23456789);
    // A query record added at time 0 is not subscribed.
    q.timeAddedToUserList = 0;
    EXPECT_FALSE(ApiDataUGCResult(q).Subscribed());
    // With the rows above this covers three visibility values: 0 and 1 count as visible, 2 does
    // not.
    d.visibility = 0;
    EXPECT_TRUE(ApiDataUGCResult(&d, nullptr).Visible());
}

// Tags are split at commas, converted from UTF-8 and not trimmed. An empty piece counts when a
// comma follows it, so "a,b,,c" gives four tags and "," gives one, but "a,b," gives only two.
TEST(VaporhubUgcRecords, ParseTags) {
    struct Case {
        const char* tags;
        std::vector<std::u16string> parsed;
    };
    const Case cases[] = {
        {"a,b,,c", {u"a", u"b", u"", u"c"}},
        {"a,b,", {u"a", u"b"}},
        {" a", {u" a"}},
        {"", {}},
        {",", {u""}},
        {"\xC3\xA9t\xC3\xA9,Caf\xC3\xA9", {u"\u00E9t\u00E9", u"Caf\u00E9"}},
    };
    for (const Case& c : cases) {
        SteamUGCDetails_t q{};
        std::strcpy(q.tags, c.tags);
        // Made with new because its life is governed by the reference count: the Release below
        // gives up the only reference, and the test does not touch the record after that.
        auto* r = new ApiDataUGCResult(q);
        // Stops the test on a wrong count, since the loop below relies on it to fetch the tags.
        ASSERT_EQ(r->TagCount(), static_cast<int32_t>(c.parsed.size())) << c.tags;
        for (size_t i = 0; i < c.parsed.size(); ++i) {
            const ApiDataTag* tag = r->TagAt(static_cast<int32_t>(i));
            ASSERT_NE(tag, nullptr);
            EXPECT_TRUE(tag->hasText);
            EXPECT_EQ(tag->text, c.parsed[i]) << c.tags;
        }
        // Indexes just outside the range answer null. For the text "" the count is 0, so TagAt(0)
        // is null as well and the check after ParseTags compares null with null.
        EXPECT_EQ(r->TagAt(-1), nullptr);
        EXPECT_EQ(r->TagAt(r->TagCount()), nullptr);
        // Built once: the same tags on a later call.
        const ApiDataTag* first = r->TagAt(0);
        r->ParseTags();
        EXPECT_EQ(r->TagAt(0), first);
        // The final release lets the tags go with the record.
        r->Release();
        PurgePendingReleases();
    }
    EXPECT_TRUE(PendingReleaseList().empty());
}

TEST(VaporhubUgcRecords, TextsThatFillTheClientsArrays) {
    auto d = SomeDetails();
    // Filling the whole array leaves no terminating zero in the client's text. The record has to
    // add its own, or the std::string built from it below would read on into whatever follows.
    std::memset(d.title, 'T', sizeof d.title);
    std::memset(d.fileName, 'F', sizeof d.fileName);
    std::memset(d.url, 'U', sizeof d.url);
    std::memset(d.tags, 'g', sizeof d.tags);
    std::memset(d.description, 'D', sizeof d.description);
    const ApiDataUGCResult r(&d, nullptr);
    // All 129 characters are kept, so the record needs room for 130 with the terminator.
    EXPECT_EQ(std::string(r.title), std::string(129, 'T'));
    EXPECT_EQ(std::string(r.fileName), std::string(260, 'F'));
    EXPECT_EQ(std::string(r.url), std::string(256, 'U'));
    EXPECT_EQ(std::string(r.tags), std::string(1025, 'g'));
    EXPECT_EQ(std::string(r.description), std::string(8000, 'D'));
    // Records made from a query take their texts from another structure, so the full title is
    // checked on that path too.
    SteamUGCDetails_t q{};
    std::memset(q.title, 'Q', sizeof q.title);
    EXPECT_EQ(std::string(ApiDataUGCResult(q).title), std::string(129, 'Q'));
}

class VaporhubLastContent : public vaporhubtest::FeatureTest {};

// One record goes through the whole sequence, and each step starts from the reference count and
// fields the step before left.
TEST_F(VaporhubLastContent, SetLastContent) {
    Extension& e = Object();
    SteamUGCDetails_t q{};
    q.publishedFileId = 0x100000007ull;
    q.timeAddedToUserList = 5;
    auto* record = new ApiDataUGCResult(q);
    // Set beforehand to show that taking a new record clears the vote left from an earlier one.
    e.lastUGCVoteUp = true;
    e.SetLastContent(record);
    EXPECT_EQ(e.lastUGCContent, record);
    // One reference is the test's own from new, the other is the object's.
    EXPECT_EQ(record->refCount, 2);
    EXPECT_EQ(e.lastUGCContentId, 0x100000007ull);
    EXPECT_TRUE(e.lastUGCSubscribed);
    EXPECT_FALSE(e.lastUGCVoteUp);
    // The same record again: nothing changes.
    e.lastUGCVoteUp = true;
    e.SetLastContent(record);
    EXPECT_TRUE(e.lastUGCVoteUp);
    EXPECT_EQ(record->refCount, 2);
    // None: released, the fields cleared.
    e.SetLastContent(nullptr);
    EXPECT_EQ(e.lastUGCContent, nullptr);
    // The test's own reference remains, which is why the record can still be read here.
    EXPECT_EQ(record->refCount, 1);
    EXPECT_EQ(e.lastUGCContentId, 0u);
    EXPECT_FALSE(e.lastUGCSubscribed);
    EXPECT_FALSE(e.lastUGCVoteUp);
    // None when nothing is held keeps the fields.
    e.lastUGCContentId = 9;
    e.lastUGCVoteUp = true;
    e.lastUGCSubscribed = true;
    // The three fields were set by hand with no record held, so they show that clearing happens
    // only when a record is actually let go.
    e.SetLastContent(nullptr);
    EXPECT_EQ(e.lastUGCContentId, 9u);
    EXPECT_TRUE(e.lastUGCVoteUp);
    EXPECT_TRUE(e.lastUGCSubscribed);
    // A record still held when the object goes is released with it.
    e.SetLastContent(record);
    // Gives up the test's reference: the count falls from 2 to 1, and the object now holds the
    // last one.
    record->Release();
    EXPECT_EQ(record->refCount, 1);
}

} // namespace
