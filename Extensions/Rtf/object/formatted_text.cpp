/*
 * Runs a rich-text object in a frame: the RTF held in the object's definition is parsed into a
 * document, drawn on the logical screen and scrolled with up to two child scroll-bar windows.
 * Creation fills the block behind the object record, loads the text and makes the bars that are
 * needed. From then on the redraw bits in that block carry the work: loading, inserting, moving
 * and resizing set them, the handle pass reports them, and the display pass acts on them and
 * clears them. Scroll messages change the document's scroll position and ask for a redraw
 * directly. Search, position numbering and saved state work on the document that the block owns.
 */
#include "Extensions/Rtf/object/formatted_text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/window/scroll_bar.h"
#include "platform/window/window.h"
#include "platform/window/window_constants.h"
#include "platform/window/window_display.h"
#include "quillcore/core/app/app_palette.h"
#include "quillcore/core/base/byte_order.h"
#include "quillcore/core/streams/files.h"
#include "quillcore/core/surfaces/surface.h"
#include "quillcore/core/surfaces/surface_prototypes.h"
#include "quillcore/core/windows/update_rects.h"
#include "quillcore/core/windows/window.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/data/frame_loader.h"
#include "quillrun/app/run/control_windows.h"
#include "quillrun/app/run/run_header.h"
#include "quillrun/app/shell/services.h"
#include "quillrun/objects/object_display.h"

