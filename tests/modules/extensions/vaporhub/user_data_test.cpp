// Statistics and achievements on the fake host and the client's static form:
// requesting and storing the user's data, changing achievements, saving
// their icons, the achievement loop, and the aggregated statistics.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "modules/extensions/vaporhub/account.h"
#include "modules/extensions/vaporhub/event_loop.h"
#include "modules/extensions/vaporhub/extension.h"
#include "modules/extensions/vaporhub/paths.h"
#include "modules/extensions/vaporhub/startup.h"
#include "modules/extensions/vaporhub/texts.h"
#include "modules/extensions/vaporhub/user_data.h"
#include "platform/base/time.h"
#include "quillcore/core/quillcore.h"
#include "quillcore/media/pictures/filter_manager.h"
#include "quillcore/media/pictures/picture_files.h"
#include "tests/modules/extensions/vaporhub/library_fixture.h"


namespace {

using namespace vaporhub;
using vaporhubtest::LibraryTest;
namespace fs = std::filesystem;
using Conditions = std::vector<int32_t>;

// Fixture for driving the module by routine number. SetUp starts the client, Act, Cond and Expr
// call the kit's routines on the object, and Tick lets answers arrive. An outcome is queued before
// the action whose client call takes it. Conditions reach the host in two lists: 13, 14, 17 to 20
// and 74 to 76 are expected in host.raised, while 15, 16, 22 and 23 are expected in host.queued.
class VaporhubUserData : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so without this
        // check the start-up below would run on a half-made fixture.
        if (HasFatalFailure()) return;
        // A test may leave this state changed (some below clear ready), so each start begins from
        // default values.
        Module().steam = SteamState{};
        StartSteam(0, 0);
        ASSERT_TRUE(Module().steam.ready);
        ASSERT_TRUE(OnlineClientDefineStat("kills", kStatInteger, 0));
        ASSERT_TRUE(OnlineClientDefineStat("distance", kStatFloat, 0));
        ASSERT_TRUE(OnlineClientDefineStat("rate", kStatAverageRate, 0));
        // Names double as display names, with an empty description, not hidden, icon at hand. The
        // loop tests expect the achievements in this order of definition, and the count in
        // Expressions includes these three.
        for (const char* name : {"first", "second", "third"})
            ASSERT_TRUE(OnlineClientDefineAchievement(name, name, "", false, kIconReady));
        Tick(); // the first tick's start-up conditions
        // Tests compare the complete lists, so both must start empty.
        host.raised.clear();
        host.queued.clear();
    }
    // Ticks until the object has no session left (at most a few).
    void Settle() {
        // Two ticks run even with no session left, since a result can be announced a tick after
        // the action. The limit of six ends the wait for a session whose answer never comes, which
        // some tests set up on purpose.
        for (int i = 0; i < 6 && (i < 2 || !Object().sessions.empty()); ++i) Tick();
    }
    // The routine gets a bare pointer with no length, so a list passed here must hold as many
    // values as that routine reads; it replaces the three default zeros and is not padded. A
    // number missing from the table throws through at().
    intptr_t Act(int n, std::vector<intptr_t> values = {0, 0, 0}) {
        return Kit()->actionRoutines.at(n)(Object(), values.data());
    }
    intptr_t Cond(int n, std::vector<intptr_t> values = {0}) {
        return Kit()->conditionRoutines.at(n)(Object(), values.data());
    }
    intptr_t Expr(int n, std::vector<intptr_t> values = {0, 0}) {
        return Kit()->expressionRoutines.at(n)(Object(), values.data());
    }
    // The routine returns a text as a pointer inside an intptr_t. Null becomes an empty string, so
    // a test using this can't tell the two apart.
    std::u16string ExprText(int n, std::vector<intptr_t> values = {0, 0}) {
        const auto* text = reinterpret_cast<const char16_t*>(Expr(n, std::move(values)));
        return text ? std::u16string(text) : std::u16string();
    }
    // Float results come back as the bits of the float in the integer, not as a converted number;
    // FloatBits does the reverse for parameters.
    float ExprFloat(int n, std::vector<intptr_t> values = {0, 0}) { return BitsFloat(Expr(n, std::move(values))); }
    // A text parameter that lives as long as the test.
    intptr_t T(const std::u16string& text) {
        // Each string has its own allocation because the vector moves its elements as it grows. A
        // short string held directly in it would take its characters along and leave earlier
        // parameters dangling.
        texts_.push_back(std::make_unique<std::u16string>(text));
        return reinterpret_cast<intptr_t>(texts_.back()->c_str());
    }
    // Counts over the log so far, so expected numbers add up through a test rather than starting
    // again after each step.
    static int Count(const std::string& text) {
        const std::string log = OnlineClientLog();
        int n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    }
    // The client accepts the call and later answers it with this result.
    static void QueueResult(const char* operation, int32_t result) {
        OnlineClientOutcome o{};
        o.result = result;
        OnlineClientQueueOutcome(operation, &o);
    }
    // The call itself is turned down, so no answer follows. For a store or a global request the
    // action reports the failure before it returns; for user data it shows at the next tick.
    static void QueueRefusal(const char* operation) {
        OnlineClientOutcome o{};
        o.refused = 1;
        OnlineClientQueueOutcome(operation, &o);
    }
    // The call is accepted, but its answer stays back until OnlineClientRelease names the same
    // operation. This keeps a session waiting across ticks.
    static void QueueHeld(const char* operation) {
        OnlineClientOutcome o{};
        o.held = 1;
        OnlineClientQueueOutcome(operation, &o);
    }

    // Members are destroyed in reverse order, so the scoped clock, which holds this one's address,
    // must stay declared after it.
    plat::FakeClock clock_{0};
    plat::ScopedClock scopedClock_{&clock_};

