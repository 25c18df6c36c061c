// Definition data prepared while it loads: module movements bound to their
// modules' definition objects (through a scripted objects table) and
// released with the data, and the sub-application's file name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "platform/base/utf.h"
#include "quillcore/core/base/byte_order.h"
#include "quillcore/core/streams/files.h"
#include "quillrun/app/base/error_messages.h"
#include "quillrun/app/base/object_services.h"
#include "quillrun/app/data/definitions.h"
#include "tests/support/scratch_dir.h"
#include "quillrun/app/writers/definition_writer.h"

namespace {

using namespace quillrun;
using quillwriters::Bytes;
using quillwriters::DefinitionData;
using quillwriters::MovementFields;

// What the scripted modules and their objects were asked, in order.
std::vector<std::string> calls;
// Raised by the FakeMovement constructor and lowered by Release. TearDown expects 0, so an object
// the loader forgets to release fails the test that made it.
int liveObjects = 0;

// Takes the lowest byte first, the reverse of Id: 0x44434241 gives "ABCD".
std::string Four(uint32_t id) {
    std::string s;
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(id >> (8 * i)));
    return s;
}

// Stands in for a module's movement object and writes what is asked of it to calls. Release
// deletes the object, so it has to come from new and may not be touched afterwards.
class FakeMovement final : public MovementDefinitionObject {
public:
    explicit FakeMovement(uint32_t id) : id_(id) { ++liveObjects; }
    void Release() override {
        calls.push_back("release " + Four(id_));
        --liveObjects;
        delete this;
    }
    // Logs the private data as text, then its size and the flags. With no private data the text is
    // empty and two spaces meet, as in "load EFGH  0 3".
    intptr_t LoadPrivateData(const void* data, uint32_t size, uint32_t flags) override {
        const auto* bytes = static_cast<const uint8_t*>(data);
        calls.push_back("load " + Four(id_) + " " + std::string(bytes, bytes + size) + " " + std::to_string(size) +
                        " " + std::to_string(flags));
        return 0;
    }

private:
    uint32_t id_;
};

// Hands the new object to the caller, who gives it back through Release.
MovementDefinitionObject* CreateMover(uint32_t id) {
    calls.push_back("CreateMvt " + Four(id));
    return new FakeMovement(id);
}
// Logs the request before it returns null, so a test can tell a module that was asked and made
// nothing from one that was not found.
MovementDefinitionObject* CreateNothing(uint32_t id) {
    calls.push_back("CreateMvt " + Four(id));
    return nullptr;
}

char16_t moverName[] = u"Mover";
char16_t refusingName[] = u"Refusing";
MovementModuleRecord mover{nullptr, moverName, CreateMover};
MovementModuleRecord refusing{nullptr, refusingName, CreateNothing};

// The loaded modules: "Mover" makes objects, "Refusing" makes none.
MovementModuleRecord* FindModule(const char16_t* name) {
    // Copied into a string so that the comparison is by content, not by pointer. The name is
    // logged before the answer, so an unknown module still leaves its "find" line.
    const std::u16string n = name;
    calls.push_back("find " + plat::Utf16ToUtf8(n));
    return n == u"Mover" ? &mover : n == u"Refusing" ? &refusing : nullptr;
}

