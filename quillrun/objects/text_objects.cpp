/*
 * Runs text objects and question objects, both of which read paragraphs out of the raw definition
 * data through bounds-checked readers. A text object is created from its definition, measured
 * while its needsMeasuring flag is set, then drawn into the header's rectangle; measure and
 * display share LookOf, so they work on the same flags, font and text. A question has no separate
 * drawing step: its handler pauses the run, lays out and draws a panel, runs a message loop until
 * an answer or a close command, then raises events and queues the object for destruction. The last
 * part turns a text block into a fixed 80-byte record and back for the position file. Own texts
 * and own font references belong to the object, so kill, font change and reload each give the old
 * one back.
 */
#include "quillrun/objects/text_objects.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/draw/draw.h"
#include "platform/window/window_input.h"
#include "platform/window/window_queue.h"
#include "quillcore/core/base/byte_order.h"
#include "quillcore/core/base/coordinates.h"
#include "quillcore/core/surfaces/surface.h"
#include "quillcore/core/windows/update_rects.h"
#include "quillcore/core/windows/window.h"
#include "quillcore/media/banks/bank_fonts.h"
#include "quillcore/media/sprites/sprite.h"
#include "quillrun/app/base/event_services.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/data/chunk_reader.h"
#include "quillrun/app/data/frame_loader.h"
#include "quillrun/app/run/frame_surface.h"
#include "quillrun/app/run/run_control.h"
#include "quillrun/app/run/run_header.h"
#include "quillrun/objects/font_cache.h"
#include "quillrun/objects/object_list.h"
#include "quillrun/objects/object_positions.h"

