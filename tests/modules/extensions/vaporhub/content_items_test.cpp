// Single content items: the one-request actions with their sessions and
// notifications, the last-content fields and expressions, downloads to local
// files (steps, percent, targets, failures, stops) and update checks, over
// the client library's static form and its published items.
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "modules/extensions/vaporhub/content_items.h"
#include "modules/extensions/vaporhub/paths.h"
#include "modules/extensions/vaporhub/texts.h"
#include "modules/extensions/vaporhub/ugc_records.h"
#include "platform/base/time.h"
#include "tests/modules/extensions/vaporhub/feature_fixture.h"

namespace {

using namespace vaporhub;
using vaporhubtest::FeatureTest;
using vaporhubtest::NoOutcome;
using Raised = std::vector<int32_t>;
namespace fs = std::filesystem;

// The update time that items made by Publish carry. A finished download gives its files this
// modification time, so the tests compare it with MTime, and one second less stands for an
// outdated local copy.
constexpr uint32_t kUpdated = 1700000000;

// A file that cannot be opened yields an empty string, just as an empty file does. Where the
// difference matters, a test also asks for the file's existence or its time.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The folders are made first because a stream opens no file in a missing folder. The stream is a
// temporary that closes at the end of its statement, so the bytes are written before a following
// SetMTime dates the file; a later close could change the time again.
void WriteAll(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Whole seconds since 1970, or -1 for a missing file, so that a comparison with an expected time
// fails instead of passing by chance.
int64_t MTime(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtime) : -1;
}

// The file clock may count from another epoch than the system clock, hence the conversion from
// Unix seconds. The file has to exist already: this form of last_write_time throws on an error.
void SetMTime(const std::string& path, int64_t seconds) {
    const auto t = fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(seconds)));
    fs::last_write_time(path, t);
}

// Tests of single items, each with a started client and an object in place. A test publishes items
// straight into the client, runs actions by number through A, lets results arrive with Tick, which
// returns the conditions raised in that pass, and then reads conditions with C and expressions
// with E or EText. Results can be bent beforehand by queued outcomes.
class VaporhubContentItems : public FeatureTest {
protected:
    void SetUp() override {
        FeatureTest::SetUp();
        StartClient();
        Object();
    }
    // The file name is the title plus ".dat", so "Level" downloaded to a folder becomes Level.dat.
    // Title and file name are copied without a length check into fixed fields and must stay short.
    // The returned id is the one to use, as the default id of 0 leaves the choice to the client.
    // The check is an EXPECT because an ASSERT cannot stand in a function that returns a value.
    PublishedFileId Publish(const std::string& title, const std::string& bytes, uint32_t consumer = 0,
                            PublishedFileId id = 0, const std::string& preview = "") {
        RemoteStorageGetPublishedFileDetailsResult_t f{};
        f.publishedFileId = id;
        std::strcpy(f.title, title.c_str());
        std::strcpy(f.fileName, (title + ".dat").c_str());
        std::strcpy(f.tags, "red,blue");
        f.consumerAppId = consumer;
        f.timeUpdated = kUpdated;
        f.acceptedForUse = 1;
        const PublishedFileId made = OnlineClientPublishItem(&f, bytes.data(), static_cast<int32_t>(bytes.size()),
                                                             preview.data(), static_cast<int32_t>(preview.size()));
        EXPECT_NE(made, 0u);
        return made;
    }
    // Ids have 64 bits, action and condition parameters 32 signed ones. This keeps the low half:
    // 0x80000005 becomes -2147483643, and 0x500000001 would become 1.
    static intptr_t I(PublishedFileId id) { return static_cast<int32_t>(static_cast<uint32_t>(id)); }
    // Where a "temp:" path given to an action is expected to end up. An empty name gives the
    // folder itself, which some tests remove to start from nothing.
    std::string Ugc(const std::string& name) const {
        return WideToUtf8(BuildTempFolderPath(u"ugc", true)) + (name.empty() ? "" : "/" + name);
    }
    static void Queue(const char* operation, OnlineClientOutcome o) { OnlineClientQueueOutcome(operation, &o); }
    // The client turns the call down at once, so no result follows and the session has to end
    // inside the action. Failed below is the other way to go wrong: the call is accepted and a
    // result with a failure code arrives in a later pass.
    static OnlineClientOutcome Refused() {
        auto o = NoOutcome();
        o.refused = 1;
        return o;
    }
    static OnlineClientOutcome Failed() {
        auto o = NoOutcome();
        o.result = 2;
        return o;
    }
    // Ticks until something is raised (at most n passes).
    Raised TickUntilRaised(int n = 20) {
        for (int i = 0; i < n; ++i) {
            // Returning at the first pass that raises something means that an exact comparison
            // with the answer also shows that those conditions came together, in that order. The
            // fake clock is not moved here, so a download slowed by a rate needs clock_.Advance
            // from the test.
            Raised r = Tick();
            if (!r.empty()) return r;
        }
        return {};
    }

    // Time stands still unless a test advances it, which makes download progress repeatable.
    // scopedClock_ holds the address of clock_, so it has to be declared after it: members are
    // destroyed in reverse order, and the clock must outlive its user.
    plat::FakeClock clock_{0};
    plat::ScopedClock scopedClock_{&clock_};
};

