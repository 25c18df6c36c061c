/*
 * Checks wildcard matching on its own, then folder searches against a real temporary folder. The
 * fixture lays out three files and a subfolder before a test and removes them afterwards. Its
 * helper runs one whole search, from opening to closing, and returns the names in the order found,
 * so the tests check the order as well as the names.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/find.h"
#include "platform/base/utf.h"

namespace {

namespace fs = std::filesystem;

TEST(Find, NameMatching) {
    // A pattern must use up the whole name: "a*b*c" fails on "aXbYcZ" because the Z is left over
    // after the c.
    struct Case {
        const char16_t* pattern;
        const char16_t* name;
        bool matches;
    } cases[] = {
        {u"*", u"anything.txt", true},
        {u"*.txt", u"Notes.TXT", true},
        {u"*.txt", u"notes.txt.bak", false},
        {u"qrt*.tmp", u"QRT1A2.TMP", true},
        {u"qrt*.tmp", u"xqrt1.tmp", false},
        {u"?.dat", u"a.dat", true},
        {u"?.dat", u"ab.dat", false},
        {u"a*b*c", u"aXbYbZc", true},
        {u"a*b*c", u"aXbYcZ", false},
        {u"*.*", u"README", true}, // "*.*" also takes names without a dot
        {u"\u00c9t\u00c9.txt", u"\u00e9t\u00e9.TXT", true},
        {u"exact.bin", u"exact.bin", true},
        {u"exact.bin", u"exact.bi", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plat::MatchFileName(c.pattern, c.name), c.matches)
            << plat::Utf16ToUtf8(c.pattern) << " / " << plat::Utf16ToUtf8(c.name);
}

struct FindFolder : ::testing::Test {
    fs::path folder;
    void SetUp() override {
        folder = fs::temp_directory_path() / ("quill-find-" + std::to_string(getpid()));
        // Clears what an earlier process with the same id may have left, which would add entries
        // to the exact lists expected below.
        fs::remove_all(folder);
        fs::create_directories(folder / "Sub");
        std::ofstream(folder / "beta.TXT") << "12345";
        std::ofstream(folder / "Alpha.txt") << "";
        std::ofstream(folder / "gamma.dat") << "xyz";
    }
    void TearDown() override { fs::remove_all(folder); }

    std::vector<std::u16string> Names(const std::string& pattern, std::vector<plat::FindRecord>* records = nullptr) {
        // The pattern is joined on as it is, so it must bring its own separator, "/" or "\".
        std::u16string wide = plat::Utf8ToUtf16(folder.string() + pattern);
        std::vector<std::u16string> names;
        plat::FindRecord record;
        plat::FindHandle search = plat::FindFirst(wide.c_str(), &record);
        if (search == plat::kInvalidFindHandle) return names;
        // FindFirst has already filled the record with the first match, so it is stored before
        // FindNext overwrites it.
        do {
            names.push_back(record.fileName);
            if (records) records->push_back(record);
        } while (plat::FindNext(search, &record));
        EXPECT_FALSE(plat::FindNext(search, &record));
        EXPECT_TRUE(plat::FindClose(search));
        return names;
    }
};

TEST_F(FindFolder, ListsMatchingEntriesWithTheirDetails) {
    std::vector<plat::FindRecord> records;
    EXPECT_EQ(Names("/*.txt", &records), (std::vector<std::u16string>{u"Alpha.txt", u"beta.TXT"}));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].size, 0u);
    EXPECT_EQ(records[1].size, 5u);
    EXPECT_EQ(records[1].attributes, plat::kAttributeNormal);
    EXPECT_EQ(records[1].alternateFileName[0], 0);
    // Written just now: after 2020-01-01 (132223104000000000 ticks since 1601).
    EXPECT_GT(records[1].lastWriteTime, 132223104000000000u);
    EXPECT_GT(records[1].creationTime, 132223104000000000u);

    // Names appends to the list it is given, so the two earlier records would shift the index used
    // below.
    records.clear();
    // Capitals come before small letters: S is 0x53 and b is 0x62, so Sub precedes beta.TXT and is
    // records[3].
    EXPECT_EQ(Names("\\*", &records),
              (std::vector<std::u16string>{u".", u"..", u"Alpha.txt", u"Sub", u"beta.TXT", u"gamma.dat"}));
    ASSERT_EQ(records.size(), 6u);
    EXPECT_TRUE(records[3].attributes & plat::kAttributeDirectory);

    EXPECT_EQ(Names("/GAMMA.DAT"), std::vector<std::u16string>{u"gamma.dat"});
    EXPECT_TRUE(Names("/*.png").empty());
    EXPECT_TRUE(Names("/missing/*").empty());
    EXPECT_TRUE(Names("/").empty());

    plat::FindRecord record;
    EXPECT_EQ(plat::FindFirst(nullptr, &record), plat::kInvalidFindHandle);
    EXPECT_FALSE(plat::FindNext(plat::kInvalidFindHandle, &record));
    EXPECT_FALSE(plat::FindClose(plat::kInvalidFindHandle));
}

} // namespace
