// The description file: the demo's form read back, damaged ones leaving the
// built-in user, the root folder's rule, the call log and the text rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "modules/online_client/back_end.h"
#include "tests/modules/online_client/client_fixture.h"

namespace {

using onlineclient::kBuiltInAccount;
using onlineclient::Settings;
using onlineclient::SteamIdOfAccount;
using quilltest::ReadWholeFile;
using quilltest::WriteWholeFile;

class Description : public quilltest::OnlineClientFixture {
protected:
    std::string Write(const std::string& text) {
        const std::string path = work_.File("online_client.json");
        WriteWholeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
        return path;
    }
};

TEST_F(Description, TheDemosFormReadBack) {
    ASSERT_TRUE(OnlineClientLoadDescription(QUILL_EXAMPLES_DIR "/online_client.json"));
    Start();
    EXPECT_EQ(SteamUtils()->GetAppID(), 1000u);
    EXPECT_EQ(SteamUser()->GetSteamID(), SteamIdOfAccount(1001));
    EXPECT_STREQ(SteamFriends()->GetPersonaName(), "Quill Tester");
    EXPECT_TRUE(SteamUser()->BLoggedOn());
    EXPECT_STREQ(SteamFriends()->GetFriendPersonaName(SteamIdOfAccount(1002)), "Quill Friend");
    EXPECT_STREQ(SteamFriends()->GetFriendPersonaName(SteamIdOfAccount(1003)), "Quill Neighbour");
    EXPECT_EQ(SteamFriends()->GetMediumFriendAvatar(SteamIdOfAccount(1002)), -1);
    EXPECT_EQ(SteamFriends()->GetSmallFriendAvatar(SteamIdOfAccount(1003)), 0);
    EXPECT_GT(SteamFriends()->GetLargeFriendAvatar(SteamIdOfAccount(1001)), 0);
    EXPECT_FALSE(SteamUtils()->IsOverlayEnabled());
    EXPECT_FALSE(SteamUtils()->IsOverlayEnabled());
    EXPECT_TRUE(SteamUtils()->IsOverlayEnabled());
    EXPECT_TRUE(SteamController()->Init(""));
}

TEST_F(Description, ItsSettingsTakeEffect) {
    ASSERT_TRUE(OnlineClientLoadDescription(Write(R"({"appId": 5, "user": {"account": 9, "loggedOn": false},
        "friends": [], "initSucceeds": false, "controllerInitSucceeds": false,
        "avatars": [{"account": 9, "size": 32, "state": "ready", "width": 3, "height": 2}],
        "comment": "ignored"})").c_str()));
    EXPECT_FALSE(SteamAPI_Init());
    OnlineClientSetInitResult(true);
    Start();
    EXPECT_EQ(SteamUtils()->GetAppID(), 5u);
    EXPECT_FALSE(SteamUser()->BLoggedOn());
    EXPECT_STREQ(SteamFriends()->GetPersonaName(), "Quill Tester") << "not named: built-in";
    EXPECT_STREQ(SteamFriends()->GetFriendPersonaName(SteamIdOfAccount(1002)), "") << "friends replaced";
    EXPECT_FALSE(SteamController()->Init(""));
    uint32_t w = 0, h = 0;
    EXPECT_TRUE(SteamUtils()->GetImageSize(SteamFriends()->GetSmallFriendAvatar(SteamIdOfAccount(9)), &w, &h));
    EXPECT_EQ(w, 3u);
    EXPECT_EQ(h, 2u);
}

TEST_F(Description, DamagedDescriptionsLeaveTheBuiltInValuesAndSayWhy) {
    struct Case {
        const char* text;
        const char* reason;
    };
    const Case cases[] = {
        {"", "not JSON"},
        {"{\"appId\": 5", "not JSON"},
        {"\xff\xfe{}", "not JSON"},
        {"[1, 2]", "not a JSON object"},
        {R"({"appId": "5"})", "appId is not an integer"},
        {R"({"appId": 5.5})", "appId is not an integer"},
        {R"({"appId": -1})", "appId is out of range"},
        {R"({"appId": 4294967296})", "appId is out of range"},
        {R"({"user": 3})", "user is not an object"},
        {R"({"user": {"account": 0}})", "user.account is out of range"},
        {R"({"user": {"personaName": 7}})", "user.personaName is not a text"},
        {R"({"user": {"personaName": "a\u0000b"}})", "user.personaName holds a NUL"},
        {R"({"user": {"loggedOn": 1}})", "user.loggedOn is not true or false"},
        {R"({"friends": {}})", "friends is not a list"},
        {R"({"friends": [{"personaName": "x"}]})", "friends[0].account is missing"},
        {R"({"friends": [7]})", "friends[0] is not an object"},
        {R"({"avatars": [{"account": 5, "size": 48}]})", "avatars[0].size is not 32, 64 or 184"},
        {R"({"avatars": [{"account": 5}]})", "avatars[0].size is missing"},
        {R"({"avatars": [{"account": 5, "size": 32, "state": "later"}]})", "avatars[0].state is not"},
        {R"({"avatars": [{"account": 5, "size": 32, "width": 0}]})", "avatars[0].width is out of range"},
        {R"({"avatars": [{"account": 5, "size": 32, "width": 4097, "height": 4096}]})", "over 64 MiB"},
        {R"({"avatars": [{"account": 5, "size": 32, "width": 4294967295, "height": 4294967295}]})", "over 64 MiB"},
        {R"({"overlayEnabledAfterPolls": -2})", "overlayEnabledAfterPolls is out of range"},
        {R"({"initSucceeds": "yes"})", "initSucceeds is not true or false"},
        // A good member before a bad one is not taken either.
        {R"({"appId": 5, "user": {"account": 9}, "controllerInitSucceeds": null})",
         "controllerInitSucceeds is not true or false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        OnlineClientReset();
        ASSERT_TRUE(OnlineClientSetRoot(root_.path().c_str()));
        EXPECT_FALSE(OnlineClientLoadDescription(Write(c.text).c_str()));
        EXPECT_EQ(LogLines(c.reason).size(), 1u) << OnlineClientLog();
        Start();
        EXPECT_EQ(SteamUtils()->GetAppID(), onlineclient::kBuiltInAppId);
        EXPECT_EQ(SteamUser()->GetSteamID(), SteamIdOfAccount(kBuiltInAccount));
        EXPECT_TRUE(SteamController()->Init(""));
    }
    EXPECT_FALSE(OnlineClientLoadDescription(work_.File("missing.json").c_str()));
    EXPECT_FALSE(OnlineClientLoadDescription(nullptr));
    // A good description is all 4096 × 4096 × 4 = 64 MiB may be.
    Settings s;
    std::string reason;
    EXPECT_TRUE(onlineclient::ReadDescription(
        R"({"avatars": [{"account": 5, "size": 32, "width": 4096, "height": 4096}]})", s, reason))
        << reason;
}

TEST_F(Description, TheRootIsNeverInTheLibrarysFolder) {
    // The static form's folder is the test program's.
    const std::string programFolder = QUILL_BUILD_DIR "/tests";
    EXPECT_FALSE(OnlineClientSetRoot(programFolder.c_str()));
    EXPECT_FALSE(OnlineClientSetRoot((programFolder + "/sub/folder").c_str()));
    EXPECT_STREQ(OnlineClientRoot(), root_.path().c_str());
    EXPECT_TRUE(OnlineClientSetRoot((programFolder + "-elsewhere").c_str()));
    // The default: $QUILL_CLIENT_ROOT, else a folder of the temporary folder.
    setenv("QUILL_CLIENT_ROOT", work_.path().c_str(), 1);
    EXPECT_TRUE(OnlineClientSetRoot(nullptr));
    EXPECT_STREQ(OnlineClientRoot(), work_.path().c_str());
    setenv("QUILL_CLIENT_ROOT", programFolder.c_str(), 1);
    EXPECT_TRUE(OnlineClientSetRoot(""));
    unsetenv("QUILL_CLIENT_ROOT");
    const char* tmp = std::getenv("TMPDIR");
    EXPECT_EQ(std::string(OnlineClientRoot()), std::string(tmp && *tmp ? tmp : "/tmp") + "/quill-online-client");
}

TEST_F(Description, TheLogDecodesEachCallAndGoesToTheFileNamed) {
    const std::string logFile = work_.File("client.log");
    setenv("QUILL_CLIENT_LOG", logFile.c_str(), 1);
    OnlineClientClearLog();
    WriteAppIdFile("77");
    Start();
    const SteamId me = SteamUser()->GetSteamID();
    SteamFriends()->GetMediumFriendAvatar(me);
    SteamFriends()->GetFriendPersonaName(SteamIdOfAccount(1002));
    GameOverlayActivated_t r{1};
    OnlineClientPost(r.kCallbackId, &r, sizeof r);
    clock_.Set(5);
    SteamAPI_RunCallbacks();
    unsetenv("QUILL_CLIENT_LOG");
    const std::vector<std::string> expected = {
        "steam_appid.txt gives app 77",
        "SteamAPI_Init() = 1 (app 77, user 1001)",
        "SteamUser.GetSteamID() = 0x01100001000003e9",
        "SteamFriends.GetMediumFriendAvatar(user=0x01100001000003e9) = 1",
        "SteamFriends.GetFriendPersonaName(user=0x01100001000003ea) = \"Quill Friend\"",
        "post GameOverlayActivated_t {active=1} due at 0",
        "SteamAPI_RunCallbacks()",
        "deliver GameOverlayActivated_t {active=1} to 0 object(s)",
    };
    std::string joined;
    for (const std::string& line : expected) joined += line + "\n";
    EXPECT_EQ(std::string(OnlineClientLog()), joined);
    // The file has the same lines, each after the file name of the code that logged.
    const std::vector<uint8_t> bytes = ReadWholeFile(logFile);
    const std::string file(bytes.begin(), bytes.end());
    for (const std::string& line : expected) EXPECT_NE(file.find(" " + line + "\n"), std::string::npos) << line;
}

TEST(OnlineClientText, NamesAreCutAtACharactersEndAndTerminated) {
    struct Case {
        const char* text;
        size_t capacity;
        const char* expected;
    };
    const Case cases[] = {
        {"abc", 4, "abc"},
        {"abcd", 4, "abc"},
        {"ab\xC3\xA9", 4, "ab"},         // é would need bytes 2 and 3
        {"ab\xC3\xA9", 5, "ab\xC3\xA9"}, // fits exactly
        {"a\xE2\x82\xAC", 3, "a"},       // € cut after its first byte
        {"a\xE2\x82\xAC", 4, "a"},       // and after its second
        {"\xF0\x9F\x98\x80z", 5, "\xF0\x9F\x98\x80"},
        {"abc", 1, ""},
    };
    for (const Case& c : cases) {
        char buffer[16];
        std::memset(buffer, 'x', sizeof buffer);
        onlineclient::CopyUtf8Bounded(buffer, c.capacity, c.text);
        EXPECT_STREQ(buffer, c.expected) << c.text << " in " << c.capacity;
        EXPECT_EQ(buffer[c.capacity], 'x') << "nothing past the array";
    }
    char untouched = 'x';
    onlineclient::CopyUtf8Bounded(&untouched, 0, "abc");
    EXPECT_EQ(untouched, 'x');
}

} // namespace
