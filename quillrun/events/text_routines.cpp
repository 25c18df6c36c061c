/*
 * Carries out the actions and expressions of text objects and the conditions and action of
 * question objects, reached through the cells InstallTextRoutines() fills. A text action finds its
 * object first, then reads its parameters; text changes end in StoreOwnText(), which fills the
 * block's own buffer and asks for a new measuring, while drawing is a separate step through
 * Display(). Placement looks for a text of the same definition at the same spot before it creates
 * one, so a text that action 80 only hid comes back into use. Question conditions compare with the
 * run header's questionAnswer.
 */
#include "quillrun/events/text_routines.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "quillrun/app/base/run_globals.h"
#include "quillrun/events/action_objects.h"
#include "quillrun/events/dispatch.h"
#include "quillrun/events/evaluator.h"
#include "quillrun/events/expression_arguments.h"
#include "quillrun/events/item_parameters.h"
#include "quillrun/events/module_parameters.h"
#include "quillrun/events/positions.h"
#include "quillrun/events/selection.h"
#include "quillrun/events/system_library.h"
#include "quillrun/events/values.h"
#include "quillrun/objects/object_display.h"
#include "quillrun/objects/object_list.h"
#include "quillrun/objects/text_objects.h"

namespace quillrun {

namespace {

constexpr int16_t kTypeText = kObjectText;
constexpr int16_t kTypeQuestion = kObjectQuestion;
// Parameter codes that carry a constant.
constexpr int16_t kParamTime = 2;          // 32-bit milliseconds
constexpr int16_t kParamColour = 24;       // 32-bit colour
constexpr int16_t kParamParagraph = 31;    // 16-bit paragraph number from 0
// The question's parameter: a position, then the definition value to create.
constexpr size_t kQuestionDefinitionAt = kPositionSize;
// The two bytes after the position hold the 16-bit definition value; shorter data is refused
// before it is read.
constexpr size_t kQuestionDataSize = kPositionSize + 2;
// A paragraph placed anew always takes its selection.
constexpr int32_t kNoSelection = -2;

const char16_t kEmpty[] = u"";

// Sign-extends: the bytes FF FF read as -1, not 65535.
int16_t S16(const uint8_t* at) { return static_cast<int16_t>(LoadLE16(at)); }

// A 32-bit constant when the code is the constant's, else an expression.
int32_t Constant32Or(const EventParameter& p, int16_t constantCode) {
    if (p.code() != constantCode) return IntegerOf(p);
    // A constant record with fewer than four data bytes reads as 0.
    return p.dataSize() >= 4 ? static_cast<int32_t>(LoadLE32(p.data())) : 0;
}
int32_t Constant16(const EventParameter& p) { return p.dataSize() >= 2 ? S16(p.data()) : 0; }

// The text object of an action: the action prologue, then the type checked.
ObjectRecord* TextObjectOfAction(EventItem action) {
    ObjectRecord* o = ActionObject(action);
    // A non-null answer promises a text block, so the actions below use TextBlockOf(o) without
    // testing it again.
    return o && o->header.type == kTypeText && TextBlockOf(o) ? o : nullptr;
}
// The text object of an expression token, null when it is none.
ObjectRecord* TextObjectOfExpression() {
    ObjectRecord* o = GetExpressionObject(CurrentToken());
    return o && o->header.type == kTypeText && TextBlockOf(o) ? o : nullptr;
}

// Bit 0x1 of the sprite block's state word; an object without one is shown.
bool Hidden(ObjectRecord* o) {
    const SpriteBlock* s = SpriteBlockOf(o);
    return s && (s->state & kSpriteStateHidden);
}

void Display(ObjectRecord* o) {
    if (o->header.displayRoutine) o->header.displayRoutine(o);
    // The changed flag is set even without a display routine. Whether a hidden object should be
    // drawn is for the caller to decide.
    if (ObjectExtendedHeader* e = ExtendedOf(o)) e->changed = 1;
}

// The own text := text, unless it is the same unit for unit; false when
// nothing changed (the same text, or no memory for it: the old text stays).
bool StoreOwnText(TextBlock* b, std::u16string_view text) {
    // The text must not lie in b->ownText, because growing the buffer can move it. ownTextSize is
    // the capacity in bytes with the terminator: 5 units need 12 bytes, and a later text of 3
    // units (8 bytes) reuses that buffer. An object without a buffer gets one even for an empty
    // text.
    if (b->ownText && std::u16string_view(b->ownText) == text) return false;
    const size_t bytes = (text.size() + 1) * sizeof(char16_t);
    // ownTextSize is a signed 32-bit field, so the size of a longer text could not be recorded.
    if (bytes > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return false;
    if (!b->ownText || b->ownTextSize < 0 || static_cast<size_t>(b->ownTextSize) < bytes) {
        void* block = b->ownText;
        if (!TryRealloc(bytes, &block)) return false;
        b->ownText = static_cast<char16_t*>(block);
        b->ownTextSize = static_cast<int32_t>(bytes);
    }
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!text.empty()) std::memcpy(b->ownText, text.data(), text.size() * sizeof(char16_t));
    b->ownText[text.size()] = 0;
    b->needsMeasuring = 1;
    return true;
}

// Paragraph `index` of the object's definition, false when it has none.
bool ParagraphText(ObjectRecord* o, int32_t index, std::u16string* out) {
    TextParagraph p;
    // The sign is tested before the cast, which would turn -1 into 4294967295.
    if (index < 0 || !ReadTextParagraph(&o->header, static_cast<uint32_t>(index), &p)) return false;
    *out = std::move(p.text);
    return true;
}

// Actions 84 to 86 after the selection: a change shown.
void ShowSelection(ObjectRecord* o, int32_t n) {
    // Selecting the paragraph already shown answers 0, so nothing is redrawn. A hidden object
    // still takes the new selection.
    if (SetTextParagraph(o, n) && !Hidden(o)) Display(o);
}

// The top layer of the current frame.
int32_t TopLayer() {
    FrameRecord* frame = CurrentFrame();
    // Layers count from 0: three layers give 2.
    return frame && frame->layerCount > 0 ? frame->layerCount - 1 : 0;
}

// PlaceTextParagraph for one definition at (x, y).
int32_t PlaceInDefinition(int32_t definition, int32_t x, int32_t y, int32_t n) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh) return -1;
    for (int32_t slot = 0; rh->objectList && slot < rh->objectCapacity; ++slot) {
        ObjectRecord* o = rh->objectList[slot].object;
        // The first text with this definition and exactly these coordinates is reused; its layer
        // is not compared.
        if (!o || o->header.type != kTypeText || o->header.definitionHandle != definition || o->header.x != x ||
            o->header.y != y)
            continue;
        TextBlock* b = TextBlockOf(o);
        if (!b) continue;
        ShowObjectSprite(o);
        // Takes back the flag ActTextDestroy() sets on a text placed in the frame.
        o->header.flags2 &= static_cast<uint16_t>(~kObject2TextHidden);
        // SetTextParagraph() stops early when the paragraph is already selected. It never selects
        // below -1, so -2 always differs and the text is copied and measured again, even if n was
        // showing before.
        b->shownParagraph = kNoSelection;
        SetTextParagraph(o, n);
        Display(o);
        if (SpriteBlock* s = SpriteBlockOf(o)) {
            s->state |= kSpriteStateShown;
            // Ends the flashing of an earlier timed placement; ActTextPlaceParagraphTimed() sets
            // the interval again afterwards.
            s->flashInterval = 0;
        }
        return o->header.number;
    }
    const int32_t number = CreateObjectInstance(-1, definition, x, y, 0, 0, TopLayer(), -1);
    ObjectRecord* o = number < 0 ? nullptr : ObjectOfNumber(rh, number);
    if (!o) return -1;
    if (TextBlock* b = TextBlockOf(o)) {
        b->shownParagraph = kNoSelection;
        SetTextParagraph(o, n);
    }
    ShowObjectSprite(o);
    return number;
}

