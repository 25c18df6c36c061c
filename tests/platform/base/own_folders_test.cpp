// Folders of the user's own in a folder that every user may write into: the
// fixed name when it is the user's, else a folder of the user's own beside
// it; never another user's folder, a folder others may write into, or what a
// link leads to. Another user's entries are made as root (as CI runs), owned
// by uid 65534.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/own_folders.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using quilltest::ScratchDir;

constexpr uid_t kOther = 65534;

struct Status {
    bool exists = false, link = false, folder = false;
    uid_t owner = 0;
    mode_t mode = 0;
};
Status StatusOf(const std::string& path) {
    struct stat st;
    Status s;
    if (::lstat(path.c_str(), &st) != 0) return s;
    s.exists = true;
    s.link = S_ISLNK(st.st_mode);
    s.folder = S_ISDIR(st.st_mode);
    s.owner = st.st_uid;
    s.mode = st.st_mode & 07777;
    return s;
}

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A folder of another user's, open to everyone as its owner may leave it.
void MakeOthersFolder(const std::string& path) {
    ASSERT_EQ(::mkdir(path.c_str(), 0777), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), 0777), 0);
    ASSERT_EQ(::lchown(path.c_str(), kOther, kOther), 0);
}
void MakeOthersLink(const std::string& target, const std::string& path) {
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
    ASSERT_EQ(::lchown(path.c_str(), kOther, kOther), 0);
}

class OwnFolders : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::geteuid(), 0u) << "runs as root (as CI does), to make entries of another user";
        ASSERT_EQ(::chmod(shared.path().c_str(), 01777), 0); // as /tmp
    }
    std::string In(const std::string& name) const { return shared.File(name); }
    const std::string mine = "-" + std::to_string(::geteuid());

    ScratchDir shared; // the folder every user writes into
    ScratchDir victim; // what another user's links point at
};

// What holds the fixed name, and the folder used for it: the name itself
// when it is (or becomes) the user's own folder, else "<name>-<uid>".
TEST_F(OwnFolders, TheNameOrAFolderOfTheUsersOwnBesideIt) {
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> lay; // what lies at the name first
        bool nameUsed;
    };
    const std::string victimFolder = victim.path();
    const Case cases[] = {
        {"nothing: made, open to the user only", [](const std::string&) {}, true},
        {"the user's own folder, which others may read", [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0755), 0); },
         true},
        {"another user's folder open to all", [](const std::string& p) { MakeOthersFolder(p); }, false},
        {"another user's folder closed to others",
         [](const std::string& p) {
             ASSERT_EQ(::mkdir(p.c_str(), 0755), 0);
             ASSERT_EQ(::lchown(p.c_str(), kOther, kOther), 0);
         },
         false},
        {"another user's link to a folder of the user's",
         [&](const std::string& p) { MakeOthersLink(victimFolder, p); }, false},
        {"the user's own link to the user's folder", [&](const std::string& p) { fs::create_directory_symlink(victimFolder, p); },
         false},
        {"the user's own folder that others may write into",
         [](const std::string& p) {
             ASSERT_EQ(::mkdir(p.c_str(), 0777), 0);
             ASSERT_EQ(::chmod(p.c_str(), 0777), 0);
         },
         false},
        {"a file", [](const std::string& p) { quilltest::WriteWholeFile(p, {'x'}); }, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "fixed" + std::to_string(n++);
        c.lay(In(name));
        const Status before = StatusOf(In(name));
        const std::string got = plat::OwnFolderIn(shared.path(), name);
        const std::string expected = In(c.nameUsed ? name : name + mine);
        EXPECT_EQ(got, expected);
        const Status used = StatusOf(expected);
        EXPECT_TRUE(used.folder && !used.link);
        EXPECT_EQ(used.owner, ::geteuid());
        EXPECT_EQ(used.mode & 022, 0u);
        if (!before.exists) {
            EXPECT_EQ(used.mode, 0700u);
        }
        // What held the name stays as it was; the same folder at the next call.
        const Status after = StatusOf(In(name));
        EXPECT_EQ(after.exists, true);
        EXPECT_EQ(after.link, before.exists ? before.link : false);
        EXPECT_EQ(after.owner, before.exists ? before.owner : ::geteuid());
        EXPECT_EQ(plat::OwnFolderIn(shared.path() + "/", name), expected);
    }
    EXPECT_TRUE(Entries(victim.path()).empty());
}