// ---- the one-request actions ----

TEST_F(VaporhubContentItems, OneRequestActions) {
    struct Row {
        int action;
        std::vector<int32_t> extra;  // after the content id
        const char* call;            // the client call it makes (after "id=<id>")
        const char* operation;       // its outcome queue
        int32_t kind;
        const char* idSuffix;        // the session id after the content id
        int32_t success, failure;    // conditions
        ApiStatus status;            // failure status
    };
    // Actions 146, 149 and 152 take a switch whose on value is exactly 1; the rows with 0, 2 and
    // -1 show that other values count as off. Action 142 has two rows because it makes two
    // requests under one session, and each of them failing has its own status. A "%" in the call
    // marks where the content id goes when arguments follow it.
    const Row rows[] = {
        {79, {}, "DeletePublishedFile(id=", "DeletePublishedFile", 13, "", 70, 71, 55},
        {142, {}, "GetPublishedFileDetails(id=", "GetPublishedFileDetails", 12, "_1_1", 68, 69, 50},
        {142, {}, "GetPublishedItemVoteDetails(id=", "GetPublishedItemVoteDetails", 12, "_1_1", 68, 69, 51},
        {146, {1}, "SubscribePublishedFile(id=", "SubscribePublishedFile", 14, "_1", 72, 73, 57},
        {146, {0}, "UnsubscribePublishedFile(id=", "UnsubscribePublishedFile", 14, "_0", 72, 73, 58},
        {146, {2}, "UnsubscribePublishedFile(id=", "UnsubscribePublishedFile", 14, "_0", 72, 73, 58},
        {146, {-1}, "UnsubscribePublishedFile(id=", "UnsubscribePublishedFile", 14, "_0", 72, 73, 58},
        {147, {}, "SubscribePublishedFile(id=", "SubscribePublishedFile", 14, "_1", 72, 73, 57},
        {148, {}, "UnsubscribePublishedFile(id=", "UnsubscribePublishedFile", 14, "_0", 72, 73, 58},
        {149, {1}, "UpdateUserPublishedItemVote(id=%, up=1", "UpdateUserPublishedItemVote", 15, "_1", 81, 82, 60},
        {149, {0}, "UpdateUserPublishedItemVote(id=%, up=0", "UpdateUserPublishedItemVote", 15, "_0", 81, 82, 60},
        {149, {2}, "UpdateUserPublishedItemVote(id=%, up=0", "UpdateUserPublishedItemVote", 15, "_0", 81, 82, 60},
        {149, {-1}, "UpdateUserPublishedItemVote(id=%, up=0", "UpdateUserPublishedItemVote", 15, "_0", 81, 82, 60},
        {150, {}, "UpdateUserPublishedItemVote(id=%, up=1", "UpdateUserPublishedItemVote", 15, "_1", 81, 82, 60},
        {151, {}, "UpdateUserPublishedItemVote(id=%, up=0", "UpdateUserPublishedItemVote", 15, "_0", 81, 82, 60},
        {152, {1}, "SetUserPublishedFileAction(id=%, action=1", "SetUserPublishedFileAction", 16, "_1", 77, 78, 56},
        {152, {0}, "SetUserPublishedFileAction(id=%, action=0", "SetUserPublishedFileAction", 16, "_0", 77, 78, 56},
        {152, {2}, "SetUserPublishedFileAction(id=%, action=0", "SetUserPublishedFileAction", 16, "_0", 77, 78, 56},
        {152, {-1}, "SetUserPublishedFileAction(id=%, action=0", "SetUserPublishedFileAction", 16, "_0", 77, 78, 56},
        {153, {}, "SetUserPublishedFileAction(id=%, action=0", "SetUserPublishedFileAction", 16, "_0", 77, 78, 56},
        {154, {}, "SetUserPublishedFileAction(id=%, action=1", "SetUserPublishedFileAction", 16, "_1", 77, 78, 56},
    };
    Extension& e = Object();
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string("A") + std::to_string(row.action) + " " + row.call);
        // Packs the content id first and the row's further values after it, the order in which the
        // action reads its parameters.
        auto act = [&](PublishedFileId id) {
            std::vector<intptr_t> values{I(id)};
            for (int32_t v : row.extra) values.push_back(v);
            A(row.action, values);
        };
        // Success: the call with its arguments, the session's id, the
        // condition and its fields.
        const PublishedFileId id = Publish("Item", "bytes");
        // An item has to be subscribed before these rows can unsubscribe it. Row 148 has no extra
        // value, so its number is tested first and extra[0] is read just for action 146, whose
        // rows have one.
        if (row.action == 148 || (row.action == 146 && row.extra[0] != 1)) {
            ASSERT_TRUE(OnlineClientSubscribe(id, true));
        }
        Tick(); // the subscription's own callback goes by
        OnlineClientClearLog();
        // A value that none of the rows uses as a status, so that a success which wrote 0 or
        // anything else would be noticed.
        e.lastStatus = 99;
        act(id);
        std::string call = row.call;
        // For id 5, "UpdateUserPublishedItemVote(id=%, up=1" becomes
        // "UpdateUserPublishedItemVote(id=5, up=1", while "DeletePublishedFile(id=" has the id put
        // at its end.
        if (const size_t at = call.find('%'); at != std::string::npos) call.replace(at, 1, std::to_string(id));
        else call += std::to_string(id);
        EXPECT_EQ(Count(call), 1u);
        // The session's key is the id as a signed 32-bit number plus the suffix: details of item 5
        // run under "5_1_1", a subscription under "5_1" and its reverse under "5_0". This key is
        // what lets the repeated action below find the running session and make no second call.
        const std::u16string idText = FormatInteger(static_cast<int32_t>(id)) + Utf8ToWide(row.idSuffix);
        ApiSession* session = e.FindSession(row.kind, &idText);
        ASSERT_NE(session, nullptr);
        // The same request again while the first runs: nothing more.
        act(id);
        EXPECT_EQ(Count(call), 1u);
        Raised raised = Tick();
        ASSERT_FALSE(raised.empty());
        EXPECT_EQ(raised[0], row.success);
        // The list is not compared as a whole, because a subscription row may raise more than its
        // own condition. Its own has to come first and just once.
        EXPECT_EQ(std::count(raised.begin(), raised.end(), row.success), 1);
        EXPECT_EQ(e.lastStatus, 99); // successes leave it
        EXPECT_EQ(C(row.success, {I(id)}), 1);
        // A parameter of 0 accepts whichever item the event was about; another value has to be
        // that item's id.
        EXPECT_EQ(C(row.success, {0}), 1);
        EXPECT_EQ(C(row.success, {I(id) + 1}), 0);
        EXPECT_EQ(E(83), I(id));
        const bool on = call.find("=1") != std::string::npos || call.find("Subscribe") == 0;
        switch (row.kind) {
        case 12:
            EXPECT_EQ(EText(84), u"Item");
            break;
        case 14:
            // The direction is taken from the name of the client call, since action 146 can go
            // either way.
            EXPECT_EQ(E(105), std::string(row.call).find("Unsub") == std::string::npos ? 1 : 0);
            break;
        case 15:
            EXPECT_EQ(E(108), on ? 1 : 0);
            break;
        case 16:
            EXPECT_EQ(E(107), on ? 1 : 0);
            break;
        default:
            EXPECT_EQ(EText(84), u"");
            break;
        }
        Tick(); // a subscription's announcement follows in the next pass
        // Refused: the session ends in the action; its failure is raised by
        // the next pass.
        const PublishedFileId other = Publish("Other", "x");
        Queue(row.operation, Refused());
        act(other);
        EXPECT_EQ(Tick(), Raised{row.failure});
        EXPECT_EQ(e.lastStatus, row.status);
        // A failure also moves the last content id to the item it concerns, so the application can
        // tell which request failed.
        EXPECT_EQ(E(83), I(other));
        // A failed result: raised in the pass that delivers it.
        Queue(row.operation, Failed());
        act(other);
        EXPECT_EQ(Tick(), Raised{row.failure});
        EXPECT_EQ(e.lastStatus, row.status);
        // Lets anything still outstanding from this row go by, so the next row's first pass is not
        // mixed with it.
        Tick();
    }
}