// Runs `each` for the definition of the item's object info, or for the
// definition of each object info of its qualifier; false for a qualifier
// (no single object), or for none.
template <typename Each> bool ForEachDefinition(const EventItem& item, Each&& each) {
    RunHeader* rh = CurrentRunHeader();
    const int16_t list = item.objectList();
    if (!rh || list == -1) return false;
    if (!(static_cast<uint16_t>(list) & kQualifierListBit)) {
        each(static_cast<int16_t>(item.objectInfo()));
        return true;
    }
    QualifierRecord* q = QualifierOfList(rh, list);
    // The member list ends at the first negative objectInfo. Members without an object info record
    // are passed over.
    for (const QualifierMember* m = q ? q->members : nullptr; m && m->objectInfo >= 0; ++m)
        if (ObjectInfoRecord* info = MemberInfo(rh, m)) each(info->definition);
    return false;
}

// Actions 81 and 82: the place and the paragraph; -1 or the object placed.
int32_t PlaceFromAction(EventItem action) {
    EventParameter position, paragraph;
    // Both parameters and the position's size are checked before anything is placed, so an
    // incomplete action changes nothing.
    if (!ParameterOf(action, 0, &position) || !ParameterOf(action, 1, &paragraph) ||
        position.dataSize() < kPositionSize)
        return -1;
    return PlaceTextParagraph(action, position.data(), Constant16(paragraph));
}

