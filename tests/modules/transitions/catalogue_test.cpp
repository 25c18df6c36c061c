// The transitions module's exports and catalogue, its transition objects and
// the parameter blocks they take, from the effect code linked into the test
// and from the built module loaded beside it.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <string>
#include <vector>

#include "modules/transitions/catalogue.h"
#include "modules/transitions/effects.h"
#include "modules/transitions/transition_impl.h"

namespace {

using namespace quilltrans;
using quillrun::CTransition;

struct Row {
    const char id[5];
    uint32_t mode;
    const char16_t* name;
    int32_t blockSize;
};
// The catalogue in its index order.
constexpr Row kRows[kTransitionCount] = {
    {"FADE", 7, u"Fade", 0},          {"BAND", 3, u"Bands", 4},       {"DOOR", 3, u"Door", 2},
    {"MOSA", 3, u"Mosaic", 4},        {"SCRL", 11, u"Scrolling", 4},  {"ZIGZ", 3, u"Zigzag", 8},
    {"ZOOM", 15, u"Zoom", 0},         {"SE00", 11, u"Advanced Scrolling", 4}, {"SE10", 3, u"Back", 4},
    {"SE12", 3, u"Cell", 8},          {"SE03", 3, u"Line", 12},       {"SE05", 3, u"Open", 4},
    {"SE06", 3, u"Push", 4},          {"SE01", 3, u"Square", 12},     {"SE07", 11, u"Stretch", 4},
    {"SE09", 11, u"Stretch 2", 4},    {"SE13", 3, u"Weft", 4},        {"SE08", 3, u"Turn", 12},
    {"SE02", 3, u"Turn 2", 8},        {"SE04", 3, u"ZigZag 2", 8},    {"SE11", 11, u"Zoom 2", 4},
};

// Each effect's default block, as a fresh effect gives it.
const std::vector<uint8_t> kDefaults[kTransitionCount] = {
    {},                                          // FADE
    {1, 0, 0, 0},                                // BAND: 1 band, direction 0
    {0, 0},                                      // DOOR
    {4, 0, 0, 0},                                // MOSA: 4 %
    {0, 0, 0, 0},                                // SCRL
    {15, 0, 0, 0, 0, 0, 0, 0},                   // ZIGZ: 15 %, start 0, horizontal
    {},                                          // ZOOM
    {0, 0, 0, 0},                                // SE00: style 0
    {0, 0, 0, 0},                                // SE10
    {4, 0, 0, 0, 4, 0, 0, 0},                    // SE12: 4 columns, 4 rows
    {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},        // SE03: 2 lines, horizontal, no scrolling
    {0, 0, 0, 0},                                // SE05
    {0, 0, 0, 0},                                // SE06
    {0, 0, 0, 0, 50, 0, 0, 0, 0, 0, 0, 0},       // SE01: 50 %, no stretch
    {0, 0, 0, 0},                                // SE07
    {0, 0, 0, 0},                                // SE09
    {2, 0, 0, 0},                                // SE13: style 2
    {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},        // SE08: 1 rotation
    {2, 0, 0, 0, 0, 0, 0, 0},                    // SE02: 2 rotations
    {0, 0, 0, 0, 4, 0, 0, 0},                    // SE04: horizontal, 4 lines
    {0, 0, 0, 0},                                // SE11: zoom out
};

std::u16string Text(const char16_t* buffer) { return buffer; }

class Catalogue : public ::testing::Test {
protected:
    void SetUp() override { BuildPrototypeTable(); }
    void TearDown() override { DestroyPrototypeTable(); }