private:
    std::vector<std::unique_ptr<std::u16string>> texts_;
};

// ---- user data ----

TEST_F(VaporhubUserData, RequestsJoinAndEndWithTheAnswer) {
    // The second request finds the first one's session still open and joins it: one session, one
    // client call and, below, one condition 13.
    Act(15);
    Act(15);
    EXPECT_EQ(Object().sessions.size(), 1u);
    EXPECT_EQ(Count("RequestCurrentStats()"), 1);
    Tick();
    EXPECT_EQ(host.raised, Conditions{13});
    EXPECT_TRUE(Cond(13));
    Tick();
    EXPECT_EQ(host.raised, Conditions{13}) << "once";
    EXPECT_EQ(Object().lastStatus, 0);

    // A failed answer: condition 14 and its text.
    QueueResult("stats", kResultFail);
    Act(15);
    Tick();
    EXPECT_EQ(host.raised, (Conditions{13, 14}));
    EXPECT_EQ(Object().lastStatus, 42);
    EXPECT_EQ(ExprText(26), u"statusErrorFailedToRequestUserData");

    // An answer for another application is not this one's.
    UserStatsReceived_t other{};
    // The result is OK, so the application id alone can make the session ignore this record.
    other.gameId = Module().steam.appId + 1;
    other.result = kResultOK;
    OnlineClientOutcome o{};
    o.record = &other;
    o.recordSize = sizeof other;
    OnlineClientQueueOutcome("stats", &o);
    Act(15);
    // The session stays open, so this runs the full six ticks and shows that waiting raises
    // neither 13 nor 14.
    Settle();
    EXPECT_EQ(host.raised, (Conditions{13, 14}));
    EXPECT_EQ(Object().sessions.size(), 1u) << "still waiting";
    Act(15);
    // The three calls are the joined pair at the start, the failed request and the one answered
    // for the other application. The request just made adds none.
    EXPECT_EQ(Count("RequestCurrentStats()"), 3) << "joined the waiting one";

    // A request the client refuses fails at once.
    Object().sessions.front()->Finish(kStatusSuccess);
    Settle();
    host.raised.clear();
    QueueRefusal("stats");
    Act(15);
    Tick();
    EXPECT_EQ(host.raised, Conditions{14});
}

TEST_F(VaporhubUserData, TheStoreGuardAndItsOutcomes) {
    // statsStorePending is the guard: the first store sets it, the second returns without a client
    // call, and the answer clears it.
    Act(16);
    Act(16);
    EXPECT_EQ(Count("StoreStats()"), 1) << "one store at a time";
    EXPECT_TRUE(Object().statsStorePending);
    Tick();
    EXPECT_EQ(host.queued, Conditions{15});
    EXPECT_FALSE(Object().statsStorePending);

    QueueResult("store", kResultFail);
    Act(16);
    Tick();
    EXPECT_EQ(host.queued, (Conditions{15, 16}));

    // Result 8: the waiting request is answered as read, nothing is queued.
    QueueHeld("stats");
    // With its own answer held back, the request can get the 13 expected below only from the
    // store's answer.
    Act(15);
    QueueResult("store", kResultInvalidParam);
    Act(16);
    Tick();
    EXPECT_EQ(host.queued, (Conditions{15, 16}));
    EXPECT_EQ(host.raised, Conditions{13});
    EXPECT_FALSE(Object().statsStorePending);

    // A store the client refuses leaves nothing pending.
    QueueRefusal("store");
    Act(16);
    // No tick has run since the action, so the refused store queued its 16 itself.
    EXPECT_EQ(host.queued, (Conditions{15, 16, 16}));
    EXPECT_FALSE(Object().statsStorePending);
    Act(16);
    // Six store actions have followed one another with five calls: only the second was stopped by
    // the guard. The refused call counts too, as the client logged it.
    EXPECT_EQ(Count("StoreStats()"), 5);
    EXPECT_TRUE(host.raised == Conditions{13});
}