TEST_F(VaporhubContentItems, DetailsFillTheRecordAndTheExpressions) {
    // The id lies above the signed 32-bit range on purpose: the object keeps it whole, while
    // conditions and expressions show it as a negative number and still have to match.
    const PublishedFileId id = Publish("Castle", "data", 0, 0x80000005ull, "pic");
    ASSERT_TRUE(OnlineClientSetItemVotes(id, 3, 1));
    A(142, {I(id)});
    EXPECT_EQ(Tick(), Raised{68});
    Extension& e = Object();
    EXPECT_EQ(e.lastUGCContentId, 0x80000005ull);
    EXPECT_EQ(C(68, {I(id)}), 1);
    EXPECT_EQ(E(83), I(id));
    EXPECT_EQ(EText(84), u"Castle");
    EXPECT_EQ(E(86), 0);
    EXPECT_EQ(E(87), 1000);
    EXPECT_EQ(E(88), 1000);
    EXPECT_EQ(E(89), 1001);
    EXPECT_EQ(E(91), static_cast<intptr_t>(static_cast<int32_t>(kUpdated)));
    EXPECT_EQ(E(92), 0);
    EXPECT_EQ(E(105), 0); // a details record is never subscribed
    EXPECT_EQ(E(95), 1);
    EXPECT_EQ(E(97), 2);
    EXPECT_EQ(EText(98), u"red,blue");
    // Tags are counted from 0, so of the two in "red,blue" index 1 is the last. Indexes 2 and -1
    // lie outside the list and give an empty text.
    EXPECT_EQ(EText(99, {1}), u"blue");
    EXPECT_EQ(EText(99, {2}), u"");
    EXPECT_EQ(EText(99, {-1}), u"");
    EXPECT_EQ(EText(100), u"Castle.dat");
    // The expression returns the bits of a float inside an integer. Three votes up and one down
    // give 3 / 4 = 0.75.
    EXPECT_FLOAT_EQ(BitsFloat(E(101)), 0.75f);
    EXPECT_EQ(E(102), 3);
    EXPECT_EQ(E(103), 1);
    // An unknown item: both requests fail, 51.
    A(142, {12345});
    EXPECT_EQ(Tick(), Raised{69});
    EXPECT_EQ(e.lastStatus, 51);
    EXPECT_EQ(E(83), 12345);
    // The failed request also drops the record of the earlier success. Otherwise the title of
    // "Castle" would be shown beside the id 12345.
    EXPECT_EQ(EText(84), u"");
    EXPECT_EQ(E(97), 0);
    // Only the details failing: 50; only the votes: 51.
    Queue("GetPublishedFileDetails", Failed());
    A(142, {I(id)});
    EXPECT_EQ(Tick(), Raised{69});
    EXPECT_EQ(e.lastStatus, 50);
    Queue("GetPublishedItemVoteDetails", Failed());
    A(142, {I(id)});
    EXPECT_EQ(Tick(), Raised{69});
    EXPECT_EQ(e.lastStatus, 51);
}

