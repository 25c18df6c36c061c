#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <filesystem>
#include <regex>
#include <string>

#include "platform/base/files.h"
#include "platform/base/folders.h"
#include "platform/base/time.h"
#include "platform/base/utf.h"
#include "quillrun/app/pack/pack.h"
#include "quillrun/app/pack/temp_folders.h"
#include "tests/run/app/pack/app_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace {

using namespace quillrun;
namespace fs = std::filesystem;

TEST(TempFolders, DayNumbers) {
    struct Case {
        int year, month, day, number;
    } cases[] = {
        {2024, 1, 1, 2024 * 365 + 1},
        {2023, 3, 1, 2023 * 365 + 59 + 1},
        {2024, 2, 29, 2024 * 365 + 31 + 29}, // leap days are not counted: the same as March 1
        {2024, 3, 1, 2024 * 365 + 59 + 1},
        {2023, 12, 31, 2023 * 365 + 334 + 31},
        {2023, 13, 5, 2023 * 365 + 334 + 5}, // a month above 12 counts as 12
    };
    for (const Case& c : cases) EXPECT_EQ(DayNumber(c.year, c.month, c.day), c.number) << c.year << "-" << c.month << "-" << c.day;
}

TEST(TempFolders, NewFoldersAreUniqueAndPrivate) {
    quilltest::TempFolderScope temp;
    std::u16string a, b;
    ASSERT_EQ(CreateTempFolder(&a), 0);
    ASSERT_EQ(CreateTempFolder(&b), 0);
    EXPECT_NE(a, b);
    const std::regex name(temp.dir().path() + "/Qrt[0-9A-Z]{6}\\.tmp/");
    EXPECT_TRUE(std::regex_match(plat::Utf16ToUtf8(a), name)) << plat::Utf16ToUtf8(a);
    EXPECT_TRUE(std::regex_match(plat::Utf16ToUtf8(MakeUniqueTempFolder(u"qrt")), std::regex(temp.dir().path() + "/qrt[0-9A-Z]{6}\\.tmp")));
    EXPECT_EQ(fs::status(plat::Utf16ToUtf8(a)).permissions() & fs::perms::all, fs::perms::owner_all);

    setenv("TMPDIR", temp.dir().File("missing").c_str(), 1);
    std::u16string none = u"untouched";
    EXPECT_EQ(CreateTempFolder(&none), kTempFolderError);
    EXPECT_EQ(none, u"untouched");
}

// A date whose day number lies `days` above that of `from` (one day more when
// a leap day falls between).
uint64_t DaysLater(uint64_t from, int days) {
    auto dayOf = [](uint64_t ticks) {
        plat::CalendarTime t;
        EXPECT_TRUE(plat::TicksToUtc(ticks, &t));
        return DayNumber(t.year, t.month, t.day);
    };
    uint64_t later = from + days * plat::kTicksPerDay;
    while (dayOf(later) - dayOf(from) < days) later += plat::kTicksPerDay;
    return later;
}

