// Content publishing: staging, the steps of a new item and of a change to an
// existing one across pump passes, their failures and the session ids, over
// the client library's static form and its files.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "modules/extensions/vaporhub/cloud_files.h"
#include "modules/extensions/vaporhub/paths.h"
#include "modules/extensions/vaporhub/publishing.h"
#include "modules/extensions/vaporhub/texts.h"
#include "tests/modules/extensions/vaporhub/feature_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace vaporhub;
using vaporhubtest::FeatureTest;
using vaporhubtest::NoOutcome;
using Raised = std::vector<int32_t>;
using Tags = std::vector<std::u16string>;

// Condition, action and expression numbers of publishing.
enum { kC50Active = 50, kC51InUse = 51, kC52Success = 52, kC53Failure = 53 };
// Conditions, actions and expressions are numbered apart, so one number can mean three things
// here: condition 53 is a failure while A(53) stages a new item, and expression 54 is the
// percentage while A(54) stages a change of an existing one.
enum { kE26LastError = 26, kE54Percent = 54 };

// Tests stage a session through A(53) or A(54), change it with further actions, hand it over with
// A(75) and then run passes until conditions are raised. The helpers used by table rows are public
// because a row's lambda reaches the test through a VaporhubPublishing reference, which gives it
// no access to protected members.
class VaporhubPublishing : public FeatureTest {
public:
    // The tables' rows call these through the fixture.
    using FeatureTest::A;

protected:
    void SetUp() override {
        FeatureTest::SetUp();
        StartClient();
        Object();
        // The closing "/" lets InCloud() append a cloud name as it stands, folders within the name
        // included.
        remote_ = WideToUtf8(SteamUserDataRoot()) + "/remote/";
    }
    // What a test released after its last pass goes now, as the next pass
    // would have purged it.
    void TearDown() override {
        // The base goes first, so that whatever is still waiting for release once it has finished
        // is purged as well.
        FeatureTest::TearDown();
        PurgePendingReleases();
    }
public:
    // A local file of the bytes; its path.
    std::u16string Local(const std::string& name, const std::string& bytes) {
        // The name may hold folders, as in "data/level1.map", so they are made before the file is
        // opened. The stream is a temporary: it is flushed and closed at the end of its statement,
        // and the bytes are on disk before the path is returned.
        const std::string path = work.File(name);
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        return Utf8ToWide(path);
    }
    // A cloud file written through the client.
    void Cloud(const std::string& name, const std::string& bytes) {
        // The write goes through the client and so leaves a FileWrite line in its log, which a
        // test counting copies has to clear first. A failed assertion here leaves only this
        // helper; the test itself goes on.
        ASSERT_TRUE(SteamRemoteStorage()->FileWrite(name.c_str(), bytes.data(), static_cast<int32_t>(bytes.size())));
    }
    // Looks at the disk below the client's folder and asks the client nothing, so it adds no line
    // to the log.
    bool InCloud(const std::string& name) const { return fs::exists(remote_ + name); }
    // Null when nothing is staged. The pointer holds only until the session is dropped, replaced
    // or handed over by A(52), A(53), A(54) or A(75), so tests fetch it afresh after such an
    // action.
    ApiSessionUGCPublish* Staged() { return Object().pendingPublish; }
    // Ticks until a pass raises something (at most `passes`): what it raised.
    Raised RunToOutcome(int passes = 20) {
        // Stops at the first pass that raises something and returns all that this pass raised.
        // Later passes are not run, which is why several tests add a Tick() to show that nothing
        // follows. When the passes run out the result is empty, so a comparison with the expected
        // condition fails instead of hanging.
        for (int i = 0; i < passes; ++i) {
            const Raised raised = Tick();
            if (!raised.empty()) return raised;
        }
        return {};
    }
    std::u16string LastError() { return EText(kE26LastError); }
    // The id of the last item published, as its delivered record said.
    static PublishedFileId LastPublishedId() {
        // Searches from the newest log line back, so an earlier publish in the same test is passed
        // over, and takes only records with result=1. The 5 skips "item=", and stoull stops at the
        // first character that is no digit. Returns 0 when no such record was delivered. The log
        // must not have been cleared since the publish.
        const std::vector<std::string> lines = LogLines("deliver call");
        for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
            const size_t at = line->find("RemoteStoragePublishFileResult_t {result=1 item=");
            if (at != std::string::npos) return std::stoull(line->substr(line->find("item=", at) + 5));
        }
        return 0;
    }
    // The item's details as the client gives them.
    static RemoteStorageGetPublishedFileDetailsResult_t Details(PublishedFileId id) {
        // The answer is fetched without the module: the call result is bound to a local receiver
        // and one run of the callbacks has to deliver it. If none arrives the record stays zeroed,
        // and its result of 0 fails the callers' checks. The request gets a log line of its own,
        // so tests that count GetPublishedFileDetails do it before calling this.
        struct Receiver {
            void On(RemoteStorageGetPublishedFileDetailsResult_t* r, bool) { details = *r; }
            RemoteStorageGetPublishedFileDetailsResult_t details{};
        } receiver;
        CCallResult<Receiver, RemoteStorageGetPublishedFileDetailsResult_t> call;
        call.Set(SteamRemoteStorage()->GetPublishedFileDetails(id, 0), &receiver, &Receiver::On);
        SteamAPI_RunCallbacks();
        return receiver.details;
    }

protected:
public:
    // Public for the rows that name a file without creating it, such as the missing "none.map".
    quilltest::ScratchDir work;

protected:
    std::string remote_;
};

// ---- staging ----

