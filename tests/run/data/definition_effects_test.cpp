// Effect objects made from an effect table: names to ink effects, parameter
// blocks given by type, clones, and damaged records that make no effect.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "quillcore/core/base/byte_order.h"
#include "quillcore/core/surfaces/effects.h"
#include "quillrun/app/data/effects.h"
#include "quillrun/app/writers/app_data_writer.h"

namespace {

using namespace quillrun;
using quillwriters::Bytes;
using quillwriters::EffectRecord;

// Effect 0 "Glow" {int, float, image, int2} with options 5; effect 1 "Plain"
// without parameters.
std::vector<EffectRecord> Table() {
    // The options 0x105 have a bit set above the low four, so a tag of 5 shows that the upper bits
    // are masked off: 0x105 & 0xF = 5.
    return {{"Glow", "glow text", 0x105, true, {0, 1, 3, 2}, {"Radius", "Strength", "Image", "Mode"}},
            {"Plain", "plain text", 0, false, {}, {}}};
}

// Keeps the table bytes alive for as long as the record points at them. The record holds a bare
// pointer into block, so block must not be resized, and a copy of this object would still point at
// the first one's bytes.
struct EffectApp {
    Bytes block;
    ApplicationRecord app{};
    explicit EffectApp(Bytes b) : block(std::move(b)) {
        // The pointer is taken from the member after the move, not from the parameter, whose
        // contents have gone by then.
        app.effects = block.data();
        app.effectsSize = static_cast<uint32_t>(block.size());
    }
};

// Effects are released through DeleteEffect instead of a plain delete. unique_ptr does not call
// the deleter for null, so a refused effect can be wrapped as well.
struct EffectDeleter {
    void operator()(CEffectEx* e) const { DeleteEffect(e); }
};
using EffectPtr = std::unique_ptr<CEffectEx, EffectDeleter>;

// Copies the bit pattern without breaking the aliasing rules; 2.5f becomes 0x40200000.
uint32_t FloatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Lays out the index at 0, the count at 4 and the values from 8 on, four bytes each, so four
// values make 24 bytes. The count is passed apart from the values so that a block can claim more
// than it holds.
Bytes ParameterBlock(int32_t index, std::vector<uint32_t> values, uint32_t count) {
    Bytes b(8 + 4 * values.size());
    StoreLE32(b.data(), static_cast<uint32_t>(index));
    StoreLE32(b.data() + 4, count);
    for (size_t i = 0; i < values.size(); ++i) StoreLE32(b.data() + 8 + 4 * i, values[i]);
    return b;
}

TEST(DefinitionEffects, CodeByName) {
    const auto table = Table();
    EffectApp e(quillwriters::EffectsBlock(table));
    // The answer is 1 for a known name and 0 for an unknown one. A null or empty name counts as
    // known, with ink 0. Names match in any letter case but only as a whole: "Glowing" and "Ad"
    // fail although "Glow" and "add" exist. Table names give ink 13 and an effect object, built-in
    // names just their ink.
    struct Case {
        const char16_t* name;
        int32_t answer;
        uint32_t ink;
        bool effect;
    } cases[] = {
        {nullptr, 1, 0, false}, {u"", 1, 0, false},    {u"add", 1, 9, false},  {u"Invert", 1, 2, false},
        {u"SUB", 1, 11, false}, {u"mono", 1, 10, false}, {u"Blend", 1, 1, false}, {u"xor", 1, 3, false},
        {u"Or", 1, 5, false},   {u"and", 1, 4, false},  {u"gLOW", 1, 13, true}, {u"plain", 1, 13, true},
        {u"Glowing", 0, 0, false}, {u"Ad", 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)) : "null");
        // Both outputs start with values that no case expects, so an unknown name must actively
        // write 0 and null. The pointer has to be overwritten before the smart pointer takes it,
        // as 1 is no valid object.
        uint32_t ink = 77;
        CEffectEx* made = reinterpret_cast<CEffectEx*>(uintptr_t{1});
        EXPECT_EQ(EffectCodeByName(&e.app, c.name, &ink, &made), c.answer);
        EffectPtr effect(made);
        EXPECT_EQ(ink, c.ink);
        EXPECT_EQ(effect != nullptr, c.effect);
    }
    uint32_t ink = 0;
    CEffectEx* made = nullptr;
    EXPECT_EQ(EffectCodeByName(&e.app, u"Glow", &ink, &made), 1);
    EffectPtr glow(made);
    ASSERT_TRUE(glow);
    // The id is the record's index in the table, and the user value below is the record's text.
    EXPECT_EQ(glow->effectId, 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(glow->GetUserValue()), "glow text");
    EXPECT_EQ(glow->GetTag(), 5); // the options' low four bits
    EXPECT_EQ(glow->FindParameter("image"), 2);
    // Without a table only the built-in names are known.
    ApplicationRecord bare{};
    // Here made still holds the address that glow owns, so the null check after it shows that a
    // failed lookup clears the output.
    EXPECT_EQ(EffectCodeByName(&bare, u"Glow", &ink, &made), 0);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(EffectCodeByName(&bare, u"XOR", &ink, &made), 1);
    EXPECT_EQ(ink, 3u);
}

