/*
 * Checks a module's string and bitmap tables, and the lookup from an address to the module that
 * contains it. The Resources tests use a made-up handle whose strings are registered before each
 * test and dropped after it. The ModuleHandles test uses real modules instead: the running program
 * and a shared library from the build directory.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

#include "platform/base/resources.h"

namespace {

// String 42 is registered but empty. Loading it answers 0, just as for the unregistered 77, so the
// answer does not tell the two apart.
const plat::StringResource kStrings[] = {
    {8, u"Not enough memory!"},
    {9, u"File error!"},
    {42, u""},
};

plat::ModuleHandle FakeModule() { return reinterpret_cast<plat::ModuleHandle>(0x5000); }

struct Resources : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(plat::RegisterStringTable(FakeModule(), kStrings, std::size(kStrings))); }
    void TearDown() override { plat::UnregisterResources(FakeModule()); }
};

TEST_F(Resources, LoadsStringsWithinTheBuffer) {
    // The capacity includes the terminator, so the answer is the smaller of the text's length and
    // capacity - 1: for 11 characters, 64 gives 11, 11 gives 10 and 1 gives 0.
    struct Case {
        uint32_t id;
        int capacity;
        int answer;
        std::u16string text;
    } cases[] = {
        {9, 64, 11, u"File error!"},
        {9, 12, 11, u"File error!"}, // exactly fits with its terminator
        {9, 11, 10, u"File error"},  // one short: cut, still terminated
        {9, 1, 0, u""},
        {42, 8, 0, u""},
        {77, 8, 0, u""},             // no such string
    };
    for (const auto& c : cases) {
        // Longer than the largest capacity, 64, so that buffer[c.capacity] is a valid element and
        // can act as a guard.
        char16_t buffer[80];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        EXPECT_EQ(plat::LoadStringW(FakeModule(), c.id, buffer, c.capacity), c.answer) << c.id << "/" << c.capacity;
        EXPECT_EQ(std::u16string(buffer), c.text);
        EXPECT_EQ(buffer[c.capacity], u'#') << "wrote past the buffer";
    }
    // Capacity 0 has no room even for the terminator, so the character must stay as it was.
    char16_t untouched = u'#';
    EXPECT_EQ(plat::LoadStringW(FakeModule(), 9, &untouched, 0), 0);
    EXPECT_EQ(untouched, u'#');
    EXPECT_EQ(plat::LoadStringW(FakeModule(), 9, nullptr, 10), 0);
    char16_t buffer[16];
    EXPECT_EQ(plat::LoadStringW(reinterpret_cast<plat::ModuleHandle>(0x6000), 9, buffer, 16), 0);
}

TEST_F(Resources, BitmapsByNumber) {
    static const uint8_t first[] = {1, 2, 3};
    static const uint8_t second[] = {4};
    // Entry 9 has a size but no bytes: the table is still accepted and only that entry is left
    // out.
    const plat::BitmapResource bitmaps[] = {{100, first, sizeof first}, {7, second, sizeof second}, {9, nullptr, 5}};
    ASSERT_TRUE(plat::RegisterBitmapTable(FakeModule(), bitmaps, std::size(bitmaps)));
    const uint8_t* data = nullptr;
    size_t size = 0;
    ASSERT_TRUE(plat::FindBitmapResource(FakeModule(), 100, &data, &size));
    // The registered address itself comes back, not a copy, so the bytes must stay alive while
    // they are registered.
    EXPECT_EQ(data, first);
    EXPECT_EQ(size, 3u);
    EXPECT_FALSE(plat::FindBitmapResource(FakeModule(), 9, &data, &size)); // no bytes: not registered
    EXPECT_FALSE(plat::FindBitmapResource(FakeModule(), 8, &data, &size));
    EXPECT_FALSE(plat::FindBitmapResource(reinterpret_cast<plat::ModuleHandle>(0x6000), 7, &data, &size));
    EXPECT_FALSE(plat::RegisterBitmapTable(nullptr, bitmaps, 1));

    // The strings are still there; a new table replaces the bitmaps; the
    // module's end forgets them.
    char16_t buffer[32];
    EXPECT_EQ(plat::LoadStringW(FakeModule(), 9, buffer, 32), 11);
    // Registers bitmap 7 alone; that 100 is gone afterwards shows that tables are replaced, not
    // merged.
    ASSERT_TRUE(plat::RegisterBitmapTable(FakeModule(), bitmaps + 1, 1));
    EXPECT_FALSE(plat::FindBitmapResource(FakeModule(), 100, &data, &size));
    // Both out pointers may be null when only the existence matters.
    EXPECT_TRUE(plat::FindBitmapResource(FakeModule(), 7, nullptr, nullptr));
    plat::UnregisterResources(FakeModule());
    EXPECT_FALSE(plat::FindBitmapResource(FakeModule(), 7, &data, &size));
}

TEST(ModuleHandles, AModuleFindsItsOwnHandle) {
    // With a null path dlopen answers the handle of the program itself, which holds the code of
    // FakeModule.
    void* program = dlopen(nullptr, RTLD_NOW);
    EXPECT_EQ(plat::ModuleContaining(reinterpret_cast<const void*>(&FakeModule)), program);
    EXPECT_EQ(plat::ModuleContaining(nullptr), nullptr);

    std::string path = std::string(QUILL_BUILD_DIR) + "/quillcore.so";
    plat::ModuleHandle library = plat::LoadModule(path.c_str());
    ASSERT_NE(library, nullptr);
    void* symbol = plat::GetModuleSymbol(library, "quillcore_exports");
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(plat::ModuleContaining(symbol), library);
    // Comes last, since symbol points into the library.
    plat::FreeModule(library);
}

} // namespace