    // A transition of the effect, deleted at the end of the test.
    CTransition* Make(uint32_t id, const void* block = nullptr, uint32_t size = 0) {
        CTransition* t = CreateTransition(0, id, block, size);
        if (t) made_.push_back(t);
        return t;
    }
    // The block the transition answers.
    static std::vector<uint8_t> Block(CTransition* t) {
        std::vector<uint8_t> block(static_cast<size_t>(t->GetParams(nullptr)) + 4, 0xEE);
        t->GetParams(block.data());
        block.resize(block.size() - 4);
        return block;
    }
    ~Catalogue() override {
        for (CTransition* t : made_) t->Delete();
    }

private:
    std::vector<CTransition*> made_;
};

TEST_F(Catalogue, ModuleAndEffectsAnswerTheCatalogue) {
    EXPECT_EQ(GetModuleType(), 0x52544C51u); // "QLTR"
    EXPECT_EQ(GetModuleID(), 0x54445453u);   // "STDT"
    EXPECT_EQ(GetTransCount(), 21);
    EXPECT_EQ(IsUnicode(), 1);
    char16_t name[64] = {};
    EXPECT_EQ(GetModuleName(name, 64), 20);
    EXPECT_EQ(Text(name), u"Standard transitions");
    for (int32_t i = 0; i < kTransitionCount; ++i) {
        const Row& row = kRows[i];
        SCOPED_TRACE(row.id);
        const uint32_t id = FourCharacters(row.id);
        EXPECT_EQ(GetTransID(i), id);
        EXPECT_EQ(GetTransMode(i), row.mode);
        char16_t buffer[64] = {};
        EXPECT_EQ(GetTransName(i, buffer, 64), static_cast<int32_t>(std::u16string_view(row.name).size()));
        EXPECT_EQ(Text(buffer), row.name);
        // The object made for the id is the effect of the row.
        CTransition* t = Make(id);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->GetID(), id);
        EXPECT_EQ(t->GetMode(), row.mode);
        EXPECT_EQ(t->GetVersion(), 2);
        char16_t own[64] = {};
        EXPECT_EQ(t->GetName(own, 64), GetTransName(i, buffer, 64));
        EXPECT_EQ(Text(own), row.name);
        EXPECT_EQ(t->GetParams(nullptr), row.blockSize);
        EXPECT_EQ(t->CanStepDirect(1, 1), i == 0 ? 1 : 0);
        // No dialog is made here; ending a setup that never began answers 1.
        EXPECT_EQ(t->CreateSetupDialog(nullptr, 0), nullptr);
        EXPECT_EQ(t->EndSetup(1), 1);
    }
    for (int32_t outside : {-1, 21}) {
        SCOPED_TRACE(outside);
        char16_t buffer[8] = {u'x', 0};
        EXPECT_EQ(GetTransID(outside), 0u);
        EXPECT_EQ(GetTransMode(outside), 0u);
        EXPECT_EQ(GetTransName(outside, buffer, 8), 0);
    }
}

// Names fill a buffer as far as it goes, always terminated; a buffer of no
// characters (or none at all) is not touched.
TEST_F(Catalogue, NamesCutToTheBuffer) {
    struct Case {
        int32_t size;
        int32_t answer;
        std::u16string fade, module;
    } cases[] = {{0, 0, u"xxxx", u"xxxx"}, {3, 2, u"Fa", u"St"}, {64, 4, u"Fade", u"Standard transitions"}};
    CTransition* t = Make(FourCharacters("FADE"));
    ASSERT_NE(t, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::array<char16_t, 64> buffer;
        auto reset = [&] {
            buffer.fill(u'x');
            buffer[4] = 0;
        };
        reset();
        EXPECT_EQ(GetTransName(0, buffer.data(), c.size), c.answer);
        EXPECT_EQ(Text(buffer.data()), c.fade);
        reset();
        EXPECT_EQ(t->GetName(buffer.data(), c.size), c.answer);
        EXPECT_EQ(Text(buffer.data()), c.fade);
        reset();
        EXPECT_EQ(GetModuleName(buffer.data(), c.size), c.size == 64 ? 20 : c.answer);
        EXPECT_EQ(Text(buffer.data()), c.module);
    }
    EXPECT_EQ(GetTransName(0, nullptr, 64), 0);
    EXPECT_EQ(GetModuleName(nullptr, 64), 0);
    std::array<char16_t, 4> buffer{u'x', u'x', u'x', 0};
    EXPECT_EQ(GetTransName(0, buffer.data(), -1), 0);
    EXPECT_EQ(Text(buffer.data()), u"xxx");
}

TEST_F(Catalogue, CreateTransitionRefusesWhatItDoesNotKnow) {
    EXPECT_EQ(CreateTransition(1, FourCharacters("FADE"), nullptr, 0), nullptr);
    EXPECT_EQ(CreateTransition(-1, FourCharacters("FADE"), nullptr, 0), nullptr);
    EXPECT_EQ(CreateTransition(0, FourCharacters("TSTW"), nullptr, 0), nullptr);
    EXPECT_EQ(CreateTransition(0, 0, nullptr, 0), nullptr);
    // Without its catalogue the module knows no effect.
    DestroyPrototypeTable();
    EXPECT_EQ(CreateTransition(0, FourCharacters("FADE"), nullptr, 0), nullptr);
    EXPECT_EQ(GetTransID(0), 0u);
}

// Every block: no block gives the defaults, a short one is ignored, a block
// of distinct bytes (with more after it) is taken field by field and given
// back the same.
TEST_F(Catalogue, ParameterBlocksRoundTripFieldByField) {
    for (int32_t i = 0; i < kTransitionCount; ++i) {
        const Row& row = kRows[i];
        SCOPED_TRACE(row.id);
        const uint32_t id = FourCharacters(row.id);
        const auto size = static_cast<uint32_t>(row.blockSize);
        std::vector<uint8_t> distinct(size + 3);
        for (size_t b = 0; b < distinct.size(); ++b) distinct[b] = static_cast<uint8_t>(0x11 * (b + 1));

        CTransition* plain = Make(id);
        ASSERT_NE(plain, nullptr);
        EXPECT_EQ(Block(plain), kDefaults[i]);
        CTransition* nullBlock = Make(id, nullptr, 64);
        ASSERT_NE(nullBlock, nullptr);
        EXPECT_EQ(Block(nullBlock), kDefaults[i]);
        if (size > 0) {
            CTransition* shortBlock = Make(id, distinct.data(), size - 1);
            ASSERT_NE(shortBlock, nullptr);
            EXPECT_EQ(Block(shortBlock), kDefaults[i]);
        }
        CTransition* taken = Make(id, distinct.data(), size + 3);
        ASSERT_NE(taken, nullptr);
        EXPECT_EQ(Block(taken), std::vector<uint8_t>(distinct.begin(), distinct.begin() + size));
        CTransition* exact = Make(id, distinct.data(), size);
        ASSERT_NE(exact, nullptr);
        EXPECT_EQ(Block(exact), std::vector<uint8_t>(distinct.begin(), distinct.begin() + size));
    }
}

