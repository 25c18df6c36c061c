// Definition data prepared while it loads: extension definitions with the
// stand-in module (the edit-data update and the calls around loading,
// unloading and media enumeration), and the string records of text and
// question objects in 8-bit data.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "platform/base/modules.h"
#include "quillcore/core/base/byte_order.h"
#include "quillcore/core/streams/files.h"
#include "quillrun/app/base/error_messages.h"
#include "quillrun/app/data/definitions.h"
#include "tests/run/extension_fixture.h"
#include "tests/support/fuzz_regression.h"
#include "quillrun/app/writers/definition_writer.h"

namespace {

using namespace quillwriters;

using namespace quillrun;
using quillwriters::Bytes;

class DefinitionExtensionTest : public quilltest::ExtensionTest {
protected:
    void TearDown() override {
        if (app_) FreeObjectDefinitions(app_);
        if (file_ >= 0) File_Close(file_);
        file_ = -1;
        ExtensionTest::TearDown();
    }

    // Loads the stand-in into slot 0 (type 32) and reads a list of one
    // definition of that type with the data; the block UpdateEditStructure
    // makes has editBlock bytes (0: none).
    ObjectDefinition* Read(const Bytes& data, intptr_t editBlock) {
        Install("full", "ext.qlx");
        EXPECT_EQ(Load({{0, u"ext.qlx", u""}}), 0);
        auto set = reinterpret_cast<void (*)(const char*, intptr_t)>(
            plat::GetModuleSymbol(Module(0)->instance, "StandInSetAnswer"));
        EXPECT_NE(set, nullptr);
        if (set) set("editBlock", editBlock);
        const quillwriters::DefinitionFields fields[] = {{.handle = 0, .type = 32, .data = data}};
        ReadList(fields);
        return GetDefinitionByHandle(app_, 0);
    }

    // Reads a definition list from a file of its own.
    void ReadList(std::span<const quillwriters::DefinitionFields> fields) {
        const Bytes body = quillwriters::DefinitionListBody(app_->utf16, fields);
        quilltest::WriteWholeFile(outer_.File("defs"), body);
        file_ = File_OpenA(outer_.File("defs").c_str(), 0);
        app_->file = file_;
        EXPECT_EQ(ReadObjectDefinitions(app_, 0x2229, 0, static_cast<uint32_t>(body.size())), 0);
        log_.Clear();
    }

    std::vector<std::string> Calls() const {
        std::vector<std::string> calls;
        for (const std::string& line : log_.Lines()) calls.push_back(line.substr(line.find(' ') + 1));
        return calls;
    }

