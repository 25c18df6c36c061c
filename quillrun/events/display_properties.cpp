/*
 * Reads and changes the fonts, text colours, depth and layers of objects on behalf of the event
 * program. Conditions, actions and expressions fetch their object and parameters, then go through
 * four get and set functions that branch on the object's type: an extension module's entry point,
 * a text object's block or a counter's block. Font actions read the whole font, alter one part and
 * write it back, so the getter and setter must agree on every field. Modules that do not exchange
 * UTF-16 get a narrow copy of the record, converted on the way in and out. The routines can be
 * reached by number once InstallDisplayRoutines has filled their cells.
 */
#include "quillrun/events/display_properties.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/base/text.h"
#include "quillcore/media/banks/bank_fonts.h"
#include "quillcore/media/banks/bank_records.h"
#include "quillcore/media/sprites/sprite.h"
#include "quillcore/media/sprites/sprite_record.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/events/action_objects.h"
#include "quillrun/events/common_conditions.h"
#include "quillrun/events/dispatch.h"
#include "quillrun/events/evaluator.h"
#include "quillrun/events/item_parameters.h"
#include "quillrun/events/values.h"
#include "quillrun/objects/counter_objects.h"
#include "quillrun/objects/object_display.h"
#include "quillrun/objects/object_list.h"
#include "quillrun/objects/text_objects.h"

