/*
 * Registers string, dialog, menu and raw tables under a made-up module handle, then checks that
 * the find, load and lock calls hand back the standard resource form byte for byte. The fixture
 * registers the four tables before each test and unregisters the module afterwards, so a test may
 * replace or drop tables without disturbing the next one. Expected bytes come from writer
 * functions or from the arrays themselves. Later tests follow handles through re-registration and
 * unregistration, and read strings and dialogs back through the higher-level loaders.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "platform/base/dialog_template.h"
#include "platform/base/resources.h"
#include "quillrun/app/writers/resource_writer.h"

namespace {

using plat::MakeIntResourceA;
using plat::MakeIntResourceW;
using quillwriters::Bytes;

// An arbitrary non-null number that serves as the key for the tables; nothing here loads a module
// behind it.
plat::ModuleHandle Module() { return reinterpret_cast<plat::ModuleHandle>(0x6100); }

// Strings 16 to 31 make block 2: 17 and 20 set, the rest empty.
const plat::StringResource kStrings[] = {
    {17, u"Open"},
    {20, u"Caf\u00e9 au lait"},
    {3, u"Three"},
};
const plat::DialogItemTemplate kItems[] = {
    {1, plat::DialogItemKind::DefaultButton, u"OK", 5, 6, 50, 14, true},
};
// The item count comes from std::size, so items can be added to kItems without touching this line.
// The title Box is no resource name: a lookup by u"BOX" has to fail.
const plat::DialogTemplate kDialogs[] = {
    {300, u"Helv", 8, 120, 40, kItems, std::size(kItems), u"Box"},
};
// Must stay above kMenus, which takes the address and size of these bytes: globals of one source
// file are initialised in the order they are written.
const Bytes kMenu = quillwriters::MenuTemplateBytes({{0x10, 0, u"File", {{0, 10, u"Open", {}}, {0, 11, u"Exit", {}}}}});
const plat::MenuResource kMenus[] = {{40, kMenu.data(), kMenu.size()}};
// The two raw resources differ in length, 2 and 3 bytes, so a lookup that answers the wrong entry
// fails on the size as well as on the bytes.
const uint8_t kJson[] = {'{', '}'};
const uint8_t kNamedJson[] = {'[', ']', '\n'};
// An entry goes either by number, with a null name, or by name, with number 0.
const plat::RawResource kRaw[] = {
    {1, nullptr, kJson, sizeof kJson},
    {0, u"Config", kNamedJson, sizeof kNamedJson},
};

struct ResourceForms : ::testing::Test {
    void SetUp() override {
        // The four tables share one handle, so registering one kind must not drop another.
        ASSERT_TRUE(plat::RegisterStringTable(Module(), kStrings, std::size(kStrings)));
        ASSERT_TRUE(plat::RegisterDialogTable(Module(), kDialogs, std::size(kDialogs)));
        ASSERT_TRUE(plat::RegisterMenuTable(Module(), kMenus, std::size(kMenus)));
        ASSERT_TRUE(plat::RegisterRawResourceTable(Module(), u"EXTJSON", kRaw, std::size(kRaw)));
    }
    // BytesLiveUntilUnregistration has already unregistered the module when this runs, so here the
    // call is also made with nothing registered.
    void TearDown() override { plat::UnregisterResources(Module()); }

    // The bytes of a found resource, through load and lock.
    static quillwriters::Bytes Locked(plat::ResourceHandle found) {
        // Lock gives only an address; the length has to come from SizeofResource. A null address
        // gives an empty result, which matches none of the expected values.
        const uint8_t* data = plat::LockResource(plat::LoadResource(Module(), found));
        if (!data) return {};
        return quillwriters::Bytes(data, data + plat::SizeofResource(Module(), found));
    }
};

// Every type: integer and string names and types, A and W, each with the
// bytes of its standard form and their size.
TEST_F(ResourceForms, FindsEachTypeByIntegerAndStringNames) {
    // A string lives in block id / 16 + 1 at slot id % 16: 17 goes to block 2, slot 1, and 20 to
    // block 2, slot 4. The vector has 16 entries because the empty slots are part of the block's
    // bytes too.
    std::vector<std::u16string> block(16);
    block[1] = u"Open";
    block[4] = u"Caf\u00e9 au lait";
    const quillwriters::Bytes strings = quillwriters::StringBlock(block);
    const quillwriters::Bytes dialog = plat::WriteDialogTemplate(kDialogs[0]);
    const quillwriters::Bytes json(std::begin(kJson), std::end(kJson));
    const quillwriters::Bytes named(std::begin(kNamedJson), std::end(kNamedJson));
    // Type 4 is a menu, 5 a dialog and 6 a string block, and text such as #300 stands for the
    // integer 300. The raw type and name are asked for in several letter cases, so matching must
    // ignore case.
    struct Case {
        const char* what;
        plat::ResourceHandle found;
        const quillwriters::Bytes* expected;
    } cases[] = {
        {"string block W", plat::FindResourceW(Module(), MakeIntResourceW(2), MakeIntResourceW(6)), &strings},
        {"string block A", plat::FindResourceA(Module(), MakeIntResourceA(2), MakeIntResourceA(6)), &strings},
        {"string block #", plat::FindResourceW(Module(), u"#2", u"#6"), &strings},
        {"dialog W", plat::FindResourceW(Module(), MakeIntResourceW(300), MakeIntResourceW(5)), &dialog},
        {"dialog A #", plat::FindResourceA(Module(), "#300", MakeIntResourceA(5)), &dialog},
        {"menu", plat::FindResourceW(Module(), MakeIntResourceW(40), MakeIntResourceW(4)), &kMenu},
        {"raw by id W", plat::FindResourceW(Module(), MakeIntResourceW(1), u"EXTJSON"), &json},
        {"raw by id A", plat::FindResourceA(Module(), MakeIntResourceA(1), "extjson"), &json},
        {"raw by name", plat::FindResourceW(Module(), u"CONFIG", u"ExtJson"), &named},
        {"raw by name A", plat::FindResourceA(Module(), "config", "EXTJSON"), &named},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.found, nullptr);
        EXPECT_EQ(plat::SizeofResource(Module(), c.found), c.expected->size());
        EXPECT_EQ(Locked(c.found), *c.expected);
    }
    // Found twice, the same resource and the same bytes.
    EXPECT_EQ(plat::FindResourceW(Module(), MakeIntResourceW(2), MakeIntResourceW(6)), cases[0].found);
    // Compares addresses, not contents: the W and the A lookup must reach the same stored bytes.
    EXPECT_EQ(plat::LockResource(plat::LoadResource(Module(), cases[0].found)),
              plat::LockResource(plat::LoadResource(Module(), cases[1].found)));
}

TEST_F(ResourceForms, MissingResourcesAreNull) {
    // Block 5 would hold strings 64 to 79, none of them registered, and blocks count from 1, so
    // block 0 has no strings. The last rows ask for dialog 300, which exists, but under a module
    // that has no tables.
    struct Case {
        const char* what;
        plat::ModuleHandle module;
        const char16_t* name;
        const char16_t* type;
    } cases[] = {
        {"empty block", Module(), MakeIntResourceW(5), MakeIntResourceW(6)},
        {"block 0", Module(), MakeIntResourceW(0), MakeIntResourceW(6)},
        {"no dialog", Module(), MakeIntResourceW(301), MakeIntResourceW(5)},
        {"no menu", Module(), MakeIntResourceW(41), MakeIntResourceW(4)},
        {"unknown type", Module(), MakeIntResourceW(1), MakeIntResourceW(9)},
        {"unknown named type", Module(), MakeIntResourceW(1), u"OTHER"},
        {"raw by missing id", Module(), MakeIntResourceW(2), u"EXTJSON"},
        {"raw by missing name", Module(), u"NONE", u"EXTJSON"},
        {"dialog by text name", Module(), u"BOX", MakeIntResourceW(5)},
        {"null name", Module(), nullptr, MakeIntResourceW(5)},
        {"null module", nullptr, MakeIntResourceW(300), MakeIntResourceW(5)},
        {"other module", reinterpret_cast<plat::ModuleHandle>(0x6200), MakeIntResourceW(300), MakeIntResourceW(5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(plat::FindResourceW(c.module, c.name, c.type), nullptr);
    }
    // A failed find can be passed straight on: load and lock answer null and the size is 0.
    EXPECT_EQ(plat::LoadResource(Module(), nullptr), nullptr);
    EXPECT_EQ(plat::LockResource(nullptr), nullptr);
    EXPECT_EQ(plat::SizeofResource(Module(), nullptr), 0u);
}

// A string from the middle of a block, W and A (A in the system code page).
TEST_F(ResourceForms, LoadsStringsFromTheirBlocks) {
    char16_t wide[64];
    // The answer counts characters without the terminator, 12 here. With room for 5, four
    // characters and the terminator fit.
    EXPECT_EQ(plat::LoadStringW(Module(), 20, wide, 64), 12);
    EXPECT_EQ(std::u16string(wide), u"Caf\u00e9 au lait");
    EXPECT_EQ(plat::LoadStringW(Module(), 20, wide, 5), 4);
    EXPECT_EQ(std::u16string(wide), u"Caf\u00e9");
    EXPECT_EQ(plat::LoadStringW(Module(), 18, wide, 64), 0); // empty in its block
    EXPECT_EQ(plat::LoadStringW(Module(), 3, wide, 64), 5);  // block 1
    EXPECT_EQ(plat::LoadStringW(Module(), 99, wide, 64), 0); // no block
    char narrow[64];
    // The accented letter is one byte, E9, in this code page, so the A count equals the W count.
    EXPECT_EQ(plat::LoadStringA(Module(), 20, narrow, 64), 12);
    EXPECT_STREQ(narrow, "Caf\xe9 au lait");
    EXPECT_EQ(plat::LoadStringA(Module(), 17, narrow, 3), 2);
    EXPECT_STREQ(narrow, "Op");
    // A null buffer answers 0, not the length that would be needed.
    EXPECT_EQ(plat::LoadStringA(Module(), 17, nullptr, 3), 0);
}

// The bytes stay until the module goes or its table is registered again;
// handles of bytes gone lock to nothing.
TEST_F(ResourceForms, BytesLiveUntilUnregistration) {
    plat::ResourceHandle found = plat::FindResourceW(Module(), MakeIntResourceW(2), MakeIntResourceW(6));
    plat::LoadedResource loaded = plat::LoadResource(Module(), found);
    ASSERT_NE(plat::LockResource(loaded), nullptr);
    // String 16 is slot 0 of block 2, so the new table has a block of the same number as the old
    // one. The old handle must still not reach it.
    const plat::StringResource other[] = {{16, u"Sixteen"}};
    ASSERT_TRUE(plat::RegisterStringTable(Module(), other, 1));
    EXPECT_EQ(plat::LockResource(loaded), nullptr);
    char16_t wide[16];
    EXPECT_EQ(plat::LoadStringW(Module(), 16, wide, 16), 7);
    // The same rule for the other way out: a dialog is loaded, then the whole module is
    // unregistered while its handle is still held.
    found = plat::FindResourceW(Module(), MakeIntResourceW(300), MakeIntResourceW(5));
    loaded = plat::LoadResource(Module(), found);
    plat::UnregisterResources(Module());
    EXPECT_EQ(plat::LockResource(loaded), nullptr);
    EXPECT_EQ(plat::FindResourceW(Module(), MakeIntResourceW(300), MakeIntResourceW(5)), nullptr);
}

// The dialog template read back from its bytes keeps the record's fields.
TEST_F(ResourceForms, LoadDialogTemplateReadsTheBytes) {
    const plat::DialogTemplate* read = plat::LoadDialogTemplate(Module(), 300);
    ASSERT_NE(read, nullptr);
    // A different address shows that the template was rebuilt from the resource bytes, while
    // RegisteredDialogRecord answers the registered record itself. Loading twice gives one shared
    // object.
    EXPECT_NE(read, &kDialogs[0]);
    EXPECT_EQ(plat::RegisteredDialogRecord(Module(), 300), &kDialogs[0]);
    EXPECT_EQ(read, plat::LoadDialogTemplate(Module(), 300)); // kept
    EXPECT_EQ(std::u16string(read->title), u"Box");
    ASSERT_EQ(read->count, 1u);
    EXPECT_EQ(std::u16string(read->items[0].text), u"OK");
    EXPECT_EQ(plat::LoadDialogTemplate(Module(), 301), nullptr);
}

} // namespace
