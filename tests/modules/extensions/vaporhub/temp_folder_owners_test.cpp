// The module's folder and the client's in the temporary folder, which every
// user of the machine shares: what another user made there first (their own
// folder open to all with links inside, or a link at the name) steers
// nothing; the module and the client use folders of this user's own beside
// it. Another user's entries are made as root (as CI runs), owned by uid
// 65534; the second user is a child process that becomes uid 65534.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "modules/extensions/vaporhub/extension.h"
#include "modules/extensions/vaporhub/startup.h"
#include "modules/extensions/vaporhub/texts.h"
#include "modules/online_client/online_client.h"
#include "tests/modules/extensions/vaporhub/library_fixture.h"

namespace {

using namespace vaporhub;
using vaporhubtest::LibraryTest;
namespace fs = std::filesystem;

constexpr uid_t kOther = 65534;
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
const std::vector<uint8_t> kPrecious = {'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'};

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool IsLink(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::string Text(const std::string& path) {
    const std::vector<uint8_t> bytes = quilltest::ReadWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
}

bool StartsAsPng(const std::string& path) {
    const std::vector<uint8_t> bytes = quilltest::ReadWholeFile(path);
    return bytes.size() > sizeof kPngSignature && std::equal(std::begin(kPngSignature), std::end(kPngSignature), bytes.begin());
}

class VaporhubTempFolderOwners : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(::geteuid(), 0u) << "runs as root (as CI does), to make another user's folders";
        if (const char* root = std::getenv("QUILL_CLIENT_ROOT")) rootBefore_ = root;
        unsetenv("QUILL_CLIENT_ROOT");
        // The temporary folder as /tmp is: every user writes into it, and
        // only an entry's owner removes or renames it.
        ASSERT_EQ(::chmod(temp.path().c_str(), 01777), 0);
        // The client's default root, in the temporary folder.
        ASSERT_TRUE(OnlineClientSetRoot(nullptr));
        quilltest::WriteWholeFile(victim.File("file"), kPrecious);
        ASSERT_EQ(::mkdir(victim.File("folder").c_str(), 0700), 0);
        LoadFilters();
    }
    void TearDown() override {
        LibraryTest::TearDown();
        if (rootBefore_) setenv("QUILL_CLIENT_ROOT", rootBefore_->c_str(), 1);
    }

    // Starts the client as the packed settings "1,77" do, then saves the
    // user's avatar to "temp:avatar.png" as the demo does; answers the
    // save's outcome (0 saved, else the status).
    int StartAndSaveAvatar() {
        Module().steam = SteamState{};
        StartSteam(1, 77);
        if (!Module().steam.ready) return -1;
        Tick(); // the object's first tick, which raises "connected"
        host.raised.clear();
        const std::u16string path = u"temp:avatar.png";
        const intptr_t values[16] = {0, reinterpret_cast<intptr_t>(path.c_str())};
        Kit()->actionRoutines.at(0)(Object(), values);
        Tick();
        return host.raised == std::vector<int32_t>{5} ? 0 : Object().lastStatus;
    }

    std::string SteamName() const { return "test_modules_steam"; }
    std::string ClientName() const { return "quill-online-client"; }
    std::string Own(const std::string& name, uid_t user) const { return temp.File(name + "-" + std::to_string(user)); }
    std::string UserData(uid_t user) const { return Own(ClientName(), user) + "/userdata/1001/77/local"; }

    quilltest::ScratchDir victim; // what another user's links lead to

private:
    std::optional<std::string> rootBefore_;
};

void OthersFolder(const std::string& path) {
    ASSERT_EQ(::mkdir(path.c_str(), 0777), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), 0777), 0);
    ASSERT_EQ(::lchown(path.c_str(), kOther, kOther), 0);
}
void OthersLink(const std::string& target, const std::string& path) {
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
    ASSERT_EQ(::lchown(path.c_str(), kOther, kOther), 0);
}