namespace quillrun {

using quillrtf::RichTextDocument;
using quillrtf::RichTextPosition;

namespace {

// Parsed in place of a text that is empty or fails to parse, so that the object still has a
// document: one paragraph mark in Arial at 10 points (\fs counts half points).
constexpr char kDefaultDocument[] =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1036{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}"
    "{\\*\\generator Msftedit 5.41.15.1507;}\\viewkind4\\uc1\\pard\\f0\\fs20\\par}";
// Lies above the low 16 bits of the ink word, so the display pass has to test it separately; when
// set it rules out direct drawing even if the low word is 0.
constexpr uint32_t kInkAntialias = 0x20000000;
constexpr int32_t kDibSurfaceType = 2;
constexpr uint32_t kAppStretchedFlag = 0x10;  // application header flag: stretched to the window
// Tested in the run header's flags. Rectangles are scaled only when this flag and the
// application's flag above are both set.
constexpr uint32_t kRunStretchedFlag = 0x40;
// The frame window's message codes of the hook.
constexpr intptr_t kHandled = 4;

// A box held far inside the 32-bit range: positions wrap and sizes and
// rectangles may come from a position file, and a box that far out is off
// every screen either way. Held, the bars' and the view's arithmetic stays
// inside 32 bits.
constexpr int64_t kFarthest = int64_t{1} << 28;
// Limits a value to -268435456..268435456. The sum of two held values is at most 2^29 in size,
// which leaves room for the bar widths added or subtracted later.
int32_t Held(int64_t v) { return static_cast<int32_t>(std::clamp(v, -kFarthest, kFarthest)); }
// Each part is held before the addition, and a negative size becomes 0, so right is never less
// than left and bottom never less than top: left 10 with width -5 gives 10..10.
plat::Rect HeldBox(int64_t left, int64_t top, int64_t width, int64_t height) {
    const int32_t l = Held(left), t = Held(top);
    return {l, t, l + Held(std::max<int64_t>(width, 0)), t + Held(std::max<int64_t>(height, 0))};
}
// The object's display rectangle (window coordinates), held.
plat::Rect DisplayBox(const ObjectHeader& h) {
    // The subtraction is unsigned because a signed overflow would be undefined. Cast back, edges
    // 10 and 110 give 100, while reversed edges give a negative size that HeldBox turns into 0.
    return HeldBox(h.rectX1, h.rectY1, static_cast<int32_t>(static_cast<uint32_t>(h.rectX2) - static_cast<uint32_t>(h.rectX1)),
                   static_cast<int32_t>(static_cast<uint32_t>(h.rectY2) - static_cast<uint32_t>(h.rectY1)));
}

// Falls back to the current run header when the object is null or carries none. The result can
// still be null, so test it before use.
RunHeader* RunHeaderOf(ObjectRecord* object) {
    RunHeader* rh = object ? object->header.runHeader : nullptr;
    return rh ? rh : CurrentRunHeader();
}

cSurfaceHandle* LogicalScreen(ObjectRecord* object) {
    RunHeader* rh = RunHeaderOf(object);
    return rh && rh->frameWindowRecord ? Window_GetSurface(rh->frameWindowRecord, 0) : nullptr;
}

uint32_t AppCodePage() {
    ApplicationRecord* app = CurrentApplication();
    return app ? app->codePage : 0;
}

// A device context to read or measure with: the own surface's, else the
// logical screen's. Release it with ReleaseMeasureDC.
struct LentDC {
    plat::DC* dc = nullptr;
    // At most one of surface and window is set. It names the owner that ReturnDC must give the
    // context back to.
    cSurfaceHandle* surface = nullptr;
    WindowContext* window = nullptr;
};
// The own surface has priority, and its branch returns even if GetDC gave null, without trying the
// window. With neither a surface nor a frame window the context stays null, and ReturnDC then does
// nothing.
LentDC BorrowDC(ObjectRecord* object, FormattedTextBlock* b) {
    LentDC lent;
    if (b->surface) {
        lent.surface = b->surface;
        lent.dc = b->surface->GetDC();
        return lent;
    }
    RunHeader* rh = RunHeaderOf(object);
    if (rh && rh->frameWindowRecord) {
        lent.window = rh->frameWindowRecord;
        lent.dc = Window_GetDC(rh->frameWindowRecord);
    }
    return lent;
}
void ReturnDC(const LentDC& lent) {
    if (!lent.dc) return;
    if (lent.surface) lent.surface->ReleaseDC(lent.dc);
    else if (lent.window) Window_ReleaseDC(lent.window, lent.dc);
}

// The definition's block, or null when it does not hold its text whole.
const uint8_t* DefinitionBlock(const uint8_t* data, uint32_t size, uint32_t* textLength) {
    // The two bytes of the offset have to lie inside the definition before they are read.
    if (!data || size < kDefTypeDataOffset + 2) return nullptr;
    const uint32_t at = LoadLE16(data + kDefTypeDataOffset);
    // Offset 0 means that the definition has no block. The part up to the text must fit before the
    // length is read from it. The sums are 64-bit, so a length such as 0xFFFFFFFF exceeds the size
    // instead of wrapping to a small number.
    if (!at || uint64_t{at} + kFormattedDataText > size) return nullptr;
    const uint32_t length = LoadLE32(data + at + kFormattedDataLength);
    if (uint64_t{at} + kFormattedDataText + length > size) return nullptr;
    *textLength = length;
    // textLength has been written only on this path; a caller that gets null must not rely on it.
    return data + at;
}

// The shown section is clamped to the existing ones: with 3 sections, a value of 5 picks index 2.
// Without a section the rectangle is empty, which leaves nothing to scroll.
plat::Rect SectionRect(const RichTextDocument* d) {
    if (!d || d->sectionCount <= 0) return {};
    const int s = std::clamp<int>(d->shownSection, 0, d->sectionCount - 1);
    return d->sections[s].rect;
}

// Prefers the routine in the run header's service table and calls the built-in one directly only
// when the table has none.
void Redraw(ObjectRecord* object) {
    RunHeader* rh = RunHeaderOf(object);
    if (rh && rh->serviceTable.ServiceCallObjectRoutine)
        rh->serviceTable.ServiceCallObjectRoutine(object, 0, 0);
    else
        ServiceCallObjectRoutine(object, 0, 0);
}

// A new document with the object's settings.
RichTextDocument* NewDocument(ObjectRecord* object, FormattedTextBlock* b) {
    RichTextDocument* d = quillrtf::CreateRichTextDocument();
    if (!d) return nullptr;
    d->codePage = AppCodePage();
    const ObjectHeader& h = object->header;
    int32_t width = h.width, height = h.height;
    // Room for a bar is kept according to the options alone, since the text is not laid out yet
    // and nobody knows whether a bar is needed. The display pass later takes off the real bar
    // size, and only for bars that exist.
    if (b->options & kFormattedVerticalBar) width -= kFormattedBarReserve;
    if (b->options & kFormattedHorizontalBar) height -= kFormattedBarReserve;
    quillrtf::SetDocumentProperty(d, std::max(width, 0), std::max(height, 0), quillrtf::kPropertyViewSize);
    // The bar code tests the bar bits in the document's flags, not in the block's options, so the
    // options have to reach the document before UpdateFormattedTextScrollBars runs.
    quillrtf::SetDocumentProperty(d, b->options, 0, quillrtf::kPropertySetFlags);
    quillrtf::SetDocumentProperty(d, b->background, 0, quillrtf::kPropertyBackground);
    return d;
}

// Index 0 is the horizontal bar and index 1 the vertical one, here and wherever the windows array
// is used.
void MakeBar(ObjectRecord* object, FormattedTextBlock* b, int index, const plat::Rect& at, bool vertical) {
    RunHeader* rh = RunHeaderOf(object);
    plat::CreateWindowParams p;
    p.className = plat::kScrollBarClass;
    p.style = plat::style::Child | (vertical ? plat::sbs::Vertical : plat::sbs::Horizontal);
    p.x = at.left;
    p.y = at.top;
    // A provisional size. The resized bit makes the next display pass move the bar to its real
    // rectangle.
    p.width = 16;
    p.height = 16;
    p.parent = rh ? rh->frameWindow : nullptr;
    b->windows[index] = plat::CreateWindow(p);
    // A failed creation leaves the slot null, which UpdateFormattedTextScrollBars turns into its
    // -1 result.
    if (!b->windows[index]) return;
    if (rh && rh->serviceTable.ServiceSubclassObjectWindows)
        rh->serviceTable.ServiceSubclassObjectWindows(object, index, 0);
    else
        SubclassControlWindows(object, index, nullptr);
}

// The slot is cleared because a non-null entry means "this bar exists" to the layout, display and
// wheel code.
void DestroyBar(FormattedTextBlock* b, int index) {
    if (b->windows[index]) plat::DestroyWindow(b->windows[index]);
    b->windows[index] = nullptr;
}

} // namespace

// The block lies inside the object record itself, at typeDataOffset from its start, so it is not
// freed on its own. Objects of another type give null, which lets callers pass whatever object
// they meet.
FormattedTextBlock* FormattedTextOf(ObjectRecord* object) {
    return object && object->header.type == kFormattedTextType && object->header.typeDataOffset
               ? reinterpret_cast<FormattedTextBlock*>(reinterpret_cast<char*>(object) + object->header.typeDataOffset)
               : nullptr;
}

uint32_t FormattedTextRecordSize(const ObjectDefinition*) { return sizeof(FormattedTextBlock); }

// Returns 0 when the object ends up with a document and -1 otherwise. A text that cannot be parsed
// is no failure as long as the default document can be built. The sizes, options and bar metrics
// must be set before the load at the end, which uses them for the document and the bars.
intptr_t CreateFormattedText(ObjectRecord* object, uint8_t*, CreateObjectInfo*) {
    FormattedTextBlock* b = FormattedTextOf(object);
    if (!b) return -1;
    ObjectHeader& h = object->header;
    uint32_t length = 0;
    const uint8_t* block = DefinitionBlock(h.definitionData, h.definitionDataSize, &length);
    if (!block) return -1;
    // 1.
    h.width = static_cast<int16_t>(LoadLE16(block + kFormattedDataWidth));
    // The stored sizes are signed 16-bit values: 0xFFFF reads as -1, and such a size gets no
    // surface below.
    h.height = static_cast<int16_t>(LoadLE16(block + kFormattedDataHeight));
    b->options = LoadLE32(block + kFormattedDataOptions);
    b->background = LoadLE32(block + kFormattedDataColour);
    b->windowCount = 2;
    // The offset counts from the start of the object record, because typeDataOffset does too.
    h.controlWindows = static_cast<uint32_t>(h.typeDataOffset + offsetof(FormattedTextBlock, windowCount));
    // 2. The own surface with a display module.
    if (DisplayModuleInUse() && h.width > 0 && h.height > 0) {
        // The surface takes the depth of the logical screen, or 32 bits when there is no screen
        // yet.
        cSurfaceHandle* screen = LogicalScreen(object);
        cSurfaceHandle* prototype = nullptr;
        GetSurfacePrototype(&prototype, screen ? screen->GetDepth() : 32, kDibSurfaceType, 0);
        if (prototype) {
            if (cSurfaceHandle* s = NewSurfaceHandle()) {
                // A surface that could not be created is dropped and creation goes on. The display
                // pass then makes a temporary one each time it needs it.
                s->Create(h.width, h.height, prototype);
                if (s->IsValid()) b->surface = s;
                else FreeSurfaceHandle(s);
            }
        }
    }
    // 3.
    b->barWidth = plat::GetSystemMetric(plat::Metric::VScrollWidth);
    // The metrics have to be known before the load, because placing the bars subtracts them from
    // the box.
    b->barHeight = plat::GetSystemMetric(plat::Metric::HScrollHeight);
    // A starting value that differs from any ordinary position: an object at x = 100 is seen as
    // moved on the first handle pass and gets displayed.
    b->lastX = b->lastY = 0x7FFF;
    // 4.
    LoadFormattedText(object, reinterpret_cast<const char*>(block + kFormattedDataText), static_cast<int32_t>(length));
    return b->document ? 0 : -1;
}

// Returns 1 only if the given text itself was parsed; 0 can still leave the default document in
// place. The old document is freed first, so text must not point into it.
int LoadFormattedText(ObjectRecord* object, const char* text, int32_t length) {
    FormattedTextBlock* b = FormattedTextOf(object);
    if (!b) return 0;
    quillrtf::FreeRichTextDocument(b->document);
    b->document = NewDocument(object, b);
    if (!b->document) return 0;
    LentDC lent = BorrowDC(object, b);
    const int parsed = text && length > 0 ? quillrtf::ParseRtfIntoDocument(b->document, lent.dc, text, length) : 0;
    // A failed parse may have left the document half filled, so the default text goes into a new
    // one. The size less 1 leaves out the terminating zero.
    if (!parsed) {
        quillrtf::FreeRichTextDocument(b->document);
        b->document = NewDocument(object, b);
        if (b->document)
            quillrtf::ParseRtfIntoDocument(b->document, lent.dc, kDefaultDocument,
                                           static_cast<int32_t>(sizeof(kDefaultDocument) - 1));
    }
    ReturnDC(lent);
    // Assigned, not or-ed: a new document needs everything done again, whatever was pending. The
    // call below adds the bit that shows the bars.
    b->redraw = kFormattedRender | kFormattedMoved | kFormattedResized;
    UpdateFormattedTextScrollBars(object);
    // The flag follows the transparent option at every load, in both directions, so a value left
    // from before does not survive.
    if (b->options & kFormattedTransparent) object->header.flags |= kObjectSavesBackground;
    else object->header.flags &= ~kObjectSavesBackground;
    return parsed ? 1 : 0;
}

// Creates, updates or removes each bar by comparing the shown section's extent with the object's
// size. Returns -1 if a needed bar cannot be created, else 0. Call it after a change to the
// document's extent.
intptr_t UpdateFormattedTextScrollBars(ObjectRecord* object) {
    FormattedTextBlock* b = FormattedTextOf(object);
    if (!b || !b->document) return 0;
    RichTextDocument* d = b->document;
    const ObjectHeader& h = object->header;
    const plat::Rect extent = SectionRect(d);
    // These coordinates ignore the frame's scroll. They serve for creating the bars; the resized
    // bit set at the end makes the display pass work them out again from the display box.
    const plat::Rect box = HeldBox(h.x, h.y, h.width, h.height);
    // 1.
    if (d->flags & kFormattedVerticalBar)
        b->verticalBar = {box.right - b->barWidth, box.top, box.right, box.bottom};
    if (d->flags & kFormattedHorizontalBar)
        b->horizontalBar = {box.left, box.bottom - b->barHeight, box.right, box.bottom};
    // 2. Horizontal.
    if (d->flags & kFormattedHorizontalBar) {
        // The range is what does not fit: a text 500 wide in an object 200 wide scrolls from 0 to
        // 300. At 0 or below everything fits and the bar goes.
        const int32_t range = Held(int64_t{extent.Width()} - h.width);
        if (range <= 0) {
            DestroyBar(b, 0);
        } else {
            // The corner belongs to neither bar. With a bar height of 17, a vertical bar that
            // ended at 200 now ends at 183.
            b->verticalBar.bottom -= b->barHeight;
            if (!b->windows[0]) {
                MakeBar(object, b, 0, b->horizontalBar, false);
                if (!b->windows[0]) return -1;
            }
            plat::SetScrollRange(b->windows[0], 0, range, true);
            // Only the thumb is limited to the range here; the document's own scroll value stays
            // as it is.
            plat::SetScrollPos(b->windows[0], std::clamp(d->scrollX, 0, range), true);
            b->redraw |= kFormattedResized | kFormattedShowBars;
        }
    }
    // 3. Vertical.
    if (d->flags & kFormattedVerticalBar) {
        const int32_t range = Held(int64_t{extent.Height()} - h.height);
        if (range <= 0) {
            DestroyBar(b, 1);
        } else {
            // By now the horizontal bar may already exist, placed at full width. Its window gets
            // the shortened rectangle in the next display pass.
            b->horizontalBar.right -= b->barWidth;
            if (!b->windows[1]) {
                MakeBar(object, b, 1, b->verticalBar, true);
                if (!b->windows[1]) return -1;
            }
            plat::SetScrollRange(b->windows[1], 0, range, true);
            plat::SetScrollPos(b->windows[1], std::clamp(d->scrollY, 0, range), true);
        }
    }
    // 4.
    b->redraw |= kFormattedResized | kFormattedShowBars;
    return 0;
}

// Returns 2 when the object has to be displayed and 0 when nothing changed. It draws nothing
// itself: it records in the redraw bits what the display pass must do.
intptr_t HandleFormattedText(ObjectRecord* object) {
    FormattedTextBlock* b = FormattedTextOf(object);
    if (!b) return 0;
    const SpriteBlock* s = SpriteBlockOf(object);
    // Either flag hides the object, the sprite's state or the object's own. The bars are separate
    // windows, so they have to be hidden explicitly.
    const bool hidden = (s && (s->state & kSpriteStateHidden)) || (object->header.flags2 & kObject2TextHidden);
    const ObjectHeader& h = object->header;
    if (hidden) {
        for (plat::WindowTag* w : b->windows)
            if (w) plat::ShowWindow(w, plat::show::Hide);
        // Remembered so that the first pass after the object shows again asks for the bars as
        // well.
        b->barsShown = false;
    } else {
        // Displayed again only when its box on the screen changed (its place,
        // the frame's scroll, its size) or it shows again; otherwise the
        // sprite system redraws it when something below it is redrawn.
        RunHeader* rh = RunHeaderOf(object);
        // Worked out in 64 bits and in screen terms, since shownBox is the box of the last
        // display. An x of 300 with a hot spot of 20 and a frame scrolled by 100 gives 180.
        const int64_t left = int64_t{h.x} - h.hotSpotX - (rh ? rh->scrollX : 0);
        const int64_t top = int64_t{h.y} - h.hotSpotY - (rh ? rh->scrollY : 0);
        const plat::Rect box = HeldBox(left, top, h.width, h.height);
        if (box.left != b->shownBox.left || box.top != b->shownBox.top) b->redraw |= kFormattedMoved;
        if (box.Width() != b->shownBox.Width() || box.Height() != b->shownBox.Height())
            b->redraw |= kFormattedMoved | kFormattedResized;
        if (!b->barsShown) b->redraw |= kFormattedMoved | kFormattedResized | kFormattedShowBars;
    }
    // Bits left by other methods count too, for example after a load or an insertion.
    intptr_t result = b->redraw ? 2 : 0;
    // Compared as 16-bit values, the width that lastX and lastY are written with: an x of 65636
    // counts as 100.
    if (static_cast<int16_t>(h.x) != b->lastX || static_cast<int16_t>(h.y) != b->lastY) {
        b->lastX = static_cast<int16_t>(h.x);
        b->lastY = static_cast<int16_t>(h.y);
        b->redraw |= kFormattedMoved;
        result = 2;
    }
    return result;
}

// Turns frame coordinates into window coordinates in place, first taking off the scroll and then
// scaling. The order matters because the scroll is in unscaled units. A rectangle that already has
// the scroll taken off goes straight to the next function.
void FormattedTextToWindowRect(ObjectRecord* object, plat::Rect* r) {
    RunHeader* rh = RunHeaderOf(object);
    if (!r || !rh) return;
    r->left = Held(int64_t{r->left} - rh->scrollX);
    r->right = Held(int64_t{r->right} - rh->scrollX);
    r->top = Held(int64_t{r->top} - rh->scrollY);
    r->bottom = Held(int64_t{r->bottom} - rh->scrollY);
    FormattedTextScreenToWindowRect(object, r);
}

// Scales logical-screen coordinates to the client area when the window is stretched. In the other
// cases the rectangle stays as it was.
void FormattedTextScreenToWindowRect(ObjectRecord* object, plat::Rect* r) {
    RunHeader* rh = RunHeaderOf(object);
    if (!r || !rh) return;
    ApplicationRecord* app = rh->application ? rh->application : CurrentApplication();
    if (!(rh->runFlags & kRunStretchedFlag) || !app || !(app->header.flags1 & kAppStretchedFlag) || !rh->frameWindow)
        return;
    plat::Rect client;
    if (!plat::GetClientRect(rh->frameWindow, &client) || client.Width() <= 0 || client.Height() <= 0) return;
    SurfaceRect logical{};
    // The rectangle starts as zeros, so without a window record the size check below ends the
    // function.
    if (rh->frameWindowRecord) Window_GetLogicalRect(rh->frameWindowRecord, &logical);
    const int64_t lw = logical.right - logical.left, lh = logical.bottom - logical.top;
    if (lw <= 0 || lh <= 0) return; // no logical size: nothing to scale by
    // The factors have 16 fractional bits. A client width of 800 over a logical 640 gives 81920,
    // that is 1.25, and an edge at 10 becomes 12, the fraction being dropped.
    const int64_t fx = (int64_t{client.Width()} << 16) / lw, fy = (int64_t{client.Height()} << 16) / lh;
    r->left = static_cast<int32_t>((r->left * fx) >> 16);
    r->right = static_cast<int32_t>((r->right * fx) >> 16);
    r->top = static_cast<int32_t>((r->top * fy) >> 16);
    r->bottom = static_cast<int32_t>((r->bottom * fy) >> 16);
}

// Places the bars and the view first, then draws, because drawing relies on the document's view
// size and origin. The redraw bits choose the placing steps; the drawing is done on each call.
intptr_t DisplayFormattedText(ObjectRecord* object) {
    FormattedTextBlock* b = FormattedTextOf(object);
    if (!b || !b->document) return 0;
    RichTextDocument* d = b->document;
    const plat::Rect display = DisplayBox(object->header);
    // A box moved by another road (the frame scrolled, a size set) since the
    // last display is placed again.
    if (display.left != b->shownBox.left || display.top != b->shownBox.top) b->redraw |= kFormattedMoved;
    if (display.Width() != b->shownBox.Width() || display.Height() != b->shownBox.Height())
        b->redraw |= kFormattedMoved | kFormattedResized;
    // 1.
    if (b->redraw & (kFormattedMoved | kFormattedResized)) {
        b->verticalBar = {display.right - b->barWidth, display.top, display.right, display.bottom};
        b->horizontalBar = {display.left, display.bottom - b->barHeight, display.right, display.bottom};
        // The corner is cut only when both bars exist; a single bar runs the full length of its
        // side.
        if (b->windows[0] && b->windows[1]) {
            b->verticalBar.bottom -= b->barHeight;
            b->horizontalBar.right -= b->barWidth;
        }
        // The display box is on the logical screen: the frame's scroll is off it.
        FormattedTextScreenToWindowRect(object, &b->verticalBar);
        FormattedTextScreenToWindowRect(object, &b->horizontalBar);
    }
    // 2.
    if (b->redraw & kFormattedResized) {
        // The view is what the existing bars leave free: a box 200 wide with a vertical bar of 17
        // gives the text 183.
        int32_t width = display.Width(), height = display.Height();
        if (b->windows[1]) width -= b->barWidth;
        if (b->windows[0]) height -= b->barHeight;
        quillrtf::SetDocumentProperty(d, std::max(width, 0), std::max(height, 0), quillrtf::kPropertyViewSize);
        // The order matches the windows array, horizontal first.
        const plat::Rect* rects[2] = {&b->horizontalBar, &b->verticalBar};
        for (int i = 0; i < 2; ++i)
            if (b->windows[i])
                plat::MoveWindow(b->windows[i], rects[i]->left, rects[i]->top, rects[i]->Width(), rects[i]->Height(),
                                 true);
    }
    // 3.
    if (b->redraw & kFormattedMoved) {
        // The origin is the place on the logical screen. The surface path below swaps it for 0,0
        // for a moment and puts it back.
        quillrtf::SetDocumentProperty(d, display.left, display.top, quillrtf::kPropertyViewOrigin);
        const plat::Rect* rects[2] = {&b->horizontalBar, &b->verticalBar};
        for (int i = 0; i < 2; ++i)
            if (b->windows[i])
                plat::SetWindowPos(b->windows[i], nullptr, rects[i]->left, rects[i]->top, 0, 0,
                                   plat::swp::NoSize | plat::swp::NoZOrder | plat::swp::NoActivate);
    }
    // 4.
    if (b->redraw & kFormattedShowBars) {
        // ShowNA shows the bars without activating them, so the focus stays where it is.
        for (plat::WindowTag* w : b->windows)
            if (w) plat::ShowWindow(w, plat::show::ShowNA);
        b->barsShown = true;
    }
    // The handle pass and the next display compare against this box to find out whether anything
    // moved.
    b->shownBox = display;
    // 5. Render.
    const SpriteBlock* s = SpriteBlockOf(object);
    const uint32_t ink = s ? s->inkEffect : 0;
    cSurfaceHandle* screen = LogicalScreen(object);
    // The sum equals a bitwise or only as long as no two of these values share a bit; keep that in
    // mind when adding a redraw bit.
    const uint32_t flags = b->redraw + quillrtf::kDrawText + quillrtf::kDrawClip + quillrtf::kDrawBackground;
    // Direct drawing is possible only without a display module and with a plain ink. Every other
    // case needs the text on a surface first, since the ink is applied by the blit.
    if (!DisplayModuleInUse() && (ink & 0xFFFF) == 0 && !(ink & kInkAntialias)) {
        LentDC lent = BorrowDC(object, b);
        if (lent.dc) quillrtf::DrawRichTextDocument(d, lent.dc, flags);
        ReturnDC(lent);
    } else if (screen) {
        cSurfaceHandle* target = b->surface;
        bool temporary = false;
        // Without an own surface a temporary one of the view's size is made. An empty view gets
        // none, and nothing is drawn for it.
        if (!target && d->view.Width() > 0 && d->view.Height() > 0) {
            cSurfaceHandle* prototype = nullptr;
            GetSurfacePrototype(&prototype, screen->GetDepth(), kDibSurfaceType, 0);
            if (prototype && (target = NewSurfaceHandle())) {
                target->Create(d->view.Width(), d->view.Height(), prototype);
                if (!target->IsValid()) {
                    FreeSurfaceHandle(target);
                    target = nullptr;
                }
                temporary = target != nullptr;
            }
        }
        if (target) {
            // The surface is kept from one display to the next, so the last picture must be wiped.
            // The same colour is declared transparent when the option asks for it, and the blit is
            // told to use it.
            target->Fill(b->background);
            if (b->options & kFormattedTransparent) target->SetTransparentColor(b->background);
            // Saved because a surface starts at 0,0 and not at the object's place. A view at left
            // 50 is drawn at 0, and the blit puts it at 50.
            const plat::Rect view = d->view;
            quillrtf::SetDocumentProperty(d, 0, 0, quillrtf::kPropertyViewOrigin);
            RunHeader* rh = RunHeaderOf(object);
            quillrtf::SetDocumentProperty(d, reinterpret_cast<intptr_t>(rh ? rh->palette : nullptr), 0,
                                          quillrtf::kPropertyPalette);
            // Stays 8 unless the low four bits of the screen mode word are 3 and a library context
            // exists; then the colour is taken from the palette.
            uint32_t fallback = 8;
            ApplicationRecord* app = CurrentApplication();
            if (app && app->libraryContext && (ScreenModeWord() & 0xF) == 3)
                fallback = App_GetPaletteColor(app->libraryContext, ScreenModeWord(),
                                               App_GetPaletteColorIndex(app->libraryContext));
            quillrtf::SetDocumentProperty(d, fallback, 0, quillrtf::kPropertyFallbackColour);
            if (plat::DC* dc = target->GetDC()) {
                quillrtf::DrawRichTextDocument(d, dc, flags);
                // The context goes back before the blit reads the surface.
                target->ReleaseDC(dc);
            }
            quillrtf::SetDocumentProperty(d, view.left, view.top, quillrtf::kPropertyViewOrigin);
            target->BlitAt(screen, view.left, view.top, (b->options & kFormattedTransparent) ? 1 : 0, ink & 0xFFFF,
                           s ? s->inkParameter : 0, (ink & kInkAntialias) ? 1 : 0);
            // Only the temporary surface is released; the object's own one belongs to the block
            // until KillFormattedText.
            if (temporary) FreeSurfaceHandle(target);
        }
    }
    // 6.
    RunHeader* rh = RunHeaderOf(object);
    if (rh && rh->frameWindowRecord) {
        // The rectangle covers the text view without the bars, which are windows of their own.
        SurfaceRect update{d->view.left, d->view.top, d->view.right, d->view.bottom};
        Window_AddUpdateRect(rh->frameWindowRecord, &update);
    }
    // Cleared last: up to here the bits steer the steps above. An early return for lack of a
    // document leaves them pending.
    b->redraw = 0;
    return 0;
}

// Releases what the block owns and clears each pointer, so that a second call finds nothing left
// to free. The block itself goes with the object record.
intptr_t KillFormattedText(ObjectRecord* object, intptr_t) {
    FormattedTextBlock* b = FormattedTextOf(object);
    if (!b) return 0;
    DestroyBar(b, 0);
    DestroyBar(b, 1);
    quillrtf::FreeRichTextDocument(b->document);
    b->document = nullptr;
    if (b->surface) FreeSurfaceHandle(b->surface);
    b->surface = nullptr;
    return 0;
}

namespace {

// The bar that the wheel moves for a point of the screen (a message's
// lParam): the vertical bar (else the horizontal one) of the formatted-text
// object whose box, bars included, holds the point; null when none does.
plat::WindowTag* BarUnderWheel(RunHeader* rh, intptr_t lParam) {
    if (!rh || !rh->objectList || !rh->frameWindow) return nullptr;
    // Each half of lParam is sign-extended, because a screen left of or above the main one has
    // negative coordinates: 0xFFF6 means -10.
    plat::Point p{static_cast<int16_t>(lParam & 0xFFFF), static_cast<int16_t>((lParam >> 16) & 0xFFFF)};
    if (!plat::ScreenToClient(rh->frameWindow, &p)) return nullptr;
    // Goes over the whole capacity, so slots may be empty; FormattedTextOf gives null for those.
    // The first matching object in list order wins, whatever lies on top.
    for (int32_t e = 0; e < rh->objectCapacity; ++e) {
        ObjectRecord* object = rh->objectList[e].object;
        FormattedTextBlock* b = FormattedTextOf(object);
        // The type number alone is not enough, so the identifier is compared as well.
        if (!b || !b->document || object->header.identifier != kFormattedTextIdentifier) continue;
        plat::WindowTag* bar = b->windows[1] ? b->windows[1] : b->windows[0];
        // A hidden bar takes no wheel, which also passes over hidden objects.
        if (!bar || !plat::IsWindowVisible(bar)) continue;
        plat::Rect box = DisplayBox(object->header);
        // The point is in client pixels, so the box must be scaled the same way before the test.
        FormattedTextScreenToWindowRect(object, &box);
        if (box.Contains(p)) return bar;
    }
    return nullptr;
}

} // namespace

intptr_t FormattedTextScrollHandler(RunHeader* runHeader, plat::WindowTag*, uint32_t message, uintptr_t wParam,
                                    intptr_t lParam) {
    if (message == plat::msg::MouseWheel) {
        // The wheel over the text or its bars scrolls it as the bar would.
        plat::WindowTag* bar = BarUnderWheel(runHeader ? runHeader : CurrentRunHeader(), lParam);
        // Returning 0 means that the message was not used here; kHandled means that it was.
        if (!bar) return 0;
        plat::SendMessage(bar, message, wParam, lParam);
        return kHandled;
    }
    if (message != plat::msg::HScroll && message != plat::msg::VScroll) return 0;
    auto* bar = reinterpret_cast<plat::WindowTag*>(lParam);
    // A scroll message without a control in lParam comes from a window's own bars, not from one of
    // these.
    if (!bar) return 0;
    ObjectRecord* object = ControlWindowOwner(bar);
    if (!object || object->header.identifier != kFormattedTextIdentifier) return 0;
    FormattedTextBlock* b = FormattedTextOf(object);
    if (!b || !b->document) return 0;
    RichTextDocument* d = b->document;
    const bool horizontal = message == plat::msg::HScroll;
    const int32_t current = horizontal ? d->scrollX : d->scrollY;
    const int32_t step = horizontal ? kFormattedLineStepX : kFormattedLineStepY;
    // A page is the object's full size, the same measure that the bar's range is built from.
    const int64_t page = horizontal ? object->header.width : object->header.height;
    // Kept in 64 bits so that a large page or step cannot overflow before the clamp.
    int64_t position = current;
    switch (wParam & 0xFFFF) {
    case plat::sb::LineUp: position = current - step; break;
    case plat::sb::LineDown: position = current + step; break;
    case plat::sb::PageUp: position = current - page; break;
    case plat::sb::PageDown: position = current + page; break;
    case plat::sb::ThumbPosition:
    case plat::sb::ThumbTrack: position = plat::ScrollMessagePosition(wParam); break;
    // Codes that move nothing, such as the end of scrolling, keep the position; the message still
    // counts as handled.
    default: break;
    }
    const plat::Rect extent = SectionRect(d);
    // The same limit as the bar's range. With 500 of text in a height of 200, a page down from 250
    // aims at 450 and stops at 300.
    const int64_t most = std::max<int64_t>(0, (horizontal ? extent.Width() : extent.Height()) - page);
    position = std::clamp<int64_t>(position, 0, most);
    // At either end of the range nothing changes, so nothing is redrawn.
    if (position != current) {
        // The document's scroll is set first, because the drawing further down already uses it.
        quillrtf::SetDocumentProperty(d, static_cast<intptr_t>(position), 0,
                                      horizontal ? quillrtf::kPropertyScrollX : quillrtf::kPropertyScrollY);
        plat::SetScrollPos(bar, static_cast<int32_t>(position), true);
        Redraw(object);
        // Shown at once. While a bar is held the run stands still and no
        // display pass comes: the object is drawn now on its background, as
        // the pass draws it, so that the text follows the thumb, the arrows
        // and the wheel.
        RunHeader* rh = RunHeaderOf(object);
        if (rh && rh->pauseDepth > 0) {
            // The background has to come back first; otherwise the text would be drawn over its
            // old picture.
            RestoreObjectBackground(object);
            RunTypeDisplay(object);
        }
        if (rh && rh->frameWindowRecord) Window_Present(rh->frameWindowRecord);
    }
    return kHandled;
}

// Returns the file's bytes in a malloc buffer that the caller must release with free. No
// terminating zero is added, so the size has to travel with it. A missing name, a file that is
// empty or too long, or a failed read gives null and size 0.
char* ReadWholeFile(const char16_t* name, uint32_t* size) {
    if (size) *size = 0;
    if (!name || !*name) return nullptr;
    uint32_t length = 0;
    const intptr_t file = ServiceOpenFileW(name, &length, 0);
    if (file == -1) return nullptr;
    char* buffer = nullptr;
    // The upper limit keeps the length within a positive int32_t, the type in which the load and
    // insert functions take it.
    if (length > 0 && length <= 0x7FFFFFFF) {
        buffer = static_cast<char*>(std::malloc(length));
        if (buffer && File_Read(static_cast<int>(file), buffer, length) != 0) {
            std::free(buffer);
            buffer = nullptr;
        }
    }
    // Reached on every path once the file is open, including failed allocation and failed reading.
    ServiceCloseFile(file);
    if (buffer && size) *size = length;
    return buffer;
}

// Tries the text as RTF and takes it as plain text if that fails. Returns 1 only if the insertion
// itself succeeded; null or empty text gives 0 and changes nothing.
int InsertIntoFormattedText(ObjectRecord* object, const char* text, int32_t length, const RichTextPosition& position) {
    FormattedTextBlock* b = FormattedTextOf(object);
    if (!b || !b->document || !text || length <= 0) return 0;
    LentDC lent = BorrowDC(object, b);
    RichTextDocument* inserted = quillrtf::CreateRtfDocument(b->document, lent.dc, text, length);
    if (!inserted) inserted = quillrtf::CreatePlainTextDocument(b->document, lent.dc, text, length);
    int result = 0;
    if (inserted) {
        result = quillrtf::InsertRichTextDocument(b->document, lent.dc, position, inserted) ? 1 : 0;
        b->redraw = kFormattedRender | kFormattedMoved | kFormattedResized;
        // The temporary document is released through the variant that leaves its tables alone, not
        // through the full release used for the object's own document.
        quillrtf::FreeDocumentWithoutTables(inserted);
    }
    ReturnDC(lent);
    // The insertion may have changed the extent, so the bars are checked again, after the borrowed
    // context has gone back.
    if (inserted) UpdateFormattedTextScrollBars(object);
    return result;
}

// Applies one change to each of the document's ranges and leaves the area they cover in
// changedRect, an empty rectangle if nothing changed. It sets no redraw bit and does not touch the
// bars.
void FormattedTextApplyFormatChange(ObjectRecord* object, const quillrtf::FormatChange& change) {
    FormattedTextBlock* b = FormattedTextOf(object);
    if (!b || !b->document) return;
    RichTextDocument* d = b->document;
    LentDC lent = BorrowDC(object, b);
    quillrtf::SetDcDefaults(d, lent.dc);
    plat::Rect all{};
    for (int32_t i = 0; i < d->rangeCount; ++i) {
        plat::Rect changed{};
        if (quillrtf::ApplyFormatChangeToRange(d, &changed, d->ranges[i], change)) {
            // The first changed rectangle is taken whole. Joined with the empty starting one, a
            // change at 50..90 would grow to 0..90.
            if (all.Width() <= 0 && all.Height() <= 0) all = changed;
            else all = {std::min(all.left, changed.left), std::min(all.top, changed.top),
                        std::max(all.right, changed.right), std::max(all.bottom, changed.bottom)};
        }
    }
    // Undoes SetDcDefaults, and must do so before the context returns to its owner.
    quillrtf::RestoreDc(d);
    ReturnDC(lent);
    d->changedRect = all;
}

// --------------------------------------------------------------- search

namespace {

// Works on single bytes. From 0xC0 upwards they count as letters, which is where Windows-1252 has
// its accented ones.
bool AlphaNumeric(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0xC0;
}
unsigned char Lower(unsigned char c) {
    // In this range upper and lower case lie 32 apart: 0xC9 becomes 0xE9. 0xD7 is the
    // multiplication sign and has no lower case.
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<unsigned char>(c + 32);
    return c;
}
// Reads exactly n bytes of both texts, so the caller must make sure that they are there.
bool SameText(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (Lower(static_cast<unsigned char>(a[i])) != Lower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

bool AddRange(RichTextDocument* d, const quillrtf::RichTextRange& range) {
    void* grown = std::realloc(d->ranges, sizeof(quillrtf::RichTextRange) * (static_cast<size_t>(d->rangeCount) + 1));
    // After a failed realloc the old array is still valid and stays in the document. After a
    // successful one it may have moved, so do not keep pointers into ranges across this call.
    if (!grown) return false;
    d->ranges = static_cast<quillrtf::RichTextRange*>(grown);
    d->ranges[d->rangeCount++] = range;
    return true;
}

} // namespace

// Resumes at the place stored in the document and returns 1 if something was found. Mode 2
// collects all the hits to the end; other modes stop at the first. Hits are appended to ranges,
// and older entries stay. Each word is searched by itself, so a text that spans two words is not
// found.
int FormattedTextSearch(RichTextDocument* d) {
    if (!d) return 0;
    const size_t n = std::strlen(d->searchText);
    if (n == 0) return 0;
    int found = 0;
    int16_t s = d->searchSection;
    int32_t p = d->searchParagraph;
    int16_t w = d->searchWord;
    // The stored paragraph and word count only for the first round; each further section starts
    // again from 0.
    for (; s < d->sectionCount; ++s, p = 0, w = 0) {
        quillrtf::RichTextSection& section = d->sections[s];
        for (; p < section.paragraphCount; ++p, w = 0) {
            quillrtf::RichTextParagraph& para = section.paragraphs[p];
            for (; w < para.wordCount; ++w) {
                const quillrtf::RichTextWord& word = para.words[w];
                // Passes over words that are too short for the text or that reach outside the
                // paragraph's characters, which keeps the comparison below inside the buffer.
                if (word.length < static_cast<int32_t>(n) || word.start < 0 || word.start + word.length > para.textLength)
                    continue;
                const char* text = para.text + word.start;
                bool hit = false;
                for (size_t at = 0; at + n <= static_cast<size_t>(word.length) && !hit; ++at) {
                    if (!SameText(text + at, d->searchText, n)) continue;
                    if (!d->searchWholeWords) {
                        hit = true;
                        break;
                    }
                    // As a whole word the text must stand at the very start; a match further in
                    // does not count.
                    if (at != 0) continue;
                    size_t lead = 0;
                    while (lead < static_cast<size_t>(word.length) && AlphaNumeric(static_cast<unsigned char>(text[lead])))
                        ++lead;
                    // The leading run of letters and digits must be exactly as long as the text:
                    // "cat" matches the word "cat," (run of 3) but not "cats" (run of 4).
                    hit = lead == n;
                }
                if (!hit) continue;
                quillrtf::RichTextRange range;
                range.start = {s, p, 0, w, word.start};
                range.end = {s, p, 0, w, static_cast<int16_t>(word.start + n)};
                range.start.line = static_cast<int16_t>(quillrtf::LineAtChar(para, word.start));
                range.end.line = range.start.line;
                AddRange(d, range);
                found = 1;
                if (d->searchMode != 2) {
                    // The next word, or the next paragraph's first of the same section.
                    if (w + 1 < para.wordCount) {
                        d->searchSection = s;
                        d->searchParagraph = p;
                        d->searchWord = static_cast<int16_t>(w + 1);
                    } else {
                        d->searchSection = s;
                        // This may equal the paragraph count. The next call then leaves the
                        // paragraph loop at once and goes on with the following section from 0.
                        d->searchParagraph = p + 1;
                        d->searchWord = 0;
                    }
                    return 1;
                }
            }
        }
    }
    // Stored past the last section, so that another call finds nothing until the starting place is
    // set again.
    d->searchSection = d->sectionCount;
    d->searchParagraph = 0;
    d->searchWord = 0;
    return found;
}

// ------------------------------------------------------------- numbering

namespace {

// Visits paragraphs in order; the visitor answers true to stop.
template <class Visit> bool EachParagraph(const RichTextDocument* d, Visit visit) {
    if (!d) return false;
    // Returns true as soon as a visitor stops, and false when all paragraphs were seen; the
    // functions below pass this on as found or not found.
    for (int16_t s = 0; s < d->sectionCount; ++s)
        for (int32_t p = 0; p < d->sections[s].paragraphCount; ++p)
            if (visit(s, p, d->sections[s].paragraphs[p])) return true;
    return false;
}

} // namespace

// Turns a word number that counts from 0 through the whole document into a position. With
// paragraphs of 5 and 3 words, number 6 becomes paragraph 1, word 1. A number past the end gives
// false and leaves out untouched.
bool WordPosition(const RichTextDocument* d, int32_t n, RichTextPosition* out) {
    if (n < 0) return false;
    return EachParagraph(d, [&](int16_t s, int32_t p, const quillrtf::RichTextParagraph& para) {
        if (n >= para.wordCount) {
            n -= para.wordCount;
            return false;
        }
        const quillrtf::RichTextWord& word = para.words[n];
        *out = {s, p, static_cast<int16_t>(quillrtf::LineAtChar(para, word.start)), static_cast<int16_t>(n), word.start};
        return true;
    });
}

// Counts lines as WordPosition counts words: the lines of each paragraph passed are taken off
// until n falls inside one.
bool LinePosition(const RichTextDocument* d, int32_t n, RichTextPosition* out) {
    if (n < 0) return false;
    return EachParagraph(d, [&](int16_t s, int32_t p, const quillrtf::RichTextParagraph& para) {
        if (n >= para.lineCount) {
            n -= para.lineCount;
            return false;
        }
        const quillrtf::RichTextLine& line = para.lines[n];
        const int16_t first = line.firstWord;
        // A line whose first word is not a valid index gets character 0 instead of a read outside
        // the word array.
        const int16_t character = first >= 0 && first < para.wordCount ? para.words[first].start : 0;
        *out = {s, p, static_cast<int16_t>(n), first, character};
        return true;
    });
}

bool ParagraphPosition(const RichTextDocument* d, int32_t n, RichTextPosition* out) {
    if (n < 0) return false;
    return EachParagraph(d, [&](int16_t s, int32_t p, const quillrtf::RichTextParagraph&) {
        // Passes over n paragraphs and stops at the next one, so n = 2 gives the third.
        if (n-- > 0) return false;
        *out = {s, p, 0, 0, 0};
        return true;
    });
}

// The way back from a position to document-wide numbers: word 1 of a paragraph that follows one of
// 5 words is number 6. Each output may be null. If no paragraph matches, the results are the
// document's totals.
void PositionToIndexes(const RichTextDocument* d, const RichTextPosition& position, int32_t* word, int32_t* line,
                       int32_t* paragraph) {
    int32_t words = 0, lines = 0, paragraphs = 0;
    EachParagraph(d, [&](int16_t s, int32_t p, const quillrtf::RichTextParagraph& para) {
        if (s == position.section && p == position.paragraph) {
            words += position.word;
            lines += position.line;
            return true;
        }
        words += para.wordCount;
        lines += para.lineCount;
        ++paragraphs;
        return false;
    });
    if (word) *word = words;
    if (line) *line = lines;
    if (paragraph) *paragraph = paragraphs;
}

// Adds fixed costs per item and does not measure the memory really allocated. One section with one
// paragraph of 1 line, 2 words, 1 run and 10 characters gives 644 + 24 + 284 + 16 + 24 + 28 + 10 =
// 1030.
int32_t FormattedTextDocumentBytes(const RichTextDocument* d) {
    if (!d) return 0;
    int64_t total = 644;
    for (int16_t s = 0; s < d->sectionCount; ++s) {
        total += 24;
        const quillrtf::RichTextSection& section = d->sections[s];
        for (int32_t p = 0; p < section.paragraphCount; ++p) {
            const quillrtf::RichTextParagraph& para = section.paragraphs[p];
            total += 284 + 16 * int64_t{para.lineCount} + 12 * int64_t{para.wordCount} + 28 * int64_t{para.runCount} +
                     para.textLength;
        }
    }
    // Summed in 64 bits and capped, so a huge document reports the largest int32_t and not a
    // negative number.
    return static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
}

// ------------------------------------------------------------ positions

intptr_t WriteFormattedTextState(ObjectRecord* object, int32_t file) {
    FormattedTextBlock* b = FormattedTextOf(object);
    // Without a document nothing is written and the call still succeeds. ReadFormattedTextState
    // does likewise and reads nothing in that case.
    if (!b || !b->document) return 1;
    uint8_t bytes[12];
    // Twelve bytes, little-endian: horizontal scroll at 0, vertical scroll at 4, zoom at 8. The
    // reader relies on exactly this layout.
    StoreLE32(bytes, static_cast<uint32_t>(b->document->scrollX));
    StoreLE32(bytes + 4, static_cast<uint32_t>(b->document->scrollY));
    StoreLE32(bytes + 8, static_cast<uint32_t>(b->document->zoom));
    return File_Write(file, bytes, sizeof(bytes)) == 0 ? 1 : 0;
}

intptr_t ReadFormattedTextState(ObjectRecord* object, int32_t file) {
    FormattedTextBlock* b = FormattedTextOf(object);
    if (!b || !b->document) return 1;
    uint8_t bytes[12];
    // File_Read answers 0 for success, so a short or failed read returns 0 here and leaves the
    // document unchanged.
    if (File_Read(file, bytes, sizeof(bytes)) != 0) return 0;
    // The zoom first: it rescales the scroll positions, which then come back as saved.
    kFormattedTextActions[82 - kFormattedTextFirstRoutine](object, static_cast<int32_t>(LoadLE32(bytes + 8)), 0);
    // The table starts at kFormattedTextFirstRoutine, which is why that number is subtracted.
    // Routine 80 gets the saved horizontal scroll and routine 81 the vertical one.
    kFormattedTextActions[80 - kFormattedTextFirstRoutine](object, static_cast<int32_t>(LoadLE32(bytes)), 0);
    kFormattedTextActions[81 - kFormattedTextFirstRoutine](object, static_cast<int32_t>(LoadLE32(bytes + 4)), 0);
    return 1;
}

} // namespace quillrun