TEST_F(VaporhubUserData, AStatSetStoredAndRequestedAgainThroughThePump) {
    const intptr_t kills = T(u"kills"), distance = T(u"distance"), rate = T(u"rate"), none = T(u"none");
    Act(17, {kills, 12});
    Act(18, {distance, FloatBits(2.5f)});
    // An average rate is set from an amount and a duration: 30.0 over 4.0 reads back as 7.5.
    Act(19, {rate, FloatBits(30.0f), FloatBits(4.0f)});
    EXPECT_EQ(Expr(7, {kills}), 12);
    EXPECT_EQ(ExprFloat(8, {distance}), 2.5f);
    EXPECT_EQ(ExprFloat(8, {rate}), 7.5f);
    // Each form falls back on the other: truncated toward zero, or converted.
    EXPECT_EQ(Expr(7, {distance}), 2);
    EXPECT_EQ(ExprFloat(8, {kills}), 12.0f);
    EXPECT_EQ(Expr(7, {none}), 0);
    EXPECT_EQ(ExprFloat(8, {none}), 0.0f);
    // Truncation, not rounding down: -3.75 gives -3, where a floor would give -4.
    Act(18, {distance, FloatBits(-3.75f)});
    EXPECT_EQ(Expr(7, {distance}), -3);
    Act(18, {distance, FloatBits(1e20f)});
    EXPECT_EQ(Expr(7, {distance}), INT32_MAX) << "saturated";

    Act(17, {kills, 12});
    Act(16);
    Tick();
    EXPECT_EQ(host.queued, Conditions{15});
    // Changed after the store, so 99 exists only in the local data, and the request below replaces
    // it with the stored 12.
    Act(17, {kills, 99}); // not stored
    Act(15);
    Tick();
    EXPECT_EQ(host.raised, Conditions{13});
    EXPECT_EQ(Expr(7, {kills}), 12) << "the stored value came back";

    // Clearing the stats keeps the achievements; clearing all data does not.
    ASSERT_TRUE(OnlineClientSetAchieved("first", true));
    // Action 20 clears statistics alone, so "first" stays achieved; action 27 further down clears
    // both.
    Act(20);
    EXPECT_EQ(Expr(7, {kills}), 0);
    EXPECT_EQ(Expr(12, {T(u"first")}), 1);
    Act(17, {kills, 5});
    Act(27);
    EXPECT_EQ(Expr(7, {kills}), 0);
    EXPECT_EQ(Expr(12, {T(u"first")}), 0);
}

// ---- achievements ----