TEST(DefinitionEffects, ParametersByTypeAndClone) {
    const auto table = Table();
    EffectApp e(quillwriters::EffectsBlock(table));
    // The values follow the order of the parameters in the table: int, float, image, int2. The
    // image value has 7 in both 16-bit halves and comes back as 7, not as the whole word
    // 0x00070007.
    const Bytes block = ParameterBlock(0, {12, FloatBits(2.5f), 0x00070007, 99}, 4);
    EffectPtr effect(CreateEffectWithParams(&e.app, block.data(), static_cast<uint32_t>(block.size()), 0x80112233));
    ASSERT_TRUE(effect);
    EXPECT_EQ(effect->GetRGBA(), 0x80112233u);
    ASSERT_EQ(effect->GetParamCount(), 4);
    EXPECT_EQ(effect->GetParamInt(0), 12);
    EXPECT_FLOAT_EQ(effect->GetParamFloat(1), 2.5f);
    EXPECT_EQ(effect->GetParamType(2), EFFECT_PARAM_TEXTURE);
    // The texture slot holds the image's number cast to a pointer, so it is compared as an integer
    // and must not be dereferenced here.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(effect->GetParamTexture(2)), 7u);
    EXPECT_EQ(effect->GetParamInt(3), 99);
    EXPECT_TRUE(effect->GetFlags() & EFFECT_FLAG_HAS_TEXTURE);

    // A clone keeps the colour, the user value and the parameters with their types, names and
    // values. It does not keep its place in the table: the id becomes -1 and the tag drops from 5
    // to 0.
    EffectPtr clone(CloneEffect(effect.get()));
    ASSERT_TRUE(clone);
    EXPECT_NE(clone.get(), effect.get());
    EXPECT_EQ(clone->effectId, -1);
    // The two values are compared directly, not as strings, so the clone shares the source's text
    // and holds no copy of its own.
    EXPECT_EQ(clone->GetUserValue(), effect->GetUserValue());
    EXPECT_EQ(clone->GetRGBA(), 0x80112233u);
    EXPECT_EQ(clone->GetTag(), 0);
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(clone->GetParamType(i), effect->GetParamType(i)) << i;
    EXPECT_EQ(clone->GetParamInt(0), 12);
    EXPECT_FLOAT_EQ(clone->GetParamFloat(1), 2.5f);
    EXPECT_EQ(clone->GetParamTexture(2), effect->GetParamTexture(2));
    EXPECT_EQ(clone->GetParamInt(3), 99);
    EXPECT_EQ(clone->FindParameter("Mode"), 3);
    EXPECT_EQ(CloneEffect(nullptr), nullptr);

    // The shorter count holds: two values for four parameters, then a count
    // past the block's end (only the values inside are read).
    const Bytes few = ParameterBlock(0, {5, FloatBits(1.0f)}, 2);
    EffectPtr partial(CreateEffectWithParams(&e.app, few.data(), static_cast<uint32_t>(few.size()), 0));
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->GetParamInt(0), 5);
    // Parameters that got no value stay at null or zero.
    EXPECT_EQ(partial->GetParamTexture(2), nullptr);
    EXPECT_EQ(partial->GetParamInt(3), 0);
    // The block is 12 bytes long, so behind the 8 bytes of index and count there is room for (12 -
    // 8) / 4 = 1 value, whatever the count of 1000 says.
    const Bytes past = ParameterBlock(0, {6}, 1000);
    EffectPtr clipped(CreateEffectWithParams(&e.app, past.data(), static_cast<uint32_t>(past.size()), 0));
    ASSERT_TRUE(clipped);
    EXPECT_EQ(clipped->GetParamInt(0), 6);
    EXPECT_FLOAT_EQ(clipped->GetParamFloat(1), 0.0f);
    // More values than parameters: the extra ones are left alone.
    const Bytes many = ParameterBlock(1, {1, 2, 3}, 3);
    EffectPtr plain(CreateEffectWithParams(&e.app, many.data(), static_cast<uint32_t>(many.size()), 0));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->GetParamCount(), 0);
}