// The fields land in the members the effects read, at their widths.
TEST_F(Catalogue, BlockFieldsLandInTheirMembers) {
    const uint8_t bytes[12] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x8C};
    CBands bands;
    bands.SetParams(bytes, 4);
    EXPECT_EQ(bands.params().count, 0x0201);
    EXPECT_EQ(bands.params().direction, 0x0403);
    CZigZag zigzag;
    zigzag.SetParams(bytes, 8);
    EXPECT_EQ(zigzag.params().spotPercent, 0x04030201);
    EXPECT_EQ(zigzag.params().start, 0x0605);
    EXPECT_EQ(zigzag.params().direction, 0x0807);
    CSquare square;
    square.SetParams(bytes, 12);
    EXPECT_EQ(square.params().kept, 0x04030201);
    EXPECT_EQ(square.params().sizePercent, 0x08070605);
    EXPECT_EQ(square.params().stretchInside, static_cast<int32_t>(0x8C0B0A09));
    CCell cell;
    cell.SetParams(bytes, 8);
    EXPECT_EQ(cell.params().columns, 0x04030201);
    EXPECT_EQ(cell.params().rows, 0x08070605);
    CDoor door;
    door.SetParams(bytes, 2);
    EXPECT_EQ(door.params().direction, 0x0201);
    CTurn turn;
    turn.SetParams(bytes, 11);
    EXPECT_EQ(turn.params().rotations, 1);
}

// The built module, loaded as the player loads it, answers the same; the
// objects it makes run on the library and clock of this process.
TEST_F(Catalogue, BuiltModuleAnswersTheSame) {
    void* module = dlopen(QUILL_TRANSITION_DIR "/quilltrans.dll", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto symbol = [&](const char* name) {
        void* s = dlsym(module, name);
        EXPECT_NE(s, nullptr) << name;
        return s;
    };
    auto type = reinterpret_cast<uint32_t (*)()>(symbol("GetModuleType"));
    auto moduleName = reinterpret_cast<int32_t (*)(char16_t*, int32_t)>(symbol("GetModuleName"));
    auto moduleId = reinterpret_cast<uint32_t (*)()>(symbol("GetModuleID"));
    auto create = reinterpret_cast<quillrun::CreateTransitionFn>(symbol("CreateTransition"));
    auto count = reinterpret_cast<int32_t (*)()>(symbol("GetTransCount"));
    auto transName = reinterpret_cast<int32_t (*)(int32_t, char16_t*, int32_t)>(symbol("GetTransName"));
    auto transId = reinterpret_cast<uint32_t (*)(int32_t)>(symbol("GetTransID"));
    auto transMode = reinterpret_cast<uint32_t (*)(int32_t)>(symbol("GetTransMode"));
    auto unicode = reinterpret_cast<int32_t (*)()>(symbol("IsUnicode"));
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(type(), GetModuleType());
    EXPECT_EQ(moduleId(), GetModuleID());
    EXPECT_EQ(count(), 21);
    EXPECT_EQ(unicode(), 1);
    char16_t buffer[64] = {};
    EXPECT_EQ(moduleName(buffer, 64), 20);
    EXPECT_EQ(Text(buffer), u"Standard transitions");
    for (int32_t i = -1; i <= kTransitionCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(transId(i), GetTransID(i));
        EXPECT_EQ(transMode(i), GetTransMode(i));
        char16_t theirs[64] = {}, ours[64] = {};
        EXPECT_EQ(transName(i, theirs, 64), GetTransName(i, ours, 64));
        EXPECT_EQ(Text(theirs), Text(ours));
    }
    EXPECT_EQ(create(1, FourCharacters("FADE"), nullptr, 0), nullptr);
    const uint8_t cells[8] = {7, 0, 0, 0, 9, 0, 0, 0};
    CTransition* t = create(0, FourCharacters("SE12"), cells, 8);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetID(), FourCharacters("SE12"));
    uint8_t back[8] = {};
    EXPECT_EQ(t->GetParams(back), 8);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 8), std::vector<uint8_t>(cells, cells + 8));
    EXPECT_EQ(t->Start(100), 1);
    EXPECT_EQ(t->IsCompleted(), 0);
    t->End();
    EXPECT_EQ(t->IsCompleted(), 1);
    t->Delete();
    dlclose(module);
}

} // namespace