// Both names another user's: a new folder of this process's own, made once
// and used again at each call; when it goes, another takes its place.
TEST_F(OwnFolders, BothNamesTakenGiveAFolderOfThisProcess) {
    MakeOthersFolder(In("fixed"));
    MakeOthersLink(victim.path(), In("fixed" + mine));
    const std::string first = plat::OwnFolderIn(shared.path(), "fixed");
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(first.starts_with(In("fixed" + mine + "-"))) << first;
    EXPECT_EQ(first.size(), In("fixed" + mine + "-").size() + 6);
    const Status s = StatusOf(first);
    EXPECT_TRUE(s.folder && !s.link);
    EXPECT_EQ(s.mode, 0700u);
    EXPECT_EQ(plat::OwnFolderIn(shared.path(), "fixed"), first);
    ASSERT_EQ(::rmdir(first.c_str()), 0);
    const std::string again = plat::OwnFolderIn(shared.path(), "fixed");
    EXPECT_TRUE(again.starts_with(In("fixed" + mine + "-"))) << again;
    EXPECT_TRUE(StatusOf(again).folder);
    EXPECT_TRUE(Entries(victim.path()).empty());
    EXPECT_EQ(Entries(In("fixed")), std::vector<std::string>{});
}

// Folders below one of the user's own are made and opened one name at a
// time: a link or another user's folder on the way stops the walk, and
// nothing is made where it leads.
TEST_F(OwnFolders, TheWalkBelowNeverPassesALinkOrAnotherUsersFolder) {
    const std::string root = In("root");
    ASSERT_EQ(::mkdir(root.c_str(), 0700), 0);
    const int top = ::open(root.c_str(), O_PATH | O_DIRECTORY);
    ASSERT_GE(top, 0);
    const int made = plat::OpenOwnFolders(top, "a/b//c/", true);
    EXPECT_GE(made, 0);
    if (made >= 0) ::close(made);
    EXPECT_TRUE(StatusOf(root + "/a/b/c").folder);
    EXPECT_EQ(StatusOf(root + "/a/b/c").mode, 0700u);

    fs::create_directory_symlink(victim.path(), root + "/link");
    MakeOthersFolder(root + "/others");
    for (const char* path : {"link/x", "others/x", "a/b/c/../../../link/x"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(plat::OpenOwnFolders(top, path, true), -1);
    }
    EXPECT_EQ(plat::OpenOwnFolders(top, "", true), -1);
    EXPECT_EQ(plat::OpenOwnFolders(top, "missing", false), -1);
    EXPECT_FALSE(StatusOf(root + "/missing").exists);
    ::close(top);
    EXPECT_TRUE(Entries(victim.path()).empty());
    EXPECT_TRUE(Entries(root + "/others").empty());
}

// A folder's path from the root is steady only where no other user can make
// it name another folder: every folder on the way the user's or root's, and
// none others may write into unless entries there move only by their owners'
// hand. A link on the way is no weakness of the folder itself: the path given
// is the folder's own.
TEST_F(OwnFolders, AFolderPathIsSteadyOnlyWhereNoOtherUserCanChangeIt) {
    const struct {
        const char* what;
        uid_t outerOwner;
        mode_t outerMode;
        uid_t innerOwner;
        bool steady;
    } cases[] = {
        {"root's folder on the way", 0, 0755, 0, true},
        {"a shared folder on the way whose entries only owners move", 0, 01777, 0, true},
        {"another user's folder on the way", kOther, 0755, 0, false},
        {"a folder on the way everyone may write into", 0, 0777, 0, false},
        {"a folder on the way its group may write into", 0, 0775, 0, false},
        {"the folder itself another user's", 0, 0755, kOther, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string outer = In("outer" + std::to_string(n));
        const std::string link = In("link" + std::to_string(n++));
        ASSERT_EQ(::mkdir(outer.c_str(), 0700), 0);
        ASSERT_EQ(::mkdir((outer + "/inner").c_str(), 0755), 0);
        ASSERT_EQ(::chown((outer + "/inner").c_str(), c.innerOwner, c.innerOwner), 0);
        ASSERT_EQ(::chown(outer.c_str(), c.outerOwner, c.outerOwner), 0);
        ASSERT_EQ(::chmod(outer.c_str(), c.outerMode), 0);
        fs::create_directory_symlink(outer, link);
        for (const std::string& opened : {outer + "/inner", link + "/inner"}) {
            SCOPED_TRACE(opened);
            const int fd = ::open(opened.c_str(), O_PATH | O_DIRECTORY);
            ASSERT_GE(fd, 0);
            EXPECT_EQ(plat::SteadyPathOf(fd), c.steady ? fs::canonical(outer).string() + "/inner" : std::string());
            ::close(fd);
        }
    }
    EXPECT_EQ(plat::SteadyPathOf(-1), "");
}

} // namespace
