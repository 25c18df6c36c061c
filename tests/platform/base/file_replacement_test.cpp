// Writing a file whole in place of what a name holds (the routine behind the
// picture saves, the position saves and the builder's outputs): the links it
// follows, pipes reached through links, the longest names, and folders that
// take no new entry.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/files.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using quilltest::ReadWholeFile;
using quilltest::ScratchDir;
using quilltest::WriteWholeFile;

const std::vector<uint8_t> kOld = {'o', 'l', 'd'};
const std::vector<uint8_t> kNew = {'n', 'e', 'w', ' ', 'b', 'y', 't', 'e', 's'};

// Writes the bytes in place of what the name holds: true when placed.
bool Replace(const std::string& path, const std::vector<uint8_t>& bytes, plat::FileReplacement* r) {
    if (plat::BeginFileReplacement(path, r, {.asNamed = true}) == plat::kNoFile) return false;
    const bool written = plat::FileWrite(r->file, bytes.data(), bytes.size(), nullptr) == plat::FileStatus::Ok;
    return plat::FinishFileReplacement(r, written) == plat::ReplaceResult::Placed && written;
}

bool Replace(const std::string& path, const std::vector<uint8_t>& bytes) {
    plat::FileReplacement r;
    return Replace(path, bytes, &r);
}

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A name of `bytes` bytes (a multiple of 3): CJK characters of three bytes each.
std::string CjkName(size_t bytes) {
    std::string name;
    for (size_t i = 0; i < bytes / 3; ++i) name += "\xE6\xBC\xA2";
    return name;
}

// The rule of the system for links in shared folders, as a table.
TEST(FileReplacement, LinkRuleOfSharedFolders) {
    const struct {
        uint32_t link, folder;
        unsigned mode;
        uint32_t user;
        bool followed;
    } cases[] = {
        {1000, 0, 01777, 0, false},     // another user's link in /tmp, root writing
        {1000, 0, 01777, 2000, false},  // another user's link in /tmp
        {1000, 0, 01777, 1000, true},   // the writer's own link
        {0, 0, 01777, 1000, true},      // the folder owner's link
        {1000, 0, 00777, 2000, true},   // not sticky
        {1000, 0, 01775, 2000, true},   // sticky, not written by anyone
        {1000, 2000, 01777, 3000, false},
        {1000, 1000, 01777, 3000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.link) + " in " + std::to_string(c.folder) + " for " + std::to_string(c.user));
        EXPECT_EQ(plat::LinkMayBeFollowed(c.link, c.folder, c.mode, c.user), c.followed);
    }
}

// A link in a sticky folder that anyone may write into is followed only when
// it is the folder owner's or the writer's; another user's link (made here by
// giving the link away, which root may do) is refused, the reason given, and
// neither its target nor the target of a dangling one is touched or made. The
// rule binds root as it binds any user.
TEST(FileReplacement, AnotherUsersLinkInASharedFolderIsNotFollowed) {
    ScratchDir dir;
    const std::string shared = dir.File("shared");
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    WriteWholeFile(dir.File("victim"), kOld);
    fs::create_symlink(dir.File("victim"), shared + "/own");
    ASSERT_TRUE(Replace(shared + "/own", kNew)) << "the writer's own link is followed";
    EXPECT_EQ(ReadWholeFile(dir.File("victim")), kNew);
    EXPECT_TRUE(fs::is_symlink(shared + "/own"));

    WriteWholeFile(dir.File("victim"), kOld);
    fs::create_symlink(dir.File("victim"), shared + "/foreign");
    fs::create_symlink(dir.File("made"), shared + "/dangling");
    // Only root may give a link away; for another user the rule's table
    // above stands for this part.
    if (::geteuid() == 0) {
        const uid_t other = 12345;
        for (const char* name : {"/foreign", "/dangling"}) {
            SCOPED_TRACE(name);
            ASSERT_EQ(::lchown((shared + name).c_str(), other, other), 0);
            plat::FileReplacement r;
            EXPECT_FALSE(Replace(shared + name, kNew, &r));
            EXPECT_EQ(errno, EACCES);
            EXPECT_NE(r.refusal.find("is not followed"), std::string::npos) << r.refusal;
        }
        EXPECT_EQ(ReadWholeFile(dir.File("victim")), kOld);
        EXPECT_FALSE(fs::exists(dir.File("made")));
        EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"shared", "victim"}));
        EXPECT_EQ(Entries(shared), (std::vector<std::string>{"dangling", "foreign", "own"}));
        // The same link in a folder that is not sticky is followed.
        ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
        EXPECT_TRUE(Replace(shared + "/foreign", kNew));
        EXPECT_EQ(ReadWholeFile(dir.File("victim")), kNew);
    }
}

// A pipe reached through the system's links to the process's open files
// (/dev/fd/N, /dev/stdout) is written into as it is.
TEST(FileReplacement, APipeReachedThroughALinkIsWrittenInto) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    for (const std::string& path : {"/dev/fd/" + std::to_string(ends[1]), "/proc/self/fd/" + std::to_string(ends[1])}) {
        SCOPED_TRACE(path);
        plat::FileReplacement r;
        ASSERT_TRUE(Replace(path, kNew, &r)) << std::strerror(errno);
        std::vector<uint8_t> got(kNew.size() + 1);
        ASSERT_EQ(::read(ends[0], got.data(), got.size()), static_cast<ssize_t>(kNew.size()));
        got.resize(kNew.size());
        EXPECT_EQ(got, kNew);
    }
    ::close(ends[0]);
    ::close(ends[1]);
}