TEST_F(VaporhubPublishing, StagingActionsSetTheirFields) {
    // Each row acts on a freshly staged session and checks it before it is dropped. No row uploads
    // anything, so the paths and names in the table need no files behind them.
    struct Row {
        const char* what;
        bool modify; // stage a change of item 77 instead of a new item
        std::function<void(VaporhubPublishing&)> act;
        std::function<void(const ApiSessionUGCPublish&)> check;
    };
    // Both texts are longer than their limits, 200 against 129 and 9000 against 8000, so the rows
    // below see the cut and not just the copy.
    const std::u16string longTitle(200, u't');
    const std::u16string longDescription(9000, u'd');
    const Row rows[] = {
        {"A55 from a local file with a name", false,
         [](VaporhubPublishing& t) { t.A(55, {T(u"/data/level1.map"), T(u"maps/l1.map"), 7}); },
         [](const ApiSessionUGCPublish& s) {
             // The four flags add up to 4 only when each is stored as 1. The action was given 7
             // for overwriting: kept as it came, it would make the sum 10.
             EXPECT_EQ(s.fileChanged + s.fileFromLocal + s.fileNameGiven + s.fileOverwrite, 4);
             EXPECT_EQ(s.fileLocalPath, u"/data/level1.map");
             EXPECT_EQ(s.fileCloudName, u"maps/l1.map");
         }},
        {"A55 with an empty cloud name: named automatically", false,
         [](VaporhubPublishing& t) { t.A(55, {T(u"/data/level1.map"), T(u""), 0}); },
         [](const ApiSessionUGCPublish& s) {
             // An empty cloud name is no error. The name flag stays 0, and the name is chosen
             // during the upload from the local file's own.
             EXPECT_EQ(s.fileChanged, 1);
             EXPECT_EQ(s.fileNameGiven, 0);
             EXPECT_EQ(s.fileOverwrite, 0);
         }},
        {"A56 keeps the overwrite flag", false,
         [](VaporhubPublishing& t) {
             // A56 turns the source from a local file to one in the cloud and replaces the name,
             // yet leaves the overwrite flag that A55 had set.
             t.A(55, {T(u"/data/a.map"), T(u""), 1});
             t.A(56, {T(u"shared.map")});
         },
         [](const ApiSessionUGCPublish& s) {
             EXPECT_EQ(s.fileChanged, 1);
             EXPECT_EQ(s.fileFromLocal, 0);
             EXPECT_EQ(s.fileNameGiven, 1);
             EXPECT_EQ(s.fileOverwrite, 1);
             EXPECT_EQ(s.fileCloudName, u"shared.map");
         }},
        {"A57 on a new item changes nothing", false,
         [](VaporhubPublishing& t) {
             // The sum of 3 stands for changed, from a local file and name given, all still set: a
             // new item keeps its file through A57. The next row runs the same two actions on an
             // existing item and gets 0.
             t.A(55, {T(u"/data/a.map"), T(u"a.map"), 0});
             t.A(57);
         },
         [](const ApiSessionUGCPublish& s) { EXPECT_EQ(s.fileChanged + s.fileFromLocal + s.fileNameGiven, 3); }},
        {"A57 on an existing item clears the file change", true,
         [](VaporhubPublishing& t) {
             t.A(55, {T(u"/data/a.map"), T(u"a.map"), 0});
             t.A(57);
         },
         [](const ApiSessionUGCPublish& s) { EXPECT_EQ(s.fileChanged + s.fileFromLocal + s.fileNameGiven, 0); }},
        {"A58 and A59 stage the preview", false,
         [](VaporhubPublishing& t) {
             t.A(58, {T(u"/data/shot.jpg"), T(u""), 1});
             t.A(59, {T(u"shot.jpg")});
         },
         [](const ApiSessionUGCPublish& s) {
             EXPECT_EQ(s.previewChanged, 1);
             EXPECT_EQ(s.previewFromLocal, 0);
             EXPECT_EQ(s.previewNameGiven, 1);
             EXPECT_EQ(s.previewOverwrite, 1);
             // The local path given to A58 is still there after A59. It is previewFromLocal, now
             // 0, that tells the two sources apart, not whether the path is empty.
             EXPECT_EQ(s.previewLocalPath, u"/data/shot.jpg");
             EXPECT_EQ(s.previewCloudName, u"shot.jpg");
         }},
        {"A58 with an empty path clears the preview change", false,
         [](VaporhubPublishing& t) {
             // An empty path takes the preview back, and the name given beside it, "q.jpg", is not
             // taken either. For the content file the same input is a failure: A55 with an empty
             // path ends the session.
             t.A(58, {T(u"/data/shot.jpg"), T(u"p.jpg"), 0});
             t.A(58, {T(u""), T(u"q.jpg"), 0});
         },
         [](const ApiSessionUGCPublish& s) {
             EXPECT_EQ(s.previewChanged + s.previewFromLocal + s.previewNameGiven, 0);
             EXPECT_FALSE(s.activated);
         }},
        {"A60 clears the preview change", false,
         [](VaporhubPublishing& t) {
             t.A(58, {T(u"/data/shot.jpg"), T(u"p.jpg"), 0});
             t.A(60);
         },
         [](const ApiSessionUGCPublish& s) { EXPECT_EQ(s.previewChanged + s.previewFromLocal + s.previewNameGiven, 0); }},
        {"A61 with a value", false, [](VaporhubPublishing& t) { t.A(61, {4321}); },
         [](const ApiSessionUGCPublish& s) {
             EXPECT_EQ(s.appIdChanged, 1);
             EXPECT_EQ(s.consumerAppId, 4321u);
         }},
        {"A61 with 0 takes the running application's id", false, [](VaporhubPublishing& t) { t.A(61, {0}); },
         [](const ApiSessionUGCPublish& s) {
             EXPECT_EQ(s.appIdChanged, 1);
             // 1000 is the id the running application has in these tests; the publish of the first
             // new item below sends the same number for A(61, {0}).
             EXPECT_EQ(s.consumerAppId, 1000u);
         }},
        {"A62 and A63 cut at 129 and 8000", false,
         [&](VaporhubPublishing& t) {
             // These rows capture the long texts by reference, which holds because the table is
             // run inside the same test body.
             t.A(62, {T(longTitle)});
             t.A(63, {T(longDescription)});
         },
         [](const ApiSessionUGCPublish& s) {
             EXPECT_EQ(s.titleChanged + s.descriptionChanged, 2);
             EXPECT_EQ(s.title, std::u16string(129, u't'));
             EXPECT_EQ(s.description, std::u16string(8000, u'd'));
         }},
        {"A65 clears the details", false,
         [](VaporhubPublishing& t) {
             t.A(61, {5});
             t.A(62, {T(u"Title")});
             t.A(63, {T(u"Text")});
             t.A(66, {1});
             t.A(65);
         },
         [](const ApiSessionUGCPublish& s) {
             // A65 covers the application id, the title and the description, and empties the texts
             // as well as their flags. The visibility staged beside them stays, as it belongs to
             // A68.
             EXPECT_EQ(s.appIdChanged + s.titleChanged + s.descriptionChanged, 0);
             EXPECT_EQ(s.title, u"");
             EXPECT_EQ(s.description, u"");
             EXPECT_EQ(s.visibilityChanged, 1);
         }},
        {"A66 maps 2", false, [](VaporhubPublishing& t) { t.A(66, {2}); },
         [](const ApiSessionUGCPublish& s) { EXPECT_EQ(s.visibility, 2); }},
        {"A66 maps 3 to 0", false, [](VaporhubPublishing& t) { t.A(66, {3}); },
         [](const ApiSessionUGCPublish& s) {
             // A value outside the accepted ones becomes 0 but still counts as a change, so the
             // flag has to be checked apart from the value.
             EXPECT_EQ(s.visibilityChanged, 1);
             EXPECT_EQ(s.visibility, 0);
         }},
        {"A66 maps -1 to 0", false, [](VaporhubPublishing& t) { t.A(66, {-1}); },
         [](const ApiSessionUGCPublish& s) { EXPECT_EQ(s.visibility, 0); }},
        {"A67 maps 1", false, [](VaporhubPublishing& t) { t.A(67, {1}); },
         [](const ApiSessionUGCPublish& s) {
             EXPECT_EQ(s.typeChanged, 1);
             EXPECT_EQ(s.contentType, 1);
         }},
        {"A67 maps 2 to 0", false, [](VaporhubPublishing& t) { t.A(67, {2}); },
         [](const ApiSessionUGCPublish& s) { EXPECT_EQ(s.contentType, 0); }},
        {"A68 clears visibility and type", false,
         [](VaporhubPublishing& t) {
             t.A(66, {1});
             t.A(67, {1});
             t.A(68);
         },
         [](const ApiSessionUGCPublish& s) { EXPECT_EQ(s.visibilityChanged + s.typeChanged, 0); }},
        {"A73 clears the tags and their flag", false,
         [](VaporhubPublishing& t) {
             t.A(69, {T(u"a,b")});
             t.A(73);
         },
         [](const ApiSessionUGCPublish& s) {
             EXPECT_EQ(s.tagsChanged, 0);
             EXPECT_TRUE(s.tags.empty());
         }},
        {"A74 on a new item keeps the file and clears the rest", false,
         [](VaporhubPublishing& t) {
             t.A(55, {T(u"/data/a.map"), T(u"a.map"), 0});
             t.A(58, {T(u"/data/p.jpg"), T(u"p.jpg"), 0});
             t.A(61, {5});
             t.A(62, {T(u"Title")});
             t.A(66, {1});
             t.A(67, {1});
             t.A(69, {T(u"x")});
             t.A(74);
         },
         [](const ApiSessionUGCPublish& s) {
             // The file's three flags survive since a new item needs its content, while the other
             // six changes are cleared together. The row after this one shows the file going too
             // when an item exists already.
             EXPECT_EQ(s.fileChanged + s.fileFromLocal + s.fileNameGiven, 3);
             EXPECT_EQ(s.previewChanged + s.appIdChanged + s.titleChanged + s.visibilityChanged + s.typeChanged +
                           s.tagsChanged,
                       0);
             EXPECT_TRUE(s.tags.empty());
         }},
        {"A74 on an existing item clears the file too", true,
         [](VaporhubPublishing& t) {
             t.A(55, {T(u"/data/a.map"), T(u"a.map"), 0});
             t.A(62, {T(u"Title")});
             t.A(74);
         },
         [](const ApiSessionUGCPublish& s) { EXPECT_EQ(s.fileChanged + s.titleChanged, 0); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.modify) A(54, {77, T(u"staging")});
        else A(53, {T(u"staging")});
        // An assertion and not an expectation, since the lines after it read through the pointer.
        ASSERT_NE(Staged(), nullptr);
        EXPECT_EQ(Staged()->modifyExisting, row.modify ? 1 : 0);
        EXPECT_EQ(Staged()->contentId, row.modify ? 77u : 0u);
        row.act(*this);
        row.check(*Staged());
        A(52);
        EXPECT_EQ(Staged(), nullptr);
    }
    // Dropping posts nothing.
    EXPECT_EQ(Tick(), Raised{});
}

TEST_F(VaporhubPublishing, TagsAreSplitAddedOnceAndRemoved) {
    // A comma ends a tag. Text before a comma counts even when empty, so "a,,b" gives three tags
    // and "," gives one empty tag; nothing after the last comma adds none, so "a,b," gives two.
    // Repeats are dropped with case regarded: "a,b,a" gives two, and "A,a" keeps both.
    const std::pair<std::u16string, Tags> splits[] = {
        {u"a,b,a", {u"a", u"b"}},
        {u"a,,b", {u"a", u"", u"b"}},
        {u"a,b,", {u"a", u"b"}},
        {u",", {u""}},
        {u"", {}},
        {u"A,a", {u"A", u"a"}},
    };
    for (const auto& [text, tags] : splits) {
        SCOPED_TRACE(WideToUtf8(text));
        // Staging again under the same id replaces the session of the round before, so each text
        // starts with no tags.
        A(53, {T(u"tags")});
        A(69, {T(text)});
        // Holds for the empty text too: it adds no tag but still marks the tags as changed.
        EXPECT_EQ(Staged()->tagsChanged, 1);
        EXPECT_EQ(Staged()->TagTexts(), tags);
    }
    // A69 adds to what is staged; A70 adds one, not twice.
    A(53, {T(u"tags")});
    A(70, {T(u"x")});
    // Traced: "x" is staged, "y,x" adds only "y" behind it, and the following A70 finds "y"
    // present. The order is that of first arrival, "x" then "y".
    A(69, {T(u"y,x")});
    A(70, {T(u"y")});
    EXPECT_EQ(Staged()->TagTexts(), (Tags{u"x", u"y"}));
    // A71 and A72 leave the flag as it is.
    A(71, {T(u"x")});
    A(71, {T(u"none")});
    EXPECT_EQ(Staged()->TagTexts(), Tags{u"y"});
    A(72);
    EXPECT_TRUE(Staged()->tags.empty());
    EXPECT_EQ(Staged()->tagsChanged, 1);
    // At most 1025 tags.
    for (int i = 0; i < 1030; ++i) A(70, {T(FormatInteger(i))});
    ASSERT_EQ(Staged()->tags.size(), 1025u);
    EXPECT_EQ(Staged()->TagTexts().back(), u"1024");
}

TEST_F(VaporhubPublishing, StagingNeedsAStagedSessionThatTakesChanges) {
    // Nothing staged: nothing happens.
    A(62, {T(u"Title")});
    A(75);
    EXPECT_EQ(Staged(), nullptr);
    EXPECT_TRUE(Object().sessions.empty());
    // Only the start tests the client: without it nothing is staged.
    Module().steam.ready = false;
    // The client is marked as not ready only around this start; the flag is put back at once, as
    // the rest of the test needs a start that works.
    A(53, {T(u"s")});
    EXPECT_EQ(Staged(), nullptr);
    Module().steam.ready = true;
    // A55 with an empty local path fails the staged session at once: C53
    // with 29 on the next pass, and no further change is taken.
    A(53, {T(u"s")});
    A(55, {T(u""), T(u"a.map"), 0});
    ASSERT_NE(Staged(), nullptr);
    // Done and still staged are not at odds: the failed session remains the pending one until it
    // is uploaded or dropped. Its failure is reported from there, without its ever having been in
    // the list.
    EXPECT_TRUE(Staged()->IsDone());
    A(62, {T(u"Title")});
    EXPECT_EQ(Staged()->titleChanged, 0);
    EXPECT_EQ(Tick(), Raised{kC53Failure});
    EXPECT_EQ(Object().lastUGCSessionId, u"s");
    EXPECT_EQ(LastError(), u"statusErrorInvalidSourceFile");
    // Uploaded, it runs no step and the pump lets it go.
    A(75);
    // The failure was reported while the session was staged, so the pass after the upload raises
    // nothing a second time and only empties the list.
    EXPECT_EQ(Object().sessions.size(), 1u);
    EXPECT_EQ(Tick(), Raised{});
    EXPECT_TRUE(Object().sessions.empty());
    EXPECT_EQ(Count("PublishWorkshopFile"), 0u);
}

// ---- a new item ----

TEST_F(VaporhubPublishing, ANewItemFromALocalFileWithAnAutomaticPreview) {
    const std::u16string map = Local("data/level1.map", "map bytes");
    const std::u16string shot = Local("data/shot.jpg", "jpeg bytes");
    A(53, {T(u"level one")});
    A(55, {T(map), T(u""), 0});
    A(58, {T(shot), T(u""), 0});
    A(61, {0});
    A(62, {T(u"Level One")});
    A(63, {T(u"The first level")});
    A(66, {1});
    A(69, {T(u"maps,easy")});
    // Staged, the session is not in the list.
    EXPECT_EQ(C(kC50Active, {T(u"level one")}), 0);
    // 100 is also the answer for an id that is not in the list. The same value comes back at the
    // end of this test, once the finished session has been removed.
    EXPECT_EQ(E(kE54Percent, {T(u"level one")}), 100);
    A(75);
    EXPECT_EQ(Staged(), nullptr);
    EXPECT_EQ(C(kC50Active, {T(u"level one")}), 1);
    EXPECT_EQ(C(kC50Active, {T(u"")}), 1);
    EXPECT_EQ(C(kC50Active, {T(u"other")}), 0);
    // The percentage seen at each pass: rising multiples of 4 up to 76, then
    // 100 once the session has finished.
    std::vector<intptr_t> percents{E(kE54Percent, {T(u"level one")})};
    Raised raised;
    for (int i = 0; i < 20 && raised.empty(); ++i) {
        raised = Tick();
        if (raised.empty()) percents.push_back(E(kE54Percent, {T(u"level one")}));
    }
    EXPECT_EQ(raised, Raised{kC52Success});
    for (size_t i = 0; i < percents.size(); ++i) {
        EXPECT_EQ(percents[i] % 4, 0) << i;
        EXPECT_LE(percents[i], 76) << i;
        if (i) {
            EXPECT_GE(percents[i], percents[i - 1]) << i;
        }
    }
    EXPECT_EQ(percents.back(), 76);
    EXPECT_EQ(Object().lastUGCSessionId, u"level one");
    EXPECT_EQ(Object().lastStatus, 1);
    EXPECT_EQ(C(kC52Success, {T(u"level one")}), 1);
    EXPECT_EQ(C(kC52Success, {T(u"")}), 1);
    EXPECT_EQ(C(kC52Success, {T(u"other")}), 0);
    // The cloud files: the file's own name, the preview named after it.
    EXPECT_TRUE(InCloud("level1.map"));
    // The preview's name is the content file's name without its extension, then "_preview", then
    // the extension of the preview's own file: "level1.map" and "shot.jpg" give
    // "level1_preview.jpg".
    EXPECT_TRUE(InCloud("level1_preview.jpg"));
    // Each copy ended inside its start, and the steps went on from there:
    // each part copied and shared once.
    EXPECT_EQ(Count("FileWrite(name=\"level1_preview.jpg\", size=10) = 1"), 1u);
    EXPECT_EQ(Count("FileWrite(name=\"level1.map\", size=9) = 1"), 1u);
    EXPECT_EQ(Count("FileShare(name=\"level1_preview.jpg\")"), 1u);
    EXPECT_EQ(Count("FileShare(name=\"level1.map\")"), 1u);
    EXPECT_EQ(Count("SteamRemoteStorage.PublishWorkshopFile(file=\"level1.map\", preview=\"level1_preview.jpg\", "
                    "app=1000, title=\"Level One\", description=\"The first level\", visibility=1, "
                    "tags=[\"maps\", \"easy\"], type=0)"),
              1u);
    // Finished, it has left the list at the pass that reported it.
    EXPECT_TRUE(Object().sessions.empty());
    EXPECT_EQ(E(kE54Percent, {T(u"level one")}), 100);
    // The client holds the item with its title, tags and files.
    const auto details = Details(LastPublishedId());
    EXPECT_EQ(details.result, 1);
    EXPECT_STREQ(details.title, "Level One");
    EXPECT_STREQ(details.description, "The first level");
    EXPECT_STREQ(details.tags, "maps,easy");
    EXPECT_STREQ(details.fileName, "level1.map");
    EXPECT_EQ(details.fileSize, 9);
    EXPECT_EQ(details.previewFileSize, 10);
    EXPECT_EQ(details.visibility, 1);
}

TEST_F(VaporhubPublishing, AnAutomaticNameTakesTheNextNumberWhenTaken) {
    // Both names that would be chosen are taken beforehand. The number goes before the extension,
    // so "level1.map" becomes "level12.map", which is "level1" and a 2. The preview is still named
    // after the local file and not after the new cloud name, hence "level1_preview2.jpg".
    Cloud("level1_preview.jpg", "old");
    Cloud("level1.map", "old map");
    const std::u16string map = Local("level1.map", "map bytes");
    const std::u16string shot = Local("shot.jpg", "jpeg bytes");
    A(53, {T(u"s")});
    A(55, {T(map), T(u""), 0});
    A(58, {T(shot), T(u""), 0});
    A(75);
    EXPECT_EQ(RunToOutcome(), Raised{kC52Success});
    // No A61, A62 or A63 was run here, so the application id goes out as 0 and the texts as none.
    EXPECT_EQ(Count("PublishWorkshopFile(file=\"level12.map\", preview=\"level1_preview2.jpg\", app=0, "
                    "title=(none), description=(none), visibility=0, tags=[], type=0)"),
              1u);
    // Overwriting allowed: the names themselves.
    A(53, {T(u"t")});
    A(55, {T(map), T(u""), 1});
    A(58, {T(shot), T(u""), 1});
    A(75);
    EXPECT_EQ(RunToOutcome(), Raised{kC52Success});
    EXPECT_EQ(Count("PublishWorkshopFile(file=\"level1.map\", preview=\"level1_preview.jpg\""), 1u);
}

TEST_F(VaporhubPublishing, AnExistingCloudFileIsSharedWithoutACopy) {
    Cloud("ready.map", "map in the cloud");
    Cloud("ready.jpg", "preview in the cloud");
    A(53, {T(u"s")});
    A(56, {T(u"ready.map")});
    A(59, {T(u"ready.jpg")});
    // The two Cloud() calls above wrote through the client. Without clearing the log, their
    // FileWrite lines would be counted as copies made by the upload.
    OnlineClientClearLog();
    A(75);
    EXPECT_EQ(RunToOutcome(), Raised{kC52Success});
    EXPECT_EQ(Count("FileWrite("), 0u);
    EXPECT_EQ(Count("FileShare(name=\"ready.map\")"), 1u);
    EXPECT_EQ(Count("FileShare(name=\"ready.jpg\")"), 1u);
    EXPECT_EQ(Count("PublishWorkshopFile(file=\"ready.map\", preview=\"ready.jpg\""), 1u);
    // A cloud file that is not there: the share fails with 21.
    A(53, {T(u"t")});
    A(56, {T(u"gone.map")});
    A(75);
    EXPECT_EQ(RunToOutcome(), Raised{kC53Failure});
    EXPECT_EQ(Object().lastStatus, 21);
}

TEST_F(VaporhubPublishing, ATypeAloneIsAChangeOfANewItem) {
    // A lone type passes the test for changes, where a lone application id does not: that one is
    // in the failure table below with status 7.
    A(53, {T(u"s")});
    A(67, {1});
    A(75);
    // It gets past the first step to the publish, which the client refuses
    // for want of a file.
    EXPECT_EQ(RunToOutcome(), Raised{kC53Failure});
    EXPECT_EQ(Count("PublishWorkshopFile(file=\"\", preview=(none), app=0, title=(none), description=(none), "
                    "visibility=0, tags=[], type=1)"),
              1u);
    EXPECT_EQ(Object().lastStatus, 52);
}

TEST_F(VaporhubPublishing, FailuresReportTheirStatus) {
    struct Row {
        const char* what;
        std::function<void(VaporhubPublishing&)> stage;
        ApiStatus status;
    };
    // The rows share one cloud, and files left by one row are there for the next. Rows that are
    // not about names therefore let "a.map" be named automatically: should an earlier copy hold
    // the name, the next number is taken instead of failing with 63.
    const Row rows[] = {
        {"nothing staged", [](VaporhubPublishing&) {}, 7},
        {"an app id alone is no change", [](VaporhubPublishing& t) { t.A(61, {5}); }, 7},
        {"an automatic preview without a local content file",
         [](VaporhubPublishing& t) {
             // An automatic preview name is built from the local content file. Here the content is
             // a cloud file, so there is nothing to build it from, though "ready.map" has a name
             // of its own.
             t.Cloud("ready.map", "x");
             t.A(56, {T(u"ready.map")});
             t.A(58, {T(t.Local("p.jpg", "jpeg")), T(u""), 0});
         },
         29},
        {"a given file name taken, overwriting off",
         [](VaporhubPublishing& t) {
             // A name given outright is not numbered when taken, as an automatic one would be: the
             // session fails instead.
             t.Cloud("taken.map", "x");
             t.A(55, {T(t.Local("a.map", "a")), T(u"taken.map"), 0});
         },
         63},
        {"a given preview name taken, overwriting off",
         [](VaporhubPublishing& t) {
             t.Cloud("taken.jpg", "x");
             t.A(55, {T(t.Local("a.map", "a")), T(u""), 0});
             t.A(58, {T(t.Local("p.jpg", "p")), T(u"taken.jpg"), 0});
         },
         63},
        {"a local file that is not there",
         [](VaporhubPublishing& t) { t.A(55, {T(Utf8ToWide(t.work.File("none.map"))), T(u""), 0}); }, 20},
        {"the share refused",
         [](VaporhubPublishing& t) {
             // An outcome is queued for a named operation before the upload starts, as the
             // operation is called during the passes. NoOutcome() is the base and one field is
             // changed, so each row tests one kind of failure.
             auto refused = NoOutcome();
             refused.refused = 1;
             OnlineClientQueueOutcome("FileShare", &refused);
             t.A(55, {T(t.Local("a.map", "a")), T(u""), 0});
         },
         45},
        {"the publish refused",
         [](VaporhubPublishing& t) {
             auto refused = NoOutcome();
             refused.refused = 1;
             OnlineClientQueueOutcome("PublishWorkshopFile", &refused);
             t.A(55, {T(t.Local("a.map", "a")), T(u""), 0});
         },
         52},
        {"a publish result with item 0",
         [](VaporhubPublishing& t) {
             // The outcome holds only the record's address, and the result is delivered passes
             // later, when this lambda has returned; a plain local would be gone by then. The
             // record reports success with item 0, which the module still has to treat as a failed
             // publish.
             static RemoteStoragePublishFileResult_t record{};
             record.result = 1;
             record.publishedFileId = 0;
             auto outcome = NoOutcome();
             outcome.record = &record;
             outcome.recordSize = sizeof record;
             OnlineClientQueueOutcome("PublishWorkshopFile", &outcome);
             t.A(55, {T(t.Local("a.map", "a")), T(u""), 0});
         },
         52},
        {"a publish result failed",
         [](VaporhubPublishing& t) {
             auto failed = NoOutcome();
             failed.result = 2;
             OnlineClientQueueOutcome("PublishWorkshopFile", &failed);
             t.A(55, {T(t.Local("a.map", "a")), T(u""), 0});
         },
         52},
        {"a publish result with an I/O failure",
         [](VaporhubPublishing& t) {
             auto failed = NoOutcome();
             failed.ioFailure = 1;
             OnlineClientQueueOutcome("PublishWorkshopFile", &failed);
             t.A(55, {T(t.Local("a.map", "a")), T(u""), 0});
         },
         52},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row gets an id of its own, "session 0" and on, so an id left over from the row
        // before cannot satisfy the check of the last session.
        const std::u16string id = u"session " + FormatInteger(n++);
        A(53, {T(id)});
        row.stage(*this);
        A(75);
        EXPECT_EQ(RunToOutcome(), Raised{kC53Failure});
        EXPECT_EQ(Object().lastUGCSessionId, id);
        EXPECT_EQ(Object().lastStatus, row.status);
        EXPECT_EQ(C(kC53Failure, {T(id)}), 1);
        EXPECT_EQ(C(kC53Failure, {T(u"another")}), 0);
        // The pump has let it go; nothing is left waiting.
        EXPECT_EQ(Tick(), Raised{});
        EXPECT_TRUE(Object().sessions.empty());
    }
}

// ---- an existing item ----

class VaporhubPublishingExisting : public VaporhubPublishing {
protected:
    void SetUp() override {
        VaporhubPublishing::SetUp();
        // The item is put into the client directly, without the module, with content but no
        // preview. Its old title, file name and tags are what the tests look for when a change
        // must not have been applied.
        RemoteStorageGetPublishedFileDetailsResult_t fields{};
        std::strcpy(fields.title, "Old title");
        std::strcpy(fields.fileName, "old.map");
        std::strcpy(fields.tags, "old");
        item = OnlineClientPublishItem(&fields, "old bytes", 9, nullptr, 0);
        ASSERT_NE(item, 0u);
        map = Local("new.map", "new map bytes");
        shot = Local("new.jpg", "new preview");
    }
    // Stages a change of the item: file, preview, title, tags.
    void StageChange(const std::u16string& id) {
        // Both files are staged with overwriting on. The failure table runs this once a row with
        // the same cloud names; with overwriting off, a row after the first copy would end with 63
        // and not with the status it tests.
        A(54, {static_cast<intptr_t>(item), T(id)});
        A(55, {T(map), T(u"new.map"), 1});
        A(58, {T(shot), T(u"new.jpg"), 1});
        A(62, {T(u"New title")});
        A(69, {T(u"x,y")});
    }
    // To be called before the operation is reached, since the outcome is queued and not applied to
    // a call already made.
    static void Refuse(const char* operation) {
        auto refused = NoOutcome();
        refused.refused = 1;
        OnlineClientQueueOutcome(operation, &refused);
    }

public:
    // Public so that a row's lambda can swap it for an id that does not exist.
    PublishedFileId item = 0;

protected:
    std::u16string map, shot;
};

TEST_F(VaporhubPublishingExisting, AChangeIsCommittedWhole) {
    StageChange(u"change");
    A(61, {55});
    A(67, {1});
    A(75);
    EXPECT_EQ(RunToOutcome(), Raised{kC52Success});
    EXPECT_EQ(Object().lastUGCSessionId, u"change");
    EXPECT_EQ(C(kC52Success, {T(u"change")}), 1);
    // Its details first, then the copies and shares, then the request: the
    // changes in their order; the app id and the type are not sent.
    EXPECT_EQ(Count("GetPublishedFileDetails(id=" + std::to_string(item)), 1u);
    EXPECT_EQ(Count("UpdatePublishedFileFile(request="), 1u);
    EXPECT_EQ(Count("UpdatePublishedFilePreviewFile(request="), 1u);
    EXPECT_EQ(Count("UpdatePublishedFileTitle(request="), 1u);
    EXPECT_EQ(Count("UpdatePublishedFileDescription("), 0u);
    EXPECT_EQ(Count("UpdatePublishedFileVisibility("), 0u);
    EXPECT_EQ(Count("UpdatePublishedFileTags(request=28672, tags=[\"x\", \"y\"]) = 1"), 1u);
    EXPECT_EQ(Count("PublishWorkshopFile"), 0u);
    const std::string log = OnlineClientLog();
    // The log is one text in the order of the calls, so comparing first positions compares times.
    // The comparisons chain: details before the copies, shares before the update request, then
    // file, preview, title and tags, and the commit last.
    EXPECT_LT(log.find("GetPublishedFileDetails(id="), log.find("FileWrite(name=\"new.jpg\""));
    EXPECT_LT(log.find("FileShare(name=\"new.map\")"), log.find("CreatePublishedFileUpdateRequest"));
    EXPECT_LT(log.find("UpdatePublishedFileFile"), log.find("UpdatePublishedFilePreviewFile"));
    EXPECT_LT(log.find("UpdatePublishedFilePreviewFile"), log.find("UpdatePublishedFileTitle"));
    EXPECT_LT(log.find("UpdatePublishedFileTitle"), log.find("UpdatePublishedFileTags"));
    EXPECT_LT(log.find("UpdatePublishedFileTags"), log.find("CommitPublishedFileUpdate"));
    const auto details = Details(item);
    EXPECT_STREQ(details.title, "New title");
    EXPECT_STREQ(details.fileName, "new.map");
    EXPECT_STREQ(details.tags, "x,y");
    // The sizes are those of the new local files, "new map bytes" with 13 and "new preview" with
    // 11, against 9 and no preview before the change.
    EXPECT_EQ(details.fileSize, 13);
    EXPECT_EQ(details.previewFileSize, 11);
}

TEST_F(VaporhubPublishingExisting, TheDetailsAreSharedWithARunningDownload) {
    // A held answer stays out until OnlineClientRelease(), which keeps the download's request for
    // details open while the publish is started on the same item.
    auto held = NoOutcome();
    held.held = 1;
    OnlineClientQueueOutcome("GetPublishedFileDetails", &held);
    A(162, {T(Utf8ToWide(work.File("downloads/item.map"))), 0, static_cast<intptr_t>(item)});
    // The download asks for the details at its first pass.
    EXPECT_EQ(Tick(), Raised{});
    EXPECT_EQ(Count("GetPublishedFileDetails("), 1u);
    A(54, {static_cast<intptr_t>(item), T(u"change")});
    A(62, {T(u"Shared")});
    A(75);
    EXPECT_EQ(Object().sessions.size(), 3u); // the download, its details, the publish
    // Sessions are listed in the order they were added: the second is the details request and the
    // last is the publish. The publish has to wait on that very session and not start a request of
    // its own.
    EXPECT_EQ(Object().sessions.back()->waitingOn, *std::next(Object().sessions.begin()));
    EXPECT_EQ(Tick(), Raised{});
    OnlineClientRelease(nullptr);
    Raised raised;
    // RunToOutcome() would not do here: it stops at the first pass that raises something, and that
    // may be a condition of the download. The loop gathers the conditions of all passes until the
    // publish succeeds, at most 20.
    for (int i = 0; i < 20 && std::find(raised.begin(), raised.end(), kC52Success) == raised.end(); ++i) {
        const Raised pass = Tick();
        raised.insert(raised.end(), pass.begin(), pass.end());
    }
    EXPECT_NE(std::find(raised.begin(), raised.end(), kC52Success), raised.end());
    // Counted before the next line, because Details() sends a request of its own.
    EXPECT_EQ(Count("GetPublishedFileDetails("), 1u);
    EXPECT_STREQ(Details(item).title, "Shared");
}

TEST_F(VaporhubPublishingExisting, AFailingTitleStillCommitsTheChangesBeforeIt) {
    StageChange(u"change");
    Refuse("UpdatePublishedFileTitle");
    A(75);
    EXPECT_EQ(RunToOutcome(), Raised{kC53Failure});
    EXPECT_EQ(Object().lastStatus, 34);
    EXPECT_EQ(LastError(), u"statusErrorInvalidTitle");
    EXPECT_EQ(Object().lastUGCSessionId, u"change");
    EXPECT_EQ(C(kC53Failure, {T(u"change")}), 1);
    // The tags were skipped; the commit was made all the same, and its
    // result applies the file and the preview.
    EXPECT_EQ(Count("UpdatePublishedFileTags("), 0u);
    EXPECT_EQ(Count("CommitPublishedFileUpdate(request=28672) = 0"), 0u);
    EXPECT_EQ(Count("CommitPublishedFileUpdate(request=28672)"), 1u);
    // The failure is reported without waiting for the commit's result. The extra pass shows that
    // nothing more is raised, and the callbacks are run so that the commit has been applied before
    // the item is read.
    EXPECT_EQ(Tick(), Raised{});
    SteamAPI_RunCallbacks();
    const auto details = Details(item);
    EXPECT_STREQ(details.fileName, "new.map");
    EXPECT_STREQ(details.title, "Old title");
    // The split shows the order of the changes: the file stood before the refused title and was
    // committed, while the title and the tags behind it keep their old values.
    EXPECT_STREQ(details.tags, "old");
}

TEST_F(VaporhubPublishingExisting, FailuresOfAChange) {
    struct Row {
        const char* what;
        std::function<void(VaporhubPublishingExisting&)> before;
        ApiStatus status;
    };
    const Row rows[] = {
        {"an item that does not exist", [](VaporhubPublishingExisting& t) { t.item = 999999; }, 50},
        {"no update request", [](VaporhubPublishingExisting&) { Refuse("CreatePublishedFileUpdateRequest"); }, 24},
        {"the file refused", [](VaporhubPublishingExisting&) { Refuse("UpdatePublishedFileFile"); }, 30},
        {"the preview refused", [](VaporhubPublishingExisting&) { Refuse("UpdatePublishedFilePreviewFile"); }, 32},
        {"the commit refused", [](VaporhubPublishingExisting&) { Refuse("CommitPublishedFileUpdate"); }, 53},
        {"the commit failed",
         [](VaporhubPublishingExisting&) {
             auto failed = NoOutcome();
             failed.result = 2;
             OnlineClientQueueOutcome("CommitPublishedFileUpdate", &failed);
         },
         53},
        // Last: the commit that follows carries the file, preview and title.
        {"the tags refused", [](VaporhubPublishingExisting&) { Refuse("UpdatePublishedFileTags"); }, 37},
    };
    const PublishedFileId existing = item;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The first row replaces the id, so it is put back for each row. This and the row's own
        // step have to precede StageChange(), which reads the id when it stages.
        item = existing;
        row.before(*this);
        StageChange(u"change");
        A(75);
        EXPECT_EQ(RunToOutcome(), Raised{kC53Failure});
        EXPECT_EQ(Object().lastStatus, row.status);
        EXPECT_EQ(Tick(), Raised{});
        EXPECT_TRUE(Object().sessions.empty());
        // The title tells how far a change came. A refused file or preview stops before it and a
        // failed commit applies nothing, so it stays old; only refused tags, status 37, come after
        // the title has been set and still get committed.
        EXPECT_STREQ(Details(existing).title, row.status == 37 ? "New title" : "Old title");
    }
    // Visibility and description failures, alone.
    for (const auto& [operation, status] : {std::pair{"UpdatePublishedFileDescription", 35},
                                            std::pair{"UpdatePublishedFileVisibility", 36}}) {
        SCOPED_TRACE(operation);
        // Neither a file nor a title is staged, so nothing earlier in the order can fail first,
        // and the status belongs to the refused operation. Both rounds stage the same two changes
        // and differ only in what is refused.
        A(54, {static_cast<intptr_t>(existing), T(u"alone")});
        A(63, {T(u"Text")});
        A(66, {2});
        Refuse(operation);
        A(75);
        EXPECT_EQ(RunToOutcome(), Raised{kC53Failure});
        EXPECT_EQ(Object().lastStatus, status);
    }
}

