/*
 * Exercises the path helpers with tables of inputs and exact results: editing a name's end,
 * recognising a file under a folder, moving build-time paths to where the program now runs, and
 * judging which relative names may be used. The string cases touch no disk, while the last two
 * tests work in scratch folders. State shared by the whole process, namely the current relocation
 * and the current folder, is put back by the test that changes it, so the tests do not depend on
 * their order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/base/folders.h"
#include "platform/base/utf.h"
#include "quillrun/app/pack/member_names.h"
#include "quillrun/app/pack/paths.h"
#include "tests/support/scratch_dir.h"
#include "quillrun/app/writers/pack_writer.h"

namespace {

using namespace quillrun;

// Paths are compared and streamed as UTF-8 so that a failed expectation can show them as text.
std::string U8(std::u16string_view s) { return plat::Utf16ToUtf8(s); }

TEST(Paths, SeparatorsAndExtensions) {
    struct Case {
        std::u16string path, extension, replaced;
    } cases[] = {
        {u"/tmp/qrt1.tmp/Ext.xyz", u".qlx", u"/tmp/qrt1.tmp/Ext.qlx"},
        {u"a.b.c", u".txt", u"a.b.txt"},
        {u"noext", u".qlx", u"noext.qlx"},
        {u"/tmp/v1.2/file", u".txt", u"/tmp/v1.2/file.txt"},   // the dot belongs to a folder
        {u"Dir.x\\file", u".txt", u"Dir.x\\file.txt"},
        {u"", u".qlx", u".qlx"},
    };
    for (const Case& c : cases) {
        std::u16string p = c.path;
        // The extension is replaced in place, so the call works on a copy and c.path stays intact
        // for the failure message. The search for a dot must stop at either separator:
        // "Dir.x\file" gains ".txt" at its end instead of being cut after "Dir".
        ReplaceFileExtension(p, c.extension);
        EXPECT_EQ(U8(p), U8(c.replaced)) << U8(c.path);
    }

    std::u16string p = u"/tmp/x";
    AppendBackslash(p);
    // The second call must add nothing, since the path already ends in a separator. Despite the
    // function's name, the character added here is '/'.
    AppendBackslash(p);
    EXPECT_EQ(p, u"/tmp/x/");
    StripBackslash(p);
    EXPECT_EQ(p, u"/tmp/x");
    // Two inputs must stay as they are: a separator added to an empty path would turn it into the
    // root, and stripping the root would leave nothing.
    std::u16string empty, root = u"/";
    AppendBackslash(empty);
    StripBackslash(root);
    EXPECT_EQ(empty, u"");
    EXPECT_EQ(root, u"/");
}

TEST(Paths, FoldersAndRelocation) {
    struct InFolder {
        std::u16string folder, file;
        bool in;
        std::u16string rest;
    } inFolder[] = {
        {u"C:\\Games\\Demo\\demo.qwk", u"c:\\games\\demo\\Music\\a.mid", true, u"Music\\a.mid"},
        {u"C:\\Games\\Demo\\demo.qwk", u"C:/Games/Demo/a.mid", true, u"a.mid"},   // either separator
        {u"C:\\Games\\Demo\\", u"C:\\Games\\Demo\\", false, u""},                 // not shorter
        {u"C:\\Games\\Demo\\demo.qwk", u"C:\\Games\\Other\\a.mid", false, u""},
        {u"nofolder.qwk", u"nofolder.qwk\\x", false, u""},
        {u"", u"x", false, u""},
        {u"C:\\a\\", u"", false, u""},
    };
    // The folder argument counts up to its last separator, so a file's path can stand for its
    // folder: "C:\Games\Demo\demo.qwk" gives the 14 characters "C:\Games\Demo\". What follows them
    // in the file name is the rest, with its own case kept. Without a separator there is no folder
    // and nothing matches.
    for (const InFolder& c : inFolder) {
        // A preset value shows that a failed match leaves the output alone.
        std::u16string rest = u"unchanged";
        EXPECT_EQ(IsPathInFolder(c.folder, c.file, &rest), c.in) << U8(c.file);
        EXPECT_EQ(rest, c.in ? c.rest : u"unchanged");
    }

    // A path under folderA or folderB has that folder replaced by tempFolder when
    // filesInTempFolder is set, otherwise by the folder of applicationFile. Backslashes in the
    // remainder become '/'.
    RelocationContext where;
    where.folderA = u"D:\\Build\\Out\\game.qwk";       // chunk 0x222f
    where.folderB = u"C:\\Users\\me\\Proj\\game.mfa";  // chunk 0x222e
    where.tempFolder = u"/tmp/qrtABC123.tmp";
    where.applicationFile = u"/home/me/games/game.qapp";
    const std::u16string longName(245, u'n');
    struct Case {
        bool inTemp;
        std::u16string path, expected;
    } cases[] = {
        {false, u"D:\\Build\\Out\\Sounds\\boom.wav", u"/home/me/games/Sounds/boom.wav"},
        {false, u"c:\\users\\ME\\proj\\help.chm", u"/home/me/games/help.chm"},
        {true, u"C:\\Users\\me\\Proj\\Data\\level1.dat", u"/tmp/qrtABC123.tmp/Data/level1.dat"},
        {false, u"E:\\Elsewhere\\x.txt", u"E:\\Elsewhere\\x.txt"},
        // 13 + 245 characters fit the buffer; moved to 15 + 245 they would not
        // (259 at most): the path stays as it was. 19 + 240 just fit.
        {false, u"D:\\Build\\Out\\" + longName, u"D:\\Build\\Out\\" + longName},
        {true, u"D:\\Build\\Out\\" + longName.substr(0, 240), u"/tmp/qrtABC123.tmp/" + longName.substr(0, 240)},
    };
    for (const Case& c : cases) {
        where.filesInTempFolder = c.inTemp;
        // The zero fill supplies the terminator that std::copy does not write, and the strict size
        // check below keeps room for it.
        char16_t buffer[kMaxPath] = {};
        ASSERT_LT(c.path.size(), kMaxPath);
        std::copy(c.path.begin(), c.path.end(), buffer);
        // The result tells whether the buffer was rewritten, so it is false both for a path
        // outside the two folders and for one too long to move.
        EXPECT_EQ(RelocateFileName(buffer, where), c.path != c.expected) << U8(c.path);
        EXPECT_EQ(U8(buffer), U8(c.expected));
    }

    // The callbacks handed to modules use the current application's relocation.
    where.filesInTempFolder = false;
    char16_t wide[kMaxPath] = u"D:\\Build\\Out\\x.bmp";
    char narrow[kMaxPath] = "d:\\build\\out\\caf\xE9.bmp"; // Windows-1252
    UpdateFileNameCallbackW(nullptr, wide);
    EXPECT_EQ(U8(wide), "D:\\Build\\Out\\x.bmp"); // no current application
    SetCurrentRelocation(&where);
    UpdateFileNameCallbackW(nullptr, wide);
    UpdateFileNameCallbackA(nullptr, narrow);
    // Cleared before the local context goes out of scope, so that later tests do not relocate
    // names through it.
    SetCurrentRelocation(nullptr);
    EXPECT_EQ(U8(wide), "/home/me/games/x.bmp");
    // The accented letter comes back as the same single byte 0xE9, not as its two-byte UTF-8 form.
    EXPECT_STREQ(narrow, "/home/me/games/caf\xE9.bmp");
}

TEST(Paths, NamesThatStayInsideAFolder) {
    // Two dots matter only as a whole part between separators, so "..x.dll" is an ordinary name.
    for (std::u16string_view ok : {u"x.dll", u"Sub\\x.dll", u"a/b/c.qlx", u"..x.dll", u"Sub\\..x\\y"})
        EXPECT_TRUE(IsNameInsideFolder(ok)) << U8(ok);
    // The explicit length keeps the embedded null; built from the literal alone, the string would
    // end after "x".
    const std::u16string withNul(u"x\0y", 3);
    // A ".." part is refused even where the path would end up inside, as in "a/../b".
    for (std::u16string_view bad : {std::u16string_view(u""), std::u16string_view(u".."), std::u16string_view(u"..\\x"),
                                    std::u16string_view(u"Sub\\..\\..\\x"), std::u16string_view(u"a/../b"),
                                    std::u16string_view(u"\\x"), std::u16string_view(u"/etc/x"),
                                    std::u16string_view(u"C:x.dll"), std::u16string_view(withNul)})
        EXPECT_FALSE(IsNameInsideFolder(bad)) << U8(bad);
}

// The rule the pack reader and the builder share: inside the folder, folders
// separated by '\\' only, every part naming an entry, 1 to 259 characters.
TEST(Paths, PackMemberNames) {
    const std::u16string longest = quillwriters::MemberNameOfLength(259);
    for (std::u16string_view ok : {std::u16string_view(u"x.dll"), std::u16string_view(u"Sub\\x.dll"),
                                   std::u16string_view(u"a\\b\\c.qlx"), std::u16string_view(u"..x.dll"),
                                   std::u16string_view(u"x.dll."), std::u16string_view(longest)})
        EXPECT_TRUE(IsPackMemberName(ok)) << U8(ok);
    std::vector<std::u16string> bad = quillwriters::HostileMemberNames();
    // These add empty parts, "." parts and the forward slash, which IsNameInsideFolder accepts as
    // a separator but a member name may not contain.
    for (std::u16string name : {u"Sub\\.\\x.dll", u"Sub\\\\x.dll", u"Sub\\", u".", u"x.dll\\.", u"a/b"}) bad.push_back(name);
    for (const std::u16string& name : bad) EXPECT_FALSE(IsPackMemberName(name)) << U8(name);
}

TEST(Paths, MakeDirectoryPathLeavesTheCurrentFolder) {
    quilltest::ScratchDir dir;
    std::string before = plat::CurrentFolder();
    std::u16string base = plat::Utf8ToUtf16(dir.path());
    // The last part is taken as a file name and not created; mixed and doubled separators still
    // give three levels.
    EXPECT_EQ(MakeDirectoryPath(base + u"/One\\Two//Three/file.dll"), 0);
    EXPECT_TRUE(plat::IsFolder(dir.File("One/Two/Three")));
    EXPECT_FALSE(plat::IsFolder(dir.File("One/Two/Three/file.dll")));
    EXPECT_EQ(MakeDirectoryPath(base + u"/One/Two/again.dll"), 0); // levels that exist are fine
    EXPECT_EQ(MakeDirectoryPath(u"file.dll"), 0);                   // no folder part: nothing to make
    quilltest::WriteWholeFile(dir.File("plain"), {1});
    EXPECT_NE(MakeDirectoryPath(base + u"/plain/sub/x.dll"), 0);    // a file where a level must be
    EXPECT_EQ(plat::CurrentFolder(), before);

    // The trailing separator makes "One" itself the folder to enter.
    EXPECT_TRUE(SetCurrentDirectoryFromPath(base + u"/One/"));
    EXPECT_EQ(plat::CurrentFolder(), dir.File("One"));
    // Restored because the current folder belongs to the whole process and this one lies in the
    // scratch folder.
    EXPECT_TRUE(plat::SetCurrentFolder(before));
}

TEST(Paths, NamesAreFoundWithoutRegardToCase) {
    quilltest::ScratchDir dir;
    ASSERT_EQ(plat::MakeFolder(dir.File("Sub")), plat::MakeFolderResult::Made);
    quilltest::WriteWholeFile(dir.File("Sub/Vaporhub.qlx"), {1});
    quilltest::WriteWholeFile(dir.File("outside.qlx"), {1});
    std::u16string folder = plat::Utf8ToUtf16(dir.File("Sub"));
    // The result carries the spelling on disk, not the one asked for, so it can be opened on a
    // case-sensitive file system.
    EXPECT_EQ(U8(FindNameInFolder(folder, u"VAPORHUB.QLX")), dir.File("Sub/Vaporhub.qlx"));
    EXPECT_EQ(U8(FindNameInFolder(plat::Utf8ToUtf16(dir.path()), u"sub\\vaporhub.qlx")), dir.File("Sub/Vaporhub.qlx"));
    EXPECT_EQ(FindNameInFolder(folder, u"missing.qlx"), u"");
    // The file outside.qlx does exist, so the empty result means the ".." was refused, not that
    // nothing was there.
    EXPECT_EQ(FindNameInFolder(folder, u"..\\outside.qlx"), u"");
    // Vaporhub.qlx would fit this pattern, so an empty result shows that '*' does not act as a
    // wildcard.
    EXPECT_EQ(FindNameInFolder(folder, u"*.qlx"), u"");
}

} // namespace
