// The extra files a program carries, written by the builder's writer: written
// into the temporary folder before the application opens, deleted at exit, and
// refused, with nothing written outside the folder, when damaged.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/base/utf.h"
#include "platform/window/window_msgbox.h"
#include "quillrun/app/base/error_messages.h"
#include "quillrun/app/pack/command_line.h"
#include "quillrun/app/pack/pack.h"
#include "quillrun/app/startup/extra_files.h"
#include "quillrun/app/startup/startup.h"
#include "tests/run/app/startup/startup_fixture.h"

namespace {

using namespace quillwriters;

namespace fs = std::filesystem;
using namespace quillrun;
using quillwriters::Bytes;
using quillwriters::ExtraFile;
using quillwriters::PackMember;
using quilltest::StartupTest;

// What the run saw of the extra files when the application started.
struct Seen {
    bool started = false;
    int32_t listed = 0;
    int32_t capacity = 0;
    std::string folder;
    std::map<std::string, Bytes> files; // by path relative to the temporary folder
};

Seen& seen() {
    static Seen s;
    return s;
}

void NoteExtraFiles(std::string_view call) {
    if (call != "CallStartApp") return;
    Seen& s = seen();
    s.started = true;
    s.listed = Services().extraFiles.count;
    s.capacity = Services().extraFiles.capacity;
    s.folder = plat::Utf16ToUtf8(ThePack().TempFolder());
    for (int32_t i = 0; i < Services().extraFiles.count; ++i) {
        const std::string path = plat::NativePath(static_cast<const char16_t*>(Services().extraFiles.items[i]));
        s.files[fs::relative(path, s.folder).string()] = quilltest::ReadWholeFile(path);
    }
}

class ExtraFilesTest : public StartupTest {
protected:
    void SetUp() override {
        StartupTest::SetUp();
        seen() = {};
        quillrun::SeamWatch().onCall = &NoteExtraFiles;
    }
};

TEST_F(ExtraFilesTest, WrittenBeforeTheApplicationOpensAndDeletedAtExit) {
    std::vector<ExtraFile> files = {
        {.name = u"helper.dat", .data = quilltest::PatternBytes(70000)},
        {.name = u"Sub\\..data\\é.bin", .data = quilltest::PatternBytes(300, 7), .compressed = true},
        {.name = u"empty.txt", .data = {}},
    };
    // More than one step of the list's growth.
    for (char c = 'a'; c <= 'h'; ++c) files.push_back({.name = std::u16string(u"n_") + char16_t(c), .data = {uint8_t(c)}});
    // The sub-folder a pack member made is there to write into.
    std::u16string program =
        WriteProgramWith(true, {}, {quilltest::Member(u"Sub\\..data\\member.qlx", Bytes(10, 1))}, files);

    EXPECT_EQ(Run({"quillrun"}, program), 0);

    ASSERT_TRUE(seen().started);
    EXPECT_EQ(seen().listed, 11);
    EXPECT_EQ(seen().capacity, 20);
    ASSERT_EQ(seen().files.size(), 11u);
    EXPECT_EQ(seen().files["helper.dat"], quilltest::PatternBytes(70000));
    EXPECT_EQ(seen().files["Sub/..data/é.bin"], quilltest::PatternBytes(300, 7));
    EXPECT_EQ(seen().files["empty.txt"], Bytes{});
    EXPECT_EQ(seen().files["n_h"], Bytes{'h'});
    // Everything is gone again, the list too.
    EXPECT_EQ(TempFilesLeft(), std::vector<std::string>{});
    EXPECT_EQ(Services().extraFiles.count, 0);
    EXPECT_EQ(Services().extraFiles.items, nullptr);
    EXPECT_TRUE(plat::MessageBoxLog().empty());
}

// A damaged chunk or a name that would leave the folder ends the start with
// error 9 (shown while the boxes are on): the application never opens,
// nothing is written outside the folder, and what was written goes at exit.
TEST_F(ExtraFilesTest, DamagedFilesEndTheStart) {
    const ExtraFile good{.name = u"good.dat", .data = Bytes(100, 'g')};
    auto named = [](std::u16string name) { return ExtraFile{.name = std::move(name), .data = Bytes(8, 'x')}; };
    struct Case {
        const char* what;
        std::vector<ExtraFile> files;
    };
    const std::string outside = programDir_.File("outside.dat");
    const Case cases[] = {
        {"body cut by the file's end", {good, {.name = u"cut.dat", .data = Bytes(50, 'c'), .cutChunkAt = 40}}},
        {"header cut by the file's end", {good, {.name = u"cut.dat", .data = {}, .cutChunkAt = 6}}},
        {"name without terminator", {{.name = u"open.dat", .data = Bytes(6, 'a'), .unterminated = true}, good}},
        {"compressed body cut", {good, {.name = u"z.dat", .data = Bytes(40, 'z'), .compressed = true, .cutChunkAt = 20}}},
        {"parent folder", {good, named(u"..\\escaped.dat")}},
        {"parent folder deeper", {named(u"a\\..\\..\\escaped.dat")}},
        {"leading separator", {named(plat::Utf8ToUtf16(outside))}},
        {"leading backslash", {named(u"\\escaped.dat")}},
        {"drive", {named(u"C:escaped.dat")}},
        {"empty name", {named(u"")}},
        {"a pack member's name", {named(u"quillcore.so")}},
        // Names are found without regard to case and "." parts lead nowhere:
        // each of these would write over the mapped library or a checked module.
        {"the library in another case", {named(u"QuillCore.so")}},
        {"the library in capitals", {good, named(u"QUILLCORE.SO")}},
        {"the library through a dot part", {named(u".\\quillcore.so")}},
        {"a checked module in another case", {good, named(u"box.qlx")}},
        {"a checked module through dot parts", {named(u".\\.\\BOX.QLX")}},
    };
    for (const Case& c : cases) {
        for (const char* boxes : {"-R", "-R0"}) {
            SCOPED_TRACE(std::string(c.what) + " " + boxes);
            std::u16string program = WriteProgramWith(true, {}, {quilltest::Member(u"Box.qlx", Bytes(10, 1))}, c.files);
            seen() = {};
            plat::ClearMessageBoxLog();
            EXPECT_EQ(Run({"quillrun", boxes}, program), 1);
            EXPECT_FALSE(seen().started);
            std::vector<plat::MessageBoxRecord> shown = plat::MessageBoxLog();
            if (std::string(boxes) == "-R") {
                ASSERT_EQ(shown.size(), 1u);
                EXPECT_EQ(shown[0].text, u"File error!");
            } else {
                EXPECT_TRUE(shown.empty());
            }
            EXPECT_EQ(TempFilesLeft(), std::vector<std::string>{});
            EXPECT_FALSE(fs::exists(outside));
            EXPECT_FALSE(fs::exists(fs::path(temp_.dir().path()).parent_path() / "escaped.dat"));
            EXPECT_EQ(Services().extraFiles.count, 0);
            quillrun::SeamCalls().clear();
        }
    }
}

// Names compare as the file system sees them (the bytes a name becomes, case
// folded as look-ups fold it): an extra file never lands on a member's file or
// folder, nor on an extra file written before, and goes into a folder only a
// member made. Each refusal ends the start with error 9 before the application
// opens; a name that reaches a member's folder in another case is written into
// that folder.
TEST_F(ExtraFilesTest, NamesCompareAsTheFileSystemSeesThem) {
    const std::vector<PackMember> members = {quilltest::Member(u"\u00e9.qlx", Bytes(10, 1)),
                                             quilltest::Member(u"Sub\\a.qlx", Bytes(10, 2))};
    auto named = [](std::u16string name) { return ExtraFile{.name = std::move(name), .data = Bytes(8, 'x')}; };
    const struct {
        const char* what;
        std::vector<ExtraFile> files;
    } refused[] = {
        {"escapes of a member's bytes", {named(u"\xDCC3\xDCA9.qlx")}},
        {"escapes of a member's bytes in another case", {named(u"\xDCC3\xDC89.qlx")}},
        {"a member's folder", {named(u"Sub")}},
        {"a member's folder in another case", {named(u"sUB")}},
        {"a member's file as a folder", {named(u"\u00c9.QLX\\x.dat")}},
        {"a folder no member made", {named(u"Other\\x.dat")}},
        {"an extra file written before", {named(u"x.dat"), named(u"X.DAT")}},
        {"an extra file written before, in a member's folder", {named(u"Sub\\x.dat"), named(u"SUB/./X.dat")}},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        const std::u16string program = WriteProgramWith(true, {}, members, c.files);
        seen() = {};
        plat::ClearMessageBoxLog();
        EXPECT_EQ(Run({"quillrun", "-R"}, program), 1);
        EXPECT_FALSE(seen().started);
        const std::vector<plat::MessageBoxRecord> shown = plat::MessageBoxLog();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, u"File error!");
        EXPECT_EQ(TempFilesLeft(), std::vector<std::string>{});
        quillrun::SeamCalls().clear();
    }

