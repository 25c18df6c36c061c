#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <regex>
#include <string>
#include <vector>

#include "platform/base/files.h"
#include "platform/base/folders.h"
#include "platform/base/time.h"
#include "platform/base/utf.h"
#include "quillcore/core/base/errors.h"
#include "quillrun/app/pack/pack.h"
#include "quillrun/app/pack/paths.h"
#include "quillrun/translation/resource_translator.h"
#include "tests/run/app/pack/app_test_support.h"
#include "tests/support/scratch_dir.h"
#include "quillrun/app/writers/bytes.h"
#include "quillrun/app/writers/pack_writer.h"

namespace {

using namespace quillwriters;

using namespace quillrun;
using quillwriters::Bytes;
using quillwriters::PackMember;
using quillwriters::PackContents;
namespace fs = std::filesystem;

std::string U8(std::u16string_view s) { return plat::Utf16ToUtf8(s); }

using quilltest::kImageEnd;
using quillwriters::SyntheticElfImage;

using quilltest::Member;

// Files of the tests: the program in a folder of its own, the system's folder
// for temporary files two levels down in another, so that a name that climbs
// out of the pack folder would still land in a folder the test can search.
class PackTest : public ::testing::Test {
protected:
    void SetUp() override {
        tempRoot_ = temp_.dir().path();
        fs::create_directories(tempRoot_ + "/a/b");
        setenv("TMPDIR", (tempRoot_ + "/a/b").c_str(), 1);
    }
    void TearDown() override {
        if (pack.RuntimeLibrary() || !pack.PackFolder().empty()) pack.RemoveExtractedFiles();
        // A library translated by a test leaves the translator made.
        ResourceTranslator().ReleaseImpl();
    }

    std::u16string WriteProgram(const Bytes& bytes) {
        quilltest::WriteWholeFile(programDir_.File("quillrun"), bytes);
        return plat::Utf8ToUtf16(programDir_.File("quillrun"));
    }
    std::u16string WriteProgram(const PackContents& contents) { return WriteProgram(quillwriters::AppendPack(SyntheticElfImage(), contents)); }

    // Every file under the temporary root and the program's folder, but the program.
    std::vector<std::string> FilesLeft() const {
        std::vector<std::string> left;
        for (const std::string& root : {tempRoot_, programDir_.path()})
            for (const auto& e : fs::recursive_directory_iterator(root))
                if (e.path() != programDir_.File("quillrun")) left.push_back(e.path().string());
        return left;
    }
    // What FilesLeft finds when nothing was left behind.
    std::vector<std::string> EmptyTemp() const { return {tempRoot_ + "/a", tempRoot_ + "/a/b"}; }
    std::vector<std::string> Sorted(std::vector<std::string> v) const {
        std::sort(v.begin(), v.end());
        return v;
    }