// Serves question conditions -81 and -82, which hold whenever they are evaluated.
bool CndAlways(EventItem, ObjectRecord*) { return true; }

} // namespace

// --- supporting operations ---

bool SetTextObjectString(ObjectRecord* object, const char16_t* text) {
    TextBlock* b = TextBlockOf(object);
    if (!b) return false;
    // A copy first: the text may lie in the buffer that is about to grow.
    const std::u16string copy(text ? text : kEmpty);
    // An unchanged text also leaves the selected paragraph as it is.
    if (!StoreOwnText(b, copy)) return false;
    if (b->shownParagraph != -1) {
        // From -1, both the next and the previous paragraph action go to paragraph 0.
        b->shownParagraph = -1;
        b->needsMeasuring = 1;
    }
    if (!Hidden(object)) Display(object);
    return true;
}

int32_t SetTextParagraph(ObjectRecord* object, int32_t n) {
    TextBlock* b = TextBlockOf(object);
    if (!b) return 0;
    // With 3 paragraphs, 7 becomes 2 and -5 becomes -1. The inner max keeps the upper bound from
    // falling below -1 when there are no paragraphs, as std::clamp needs ordered bounds.
    n = std::clamp(n, -1, std::max(b->paragraphCount - 1, -1));
    if (n == b->shownParagraph) return 0;
    b->shownParagraph = n;
    // The paragraph's text becomes the own text; the selection stays n.
    std::u16string text;
    // For n = -1 nothing is copied, so the text of the paragraph shown before stays as the own
    // text.
    if (n >= 0 && ParagraphText(object, n, &text)) StoreOwnText(b, text);
    b->needsMeasuring = 1;
    return Hidden(object) ? 0 : 1;
}

int32_t PlaceTextParagraph(EventItem action, const uint8_t* position, int32_t n) {
    int32_t x = 0, y = 0, direction = -1, more = 0, layer = -1;
    // The position is evaluated once, so all object infos of a qualifier get the same x and y.
    if (!EvaluatePositionParam(position, 0, &x, &y, &direction, &more, &layer)) return -1;
    int32_t placed = -1;
    if (!ForEachDefinition(action, [&](int16_t definition) { placed = PlaceInDefinition(definition, x, y, n); }))
        return -1;
    return placed;
}

// --- text actions ---

void ActTextDestroy(EventItem action) {
    ObjectRecord* o = TextObjectOfAction(action);
    if (!o) return;
    ObjectHeader& h = o->header;
    const TextBlock* b = TextBlockOf(o);
    if (b->creationFlags & kTextCreatedAsItem) {
        // A text placed in the frame is only hidden.
        HideObjectSprite(o);
        // The object stays in the object list, where PlaceInDefinition() can find it by position
        // and show it again.
        if (SpriteBlock* s = SpriteBlockOf(o)) s->state &= static_cast<uint16_t>(~kSpriteStateShown);
        h.flags2 |= kObject2TextHidden;
        return;
    }
    h.flags2 |= kObject2Disappearing;
    QueueObjectDestruction(h.number);
}