// ---- session ids ----

TEST_F(VaporhubPublishing, SessionIds) {
    // A second start with the same id replaces the staged session, and the
    // dropped one posts nothing.
    A(53, {T(u"s")});
    A(62, {T(u"first")});
    // The old address is kept for comparison only; it is not read through after the second start
    // has dropped that session.
    ApiSessionUGCPublish* first = Staged();
    A(53, {T(u"s")});
    ASSERT_NE(Staged(), nullptr);
    EXPECT_NE(Staged(), first);
    EXPECT_EQ(Staged()->titleChanged, 0);
    EXPECT_EQ(Tick(), Raised{});
    // Uploaded, its id is in use until the pump lets it go: a start with it
    // raises C51 on the next pass and leaves the staged session alone.
    Cloud("ready.map", "x");
    A(56, {T(u"ready.map")});
    // The held share keeps the uploaded session running, and with it the id "s" in use, while
    // other sessions are staged.
    auto held = NoOutcome();
    held.held = 1;
    OnlineClientQueueOutcome("FileShare", &held);
    A(75);
    // A running upload does not stand in the way of staging under another id. Only the start with
    // "s" after it is turned down, and its session "other" keeps its title.
    A(53, {T(u"other")});
    A(62, {T(u"kept")});
    ApiSessionUGCPublish* other = Staged();
    A(53, {T(u"s")});
    EXPECT_EQ(Staged(), other);
    EXPECT_EQ(Tick(), Raised{kC51InUse});
    EXPECT_EQ(Object().lastUGCSessionId, u"s");
    EXPECT_EQ(Staged()->titleChanged, 1);
    OnlineClientRelease(nullptr);
    // This success is that of "s", free to go on after the release. The session "other" was not
    // uploaded and is replaced by the next start.
    EXPECT_EQ(RunToOutcome(), Raised{kC52Success});
    // Long ids are cut to 520 characters, and so are the notifications'.
    const std::u16string longId(600, u'i');
    A(53, {T(longId)});
    EXPECT_EQ(Staged()->idText, longId.substr(0, 520));
    A(75);
    // Nothing was staged under the long id, so its upload fails. That is enough here, as the
    // failure carries the shortened id into the last session id.
    EXPECT_EQ(RunToOutcome(), Raised{kC53Failure});
    EXPECT_EQ(Object().lastUGCSessionId, longId.substr(0, 520));
    // A staged session left at the object's end is freed without a word.
    A(53, {T(u"left")});
    A(62, {T(u"x")});
    A(70, {T(u"tag")});
}