TEST_F(VaporhubUserData, ChangingAchievements) {
    struct Case {
        const char* what;
        std::vector<const char*> achieved; // before
        int action;
        const char16_t* name;
        Conditions raised;
        ApiStatus status;             // lastStatus after (0: untouched)
        const char16_t* lastName;     // lastAchievementName after
        std::vector<const char*> after; // achieved after
    };
    // Toggling (157) looks at the current state and then ends as an unlock or a reset does. A
    // failure keeps the name that was asked for, while a successful reset empties it: "reset not
    // achieved" leaves "first", "reset" leaves "". Status 18 stands with the undefined names, 9
    // with achievements already in the state asked for.
    const Case cases[] = {
        {"unlock undefined", {}, 22, u"nothing", {76}, 18, u"nothing", {}},
        {"unlock achieved", {"first"}, 22, u"first", {76}, 9, u"first", {"first"}},
        {"unlock", {}, 22, u"second", {18}, 0, u"second", {"second"}},
        {"reset not achieved", {}, 24, u"first", {76}, 9, u"first", {}},
        {"reset undefined", {}, 24, u"nothing", {76}, 18, u"nothing", {}},
        {"reset", {"first", "third"}, 24, u"first", {75}, 0, u"", {"third"}},
        {"toggle on", {}, 157, u"third", {18}, 0, u"third", {"third"}},
        {"toggle off", {"third"}, 157, u"third", {75}, 0, u"", {}},
        {"toggle undefined", {}, 157, u"nothing", {76}, 18, u"nothing", {}},
        {"reset all with none", {}, 26, u"", {76}, 9, u"", {}},
        {"reset all", {"first", "second"}, 26, u"", {75}, 0, u"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share one object and client, so the starting state is rebuilt for each. It is
        // set in the client directly, because going through the actions would raise conditions and
        // open sessions.
        for (const char* name : {"first", "second", "third"}) ASSERT_TRUE(OnlineClientSetAchieved(name, false));
        for (const char* name : c.achieved) ASSERT_TRUE(OnlineClientSetAchieved(name, true));
        Object().lastStatus = 0;
        // A marker no row expects, so an empty name afterwards proves that the reset cleared it.
        Object().lastAchievementName = u"before";
        host.raised.clear();
        Act(c.action, {T(c.name)});
        Settle();
        EXPECT_EQ(host.raised, c.raised);
        EXPECT_EQ(Object().lastStatus, c.status);
        EXPECT_EQ(Object().lastAchievementName, c.lastName);
        EXPECT_EQ(ExprText(19), c.lastName);
        for (const char* name : {"first", "second", "third"}) {
            const bool expected = std::find_if(c.after.begin(), c.after.end(), [&](const char* n) {
                                      return std::string(n) == name;
                                  }) != c.after.end();
            EXPECT_EQ(Expr(12, {T(Utf8ToWide(name))}), expected ? 1 : 0) << name;
        }
        EXPECT_TRUE(Object().sessions.empty());
    }
    // An empty parameter matches any name; a reset carries none.
    EXPECT_EQ(Cond(75, {T(u"")}), 1);
    EXPECT_EQ(Cond(75, {T(u"first")}), 0);
    EXPECT_EQ(Cond(24, {T(u"")}), 1);
}

TEST_F(VaporhubUserData, AnUnlockWaitsForItsStoredRecord) {
    clock_.Set(7300);
    // The second unlock of the same name joins the first, so 18 is raised once.
    Act(22, {T(u"first")});
    Act(22, {T(u"first")});
    EXPECT_EQ(Object().sessions.size(), 1u);
    Tick(); // the store's answer, which announces the unlock
    EXPECT_EQ(host.queued, Conditions{15});
    EXPECT_TRUE(host.raised.empty());
    Tick();
    EXPECT_EQ(host.raised, Conditions{18});
    EXPECT_EQ(Cond(18, {T(u"first")}), 1);
    EXPECT_EQ(Cond(18, {T(u"second")}), 0);
    EXPECT_EQ(Cond(24, {T(u"first")}), 1);
    // The unlock time is the client's own time; an achievement that isn't unlocked gives 0.
    EXPECT_EQ(Expr(13, {T(u"first")}), static_cast<intptr_t>(OnlineClientUnixTime()));
    EXPECT_EQ(Expr(13, {T(u"second")}), 0);

    // A progress record for a waiting unlock: 59. Progress itself raises nothing.
    QueueHeld("achievement");
    Act(22, {T(u"second")});
    Settle();
    host.raised.clear();
    // The progress record carries the name the held unlock is waiting for, but it is no unlock, so
    // the session ends with failure 59 instead of going on waiting.
    Act(23, {T(u"second"), 3, 10});
    EXPECT_EQ(Count("IndicateAchievementProgress(name=\"second\", current=3, maximum=10) = 1"), 1);
    Tick();
    EXPECT_EQ(host.raised, Conditions{76});
    EXPECT_EQ(Object().lastStatus, 59);
    EXPECT_EQ(Object().lastAchievementName, u"second");
    OnlineClientRelease("achievement");
    Settle();
    EXPECT_EQ(host.raised, Conditions{76}) << "the late unlock record finds it done";
    // No unlock waits for "third", so its progress record has no session to end.
    Act(23, {T(u"third"), 1, 2});
    Settle();
    EXPECT_EQ(host.raised, Conditions{76});
}

TEST_F(VaporhubUserData, AResetSharesARunningRequest) {
    ASSERT_TRUE(OnlineClientSetAchieved("first", true));
    // Two held outcomes, so that a second stats call, should the reset make one, is held back as
    // well.
    QueueHeld("stats");
    QueueHeld("stats");
    Act(15);
    Act(24, {T(u"first")});
    Act(26); // nothing else achieved: 9
    EXPECT_EQ(Object().sessions.size(), 4u) << "the request, the reset, its own request, reset all";
    Tick();
    EXPECT_EQ(host.raised, Conditions{76});
    OnlineClientRelease("stats");
    Settle();
    // One release ends both waits. The user's request raises 13, and the reset then raises 75; the
    // request the reset opened for itself adds no 13 of its own.
    EXPECT_EQ(host.raised, (Conditions{76, 13, 75}));
    EXPECT_TRUE(Object().sessions.empty());
    // Finished sessions have been purged as well, not just moved from the object to the release
    // list.
    EXPECT_TRUE(PendingReleaseList().empty());
}

TEST_F(VaporhubUserData, Expressions) {
    // The client's texts are UTF-8 and the expressions return UTF-16, so the accented letters
    // check the conversion.
    ASSERT_TRUE(OnlineClientDefineAchievement("hid", "Hidden one", "Find the \xC3\xA9t\xC3\xA9", true, kIconReady));
    EXPECT_EQ(ExprText(9, {T(u"hid")}), u"Hidden one");
    EXPECT_EQ(ExprText(10, {T(u"hid")}), u"Find the \u00E9t\u00E9");
    EXPECT_EQ(Expr(11, {T(u"hid")}), 1);
    EXPECT_EQ(Expr(11, {T(u"first")}), 0);
    EXPECT_EQ(ExprText(9, {T(u"nothing")}), u"");
    // The three achievements of the fixture and the one defined here.
    EXPECT_EQ(Expr(106), 4);

    // Is unlocked needs the connection; the expression answers from the local data.
    ASSERT_TRUE(OnlineClientSetAchieved("first", true));
    EXPECT_EQ(Cond(21, {T(u"first")}), 1);
    EXPECT_EQ(Cond(21, {T(u"second")}), 0);
    SteamServersDisconnected_t off{};
    ASSERT_TRUE(OnlineClientPost(off.kCallbackId, &off, sizeof off));
    Tick();
    EXPECT_EQ(Cond(21, {T(u"first")}), 0);
    EXPECT_EQ(Expr(12, {T(u"first")}), 1);

    // Not ready: nothing answers.
    Module().steam.ready = false;
    EXPECT_EQ(Expr(12, {T(u"first")}), 0);
    EXPECT_EQ(Expr(106), 0);
    EXPECT_EQ(ExprText(9, {T(u"hid")}), u"");
    Act(22, {T(u"second")});
    // A loop started while not ready doesn't even raise its finish condition 74, unlike a loop
    // over no achievements.
    Act(21);
    EXPECT_TRUE(Object().sessions.empty());
    EXPECT_TRUE(host.raised.empty());
}

// ---- icons ----

TEST_F(VaporhubUserData, SavingIcons) {
    LoadFilters();
    ASSERT_TRUE(OnlineClientDefineAchievement("fetched", "", "", false, kIconFetching));
    ASSERT_TRUE(OnlineClientDefineAchievement("none", "", "", false, kIconNone));
    // A plain file standing where the "unwritable" row needs a folder, so the save can't create
    // its path and fails with 43.
    std::ofstream(work.File("plainfile")) << "x";
    struct Case {
        const char* what;
        const char16_t* name;
        std::string path; // relative to the work folder; empty: "temp:"
        Conditions raised;
        ApiStatus status;
        std::string file; // written (relative), empty: none
    };
    // A path that names a folder gets "achievement-", the achievement's name and ".png" added, as
    // the second row shows. "fetching" has no image yet when asked; the save waits for it and then
    // ends like "ready".
    const Case cases[] = {
        {"ready", u"first", "ready.png", {19}, 0, "ready.png"},
        {"a folder", u"second", "icons", {19}, 0, "icons/achievement-second.png"},
        {"fetching", u"fetched", "fetched.png", {19}, 0, "fetched.png"},
        {"no icon", u"none", "none.png", {20}, 19, ""},
        {"undefined", u"nothing", "nothing.png", {20}, 18, ""},
        {"unwritable", u"third", "plainfile/sub/x.png", {20}, 43, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.raised.clear();
        Object().lastStatus = 0;
        const std::u16string path = Utf8ToWide(work.File(c.path));
        Act(25, {T(c.name), T(path)});
        Settle();
        EXPECT_EQ(host.raised, c.raised);
        EXPECT_EQ(Object().lastStatus, c.status);
        EXPECT_EQ(Object().lastAchievementName, c.name);
        // A failed save still records the path it was asked for, so that path is the one expected
        // when no file was written.
        const std::u16string written = c.file.empty() ? path : Utf8ToWide(work.File(c.file));
        EXPECT_EQ(Object().lastSavedImagePath, written);
        if (!c.file.empty()) EXPECT_TRUE(fs::exists(work.File(c.file)));
        else EXPECT_FALSE(fs::exists(WideToUtf8(path)));
    }
    // These conditions compare with the last save, which was the failed one of "third"; the
    // earlier success of "fetched" no longer matches.
    EXPECT_EQ(Cond(19, {T(u"fetched")}), 0);
    EXPECT_EQ(Cond(20, {T(u"third")}), 1);

    // "temp:" alone: the module's temporary folder, made by the save.
    Act(25, {T(u"first"), T(u"temp:")});
    Settle();
    const std::u16string expected = BuildTempFolderPath(u"", true) + u"/achievement-first.png";
    EXPECT_EQ(Object().lastSavedImagePath, expected);

    // The file reads back through the PNG filter: the client's icon image.
    const int32_t icon = SteamUserStats()->GetAchievementIcon("first");
    std::vector<uint8_t> rgba(64 * 64 * 4);
    ASSERT_TRUE(SteamUtils()->GetImageRGBA(icon, rgba.data(), static_cast<int32_t>(rgba.size())));
    cSurfaceHandle loaded;
    ASSERT_EQ(Picture_LoadFileW(host.services.imageFilters, expected.c_str(), &loaded, nullptr, 0), 1);
    ASSERT_EQ(loaded.GetWidth(), 64);
    ASSERT_EQ(loaded.GetHeight(), 64);
    // Differences are counted and checked once, so a wrong image gives one failure instead of up
    // to 4096.
    int wrong = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint8_t* p = &rgba[(static_cast<size_t>(y) * 64 + x) * 4];
            uint32_t colour = 0;
            loaded.GetPixel(x, y, &colour);
            // The surface's colour has red in the lowest byte, then green, then blue: bytes 1, 2,
            // 3 make 0x030201. The fourth byte, alpha, is not compared.
            if (colour != (p[0] | (p[1] << 8) | (static_cast<uint32_t>(p[2]) << 16))) ++wrong;
        }
    EXPECT_EQ(wrong, 0);
}

TEST_F(VaporhubUserData, AFetchedIconServesOnlyItsWaitingSaves) {
    LoadFilters();
    ASSERT_TRUE(OnlineClientDefineAchievement("fetched", "", "", false, kIconFetching));
    QueueHeld("icon");
    Act(25, {T(u"fetched"), T(Utf8ToWide(work.File("a.png")))});
    // A save already waits for this achievement, so this one joins it and its own path is dropped:
    // b.png is never written.
    Act(25, {T(u"fetched"), T(Utf8ToWide(work.File("b.png")))}); // same id: joins
    // This icon is ready and needs no fetch, so the single 19 after the next tick belongs to
    // c.png.
    Act(25, {T(u"first"), T(Utf8ToWide(work.File("c.png")))});
    Tick();
    EXPECT_EQ(host.raised, Conditions{19});
    // A record for another name continues nothing.
    UserAchievementIconFetched_t other{};
    // The name begins with the waiting one and the icon is valid, so only a comparison of the
    // whole name turns this record away.
    std::strcpy(other.name, "fetchedx");
    other.icon = SteamUserStats()->GetAchievementIcon("first");
    ASSERT_TRUE(OnlineClientPost(other.kCallbackId, &other, sizeof other));
    Tick();
    EXPECT_EQ(host.raised, Conditions{19});
    OnlineClientRelease("icon");
    Settle();
    EXPECT_EQ(host.raised, (Conditions{19, 19}));
    EXPECT_TRUE(fs::exists(work.File("a.png")));
    EXPECT_FALSE(fs::exists(work.File("b.png")));
}

// ---- the loop ----

TEST_F(VaporhubUserData, LoopingThroughAchievements) {
    std::vector<std::u16string> seen;
    // The handler runs while the condition is being raised, inside the pass, so it sees the
    // achievement the loop is at.
    host.onCondition = [&](int32_t n) {
        if (n == 17) seen.push_back(ExprText(19)); // E19 sees the current achievement
    };
    // The pass runs to its end within the action; no tick is needed for the conditions below.
    Act(21);
    EXPECT_EQ(host.raised, (Conditions{17, 17, 17, 74}));
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"first", u"second", u"third"}));
    EXPECT_EQ(Object().achievementLoop, nullptr);

    // Started again from inside the second item: the pass restarts once.
    host.raised.clear();
    seen.clear();
    int restarts = 0;
    host.onCondition = [&](int32_t n) {
        if (n != 17) return;
        seen.push_back(ExprText(19)); // E19 sees the current achievement
        // The restart is asked for once. Without the counter, each new pass would reach "second"
        // and restart again without end.
        if (seen.back() == u"second" && restarts++ == 0) Act(21);
    };
    Act(21);
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"first", u"second", u"first", u"second", u"third"}));
    EXPECT_EQ(host.raised.back(), 74);
    // Five times 17 for the names seen, then a single 74: the abandoned pass raises no finish of
    // its own.
    EXPECT_EQ(host.raised.size(), 6u);

    // Stopped from inside the second item: the finish still follows.
    host.raised.clear();
    seen.clear();
    host.onCondition = [&](int32_t n) {
        if (n != 17) return;
        seen.push_back(ExprText(19)); // E19 sees the current achievement
        if (seen.back() == u"second") Act(156);
    };
    Act(21);
    EXPECT_EQ(host.raised, (Conditions{17, 17, 74}));
    Act(156); // no loop: nothing
    EXPECT_EQ(Cond(17), 1);
    EXPECT_EQ(Cond(74), 1);
}