TEST_F(VaporhubContentItems, LastContentAcrossEvents) {
    const PublishedFileId id = Publish("Mine", "x");
    Extension& e = Object();
    A(150, {I(id)});
    EXPECT_EQ(Tick(), Raised{81});
    EXPECT_EQ(E(108), 1);
    A(142, {I(id)});
    EXPECT_EQ(Tick(), Raised{68});
    EXPECT_EQ(E(108), 0); // a details success clears it
    // This vote puts away the record that the details left and sets the direction again, so the
    // delete that follows finds no record to clear.
    A(150, {I(id)});
    EXPECT_EQ(Tick(), Raised{81});
    A(79, {I(id)});
    EXPECT_EQ(Tick(), Raised{70});
    // The delete cleared no record (none held): the vote direction stays.
    EXPECT_EQ(E(108), 1);
    EXPECT_EQ(E(83), I(id));
    EXPECT_EQ(EText(84), u"");
    EXPECT_EQ(e.lastUGCContent, nullptr);
    // Details, then a delete: the record goes, the id stays.
    const PublishedFileId next = Publish("Next", "y");
    A(142, {I(next)});
    EXPECT_EQ(Tick(), Raised{68});
    EXPECT_EQ(EText(84), u"Next");
    A(79, {I(next)});
    EXPECT_EQ(Tick(), Raised{70});
    EXPECT_EQ(EText(84), u"");
    EXPECT_EQ(E(83), I(next));
}

TEST_F(VaporhubContentItems, MatchLastContentId) {
    Extension& e = Object();
    // The parameter is widened to 64 bits without its sign and compared with the whole id. So
    // 0x80000005 matches although it is negative as a parameter, and 0x100000005 does not match 5
    // although their low halves agree. A parameter of 0 matches when there is a last id, and
    // nothing matches while the client is not ready.
    struct Case {
        uint64_t last;
        int32_t parameter;
        bool ready;
        intptr_t answer;
    };
    const Case cases[] = {
        {0, 0, true, 0},
        {7, 0, true, 1},
        {7, 7, true, 1},
        {7, 8, true, 0},
        {0x80000005ull, static_cast<int32_t>(0x80000005u), true, 1},
        {0x100000005ull, 5, true, 0},
        {0x100000005ull, 0, true, 1},
        {7, 7, false, 0},
    };
    for (const Case& c : cases) {
        e.lastUGCContentId = c.last;
        Module().steam.ready = c.ready;
        for (int n : {68, 73, 77, 80, 83, 88}) EXPECT_EQ(C(n, {c.parameter}), c.answer) << c.last << " " << c.parameter;
    }
    // The last case leaves the client not ready, so the flag is put back before the fixture ends.
    Module().steam.ready = true;
}

TEST_F(VaporhubContentItems, SubscriptionAnnouncementsOfAnyApp) {
    const PublishedFileId other = Publish("Elsewhere", "x", 2000);
    A(147, {I(other)});
    // The request's own result comes first and the client's announcement of the subscription one
    // pass later, as a separate condition with the same item.
    EXPECT_EQ(Tick(), Raised{72});
    EXPECT_EQ(E(105), 1);
    EXPECT_EQ(Tick(), Raised{79});
    EXPECT_EQ(E(83), I(other));
    EXPECT_EQ(E(105), 1); // no record held: clearing it keeps the flag
    ASSERT_TRUE(OnlineClientSubscribe(other, false));
    EXPECT_EQ(Tick(), Raised{80});
    EXPECT_EQ(C(80, {I(other)}), 1);
    // Any id, even one no item has.
    RemoteStoragePublishedFileSubscribed_t r{};
    // The low half of this id is 1, yet condition 79 asked about item 1 has to say no.
    r.publishedFileId = 0x500000001ull;
    r.appId = 7;
    ASSERT_TRUE(OnlineClientPost(r.kCallbackId, &r, sizeof r));
    EXPECT_EQ(Tick(), Raised{79});
    EXPECT_EQ(Object().lastUGCContentId, 0x500000001ull);
    EXPECT_EQ(C(79, {1}), 0);
    EXPECT_EQ(C(79, {0}), 1);
}

// ---- downloads ----

