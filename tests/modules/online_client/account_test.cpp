// The back end behind the interface objects: start-up and the application id,
// the user and the user's folder, avatars and their images, the overlay, the
// controller and the warning hook.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <string>
#include <vector>

#include "modules/online_client/back_end.h"
#include "tests/modules/online_client/client_fixture.h"

namespace {

using onlineclient::kBuiltInAccount;
using onlineclient::kBuiltInAppId;
using onlineclient::kBuiltInFriendAccount;
using onlineclient::SteamIdOfAccount;
using quilltest::Outcome;
using quilltest::ScratchDir;

// Drives the client library through its interface accessors and its control functions, and checks
// what the interfaces then answer, what the log holds and what appears on disk. A test places
// files or settings first and then calls Start(), because the application id and the user-data
// folder are settled at start-up. Delayed answers take one path: a queued outcome is taken by a
// later call, its record waits for the fake clock or a release, and SteamAPI_RunCallbacks hands it
// to a CCallback tied to a local journal. Tests that change TMPDIR put it back themselves, since
// the fixture restores just the current folder and the library.
class Account : public quilltest::OnlineClientFixture {};

// One accessor that answers is enough to make this false, so its negation does not mean that they
// all answer.
bool AllAccessorsNull() {
    return !SteamClient() && !SteamController() && !SteamFriends() && !SteamRemoteStorage() && !SteamUGC() &&
           !SteamUser() && !SteamUserStats() && !SteamUtils();
}

TEST_F(Account, AccessorsAreNullBeforeStartUpAndWhenItFails) {
    EXPECT_TRUE(AllAccessorsNull());
    // The chosen result stays in force until it is set again, so it is turned back before the
    // second start.
    OnlineClientSetInitResult(false);
    EXPECT_FALSE(SteamAPI_Init());
    EXPECT_TRUE(AllAccessorsNull());
    OnlineClientSetInitResult(true);
    EXPECT_TRUE(SteamAPI_Init());
    // Spelled out as one conjunction, because negating AllAccessorsNull() would pass with a single
    // interface present.
    EXPECT_TRUE(SteamClient() && SteamController() && SteamFriends() && SteamRemoteStorage() && SteamUGC() &&
                SteamUser() && SteamUserStats() && SteamUtils());
    // A reset alone must take the interfaces away again; no shutdown call comes before it.
    OnlineClientReset();
    EXPECT_TRUE(AllAccessorsNull());
}

TEST_F(Account, TheAppIdComesFromSteamAppIdTxtInTheCurrentFolder) {
    struct Case {
        const char* file; // null: none
        uint32_t appId;
    };
    // A file that is there but unusable gives 0, while a missing one gives the built-in id. White
    // space around the digits is accepted, but the rest must be one decimal number of 32 bits:
    // 4294967295 is the largest, and 4294967296 gives 0 rather than wrapping round.
    const Case cases[] = {
        {nullptr, kBuiltInAppId}, {"77", 77}, {" 4242\n", 4242}, {"4294967295", 0xFFFFFFFFu},
        {"4294967296", 0},        {"12ab", 0}, {"-5", 0},          {"", 0},
        {"0x10", 0},              {"1 2", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "(no file)");
        // A reset library for each row keeps the id of the row before from answering.
        OnlineClientReset();
        ASSERT_TRUE(OnlineClientSetRoot(root_.path().c_str()));
        // The rows share one work folder, so the row without a file removes whatever is there and
        // does not depend on its place in the table.
        if (c.file) WriteAppIdFile(c.file);
        else std::remove(work_.File("steam_appid.txt").c_str());
        Start();
        EXPECT_EQ(SteamUtils()->GetAppID(), c.appId);
    }
    // Without the file, the description's (here the control's) value.
    std::remove(work_.File("steam_appid.txt").c_str());
    // The library is still started from the last row, whose id was 0. Without a reset, the
    // control's value and another start must give 31.
    OnlineClientSetAppId(31);
    Start();
    EXPECT_EQ(SteamUtils()->GetAppID(), 31u);
}

// The user-data folders are made one name at a time below the root: a link
// on the way (even in a root named to the library) is not followed, and
// nothing is made where it leads; the start goes on without the folder.
TEST_F(Account, TheUserDataFolderIsNeverMadeThroughALink) {
    ScratchDir elsewhere;
    ASSERT_EQ(mkdir((root_.path() + "/userdata").c_str(), 0700), 0);
    // The link stands where the folder of account 1001 belongs, and the next name to be made is
    // the application id. A start that followed it would therefore leave a folder 77 in the other
    // scratch folder.
    ASSERT_EQ(symlink(elsewhere.path().c_str(), (root_.path() + "/userdata/1001").c_str()), 0);
    WriteAppIdFile("77");
    Start();
    // The log names the whole folder that was wanted, not the part at which the start gave up.
    EXPECT_EQ(LogLines("cannot make " + root_.path() + "/userdata/1001/77/local").size(), 1u) << OnlineClientLog();
    struct stat st{};
    EXPECT_NE(stat((elsewhere.path() + "/77").c_str(), &st), 0) << "made through the link";
}

// The default root in a temporary folder where no folder can be made: the
// start fails rather than use a folder that is not the user's own.
TEST_F(Account, WithoutAFolderOfItsOwnTheDefaultRootFailsTheStart) {
    const char* before = std::getenv("TMPDIR");
    // The text is copied because setenv may invalidate what getenv returned; afterwards the old
    // pointer is just compared with null.
    const std::string tmpBefore = before ? before : "";
    setenv("TMPDIR", (work_.path() + "/none").c_str(), 1);
    // A null root selects the default one, which lies below TMPDIR; here that names a folder that
    // does not exist.
    ASSERT_TRUE(OnlineClientSetRoot(nullptr));
    EXPECT_FALSE(SteamAPI_Init());
    if (before) setenv("TMPDIR", tmpBefore.c_str(), 1);
    else unsetenv("TMPDIR");
    EXPECT_EQ(LogLines("SteamAPI_Init() = 0").size(), 1u) << OnlineClientLog();
    EXPECT_EQ(SteamUser(), nullptr);
}

// A relative $TMPDIR is taken from the folder current when it is first read,
// as the platform takes it: the default root stays there when the process
// enters another folder before the start (as the extension does).
TEST_F(Account, ARelativeTemporaryFolderIsTakenFromWhereItWasFirstRead) {
    const char* before = std::getenv("TMPDIR");
    const std::string tmpBefore = before ? before : "";
    // The name has no leading slash, so it is relative: a work folder /tmp/abc gives abc-tmp,
    // which stands for /tmp/abc/abc-tmp while the work folder is current.
    const std::string relative = work_.path().substr(work_.path().find_last_of('/') + 1) + "-tmp";
    ASSERT_EQ(mkdir(work_.File(relative).c_str(), 0700), 0);
    setenv("TMPDIR", relative.c_str(), 1);
    ASSERT_TRUE(OnlineClientSetRoot(nullptr));
    // Asked for before the folder changes, so that the answer belongs to the work folder.
    const std::string root = OnlineClientRoot();
    ScratchDir elsewhere;
    // From here on the same relative text would lead into the other folder if it were resolved
    // again.
    ASSERT_TRUE(plat::SetCurrentFolder(elsewhere.path()));
    // The result is kept and checked later, so that TMPDIR is restored before an expectation can
    // fail.
    const bool started = SteamAPI_Init();
    if (before) setenv("TMPDIR", tmpBefore.c_str(), 1);
    else unsetenv("TMPDIR");
    EXPECT_EQ(root, work_.File(relative) + "/quill-online-client");
    EXPECT_TRUE(started);
    struct stat st{};
    EXPECT_EQ(stat((work_.File(relative) + "/quill-online-client/userdata/1001/1000/local").c_str(), &st), 0);
}

TEST_F(Account, TheUserAndTheUserDataFolder) {
    WriteAppIdFile("77");
    Start();
    // The account number fills the low half of the id: 1001, which is 0x3E9, gives
    // 0x01100001000003E9.
    EXPECT_EQ(SteamUser()->GetSteamID(), 0x0110000100000000ull | kBuiltInAccount);
    EXPECT_TRUE(SteamUser()->BLoggedOn());
    EXPECT_STREQ(SteamFriends()->GetPersonaName(), "Quill Tester");
    EXPECT_STREQ(SteamFriends()->GetFriendPersonaName(SteamIdOfAccount(kBuiltInFriendAccount)), "Quill Friend");
    EXPECT_STREQ(SteamFriends()->GetFriendPersonaName(SteamIdOfAccount(kBuiltInAccount)), "Quill Tester");
    // An unknown account has an empty name, not a null one.
    EXPECT_STREQ(SteamFriends()->GetFriendPersonaName(SteamIdOfAccount(999)), "");

    const std::string folder = root_.path() + "/userdata/1001/77/local";
    char buffer[522];
    ASSERT_TRUE(SteamUser()->GetUserDataFolder(buffer, sizeof buffer));
    EXPECT_EQ(std::string(buffer), folder);
    struct stat st{};
    EXPECT_EQ(stat(folder.c_str(), &st), 0) << "start-up makes the folder";
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // A buffer one byte short gets an empty text and false.
    std::vector<char> small(folder.size(), 'x');
    EXPECT_FALSE(SteamUser()->GetUserDataFolder(small.data(), static_cast<int32_t>(small.size())));
    // The buffer was filled with x, so a zero here shows that the refused call wrote the empty
    // text itself.
    EXPECT_EQ(small[0], '\0');
    EXPECT_FALSE(SteamUser()->GetUserDataFolder(nullptr, 10));

    // The user changes while the library is started, and the interfaces follow without a new
    // start. The last argument is the logged-on state.
    OnlineClientSetUser(55, "Other", false);
    OnlineClientAddFriend(56, "Pal");
    EXPECT_FALSE(SteamUser()->BLoggedOn());
    EXPECT_EQ(SteamUser()->GetSteamID(), SteamIdOfAccount(55));
    EXPECT_STREQ(SteamFriends()->GetFriendPersonaName(SteamIdOfAccount(56)), "Pal");
    OnlineClientSetLoggedOn(true);
    EXPECT_TRUE(SteamUser()->BLoggedOn());
}

// The pattern of an avatar image: red the column, green the row, blue the
// size, opaque.
void ExpectPattern(int32_t image, uint32_t size) {
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(SteamUtils()->GetImageSize(image, &w, &h));
    ASSERT_EQ(w, size);
    ASSERT_EQ(h, size);
    std::vector<uint8_t> rgba(size * size * 4);
    ASSERT_TRUE(SteamUtils()->GetImageRGBA(image, rgba.data(), static_cast<int32_t>(rgba.size())));
    // Column and row differ in the second and third points, so an image with its axes swapped
    // fails there; the other two corners would not show it.
    const uint32_t points[][2] = {{0, 0}, {size - 1, 0}, {5, size - 1}, {size - 1, size - 1}};
    for (const auto& p : points) {
        // Rows follow one another with four bytes a pixel: at size 32 the point {5, 31} starts at
        // (31 * 32 + 5) * 4 = 3988.
        const uint8_t* px = &rgba[(p[1] * size + p[0]) * 4];
        EXPECT_EQ(px[0], p[0]);
        EXPECT_EQ(px[1], p[1]);
        EXPECT_EQ(px[2], size);
        EXPECT_EQ(px[3], 0xFF);
    }
    // One byte short: refused.
    EXPECT_FALSE(SteamUtils()->GetImageRGBA(image, rgba.data(), static_cast<int32_t>(rgba.size()) - 1));
}

TEST_F(Account, TheUsersAvatarsAreReadyInThreeSizes) {
    Start();
    const SteamId me = SteamUser()->GetSteamID();
    const int32_t small = SteamFriends()->GetSmallFriendAvatar(me);
    const int32_t medium = SteamFriends()->GetMediumFriendAvatar(me);
    const int32_t large = SteamFriends()->GetLargeFriendAvatar(me);
    // An image that is ready has a positive number, since 0 stands for none and -1 for one still
    // being fetched.
    EXPECT_GT(small, 0);
    EXPECT_GT(medium, 0);
    EXPECT_GT(large, 0);
    EXPECT_EQ(SteamFriends()->GetSmallFriendAvatar(me), small) << "the same image each time";
    ExpectPattern(small, 32);
    ExpectPattern(medium, 64);
    ExpectPattern(large, 184);
    // A friend without one, and an image nobody made.
    EXPECT_EQ(SteamFriends()->GetMediumFriendAvatar(SteamIdOfAccount(kBuiltInFriendAccount)), 0);
    // The 7s show that a refused call leaves its outputs alone.
    uint32_t w = 7, h = 7;
    EXPECT_FALSE(SteamUtils()->GetImageSize(0, &w, &h));
    EXPECT_FALSE(SteamUtils()->GetImageSize(9999, &w, &h));
    EXPECT_EQ(w, 7u);
    uint8_t byte = 0;
    EXPECT_FALSE(SteamUtils()->GetImageRGBA(9999, &byte, 1));
}

// Keeps copies of the records, so that a test can read them after the callback has returned.
struct AvatarJournal {
    void OnLoaded(AvatarImageLoaded_t* r) { loaded.push_back(*r); }
    std::vector<AvatarImageLoaded_t> loaded;
};

TEST_F(Account, AFetchingAvatarAnswersMinusOneThenTheCallbackAnnouncesIt) {
    Start();
    AvatarJournal journal;
    // Declared after the journal, so it is destroyed and unregistered before the journal it points
    // to.
    CCallback<AvatarJournal, AvatarImageLoaded_t> callback(&journal, &AvatarJournal::OnLoaded);
    const SteamId pal = SteamIdOfAccount(kBuiltInFriendAccount);
    ASSERT_TRUE(OnlineClientSetAvatar(kBuiltInFriendAccount, 64, kAvatarFetching));
    OnlineClientOutcome o = Outcome();
    o.latencyMs = 50;
    // Queued before the call that takes it: the first request below starts the fetch with this
    // latency, and the second joins that fetch instead of starting another.
    OnlineClientQueueOutcome("avatar", &o);
    EXPECT_EQ(SteamFriends()->GetMediumFriendAvatar(pal), -1);
    EXPECT_EQ(SteamFriends()->GetMediumFriendAvatar(pal), -1) << "one fetch under way";
    EXPECT_EQ(OnlineClientPendingCount(), 1);
    // The fetch began at 0 with a latency of 50, so at 49 it is one millisecond short and at 50 it
    // is due.
    clock_.Set(49);
    SteamAPI_RunCallbacks();
    EXPECT_TRUE(journal.loaded.empty());
    clock_.Set(50);
    SteamAPI_RunCallbacks();
    ASSERT_EQ(journal.loaded.size(), 1u);
    EXPECT_EQ(journal.loaded[0].user, pal);
    EXPECT_EQ(journal.loaded[0].width, 64);
    EXPECT_EQ(journal.loaded[0].height, 64);
    EXPECT_GT(journal.loaded[0].image, 0);
    EXPECT_EQ(SteamFriends()->GetMediumFriendAvatar(pal), journal.loaded[0].image) << "ready from now on";
    ExpectPattern(journal.loaded[0].image, 64);
}

TEST_F(Account, AvatarFetchOutcomes) {
    Start();
    AvatarJournal journal;
    CCallback<AvatarJournal, AvatarImageLoaded_t> callback(&journal, &AvatarJournal::OnLoaded);
    const SteamId me = SteamUser()->GetSteamID();
    // Refused: none.
    ASSERT_TRUE(OnlineClientSetAvatar(kBuiltInAccount, 32, kAvatarFetching));
    OnlineClientOutcome o = Outcome();
    o.refused = 1;
    OnlineClientQueueOutcome("avatar", &o);
    // A refused fetch answers 0 at once, without passing through -1.
    EXPECT_EQ(SteamFriends()->GetSmallFriendAvatar(me), 0);
    // Held until released, with the record's image replaced by 0.
    ASSERT_TRUE(OnlineClientSetAvatar(kBuiltInAccount, 184, kAvatarFetching));
    o = Outcome();
    o.held = 1;
    AvatarImageLoaded_t replacement{me, 0, 184, 184};
    // The outcome holds a pointer, so the replacement stays in scope until its record has been
    // delivered.
    o.record = &replacement;
    o.recordSize = sizeof replacement;
    OnlineClientQueueOutcome("avatar", &o);
    // The replacement changes what the callback brings, not the immediate answer.
    EXPECT_EQ(SteamFriends()->GetLargeFriendAvatar(me), -1);
    SteamAPI_RunCallbacks();
    EXPECT_TRUE(journal.loaded.empty());
    // Null names no particular call, and the answer is the number released.
    EXPECT_EQ(OnlineClientRelease(nullptr), 1);
    SteamAPI_RunCallbacks();
    // One record in all also shows that the refused fetch above announced nothing.
    ASSERT_EQ(journal.loaded.size(), 1u);
    EXPECT_EQ(journal.loaded[0].image, 0);
    // Set to none and back to ready.
    ASSERT_TRUE(OnlineClientSetAvatar(kBuiltInAccount, 64, kAvatarNone));
    EXPECT_EQ(SteamFriends()->GetMediumFriendAvatar(me), 0);
    ASSERT_TRUE(OnlineClientSetAvatar(kBuiltInAccount, 64, kAvatarReady));
    EXPECT_GT(SteamFriends()->GetMediumFriendAvatar(me), 0);
    // 48 is not one of the three avatar sizes, and 7 in the next call is not a known state; both
    // are refused.
    EXPECT_FALSE(OnlineClientSetAvatar(kBuiltInAccount, 48, kAvatarReady));
    EXPECT_FALSE(OnlineClientSetAvatar(kBuiltInAccount, 64, 7));
}

TEST_F(Account, AnImageSizeSetByTheControl) {
    Start();
    const int32_t image = SteamFriends()->GetSmallFriendAvatar(SteamUser()->GetSteamID());
    OnlineClientSetImageSize(image, false, 0, 0);
    uint32_t w = 0, h = 0;
    EXPECT_FALSE(SteamUtils()->GetImageSize(image, &w, &h));
    // Just the reported size changes. Pixels of that size would take 40,000,000,000 bytes, more
    // than 32 bits can count.
    OnlineClientSetImageSize(image, true, 100000, 100000);
    EXPECT_TRUE(SteamUtils()->GetImageSize(image, &w, &h));
    EXPECT_EQ(w, 100000u);
    EXPECT_EQ(h, 100000u);
}

TEST_F(Account, TheOverlayIsEnabledOnTheThirdPoll) {
    Start();
    // The number counts the polls that still answer false, so 2 makes the third the first true
    // one.
    OnlineClientSetOverlayEnabledAfter(2);
    EXPECT_FALSE(SteamUtils()->IsOverlayEnabled());
    EXPECT_FALSE(SteamUtils()->IsOverlayEnabled());
    EXPECT_TRUE(SteamUtils()->IsOverlayEnabled());
    EXPECT_TRUE(SteamUtils()->IsOverlayEnabled());
    // A negative number keeps the overlay off, even though it was on before.
    OnlineClientSetOverlayEnabledAfter(-1);
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(SteamUtils()->IsOverlayEnabled());
    OnlineClientSetOverlayEnabledAfter(0);
    EXPECT_TRUE(SteamUtils()->IsOverlayEnabled());
}

struct OverlayJournal {
    void OnActivated(GameOverlayActivated_t* r) { active.push_back(r->active); }
    std::vector<int> active;
};

TEST_F(Account, ActivatingTheOverlayPostsItsCallback) {
    Start();
    OverlayJournal journal;
    CCallback<OverlayJournal, GameOverlayActivated_t> callback(&journal, &OverlayJournal::OnActivated);
    SteamFriends()->ActivateGameOverlay("Friends");
    OnlineClientOutcome o = Outcome();
    o.refused = 1;
    // The first web page takes this outcome: the Friends dialog was opened before it was queued,
    // and the second page finds it used up. Three activations thus post two callbacks.
    OnlineClientQueueOutcome("overlay", &o);
    SteamFriends()->ActivateGameOverlayToWebPage("https://example.org/");
    SteamFriends()->ActivateGameOverlayToWebPage("https://example.org/again");
    SteamAPI_RunCallbacks();
    EXPECT_EQ(journal.active, (std::vector<int>{1, 1}));
    SteamUtils()->SetOverlayNotificationPosition(1);
    EXPECT_EQ(LogLines("ActivateGameOverlay(dialog=\"Friends\")").size(), 1u);
    // The closing quote and bracket keep the second page's line from matching. The one match is
    // the refused call, which is logged all the same.
    EXPECT_EQ(LogLines("ActivateGameOverlayToWebPage(url=\"https://example.org/\")").size(), 1u);
    EXPECT_EQ(LogLines("SetOverlayNotificationPosition(position=1)").size(), 1u);
}

// The hook is a plain function without a context pointer, so what it receives is kept at namespace
// scope.
int warnings = 0;
std::string lastWarning;
void Hook(int32_t severity, const char* text) {
    // Adding one makes a warning of severity 0 count as well.
    warnings += severity + 1;
    lastWarning = text;
}

TEST_F(Account, TheControllerAndTheWarningHook) {
    Start();
    EXPECT_TRUE(SteamController()->Init("/x/controller.vdf"));
    OnlineClientSetControllerInitResult(false);
    EXPECT_FALSE(SteamController()->Init(""));
    // Shutting down succeeds even after an Init that failed.
    EXPECT_TRUE(SteamController()->Shutdown());
    EXPECT_EQ(LogLines("SteamController.Init(config=\"/x/controller.vdf\") = 1").size(), 1u);

    EXPECT_FALSE(OnlineClientWarn(0, "no hook yet"));
    SteamClient()->SetWarningMessageHook(&Hook);
    EXPECT_TRUE(OnlineClientWarn(1, "careful"));
    // Severity 1 adds 2. A late delivery of the warning sent before there was a hook would have
    // made it 3.
    EXPECT_EQ(warnings, 2);
    EXPECT_EQ(lastWarning, "careful");
}

} // namespace