TEST(DefinitionEffects, DamagedRecordsMakeNoEffect) {
    // Offsets in the written table: count at 0, record offsets at 4 and 8;
    // record 0 at 12: {name, text, description, options} then the
    // description {count, types, names} at +16.
    const auto table = Table();
    const Bytes good = quillwriters::EffectsBlock(table);
    // The record's place is read from the table, so the damage below follows the writer if its
    // layout moves.
    const uint32_t record = LoadLE32(good.data() + 4);
    const uint32_t size = static_cast<uint32_t>(good.size());
    // The two index cases leave the bytes alone. The count 0x40000000 times 4 bytes is 2^32, which
    // would wrap to 0 in 32-bit arithmetic. A record placed at size - 8 has only 8 bytes left for
    // its four 4-byte fields. The description's offset counts from the record, so size - record -
    // 8 leaves 8 bytes for the 12 it needs.
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        int32_t index;
    } cases[] = {
        {"index -1", [](Bytes&) {}, -1},
        {"index past the count", [](Bytes&) {}, 2},
        {"count past the block", [](Bytes& b) { StoreLE32(b.data(), 0x40000000); }, 0},
        {"record past the block", [&](Bytes& b) { StoreLE32(b.data() + 4, size - 8); }, 0},
        {"name outside", [&](Bytes& b) { StoreLE32(b.data() + record, size); }, 0},
        {"text outside", [&](Bytes& b) { StoreLE32(b.data() + record + 4, 0xFFFFFFF0); }, 0},
        {"description outside", [&](Bytes& b) { StoreLE32(b.data() + record + 8, size - record - 8); }, 0},
        {"types outside", [&](Bytes& b) { StoreLE32(b.data() + record + 20, size - record - 2); }, 0},
        {"names run past the block", [&](Bytes& b) { StoreLE32(b.data() + record + 24, size - record - 1); }, 0},
        {"unterminated text", [&](Bytes& b) { b.back() = 'x'; }, 1}, // record 1's text ends the block
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the good bytes, so its own damage is the only one. It must be done
        // before EffectApp is built, because that takes a copy.
        Bytes damaged = good;
        c.damage(damaged);
        EffectApp e(damaged);
        EXPECT_EQ(CreateEffectObject(&e.app, c.index), nullptr);
    }
    // The undamaged table does give an effect for record 1, so the refusal of its unterminated
    // text comes from the changed last byte.
    EffectApp e(good);
    EffectPtr ok(CreateEffectObject(&e.app, 1));
    EXPECT_TRUE(ok);
}

} // namespace
