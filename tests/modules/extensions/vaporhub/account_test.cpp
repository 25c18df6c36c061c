// The account, overlay and controller routines, the status texts and the
// last-event matchers, through the kit's routine tables on the fake host and
// the client library's static form.
#include <string>
#include <vector>

#include "modules/extensions/vaporhub/account.h"
#include "modules/extensions/vaporhub/extension.h"
#include "modules/extensions/vaporhub/startup.h"
#include "tests/modules/extensions/vaporhub/vaporhub_fixture.h"

// Declared by hand so that SetUp can call the module's entry point itself, with the fake host's
// services in the runtime's place.
extern "C" intptr_t Initialize(quillrun::RuntimeServices* services, intptr_t reserved);

namespace {

using namespace vaporhub;
using vaporhubtest::VaporhubTest;

class VaporhubAccount : public VaporhubTest {
protected:
    void SetUp() override {
        VaporhubTest::SetUp();
        // The module's own description, as the runtime loads it.
        host.child.aboutText = settings_.data();
        ASSERT_EQ(Initialize(&host.services, 0), 0);
        ASSERT_NE(Kit(), nullptr);
        // The client state is shared by the whole module, so it is replaced here and each test
        // begins with no start attempted. Tests that want a client call StartClient themselves.
        Module().steam = SteamState{};
        Module().steam.startAttempted = false;
    }
    // The answer to initialisation must be set before StartSteam, which asks for it. The assertion
    // leaves only this helper, not the test that called it.
    void StartClient(bool succeeds = true) {
        OnlineClientSetInitResult(succeeds);
        StartSteam(0, 0);
        ASSERT_EQ(Module().steam.ready, succeeds);
    }
    // The values go to the routine as a bare array, without a count, so a caller has to give as
    // many as routine n reads. With none given the pointer may be null.
    intptr_t C(int n, std::vector<intptr_t> values = {}) {
        Extension& ext = Object(); // its construction fills the tables
        return Kit()->conditionRoutines.at(n)(ext, values.data());
    }
    intptr_t A(int n, std::vector<intptr_t> values = {}) {
        Extension& ext = Object(); // its construction fills the tables
        return Kit()->actionRoutines.at(n)(ext, values.data());
    }
    intptr_t E(int n, std::vector<intptr_t> values = {}) {
        Extension& ext = Object(); // its construction fills the tables
        return Kit()->expressionRoutines.at(n)(ext, values.data());
    }
    // Copies the text at once, so the comparison does not depend on how long the routine's own
    // buffer lasts. A null pointer becomes "<null>", which keeps it distinct from an empty text.
    std::u16string EText(int n) {
        const auto* text = reinterpret_cast<const char16_t*>(E(n));
        return text ? std::u16string(text) : u"<null>";
    }
    static intptr_t T(const char16_t* text) { return reinterpret_cast<intptr_t>(text); }
    // Searches the whole log since it was last cleared, and a part of a line is enough. A test
    // that denies a call has to clear the log first if the call was made earlier.
    static bool Logged(const char* line) { return std::string(OnlineClientLog()).find(line) != std::string::npos; }


private:
    // A member because host.child.aboutText keeps a bare pointer to its characters, which must
    // last as long as the host uses them.
    std::u16string settings_ = u"0,0";
};

TEST_F(VaporhubAccount, UsersAndSizes) {
    // The account number fills the low 32 bits: 1234 is 0x4D2, below the fixed upper half
    // 0x01100001.
    EXPECT_EQ(SteamIdOfUser(1234), 0x01100001000004D2ull);
    EXPECT_EQ(SteamIdOfUser(0xFFFFFFFFu) & 0xFFFFFFFFull, 0xFFFFFFFFull);
    // Codes 0, 1 and 2 select the three sizes, and a size in pixels stands for itself. Values
    // between go up to the next size, 40 to 64 and 100 to 184, while 3 and -5 end at 32.
    const std::pair<int32_t, int32_t> sizes[] = {{0, 32},  {1, 64},   {2, 184},  {32, 32}, {64, 64},
                                                 {184, 184}, {40, 64}, {100, 184}, {-5, 32}, {3, 32}};
    for (const auto& [code, pixels] : sizes) EXPECT_EQ(NormaliseAvatarSize(code), pixels) << code;
}

TEST_F(VaporhubAccount, TheStatusTexts) {
    Extension& ext = Object();
    const std::pair<int32_t, std::u16string> cases[] = {
        {0, u""}, {1, u""}, {2, u""}, {3, u""}, {4, u"statusErrorCancelled"}, {17, u"statusErrorNotFoundAvatar"},
        {41, u"statusErrorFailedToSaveAvatar"}, {63, u"statusErrorCloudFileAlreadyExists"}, {64, u""}, {-1, u""}};
    for (const auto& [status, text] : cases) {
        ext.lastStatus = status;
        EXPECT_EQ(EText(26), text) << status; // no ready test
    }
    // The table above samples the range; this sweep shows that none of the 60 codes from 4 to 63
    // lacks a text.
    for (int32_t status = 4; status <= 63; ++status) EXPECT_FALSE(LastErrorText(status).empty()) << status;
}

TEST_F(VaporhubAccount, OverlayBeforeStartUp) {
    for (int n = 3; n <= 6; ++n) A(n);
    A(8);
    A(7, {T(u"https://example.org/\u00e9")});
    // The position is kept even without a client: 3 after A(6), the last position action of the
    // loop, just as A(4) gives 1 in the next test.
    EXPECT_EQ(E(4), 3);
    EXPECT_EQ(E(5), 0);
    EXPECT_EQ(E(6), 0);
    EXPECT_EQ(C(11), 0);
    EXPECT_EQ(C(12), 0);
    EXPECT_FALSE(Logged("ActivateGameOverlay"));
    EXPECT_FALSE(Logged("SetOverlayNotificationPosition"));
}

TEST_F(VaporhubAccount, OverlayWithTheClient) {
    // With 1 here the overlay is not yet enabled at the first Tick, which therefore queues no 8.
    // The later ticks queue it once between them.
    OnlineClientSetOverlayEnabledAfter(1);
    StartClient();
    A(4);
    EXPECT_EQ(E(4), 1);
    EXPECT_TRUE(Logged("SetOverlayNotificationPosition(position=1)"));
    // Texts go to the client whole, in UTF-8.
    const std::u16string url = u"https://example.org/" + std::u16string(400, u'a') + u"\u00e9";
    // The é is the last character and takes two bytes, C3 A9, so a text cut short anywhere would
    // miss the logged line.
    A(7, {T(url.c_str())});
    EXPECT_TRUE(Logged(("ActivateGameOverlayToWebPage(url=\"https://example.org/" + std::string(400, 'a') + "\xC3\xA9\")").c_str()));
    A(8);
    EXPECT_TRUE(Logged("ActivateGameOverlay(dialog=\"Friends\")"));
    A(12);
    EXPECT_TRUE(Logged("ActivateGameOverlay(dialog=\"OfficialGameGroup\")"));
    A(14, {T(u"Stats")});
    EXPECT_TRUE(Logged("ActivateGameOverlay(dialog=\"Stats\")"));

    // C8 at the first enabled answer, once.
    Tick();
    EXPECT_EQ(std::count(host.queued.begin(), host.queued.end(), 8), 0);
    Tick();
    Tick();
    Tick();
    EXPECT_EQ(std::count(host.queued.begin(), host.queued.end(), 8), 1);
    EXPECT_EQ(C(11), 1);
    EXPECT_EQ(E(5), 1);
    EXPECT_EQ(C(8), 1);

    // Opened and closed.
    host.queued.clear();
    GameOverlayActivated_t open{1};
    // Posting does not deliver the callback. The Tick that follows does, and only then do the
    // queue, C(12) and E(6) show the change.
    ASSERT_TRUE(OnlineClientPost(kCallbackGameOverlayActivated, &open, sizeof open));
    Tick();
    EXPECT_EQ(host.queued, std::vector<int32_t>{9});
    EXPECT_EQ(C(12), 1);
    EXPECT_EQ(E(6), 1);
    GameOverlayActivated_t closed{0};
    ASSERT_TRUE(OnlineClientPost(kCallbackGameOverlayActivated, &closed, sizeof closed));
    Tick();
    // The queue was not cleared in between, so the closing event stands after the opening one.
    EXPECT_EQ(host.queued, (std::vector<int32_t>{9, 10}));
    EXPECT_EQ(E(6), 0);
}

TEST_F(VaporhubAccount, Controllers) {
    // Before start-up: a failed initialisation, C92 queued, nothing called.
    A(169, {T(u"temp:pad.vdf")});
    EXPECT_EQ(host.queued, std::vector<int32_t>{92});
    EXPECT_FALSE(Module().account.controllersInitialised);
    // The path is kept although the start failed, because the automatic start at the first tick
    // with a ready client takes it from here.
    EXPECT_EQ(Module().account.controllerConfigPath, u"temp:pad.vdf");
    // Conditions 91 and 92 both answer 1 when asked directly, although only 92 was queued. Which
    // event took place shows in the queue, not in these answers.
    EXPECT_EQ(C(91), 1);
    EXPECT_EQ(C(92), 1);
    EXPECT_EQ(C(89), 0);
    EXPECT_EQ(C(95), 1);
    host.queued.clear();

    StartClient();
    Tick();
    // The automatic start with the last path given, not resolved.
    EXPECT_TRUE(Logged("SteamController.Init(config=\"temp:pad.vdf\") = 1"));
    EXPECT_EQ(std::count(host.queued.begin(), host.queued.end(), 91), 1);
    EXPECT_TRUE(Module().account.controllersInitialised);
    // Once per load: another object's first tick does not start them again.
    DestroyRunObject(object_, 0);
    // The pointer is cleared together with the object it named, so the next Tick works on a new
    // object instead of a destroyed one.
    object_ = nullptr;
    host.queued.clear();
    Tick();
    EXPECT_EQ(std::count(host.queued.begin(), host.queued.end(), 91), 0);

    // Init again shuts the previous start down first; a failure queues 92.
    OnlineClientClearLog();
    OnlineClientSetControllerInitResult(false);
    host.queued.clear();
    A(169, {T(u"other.vdf")});
    const std::string log = OnlineClientLog();
    // If the shutdown were missing, find would return npos, the largest size, and the order test
    // would fail.
    EXPECT_LT(log.find("SteamController.Shutdown()"), log.find("SteamController.Init(config=\"other.vdf\") = 0"));
    EXPECT_EQ(host.queued, std::vector<int32_t>{92});
    EXPECT_FALSE(Module().account.controllersInitialised);
    OnlineClientClearLog();
    // The last start failed, so there is nothing to shut down. The log was cleared just before,
    // which keeps the earlier shutdown line out of this check.
    A(170);
    EXPECT_FALSE(Logged("SteamController.Shutdown()"));
}

TEST_F(VaporhubAccount, TheMatchers) {
    Extension& ext = Object();
    ext.lastSavedImagePath = u"/tmp/a.png";
    ext.lastAchievementName = u"WIN";
    ext.lastLeaderboardName = u"Best";
    ext.lastUGCSessionId = u"s1";
    ext.lastUGCContentId = 77;
    using Matcher = intptr_t (*)(Extension&, const intptr_t*);
    struct Case {
        const char* what;
        Matcher matcher;
        const char16_t* parameter;
        bool beforeStart, attemptedOnly, ready;
    };
    auto c5 = Kit()->conditionRoutines.at(5);
    ASSERT_NE(c5, nullptr);
    // The three flags are the expected answers before any start, after a failed start, and with
    // the client ready. The same rows run in all three states against the same last-event fields.
    const Case cases[] = {
        {"saved image, empty", c5, u"", false, false, true},
        {"saved image, equal", c5, u"/tmp/a.png", false, false, true},
        {"saved image, other case", c5, u"/TMP/a.png", false, false, false},
        {"achievement, empty", &MatchLastAchievement, u"", false, true, true},
        {"achievement, equal", &MatchLastAchievement, u"WIN", false, true, true},
        {"achievement, other", &MatchLastAchievement, u"WI", false, false, false},
        {"is last achievement, empty", &IsLastAchievement, u"", false, false, false},
        {"is last achievement, equal", &IsLastAchievement, u"WIN", false, true, true},
        {"leaderboard, empty", &MatchLastLeaderboard, u"", false, false, true},
        {"leaderboard, other", &MatchLastLeaderboard, u"best", false, false, false},
        {"session id, equal", &MatchLastUGCSessionId, u"s1", false, false, true},
        {"session id, longer", &MatchLastUGCSessionId, u"s10", false, false, false},
    };
    auto run = [&](const Case& c) {
        const intptr_t values[] = {T(c.parameter)};
        return c.matcher(ext, values) != 0;
    };
    for (const Case& c : cases) EXPECT_EQ(run(c), c.beforeStart) << c.what << " before start-up";
    OnlineClientSetInitResult(false);
    Module().runtimeMode = true;
    StartSteam(0, 0); // attempted, failed
    // After a failed attempt the achievement matchers already compare their texts, while the other
    // matchers still answer false until the client is ready.
    for (const Case& c : cases) EXPECT_EQ(run(c), c.attemptedOnly) << c.what << " after a failed start";
    // Clears the failed attempt, so that StartClient begins from a state in which nothing was
    // tried.
    Module().steam = SteamState{};
    StartClient();
    for (const Case& c : cases) EXPECT_EQ(run(c), c.ready) << c.what << " ready";
    // The empty last name matches only an empty parameter.
    ext.lastAchievementName.clear();
    const intptr_t empty[] = {T(u"")};
    EXPECT_EQ(IsLastAchievement(ext, empty), 1);

    // Content ids: 0 matches any, the high half must be zero.
    const std::tuple<uint64_t, int32_t, bool> ids[] = {
        {77, 0, true}, {77, 77, true}, {77, 78, false}, {0, 0, false}, {(1ull << 32) | 77, 77, false},
        {(1ull << 32) | 77, 0, true}};
    // A last id of 0 matches nothing, not even the parameter 0. For 4294967373, which is 2^32 +
    // 77, the parameter 77 fails because of the high half, yet 0 still matches.
    for (const auto& [id, parameter, expected] : ids) {
        ext.lastUGCContentId = id;
        const intptr_t values[] = {parameter};
        EXPECT_EQ(MatchLastContentId(ext, values) != 0, expected) << id << " " << parameter;
    }
}

TEST_F(VaporhubAccount, AccountAndLastEventExpressions) {
    Extension& ext = Object();
    // Filled before the client starts, so the empty answers below come from the ready test and not
    // from empty fields.
    ext.lastSavedImagePath = u"p";
    ext.lastCloudFileSize = 9;
    // Not ready: empty texts and zeros.
    for (int n : {2, 3, 18, 19, 21, 42, 44}) EXPECT_EQ(EText(n), u"") << n;
    for (int n : {1, 22, 45, 46, 47, 48, 49}) EXPECT_EQ(E(n), 0) << n;
    OnlineClientSetUser(4321, "Ren\xC3\xA9", true);
    StartClient();
    EXPECT_EQ(E(1), 4321);
    // The client's name is UTF-8: the two bytes C3 A9 come back as the single UTF-16 unit 00E9.
    EXPECT_EQ(EText(2), u"Ren\u00e9");
    EXPECT_EQ(EText(3), Module().steam.userDataFolder);
    EXPECT_EQ(EText(18), u"p");
    EXPECT_EQ(E(22), 9);
    // No leaderboard record designated: an empty name and zeros.
    EXPECT_EQ(EText(44), u"");
    for (int n = 45; n <= 49; ++n) EXPECT_EQ(E(n), 0) << n;
}

} // namespace