TEST_F(VaporhubContentItems, DownloadToTheTemporaryFolder) {
    std::string bytes(1000, '\0');
    // The values wrap at 256 and include zero bytes, so a copy that treats the content as text,
    // stops at a zero or puts a piece in the wrong place differs from the original.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    const PublishedFileId id = Publish("Level", bytes);
    OnlineClientSetDownloadRate(1000); // one second for the whole
    Extension& e = Object();
    // 100 is also the answer when no download is running, so it does not by itself mean that a
    // file arrived.
    EXPECT_EQ(E(110, {I(id)}), 100); // never downloaded
    // A folder target: the file takes the item's own name inside it.
    A(162, {T(u"temp:"), -3, I(id)});
    // The percentage has fixed first steps: 1 as soon as the action has run, 2 and then 5 after
    // the next two passes. After that it follows the transfer.
    EXPECT_EQ(E(110, {I(id)}), 1);
    std::vector<intptr_t> percents;
    Raised raised;
    for (int pass = 0; pass < 30 && raised.empty(); ++pass) {
        raised = Tick();
        percents.push_back(E(110, {I(id)}));
        // The path joins the running download as a further target, so there is still one client
        // call and one priority, that of the first request. The finished download then raises its
        // condition once for each of the two targets.
        if (pass == 4) A(162, {T(u"temp:copies/second.bin"), 9, I(id)}); // a second path while it runs
        if (pass == 5) A(162, {T(u"temp:copies/second.bin"), 9, I(id)}); // the same path: nothing more
        clock_.Advance(100);
    }
    EXPECT_EQ(Count("UGCDownload(file="), 1u);
    EXPECT_EQ(Count("priority=0)"), 1u); // a negative priority is 0
    ASSERT_GE(percents.size(), 6u);
    EXPECT_EQ(percents[0], 2);
    EXPECT_EQ(percents[1], 5);
    for (size_t i = 1; i + 1 < percents.size(); ++i) EXPECT_LE(percents[i], percents[i + 1]);
    // The last value before the end has to lie between the fixed steps and 100, which shows that
    // the transfer itself was reported and not just its start and finish.
    EXPECT_GT(percents[percents.size() - 2], 5);
    EXPECT_LT(percents[percents.size() - 2], 100);
    EXPECT_EQ(percents.back(), 100);
    EXPECT_EQ(raised, (Raised{83, 83}));
    const std::string first = Ugc("Level.dat"), second = Ugc("copies/second.bin");
    // The targets are announced in the order they were added, so the last path is that of the
    // second one.
    EXPECT_EQ(WideToUtf8(e.lastUGCDownloadPath), second);
    EXPECT_EQ(EText(109), Utf8ToWide(second));
    EXPECT_EQ(ReadAll(first), bytes);
    EXPECT_EQ(ReadAll(second), bytes);
    EXPECT_EQ(MTime(first), kUpdated);
    EXPECT_EQ(MTime(second), kUpdated);
    EXPECT_FALSE(fs::exists(first + ".download"));
    EXPECT_EQ(E(110, {I(id)}), 100);
    // Checked for update right after: current.
    A(167, {T(u"temp:"), I(id)});
    EXPECT_EQ(TickUntilRaised(), Raised{88});
    // Condition 88 is raised both for a current file and for a check that failed; a status of 0
    // tells the two apart.
    EXPECT_EQ(e.lastStatus, 0);
    EXPECT_EQ(WideToUtf8(e.lastUGCDownloadPath), first);
    // The item updated on the client: an update is available.
    ASSERT_TRUE(OnlineClientUpdateItemFile(id, "new", 3, kUpdated + 10));
    A(167, {T(u"temp:"), I(id)});
    EXPECT_EQ(TickUntilRaised(), Raised{87});
}

TEST_F(VaporhubContentItems, PreviewDownloadsAndTimesFrom2038On) {
    RemoteStorageGetPublishedFileDetailsResult_t f{};
    std::strcpy(f.fileName, "late.dat");
    // The time has to be read as unsigned. As a signed 32-bit number it would be negative and date
    // the file before 1970.
    f.timeUpdated = 0x90000000u; // after 2038
    const PublishedFileId id = OnlineClientPublishItem(&f, "abc", 3, "PIC", 3);
    A(162, {T(u"temp:late.dat"), 0, I(id)});
    // A last part without an extension is taken as a folder here, whereas "late.dat" is a file. A
    // preview has no file name of its own and is stored in the folder as "preview".
    A(163, {T(u"temp:shots"), 0, I(id)});
    Raised raised;
    for (int i = 0; i < 10; ++i)
        for (int32_t n : Tick()) raised.push_back(n);
    // The order in which the two downloads end is not part of the test.
    std::sort(raised.begin(), raised.end());
    EXPECT_EQ(raised, (Raised{83, 85}));
    EXPECT_EQ(MTime(Ugc("late.dat")), 0x90000000ll);
    EXPECT_EQ(ReadAll(Ugc("shots/preview")), "PIC");
    EXPECT_EQ(E(111, {I(id)}), 100);
}