TEST_F(VaporhubUserData, ALoopWithoutAchievementsOnlyFinishes) {
    // The reset client has no achievements defined. It gets its root again before it is started
    // anew.
    OnlineClientReset();
    ASSERT_TRUE(OnlineClientSetRoot(clientRoot.path().c_str()));
    ASSERT_TRUE(SteamAPI_Init());
    Act(21);
    EXPECT_EQ(host.raised, Conditions{74});
}

TEST_F(VaporhubUserData, TheEventLoopAlone) {
    // Start and finish conditions, a callback without object is not called.
    int calls = 0;
    // Two items with start condition 5, item condition 6 and finish condition 7, hence 5, 6, 6, 7.
    // The callback's object is null, so the callback is skipped while the conditions are still
    // raised.
    EventLoop loop(Object(), 2, 5, 6, 7, nullptr, [](Extension&, int32_t) {});
    loop.Run();
    EXPECT_EQ(host.raised, (Conditions{5, 6, 6, 7}));
    EXPECT_TRUE(loop.running) << "a pass that ends normally stays running";
    loop.Run();
    EXPECT_TRUE(loop.restart) << "a start while running only asks to restart";
    EXPECT_EQ(host.raised.size(), 4u);
    // The callback captures nothing, so it reaches the count through a static pointer, which a
    // lambda can use without a capture.
    static int* counter = nullptr;
    counter = &calls;
    // Condition number 0 raises nothing, so the host's list keeps its four entries. The callback
    // adds 1, 2 and 3 for items 0 to 2, giving 6.
    EventLoop counted(Object(), 3, 0, 0, 0, &Object(), [](Extension&, int32_t i) { *counter += i + 1; });
    counted.Run();
    EXPECT_EQ(calls, 6);
    EXPECT_EQ(host.raised.size(), 4u);
}