void ActTextPlaceParagraph(EventItem action) { PlaceFromAction(action); }

void ActTextPlaceParagraphTimed(EventItem action) {
    RunHeader* rh = CurrentRunHeader();
    EventParameter time;
    // The time is fetched before placing, so an action without it places nothing.
    if (!rh || !ParameterOf(action, 2, &time)) return;
    const int32_t placed = PlaceFromAction(action);
    // A qualifier answers -1 even though objects were placed, so only a single object gets the
    // flash interval.
    ObjectRecord* o = placed < 0 ? nullptr : ObjectOfNumber(rh, placed);
    SpriteBlock* s = o ? SpriteBlockOf(o) : nullptr;
    if (!s) return;
    const int32_t interval = Constant32Or(time, kParamTime);
    s->flashInterval = interval;
    s->flashCountdown = interval;
}

void ActTextSetColor(EventItem action) {
    ObjectRecord* o = TextObjectOfAction(action);
    EventParameter colour;
    if (!o || !ParameterOf(action, 0, &colour)) return;
    TextBlockOf(o)->colour = static_cast<uint32_t>(Constant32Or(colour, kParamColour));
    Display(o);
}

void ActTextSetParagraph(EventItem action) {
    ObjectRecord* o = TextObjectOfAction(action);
    EventParameter paragraph;
    if (!o || !ParameterOf(action, 0, &paragraph)) return;
    // The constant counts from 0, the expression from 1 (wrapping at the bottom).
    const int32_t n = paragraph.code() == kParamParagraph
                          ? Constant16(paragraph)
                          : static_cast<int32_t>(static_cast<uint32_t>(IntegerOf(paragraph)) - 1u);
    ShowSelection(o, n);
}

void ActTextPreviousParagraph(EventItem action) {
    ObjectRecord* o = TextObjectOfAction(action);
    if (!o) return;
    // The floor of 0 keeps this action from reaching -1; only the no-paragraph and set-string
    // actions select that.
    ShowSelection(o, std::max(TextBlockOf(o)->shownParagraph - 1, 0));
}

void ActTextNextParagraph(EventItem action) {
    ObjectRecord* o = TextObjectOfAction(action);
    if (!o) return;
    const int32_t current = TextBlockOf(o)->shownParagraph;
    // On the last paragraph the clamp in SetTextParagraph() gives the same number back, so nothing
    // is redrawn. The test for the largest integer avoids overflow in the addition.
    ShowSelection(o, current == std::numeric_limits<int32_t>::max() ? current : current + 1);
}

void ActTextNoParagraph(EventItem action) {
    ObjectRecord* o = TextObjectOfAction(action);
    if (!o) return;
    SetTextParagraph(o, -1);
    // Drawn even when -1 was already selected, unlike the other selecting actions.
    if (!Hidden(o)) Display(o);
}

void ActTextSetString(EventItem action) {
    ObjectRecord* o = TextObjectOfAction(action);
    EventParameter text;
    if (!o || !ParameterOf(action, 0, &text)) return;
    // Only a string result is taken; a numeric one, or a parameter without an expression, sets the
    // empty text.
    const ValueRecord* v = HoldsExpression(text) ? EvaluateParameterValue(text.at) : nullptr;
    SetTextObjectString(o, v && v->type == kValuePointer ? GetValueString(v) : kEmpty);
}

// --- text expressions ---

void ExpTextParagraph() {
    ObjectRecord* o = TextObjectOfExpression();
    const int32_t current = o ? TextBlockOf(o)->shownParagraph : -1;
    // Counts from 1, as the expression form of action 84 does: stored paragraph 2 reads 3, and 0
    // means none is selected.
    SetInteger(CurrentValue(), current >= 0 ? current + 1 : 0);
}

void ExpTextString() {
    ObjectRecord* o = TextObjectOfExpression();
    const char16_t* text = o ? TextBlockOf(o)->ownText : nullptr;
    SetString(CurrentValue(), text ? text : kEmpty);
}