TEST(TempFolders, StaleFoldersOfEarlierRunsAreRemoved) {
    quilltest::TempFolderScope temp;
    const quilltest::ScratchDir& dir = temp.dir();
    uint64_t made = plat::SystemTicks();
    auto folder = [&](const std::string& name, std::initializer_list<const char*> files) {
        EXPECT_EQ(plat::MakeFolder(dir.File(name)), plat::MakeFolderResult::Made);
        for (const char* f : files) quilltest::WriteWholeFile(dir.File(name + "/" + f), {1, 2, 3});
    };
    folder("Qrt000001.tmp", {"a.qlx", "Mid0.mid", "b.MVX", "wipe.dll", "f.ift", "s.sft", "QuillCore.SO"});
    folder("qrtLOWER.tmp", {"x.dll"});                  // the pack's folders match in any case
    folder("Qrt000002.tmp", {"a.qlx", "notes.txt"});    // a file runs do not write: the folder stays
    folder("Qrt000003.tmp", {});
    ASSERT_EQ(plat::MakeFolder(dir.File("Qrt000003.tmp/inner")), plat::MakeFolderResult::Made);
    folder("QRTTHIS.TMP", {"a.qlx"});                   // this run's folder
    folder("Other.tmp", {"a.qlx"});
    quilltest::WriteWholeFile(dir.File("Qrt000004.tmp"), {1}); // a file, not a folder
    // The pack folder of a run that crashed: everything the player's own pack writes.
    std::string crashed;
    {
        FilePack pack;
        ASSERT_EQ(pack.ExtractPack(plat::Utf8ToUtf16(QUILLRUN_PROGRAM)), 1);
        crashed = pack.TempFolder().empty() ? std::string() : plat::Utf16ToUtf8(pack.TempFolder());
    }
    ASSERT_TRUE(fs::exists(crashed + "/quillcore.so")) << crashed;

    plat::FakeClock clock;
    plat::ScopedClock use(&clock);
    const std::u16string thisRun = plat::Utf8ToUtf16(dir.File("QrtThis.tmp"));
    auto exists = [&](const std::string& name) { return fs::exists(dir.File(name)); };

    clock.SetSystemTicks(DaysLater(made, 3)); // three days: everything stays
    RemoveStaleTempFolders(thisRun);
    EXPECT_TRUE(exists("Qrt000001.tmp/a.qlx"));
    EXPECT_TRUE(exists("qrtLOWER.tmp/x.dll"));
    EXPECT_TRUE(fs::exists(crashed + "/quillcore.so"));

    clock.SetSystemTicks(DaysLater(made, 4));
    RemoveStaleTempFolders(thisRun);
    EXPECT_FALSE(exists("Qrt000001.tmp"));
    EXPECT_FALSE(exists("qrtLOWER.tmp"));
    EXPECT_FALSE(fs::exists(crashed));
    EXPECT_TRUE(exists("Qrt000002.tmp/notes.txt"));
    EXPECT_FALSE(exists("Qrt000002.tmp/a.qlx"));
    EXPECT_TRUE(exists("Qrt000003.tmp/inner"));
    EXPECT_TRUE(exists("QRTTHIS.TMP/a.qlx"));
    EXPECT_TRUE(exists("Other.tmp/a.qlx"));
    EXPECT_TRUE(exists("Qrt000004.tmp"));
}

TEST(TempFolders, InstanceLockSeesAnotherProcess) {
    quilltest::TempFolderScope temp;
    InstanceLock mine;
    EXPECT_FALSE(mine.AnotherInstanceRuns()); // no lock file yet
    ASSERT_TRUE(mine.Acquire());
    EXPECT_FALSE(mine.AnotherInstanceRuns());
    EXPECT_FALSE(mine.AnotherInstanceRuns()); // asking keeps our own share

    int toParent[2], toChild[2];
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toChild), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        InstanceLock other;
        char c = other.Acquire() ? 'y' : 'n';
        (void)!write(toParent[1], &c, 1);
        (void)!read(toChild[0], &c, 1); // hold the lock until told
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(toParent[0], &c, 1), 1);
    EXPECT_EQ(c, 'y');
    EXPECT_TRUE(mine.AnotherInstanceRuns());
    EXPECT_TRUE(mine.AnotherInstanceRuns());
    ASSERT_EQ(write(toChild[1], "x", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_FALSE(mine.AnotherInstanceRuns());
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) close(fd);

    // A process that has not taken its share asks the same way.
    InstanceLock asking;
    EXPECT_TRUE(asking.AnotherInstanceRuns());
    mine.Release();
    EXPECT_FALSE(asking.AnotherInstanceRuns());
}