    seen() = {};
    const std::u16string program = WriteProgramWith(true, {}, members, {named(u"SUB\\x.dat"), named(u"sub/y.dat")});
    EXPECT_EQ(Run({"quillrun"}, program), 0);
    ASSERT_TRUE(seen().started);
    EXPECT_EQ(seen().files["Sub/x.dat"], Bytes(8, 'x'));
    EXPECT_EQ(seen().files["Sub/y.dat"], Bytes(8, 'x'));
    EXPECT_EQ(TempFilesLeft(), std::vector<std::string>{});
}

// A quit request is taken between extra files: the writing ends without a
// word, and what was written goes at exit.
TEST_F(ExtraFilesTest, AQuitRequestEndsTheWritingAtTheNextFile) {
    std::vector<ExtraFile> files;
    for (char c = 'a'; c <= 'e'; ++c) files.push_back({.name = std::u16string(u"n_") + char16_t(c), .data = {uint8_t(c)}});
    const std::u16string program = WriteProgramWith(true, {}, {}, files);
    ThePack().RemoveExtractedFiles();
    Services().programPath = program.c_str();
    Switches().errorBoxes = 1;
    plat::ClearMessageBoxLog();
    static int asked;
    asked = 0;
    ThePack().stopRequested = [] { return ++asked > 2; };

    EXPECT_EQ(ExtractExtraFiles(), 0);
    ThePack().stopRequested = nullptr;
    EXPECT_EQ(Services().extraFiles.count, 2);
    EXPECT_TRUE(plat::MessageBoxLog().empty());
    ShutdownCleanup();
    EXPECT_EQ(TempFilesLeft(), std::vector<std::string>{});
}

// Without a pack's folder the files get a folder of their own, which goes
// at exit with them.
TEST_F(ExtraFilesTest, FolderMadeWhenThereIsNone) {
    std::u16string program = WriteProgramWith(true, {}, {}, {{.name = u"alone.dat", .data = Bytes(5, 'a')}});
    ThePack().RemoveExtractedFiles();
    ASSERT_TRUE(ThePack().TempFolder().empty());
    Services().programPath = program.c_str();

    ASSERT_EQ(ExtractExtraFiles(), 1);
    const std::string folder = plat::Utf16ToUtf8(ThePack().TempFolder());
    EXPECT_TRUE(ThePack().folderForApplicationFile);
    EXPECT_EQ(quilltest::ReadWholeFile(folder + "/alone.dat"), Bytes(5, 'a'));
    EXPECT_EQ(fs::path(folder).parent_path(), fs::path(temp_.dir().path()));

    ShutdownCleanup();
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(ThePack().folderForApplicationFile);
    EXPECT_EQ(TempFilesLeft(), std::vector<std::string>{});
}

} // namespace