TEST_F(VaporhubContentItems, FailedDownloadsChangeNoTarget) {
    const std::string existing = Ugc("keep.dat");
    struct Row {
        const char* name;
        std::vector<const char16_t*> paths; // after "temp:keep.dat"
        const char* operation;
        OnlineClientOutcome outcome;
        ApiStatus status;
        size_t notifications;
    };
    auto shortRead = NoOutcome();
    shortRead.result = 1;
    // An answer that reports success but a size of -5, which has to be treated as a failure. The
    // outcome points to this record, so it must live as long as the rows are used.
    RemoteStorageDownloadUGCResult_t negative{};
    negative.result = 1;
    negative.sizeInBytes = -5;
    std::strcpy(negative.fileName, "Thing.dat");
    auto negativeSize = NoOutcome();
    negativeSize.record = &negative;
    negativeSize.recordSize = sizeof negative;
    // A regular file under this name makes it impossible to create the folder "blocker/inside", so
    // that target cannot be written.
    const std::string blocker = Ugc("blocker");
    // Kept in a variable because the row holds just a pointer to its characters.
    const std::u16string blocked = Utf8ToWide(blocker + "/inside/x.dat");
    const Row rows[] = {
        {"refused", {}, "UGCDownload", Refused(), 61, 1},
        {"failed result", {}, "UGCDownload", Failed(), 61, 1},
        {"short read", {}, "UGCRead", shortRead, 61, 1},
        {"negative size", {}, "UGCDownload", negativeSize, 61, 1},
        {"details failed", {}, "GetPublishedFileDetails", Failed(), 50, 1},
        {"unwritable folder", {blocked.c_str()}, "", NoOutcome(), 11, 2},
        {"empty path", {u""}, "", NoOutcome(), 39, 2},
    };
    const PublishedFileId id = Publish("Thing", "new bytes");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WriteAll(existing, "OLD");
        // A time far from the item's, so that a target which was dated although its download
        // failed is noticed.
        SetMTime(existing, 1000);
        WriteAll(blocker, "a file where a folder would go");
        if (*row.operation) OnlineClientQueueOutcome(row.operation, &row.outcome);
        // The first read comes up short and the next is refused, so part of the file has arrived
        // when the download fails and has to be discarded.
        if (row.outcome.result == 1) Queue("UGCRead", Refused()); // and nothing more arrives
        A(162, {T(u"temp:keep.dat"), 0, I(id)});
        for (const char16_t* path : row.paths) A(162, {T(path), 0, I(id)});
        const Raised raised = TickUntilRaised();
        // The parentheses matter: they make a list of that many 84s, where braces would make a
        // list of two numbers. In the rows with two targets one bad path fails both, and the good
        // target keeps its old file too.
        EXPECT_EQ(raised, Raised(row.notifications, 84));
        EXPECT_EQ(Object().lastStatus, row.status);
        EXPECT_EQ(ReadAll(existing), "OLD");
        EXPECT_EQ(MTime(existing), 1000);
        EXPECT_FALSE(fs::exists(existing + ".download"));
        Tick();
    }
    // Size 0: empty files, dated.
    const PublishedFileId empty = Publish("Empty", "");
    A(162, {T(u"temp:keep.dat"), 0, I(empty)});
    EXPECT_EQ(TickUntilRaised(), Raised{83});
    EXPECT_EQ(ReadAll(existing), "");
    // The time also shows that the file exists, which the empty content alone does not.
    EXPECT_EQ(MTime(existing), kUpdated);
}

// An item's file name is one name: a folder target gets only its last part
// (after "/", "\" and a drive), so nothing is written outside the folder the
// application named; a name with nothing left fails with 39. The update
// check forms the same local name.
TEST_F(VaporhubContentItems, AnItemFileNameIsOneName) {
    struct Row {
        const char* fileName; // as the back end gives it
        const char* written;  // inside the folder, or "" when refused
    };
    const Row rows[] = {
        {"../../../escaped.dat", "escaped.dat"},
        {"maps/inner.dat", "inner.dat"},
        {"c:\\win\\drive.dat", "drive.dat"},
        {"C:bare.dat", "bare.dat"},
        {"..", ""},
        {"sub/..", ""},
        {"trailing/", ""},
        {"d:", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fileName);
        RemoteStorageGetPublishedFileDetailsResult_t f{};
        std::strcpy(f.fileName, row.fileName);
        f.timeUpdated = kUpdated;
        const PublishedFileId id = OnlineClientPublishItem(&f, "bytes", 5, nullptr, 0);
        ASSERT_NE(id, 0u);
        // Start from an empty folder, or the file count below would include the files of earlier
        // rows.
        fs::remove_all(Ugc(""));
        A(162, {T(u"temp:inbox"), 0, I(id)});
        const Raised raised = TickUntilRaised();
        if (*row.written) {
            EXPECT_EQ(raised, Raised{83});
            EXPECT_EQ(ReadAll(Ugc("inbox/") + row.written), "bytes");
            EXPECT_EQ(WideToUtf8(Object().lastUGCDownloadPath), Ugc("inbox/") + row.written);
        } else {
            EXPECT_EQ(raised, Raised{84});
            EXPECT_EQ(Object().lastStatus, 39);
        }
        // Nothing but that one file, anywhere under the temporary folder.
        size_t files = 0;
        // The walk begins above the download folder, so a file that left that folder but stayed
        // under the temporary one is counted as well. Folders are not counted, as they may be made
        // on the way.
        for (const auto& entry : fs::recursive_directory_iterator(temp.path()))
            if (entry.is_regular_file()) ++files;
        EXPECT_EQ(files, *row.written ? 1u : 0u);
        // The update check looks at the same local file.
        A(167, {T(u"temp:inbox"), I(id)});
        EXPECT_EQ(TickUntilRaised(), Raised{88});
        // The condition is the same in both cases. The status separates a current file from a name
        // that was refused.
        EXPECT_EQ(Object().lastStatus, *row.written ? 0 : 39);
    }
}