// A folder of that name in the temporary folder that is a link to an old
// folder elsewhere: the link is no folder of the player's, and nothing where
// it leads is deleted.
TEST(TempFolders, TheRemovalFollowsNoLink) {
    quilltest::TempFolderScope temp;
    quilltest::ScratchDir elsewhere;
    const uint64_t made = plat::SystemTicks();
    for (const char* f : {"a.dll", "b.qlx", "quillcore.so", "Mid1.mid"}) quilltest::WriteWholeFile(elsewhere.File(f), {1});
    ASSERT_EQ(plat::MakeFolder(elsewhere.File("inner")), plat::MakeFolderResult::Made);
    quilltest::WriteWholeFile(elsewhere.File("inner/c.dll"), {1});
    fs::create_directory_symlink(elsewhere.path(), temp.dir().File("Qrt000005.tmp"));
    fs::create_directory_symlink(elsewhere.File("inner"), temp.dir().File("QRTINNER.TMP"));

    plat::FakeClock clock;
    plat::ScopedClock use(&clock);
    clock.SetSystemTicks(DaysLater(made, 10));
    RemoveStaleTempFolders(u"");
    for (const char* f : {"a.dll", "b.qlx", "quillcore.so", "Mid1.mid", "inner/c.dll"})
        EXPECT_TRUE(fs::exists(elsewhere.File(f))) << f;
    EXPECT_TRUE(fs::is_symlink(temp.dir().File("Qrt000005.tmp")));
    EXPECT_TRUE(fs::is_symlink(temp.dir().File("QRTINNER.TMP")));
}

// A process that ends by exit() before its shutdown (the display's connection
// lost) takes the folders it made with it, and nothing their links lead to; a
// child it forked ending so leaves them; after the shutdown forgot them they
// stay, as does one the run removed itself and another made again.
std::string& Elsewhere() {
    static std::string path;
    return path;
}

int MakeFoldersThenExit(bool forget) {
    std::u16string a;
    if (CreateTempFolder(&a) != 0) return 10;
    const std::string pack = plat::NameToUtf8(MakeUniqueTempFolder(u"qrt"));
    const std::string first = plat::NameToUtf8(a);
    quilltest::WriteWholeFile(first + "Mid1.mid", {1});
    quilltest::WriteWholeFile(pack + "/quillcore.so", {1});
    quilltest::WriteWholeFile(pack + "/odd\xff name", {1});
    fs::create_directories(pack + "/Sub/deeper");
    quilltest::WriteWholeFile(pack + "/Sub/deeper/x.dll", {1});
    fs::create_directory_symlink(Elsewhere(), pack + "/Sub/linked");
    fs::create_symlink(Elsewhere() + "/keep", first + "keep.lnk");
    // A folder the run removed itself, whose name another run then took.
    const std::u16string removed = MakeUniqueTempFolder(u"Qrt");
    plat::RemoveFolder(plat::NameToUtf8(removed));
    ForgetTempFolder(removed + u"/");
    fs::create_directory(plat::NameToUtf8(removed));
    quilltest::WriteWholeFile(plat::NameToUtf8(removed) + "/theirs", {1});
    // A forked child that ends by exit() leaves its parent's folders.
    const pid_t child = fork();
    if (child == 0) std::exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    if (!fs::exists(pack + "/Sub/deeper/x.dll") || !fs::exists(first + "Mid1.mid")) return 11;
    if (forget) ForgetTempFoldersAtExit();
    std::exit(3);
}