// ---- aggregated statistics ----

TEST_F(VaporhubUserData, AggregatedStatistics) {
    // The third value is above 32 bits: its low half is 5, which is what the integer history
    // expression returns for day 2.
    const int64_t history[] = {10, 20, 0x100000005ll, 40};
    const double real[] = {1.5, 2.5};
    ASSERT_TRUE(OnlineClientSetGlobalStatInteger("total", 0x700000009ll, history, 4));
    ASSERT_TRUE(OnlineClientSetGlobalStatInteger("zero", 0, history, 4));
    ASSERT_TRUE(OnlineClientSetGlobalStatFloat("mean", -7.9, real, 2));
    const intptr_t total = T(u"total"), zero = T(u"zero"), mean = T(u"mean");

    // The day count is limited to the range 0 to 60: 100 becomes 60 here, and -3 becomes 0 further
    // down.
    Act(28, {100});
    EXPECT_EQ(Count("RequestGlobalStats(days=60)"), 1);
    EXPECT_EQ(Expr(20), 60);
    Act(28, {5});
    EXPECT_EQ(Count("RequestGlobalStats("), 1) << "one request at a time";
    Tick();
    EXPECT_EQ(host.queued, Conditions{22});
    EXPECT_EQ(Cond(22), 1);

    EXPECT_EQ(Expr(14, {total}), 9) << "the low 32 bits";
    EXPECT_EQ(Expr(14, {mean}), -7) << "0 as an integer: the float truncated";
    EXPECT_EQ(Expr(14, {zero}), 0);
    EXPECT_FLOAT_EQ(ExprFloat(15, {mean}), -7.9f);
    EXPECT_FLOAT_EQ(ExprFloat(15, {total}), static_cast<float>(0x700000009ll)) << "0.0 as a float: the integer";

    // History: one cached name per form; the read sets the day count.
    EXPECT_EQ(Expr(16, {total, 2}), 5);
    // The 60 days asked for give way to the number the client delivered, four for "total" and two
    // for "mean".
    EXPECT_EQ(Expr(20), 4);
    EXPECT_EQ(Expr(16, {total, 3}), 40);
    // An index at or past the delivered count, or below zero, gives 0 from the cache without
    // another fetch.
    EXPECT_EQ(Expr(16, {total, 4}), 0);
    EXPECT_EQ(Expr(16, {total, 60}), 0);
    EXPECT_EQ(Expr(16, {total, -1}), 0);
    // The buffer has room for 60 days of 8 bytes, 480 in total. The reads of "total" so far shared
    // one fetch.
    EXPECT_EQ(Count("GetGlobalStatHistory(name=\"total\", int64, bytes=480)"), 1);
    EXPECT_FLOAT_EQ(ExprFloat(17, {mean, 1}), 2.5f);
    EXPECT_EQ(Expr(20), 2);
    EXPECT_EQ(Expr(16, {total, 0}), 10) << "the integer cache holds";
    EXPECT_EQ(Count("GetGlobalStatHistory(name=\"total\", int64"), 1);
    // The integer form remembers one name, so "zero" pushes "total" out and the next read of
    // "total" must fetch again.
    EXPECT_EQ(Expr(16, {zero, 1}), 20);
    EXPECT_EQ(Expr(16, {total, 1}), 20);
    EXPECT_EQ(Count("GetGlobalStatHistory(name=\"total\", int64"), 2) << "alternating names fetch again";
    EXPECT_EQ(ExprFloat(17, {total, 0}), 0.0f) << "an integer stat has no float history";
    EXPECT_EQ(Expr(20), 0);

    // A new request forgets the caches.
    Act(28, {-3});
    EXPECT_EQ(Count("RequestGlobalStats(days=0)"), 1);
    EXPECT_EQ(Expr(20), 0);
    Tick();
    EXPECT_EQ(Expr(16, {total, 0}), 0) << "no day asked for";
    // The third fetch shows that the new request dropped the cache, even though with no days asked
    // for there is nothing to return.
    EXPECT_EQ(Count("GetGlobalStatHistory(name=\"total\", int64"), 3);
}

