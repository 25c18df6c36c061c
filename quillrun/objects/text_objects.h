// Text objects (type 3) and question objects (type 4). Both read one
// paragraph list from their definition's type data (`TextObjectData`). A text
// object shows one paragraph, or a text of its own, wrapped in its display
// rectangle with paragraph 0's flags and font; a question stops the frame,
// shows its question and answer buttons in a panel, runs its own message loop
// until an answer is clicked, reports the answer as events and goes.
#pragma once

#include <cstdint>
#include <string>

#include "platform/draw/fonts.h"
#include "quillcore/core/surfaces/surface.h"
#include "quillrun/app/base/module_api.h"

namespace quillrun {

// TextObjectData, at the offset the definition data's word at +12 gives:
// +0 u32 (not read), +4 s32 width, +8 s32 height, +12 u32 paragraph count,
// +16 the paragraphs' offsets (u32 each, from the start of TextObjectData).
inline constexpr uint32_t kTextDataWidth = 4;
inline constexpr uint32_t kTextDataHeight = 8;
inline constexpr uint32_t kTextDataCount = 12;
inline constexpr uint32_t kTextDataOffsets = 16;
// TextParagraph: +0 u16 font handle, +2 u16 ParagraphFlags, +4 u32 colour,
// +8 the terminated UTF-16 text.
inline constexpr uint32_t kParagraphHead = 8;

// ParagraphFlags.
enum : uint16_t {
    kParagraphCentre = 0x1,
    kParagraphRight = 0x2,
    kParagraphVCentre = 0x4,
    kParagraphBottom = 0x8,
    kParagraphSingleLine = 0x20,
    kParagraphCorrect = 0x100,       // questions: this answer is correct
    kParagraphRaised = 0x200,        // questions: drawn twice, first in white 2 pixels lower right
    kParagraphRightToLeft = 0x400,
};

// Draw-text format words of the text and question objects.
inline constexpr uint32_t kTextFormatBase = 0x850;        // word break, expand tabs, no prefix
inline constexpr uint32_t kTextFormatCalcRect = 0x400;
inline constexpr uint32_t kTextFormatRtlReading = 0x20000;
inline constexpr uint32_t kQuestionFormat = 0x24;         // single line, vertically centred
inline constexpr uint32_t kAnswerFormat = 0x25;           // the same, centred

// One paragraph as read from the definition (the text copied out).
struct TextParagraph {
    uint16_t font = 0;
    uint16_t flags = 0;
    uint32_t colour = 0;
    std::u16string text;
};

// The definition's size and paragraph count: false without type data.
bool ReadTextObjectSize(const ObjectHeader* h, int32_t* width, int32_t* height, uint32_t* count);
// Paragraph `index` of the object's definition: false when it has none.
bool ReadTextParagraph(const ObjectHeader* h, uint32_t index, TextParagraph* out);

// --- text objects ---

intptr_t CreateTextObject(ObjectRecord* object, uint8_t* definitionData, CreateObjectInfo* info);
intptr_t MeasureTextObject(ObjectRecord* object);
intptr_t DisplayTextObject(ObjectRecord* object);
intptr_t KillTextObject(ObjectRecord* object, intptr_t fast);
// A new font (added to the font bank), and with a rectangle a new display
// size; then measured and redrawn.
void SetTextObjectFont(ObjectRecord* object, const plat::LogFontW* font, const SurfaceRect* rect);

// --- question objects ---

// The create routine: nothing to do.
intptr_t CreateQuestionObject(ObjectRecord* object, uint8_t* definitionData, CreateObjectInfo* info);
intptr_t HandleQuestionObject(ObjectRecord* object);
// The modal answer loop: the answer number, | 0x8000 when it is correct; 0
// when none was chosen.
int32_t RunQuestion(ObjectRecord* object);
inline constexpr int32_t kAnswerCorrect = 0x8000;
void DrawBevel(WindowContext* window, const SurfaceRect& rect, bool pressed);
void DrawAnswerButton(WindowContext* window, const TextParagraph& answer, const SurfaceRect& rect, uint32_t colour,
                      bool raised, plat::FontHandle font, bool pressed);

// Event codes of the question: -81 a correct answer, -82 a wrong one, -83
// an answer (its number the event's parameter); the low half is the type.
inline constexpr uint32_t kQuestionCorrectEvent = 0xFFAF0000u | kObjectQuestion;
inline constexpr uint32_t kQuestionWrongEvent = 0xFFAE0000u | kObjectQuestion;
inline constexpr uint32_t kQuestionAnsweredEvent = 0xFFAD0000u | kObjectQuestion;

// The position file's type block of types 3 and 4 and a text object's own
// text: installed into PositionHooks().
void InstallTextPositionHooks();

} // namespace quillrun