TEST(TempFolders, FoldersMadeGoWithAnExitBeforeShutdown) {
    for (bool forget : {false, true}) {
        SCOPED_TRACE(forget ? "forgotten by the shutdown" : "no shutdown");
        quilltest::TempFolderScope temp;
        quilltest::ScratchDir elsewhere;
        Elsewhere() = elsewhere.path();
        quilltest::WriteWholeFile(elsewhere.File("keep"), {1});
        quilltest::WriteWholeFile(elsewhere.File("b.dll"), {1});
        int status = -1;
        ASSERT_TRUE(quilltest::EndsWithin(std::chrono::seconds(30), forget ? +[] { return MakeFoldersThenExit(true); }
                                                                           : +[] { return MakeFoldersThenExit(false); },
                                          &status));
        EXPECT_EQ(status, 3);
        size_t left = 0;
        for (const auto& e : fs::directory_iterator(temp.dir().path())) left += e.path().filename().string().ends_with(".tmp");
        EXPECT_EQ(left, forget ? 3u : 1u);
        EXPECT_TRUE(fs::exists(elsewhere.File("keep")));
        EXPECT_TRUE(fs::exists(elsewhere.File("b.dll")));
    }
}

// Another process holds the lock whole (as anyone who can open the file can):
// the start does not wait for it, and takes itself for one of several, so the
// stale folders stay.
TEST(TempFolders, ALockHeldWholeStallsNoStart) {
    quilltest::TempFolderScope temp;
    // The lock file of the user as a start makes it, and the one name all
    // users once shared, each held whole by another process.
    const std::string lockFiles[] = {InstanceLockPath(), plat::TempFolderPath() + "/quillrun-instance.lock"};
    int toParent[2], toChild[2];
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toChild), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        bool held = true;
        for (const std::string& path : lockFiles) {
            if (&path != &lockFiles[0] && path == lockFiles[0]) continue;
            const int fd = open(path.c_str(), O_RDONLY | O_CREAT, 0600);
            held = held && fd >= 0 && flock(fd, LOCK_EX) == 0;
        }
        char c = held ? 'y' : 'n';
        (void)!write(toParent[1], &c, 1);
        (void)!read(toChild[0], &c, 1);
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(toParent[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');

    int status = -1;
    const bool ended = quilltest::EndsWithin(std::chrono::seconds(30), [] {
        InstanceLock lock;
        const bool acquired = lock.Acquire();
        return (acquired ? 1 : 0) | (lock.AnotherInstanceRuns() ? 2 : 0);
    }, &status);
    ASSERT_EQ(write(toChild[1], "x", 1), 1);
    waitpid(holder, nullptr, 0);
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) close(fd);
    ASSERT_TRUE(ended) << "the start waited for the lock";
    EXPECT_EQ(status, 2); // no share taken; another instance is taken to run
}

// What stands at the lock file's name and is not the user's own private file
// (a link to another file, a folder, a file open to others) is never used:
// nothing it leads to is made or cut, and the stale folders stay.
TEST(TempFolders, ALockFileThatIsNotTheUsersOwnIsNotUsed) {
    quilltest::TempFolderScope temp;
    quilltest::ScratchDir elsewhere;
    const std::string victim = elsewhere.File("victim");
    quilltest::WriteWholeFile(victim, {1, 2, 3});
    const std::string path = InstanceLockPath();
    for (const char* what : {"link to a file", "link to nothing", "folder", "file open to others"}) {
        SCOPED_TRACE(what);
        const std::string kind = what;
        if (kind == "link to a file") fs::create_symlink(victim, path);
        if (kind == "link to nothing") fs::create_symlink(elsewhere.File("made"), path);
        if (kind == "folder") fs::create_directory(path);
        if (kind == "file open to others") {
            quilltest::WriteWholeFile(path, {});
            fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_write);
        }
        InstanceLock lock;
        EXPECT_FALSE(lock.Acquire());
        EXPECT_TRUE(lock.AnotherInstanceRuns());
        EXPECT_EQ(quilltest::ReadWholeFile(victim), (quillwriters::Bytes{1, 2, 3}));
        EXPECT_FALSE(fs::exists(elsewhere.File("made")));
        fs::remove(path);
    }
    // The lock file a start makes is the user's, open to the user only.
    InstanceLock lock;
    ASSERT_TRUE(lock.Acquire());
    EXPECT_FALSE(lock.AnotherInstanceRuns());
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

} // namespace