namespace quillrun {

namespace {

// The paragraph flags that have the same value in the draw format: 0x1, 0x2, 0x4, 0x8 and 0x20.
// The others must not pass through: kParagraphRightToLeft is 0x400, which in a format word is
// kTextFormatCalcRect and would measure instead of draw.
constexpr uint32_t kParagraphAlignmentBits = 0x2F;
constexpr uint32_t kVerticalAlignment = kParagraphVCentre | kParagraphBottom;
constexpr int32_t kMeasuredHeightLimit = 32767;
constexpr int32_t kTabLength = 8;
constexpr uint32_t kPanelGrey = 0xC0C0C0;
constexpr uint32_t kDarkGrey = 0x808080;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kCommandClose = 1008;
constexpr uint32_t kCommandClose2 = 1009;
constexpr int32_t kMinimumButtonWidth = 64;
constexpr int32_t kMinimumButtonHeight = 4;

// The type data of the object's definition: its offset, or 0 without one.
uint32_t TypeDataOf(const uint8_t* data, uint32_t size) {
    // The offset word itself must lie inside the data before it is read.
    if (!data || size < kDefTypeDataOffset + 2) return 0;
    const uint32_t at = LoadLE16(data + kDefTypeDataOffset);
    // An accepted offset has the whole fixed head, up to the paragraph offsets, inside the data.
    // That is why callers read width, height and count without checking again.
    return at && uint64_t{at} + kTextDataOffsets <= size ? at : 0;
}

bool Antialiased(ObjectRecord* object) {
    const SpriteBlock* s = SpriteBlockOf(object);
    return s && (s->inkEffect & kInkAntialias);
}

// The application, or one it runs in, is stepped from a window procedure.
bool SteppedFromWindowProc(const ApplicationRecord* app) {
    for (; app; app = app->parent)
        if (app->steppedFromWindowProc) return true;
    return false;
}

AppContext* BankContext(ObjectRecord* object) {
    // Without an object the current run header stands in. The header's own library context goes
    // before the application's, and the result is null when neither exists.
    RunHeader* rh = object ? object->header.runHeader : CurrentRunHeader();
    if (rh && rh->libraryContext) return rh->libraryContext;
    ApplicationRecord* app = rh && rh->application ? rh->application : CurrentApplication();
    return app ? app->libraryContext : nullptr;
}

uint32_t FormatOf(uint16_t flags) {
    // Flags 0x401 (centred, right to left) give 0x1 | 0x850 = 0x851, then with the reading order
    // bit 0x20851.
    uint32_t format = (flags & kParagraphAlignmentBits) | kTextFormatBase;
    if (flags & kParagraphRightToLeft) format |= kTextFormatRtlReading;
    return format;
}

// What the measure and the display draw: paragraph 0's flags, the own font or
// paragraph 0's, and the shown paragraph's text (the own text for -1; an
// index at or past the count shows an empty text).
struct TextLook {
    uint16_t flags = 0;
    plat::FontHandle font = kSystemFont;
    std::u16string text;
};

TextLook LookOf(ObjectRecord* object, const TextBlock& b) {
    TextLook look;
    TextParagraph first;
    const bool hasFirst = ReadTextParagraph(&object->header, 0, &first);
    look.flags = hasFirst ? first.flags : 0;
    // An own font of 0 means none. If paragraph 0 cannot be read either, first.font is still 0 and
    // the cache is asked for handle 0.
    const uint32_t font = b.ownFont ? b.ownFont : first.font;
    look.font = GetCachedFont(font, Antialiased(object));
    // A shown paragraph takes precedence over the own text, which is used just for a negative
    // index.
    if (b.shownParagraph >= 0) {
        TextParagraph shown;
        if (ReadTextParagraph(&object->header, static_cast<uint32_t>(b.shownParagraph), &shown))
            look.text = std::move(shown.text);
    } else if (b.ownText) {
        look.text = b.ownText;
    }
    return look;
}

cSurfaceHandle* LogicalScreen(ObjectRecord* object) {
    RunHeader* rh = object->header.runHeader;
    return rh && rh->frameWindowRecord ? Window_GetSurface(rh->frameWindowRecord, 0) : nullptr;
}

char16_t* CopyOwnText(const std::u16string& text, int32_t* size) {
    // The size counts bytes and includes the terminator: a text of 2 units takes (2 + 1) * 2 = 6.
    // On a failed allocation the size is left as it was.
    const size_t bytes = (text.size() + 1) * sizeof(char16_t);
    auto* copy = static_cast<char16_t*>(CallocRetry(1, bytes));
    if (!copy) return nullptr;
    std::memcpy(copy, text.c_str(), bytes);
    *size = static_cast<int32_t>(bytes);
    return copy;
}

void FreeOwnText(TextBlock* b) {
    // Pointer and size are cleared together, so a second call frees null, which does nothing.
    std::free(b->ownText);
    b->ownText = nullptr;
    b->ownTextSize = 0;
}

} // namespace

// --- the definition ---

bool ReadTextObjectSize(const ObjectHeader* h, int32_t* width, int32_t* height, uint32_t* count) {
    const uint32_t at = TypeDataOf(h->definitionData, h->definitionDataSize);
    if (!at) return false;
    const uint8_t* t = h->definitionData + at;
    if (width) *width = static_cast<int32_t>(LoadLE32(t + kTextDataWidth));
    if (height) *height = static_cast<int32_t>(LoadLE32(t + kTextDataHeight));
    if (count) *count = LoadLE32(t + kTextDataCount);
    return true;
}

bool ReadTextParagraph(const ObjectHeader* h, uint32_t index, TextParagraph* out) {
    const uint8_t* data = h->definitionData;
    const uint32_t size = h->definitionDataSize;
    const uint32_t at = TypeDataOf(data, size);
    if (!at) return false;
    const uint32_t count = LoadLE32(data + at + kTextDataCount);
    // The sum is made in 64 bits, so a large index or offset cannot wrap round and pass the test.
    // The 4 bytes of the paragraph's own offset must fit too.
    if (index >= count || uint64_t{at} + kTextDataOffsets + 4ull * index + 4 > size) return false;
    // Paragraph offsets count from the start of the type data, not of the definition, so the type
    // data's offset is added back.
    const uint64_t p = uint64_t{at} + LoadLE32(data + at + kTextDataOffsets + 4 * index);
    // Nothing is written to out before this point; a false result leaves the caller's paragraph
    // unchanged.
    if (p + kParagraphHead > size) return false;
    out->font = LoadLE16(data + p);
    out->flags = LoadLE16(data + p + 2);
    out->colour = LoadLE32(data + p + 4);
    out->text.clear();
    // The text ends at its terminator or at the end of the data, whichever comes first, so an
    // unterminated last paragraph is cut and never read past the end.
    for (uint64_t c = p + kParagraphHead; c + 2 <= size; c += 2) {
        const char16_t unit = static_cast<char16_t>(LoadLE16(data + c));
        if (!unit) break;
        out->text.push_back(unit);
    }
    return true;
}

// --- text objects ---

intptr_t CreateTextObject(ObjectRecord* object, uint8_t*, CreateObjectInfo* info) {
    TextBlock* b = TextBlockOf(object);
    if (!b) return 0;
    ObjectHeader* h = &object->header;
    b->reserved2 = 0;
    b->needsMeasuring = 1;
    int32_t width = 0, height = 0;
    uint32_t count = 0;
    // The result is not tested: without type data the zeros set above stay, and the object starts
    // with no size and no paragraphs.
    ReadTextObjectSize(h, &width, &height, &count);
    b->displayWidth = h->width = width;
    b->displayHeight = h->height = height;
    b->paragraphCount = static_cast<int32_t>(count);
    TextParagraph first;
    const bool hasFirst = ReadTextParagraph(h, 0, &first);
    b->colour = hasFirst ? first.colour : 0;
    b->creationFlags = info ? static_cast<uint8_t>(info->creationFlags) : 0;
    b->ownText = nullptr;
    b->ownTextSize = 0;
    b->ownFont = 0;
    // An object made as an item starts with paragraph 0's text as its own copy, which
    // KillTextObject frees.
    if ((b->creationFlags & kTextCreatedAsItem) && hasFirst) b->ownText = CopyOwnText(first.text, &b->ownTextSize);
    return 0;
}

intptr_t MeasureTextObject(ObjectRecord* object) {
    TextBlock* b = TextBlockOf(object);
    if (!b || !b->needsMeasuring) return 0;
    ObjectHeader* h = &object->header;
    // Starts again from the display size, since the header's height may still hold the result of
    // an earlier measure.
    h->width = b->displayWidth;
    h->height = b->displayHeight;
    h->hotSpotX = h->hotSpotY = 0;
    const TextLook look = LookOf(object, *b);
    // Wrapped text that is centred vertically or set at the bottom keeps the full display height,
    // because DisplayTextObject needs that whole rectangle to place it in. Other text shrinks or
    // grows to its measured height.
    if (!(look.flags & kVerticalAlignment) || (look.flags & kParagraphSingleLine)) {
        if (cSurfaceHandle* screen = LogicalScreen(object)) {
            RunHeader* rh = h->runHeader;
            // Frame coordinates become window coordinates. The subtraction is made unsigned so
            // that extreme positions wrap instead of overflowing a signed value, which is
            // undefined.
            const int32_t left = static_cast<int32_t>(static_cast<uint32_t>(h->x) - static_cast<uint32_t>(rh->scrollX));
            const int32_t top = static_cast<int32_t>(static_cast<uint32_t>(h->y) - static_cast<uint32_t>(rh->scrollY));
            SurfaceRect rect{left, top, static_cast<int32_t>(static_cast<uint32_t>(left) + static_cast<uint32_t>(b->displayWidth)),
                             static_cast<int32_t>(static_cast<uint32_t>(top) + static_cast<uint32_t>(b->displayHeight))};
            const intptr_t measured = screen->DrawTextW(look.text.c_str(), -1, &rect, FormatOf(look.flags) | kTextFormatCalcRect,
                                                        b->colour, look.font, 1, 0, 0, 0, 0, 0, kTabLength);
            // A measure of 0 keeps the display height; a larger one is capped, so 40000 becomes
            // 32767.
            if (measured) h->height = static_cast<int32_t>(std::min<intptr_t>(measured, kMeasuredHeightLimit));
        }
    }
    // Cleared on each path that gets here, so later calls return at once until a font change, a
    // creation or a reloaded block sets it again.
    b->needsMeasuring = 0;
    return 0;
}

intptr_t DisplayTextObject(ObjectRecord* object) {
    TextBlock* b = TextBlockOf(object);
    if (!b) return 0;
    ObjectHeader* h = &object->header;
    WindowContext* window = h->runHeader ? h->runHeader->frameWindowRecord : nullptr;
    cSurfaceHandle* screen = LogicalScreen(object);
    const TextLook look = LookOf(object, *b);
    uint32_t format = FormatOf(look.flags);
    SurfaceRect rect{h->rectX1, h->rectY1, h->rectX2, h->rectY2};
    // 1. Vertical alignment of wrapped text: measured, then placed by hand.
    if ((look.flags & kVerticalAlignment) && !(look.flags & kParagraphSingleLine)) {
        // Without a screen the height counts as the full rectangle, and the placement below then
        // moves nothing.
        int32_t m = rect.bottom - rect.top;
        if (screen) {
            SurfaceRect copy = rect;
            // The measure works on a copy because a calculating draw changes the rectangle it is
            // given.
            m = static_cast<int32_t>(screen->DrawTextW(look.text.c_str(), -1, &copy, format | kTextFormatCalcRect, b->colour,
                                                       look.font, 1, 0, 0, 0, 0, 0, kTabLength));
        }
        if (look.flags & kParagraphBottom) {
            // With a rectangle from 10 to 110 and a measured height of 40, the top moves to 70.
            rect.top = rect.bottom - m;
        } else {
            // Half the free space is taken off each end: for 10 to 110 and a height of 40, o is 30
            // and the text gets 40 to 80. Text taller than the rectangle gives a negative o and
            // sticks out at both ends.
            const int32_t o = (rect.bottom - rect.top - m) / 2;
            rect.top += o;
            rect.bottom -= o;
        }
        // The rectangle now holds the placement, so the draw must not align a second time.
        format &= ~kVerticalAlignment;
    }
    // 2. The text.
    if (screen && rect.bottom != rect.top) {
        // An object without a sprite block is drawn with ink effect 0, parameter 0 and no
        // antialiasing.
        const SpriteBlock* s = SpriteBlockOf(object);
        const uint32_t ink = s ? s->inkEffect : 0;
        const intptr_t height = screen->DrawTextW(look.text.c_str(), -1, &rect, format, b->colour, look.font, 1, ink & 0xFFFF,
                                                  s ? s->inkParameter : 0, (ink & kInkAntialias) ? 1 : 0, 0, 0, kTabLength);
        // The bottom follows the height really drawn, so the update rectangle below covers text
        // that runs past the object's rectangle.
        if (height) rect.bottom = rect.top + static_cast<int32_t>(height);
    }
    // 3.
    if (window) Window_AddUpdateRect(window, &rect);
    return 0;
}

intptr_t KillTextObject(ObjectRecord* object, intptr_t) {
    TextBlock* b = TextBlockOf(object);
    if (!b) return 0;
    FreeOwnText(b);
    // The bank reference goes back here once; zeroing the field keeps a second call from giving
    // the same handle back again.
    ReleaseFontReference(BankContext(object), b->ownFont);
    b->ownFont = 0;
    return 0;
}

void SetTextObjectFont(ObjectRecord* object, const plat::LogFontW* font, const SurfaceRect* rect) {
    TextBlock* b = TextBlockOf(object);
    // Question objects are turned away here, as the own font is kept for text objects alone.
    if (!b || object->header.type != kObjectText) return;
    ObjectHeader* h = &object->header;
    AppContext* context = BankContext(object);
    if (font && context) {
        FontInfo info{};
        info.font = *font;
        // The new handle is obtained before the old reference is released, and a result of 0
        // leaves the old font in place.
        if (const uint32_t handle = Bank_AddFontW(context, ADD_FONT_REUSE, &info, 0, 0)) {
            ReleaseFontReference(context, b->ownFont);
            b->ownFont = handle;
        }
    }
    if (rect) {
        b->displayWidth = h->width = rect->right - rect->left;
        b->displayHeight = h->height = rect->bottom - rect->top;
    }
    // MeasureTextObject does nothing while this flag is 0, so a new font or width would otherwise
    // keep the old height.
    b->needsMeasuring = 1;
    if (h->displayRoutine) h->displayRoutine(object);
    if (ObjectExtendedHeader* e = ExtendedOf(object)) e->changed = 1;
}

// --- question objects ---

intptr_t CreateQuestionObject(ObjectRecord*, uint8_t*, CreateObjectInfo*) { return 0; }

namespace {

// Extent of a text in a font.
plat::Size Extent(plat::DC* dc, plat::FontHandle font, std::u16string_view text) {
    plat::Size size{};
    if (!dc) return size;
    plat::FontHandle previous = plat::Select(dc, font);
    plat::MeasureText(dc, text, &size);
    // The former font is selected again so that the measured one is not in use by the device
    // context when its owner deletes it.
    plat::Select(dc, previous);
    return size;
}

plat::FontHandle CreateParagraphFont(ObjectRecord* object, uint16_t handle) {
    AppContext* context = BankContext(object);
    plat::FontHandle font = context && handle ? Bank_CreateFont(context, handle) : nullptr;
    // The caller owns a font made by the bank and must delete it, but not the system font;
    // RunQuestion compares with kSystemFont before deleting.
    return font ? font : kSystemFont;
}

void DrawRaisedText(WindowContext* window, plat::FontHandle font, SurfaceRect rect, const std::u16string& text,
                    uint32_t colour, bool raised, uint32_t format) {
    // The white copy goes first, 2 pixels lower right, so the coloured text lies on top of it.
    if (raised) {
        SurfaceRect shadow{rect.left + 2, rect.top + 2, rect.right + 2, rect.bottom + 2};
        Window_DrawTextW(window, font, &shadow, text.c_str(), kWhite, format);
    }
    Window_DrawTextW(window, font, &rect, text.c_str(), colour, format);
}

// The question's state while its loop runs.
struct Question {
    ObjectRecord* object = nullptr;
    RunHeader* rh = nullptr;
    WindowContext* window = nullptr;
    plat::FontHandle answerFont = kSystemFont;
    plat::FontHandle questionFont = kSystemFont;
    TextParagraph question;
    std::vector<TextParagraph> answers;      // paragraphs 1 and up
    std::vector<SurfaceRect> rects;           // one per answer
    // Right and bottom lie just outside the panel, as with the answer rectangles; fills take
    // inclusive corners and so subtract 1.
    SurfaceRect panel{};
    int32_t questionHeight = 0;
    bool centred = false;
    int32_t pressed = 0;                      // the answer drawn pressed (from 1); 0 none
    bool displayModule = false;
    int32_t offsetX = 0, offsetY = 0;         // where the frame picture stands on the screen (display module)
};

// With a display module the frame's picture is put back under the panel from
// the frame's render surface, through the frame's effect.
void ShowFramePicture(Question& q) {
    FrameRecord* frame = q.rh->frame;
    cSurfaceHandle* screen = q.window ? Window_GetSurface(q.window, 0) : nullptr;
    cSurfaceHandle* render = frame ? frame->intermediateSurface : nullptr;
    // When the frame is rendered straight to the screen surface there is no separate picture to
    // copy from.
    if (!screen || !render || render == screen) return;
    // The effect number is read just from data of at least 16 bytes; otherwise 0 is used.
    const uint32_t effect = frame->frameEffect && frame->frameEffectSize >= 16 ? LoadLE32(frame->frameEffect) : 0;
    render->BlitAt(screen, q.offsetX, q.offsetY, 0, effect & 0xFFFF, GetFrameEffectParam(frame), 0);
}

void DrawPanel(Question& q) {
    WindowContext* window = q.window;
    if (!window) return;
    // The frame picture must go down first, or it would cover the panel.
    if (q.displayModule) ShowFramePicture(q);
    Window_AddUpdateRect(window, &q.panel);
    Window_FillRect(window, q.panel.left, q.panel.top, q.panel.right - 1, q.panel.bottom - 1, kPanelGrey);
    DrawBevel(window, q.panel, false);
    const SurfaceRect line{q.panel.left + 2, q.panel.top + 2, q.panel.right - 2, q.panel.top + 2 + q.questionHeight};
    DrawRaisedText(window, q.questionFont, line, q.question.text, q.question.colour, q.question.flags & kParagraphRaised,
                   kQuestionFormat | (q.centred ? uint32_t{plat::kTextCentre} : 0u));
    // A dark row with a white row under it makes a groove between question and answers. It sits at
    // the bottom of the question's line, 2 pixels in from each side.
    Window_FillRect(window, line.left, line.bottom, line.right - 1, line.bottom, kDarkGrey);
    Window_FillRect(window, line.left, line.bottom + 1, line.right - 1, line.bottom + 1, kWhite);
    // Colour and raised style come from the first answer and apply to all buttons; the other
    // answers give only their text here.
    const uint32_t colour = q.answers.empty() ? 0 : q.answers[0].colour;
    const bool raised = !q.answers.empty() && (q.answers[0].flags & kParagraphRaised);
    for (size_t i = 0; i < q.answers.size(); ++i)
        DrawAnswerButton(window, q.answers[i], q.rects[i], colour, raised, q.answerFont,
                         q.pressed == static_cast<int32_t>(i + 1));
    Window_Present(window);
}

int32_t AnswerAt(const Question& q, intptr_t lParam) {
    // Each half is sign-extended: while the mouse is captured it can be left of or above the
    // window, and 0xFFFB must then read as -5, not 65531.
    const int32_t x = static_cast<int16_t>(lParam & 0xFFFF), y = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
    for (size_t i = 0; i < q.rects.size(); ++i) {
        const SurfaceRect& r = q.rects[i];
        // The right and bottom edges are outside, matching the drawn button. Answers count from 1
        // so that 0 can mean none.
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return static_cast<int32_t>(i + 1);
    }
    return 0;
}

void FreeSave(ObjectRecord* object) {
    // A reference to the header's field, so that clearing it at the end reaches the object and the
    // next question allocates a new record.
    SaveRectRecord*& save = object->header.backgroundSave;
    if (!save) return;
    DeleteObjectPtr(&save->surface);
    std::free(save);
    save = nullptr;
}

} // namespace

void DrawBevel(WindowContext* window, const SurfaceRect& r, bool pressed) {
    if (!window) return;
    const uint32_t light = pressed ? kDarkGrey : kWhite, dark = pressed ? kWhite : kDarkGrey;
    // The outermost two rows and columns: top and left light, bottom and right dark.
    for (int32_t k = 0; k < 2; ++k) {
        const int32_t left = r.left + k, top = r.top + k, right = r.right - 1 - k, bottom = r.bottom - 1 - k;
        // A rectangle too small for a second ring gets just the first one, and an empty one gets
        // nothing.
        if (right < left || bottom < top) break;
        Window_FillRect(window, left, top, right, top, light);
        Window_FillRect(window, left, top, left, bottom, light);
        // The dark sides are drawn after the light ones and so own the top right and bottom left
        // corners.
        Window_FillRect(window, left, bottom, right, bottom, dark);
        Window_FillRect(window, right, top, right, bottom, dark);
    }
}

void DrawAnswerButton(WindowContext* window, const TextParagraph& answer, const SurfaceRect& r, uint32_t colour,
                      bool raised, plat::FontHandle font, bool pressed) {
    if (!window) return;
    Window_FillRect(window, r.left, r.top, r.right - 1, r.bottom - 1, kPanelGrey);
    DrawBevel(window, r, pressed);
    SurfaceRect text{r.left + 2, r.top + 2, r.right - 4, r.bottom - 4};
    // The text moves 2 pixels right and down together with the swapped bevel, which gives the
    // pressed look.
    if (pressed) text = {text.left + 2, text.top + 2, text.right + 2, text.bottom + 2};
    DrawRaisedText(window, font, text, answer.text, colour, raised, kAnswerFormat);
}

int32_t RunQuestion(ObjectRecord* object) {
    Question q;
    q.object = object;
    ObjectHeader* h = &object->header;
    q.rh = h->runHeader;
    if (!q.rh) return 0;
    ApplicationRecord* app = q.rh->application ? q.rh->application : CurrentApplication();
    q.window = q.rh->frameWindowRecord;
    uint32_t count = 0;
    ReadTextObjectSize(h, nullptr, nullptr, &count);
    // A question needs its answers: without one it ends at once.
    if (count < 2 || !ReadTextParagraph(h, 0, &q.question)) return 0;
    for (uint32_t i = 1; i < count; ++i) {
        TextParagraph answer;
        // The list ends at the first paragraph that cannot be read, which keeps answer numbers
        // equal to paragraph indexes.
        if (!ReadTextParagraph(h, i, &answer)) break;
        q.answers.push_back(std::move(answer));
    }
    if (q.answers.empty()) return 0;
    // 1.
    int32_t x0 = WrapSub(h->x, q.rh->scrollX);
    const int32_t y0 = WrapSub(h->y, q.rh->scrollY);
    plat::DC* dc = plat::NewMemoryDC(nullptr);
    // 2. The answers' font and the buttons' size.
    q.answerFont = CreateParagraphFont(object, q.answers[0].font);
    const int32_t xw = Extent(dc, q.answerFont, u"X").cx;
    const int32_t margin = xw * 3 / 2;
    int32_t bw = kMinimumButtonWidth, bh = kMinimumButtonHeight;
    for (const TextParagraph& answer : q.answers) {
        // An empty answer adds nothing to the size; with no other text the minimum of 64 by 4
        // stays.
        if (answer.text.empty()) continue;
        const plat::Size e = Extent(dc, q.answerFont, answer.text);
        // With an X 8 wide the margin is 12, so a text of 100 by 16 needs a button of 100 + 24 + 4
        // = 128 by 24. The widest and the tallest answer set the size for all buttons.
        bw = std::max(bw, e.cx + 2 * margin + 4);
        bh = std::max(bh, e.cy * 3 / 2);
    }
    // 3.
    const int32_t gap = std::max(2, bh / 4);
    int32_t pw = bw + 2 * margin + 4;
    // 4. The question's font and line.
    q.questionFont = CreateParagraphFont(object, q.question.font);
    const int32_t xq = Extent(dc, q.questionFont, u"X").cx;
    const plat::Size qe = Extent(dc, q.questionFont, q.question.text);
    plat::DeleteDeviceContext(dc);
    q.questionHeight = qe.cy * 3 / 2;
    const int32_t qw = qe.cx + 4 + 2 * (xq * 3 / 2);
    pw = std::max(pw, qw);
    // 5. Fitted to the window and the frame.
    const int32_t ww = app ? app->header.windowWidth : pw;
    const int32_t fw = q.rh->frameWidth;
    // Narrowing keeps the panel's centre: a width of 700 in a window of 640 moves x0 right by 30.
    // The frame's width is tested only when the panel fits the window.
    if (pw > ww) {
        x0 += (pw - ww) / 2;
        pw = ww;
    } else if (pw > fw) {
        x0 += (pw - fw) / 2;
        pw = fw;
    }
    // A question too long for the panel is left-aligned, so that its beginning stays visible.
    q.centred = qw <= std::min(ww, fw);
    // 6.
    const int32_t rs = bh + gap;
    TextBlock* b = TextBlockOf(object);
    // The count includes the question, hence the minus 1. Three answers of height 24 have a gap of
    // 6 and rows of 30; with a question line of 30 the panel is 90 + 30 + 6 + 5 = 131 high.
    const int32_t height = static_cast<int32_t>(count - 1) * rs + q.questionHeight + gap + 5;
    if (b) {
        b->displayWidth = pw;
        b->displayHeight = height;
    }
    q.panel = {x0, y0, x0 + pw, y0 + height};
    // 7. The window under the panel.
    q.displayModule = (ScreenModeWord() & kScreenModeDisplayModule) != 0;
    if (q.displayModule) {
        bool fullScreen = false;
        // Only a top-level application whose client area does not start at 0,0 counts as full
        // screen here. Otherwise the offsets stay 0 and the picture is put back at the origin.
        if (app && !app->parent && app->frameWindowRecord && q.rh->frame && q.rh->frame->intermediateSurface) {
            int32_t cx = 0, cy = 0, cw = 0, ch = 0;
            FrameClientRect(app, &cx, &cy, &cw, &ch);
            fullScreen = cx != 0 || cy != 0;
        }
        if (fullScreen) {
            cSurfaceHandle* screen = Window_GetSurface(q.window, 0);
            cSurfaceHandle* render = q.rh->frame->intermediateSurface;
            // Centres the picture: a render surface 640 wide on a screen of 1920 starts at 640.
            q.offsetX = (screen->GetWidth() - render->GetWidth()) / 2;
            q.offsetY = (screen->GetHeight() - render->GetHeight()) / 2;
        }
    } else if (q.window) {
        // A save record left on the object is used again. If none can be allocated, the question
        // still runs and the restore at the end is skipped.
        if (h->backgroundSave || TryCallocT(sizeof(SaveRectRecord), &h->backgroundSave))
            Window_SaveRect(q.window, h->backgroundSave, q.panel.left, q.panel.top, q.panel.right, q.panel.bottom);
    }
    // 8. The answers' rectangles.
    for (size_t i = 0; i < q.answers.size(); ++i) {
        // With the sizes above, the buttons start 39, 69 and 99 below the panel's top. These
        // rectangles serve both drawing and hit testing, so they must exist before the first
        // DrawPanel.
        const int32_t top = y0 + q.questionHeight + gap + 3 + static_cast<int32_t>(i) * rs;
        q.rects.push_back({x0 + margin + 2, top, x0 + pw - margin - 2, top + bh});
    }
    DrawPanel(q);
    // The answer loop.
    plat::WindowHandle frameWindow = app ? app->frameWindow : nullptr;
    bool captured = false;
    int32_t pending = 0, result = 0;
    for (bool running = true; running;) {
        plat::Message m;
        if (!PumpMessages(&m, kStopOnCommand | kStopOnLeftButtonDown | kStopOnLeftButtonUp)) {
            // Nothing to act on: sleep until a message comes. A window
            // procedure running the application's steps pumps nothing here.
            if (app && app->steppedFromWindowProc) break;
            plat::WaitMessage(100);
            continue;
        }
        switch (m.message) {
        case plat::msg::LButtonDown:
            if (const int32_t i = AnswerAt(q, m.lParam)) {
                q.pressed = i;
                DrawPanel(q);
                // Capture brings the button's release to this window even when it happens outside.
                if (frameWindow) plat::SetCapture(frameWindow);
                captured = true;
                pending = i;
            }
            break;
        case plat::msg::LButtonUp:
            if (!captured) break;
            plat::ReleaseCapture();
            captured = false;
            q.pressed = 0;
            DrawPanel(q);
            // The release must fall on the button that was pressed; sliding off before letting go
            // cancels the choice and the loop goes on.
            if (pending && AnswerAt(q, m.lParam) == pending) {
                // A correct second answer gives 2 | 0x8000 = 0x8002.
                result = pending | ((q.answers[static_cast<size_t>(pending - 1)].flags & kParagraphCorrect) ? kAnswerCorrect : 0);
                running = false;
            } else {
                pending = 0;
            }
            break;
        case plat::msg::Command: {
            const uint32_t id = static_cast<uint32_t>(m.wParam & 0xFFFF);
            if (id == kCommandClose || id == kCommandClose2) {
                // The loop has taken the command out of the queue, so it is posted again for the
                // main window to handle once the question is gone.
                plat::PostMessage(MainWindow(), plat::msg::Command, m.wParam, m.lParam);
                // This is 0 unless a mouse button is being held on an answer at that moment.
                result = pending;
                running = false;
            }
            break;
        }
        default:
            break;
        }
    }
    // A close command can end the loop with the button still down, and the capture would otherwise
    // outlive the question.
    if (captured) plat::ReleaseCapture();
    // Ending: the window as it was.
    if (q.window) {
        // With a display module no background was saved, so the frame picture is drawn again
        // instead.
        if (q.displayModule) {
            ShowFramePicture(q);
            Window_AddUpdateRect(q.window, &q.panel);
        } else if (h->backgroundSave) {
            Window_RestoreRect(q.window, h->backgroundSave);
        }
        // The saved pixels are needed by the restore above, so they are freed only after it.
        FreeSave(object);
        Window_Present(q.window);
    }
    if (q.answerFont != kSystemFont) plat::DeleteFont(q.answerFont);
    if (q.questionFont != kSystemFont) plat::DeleteFont(q.questionFont);
    return result;
}

intptr_t HandleQuestionObject(ObjectRecord* object) {
    RunHeader* rh = object->header.runHeader;
    if (!rh) return 0;
    // Makes the question's application the current one until this function returns.
    CurrentApplicationGuard guard(rh->application);
    // A step run from a window procedure (a timer while a menu is open)
    // cannot run the answer loop: the question waits, undrawn, for the next
    // step of the run's own loop.
    if (SteppedFromWindowProc(rh->application)) return 0;
    // 1.
    PauseRun();
    const int32_t answer = RunQuestion(object);
    ResumeRun();
    // 2. The answer's events, unless the run stays paused.
    if (answer && rh->pauseDepth == 0) {
        // The correct bit is taken off, so the stored answer and the event parameter are the plain
        // number, 2 for 0x8002.
        rh->questionAnswer = answer & ~kAnswerCorrect;
        const EventServices& events = Events();
        if (events.QueueDeferredEvent)
            events.QueueDeferredEvent(events.RaiseObjectEvent, kQuestionAnsweredEvent, answer & ~kAnswerCorrect, object, 0);
        // The pause depth is read again because queueing the event comes in between.
        if (rh->pauseDepth == 0 && events.RaiseObjectEvent) {
            // The source is this question's definition only while its event is raised; the former
            // value returns afterwards, for the case that this runs inside another event.
            const int16_t source = rh->sourceId;
            rh->sourceId = object->header.definitionHandle;
            events.RaiseObjectEvent(object, (answer & kAnswerCorrect) ? kQuestionCorrectEvent : kQuestionWrongEvent);
            rh->sourceId = source;
        }
    }
    // 3. The question goes at the end of the tick.
    QueueObjectDestruction(object->header.number);
    return 0;
}

// --- the position file ---

namespace {

bool HasTextBlock(ObjectRecord* object) { return TextBlockOf(object) != nullptr; }

// Fields go to fixed offsets in little-endian order, whatever the layout of TextBlock in memory.
// The buffer must hold 80 bytes, and ReadTextBlock must keep to the same offsets.
void WriteTextBlock(ObjectRecord* object, uint8_t* out) {
    const TextBlock* b = TextBlockOf(object);
    if (!b) return;
    std::memcpy(out, b->reserved0, 2);
    StoreLE16(out + 2, b->reserved2);
    StoreLE32(out + 4, b->reserved4);
    StoreLE32(out + 8, static_cast<uint32_t>(b->shownParagraph));
    StoreLE32(out + 12, static_cast<uint32_t>(b->paragraphCount));
    std::memcpy(out + 16, b->reserved16, 16);
    StoreLE32(out + 32, static_cast<uint32_t>(b->displayWidth));
    StoreLE32(out + 36, static_cast<uint32_t>(b->displayHeight));
    std::memcpy(out + 40, b->reserved40, sizeof b->reserved40);  // 54 to 57 stay 0
    out[58] = b->creationFlags;
    out[59] = b->needsMeasuring;
    StoreLE32(out + 60, 0);  // the own text is a pointer: never stored
    // ReadTextBlock does not take this size back; SetOwnText sets it anew when it copies the text.
    StoreLE32(out + 64, static_cast<uint32_t>(b->ownText ? b->ownTextSize : 0));
    StoreLE32(out + 68, b->ownFont);
    StoreLE32(out + 72, b->colour);
    std::memcpy(out + 76, b->reserved76, 4);
}

bool ReadTextBlock(ObjectRecord* object, const uint8_t* in) {
    TextBlock* b = TextBlockOf(object);
    if (!b) return true;
    // What the creation gave the object goes first.
    FreeOwnText(b);
    // The reference taken at creation is released before the field is overwritten, as the handle
    // would be lost afterwards.
    AppContext* context = BankContext(object);
    ReleaseFontReference(context, b->ownFont);
    b->ownFont = 0;
    std::memcpy(b->reserved0, in, 2);
    b->reserved2 = LoadLE16(in + 2);
    b->reserved4 = LoadLE32(in + 4);
    b->shownParagraph = static_cast<int32_t>(LoadLE32(in + 8));
    b->paragraphCount = static_cast<int32_t>(LoadLE32(in + 12));
    std::memcpy(b->reserved16, in + 16, 16);
    b->displayWidth = static_cast<int32_t>(LoadLE32(in + 32));
    b->displayHeight = static_cast<int32_t>(LoadLE32(in + 36));
    std::memcpy(b->reserved40, in + 40, sizeof b->reserved40);
    b->creationFlags = in[58];
    b->needsMeasuring = in[59];
    b->colour = LoadLE32(in + 72);
    std::memcpy(b->reserved76, in + 76, 4);
    // The stored font had the reference the object's kill gives back: it is
    // taken again, and a handle the bank lacks is dropped.
    if (object->header.type == kObjectText) {
        const uint32_t font = LoadLE32(in + 68);
        // The own font is set only after the lock succeeds, so KillTextObject never gives back a
        // reference that was not taken.
        if (font && context && Bank_LockFont(context, font) > 0) b->ownFont = font;
    }
    return true;
}

void WriteTypeData(ObjectRecord* object, uint8_t* out80) {
    if (HasTextBlock(object)) WriteTextBlock(object, out80);
}

bool ReadTypeData(ObjectRecord* object, const uint8_t* in80) {
    // An object without a text block has nothing to load, and that counts as success.
    return HasTextBlock(object) ? ReadTextBlock(object, in80) : true;
}

const char16_t* OwnText(ObjectRecord* object) {
    const TextBlock* b = TextBlockOf(object);
    return b ? b->ownText : nullptr;
}

bool SetOwnText(ObjectRecord* object, const char16_t* text) {
    TextBlock* b = TextBlockOf(object);
    if (!b) return true;
    // The old text is freed before the new one is copied, so the argument must not point into the
    // object's own text, such as the pointer OwnText returns.
    FreeOwnText(b);
    // Null and an empty text both mean no own text and succeed; false is left for a failed
    // allocation.
    if (!text || !*text) return true;
    b->ownText = CopyOwnText(text, &b->ownTextSize);
    return b->ownText != nullptr;
}

} // namespace

void InstallTextPositionHooks() {
    // The hooks are one shared table, so this must run before a position file is written or read
    // for these objects to keep their type data and text.
    PositionTypeHooks& hooks = PositionHooks();
    hooks.writeTypeData = WriteTypeData;
    hooks.readTypeData = ReadTypeData;
    hooks.text = OwnText;
    hooks.setText = SetOwnText;
}

} // namespace quillrun
