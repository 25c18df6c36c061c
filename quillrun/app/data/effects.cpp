/*
 * Builds effect objects from the application's effect table, a block of a u32 count, one u32
 * offset per record, then the records. Creation, parameter lookup and name search all read through
 * ReadRecord, which rejects a record unless its strings and types lie inside the table. What it
 * hands out points into app->effects, so it is usable only while that block stays loaded. A new
 * effect is initialized first and given its colour and parameter values afterwards, because the
 * parameter types known to the effect decide how each stored value is read.
 */
#include "quillrun/app/data/effects.h"

#include <cstring>
#include <strings.h>
#include <vector>

#include "platform/base/utf.h"
#include "quillcore/core/base/byte_order.h"
#include "quillcore/core/surfaces/effects.h"

namespace quillrun {

namespace {

// Goes into the ink slot when a name matches a table record instead of a built-in ink.
constexpr uint32_t kInkEffectObject = 13;

// One record of the effect table, every part checked to lie inside it.
struct EffectRecord {
    const char* name = nullptr;
    const char* text = nullptr;
    uint32_t options = 0;
    // Stays 0, with types and names null, when the record has no description.
    int32_t count = 0;
    const uint8_t* types = nullptr;
    // First of count terminated strings lying back to back; null when count is 0.
    const char* names = nullptr;
};

// The terminated string at the offset, or null when it runs past the table.
const char* StringAt(const ApplicationRecord* app, uint64_t at) {
    // Must come before the memchr: the unsigned subtraction there would wrap for an offset past
    // the end.
    if (at >= app->effectsSize) return nullptr;
    const void* end = std::memchr(app->effects + at, 0, app->effectsSize - at);
    return end ? reinterpret_cast<const char*>(app->effects + at) : nullptr;
}

uint32_t EffectCount(const ApplicationRecord* app) {
    if (!app || !app->effects || app->effectsSize < 4) return 0;
    const uint32_t count = LoadLE32(app->effects);
    // A count whose offsets don't fit makes the whole table count as empty: 3 records need 4 + 12
    // = 16 bytes, so a 12-byte table gives 0. The 64-bit product keeps a huge count from wrapping
    // past the check.
    return 4 + 4ull * count <= app->effectsSize ? count : 0;
}

bool ReadRecord(const ApplicationRecord* app, int32_t index, EffectRecord* record) {
    if (index < 0 || static_cast<uint32_t>(index) >= EffectCount(app)) return false;
    const uint8_t* block = app->effects;
    // Record offsets count from the table's start, while every offset inside a record, those in
    // its description included, counts from the record's start. With a record at 100 and a
    // description offset of 16, the description is at 116 but its types offset is still added to
    // 100.
    const uint64_t at = LoadLE32(block + 4 + 4ull * index);
    if (at + 16 > app->effectsSize) return false;
    record->name = StringAt(app, at + LoadLE32(block + at));
    record->text = StringAt(app, at + LoadLE32(block + at + 4));
    record->options = LoadLE32(block + at + 12);
    if (!record->name || !record->text) return false;
    const uint32_t description = LoadLE32(block + at + 8);
    if (!description) return true;
    const uint64_t d = at + description;
    if (d + 12 > app->effectsSize) return false;
    const uint32_t count = LoadLE32(block + d);
    const uint64_t types = at + LoadLE32(block + d + 4);
    if (count > UINT16_MAX || types + count > app->effectsSize) return false;
    record->count = static_cast<int32_t>(count);
    record->types = block + types;
    // The names: count terminated strings, all inside the table.
    uint64_t name = at + LoadLE32(block + d + 8);
    for (uint32_t i = 0; i < count; ++i) {
        const char* s = StringAt(app, name);
        // The record is partly filled by now, so its fields mean nothing after a false return.
        if (!s) return false;
        if (!i) record->names = s;
        name += std::strlen(s) + 1;
    }
    return true;
}

// One stored value given by its parameter's type.
void SetParameter(CEffectEx* effect, int32_t p, uint32_t value) {
    switch (effect->GetParamType(p)) {
    case EFFECT_PARAM_FLOAT: {
        float f;
        // Takes the stored bits as they are, not as a number to convert: 0x3F800000 becomes 1.0.
        std::memcpy(&f, &value, sizeof f);
        effect->SetParamFloat(p, f);
        break;
    }
    case EFFECT_PARAM_TEXTURE:
        // The image handle stands in the texture slot; a display module finds
        // the image in the current application's banks.
        effect->SetParamTexture(p, reinterpret_cast<cSurfaceHandle*>(uintptr_t{value & 0xFFFF}));
        break;
    default: effect->SetParamInt(p, static_cast<int32_t>(value)); break;
    }
}

} // namespace

// A type is a single byte, 0 to 255, so -1 can't be mistaken for one.
int32_t EffectParameterKind(const ApplicationRecord* app, int32_t effectIndex, uint32_t parameter) {
    EffectRecord record;
    if (!ReadRecord(app, effectIndex, &record) || parameter >= static_cast<uint32_t>(record.count)) return -1;
    return record.types[parameter];
}

CEffectEx* CreateEffectObject(ApplicationRecord* app, int32_t index) {
    EffectRecord record;
    if (!ReadRecord(app, index, &record)) return nullptr;
    CEffectEx* effect = NewEffect();
    if (!effect) return nullptr;
    if (!effect->Initialize(index, reinterpret_cast<intptr_t>(record.text), 0, record.count, record.names,
                            record.types)) {
        DeleteEffect(effect);
        return nullptr;
    }
    // Only the low four options bits reach the tag, 0x13 giving 3; when they are zero the tag
    // isn't set at all.
    if (record.options & 0xF) effect->SetTag(static_cast<int16_t>(record.options & 0xF));
    return effect;
}

void SetEffectParameters(ApplicationRecord*, CEffectEx* effect, int32_t, const uint32_t* values, uint32_t count) {
    if (!effect || !values) return;
    // Surplus values are ignored, and parameters beyond the given values keep what they had.
    for (uint32_t i = 0; i < count && i < effect->paramCount; ++i) SetParameter(effect, static_cast<int32_t>(i), values[i]);
}

// The block holds the u32 effect index, a u32 count, then the u32 values. The caller owns the
// result.
CEffectEx* CreateEffectWithParams(ApplicationRecord* app, const uint8_t* block, uint32_t size, uintptr_t inkParameter) {
    if (!block || size < 8) return nullptr;
    CEffectEx* effect = CreateEffectObject(app, static_cast<int32_t>(LoadLE32(block)));
    if (!effect) return nullptr;
    effect->SetRGBA(static_cast<uint32_t>(inkParameter));
    const uint32_t count = LoadLE32(block + 4);
    // The size limits the stored count: a 16-byte block claiming 5 values yields (16 - 8) / 4 = 2.
    // The size check at the top keeps the subtraction from wrapping.
    for (uint32_t i = 0; i < count && i < (size - 8) / 4 && i < effect->paramCount; ++i)
        SetParameter(effect, static_cast<int32_t>(i), LoadLE32(block + 8 + 4 * i));
    return effect;
}

CEffectEx* CloneEffect(CEffectEx* source) {
    if (!source) return nullptr;
    CEffectEx* effect = NewEffect();
    if (!effect) return nullptr;
    const int32_t count = source->GetParamCount();
    std::vector<uint8_t> types(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) types[i] = static_cast<uint8_t>(source->GetParamType(i));
    // The clone gets -1 in place of a table index, and takes its text, names and types from the
    // source, so the table isn't read again.
    if (!effect->Initialize(-1, source->GetUserValue(), 0, count, source->names, types.data())) {
        DeleteEffect(effect);
        return nullptr;
    }
    effect->SetRGBA(source->GetRGBA());
    for (int32_t i = 0; i < count; ++i) {
        switch (source->GetParamType(i)) {
        case EFFECT_PARAM_FLOAT: effect->SetParamFloat(i, source->GetParamFloat(i)); break;
        case EFFECT_PARAM_TEXTURE: effect->SetParamTexture(i, source->GetParamTexture(i)); break;
        default: effect->SetParamInt(i, source->GetParamInt(i)); break;
        }
    }
    return effect;
}

// Returns 1 for a known name and 0 for an unknown one. Both slots are optional and are cleared
// first, so an empty name succeeds with ink 0 and no effect.
int32_t EffectCodeByName(ApplicationRecord* app, const char16_t* name, uint32_t* inkSlot, CEffectEx** effectSlot) {
    if (inkSlot) *inkSlot = 0;
    if (effectSlot) *effectSlot = nullptr;
    if (!name || !*name) return 1;
    const std::string utf8 = plat::Utf16ToUtf8(name);
    static constexpr struct {
        const char* name;
        uint32_t code;
    } kBuiltIn[] = {{"Add", 9}, {"Invert", 2}, {"Sub", 11}, {"Mono", 10},
                    {"Blend", 1}, {"XOR", 3},   {"OR", 5},   {"AND", 4}};
    // Built-in names are tried first and without regard to case, so a table effect called "add"
    // can't be reached by name.
    for (const auto& b : kBuiltIn) {
        if (strcasecmp(utf8.c_str(), b.name) == 0) {
            if (inkSlot) *inkSlot = b.code;
            return 1;
        }
    }
    const uint32_t count = EffectCount(app);
    for (uint32_t i = 0; i < count; ++i) {
        EffectRecord record;
        // A damaged record is passed over and the search goes on.
        if (!ReadRecord(app, static_cast<int32_t>(i), &record) || strcasecmp(utf8.c_str(), record.name) != 0) continue;
        if (inkSlot) *inkSlot = kInkEffectObject;
        CEffectEx* effect = CreateEffectObject(app, static_cast<int32_t>(i));
        // With a slot the caller takes over the effect; without one it has to be deleted here or
        // it would leak.
        if (effectSlot)
            *effectSlot = effect;
        else
            DeleteEffect(effect);
        return 1;
    }
    return 0;
}

} // namespace quillrun