TEST_F(VaporhubUserData, AggregatedStatisticsFailures) {
    GlobalStatsReceived_t other{};
    // The low 32 bits equal this application's id and only a higher bit differs, so the full
    // 64-bit game id has to be compared.
    other.gameId = 0x100000000ull | Module().steam.appId;
    other.result = kResultOK;
    OnlineClientOutcome anotherGame{};
    anotherGame.record = &other;
    anotherGame.recordSize = sizeof other;
    OnlineClientOutcome io{};
    io.ioFailure = 1;
    OnlineClientOutcome failed{};
    failed.result = kResultFail;
    for (const OnlineClientOutcome* o : {&failed, &io, &anotherGame}) {
        host.queued.clear();
        OnlineClientQueueOutcome("globalstats", o);
        Act(28, {7});
        // The call was accepted, so the request is pending until the tick brings the bad answer;
        // that answer must clear the flag or later requests would be ignored.
        EXPECT_TRUE(Object().globalStatsPending);
        Tick();
        EXPECT_EQ(host.queued, Conditions{23});
        EXPECT_FALSE(Object().globalStatsPending);
    }
    // A refused request fails at once; a later one works.
    host.queued.clear();
    QueueRefusal("globalstats");
    Act(28, {7});
    EXPECT_EQ(host.queued, Conditions{23});
    EXPECT_FALSE(Object().globalStatsPending);
    // The refused call used up the queued outcome, so this one gets the client's normal answer and
    // ends with 22.
    Act(28, {7});
    Tick();
    EXPECT_EQ(host.queued, (Conditions{23, 22}));
    EXPECT_EQ(Cond(23), 1);

    // Not ready: nothing is asked.
    Module().steam.ready = false;
    Act(28, {7});
    EXPECT_FALSE(Object().globalStatsPending);
    EXPECT_EQ(Expr(20), 0);
    EXPECT_EQ(Expr(16, {T(u"total"), 0}), 0);
}

TEST_F(VaporhubUserData, TruncationSaturates) {
    // Converting a double outside the int32 range is undefined in C++, so limits, infinity and NaN
    // need values chosen by the function: the nearest limit, and 0 for NaN.
    const std::pair<double, int32_t> cases[] = {
        {0.0, 0},          {2.9, 2},           {-2.9, -2},         {2147483647.5, INT32_MAX}, {1e300, INT32_MAX},
        {-1e300, INT32_MIN}, {-2147483648.0, INT32_MIN}, {std::nan(""), 0}, {INFINITY, INT32_MAX},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(TruncateToInt32(value), expected) << value;
}

} // namespace