namespace quillrun {

namespace {

constexpr int16_t kParamExpression = 22;
// The bit of an item's second flags that turns a condition's answer round.
constexpr uint8_t kNegated = 0x01;
constexpr int32_t kDefaultPixelsPerInch = 96;
// The lowest weight that the bold condition accepts; heavier faces than plain bold pass as well.
constexpr int32_t kBoldFrom = 600;
// The records modules exchange: 28 bytes before the face name.
static_assert(offsetof(plat::LogFontW, faceName) == 28 && offsetof(plat::LogFontA, faceName) == 28);
// The face name holds 32 units: 28 + 64 bytes in the wide record, 28 + 32 in the narrow one.
static_assert(sizeof(plat::LogFontW) == 92 && sizeof(plat::LogFontA) == 60);
// The layer flags that say it is shown: visible, no hide pending.
constexpr uint32_t kLayerShownMask = 0x20010;
// Both bits are masked and compared with this one: flags 0x10 pass, while 0x20010 and 0 do not.
constexpr uint32_t kLayerShown = 0x10;

// Falls back to the current application when the object has no run header or its header names no
// application; the result can still be null, which the callers test.
ApplicationRecord* ApplicationOf(ObjectRecord* object) {
    RunHeader* rh = object->header.runHeader;
    return rh && rh->application ? rh->application : CurrentApplication();
}
// The run header's own library context comes before the application's. Null means that no font can
// be looked up.
AppContext* BankContext(ObjectRecord* object) {
    RunHeader* rh = object->header.runHeader;
    if (rh && rh->libraryContext) return rh->libraryContext;
    ApplicationRecord* app = ApplicationOf(object);
    return app ? app->libraryContext : nullptr;
}
int CodePageOf(ObjectRecord* object) {
    const ApplicationRecord* app = ApplicationOf(object);
    return app ? static_cast<int>(app->codePage) : plat::kCodePageSystem;
}

bool IsCounterType(int16_t type) { return type == kObjectScore || type == kObjectLives || type == kObjectCounter; }

// The extension type record of an object of an extension type, and whether
// its module exchanges UTF-16 strings.
ExtensionTypeRecord* ExtensionOf(ObjectRecord* object, bool* utf16) {
    // For a type below the extension range `utf16` is not written, so callers set it to false
    // beforehand. A null answer sends them on to the built-in types.
    if (object->header.type < kExtensionTypeBase) return nullptr;
    ExtensionTypeRecord* ext = ExtensionTypeOf(object->header.runHeader, object->header.type);
    const ApplicationRecord* app = ApplicationOf(object);
    *utf16 = ext && app && app->extensionModules &&
             ExtensionModules(app)[object->header.type - kExtensionTypeBase].utf16 != 0;
    return ext;
}

// Forces the last of the 32 units to zero, so a name that fills the whole field still ends inside
// it.
void Terminate(plat::LogFontW* font) { font->faceName[31] = 0; }

// The fields before the face name, which the two records share.
template <typename From, typename To> void CopyHead(const From& from, To& to) {
    // Field by field, since the records differ in the type of their face name; the same template
    // serves both directions.
    to.height = from.height;
    to.width = from.width;
    to.escapement = from.escapement;
    to.orientation = from.orientation;
    to.weight = from.weight;
    to.italic = from.italic;
    to.underline = from.underline;
    to.strikeOut = from.strikeOut;
    to.charSet = from.charSet;
    to.outPrecision = from.outPrecision;
    to.clipPrecision = from.clipPrecision;
    to.quality = from.quality;
    to.pitchAndFamily = from.pitchAndFamily;
}

} // namespace

// --- face names and sizes ---

void FaceNameFromNarrow(const char (&narrow)[32], int codePage, char16_t (&wide)[32]) {
    // Without a terminator the search ends at 32, so the length never runs past the array.
    const size_t length = static_cast<size_t>(std::find(narrow, narrow + 32, '\0') - narrow);
    std::u16string text;
    // A name that cannot be converted becomes empty rather than partly converted.
    if (!plat::CodePageToWide(std::string_view(narrow, length), codePage, text)) text.clear();
    // One unit is kept back for the terminator. If unit 30 is the first half of a pair whose
    // second half would be unit 31, the name is cut to 30 units.
    size_t n = std::min<size_t>(text.size(), 31);
    // A pair of surrogates is kept whole.
    if (n == 31 && n < text.size() && text[30] >= 0xD800 && text[30] < 0xDC00) n = 30;
    // Clearing all 32 units supplies the terminator and removes what the array held before.
    std::fill(std::begin(wide), std::end(wide), u'\0');
    std::copy_n(text.begin(), n, wide);
}

void FaceNameToNarrow(const char16_t (&wide)[32], int codePage, char (&narrow)[32]) {
    // The search covers 31 units, so a name without a terminator is read as 31 units long.
    const size_t length = static_cast<size_t>(std::find(wide, wide + 31, u'\0') - wide);
    std::string out;
    for (size_t at = 0; at < length;) {
        // One character: a unit, or a pair of surrogates.
        size_t units = 1;
        if (wide[at] >= 0xD800 && wide[at] < 0xDC00 && at + 1 < length && wide[at + 1] >= 0xDC00 &&
            wide[at + 1] < 0xE000)
            units = 2;
        std::string bytes;
        // One character that fails to convert drops the whole name, including the characters
        // already converted.
        if (!plat::WideToCodePage(std::u16string_view(wide + at, units), codePage, bytes)) {
            out.clear();
            break;
        }
        // Tested before appending, so a character of several bytes is never split: with two-byte
        // characters 15 fit in 30 bytes, and the next would make 32.
        if (out.size() + bytes.size() > 31) break;
        out += bytes;
        at += units;
    }
    std::fill(std::begin(narrow), std::end(narrow), '\0');
    std::copy(out.begin(), out.end(), narrow);
}

int32_t FontPixelsPerInch() {
    const int32_t dpi = plat::ScreenPixelsPerInch();
    return dpi == 0 ? kDefaultPixelsPerInch : dpi;
}

int32_t FontHeightOfPoints(int32_t points, int32_t pixelsPerInch) {
    // Adding a half before truncation rounds a positive size to the nearest pixel: 10 points at 96
    // per inch give 13.33, then 13.83, then 13.
    const double h = std::trunc(static_cast<double>(points) * pixelsPerInch / 72.0 + 0.5);
    // The lower bound is one above the lowest integer, so ActSetFontSize can negate the result
    // without overflow.
    return static_cast<int32_t>(std::clamp(h, -2147483647.0, 2147483647.0));
}

int32_t FontPointsOfHeight(int32_t height, int32_t pixelsPerInch) {
    if (pixelsPerInch == 0) pixelsPerInch = kDefaultPixelsPerInch;
    // The sign is dropped because ActSetFontSize stores heights as negative numbers. A height of
    // -13 at 96 per inch gives 9.75, then 10.25, then 10 points, the size that produced it.
    const double p = std::trunc(std::fabs(static_cast<double>(height)) * 72.0 / pixelsPerInch + 0.5);
    return static_cast<int32_t>(std::clamp(p, -2147483647.0, 2147483647.0));
}

// --- the type switches ---

void GetObjectFont(ObjectRecord* object, plat::LogFontW* out) {
    if (!object || !out) return;
    const int16_t type = object->header.type;
    bool utf16 = false;
    if (ExtensionTypeRecord* ext = ExtensionOf(object, &utf16)) {
        // A module without the entry point leaves `out` as the caller prepared it.
        if (!ext->GetRunObjectFont) return;
        if (utf16) {
            ext->GetRunObjectFont(object, out);
            Terminate(out);
            return;
        }
        // The head starts from the caller's values, so fields the module does not fill come back
        // unchanged. The face name starts empty and replaces the caller's in every case.
        plat::LogFontA narrow{};
        CopyHead(*out, narrow);
        ext->GetRunObjectFont(object, &narrow);
        CopyHead(narrow, *out);
        FaceNameFromNarrow(narrow.faceName, CodePageOf(object), out->faceName);
        return;
    }
    if (type == kObjectText) {
        const TextBlock* b = TextBlockOf(object);
        if (!b) return;
        // The object's own font comes first; with none, the font of its first paragraph stands in.
        uint32_t handle = b->ownFont;
        if (!handle) {
            TextParagraph first;
            if (ReadTextParagraph(&object->header, 0, &first)) handle = first.font;
        }
        AppContext* context = BankContext(object);
        // Read into a separate record, so a failed lookup leaves `out` untouched.
        FontInfo info{};
        if (handle && context && Bank_GetFontW(context, handle, &info, 0)) {
            *out = info.font;
            Terminate(out);
        }
        return;
    }
    if (IsCounterType(type)) GetCounterFont(object, out);
}

void SetObjectFont(ObjectRecord* object, const plat::LogFontW* font, const SurfaceRect* rect) {
    if (!object || !font) return;
    // Works on a copy, because the caller's record is const and its face name may lack a
    // terminator.
    plat::LogFontW own = *font;
    Terminate(&own);
    const int16_t type = object->header.type;
    bool utf16 = false;
    if (ExtensionTypeRecord* ext = ExtensionOf(object, &utf16)) {
        if (!ext->SetRunObjectFont) return;
        // A null rectangle is passed on as null; the callers here use it when only the font is to
        // change.
        auto* r = const_cast<SurfaceRect*>(rect);
        if (utf16) {
            ext->SetRunObjectFont(object, &own, r);
            return;
        }
        plat::LogFontA narrow{};
        CopyHead(own, narrow);
        FaceNameToNarrow(own.faceName, CodePageOf(object), narrow.faceName);
        ext->SetRunObjectFont(object, &narrow, r);
        return;
    }
    if (type == kObjectText)
        SetTextObjectFont(object, &own, rect);
    else if (IsCounterType(type))
        SetCounterFont(object, &own, rect);
}

void SetObjectTextColor(ObjectRecord* object, uint32_t colour) {
    if (!object) return;
    bool utf16 = false;
    if (ExtensionTypeRecord* ext = ExtensionOf(object, &utf16)) {
        // Extension objects return here, so the display routine and the changed mark below are
        // left to the built-in types.
        if (ext->SetRunObjectTextColor) ext->SetRunObjectTextColor(object, static_cast<intptr_t>(colour));
        return;
    }
    const int16_t type = object->header.type;
    if (type == kObjectText) {
        TextBlock* b = TextBlockOf(object);
        if (!b) return;
        b->colour = colour;
    } else if (IsCounterType(type)) {
        CounterBlock* b = CounterBlockOf(object);
        if (!b) return;
        b->colour1 = colour;
    } else {
        return;
    }
    // Reached only once a text or counter block has taken the colour; other types and missing
    // blocks have returned by now.
    if (object->header.displayRoutine) object->header.displayRoutine(object);
    if (ObjectExtendedHeader* e = ExtendedOf(object)) e->changed = 1;
}

uint32_t GetObjectTextColor(ObjectRecord* object) {
    if (!object) return 0;
    bool utf16 = false;
    if (ExtensionTypeRecord* ext = ExtensionOf(object, &utf16))
        return ext->GetRunObjectTextColor ? static_cast<uint32_t>(ext->GetRunObjectTextColor(object)) : 0;
    const int16_t type = object->header.type;
    if (type == kObjectText) {
        const TextBlock* b = TextBlockOf(object);
        return b ? b->colour : 0;
    }
    if (IsCounterType(type)) {
        const CounterBlock* b = CounterBlockOf(object);
        return b ? b->colour1 : 0;
    }
    return 0;
}

// --- conditions ---

namespace {

// Inequality acts as an exclusive or: a true result with the negation bit set gives false, a false
// one gives true.
bool WithNegation(const EventItem& item, bool result) { return result != ((item.flags2() & kNegated) != 0); }
// Starts from zeros, so an object without a font reads as weight 0 with no styles: it is not bold,
// and a negated bold test holds for it.
plat::LogFontW FontOf(ObjectRecord* o) {
    plat::LogFontW font{};
    GetObjectFont(o, &font);
    return font;
}
bool Bold(EventItem item, ObjectRecord* o) { return WithNegation(item, FontOf(o).weight >= kBoldFrom); }
bool Italic(EventItem item, ObjectRecord* o) { return WithNegation(item, FontOf(o).italic != 0); }
bool Underlined(EventItem item, ObjectRecord* o) { return WithNegation(item, FontOf(o).underline != 0); }
bool StruckOut(EventItem item, ObjectRecord* o) { return WithNegation(item, FontOf(o).strikeOut != 0); }

} // namespace

// The four conditions differ only in the test they hand over. Negation is applied inside the test,
// object by object, so it must not be applied again here.
bool CndFontBold(EventItem c, ObjectRecord*) { return FilterSelection(c, Bold); }
bool CndFontItalic(EventItem c, ObjectRecord*) { return FilterSelection(c, Italic); }
bool CndFontUnderline(EventItem c, ObjectRecord*) { return FilterSelection(c, Underlined); }
bool CndFontStrikeOut(EventItem c, ObjectRecord*) { return FilterSelection(c, StruckOut); }

// --- actions ---

namespace {

// A change of the object's font from its first expression's integer.
template <typename Change> void ChangeFont(EventItem action, Change&& change) {
    ObjectRecord* o = ActionObject(action);
    EventParameter p;
    if (!o || !ParameterOf(action, 0, &p)) return;
    const int32_t value = IntegerOf(p);
    // The complete font is read first, so the attributes that `change` does not touch survive the
    // write.
    plat::LogFontW font = FontOf(o);
    change(font, value);
    SetObjectFont(o, &font, nullptr);
}

// The object's sprite and the sprite of the object parameter's first object.
bool SpritePair(EventItem action, ObjectRecord** object, Sprite** sprite, Sprite** other) {
    // The outputs are set only after the parameter checks, so callers may use them only when the
    // answer is true.
    ObjectRecord* o = ActionObject(action);
    EventParameter p;
    if (!o || !ParameterOf(action, 0, &p) || p.dataSize() < 2) return false;
    ObjectRecord* second = GetParameterObject(p, action);
    *object = o;
    *sprite = SpriteOf(o);
    *other = second ? SpriteOf(second) : nullptr;
    // Both sprites must exist and differ, since a sprite cannot be placed before or after itself.
    return *sprite && *other && *sprite != *other;
}

} // namespace

void ActSetFontName(EventItem action) {
    ObjectRecord* o = ActionObject(action);
    EventParameter p;
    if (!o || !ParameterOf(action, 0, &p)) return;
    const ValueRecord* v = ValueOf(p);
    // A value that is not a string gives an empty face name; the rest of the font is still written
    // back.
    const char16_t* s = v && v->type == kValuePointer ? GetValueString(v) : nullptr;
    const std::u16string name = s ? s : u"";
    plat::LogFontW font = FontOf(o);
    // Cleared in full, so a shorter name leaves no tail of the old one, and the 31 units copied at
    // most stay terminated.
    std::fill(std::begin(font.faceName), std::end(font.faceName), u'\0');
    std::copy_n(name.begin(), std::min<size_t>(name.size(), 31), font.faceName);
    SetObjectFont(o, &font, nullptr);
}

void ActSetFontSize(EventItem action) {
    ObjectRecord* o = ActionObject(action);
    EventParameter size, resize;
    if (!o || !ParameterOf(action, 0, &size) || !ParameterOf(action, 1, &resize)) return;
    const int32_t points = IntegerOf(size);
    const int32_t resizing = IntegerOf(resize);
    plat::LogFontW font = FontOf(o);
    const int32_t h = FontHeightOfPoints(points, FontPixelsPerInch());
    // Widened to 64 bits first, because the magnitude of the lowest 32-bit integer does not fit in
    // 32 bits.
    const int64_t old = std::llabs(int64_t{font.height});
    // A negative height in a LogFont asks for the character height rather than the cell height.
    font.height = -h;
    if (!resizing) {
        SetObjectFont(o, &font, nullptr);
        return;
    }
    // The box grows with the font: from 16 pixels to 18 points at 96 per inch, which is 24, the
    // factor is 1.5 and a width of 100 becomes 150. An old height of 0 gives no ratio, so the size
    // is kept.
    const double factor = old == 0 ? 1.0 : static_cast<double>(h) / static_cast<double>(old);
    const auto scaled = [&](int32_t v) {
        // Clamped while still a double, since converting a value outside the integer's range is
        // undefined.
        return static_cast<int32_t>(std::clamp(std::trunc(v * factor), -2147483648.0, 2147483647.0));
    };
    // With the origin at 0,0 the last two numbers are the new width and height; the rectangle
    // carries a size, not a position.
    const SurfaceRect rect{0, 0, scaled(o->header.width), scaled(o->header.height)};
    SetObjectFont(o, &font, &rect);
}

void ActSetBold(EventItem action) {
    // Any non-zero value selects the one bold weight, and 0 goes back to normal, so a heavier or
    // lighter weight the font had is not kept.
    ChangeFont(action, [](plat::LogFontW& f, int32_t v) { f.weight = v ? plat::kWeightBold : plat::kWeightNormal; });
}
void ActSetItalic(EventItem action) {
    ChangeFont(action, [](plat::LogFontW& f, int32_t v) { f.italic = static_cast<uint8_t>(v); });
}
void ActSetUnderline(EventItem action) {
    ChangeFont(action, [](plat::LogFontW& f, int32_t v) { f.underline = static_cast<uint8_t>(v); });
}
void ActSetStrikeOut(EventItem action) {
    ChangeFont(action, [](plat::LogFontW& f, int32_t v) { f.strikeOut = static_cast<uint8_t>(v); });
}

void ActSetTextColor(EventItem action) {
    ObjectRecord* o = ActionObject(action);
    EventParameter p;
    if (!o || !ParameterOf(action, 0, &p)) return;
    // Stays 0 when the parameter is not an expression and holds fewer than the four bytes of a
    // colour.
    uint32_t colour = 0;
    if (p.code() == kParamExpression)
        colour = static_cast<uint32_t>(IntegerOf(p));
    else if (p.dataSize() >= 4)
        colour = LoadLE32(p.data());
    SetObjectTextColor(o, colour);
}

void ActMoveBehind(EventItem action) {
    ObjectRecord* o;
    Sprite *sprite, *other;
    if (SpritePair(action, &o, &sprite, &other)) Sprite_MoveBefore(ObjectWindow(o), sprite, other);
}

void ActMoveInFront(EventItem action) {
    ObjectRecord* o;
    Sprite *sprite, *other;
    if (SpritePair(action, &o, &sprite, &other)) Sprite_MoveAfter(ObjectWindow(o), sprite, other);
}

void ActSetLayer(EventItem action) {
    ObjectRecord* o = ActionObject(action);
    EventParameter p;
    if (!o || !ParameterOf(action, 0, &p)) return;
    // Events count layers from 1 and the array from 0, so layer 3 is index 2. The subtraction is
    // done in 64 bits so that the lowest integer cannot wrap round to a valid index.
    const int64_t n = int64_t{IntegerOf(p)} - 1;
    RunHeader* rh = o->header.runHeader;
    FrameRecord* frame = rh ? rh->frame : nullptr;
    // Choosing the layer the object is already on ends here, so its depth and the layer's object
    // count stay as they are.
    if (!frame || !frame->layers || n < 0 || n >= frame->layerCount || n == o->header.layer) return;
    const auto layer = static_cast<int32_t>(n);
    LayerRecord& record = frame->layers[layer];
    o->header.layer = layer;
    // The raised count doubles as the object's depth in the new layer: with a count of 5, it
    // becomes 6 and the object gets 6.
    const int32_t zOrder = ++record.objectCount;
    SpriteBlock* s = SpriteBlockOf(o);
    // An object without a sprite block still has its layer changed and is counted in the new one;
    // only the sprite work is skipped.
    if (!s) return;
    s->layer = layer;
    s->zOrder = zOrder;
    Sprite* sprite = SpriteOf(o);
    if (!sprite) return;
    WindowContext* window = ObjectWindow(o);
    Sprite_SetLayer(window, sprite, layer);
    // The depth is kept both in the sprite block and in the sprite, and the two are set to the
    // same number.
    sprite->zOrder = zOrder;
    if ((record.values.flags & kLayerShownMask) == kLayerShown) {
        // On a shown layer only an object with both state bits set is brought back; with either
        // bit missing nothing more is done.
        if ((s->state & kSpriteStateShown) && (s->state & kSpriteStateHidden)) ShowObjectSprite(o);
    } else {
        // On a layer that is not shown, the sprite is marked for redraw and then hidden.
        Sprite_ChangeState(window, sprite, SPRITE_STATE_REDRAW);
        HideObjectSprite(o);
    }
}

// --- expressions ---

void ExpFontName() {
    // The object is looked up from the current token before SkipOperandArguments moves the token
    // pointer. The skip is made even when there is no object, so that evaluation goes on after the
    // operand's argument list.
    ObjectRecord* o = GetExpressionObject(CurrentToken());
    SkipOperandArguments();
    if (!o) {
        SetString(CurrentValue(), u"");
        return;
    }
    const plat::LogFontW font = FontOf(o);
    const size_t length = static_cast<size_t>(std::find(font.faceName, font.faceName + 31, u'\0') - font.faceName);
    // Allocated with malloc because the temporary string list releases its blocks with free.
    auto* text = static_cast<char16_t*>(std::malloc((length + 1) * sizeof(char16_t)));
    if (!text) {
        SetString(CurrentValue(), u"");
        return;
    }
    std::copy_n(font.faceName, length, text);
    text[length] = u'\0';
    // Once registered, the block belongs to the temporary string list. If registration fails
    // nobody else would release it, so it is freed here and the value becomes an empty string.
    if (!TryRegisterTempString(text)) {
        std::free(text);
        SetString(CurrentValue(), u"");
        return;
    }
    SetString(CurrentValue(), text);
}

void ExpFontSize() {
    ObjectRecord* o = GetExpressionObject(CurrentToken());
    SkipOperandArguments();
    // Gives 0 without an object; a stored height of -16 at 96 pixels per inch gives 12.
    SetInteger(CurrentValue(), o ? FontPointsOfHeight(FontOf(o).height, FontPixelsPerInch()) : 0);
}

void ExpFontColor() {
    ObjectRecord* o = GetExpressionObject(CurrentToken());
    SkipOperandArguments();
    // A missing object needs no test here, as GetObjectTextColor answers 0 for null.
    SetInteger(CurrentValue(), static_cast<int32_t>(GetObjectTextColor(o)));
}

void ExpLayer() {
    ObjectRecord* o = GetExpressionObject(CurrentToken());
    SkipOperandArguments();
    // Turns the index back into the number that ActSetLayer takes, so 0 can only stand for no
    // object as long as layer indexes are not negative.
    SetInteger(CurrentValue(), o ? o->header.layer + 1 : 0);
}

void InstallDisplayRoutines() {
    static constexpr struct {
        int16_t number;
        ConditionRoutine routine;
    } kConditions[] = {{-37, CndFontBold}, {-38, CndFontItalic}, {-39, CndFontUnderline}, {-40, CndFontStrikeOut}};
    // The same routine fills both routine arguments, so a condition is worked alike whichever of
    // the two is called.
    for (const auto& row : kConditions) SetRoutine(kCommonRoutines, row.number, row.routine, row.routine);
    static constexpr struct {
        int16_t number;
        ActionRoutine routine;
    } kActions[] = {
        {50, ActSetFontName},  {51, ActSetFontSize}, {52, ActSetBold},       {53, ActSetItalic},
        {54, ActSetUnderline}, {55, ActSetStrikeOut}, {56, ActSetTextColor}, {59, ActMoveBehind},
        {60, ActMoveInFront},  {61, ActSetLayer},
    };
    for (const auto& row : kActions) SetRoutine(kCommonRoutines, row.number, row.routine);
    SetRoutine(kCommonRoutines, 20, ExpFontName);
    SetRoutine(kCommonRoutines, 21, ExpFontSize);
    SetRoutine(kCommonRoutines, 22, ExpFontColor);
    SetRoutine(kCommonRoutines, 23, ExpLayer);
}

} // namespace quillrun