// Every legal name can be written, new or existing: 253 to 255 bytes too.
TEST(FileReplacement, TheLongestNamesAreWritten) {
    ScratchDir dir;
    for (const size_t bytes : {size_t{252}, size_t{255}}) {
        for (const std::string& name : {CjkName(bytes), std::string(bytes == 252 ? 253 : 254, 'n')}) {
            SCOPED_TRACE(name.size());
            const std::string path = dir.File(name);
            ASSERT_TRUE(Replace(path, kOld)) << "new: " << std::strerror(errno);
            ASSERT_TRUE(Replace(path, kNew)) << "existing: " << std::strerror(errno);
            EXPECT_EQ(ReadWholeFile(path), kNew);
            EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{name});
            fs::remove(path);
        }
    }
}

// A folder that takes no new entry (here its permissions; as root the check
// runs as another user, whom they bind): a file there that the process may
// write is written in place, cut to the new length; a new name is refused,
// saying why. Nothing else is made.
TEST(FileReplacement, AFolderThatTakesNoNewEntry) {
    ScratchDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string folder = dir.File("closed");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::vector<uint8_t> longer(100, 'x');
    WriteWholeFile(folder + "/file", longer);
    ASSERT_EQ(::chmod((folder + "/file").c_str(), 0666), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(10);
        plat::FileReplacement r;
        if (!Replace(folder + "/file", kNew, &r)) ::_exit(11);
        plat::FileReplacement refused;
        if (Replace(folder + "/new", kNew, &refused)) ::_exit(12);
        if (refused.refusal.find("takes no new file") == std::string::npos) ::_exit(13);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no other user, 11: the file is not written, 12: the new name is made, "
                                         "13: the refusal gives no reason";
    EXPECT_EQ(ReadWholeFile(folder + "/file"), kNew);
    EXPECT_EQ(Entries(folder), std::vector<std::string>{"file"});
    ::chmod(folder.c_str(), 0755);
}

// A file without a name (unnamed from the start, or deleted), reached through
// the process's own link to its descriptor (as /dev/stdout is), has no folder
// to take a new file: it is written as it is, after what it holds.
TEST(FileReplacement, AFileWithoutANameIsWrittenAsItIs) {
    ScratchDir dir;
    for (const bool deleted : {false, true}) {
        SCOPED_TRACE(deleted ? "deleted" : "unnamed");
        const int fd = deleted ? ::open(dir.File("gone").c_str(), O_RDWR | O_CREAT | O_EXCL, 0600)
                               : ::open(dir.path().c_str(), O_RDWR | O_TMPFILE, 0600);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        if (deleted) {
            ASSERT_EQ(::unlink(dir.File("gone").c_str()), 0);
        }
        ASSERT_EQ(::write(fd, kOld.data(), kOld.size()), static_cast<ssize_t>(kOld.size()));
        plat::FileReplacement r;
        EXPECT_TRUE(Replace("/proc/self/fd/" + std::to_string(fd), kNew, &r)) << std::strerror(errno);
        std::vector<uint8_t> held(kOld.size() + kNew.size() + 1);
        const ssize_t n = ::pread(fd, held.data(), held.size(), 0);
        ASSERT_GE(n, 0);
        held.resize(static_cast<size_t>(n));
        std::vector<uint8_t> expected = kOld;
        expected.insert(expected.end(), kNew.begin(), kNew.end());
        EXPECT_EQ(held, expected);
        ::close(fd);
        EXPECT_TRUE(fs::is_empty(dir.path()));
    }
}

// A new file settled before it is placed is closed (it can be run: no writer
// holds it open), and is then placed, or removed when it is not kept.
TEST(FileReplacement, ASettledFileIsPlacedOrRemoved) {
    ScratchDir dir;
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep);
        WriteWholeFile(dir.File("out"), kOld);
        plat::FileReplacement r;
        ASSERT_NE(plat::BeginFileReplacement(dir.File("out"), &r, {.asNamed = true}), plat::kNoFile);
        ASSERT_EQ(plat::FileWrite(r.file, kNew.data(), kNew.size(), nullptr), plat::FileStatus::Ok);
        const std::string fresh = r.fresh;
        ASSERT_TRUE(plat::SettleFileReplacement(&r));
        EXPECT_EQ(r.file, plat::kNoFile);
        EXPECT_EQ(ReadWholeFile(fresh), kNew);
        EXPECT_EQ(ReadWholeFile(dir.File("out")), kOld);
        EXPECT_EQ(plat::FinishFileReplacement(&r, keep), keep ? plat::ReplaceResult::Placed : plat::ReplaceResult::Discarded);
        EXPECT_EQ(ReadWholeFile(dir.File("out")), keep ? kNew : kOld);
        EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"out"});
    }
}

} // namespace