void ExpTextParagraphText() {
    ObjectRecord* o = TextObjectOfExpression();
    int32_t n = 0;
    {
        // The argument is read even when there is no object, and the reader's scope ends before
        // CurrentValue() is asked for.
        ExpressionArguments arguments;
        n = arguments.NextInt();
    }
    if (!o) return SetString(CurrentValue(), kEmpty);
    const TextBlock* b = TextBlockOf(o);
    // A negative number asks for the own text instead of a paragraph.
    if (n < 0) return SetString(CurrentValue(), b->ownText ? b->ownText : kEmpty);
    std::u16string text;
    // Here the number counts from 0 and is held to the last paragraph: with 3 paragraphs, 7 reads
    // index 2.
    if (b->paragraphCount <= 0 || !ParagraphText(o, std::min(n, b->paragraphCount - 1), &text))
        return SetString(CurrentValue(), kEmpty);
    // The string is local and ends with this call, so a copy is answered.
    AnswerStringCopy(text);
}

void ExpTextValue() {
    ObjectRecord* o = TextObjectOfExpression();
    const char16_t* text = o ? TextBlockOf(o)->ownText : nullptr;
    if (!text) return SetInteger(CurrentValue(), 0);
    ValueRecord v{};
    ParseNumber(text, &v);
    CopyValue(CurrentValue(), &v);
}

void ExpTextParagraphCount() {
    ObjectRecord* o = TextObjectOfExpression();
    SetInteger(CurrentValue(), o ? std::max(TextBlockOf(o)->paragraphCount, 0) : 0);
}

// --- the question ---

bool CndQuestionAnswer(EventItem condition, ObjectRecord*) {
    RunHeader* rh = CurrentRunHeader();
    EventParameter answer;
    if (!rh || !ParameterOf(condition, 0, &answer)) return false;
    return IntegerOf(answer) == rh->questionAnswer;
}

void ActAskQuestion(EventItem action) {
    RunHeader* rh = CurrentRunHeader();
    EventParameter p;
    // The size test covers the definition value behind the position as well.
    if (!rh || !ParameterOf(action, 0, &p) || p.dataSize() < kQuestionDataSize) return;
    int32_t x = 0, y = 0, direction = -1, more = 0, layer = -1;
    if (!EvaluatePositionParam(p.data(), kWantDirection, &x, &y, &direction, &more, &layer)) return;
    // This value goes to CreateObjectInstance() as its first argument, where text placement passes
    // -1.
    const int32_t stored = S16(p.data() + kQuestionDefinitionAt);
    // The result is ignored, because a qualifier creates one question for each of its object infos
    // and answers false.
    ForEachDefinition(action, [&](int16_t definition) {
        CreateObjectInstance(stored, definition, x, y, direction, 0, TopLayer(), -1);
    });
}

void InstallTextRoutines() {
    SetRoutine(kTypeText, 80, ActTextDestroy);
    SetRoutine(kTypeText, 81, ActTextPlaceParagraph);
    SetRoutine(kTypeText, 82, ActTextPlaceParagraphTimed);
    SetRoutine(kTypeText, 83, ActTextSetColor);
    SetRoutine(kTypeText, 84, ActTextSetParagraph);
    SetRoutine(kTypeText, 85, ActTextPreviousParagraph);
    SetRoutine(kTypeText, 86, ActTextNextParagraph);
    SetRoutine(kTypeText, 87, ActTextNoParagraph);
    SetRoutine(kTypeText, 88, ActTextSetString);
    // Numbers 80 to 84 serve both actions and expressions; the routine's signature tells them
    // apart, since an action takes an EventItem and an expression takes nothing.
    SetRoutine(kTypeText, 80, ExpTextParagraph);
    SetRoutine(kTypeText, 81, ExpTextString);
    SetRoutine(kTypeText, 82, ExpTextParagraphText);
    SetRoutine(kTypeText, 83, ExpTextValue);
    SetRoutine(kTypeText, 84, ExpTextParagraphCount);
    SetRoutine(kTypeQuestion, -81, CndAlways, CndAlways);
    SetRoutine(kTypeQuestion, -82, CndAlways, CndAlways);
    SetRoutine(kTypeQuestion, -83, CndQuestionAnswer, CndQuestionAnswer);
    SetRoutine(kTypeQuestion, 80, ActAskQuestion);
}

} // namespace quillrun