// A download with several targets moves them into place all or none: when
// one cannot be replaced, the targets before it keep their earlier files.
TEST_F(VaporhubContentItems, SeveralTargetsAllOrNone) {
    const PublishedFileId id = Publish("Thing", "new bytes");
    const std::string first = Ugc("one.dat"), second = Ugc("two.dat"), third = Ugc("three.dat");
    struct Row {
        const char* name;
        std::string blocked; // a folder with something in it, in the way
    };
    // The rows stop the replacement at two different steps: putting the new file in place, and
    // moving the earlier file to its ".replaced" name. Both come after the first target could
    // already have been changed, so it has to be put back.
    const Row rows[] = {
        {"a folder where the second target goes", second},
        {"a folder where the second target's earlier file goes aside", second + ".replaced"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(Ugc(""));
        WriteAll(first, "OLD1");
        SetMTime(first, 1000);
        // In the first row this path is itself the blocking folder, so no file can be written
        // there.
        if (row.blocked != second) WriteAll(second, "OLD2");
        // The file inside keeps the folder from being removed as an empty one, which would clear
        // the way.
        WriteAll(row.blocked + "/inside", "x");
        A(162, {T(u"temp:one.dat"), 0, I(id)});
        A(162, {T(u"temp:two.dat"), 0, I(id)});
        A(162, {T(u"temp:three.dat"), 0, I(id)});
        EXPECT_EQ(TickUntilRaised(), (Raised{84, 84, 84}));
        EXPECT_EQ(Object().lastStatus, 11);
        EXPECT_EQ(ReadAll(first), "OLD1");
        // The old time shows that the earlier file itself is back, not a new file with the same
        // content.
        EXPECT_EQ(MTime(first), 1000);
        if (row.blocked != second) {
            EXPECT_EQ(ReadAll(second), "OLD2");
        }
        EXPECT_FALSE(fs::exists(third));
        for (const std::string& path : {first, second, third}) {
            EXPECT_FALSE(fs::exists(path + ".download")) << path;
            // In the second row the blocking folder bears this name and rightly stays.
            if (path + ".replaced" != row.blocked) {
                EXPECT_FALSE(fs::exists(path + ".replaced")) << path;
            }
        }
        Tick();
    }
    // Nothing in the way: every target replaced, nothing left aside.
    fs::remove_all(Ugc(""));
    WriteAll(first, "OLD1");
    WriteAll(second, "OLD2");
    A(162, {T(u"temp:one.dat"), 0, I(id)});
    A(162, {T(u"temp:two.dat"), 0, I(id)});
    EXPECT_EQ(TickUntilRaised(), (Raised{83, 83}));
    EXPECT_EQ(ReadAll(first), "new bytes");
    EXPECT_EQ(ReadAll(second), "new bytes");
    EXPECT_EQ(MTime(second), kUpdated);
    EXPECT_FALSE(fs::exists(first + ".replaced"));
    EXPECT_FALSE(fs::exists(second + ".replaced"));
}

TEST_F(VaporhubContentItems, StopsEndRunningDownloads) {
    const PublishedFileId a = Publish("A", std::string(1000, 'a'), 0, 0, "preview bytes");
    const PublishedFileId b = Publish("B", std::string(1000, 'b'));
    // At this rate and with the clock standing still, none of the downloads can finish during the
    // passes below.
    OnlineClientSetDownloadRate(10);
    A(162, {T(u"temp:a1.dat"), 0, I(a)});
    A(162, {T(u"temp:a2.dat"), 0, I(a)});
    A(162, {T(u"temp:b.dat"), 0, I(b)});
    A(163, {T(u"temp:a.png"), 0, I(a)});
    for (int i = 0; i < 6; ++i) EXPECT_EQ(Tick(), Raised{});
    // With 0 the action stops the running file downloads of both items: two targets of the first
    // and one of the second make three failures. Previews are a separate kind and are not touched.
    A(164, {0});
    EXPECT_EQ(Tick(), (Raised{84, 84, 84}));
    EXPECT_EQ(Object().lastStatus, 4);
    EXPECT_EQ(E(110, {I(a)}), 100);
    // The preview goes on; the stopped files are never written, even when
    // their results come.
    OnlineClientSetDownloadRate(0);
    clock_.Advance(200000);
    EXPECT_EQ(TickUntilRaised(), Raised{85});
    EXPECT_FALSE(fs::exists(Ugc("a1.dat")));
    EXPECT_FALSE(fs::exists(Ugc("b.dat")));
    EXPECT_EQ(ReadAll(Ugc("a.png")), "preview bytes");
    // A stop by id while the details are awaited: the details session runs
    // on and ends without a notification.
    auto held = NoOutcome();
    // A held result is kept back until OnlineClientRelease, which leaves the download waiting for
    // its details while it is stopped.
    held.held = 1;
    Queue("GetPublishedFileDetails", held);
    A(162, {T(u"temp:c.dat"), 0, I(b)});
    EXPECT_EQ(Tick(), Raised{});
    A(165, {I(b)}); // previews only: nothing
    A(166, {I(a)}); // another item: nothing
    EXPECT_EQ(Tick(), Raised{});
    A(164, {I(b)});
    EXPECT_EQ(Tick(), Raised{84});
    // The late result now reaches a session whose download is gone. It has to end quietly, leaving
    // no session and no file.
    OnlineClientRelease(nullptr);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Tick(), Raised{});
    EXPECT_TRUE(Object().sessions.empty());
    EXPECT_FALSE(fs::exists(Ugc("c.dat")));
}