    int file_ = -1;
};

// Common part, then edit data of 12 bytes {size, 0, version word at 8}, then
// a tail block (recorded as type data) that must survive a growing update.
struct ExtensionData {
    Bytes bytes;
    size_t editAt = 0;
};
ExtensionData WithEditData(uint16_t version) {
    quillwriters::DefinitionData data;
    Bytes edit(12, 0);
    edit[0] = 12;
    edit[8] = static_cast<uint8_t>(version);
    const size_t editAt = data.Block(kDefEditDataOffset, edit);
    data.Block(kDefTypeDataOffset, Bytes{1, 2, 3, 4});
    return {data.bytes, editAt};
}

TEST_F(DefinitionExtensionTest, EditDataIsUpdatedBelowTheVersionAndAlwaysIn8BitData) {
    // The stand-in's type has edit-data version 1.
    struct Case {
        const char* what;
        bool utf16;
        uint16_t version;
        intptr_t block;   // the module's new edit data: 0 none
        bool asked;
    } cases[] = {
        {"UTF-16, equal version", true, 1, 20, false},
        {"UTF-16, older version, larger block", true, 0, 20, true},
        {"UTF-16, older version, smaller block", true, 0, 8, true},
        {"UTF-16, older version, no block", true, 0, 0, true},
        {"8-bit, equal version", false, 1, 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        app_->utf16 = c.utf16;
        const ExtensionData data = WithEditData(c.version);
        ObjectDefinition* d = Read(data.bytes, c.block);
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(LoadObjectDefinition(app_, d), 0);
        std::vector<std::string> expected;
        if (c.asked) expected.push_back("UpdateEditStructure");
        expected.insert(expected.end(), {"LoadObject 1", "UpdateFileNames"});
        EXPECT_EQ(Calls(), expected);
        const uint8_t* edit = d->data + data.editAt;
        ASSERT_EQ(LoadLE16(d->data + kDefEditDataOffset), data.editAt);
        if (c.asked && c.block >= 4) {
            EXPECT_EQ(LoadLE32(edit), static_cast<uint32_t>(c.block));
            EXPECT_EQ(edit[4], 0xAB);
            EXPECT_EQ(edit[c.block - 1], 0xAB);
        } else {
            EXPECT_EQ(LoadLE32(edit), 12u);
        }
        const size_t grown = c.asked && c.block > 12 ? c.block - 12 : 0;
        EXPECT_EQ(d->dataSize, data.bytes.size() + grown);
        // What followed the edit data is still behind it.
        EXPECT_EQ(Bytes(d->data + d->dataSize - 4, d->data + d->dataSize), (Bytes{1, 2, 3, 4}));

        log_.Clear();
        uint32_t counts[kBankTypeCount] = {};
        uint32_t* tables[kBankTypeCount] = {};
        EnumDefinitionMedia(app_, d, [](uint16_t*, intptr_t, const uint32_t*, uint32_t* const*) -> intptr_t { return 0; }, counts, tables);
        UnloadObjectDefinition(app_, d);
        EXPECT_EQ(Calls(), (std::vector<std::string>{"EnumElts", "UnloadObject 1"}));
        EXPECT_EQ(d->data, nullptr);
    }
}

// Edit data grown by the module moves what followed it: the blocks behind it
// (movements, animations, type data, a transition) are read where they went,
// as they were. New edit data lying over a block the checks read (here a
// movements block inside the old edit data) refuses the definition.
TEST_F(DefinitionExtensionTest, BlocksBehindGrownEditDataFollowItAndOverlapsAreRefused) {
    quillwriters::DefinitionData data;
    Bytes edit(12, 0);
    edit[0] = 12;   // version 0: asked
    const size_t editAt = data.Block(kDefEditDataOffset, edit);
    const quillwriters::MovementFields movement{.type = 3, .fields = quillwriters::EightDirectionsFields(50, 20, 20, 0, 0xFF)};
    data.Block(kDefMovementsOffset, quillwriters::MovementsBlock(std::span(&movement, 1), true));
    const quillwriters::Animation walk = {{1, 2}};
    data.Block(kDefAnimationsOffset, quillwriters::AnimationsBlock(std::span(&walk, 1)));
    data.Block(kDefTypeDataOffset, Bytes{1, 2, 3, 4});
    const size_t transition = data.bytes.size();
    data.bytes.insert(data.bytes.end(), {9, 8, 7, 6});
    data.Long(kDefAppearing, static_cast<uint32_t>(transition));
    const Bytes before = data.bytes;
    ObjectDefinition* d = Read(data.bytes, 40);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(LoadObjectDefinition(app_, d), 0);
    ASSERT_EQ(d->dataSize, before.size() + 28);
    for (uint32_t field : {kDefMovementsOffset, kDefAnimationsOffset, kDefTypeDataOffset, kDefAppearing}) {
        SCOPED_TRACE(field);
        const uint32_t was = field == kDefAppearing ? LoadLE32(before.data() + field) : LoadLE16(before.data() + field);
        const uint32_t now = field == kDefAppearing ? LoadLE32(d->data + field) : LoadLE16(d->data + field);
        ASSERT_EQ(now, was + 28);
        const size_t length = std::min<size_t>(4, before.size() - was);
        EXPECT_EQ(Bytes(d->data + now, d->data + now + length), Bytes(before.data() + was, before.data() + was + length));
    }
    EXPECT_EQ(LoadLE16(d->data + kDefEditDataOffset), editAt);

    // A movements block of no movement inside the edit data the module rewrites.
    Reset();
    quillwriters::DefinitionData overlapping;
    const size_t at = overlapping.Block(kDefEditDataOffset, edit);
    overlapping.Word(kDefMovementsOffset, static_cast<uint16_t>(at + 4));
    d = Read(overlapping.bytes, 12);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(LoadObjectDefinition(app_, d), kErrorFile);
    EXPECT_EQ(d->data, nullptr);

    // The fuzz finding: a list (after its control byte) whose extension
    // definitions keep their movements and animations behind edit data that
    // the module grows. Every definition loads, its blocks where they went.
    Reset();
    const Bytes input = quilltest::FuzzRegression("definitions", "edit-data-grown-before-its-movements");
    ASSERT_GT(input.size(), 1u);
    app_->utf16 = !(input[0] & 1);
    Install("full", "ext.qlx");
    ASSERT_EQ(Load({{0, u"ext.qlx", u""}}), 0);
    auto set = reinterpret_cast<void (*)(const char*, intptr_t)>(
        plat::GetModuleSymbol(Module(0)->instance, "StandInSetAnswer"));
    ASSERT_NE(set, nullptr);
    set("editBlock", 40);
    quilltest::WriteWholeFile(outer_.File("found"), Bytes(input.begin() + 1, input.end()));
    file_ = File_OpenA(outer_.File("found").c_str(), 0);
    app_->file = file_;
    ASSERT_EQ(ReadObjectDefinitions(app_, 0x2229, 0, static_cast<uint32_t>(input.size() - 1)), 0);
    for (int32_t i = 0; i < app_->definitionCount; ++i) {
        SCOPED_TRACE(i);
        ObjectDefinition* found = app_->definitions[i];
        ASSERT_EQ(LoadObjectDefinition(app_, found), 0);
        if (found->type < kExtensionTypeBase) continue;
        const uint8_t* movements = found->data + LoadLE16(found->data + kDefMovementsOffset);
        EXPECT_EQ(LoadLE32(movements), 2u);  // the module's movement and eight directions
        UnloadObjectDefinition(app_, found);
    }
}

TEST_F(DefinitionExtensionTest, StringRecordsAreWidenedIn8BitData) {
    app_->utf16 = 0;
    const uint16_t one[] = {5};
    const uint16_t two[] = {6, 7};
    quillwriters::DefinitionData text;   // type data ends the data: rebuilt in place
    text.Block(kDefTypeDataOffset, quillwriters::StringTypeData(one, false));
    quillwriters::DefinitionData question;   // a block follows: rebuilt at the end
    question.Block(kDefTypeDataOffset, quillwriters::StringTypeData(two, false));
    question.Block(kDefEditDataOffset, Bytes{4, 0, 0, 0});
    quillwriters::DefinitionData unterminated;
    Bytes strings = quillwriters::StringTypeData(one, false);
    strings.back() = 'x';
    unterminated.Block(kDefTypeDataOffset, strings);
    const quillwriters::DefinitionFields fields[] = {{.handle = 0, .type = 3, .data = text.bytes},
                                                  {.handle = 1, .type = 4, .data = question.bytes},
                                                  {.handle = 2, .type = 3, .data = unterminated.bytes}};
    ReadList(fields);
    for (uint16_t handle : {0, 1}) {
        SCOPED_TRACE(handle);
        ObjectDefinition* d = GetDefinitionByHandle(app_, handle);
        ASSERT_EQ(LoadObjectDefinition(app_, d), 0);
        const uint8_t* typeData = d->data + LoadLE16(d->data + kDefTypeDataOffset);
        const uint32_t count = LoadLE32(typeData + 12);
        ASSERT_EQ(count, handle + 1u);
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* record = typeData + LoadLE32(typeData + 16 + 4 * i);
            ASSERT_LE(record + 18, d->data + d->dataSize);
            EXPECT_EQ(LoadLE32(record), handle ? two[i] : one[0]);
            EXPECT_EQ(LoadLE32(record + 4), 0x00FF00u);
            std::u16string s;
            for (const uint8_t* c = record + 8; LoadLE16(c); c += 2) s += static_cast<char16_t>(LoadLE16(c));
            EXPECT_EQ(s, u"Text");
        }
        // The edit data behind the question's old type data is where it was.
        if (handle == 1) {
            EXPECT_EQ(LoadLE32(d->data + LoadLE16(d->data + kDefEditDataOffset)), 4u);
        }
        std::vector<uint16_t> fonts;
        uint32_t counts[kBankTypeCount] = {};
        uint32_t* tables[kBankTypeCount] = {};
        static std::vector<uint16_t>* seen;
        seen = &fonts;
        EnumDefinitionMedia(
            app_, d,
            [](uint16_t* slot, intptr_t, const uint32_t*, uint32_t* const*) -> intptr_t {
                seen->push_back(*slot);
                return 0;
            },
            counts, tables);
        EXPECT_EQ(fonts, handle ? std::vector<uint16_t>(two, two + 2) : std::vector<uint16_t>{5});
    }
    EXPECT_EQ(LoadObjectDefinition(app_, GetDefinitionByHandle(app_, 2)), kErrorFile);
}

} // namespace