// What the module publishes, the community finds: a quick search by one of its
// tags walks the new item as the last content, with its title and tags.
TEST_F(VaporhubPublishing, APublishedItemIsFoundByASearchOfItsTag) {
    const std::u16string map = Local("data/level1.map", "map bytes");
    A(53, {T(u"level one")});
    A(55, {T(map), T(u""), 0});
    // Puts the item under the running application's id, 1000; left out, the publish would carry 0.
    A(61, {0});
    A(62, {T(u"Level One")});
    A(66, {0});
    A(69, {T(u"maps,easy")});
    A(75);
    ASSERT_EQ(RunToOutcome(), Raised{kC52Success});
    // The tag is asked for as "Easy" though it was published as "easy", so the search has to find
    // it without regard to case.
    A(76, {T(u"Easy"), T(u"found"), 0});
    ASSERT_EQ(RunToOutcome(), Raised{55});
    EXPECT_EQ(OnlineClientOpenQueryCount(), 0);
    std::vector<std::u16string> seen;
    // The texts are read while condition 57 is being raised, since the expressions speak of the
    // content the walk has reached at that moment.
    host.onCondition = [&](int32_t n) {
        if (n == 57) seen.push_back(EText(84) + u"|" + EText(98));
    };
    // Empties what the earlier passes raised, so the comparison below sees the walk alone: 57 once
    // for the one item found, then 58.
    host.raised.clear();
    A(116, {T(u"found")});
    // The callback holds references to this test's locals, so it is taken off before they go and
    // before the fixture's tear-down.
    host.onCondition = nullptr;
    EXPECT_EQ(host.raised, (Raised{57, 58}));
    EXPECT_EQ(seen, std::vector<std::u16string>{u"Level One|maps,easy"});
    EXPECT_EQ(OnlineClientOpenQueryCount(), 0);
}

} // namespace