TEST_F(VaporhubContentItems, StopFromInsideADownloadEvent) {
    const PublishedFileId a = Publish("A", "aaaa");
    const PublishedFileId b = Publish("B", std::string(100, 'b'));
    auto held = NoOutcome();
    held.held = 1;
    // The outcome goes to the first UGCDownload call, so the second item finishes while this one
    // is still waiting.
    Queue("UGCDownload", held); // b's, asked first
    A(162, {T(u"temp:b.dat"), 0, I(b)});
    A(162, {T(u"temp:a.dat"), 0, I(a)});
    int stops = 0;
    host.onCondition = [&](int32_t n) {
        // The stop runs while the extension is still delivering the event of the finished
        // download, so sessions end in the middle of that work. The counter limits it to the first
        // such event.
        if (n == 83 && stops++ == 0) A(164, {0});
    };
    EXPECT_EQ(TickUntilRaised(), Raised{83});
    // The stopped download's failure comes in a later pass, not in the one whose event stopped it.
    EXPECT_EQ(TickUntilRaised(), Raised{84});
    EXPECT_EQ(Object().lastStatus, 4);
    for (int i = 0; i < 3; ++i) Tick();
    // Sessions put aside for release during the event have to be gone after these passes, and the
    // held result that is let go next must find none of them.
    EXPECT_TRUE(PendingReleaseList().empty());
    OnlineClientRelease(nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Tick(), Raised{});
    EXPECT_FALSE(fs::exists(Ugc("b.dat")));
    // The handler refers to local variables of this test, so it is removed before they go out of
    // scope.
    host.onCondition = nullptr;
}

TEST_F(VaporhubContentItems, UpdateChecks) {
    const PublishedFileId id = Publish("Map", "xyz");
    const std::string local = Ugc("Map.dat");
    Extension& e = Object();
    // Missing, the item has a file: available.
    A(167, {T(u"temp:"), I(id)});
    EXPECT_EQ(TickUntilRaised(), Raised{87});
    EXPECT_EQ(WideToUtf8(e.lastUGCDownloadPath), local);
    // Older: available; as new: not.
    WriteAll(local, "old");
    // One second older is enough for an update, while an equal time counts as current.
    SetMTime(local, kUpdated - 1);
    A(167, {T(u"temp:Map.dat"), I(id)});
    EXPECT_EQ(TickUntilRaised(), Raised{87});
    SetMTime(local, kUpdated);
    A(167, {T(u"temp:Map.dat"), I(id)});
    EXPECT_EQ(TickUntilRaised(), Raised{88});
    EXPECT_EQ(e.lastStatus, 0);
    // Missing, and the item has no file: 28.
    RemoteStorageGetPublishedFileDetailsResult_t none{};
    none.result = 1;
    none.publishedFileId = id;
    std::strcpy(none.fileName, "Map.dat");
    auto noFile = NoOutcome();
    noFile.record = &none;
    noFile.recordSize = sizeof none;
    OnlineClientQueueOutcome("GetPublishedFileDetails", &noFile);
    A(167, {T(u"temp:gone/Map.dat"), I(id)});
    EXPECT_EQ(TickUntilRaised(), Raised{88});
    EXPECT_EQ(e.lastStatus, 28);
    // Details failing: 50.
    Queue("GetPublishedFileDetails", Failed());
    A(167, {T(u"temp:"), I(id)});
    EXPECT_EQ(TickUntilRaised(), Raised{88});
    EXPECT_EQ(e.lastStatus, 50);
    // A download and a check of one item share one details request.
    OnlineClientClearLog();
    A(162, {T(u"temp:"), 0, I(id)});
    Tick();
    A(167, {T(u"temp:"), I(id)});
    Raised raised;
    for (int i = 0; i < 10; ++i)
        for (int32_t n : Tick()) raised.push_back(n);
    EXPECT_EQ(Count("GetPublishedFileDetails(id="), 1u);
    // Sharing the request must not swallow a notification: the download and the check each raise
    // their own.
    EXPECT_EQ(raised.size(), 2u);
}

TEST_F(VaporhubContentItems, NothingWhileNotReady) {
    const PublishedFileId id = Publish("Map", "xyz");
    // The item is published before this, straight through the client. From here on the actions
    // must neither open a session nor change the last content id.
    Module().steam.ready = false;
    OnlineClientClearLog();
    for (int n : {79, 142, 147, 150, 153}) A(n, {I(id)});
    A(162, {T(u"temp:"), 0, I(id)});
    A(167, {T(u"temp:"), I(id)});
    EXPECT_TRUE(Object().sessions.empty());
    EXPECT_EQ(E(110, {I(id)}), 100);
    EXPECT_EQ(E(83), 0);
    Module().steam.ready = true;
}

} // namespace
