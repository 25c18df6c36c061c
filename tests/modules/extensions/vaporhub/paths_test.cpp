// The paths an application names files by, in their Linux form.
#include <sys/stat.h>

#include <string>

#include "modules/extensions/vaporhub/paths.h"
#include "modules/extensions/vaporhub/startup.h"
#include "modules/extensions/vaporhub/texts.h"
#include "tests/modules/extensions/vaporhub/vaporhub_fixture.h"

namespace {

using namespace vaporhub;
using vaporhubtest::VaporhubTest;

using VaporhubPaths = VaporhubTest;

bool IsDirectory(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST_F(VaporhubPaths, NormalizePath) {
    const struct {
        std::u16string in, out;
    } cases[] = {
        {u"", u""},
        {u"a\\b\\c", u"a/b/c"},
        {u"a//b\\\\/c", u"a/b/c"},
        {u"a/b/", u"a/b"},
        {u"/tmp/x", u"/tmp/x"},           // the leading "/" stays
        {u"//server/share/x", u"/server/share/x"},
        {u"\\\\server\\share\\x\\", u"/server/share/x"},
        {u"/", u"/"},
        {u"c:\\data\\save.dat", u"c:/data/save.dat"},
    };
    for (const auto& c : cases) {
        std::u16string path = c.in;
        NormalizePath(path);
        EXPECT_EQ(path, c.out) << WideToUtf8(c.in);
    }
}

// "temp:" names the module's folder in the temporary folder, after the base
// when one is given; "userdata:" the client's folder once it has told it;
// other paths stay as given, normalised.
TEST_F(VaporhubPaths, ResolveUserPath) {
    EXPECT_EQ(ProgramName(), u"test_modules");
    const std::u16string folder = Utf8ToWide(temp.path()) + u"/test_modules_steam";
    EXPECT_EQ(BuildTempFolderPath(u"", true), folder);
    EXPECT_EQ(BuildTempFolderPath(u"a\\b\\", false), Utf8ToWide(temp.path()) + u"/a/b");
    EXPECT_EQ(BuildTempFolderPath(u"", false), Utf8ToWide(temp.path()));

    // Before start-up the client has told no folder: "userdata:" resolves to
    // nothing (never the root).
    EXPECT_EQ(ResolveUserPath(u"userdata:"), u"");
    EXPECT_EQ(ResolveUserPath(u"userdata:save.dat"), u"");
    Module().steam.userDataFolder = u"/home/u/userdata/1001/480/local";

    const struct {
        const char16_t* path;
        const char16_t* base;
        std::u16string expected;
    } cases[] = {
        {nullptr, nullptr, u""},
        {u"temp:saves\\slot.dat", nullptr, folder + u"/saves/slot.dat"},
        {u"TEMP:/saves//slot.dat", nullptr, folder + u"/saves/slot.dat"},
        {u"temp:", nullptr, folder},
        {u"Temp:x", u"ugc", folder + u"/ugc/x"},
        {u"temp:", u"ugc", folder + u"/ugc"},
        {u"temp:x", u"\\", folder + u"/x"}, // a base empty once normalised counts as none
        {u"userdata:", nullptr, u"/home/u/userdata/1001/480/local"},
        {u"UserData:\\path\\here", nullptr, u"/home/u/userdata/1001/480/local/path/here"},
        {u"userdata:item", u"ugc", u"/home/u/userdata/1001/480/local/ugc/item"},
        {u"c:\\data\\save.dat", nullptr, u"c:/data/save.dat"},
        {u"//server/share/x", nullptr, u"/server/share/x"},
        {u"/home/u/a.txt", u"ugc", u"/home/u/a.txt"},
        {u"temps:x", nullptr, u"temps:x"},
        {u"relative/file", nullptr, u"relative/file"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResolveUserPath(c.path, c.base), c.expected) << (c.path ? WideToUtf8(c.path) : "(none)");
}

// A temporary folder whose name holds a '\' (and a byte that is no UTF-8)
// keeps its bytes: the module's folder is made in it, never in folders that a
// '\' taken for a separator would name, and the module enters it.
TEST_F(VaporhubPaths, TheSystemsNamesKeepTheirBytes) {
    const std::string odd = temp.File("a\\b\xE9");
    ASSERT_EQ(::mkdir(odd.c_str(), 0700), 0);
    setenv("TMPDIR", odd.c_str(), 1);
    const std::u16string path = ResolveUserPath(u"temp:saves\\slot.dat");
    EXPECT_EQ(WideToName(path), odd + "/test_modules_steam/saves/slot.dat");
    ASSERT_TRUE(CreateDirectories(path, true));
    EXPECT_TRUE(IsDirectory(odd + "/test_modules_steam/saves"));
    EXPECT_FALSE(IsDirectory(temp.File("a")));
    ASSERT_TRUE(WriteSteamAppIdFile(480));
    struct stat st{};
    EXPECT_EQ(::stat((odd + "/test_modules_steam/steam_appid.txt").c_str(), &st), 0);
    // Other text goes as UTF-8 still.
    EXPECT_EQ(WideToName(u"x\\y\u00E9"), "x\\y\xC3\xA9");
    EXPECT_EQ(NameToWide("x\xC3\xA9\xC3"), u"x\u00E9\xDCC3");
}

TEST_F(VaporhubPaths, HasFileExtension) {
    const struct {
        std::u16string path;
        bool has;
    } cases[] = {
        {u"/a.b/file", false}, {u"c:\\a.b\\file", false}, {u"/a/file.png", true}, {u"c:\\a\\file.png", true},
        {u"file", false},      {u"file.", true},          {u"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(HasFileExtension(c.path), c.has) << WideToUtf8(c.path);
}

// Each folder in turn; one already there is no failure, a file in the way is.
TEST_F(VaporhubPaths, CreateDirectories) {
    const std::u16string root = Utf8ToWide(temp.path());
    ASSERT_TRUE(CreateDirectories(root + u"/a/b", false));
    EXPECT_TRUE(IsDirectory(temp.File("a/b")));
    // Over an existing part, with "\" and a trailing separator.
    EXPECT_TRUE(CreateDirectories(root + u"\\a\\b\\c\\", false));
    EXPECT_TRUE(IsDirectory(temp.File("a/b/c")));
    // The last part a file name: only its folders.
    EXPECT_TRUE(CreateDirectories(root + u"/d/e/file.txt", true));
    EXPECT_TRUE(IsDirectory(temp.File("d/e")));
    EXPECT_FALSE(IsDirectory(temp.File("d/e/file.txt")));
    // A file in the way, as a middle part and as the last one.
    quilltest::WriteWholeFile(temp.File("f"), {1});
    EXPECT_FALSE(CreateDirectories(root + u"/f/g", false));
    EXPECT_FALSE(CreateDirectories(root + u"/f", false));
    EXPECT_TRUE(CreateDirectories(root + u"/f", true));
    EXPECT_FALSE(CreateDirectories(u"", false));
}

} // namespace