// Packs four characters with the first in the lowest byte: "ABCD" becomes 0x44434241. The array
// type admits just four characters and their terminator, and the casts to uint8_t keep a character
// above 0x7F from spreading its sign into the higher bytes.
uint32_t Id(const char (&four)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(four[0])) | static_cast<uint32_t>(static_cast<uint8_t>(four[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(four[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(four[3])) << 24;
}

class DefinitionMovementTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The services table is shared by the whole process: it is saved here, emptied so that the
        // module lookup is the one service set, and put back in TearDown.
        saved_ = Objects();
        Objects() = {};
        Objects().FindMovementModule = FindModule;
        calls.clear();
        liveObjects = 0;
        // Zeroed memory gives an empty definition list, which the first Read already passes to
        // FreeObjectDefinitions through Close.
        app_ = static_cast<ApplicationRecord*>(std::calloc(1, sizeof(ApplicationRecord)));
        // Zero would count as an open file in Close, so "no file" has to be -1.
        app_->file = -1;
        app_->utf16 = 1;
    }
    void TearDown() override {
        // Close comes first because it still needs app_, and because unloading releases the
        // movement objects counted at the end.
        Close();
        std::free(app_);
        Objects() = saved_;
        EXPECT_EQ(liveObjects, 0);
    }
    void Close() {
        // The list is freed while its file is still open. Setting the file to -1 afterwards lets
        // Close run again, as it does on each Read and in TearDown.
        FreeObjectDefinitions(app_);
        if (app_->file >= 0) File_Close(app_->file);
        app_->file = -1;
    }

    // Reads a list of one definition with the data (handle 0).
    ObjectDefinition* Read(uint16_t type, const Bytes& data) {
        // Drops the former list and file, so a test can read several definitions in turn. Pointers
        // from an earlier Read are dead from here on.
        Close();
        const quillwriters::DefinitionFields fields[] = {{.handle = 0, .type = type, .data = data}};
        const Bytes body = quillwriters::DefinitionListBody(app_->utf16, fields);
        quilltest::WriteWholeFile(dir_.File("defs"), body);
        app_->file = File_OpenA(dir_.File("defs").c_str(), 0);
        EXPECT_EQ(ReadObjectDefinitions(app_, 0x2229, 0, static_cast<uint32_t>(body.size())), 0);
        // Forgets the releases caused by Close above, so that a test sees the calls of its own
        // loads alone.
        calls.clear();
        return GetDefinitionByHandle(app_, 0);
    }

    quilltest::ScratchDir dir_;
    ApplicationRecord* app_ = nullptr;
    ObjectServices saved_{};
};

DefinitionData WithMovements(std::span<const MovementFields> movements, bool utf16) {
    DefinitionData data;
    data.Block(kDefMovementsOffset, quillwriters::MovementsBlock(movements, utf16));
    return data;
}

TEST_F(DefinitionMovementTest, ModuleMovementsGetTheirModulesObjects) {
    // One movement for each outcome: an object with private data, a built-in type with an empty
    // module name, a module that is not there, one that makes no object, and an object without
    // private data.
    const MovementFields movements[] = {
        {.module = u"Mover", .identifier = Id("ABCD"), .privateData = {'x', 'y', 'z'}},
        {.module = u"", .type = 3, .fields = quillwriters::EightDirectionsFields(0, 0, 30, 0, 0xFF)},
        {.module = u"Missing", .identifier = Id("MISS"), .privateData = {'m'}},
        {.module = u"Refusing", .identifier = Id("NONE")},
        {.module = u"Mover", .identifier = Id("EFGH")},
    };
    for (bool utf16 : {true, false}) {
        SCOPED_TRACE(utf16);
        app_->utf16 = utf16;
        ObjectDefinition* d = Read(2, WithMovements(movements, utf16).bytes);
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(LoadObjectDefinition(app_, d), 0);
        // The flags passed to the module differ by the value 2, which is present for UTF-16 data.
        const std::string flags = utf16 ? "3" : "1";
        // The built-in movement causes no lookup. "Mover" is looked up again for its second
        // movement, so an answer is not kept between movements.
        EXPECT_EQ(calls, (std::vector<std::string>{"find Mover", "CreateMvt ABCD", "load ABCD xyz 3 " + flags,
                                                   "find Missing", "find Refusing", "CreateMvt NONE", "find Mover",
                                                   "CreateMvt EFGH", "load EFGH  0 " + flags}));
        ASSERT_EQ(d->movementCount, 5u);
        ASSERT_NE(d->movementObjects, nullptr);
        // The table runs parallel to the movements: one without an object keeps its place as null,
        // so the object of movement 4 is found at index 4.
        for (uint32_t i : {1u, 2u, 3u}) EXPECT_EQ(d->movementObjects[i], nullptr) << i;
        EXPECT_NE(d->movementObjects[0], nullptr);
        EXPECT_NE(d->movementObjects[4], nullptr);
        // The stored slot at byte 12 of each movement's data stays as stored.
        const uint32_t block = LoadLE16(d->data + kDefMovementsOffset);
        for (uint32_t i = 0; i < 5; ++i) {
            // The block holds a 4-byte count, then entries of 16 bytes with the data offset at
            // byte 8, counted from the block's start. For movement 2 the offset is read at 4 + 32
            // + 8 = 44.
            const uint32_t at = block + LoadLE32(d->data + block + 4 + 16 * i + 8);
            EXPECT_EQ(LoadLE32(d->data + at + 12), 0u) << i;
        }

        calls.clear();
        UnloadObjectDefinition(app_, d);
        // Null entries are passed over, and the objects go in the order of their movements.
        EXPECT_EQ(calls, (std::vector<std::string>{"release ABCD", "release EFGH"}));
        EXPECT_EQ(d->movementObjects, nullptr);
        EXPECT_EQ(d->movementCount, 0u);
        EXPECT_EQ(liveObjects, 0);
    }
}

TEST_F(DefinitionMovementTest, ObjectsAreReleasedWhenTheDataGoes) {
    const MovementFields movements[] = {{.module = u"Mover", .identifier = Id("ABCD")}};
    ObjectDefinition* d = Read(2, WithMovements(movements, true).bytes);
    ASSERT_NE(d, nullptr);
    // Loaded twice: the first copy's object goes with it.
    ASSERT_EQ(LoadObjectDefinition(app_, d), 0);
    ASSERT_EQ(LoadObjectDefinition(app_, d), 0);
    EXPECT_EQ(liveObjects, 1);
    // The release stands last: the second load makes and fills its own object before the first one
    // goes, so two exist for a moment and one remains.
    EXPECT_EQ(calls, (std::vector<std::string>{"find Mover", "CreateMvt ABCD", "load ABCD  0 3", "find Mover",
                                               "CreateMvt ABCD", "load ABCD  0 3", "release ABCD"}));
    // Freeing the list unloads it.
    calls.clear();
    // This frees the definition as well, so d must be read anew before it is used again.
    FreeObjectDefinitions(app_);
    EXPECT_EQ(calls, (std::vector<std::string>{"release ABCD"}));
    EXPECT_EQ(liveObjects, 0);
    // No module found anywhere: no table is needed, nothing is released.
    Objects().FindMovementModule = nullptr;
    d = Read(2, WithMovements(movements, true).bytes);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(LoadObjectDefinition(app_, d), 0);
    ASSERT_EQ(d->movementCount, 1u);
    // Entry 0 is read here, so the table has to exist even when no lookup is set. It is the entry
    // that is null.
    EXPECT_EQ(d->movementObjects[0], nullptr);
}

// A sound module movement stands first in each case. If the checks ran movement by movement, its
// lookup would be logged before the damaged one behind it was reached.
TEST_F(DefinitionMovementTest, DamagedMovementsAreRefusedBeforeAnyObjectIsMade) {
    auto patched = [](std::vector<MovementFields> movements, bool unterminated) {
        DefinitionData data;
        Bytes block = quillwriters::MovementsBlock(movements, true);
        if (unterminated) {
            // The last entry's name runs into its data, which ends the block.
            const size_t last = 4 + 16 * (movements.size() - 1);
            // An entry's name offset is its first word and its data offset the word at byte 8,
            // both counted from the block's start. With two movements the last entry is at 4 + 16
            // = 20.
            const uint32_t at = LoadLE32(block.data() + last + 8);
            StoreLE32(block.data() + last, at + kMovementPrivateData);
        }
        data.Block(kDefMovementsOffset, block);
        return data.bytes;
    };
    const MovementFields good{.module = u"Mover", .identifier = Id("GOOD")};
    const quillwriters::PathNodeFields nodes[] = {{.dx = 30, .speed = 50, .name = u"one"}, {.dy = 30, .speed = 50, .name = u"two"}};
    const Bytes path = quillwriters::PathFields(nodes, true, false, false, true);
    Bytes tooManyNodes = path;
    // Byte 0 of the path's fields is the node count: it now says 3 where two nodes follow.
    tooManyNodes[0] = 3;
    // A movement's own fields start 12 bytes into its data. Storing two bytes less than this size
    // cuts off the end of the last node's name.
    const uint32_t pathSize = static_cast<uint32_t>(12 + path.size());
    struct Case {
        const char* what;
        Bytes data;
        // 0 where the definition must load. The sizes sit right at the limits: a module movement
        // of 26 bytes loads and one of 25 is refused.
        int expected;
    } cases[] = {
        {"a module movement shorter than its private data's start", patched({good, {.module = u"Mover", .storedSize = 25}}, false), kErrorFile},
        {"a module movement of exactly 26 bytes", patched({good, {.module = u"Mover", .storedSize = 26}}, false), 0},
        {"a short movement of a type without fields", patched({good, {.type = 7, .storedSize = 4}}, false), 0},
        {"an eight-direction movement holding its fields",
         patched({good, {.type = 3, .fields = quillwriters::EightDirectionsFields(10, 20, 30, 0, 0xFF)}}, false), 0},
        {"an eight-direction movement short of its fields",
         patched({good, {.type = 3, .storedSize = 23, .fields = quillwriters::EightDirectionsFields(10, 20, 30, 0, 0xFF)}}, false),
         kErrorFile},
        {"a mouse movement short of its fields", patched({good, {.type = 1, .fields = {1, 0, 2, 0, 3, 0, 4}}}, false),
         kErrorFile},
        {"a race car short of its fields",
         patched({good, {.type = 2, .storedSize = 25, .fields = quillwriters::RaceCarFields(1, 2, 3, 4, 5, 6, 7)}}, false),
         kErrorFile},
        {"a ball short of its fields", patched({good, {.type = 4, .fields = {1, 0, 2, 0, 3, 0, 4, 0, 5}}}, false),
         kErrorFile},
        {"a platform holding its fields",
         patched({good, {.type = 9, .fields = quillwriters::PlatformFields(1, 2, 3, 1, 5, 6)}}, false), 0},
        {"a platform short of its fields",
         patched({good, {.type = 9, .storedSize = 23, .fields = quillwriters::PlatformFields(1, 2, 3, 1, 5, 6)}}, false),
         kErrorFile},
        {"a path holding its nodes and names", patched({good, {.type = 5, .fields = path}}, false), 0},
        {"a path whose last name runs out of its entry",
         patched({good, {.type = 5, .storedSize = pathSize - 2, .fields = path}}, false), kErrorFile},
        {"a path counting a node it lacks", patched({good, {.type = 5, .fields = tooManyNodes}}, false), kErrorFile},
        {"a path short of its header", patched({good, {.type = 5, .storedSize = 21, .fields = path}}, false), kErrorFile},
        {"a module name without its end", patched({good, {.module = u"Mover", .privateData = {'a', 'b', 'c', 'd'}}}, true), kErrorFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ObjectDefinition* d = Read(2, c.data);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(LoadObjectDefinition(app_, d), c.expected);
        if (c.expected) {
            // Not even the "find Mover" of the sound first movement may appear. Cases that load
            // leave their object to the next Read or to TearDown, which release it.
            EXPECT_TRUE(calls.empty());
            EXPECT_EQ(d->data, nullptr);
            EXPECT_EQ(d->movementObjects, nullptr);
        }
    }
}

// --- the sub-application's file name ---

std::u16string FieldAt(const uint8_t* at) {
    // Reads up to a zero unit without any limit, so it is meant for a field that a successful load
    // has left terminated.
    std::u16string s;
    for (; LoadLE16(at); at += 2) s.push_back(static_cast<char16_t>(LoadLE16(at)));
    return s;
}

class SubApplicationNameTest : public DefinitionMovementTest {
protected:
    void SetUp() override {
        // The base class allocates app_, so it has to run before the paths are set.
        DefinitionMovementTest::SetUp();
        app_->regionFolder = region_;
        app_->filePath = file_;
    }
    // The two paths make the relocation: a stored name below the folder of region_ moves to the
    // folder of file_ with its separators turned, so C:\Build\Sub\child.qla becomes
    // /games/Sub/child.qla. Names elsewhere stay as they are. The record points into these arrays,
    // which outlive it.
    char16_t region_[20] = u"C:\\Build\\app.mfa";
    char16_t file_[20] = u"/games/main.qla";
};

TEST_F(SubApplicationNameTest, TheNameIsWidenedIntoItsFieldAndRelocated) {
    const Bytes icon{'I', 'C', 'O', 'N'};
    struct Case {
        bool utf16;
        std::u16string stored;
        std::u16string loaded;
    } cases[] = {
        {true, u"C:\\Build\\Sub\\child.qla", u"/games/Sub/child.qla"},
        {true, u"D:\\Elsewhere\\child.qla", u"D:\\Elsewhere\\child.qla"},
        {false, u"C:\\Build\\Sub\\caf\u00E9.qla", u"/games/Sub/caf\u00E9.qla"},
        {false, u"D:\\Elsewhere\\child.qla", u"D:\\Elsewhere\\child.qla"},
        {false, u"", u""},
        {false, std::u16string(259, u'n'), std::u16string(259, u'n')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::Utf16ToUtf8(c.stored) + (c.utf16 ? " UTF-16" : " 8-bit"));
        app_->utf16 = c.utf16;
        // The type data first, then a module movement behind it: in 8-bit data
        // both move by the new field.
        DefinitionData data;
        const size_t typeData = data.Block(kDefTypeDataOffset, quillwriters::SubApplicationTypeData(c.stored, c.utf16, icon));
        const MovementFields movement[] = {{.module = u"Mover", .identifier = Id("SUBM"), .privateData = {'p'}}};
        data.Block(kDefMovementsOffset, quillwriters::MovementsBlock(movement, c.utf16));
        // Points at the last byte of the data, so this 32-bit offset has to move along with
        // everything behind the name.
        data.Long(kDefAppearing, static_cast<uint32_t>(data.bytes.size() - 1));
        const Bytes stored = data.bytes;
        ObjectDefinition* d = Read(kObjectSubApplication, stored);
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(LoadObjectDefinition(app_, d), 0);

        // The loaded field has 260 units of two bytes, which is 520, and is put in ahead of the
        // 8-bit name. That leaves room for 259 characters and the terminator, the longest name in
        // the cases. UTF-16 data already has its field and does not grow.
        const uint32_t grown = c.utf16 ? 0 : 520;
        ASSERT_EQ(d->dataSize, stored.size() + grown);
        // The name starts at byte 28 of the type data, so the growth lies behind the block's start
        // and the block's own offset stays.
        ASSERT_EQ(LoadLE16(d->data + kDefTypeDataOffset), typeData);
        const uint8_t* block = d->data + typeData;
        EXPECT_EQ(FieldAt(block + 28), c.loaded);
        // The icon offset follows the icon.
        const uint32_t iconAt = LoadLE32(block + 20);
        // The icon offset at byte 20 counts from the start of the type data, not of the
        // definition, and so needs its own correction.
        EXPECT_EQ(iconAt, LoadLE32(stored.data() + typeData + 20) + grown);
        ASSERT_LE(typeData + iconAt + 4, d->dataSize);
        EXPECT_EQ(Bytes(block + iconAt, block + iconAt + 4), icon);
        // The old 8-bit bytes stay behind the new field.
        if (!c.utf16) {
            // Compares one byte for each character, the é included, and the terminator.
            EXPECT_EQ(std::memcmp(block + 28 + 520, stored.data() + typeData + 28, c.stored.size() + 1), 0);
        }
        // The offsets behind the name moved with their blocks.
        EXPECT_EQ(LoadLE32(d->data + kDefAppearing), stored.size() - 1 + grown);
        // The module still gets its "p", so the movement was read from where the block went, not
        // from its stored offset.
        EXPECT_EQ(calls, (std::vector<std::string>{"find Mover", "CreateMvt SUBM",
                                                   std::string("load SUBM p 1 ") + (c.utf16 ? "3" : "1")}));
    }
}

TEST_F(SubApplicationNameTest, NamesThatDoNotFitTheFieldAreRefused) {
    auto typed = [](const Bytes& typeData) {
        DefinitionData data;
        data.Block(kDefTypeDataOffset, typeData);
        return data.bytes;
    };
    Bytes unterminated = quillwriters::SubApplicationTypeData(u"abc", false);
    // Without an icon the name's terminator is the last byte, so overwriting it lets the name run
    // to the end of the data.
    unterminated.back() = 'd';
    Bytes cut = quillwriters::SubApplicationTypeData(u"abc", true);
    cut.resize(cut.size() - 2);
    struct Case {
        const char* what;
        bool utf16;
        Bytes data;
    } cases[] = {
        {"8-bit, 260 characters", false, typed(quillwriters::SubApplicationTypeData(std::u16string(260, u'n'), false))},
        {"8-bit, no terminator in the data", false, typed(unterminated)},
        {"UTF-16, 260 characters", true, typed(quillwriters::SubApplicationTypeData(std::u16string(260, u'n'), true))},
        {"UTF-16, field cut short", true, typed(cut)},
        {"no type data", true, DefinitionData().bytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        app_->utf16 = c.utf16;
        ObjectDefinition* d = Read(kObjectSubApplication, c.data);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(LoadObjectDefinition(app_, d), kErrorFile);
        EXPECT_EQ(d->data, nullptr);
    }
}

} // namespace