// Another user's folders at both names, open to all, with links inside to
// the user's file and folder: the file keeps its bytes and nothing is made in
// the folder; the id, the avatar and the client's folders go to folders of
// the user's own, and the other user's folders stay as they were.
TEST_F(VaporhubTempFolderOwners, AnotherUsersFoldersWithLinksInsideSteerNothing) {
    const std::string steam = temp.File(SteamName()), client = temp.File(ClientName());
    OthersFolder(steam);
    OthersLink(victim.File("file"), steam + "/steam_appid.txt");
    OthersLink(victim.File("file"), steam + "/avatar.png");
    OthersFolder(client);
    OthersLink(victim.File("folder"), client + "/userdata");

    EXPECT_EQ(StartAndSaveAvatar(), 0);

    EXPECT_EQ(quilltest::ReadWholeFile(victim.File("file")), kPrecious);
    EXPECT_EQ(Entries(victim.File("folder")), std::vector<std::string>{});
    const std::string mine = Own(SteamName(), 0);
    EXPECT_EQ(Text(mine + "/steam_appid.txt"), "77");
    EXPECT_EQ(SteamUtils()->GetAppID(), 77u);
    EXPECT_TRUE(StartsAsPng(mine + "/avatar.png"));
    EXPECT_FALSE(IsLink(mine + "/avatar.png"));
    EXPECT_EQ(Module().steam.userDataFolder, Utf8ToWide(UserData(0)));
    EXPECT_TRUE(fs::is_directory(UserData(0)));
    EXPECT_EQ(Entries(steam), (std::vector<std::string>{"avatar.png", "steam_appid.txt"}));
    EXPECT_TRUE(IsLink(steam + "/avatar.png") && IsLink(steam + "/steam_appid.txt"));
    EXPECT_EQ(Entries(client), std::vector<std::string>{"userdata"});
    EXPECT_TRUE(IsLink(client + "/userdata"));
}

// Another user's links at the names themselves, to the user's folder: not
// followed.
TEST_F(VaporhubTempFolderOwners, AnotherUsersLinksAtTheNamesAreNotFollowed) {
    OthersLink(victim.File("folder"), temp.File(SteamName()));
    OthersLink(victim.File("folder"), temp.File(ClientName()));

    EXPECT_EQ(StartAndSaveAvatar(), 0);

    EXPECT_EQ(Entries(victim.File("folder")), std::vector<std::string>{});
    EXPECT_EQ(Text(Own(SteamName(), 0) + "/steam_appid.txt"), "77");
    EXPECT_TRUE(StartsAsPng(Own(SteamName(), 0) + "/avatar.png"));
    EXPECT_EQ(Module().steam.userDataFolder, Utf8ToWide(UserData(0)));
    EXPECT_TRUE(fs::is_directory(UserData(0)));
}

// A second user of the machine, after the first user's runs left their
// folders (open to all for reading, with the first user's id in it): the
// second user's run writes its own id and avatar, and the client reads that
// id, in folders of its own; the first user's folders stay as they were.
TEST_F(VaporhubTempFolderOwners, ASecondUserGetsFoldersOfItsOwn) {
    const std::string steam = temp.File(SteamName()), client = temp.File(ClientName());
    ASSERT_EQ(::mkdir(steam.c_str(), 0755), 0);
    quilltest::WriteWholeFile(steam + "/steam_appid.txt", {'5'});
    ASSERT_EQ(::mkdir(client.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((client + "/userdata").c_str(), 0755), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setresgid(kOther, kOther, kOther) != 0 || ::setresuid(kOther, kOther, kOther) != 0) ::_exit(10);
        const int saved = StartAndSaveAvatar();
        if (saved == -1) ::_exit(11);
        const std::string mine = Own(SteamName(), kOther);
        if (Text(mine + "/steam_appid.txt") != "77" || SteamUtils()->GetAppID() != 77) ::_exit(12);
        if (Module().steam.userDataFolder != Utf8ToWide(UserData(kOther)) || !fs::is_directory(UserData(kOther)))
            ::_exit(13);
        if (saved != 0 || !StartsAsPng(mine + "/avatar.png")) ::_exit(14);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no second user, 11: the client did not start, 12: not the own id, "
                                         "13: not the own user-data folder, 14: no avatar";
    struct stat st;
    ASSERT_EQ(::stat(Own(SteamName(), kOther).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kOther);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(Entries(steam), std::vector<std::string>{"steam_appid.txt"});
    EXPECT_EQ(Text(steam + "/steam_appid.txt"), "5");
    EXPECT_EQ(Entries(client + "/userdata"), std::vector<std::string>{});
}

} // namespace