    quilltest::ScratchDir programDir_; // made before the temporary folder moves
    quilltest::TempFolderScope temp_;
    std::string tempRoot_;
    plat::FakeClock clock_;
    plat::ScopedClock useClock_{&clock_};
    FilePack pack;
};

TEST(PackChecksum, KnownAnswersAndFileBlocks) {
    EXPECT_EQ(DataChecksum(0, "abc", 3), 0x2ABu);
    EXPECT_EQ(DataChecksum(0, "abcd", 4), 0x64636261u);
    EXPECT_EQ(DataChecksum(0, "", 0), 0u);
    for (size_t n : {1u, 5u, 7u, 8u, 1000u}) {
        Bytes data = quilltest::PatternBytes(n, 3);
        EXPECT_EQ(DataChecksum(0, data.data(), n), quillwriters::RotateAddChecksum(data)) << n;
        EXPECT_EQ(DataChecksum(0x80000001, data.data(), n), quillwriters::RotateAddChecksum(data, 0x80000001)) << n;
    }

    quilltest::ScratchDir dir;
    Bytes big = quilltest::PatternBytes(32768 + 3, 9);
    quilltest::WriteWholeFile(dir.File("f"), big);
    plat::FileHandle file = plat::FileOpen(dir.File("f"), plat::FileAccess::Read);
    uint32_t sum = 1;
    EXPECT_EQ(FileChecksum(file, &sum), 0u);
    EXPECT_EQ(sum, DataChecksum(0, big.data(), big.size()));
    EXPECT_EQ(sum, quillwriters::RotateAddChecksum(big));
    plat::FileClose(file);
}

TEST(PackFiles, ExactReadsWritesAndCopies) {
    quilltest::ScratchDir dir;
    quilltest::WriteWholeFile(dir.File("src"), quilltest::PatternBytes(70000));
    plat::FileHandle src = plat::FileOpen(dir.File("src"), plat::FileAccess::Read);
    plat::FileHandle dst = plat::FileCreate(dir.File("dst"));
    plat::FileHandle full = plat::FileOpen("/dev/full", plat::FileAccess::Write);
    ASSERT_NE(full, plat::kNoFile);
    uint8_t buffer[16];

    EXPECT_EQ(CopyFileBlocks(dst, src, 69990), 0u);
    EXPECT_EQ(GetFileSizeKeepPosition(dst), 69990);
    EXPECT_EQ(plat::FileTell(dst), 69990);
    EXPECT_EQ(CopyFileBlocks(dst, src, 11), QERR_END_OF_FILE); // 10 are left
    EXPECT_EQ(ReadFileExact(src, buffer, 1), QERR_END_OF_FILE);
    EXPECT_EQ(ReadFileExact(full, buffer, 1), QERR_READ);
    EXPECT_EQ(WriteFileExact(src, buffer, 1), QERR_WRITE);
    EXPECT_EQ(WriteFileExact(full, buffer, 1), QERR_DISK_FULL);
    for (plat::FileHandle f : {src, dst, full}) plat::FileClose(f);
    Bytes expected = quilltest::PatternBytes(70000);
    expected.resize(69990);
    EXPECT_EQ(quilltest::ReadWholeFile(dir.File("dst")), expected);
}

// The builder finds the libraries a program needs in its dynamic section; a
// section table that lies outside the image, even through a wrapping offset,
// is refused rather than read.
TEST(ElfImage, NeededLibrariesAndATableOutsideTheImage) {
    const Bytes image = quilltest::ReadWholeFile(QUILLRUN_IMAGE);
    const std::vector<std::string> needed = quillwriters::NeededLibraries(image);
    EXPECT_NE(std::find(needed.begin(), needed.end(), "libquillplatform.so"), needed.end());
    EXPECT_NE(std::find(needed.begin(), needed.end(), "libc.so.6"), needed.end());
    EXPECT_TRUE(quillwriters::NeededLibraries(SyntheticElfImage()).empty());
    for (const uint64_t offset : {uint64_t{0xFFFFFFFFFFFFFFC0u}, uint64_t{kImageEnd}, uint64_t{1} << 40}) {
        SCOPED_TRACE(offset);
        Bytes bad = SyntheticElfImage();
        for (int i = 0; i < 8; ++i) bad[0x28 + i] = static_cast<uint8_t>(offset >> (8 * i));
        EXPECT_THROW(quillwriters::ElfImageEnd(bad), std::invalid_argument);
        EXPECT_THROW(quillwriters::NeededLibraries(bad), std::invalid_argument);
    }
}

TEST_F(PackTest, FoundInTheWindowAfterTheImage) {
    PackContents contents;
    contents.members.push_back(Member(u"quillcore.so", {1, 2, 3}));
    const Bytes packBytes = quillwriters::BuildPack(contents);
    const Bytes image = SyntheticElfImage();
    ASSERT_EQ(quillwriters::ElfImageEnd(image), kImageEnd);
    struct Case {
        int64_t at; // pack position relative to the image's end
        bool found;
    } cases[] = {
        {-1, false}, // begins inside the section table
        {0, true},
        {10, true},
        {kPackSearchWindow - 1, true}, // the window's last byte
        {kPackSearchWindow, false},
    };
    for (const Case& c : cases) {
        Bytes file = quillwriters::CutAt(image, kImageEnd + std::min<int64_t>(c.at, 0));
        if (c.at > 0) file.resize(kImageEnd + c.at, 0xEE);
        file.insert(file.end(), packBytes.begin(), packBytes.end());
        std::u16string path = WriteProgram(file);
        plat::FileHandle program = plat::FileOpen(U8(path), plat::FileAccess::Read);
        int64_t position = -1;
        EXPECT_EQ(FindPack(program, &position), c.found) << c.at;
        EXPECT_EQ(position, c.found ? static_cast<int64_t>(kImageEnd) + c.at : -1);
        plat::FileClose(program);
    }

    // Not an ELF image, or one whose section table lies past its end.
    Bytes notElf = quillwriters::CutAt(packBytes, packBytes.size());
    notElf.insert(notElf.begin(), 300, 0);
    Bytes shortImage = quillwriters::CutAt(image, kImageEnd - 1);
    for (const Bytes& bad : {notElf, shortImage}) {
        std::u16string path = WriteProgram(bad);
        plat::FileHandle program = plat::FileOpen(U8(path), plat::FileAccess::Read);
        int64_t position = -1;
        EXPECT_FALSE(FindPack(program, &position));
        plat::FileClose(program);
    }
}

TEST_F(PackTest, MembersAreWrittenAndRemovedAtExit) {
    const Bytes library = quilltest::PatternBytes(70000, 1);
    const Bytes extension = quilltest::PatternBytes(40001, 2);
    const Bytes sub = quilltest::PatternBytes(5000, 3);
    const Bytes appData = {'P', 'A', 'M', 'U', 1, 2, 3, 4};
    PackContents contents;
    contents.members.push_back(Member(u"QuillCore.SO", library));
    contents.members.push_back(Member(u"Ext.qlx", extension));
    contents.members.push_back(Member(u"Sub\\x.dll", sub));
    // The longest name: 259 characters (in folders, as one name on disk holds
    // at most 255 bytes).
    std::u16string longest;
    for (int i = 0; i < 51; ++i) longest += u"abcd\\";
    longest += u"x.dl";
    ASSERT_EQ(longest.size(), 259u);
    contents.members.push_back(Member(longest, {7}));
    contents.appData = appData;
    contents.runOptions = kRunOptionVerticalBlank;
    const Bytes file = quillwriters::AppendPack(SyntheticElfImage(), contents);
    const std::u16string program = WriteProgram(file);

    ASSERT_EQ(pack.ExtractPack(program), 1);
    EXPECT_EQ(pack.ProgramPath(), program);
    const std::string folder = U8(pack.TempFolder());
    EXPECT_TRUE(std::regex_match(folder, std::regex(tempRoot_ + "/a/b/qrt[0-9A-Z]{6}\\.tmp"))) << folder;
    EXPECT_EQ(U8(pack.PackFolder()), folder + "/");
    EXPECT_EQ(pack.ApplicationDataOffset(), static_cast<int64_t>(file.size() - appData.size()));
    EXPECT_EQ(pack.RunOptions(), kRunOptionVerticalBlank);
    EXPECT_EQ(quilltest::ReadWholeFile(folder + "/QuillCore.SO"), library);
    EXPECT_EQ(quilltest::ReadWholeFile(folder + "/Ext.qlx"), extension);
    EXPECT_EQ(quilltest::ReadWholeFile(folder + "/Sub/x.dll"), sub);
    EXPECT_EQ(quilltest::ReadWholeFile(U8(pack.PackFolder() + NormalizeSeparators(longest))), Bytes{7});
    EXPECT_EQ(pack.ExtractedFiles().size(), 4u);
    EXPECT_EQ(U8(pack.FindInTempFolder(u"SUB\\X.DLL")), folder + "/Sub/x.dll");
    EXPECT_EQ(U8(pack.FindInTempFolder(u"ext.QLX")), folder + "/Ext.qlx");

    pack.RemoveExtractedFiles();
    EXPECT_EQ(Sorted(FilesLeft()), EmptyTemp());
    EXPECT_TRUE(clock_.Sleeps().empty());
    EXPECT_TRUE(pack.TempFolder().empty());
}

TEST_F(PackTest, ChecksumsAreComparedForExtensionsOnly) {
    PackContents contents;
    contents.members.push_back(Member(u"quillcore.so", {1}));
    contents.members.push_back(Member(u"other.dll", {2, 3}));
    contents.members.back().checksum = 0x12345678; // never compared
    contents.members.push_back(Member(u"Ext.QLX", quilltest::PatternBytes(100)));
    ASSERT_EQ(pack.ExtractPack(WriteProgram(contents)), 1);
    pack.RemoveExtractedFiles();

    contents.members.back().checksum = quillwriters::RotateAddChecksum(quilltest::PatternBytes(100)) + 1;
    EXPECT_EQ(pack.ExtractPack(WriteProgram(contents)), 0);
    pack.RemoveExtractedFiles();
    EXPECT_EQ(Sorted(FilesLeft()), EmptyTemp());
}

TEST_F(PackTest, DamagedPacksFailAndLeaveNothing) {
    auto good = [] {
        PackContents contents;
        contents.members.push_back(Member(u"quillcore.so", quilltest::PatternBytes(1000, 1)));
        contents.members.push_back(Member(u"Sub\\a.qlx", quilltest::PatternBytes(3000, 2)));
        contents.members.push_back(Member(u"b.mvx", quilltest::PatternBytes(3000, 3)));
        return contents;
    };
    struct Case {
        const char* what;
        std::function<Bytes()> program;
        int expected; // the answer of ReadPack
    };
    auto with = [&](std::function<void(PackContents&)> damage) {
        return [=] {
            PackContents contents = good();
            damage(contents);
            return quillwriters::AppendPack(SyntheticElfImage(), contents);
        };
    };
    const Case cases[] = {
        {"damaged zlib", with([](PackContents& s) { s.members[1].corruptZlib = true; }), QERR_DATA},
        {"cut zlib stream", with([](PackContents& s) { s.members[2].cutStoredAt = 40; }), QERR_DATA},
        {"count too large", with([](PackContents& s) { s.memberCount = 4; }), QERR_END_OF_FILE},
        // Stored bytes that run past the file are a short read, not a damaged layout.
        {"stored size past the end", with([](PackContents& s) { s.members[2].storedSize = 0x7FFFFFF0; }), QERR_END_OF_FILE},
        {"library cut", with([](PackContents& s) { s.members.resize(1), s.members[0].storedSize = 1001; }), QERR_END_OF_FILE},
        {"file cut", [&] {
             Bytes file = quillwriters::AppendPack(SyntheticElfImage(), good());
             return quillwriters::CutAt(file, file.size() - 100);
         }, QERR_END_OF_FILE},
        {"file cut in a name", [&] {
             Bytes file = quillwriters::AppendPack(SyntheticElfImage(), good());
             return quillwriters::CutAt(file, kImageEnd + 32 + 2 + 2 * 12 + 8 + 1000 + 2 + 3);
         }, QERR_END_OF_FILE},
        {"no pack", [] { return SyntheticElfImage(); }, kPackDamaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(pack.ExtractPack(WriteProgram(c.program())), 0);
        EXPECT_EQ(pack.ExtractError(), c.expected);
        pack.RemoveExtractedFiles();
        EXPECT_EQ(Sorted(FilesLeft()), EmptyTemp());
    }

    // No program file, no folder for the pack.
    EXPECT_EQ(pack.ExtractPack(plat::Utf8ToUtf16(programDir_.File("missing"))), 0);
    EXPECT_EQ(pack.ExtractError(), kPackNoProgram);
    pack.RemoveExtractedFiles();
    setenv("TMPDIR", (tempRoot_ + "/missing").c_str(), 1);
    EXPECT_EQ(pack.ExtractPack(WriteProgram(good())), 0);
    EXPECT_EQ(pack.ExtractError(), kPackNoFolder);
    pack.RemoveExtractedFiles();
    EXPECT_EQ(Sorted(FilesLeft()), EmptyTemp());
}

TEST_F(PackTest, NamesThatLeaveTheFolderAreRefused) {
    // Besides the names that climb out, names with a part that is empty or "."
    // (a last part that names no file, folders that removal would not find):
    // refused before a folder is made for them, so nothing stays behind and
    // exit does not wait.
    std::vector<std::u16string> names = quillwriters::HostileMemberNames();
    names.insert(names.end(), {u"Sub\\", u"Sub\\Deeper\\", u"Sub\\.", u".", u"Sub\\.\\x.dll", u".\\x.dll",
                               u"..x\\.\\ll", u"Sub\\\\x.dll"});
    for (const std::u16string& name : names) {
        SCOPED_TRACE(U8(name));
        PackContents contents;
        contents.members.push_back(Member(u"quillcore.so", {1}));
        contents.members.push_back(Member(name, {2}));
        EXPECT_EQ(pack.ExtractPack(WriteProgram(contents)), 0);
        EXPECT_EQ(pack.ExtractError(), kPackDamaged);
        const std::string folder = U8(pack.PackFolder());
        for (const std::string& f : FilesLeft()) // the library only, in the pack folder
            EXPECT_TRUE(f == tempRoot_ + "/a" || f == tempRoot_ + "/a/b" || f + "/" == folder || f == folder + "quillcore.so") << f;
        pack.RemoveExtractedFiles();
        EXPECT_EQ(Sorted(FilesLeft()), EmptyTemp());
        EXPECT_TRUE(clock_.Sleeps().empty());
    }
}

// A name written before, in any case, makes the pack damaged: the first file
// (the runtime library may already be mapped from it) is not written again.
TEST_F(PackTest, RepeatedNamesAreRefused) {
    const Bytes library = quilltest::PatternBytes(3000, 1);
    const struct {
        const char* what;
        std::u16string again;
    } cases[] = {
        {"the library", u"quillcore.so"},
        {"the library in another case", u"QUILLCORE.so"},
        {"a module in a sub-folder", u"SUB\\x.dll"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clock_.ClearSleeps();
        PackContents contents;
        contents.members.push_back(Member(u"quillcore.so", library));
        contents.members.push_back(Member(u"Sub\\x.dll", {2})); // expanded by the library
        contents.members.push_back(Member(u"x.dll", {3}));       // the same file name in another folder
        contents.members.push_back(Member(c.again, {4, 5}, true));
        contents.members.push_back(Member(u"after.dll", {6}));
        EXPECT_EQ(pack.ExtractPack(WriteProgram(contents)), 0);
        EXPECT_EQ(pack.ExtractError(), kPackDamaged);
        const std::string folder = U8(pack.PackFolder());
        EXPECT_EQ(quilltest::ReadWholeFile(folder + "quillcore.so"), library);
        EXPECT_EQ(quilltest::ReadWholeFile(folder + "Sub/x.dll"), Bytes{2});
        EXPECT_EQ(pack.ExtractedFiles().size(), 3u);
        pack.RemoveExtractedFiles();
        EXPECT_EQ(Sorted(FilesLeft()), EmptyTemp());
        EXPECT_TRUE(clock_.Sleeps().empty());
    }
}

// A crafted pack the fuzz target found: "a.mvx", then "..x\.\ll", whose "."
// part made a folder that removal did not find, so exit waited for the pack
// folder. It is refused as damaged, and nothing stays behind.
TEST_F(PackTest, FuzzFindingWithADotPartLeavesNothing) {
    const Bytes input = quilltest::ReadWholeFile(QUILL_TEST_DATA_DIR "/../fuzz/regressions/pack/dotdot_member");
    ASSERT_EQ(input.size(), 96u);
    Bytes file = SyntheticElfImage();
    file.insert(file.end(), input.begin(), input.end()); // as the fuzz target places it
    EXPECT_EQ(pack.ExtractPack(WriteProgram(file)), 0);
    EXPECT_EQ(pack.ExtractError(), kPackDamaged);
    EXPECT_EQ(pack.ExtractedFiles().size(), 1u); // a.mvx only
    pack.RemoveExtractedFiles();
    EXPECT_TRUE(clock_.Sleeps().empty());
    EXPECT_EQ(Sorted(FilesLeft()), EmptyTemp());
}

// A member whose name fits the pack (259 characters) but not the file system
// (a part over 255 bytes once written as UTF-8): it cannot be written, and at
// exit its name names nothing, so removal neither waits nor leaves the
// folders that were made for it.
TEST_F(PackTest, AMemberTooLongForTheFileSystemLeavesNothing) {
    const std::u16string tooLong(130, u'\u00E9'); // 260 bytes as UTF-8
    const std::u16string unpaired(80, u'\xD800'); // written as U+FFFD, 3 bytes each: 240 bytes
    const std::u16string names[] = {
        u"b\\" + std::u16string(200, u'\u00E9') + u".dll", // the file's own name
        unpaired + u"\\" + tooLong + u"\\x.dll", // a folder made, the next one too long
    };
    for (const std::u16string& name : names) {
        SCOPED_TRACE(testing::PrintToString(name.size()));
        clock_.ClearSleeps();
        PackContents contents;
        contents.members.push_back(Member(u"quillcore.so", {1}));
        contents.members.push_back(Member(name, {2}));
        EXPECT_EQ(pack.ExtractPack(WriteProgram(contents)), 0);
        EXPECT_NE(pack.ExtractError(), 0);
        pack.RemoveExtractedFiles();
        EXPECT_EQ(Sorted(FilesLeft()), EmptyTemp());
        EXPECT_TRUE(clock_.Sleeps().empty());
    }
}

TEST_F(PackTest, FilesThatStayAreRetriedForTenSeconds) {
    PackContents contents;
    contents.members.push_back(Member(u"quillcore.so", {1}));
    contents.members.push_back(Member(u"Sub\\Deeper\\x.dll", {2}));
    contents.members.push_back(Member(u"y.dll", {3}));
    ASSERT_EQ(pack.ExtractPack(WriteProgram(contents)), 1);
    const std::string folder = U8(pack.TempFolder());
    // A folder where a member was: it cannot be removed as a file.
    fs::remove(folder + "/quillcore.so");
    fs::create_directories(folder + "/quillcore.so/inside");
    pack.RemoveExtractedFiles();
    EXPECT_EQ(clock_.Sleeps(), std::vector<uint32_t>(20, 1000)); // ten for the file, ten for the folder
    EXPECT_FALSE(fs::exists(folder + "/y.dll"));
    EXPECT_FALSE(fs::exists(folder + "/Sub")); // emptied sub-folders go, however deep
    EXPECT_TRUE(fs::exists(folder + "/quillcore.so/inside"));
}

TEST_F(PackTest, TheRuntimeLibraryLoadsFromThePackFolder) {
    // Any shared library stands in for the runtime library here.
    const Bytes module = quilltest::ReadWholeFile(QUILL_BUILD_DIR "/modules/display_stub.so");
    ASSERT_FALSE(module.empty());
    PackContents contents;
    contents.members.push_back(Member(u"quillcore.so", module));
    contents.members.push_back(Member(u"quillcore.txt", {'{', '}'}));
    ASSERT_EQ(pack.ExtractPack(WriteProgram(contents)), 1);
    plat::ModuleHandle library = pack.LoadRuntimeLibrary();
    ASSERT_NE(library, nullptr) << plat::LastModuleError();
    EXPECT_EQ(pack.LoadRuntimeLibrary(), library);
    EXPECT_EQ(plat::ModulePathOf(plat::GetModuleSymbol(library, "SEInitialize")), U8(pack.TempFolder()) + "/quillcore.so");

    std::u16string text = pack.TempFolder() + u"/quillcore.txt";
    ASSERT_EQ(ResourceTranslator().AddModule(library, text.c_str(), 0), 1);
    pack.runtimeLibraryTranslated = true;
    pack.RemoveExtractedFiles();
    EXPECT_EQ(ResourceTranslator().ModuleReferences(library), 0);
    EXPECT_EQ(pack.RuntimeLibrary(), nullptr);
    EXPECT_EQ(Sorted(FilesLeft()), EmptyTemp());
}

// Members' folders whose names differ only in case are one folder, the
// first member's; a member where another member's file or folder is fails as
// that file or folder could not be made.
TEST_F(PackTest, MemberFoldersAreOneInAnyCase) {
    PackContents contents;
    contents.members.push_back(Member(u"quillcore.so", {1}));
    for (const char16_t* name : {u"Sub\\x.dll", u"SUB\\y.dll", u"sub\\Deep\\z.dll", u"SUB\\DEEP\\w.dll"})
        contents.members.push_back(Member(name, {2}));
    ASSERT_EQ(pack.ExtractPack(WriteProgram(contents)), 1);
    const std::string folder = U8(pack.TempFolder());
    for (const char* f : {"/Sub/x.dll", "/Sub/y.dll", "/Sub/Deep/z.dll", "/Sub/Deep/w.dll"})
        EXPECT_EQ(quilltest::ReadWholeFile(folder + f), Bytes{2}) << f;
    EXPECT_EQ(U8(pack.ExtractedFiles().back()), folder + "/Sub/Deep/w.dll");
    pack.RemoveExtractedFiles();
    EXPECT_EQ(Sorted(FilesLeft()), EmptyTemp());

    const struct {
        std::u16string first, second;
        int expected;
    } clashes[] = {
        {u"x.dll", u"X.DLL\\y.dll", kPackNoFolder},
        {u"Sub\\y.dll", u"SUB", kPackNoMember},
        // Names compare as the file system sees them: the bytes a name
        // becomes. Escapes of the bytes of "\u00e9.dll" are that file; those of
        // "\u00c9.dll" a file the case-blind look-up takes for it.
        {u"\u00e9.dll", u"\xDCC3\xDCA9.dll", kPackDamaged},
        {u"\u00e9.dll", u"\xDCC3\xDC89.dll", kPackDamaged},
        {u"\u00e9\\x.dll", u"\xDCC3\xDC89\\x.dll", kPackDamaged},
    };
    for (const auto& c : clashes) {
        SCOPED_TRACE(U8(c.second));
        PackContents clash;
        clash.members.push_back(Member(u"quillcore.so", {1}));
        clash.members.push_back(Member(c.first, {2}));
        clash.members.push_back(Member(c.second, {3}));
        EXPECT_EQ(pack.ExtractPack(WriteProgram(clash)), 0);
        EXPECT_EQ(pack.ExtractError(), c.expected);
        pack.RemoveExtractedFiles();
        EXPECT_EQ(Sorted(FilesLeft()), EmptyTemp());
    }
}

// A relative $TMPDIR names a folder in the folder current at start: the pack
// folder is kept absolute, so that the removal at exit finds it after the run
// entered the program's folder.
TEST_F(PackTest, ARelativeTemporaryFolderIsKeptAbsolute) {
    PackContents contents;
    contents.members.push_back(Member(u"quillcore.so", {1}));
    contents.members.push_back(Member(u"Sub\\x.dll", {2}));
    const std::u16string program = WriteProgram(contents);
    const std::string before = plat::CurrentFolder();
    ASSERT_TRUE(plat::SetCurrentFolder(tempRoot_ + "/a"));
    const std::string start = plat::CurrentFolder();
    setenv("TMPDIR", "b", 1);
    const int extracted = pack.ExtractPack(program);
    const std::string folder = U8(pack.TempFolder());
    ASSERT_TRUE(plat::SetCurrentFolder(programDir_.path())); // as the run does
    pack.RemoveExtractedFiles();
    plat::SetCurrentFolder(before);
    EXPECT_EQ(extracted, 1);
    EXPECT_TRUE(std::regex_match(folder, std::regex(start + "/b/qrt[0-9A-Z]{6}\\.tmp"))) << folder;
    EXPECT_EQ(Sorted(FilesLeft()), EmptyTemp());
}

// A stop request (a quit request of the user) ends the writing before the
// next member; what was written goes at exit.
TEST_F(PackTest, AStopRequestEndsTheWritingAtTheNextMember) {
    static int asked;
    asked = 0;
    pack.stopRequested = [] { return ++asked > 2; };
    PackContents contents;
    for (const char16_t* name : {u"quillcore.so", u"a.dll", u"Sub\\b.dll", u"c.dll"}) contents.members.push_back(Member(name, {1}));
    EXPECT_EQ(pack.ExtractPack(WriteProgram(contents)), 0);
    EXPECT_EQ(pack.ExtractError(), kPackStopped);
    EXPECT_EQ(pack.ExtractedFiles().size(), 2u);
    pack.RemoveExtractedFiles();
    EXPECT_EQ(Sorted(FilesLeft()), EmptyTemp());
}

} // namespace
