/*
 * Changes and reads back the ink effect of an object, held in its sprite block as an ink word and
 * a parameter that is an effect object's address under code 13. An action finds object and block
 * through InkObject, checks its parameters, then either runs a pure rule through ChangeInk or
 * replaces or adjusts the effect object, and ends in RefreshSpriteEffect, which hands the pair to
 * the sprite. Expressions copy the pair into an InkReading and answer from the copy. Before an
 * effect object's address is overwritten its colour must be read and the object released, in that
 * order.
 */
#include "quillrun/events/ink_routines.h"

#include <string>

#include "platform/base/text.h"
#include "quillcore/core/surfaces/effects.h"
#include "quillcore/media/sprites/sprite.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/data/effects.h"
#include "quillrun/app/data/frame_loader.h"
#include "quillrun/events/action_objects.h"
#include "quillrun/events/dispatch.h"
#include "quillrun/events/evaluator.h"
#include "quillrun/events/ink_levels.h"
#include "quillrun/events/item_parameters.h"
#include "quillrun/events/values.h"
#include "quillrun/objects/image_replacement.h"
#include "quillrun/objects/object_display.h"

namespace quillrun {

namespace {

// Parameter codes read here.
constexpr int16_t kParamColour = 24;           // a 32-bit colour
constexpr int16_t kParamInlineFileName = 63;   // action 67: the file name as an inline string
// Action 38's parameter: the s16 code, then the 32-bit parameter.
constexpr size_t kInkCodeAt = 0, kInkParameterAt = 2, kInkDataSize = 6;

// The string of a string expression, copied; "" for any other value.
std::u16string StringOf(const EventParameter& p) {
    // Numbers are not turned into text: the type is tested before the string is asked for, and a
    // null string also ends as "".
    const ValueRecord* v = ValueOf(p);
    const char16_t* s = v && v->type == kValuePointer ? GetValueString(v) : nullptr;
    return s ? s : u"";
}
// A terminated UTF-16 string in the parameter's data; "" without terminator.
std::u16string InlineStringOf(const EventParameter& p) {
    std::u16string s;
    const uint8_t* d = p.data();
    size_t at = 0;
    for (; at + 2 <= p.dataSize() && LoadLE16(d + at); at += 2) s.push_back(static_cast<char16_t>(LoadLE16(d + at)));
    // The loop ends at a zero unit or when fewer than two bytes remain; only the latter clears the
    // text. With 6 bytes, "AB" and its zero stop at offset 4 and are kept, while "ABC" runs to
    // offset 6 and gives "".
    if (at + 2 > p.dataSize()) s.clear();
    return s;
}

// Under other codes the parameter is a level or a tint, so the code must be tested before the
// cast. Null is also possible under code 13, when the ink holds no object.
CEffectEx* EffectOf(const SpriteBlock* s) {
    return ink::CodeOf(s->inkEffect) == ink::kEffectObject ? reinterpret_cast<CEffectEx*>(s->inkParameter) : nullptr;
}

// The effect object's parameter of the UTF-16 name; -1 without one.
int32_t FindEffectParameter(CEffectEx* effect, const std::u16string& name) {
    std::string utf8;
    if (!effect || !plat::WideToCodePage(name, plat::kCodePageUtf8, utf8)) return -1;
    return effect->FindParameter(utf8.c_str());
}

// The object of an ink action with its sprite block; null (after the
// action prologue) when it has none.
ObjectRecord* InkObject(EventItem action, SpriteBlock** block) {
    ObjectRecord* o = ActionObject(action);
    *block = o ? SpriteBlockOf(o) : nullptr;
    // The block is written on every path, so callers need only test the returned object before
    // they use either.
    return *block ? o : nullptr;
}

// Runs a change of the pure rules on the object's ink, its effect object's
// colour passed along (and given back to the effect object).
template <typename Change> void ChangeInk(ObjectRecord* o, SpriteBlock* s, Change&& change) {
    // The rules work on a copy and neither enter nor leave code 13, so nothing is created or
    // released here. Under code 13 they change only the colour: an alpha coefficient of 55 turns
    // 0xFF102030 into 0xC8102030. Without an effect object the rule receives null and leaves the
    // ink as it was.
    ink::Ink value{s->inkEffect, s->inkParameter};
    CEffectEx* effect = EffectOf(s);
    uint32_t colour = effect ? effect->GetRGBA() : 0;
    change(value, effect ? &colour : nullptr);
    if (effect && colour != effect->GetRGBA()) effect->SetRGBA(colour);
    s->inkEffect = value.word;
    s->inkParameter = value.parameter;
    RefreshSpriteEffect(o);
}

// The effect object the ink holds goes (every object owns its own).
void ReleaseEffect(SpriteBlock* s) {
    if (ink::CodeOf(s->inkEffect) == ink::kEffectObject) {
        DeleteEffect(reinterpret_cast<CEffectEx*>(s->inkParameter));
        // The word still says code 13 after this, so the zero keeps EffectOf from returning the
        // deleted object until the caller stores the new ink.
        s->inkParameter = 0;
    }
    s->state &= static_cast<uint16_t>(~kSpriteStateOwnsEffect);
}

// The ink of the expression's object, and its effect object's colour.
struct InkReading {
    ink::Ink value;
    uint32_t colour = 0;
    bool hasEffect = false;
    // The pointer leads into this reading and is good only while it lives. The flag is needed
    // because 0 is a possible colour of a real effect object.
    const uint32_t* colourOrNull() const { return hasEffect ? &colour : nullptr; }
};
// On false the reading is left untouched, and the expressions answer their own default.
bool ReadInk(ObjectRecord* o, InkReading* out) {
    const SpriteBlock* s = o ? SpriteBlockOf(o) : nullptr;
    if (!s) return false;
    out->value = {s->inkEffect, s->inkParameter};
    if (CEffectEx* effect = EffectOf(s)) {
        out->colour = effect->GetRGBA();
        out->hasEffect = true;
    }
    return true;
}

uint16_t TokenSize(const uint8_t* token) { return LoadLE16(token + 4); }
bool IsSeparator(const uint8_t* at) {
    return LoadLE16(at) == 0 && static_cast<int16_t>(LoadLE16(at + 2)) == kTokenSeparator;
}

// The first argument of the current token as a string ("" for another value,
// or without an argument list), evaluated one level up; arguments beyond it
// are passed over and the token pointer ends on the list's closing token.
std::u16string FirstStringArgument() {
    RunHeader* rh = CurrentRunHeader();
    uint8_t* token = rh ? rh->expressionToken : nullptr;
    // Without an argument list the token pointer has not been moved yet and stays on the operand.
    if (!token || !BeginsArguments(token + TokenSize(token))) return {};
    // The evaluator works from the header's token pointer, so it must stand on the list before the
    // call.
    rh->expressionToken = token + TokenSize(token);
    const ValueRecord* v = EvaluateExpression();
    const char16_t* s = v->type == kValuePointer ? GetValueString(v) : nullptr;
    std::u16string text = s ? s : u"";
    // Each further argument is a separator followed by an expression, stepped over without being
    // evaluated; a list of three arguments takes two rounds.
    const uint8_t* at = rh->expressionToken;
    while (IsSeparator(at)) at = ExpressionEnd(at + kSeparatorTokenSize);
    rh->expressionToken = const_cast<uint8_t*>(at);
    return text;
}

} // namespace

bool SetEffectParameterFromEvent(CEffectEx* effect, const EventParameter& name, const EventParameter& value) {
    const int32_t index = effect ? FindEffectParameter(effect, StringOf(name)) : -1;
    if (index < 0) return false;
    const ValueRecord* v = ValueOf(value);
    // The value's own type picks the setter, not the parameter's: 3 goes through SetParamInt, 2.5
    // through SetParamFloat, and a string or a missing value becomes 0.0.
    if (v && v->type == kValueInteger)
        effect->SetParamInt(index, v->integer);
    else
        effect->SetParamFloat(index, v && v->type == kValueDouble ? static_cast<float>(v->real) : 0.0f);
    return true;
}

bool SetEffectImageFromEvent(CEffectEx* effect, const EventParameter& name, const EventParameter& file) {
    const int32_t index = effect ? FindEffectParameter(effect, StringOf(name)) : -1;
    if (index < 0) return false;
    const std::u16string fileName = file.code() == kParamInlineFileName ? InlineStringOf(file) : StringOf(file);
    const ImageFileParams request{static_cast<int32_t>(sizeof(ImageFileParams)), 0, 0, 0, 0, 0};
    // Zero stands for no image: a load that fails or leaves 0 returns before the texture slot is
    // touched, so the parameter keeps what it had.
    uint16_t image = 0;
    // The image alone goes to the parameter's texture slot: a display
    // module finds the image through the current application.
    if (!LoadImageFileIntoObject(&image, fileName.c_str(), &request) || !image) return false;
    // The pointer type only carries the 16-bit image number; it is not the address of a surface.
    effect->SetParamTexture(index, reinterpret_cast<cSurfaceHandle*>(uintptr_t{image}));
    return true;
}

void AnswerEffectParameter(CEffectEx* effect, const std::u16string& name, ValueRecord* result) {
    // A null effect gives -1 here, which keeps the calls on it below from being reached.
    const int32_t index = FindEffectParameter(effect, name);
    if (index < 0)
        SetInteger(result, 0);
    else if (effect->GetParamType(index) == EFFECT_PARAM_FLOAT)
        SetDouble(result, static_cast<double>(effect->GetParamFloat(index)));
    else
        SetInteger(result, effect->GetParamInt(index));
}

void RefreshSpriteEffect(ObjectRecord* object) {
    // The flag is set even when the object has no sprite to update.
    if (ObjectExtendedHeader* e = ExtendedOf(object)) e->changed = 1;
    const SpriteBlock* s = SpriteBlockOf(object);
    if (Sprite* sprite = s ? SpriteOf(object) : nullptr)
        Sprite_SetEffect(ObjectWindow(object), sprite, s->inkEffect, s->inkParameter);
}

// --- actions ---

void ActSetInkEffect(EventItem action) {
    SpriteBlock* s;
    ObjectRecord* o = InkObject(action, &s);
    EventParameter p;
    // The size test covers both reads below (bytes 0-1 and 2-5) and comes before the release, so
    // short data leaves the old effect in place.
    if (!o || !ParameterOf(action, 0, &p) || p.dataSize() < kInkDataSize) return;
    const uint32_t code = LoadLE16(p.data() + kInkCodeAt);
    const uint32_t parameter = LoadLE32(p.data() + kInkParameterAt);
    ReleaseEffect(s);
    // Copied only after the release, which may have zeroed the parameter. SetCode then keeps the
    // given parameter for code 1 alone: code 1 with 64 stores level 64, code 3 with 64 stores 0.
    ink::Ink value{s->inkEffect, s->inkParameter};
    ink::SetCode(value, code, parameter);
    s->inkEffect = value.word;
    s->inkParameter = value.parameter;
    RefreshSpriteEffect(o);
}

void ActSetSemiTransparency(EventItem action) {
    SpriteBlock* s;
    ObjectRecord* o = InkObject(action, &s);
    EventParameter p;
    if (!o || !ParameterOf(action, 0, &p)) return;
    const int32_t level = IntegerOf(p);
    // The display decides the form kept. On a plain ink, level 64 becomes the tint 0x7FFFFFFF
    // (alpha 255 - 128 = 127) with a display module, else code 1 with parameter 64.
    const bool argb = DisplayModuleInUse();
    ChangeInk(o, s, [&](ink::Ink& v, uint32_t* colour) { ink::SetSemiTransparency(v, level, argb, colour); });
}

void ActSetAlphaCoefficient(EventItem action) {
    SpriteBlock* s;
    ObjectRecord* o = InkObject(action, &s);
    EventParameter p;
    if (!o || !ParameterOf(action, 0, &p)) return;
    const int32_t value = IntegerOf(p);
    // Unlike the semi-transparency action this gives a tint on any display: an ink at level 64
    // given the value 55 loses code 1 and becomes the tint 0xC8FFFFFF.
    ChangeInk(o, s, [&](ink::Ink& v, uint32_t* colour) { ink::SetAlphaCoefficient(v, value, colour); });
}

void ActSetRgbCoefficient(EventItem action) {
    SpriteBlock* s;
    ObjectRecord* o = InkObject(action, &s);
    EventParameter p;
    if (!o || !ParameterOf(action, 0, &p)) return;
    // A colour parameter is read straight from its bytes, 0 when fewer than four are there; other
    // codes are evaluated. Red, 0x000000FF, on a plain ink ends as the tint 0xFFFF0000.
    const uint32_t colour = p.code() == kParamColour ? (p.dataSize() >= 4 ? LoadLE32(p.data()) : 0)
                                                     : static_cast<uint32_t>(IntegerOf(p));
    ChangeInk(o, s, [&](ink::Ink& v, uint32_t* effectColour) { ink::SetRgbCoefficient(v, colour, effectColour); });
}

void ActSetEffect(EventItem action) {
    SpriteBlock* s;
    ObjectRecord* o = InkObject(action, &s);
    EventParameter p;
    if (!o || !ParameterOf(action, 0, &p)) return;
    const std::u16string name = InlineStringOf(p);
    RunHeader* rh = o->header.runHeader;
    ApplicationRecord* app = rh && rh->application ? rh->application : CurrentApplication();
    uint32_t code = 0;
    CEffectEx* created = nullptr;
    // A name that is not resolved returns before anything is released, so the object keeps its
    // present effect.
    if (!EffectCodeByName(app, name.c_str(), &code, &created)) return;
    ink::Ink value{s->inkEffect, s->inkParameter};
    CEffectEx* old = EffectOf(s);
    // Read before ReleaseEffect, since under code 13 the colour lives in the object about to be
    // deleted. A level of 64 is carried as 0x7FFFFFFF, and choosing code 1 again turns alpha 127
    // back into (255 - 127) >> 1 = 64.
    uint32_t oldColour = old ? old->GetRGBA() : 0;
    const int64_t colour = ink::ColourCarriedOver(value, old ? &oldColour : nullptr);
    ReleaseEffect(s);
    value = {s->inkEffect, s->inkParameter};
    ink::SetNamedCode(value, code, colour);
    if (ink::CodeOf(code) == ink::kEffectObject) {
        // From here the sprite block owns the new object. If none was made the parameter is 0 and
        // the ownership bit stays clear, as ReleaseEffect left it.
        value.parameter = reinterpret_cast<uintptr_t>(created);
        if (created) {
            created->SetRGBA(ink::ColourForEffectObject(colour));
            s->state |= kSpriteStateOwnsEffect;
        }
    } else {
        // Under any other code the ink keeps no address, so an object made by the lookup would
        // have no owner.
        DeleteEffect(created);
    }
    s->inkEffect = value.word;
    s->inkParameter = value.parameter;
    RefreshSpriteEffect(o);
}

void ActSetEffectParameter(EventItem action) {
    SpriteBlock* s;
    ObjectRecord* o = InkObject(action, &s);
    EventParameter name, value;
    if (!o || !ParameterOf(action, 0, &name) || !ParameterOf(action, 1, &value)) return;
    // The result is not looked at: the refresh follows even when no parameter was set, and hands
    // the sprite the same word and address again.
    SetEffectParameterFromEvent(EffectOf(s), name, value);
    RefreshSpriteEffect(o);
}

void ActSetEffectImage(EventItem action) {
    SpriteBlock* s;
    ObjectRecord* o = InkObject(action, &s);
    EventParameter name, file;
    if (!o || !ParameterOf(action, 0, &name) || !ParameterOf(action, 1, &file)) return;
    SetEffectImageFromEvent(EffectOf(s), name, file);
    RefreshSpriteEffect(o);
}

// --- expressions ---

void ExpSemiTransparency() {
    // A tint with alpha 127 answers level 64, and alpha 0 answers 128.
    InkReading r;
    SetInteger(CurrentValue(), ReadInk(GetExpressionObject(CurrentToken()), &r)
                                   ? ink::SemiTransparencyOf(r.value, r.colourOrNull())
                                   : 0);
    SkipOperandArguments();
}

void ExpAlphaCoefficient() {
    // The scale here is 0 to 255, so an ink at level 64 answers 255 - 127 = 128.
    InkReading r;
    SetInteger(CurrentValue(), ReadInk(GetExpressionObject(CurrentToken()), &r)
                                   ? ink::AlphaCoefficientOf(r.value, r.colourOrNull())
                                   : 0);
    SkipOperandArguments();
}

void ExpRgbCoefficient() {
    // White stands for no tint, hence the default for an object without a sprite block; 0 would
    // read as black.
    InkReading r;
    SetInteger(CurrentValue(), ReadInk(GetExpressionObject(CurrentToken()), &r)
                                   ? ink::RgbCoefficientOf(r.value, r.colourOrNull())
                                   : static_cast<int32_t>(ink::kWhite));
    SkipOperandArguments();
}

void ExpEffectParameter() {
    // The object is looked up first, because reading the argument moves the token pointer off this
    // operand.
    ObjectRecord* o = GetExpressionObject(CurrentToken());
    const std::u16string name = FirstStringArgument();
    // The ink is read after the argument's evaluation, so the address used is the one the block
    // holds at that point.
    InkReading r;
    CEffectEx* effect = nullptr;
    if (ReadInk(o, &r) && r.hasEffect) effect = reinterpret_cast<CEffectEx*>(r.value.parameter);
    AnswerEffectParameter(effect, name, CurrentValue());
}

void InstallInkRoutines() {
    static constexpr struct {
        int16_t number;
        ActionRoutine routine;
    } kActions[] = {
        {38, ActSetInkEffect},        {39, ActSetSemiTransparency}, {63, ActSetEffect},      {64, ActSetEffectParameter},
        {65, ActSetAlphaCoefficient}, {66, ActSetRgbCoefficient},   {67, ActSetEffectImage},
    };
    // Actions and expressions go to the same table argument; apart from the number, only the
    // routine's signature (an EventItem or nothing) tells the two kinds apart.
    for (const auto& row : kActions) SetRoutine(kCommonRoutines, row.number, row.routine);
    SetRoutine(kCommonRoutines, 17, ExpSemiTransparency);
    SetRoutine(kCommonRoutines, 27, ExpAlphaCoefficient);
    SetRoutine(kCommonRoutines, 28, ExpRgbCoefficient);
    SetRoutine(kCommonRoutines, 29, ExpEffectParameter);
}

} // namespace quillrun
