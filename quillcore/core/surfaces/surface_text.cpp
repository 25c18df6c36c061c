// Text onto surfaces (the text slots of the software classes and the
// handle's text members). Plain text goes straight into the surface's device
// context; text with an ink effect or blit flags is drawn into a work surface
// whose background is its transparent colour and blitted with the effect.
#include <algorithm>
#include <string>

#include "platform/draw/draw.h"
#include "quillcore/core/base/edge.h"
#include "quillcore/core/base/text.h"
#include "quillcore/core/surfaces/blit/surface_blit.h"
#include "quillcore/core/surfaces/surface.h"

namespace {


// An ink effect as the blits see it once normalised.
struct Ink {
    // Set when NormaliseInkEffect answers false; the text calls then answer 1 without touching the
    // surface.
    bool drawNothing = false;
    int32_t effect = 0;
    uintptr_t parameter = 0;
};

// Both text paths normalise before they choose a route, so an ink word that reduces to effect 0
// needs no work surface when the blit flags are 0 too.
Ink NormaliseInk(uint32_t inkEffect, uintptr_t parameter) {
    Ink ink;
    ink.drawNothing = !NormaliseInkEffect(inkEffect, parameter, &ink.effect, &ink.parameter);
    return ink;
}

// The 8-bit text of a call as UTF-16, through the library code page; a
// negative length means up to the terminator.
std::u16string Widen(const char* text, int32_t length) {
    if (!text) return {};
    // A counted text needs no terminator: exactly length bytes are copied and std::string adds
    // one. "Hello" with length 3 is converted as "Hel".
    std::string narrow = length < 0 ? std::string(text) : std::string(text, static_cast<size_t>(length));
    // Only a pointer is handed over, not the length, so a zero byte inside a counted text has no
    // count to carry the conversion past it.
    char16_t* wide = ToWide(narrow.c_str(), kLibraryCodePage);
    std::u16string out = wide ? std::u16string(wide) : std::u16string();
    // The converted text is already copied into out, so the library's buffer can go before the
    // return.
    FreeConvertedString(wide);
    return out;
}

// Copies nothing: the view points into the caller's text, which must stay alive and unchanged
// until the drawing call returns. A length of 0 or more is taken as it is, without looking for a
// terminator.
std::u16string_view View(const char16_t* text, int32_t length) {
    if (!text) return {};
    return length < 0 ? std::u16string_view(text) : std::u16string_view(text, static_cast<size_t>(length));
}

// Selects what a text call needs into a device context and puts it back.
class TextState {
public:
    // With a null font the context keeps the font it already has. The transparent back mode leaves
    // the pixels between the glyph strokes as they are, which the work surface relies on to keep
    // its background colour there.
    TextState(SurfaceDC dc, SurfaceFont font, uint32_t colour) : dc_(dc) {
        if (font) {
            oldFont_ = plat::Select(dc, font);
            fontSelected_ = true;
        }
        oldMode_ = plat::SetBackMode(dc, plat::kBackTransparent);
        oldColour_ = plat::SetTextColour(dc, colour);
    }
    // Needs the context still held, so the object must be destroyed before ReleaseDC. An old mode
    // of 0 is not put back.
    ~TextState() {
        plat::SetTextColour(dc_, oldColour_);
        if (oldMode_) plat::SetBackMode(dc_, oldMode_);
        if (fontSelected_) plat::Select(dc_, oldFont_);
    }

private:
    SurfaceDC dc_;
    SurfaceFont oldFont_ = nullptr;
    // Kept apart from oldFont_, so that a null answer from Select is not mistaken for no font
    // having been selected.
    bool fontSelected_ = false;
    int oldMode_ = 0;
    uint32_t oldColour_ = 0;
};

// Draws or measures through the surface's own device context. The rectangle goes both ways:
// DrawTextBox may change the box, and the result is copied back to the caller, which is how a
// kTextCalcRect call delivers its measurement.
intptr_t DirectDrawText(cSurfaceImplementation* s, std::u16string_view text, SurfaceRect* rect, uint32_t format,
                        uint32_t colour, SurfaceFont font, int32_t leftMargin, int32_t rightMargin,
                        int32_t tabLength) {
    SurfaceDC dc = s->GetDC();
    if (!dc) return 0;
    intptr_t answer = 0;
    {
        // The inner block ends this object's life before ReleaseDC below, so that the old font,
        // mode and colour return to a context that is still held.
        TextState state(dc, font, colour);
        plat::TextBoxParams params;
        params.tabLength = tabLength;
        params.leftMargin = leftMargin;
        params.rightMargin = rightMargin;
        // Without a rectangle the text call gets an all-zero box, and whatever it writes there is
        // dropped.
        plat::Rect box{};
        if (rect) box = {rect->left, rect->top, rect->right, rect->bottom};
        answer = plat::DrawTextBox(dc, text, &box, format, &params);
        if (rect) *rect = {box.left, box.top, box.right, box.bottom};
    }
    s->ReleaseDC(dc);
    return answer;
}

intptr_t DirectTextOut(cSurfaceImplementation* s, std::u16string_view text, int32_t x, int32_t y,
                       uint32_t alignment, const SurfaceRect* clip, uint32_t colour, SurfaceFont font) {
    SurfaceDC dc = s->GetDC();
    if (!dc) return 0;
    intptr_t answer = 0;
    {
        TextState state(dc, font, colour);
        // The alignment is not part of TextState, so it is saved here and put back by hand before
        // the block ends.
        const uint32_t previous = plat::SetTextAlign(dc, alignment);
        plat::Rect box{};
        if (clip) box = {clip->left, clip->top, clip->right, clip->bottom};
        // The clip flag and the box go together: without a clip rectangle the flag word is 0 and
        // the box pointer null.
        answer = plat::DrawTextAt(dc, x, y, clip ? uint32_t{plat::kTextOutClipped} : 0u, clip ? &box : nullptr, text);
        plat::SetTextAlign(dc, previous);
    }
    s->ReleaseDC(dc);
    return answer;
}

// A work surface of the rectangle's size filled with the background colour,
// which becomes its transparent colour; null when none can be made.
cSurfaceImplementation* TextWorkSurface(cSurfaceImplementation* s, const SurfaceRect& rect, uint32_t background) {
    // The sides are subtracted in 64 bits because the difference of two 32-bit edges can overflow:
    // left -2000000000 and right 2000000000 give 4000000000, which is then refused as above
    // INT32_MAX. Empty and inverted rectangles are refused as well.
    const int64_t w = int64_t{rect.right} - rect.left, h = int64_t{rect.bottom} - rect.top;
    if (w < 1 || h < 1 || w > INT32_MAX || h > INT32_MAX) return nullptr;
    cSurfaceImplementation* work = s->NewInstance(static_cast<int32_t>(w), static_cast<int32_t>(h));
    if (!work) return nullptr;
    // The fill and the transparent colour must be the same value: pixels that the text leaves
    // alone then count as transparent in the later blit.
    work->FillRect(0, 0, work->width, work->height, background);
    work->SetTransparentColor(background);
    return work;
}

// Blits the work surface to the rectangle's corner (less the device origin)
// with the effect, and deletes it.
void BlitTextWork(cSurfaceImplementation* s, cSurfaceImplementation* work, const SurfaceRect& rect, const Ink& ink,
                  uint32_t flags) {
    const uint32_t origin = static_cast<uint32_t>(s->GetDeviceOrigin());
    // The origin packs two signed 16-bit numbers, x in the low half and y in the high half.
    // 0xFFF60005 gives ox 5 and oy -10, so a rectangle corner at (20, 30) is blitted to (15, 40).
    // Without the int16_t casts, -10 would be read as 65526.
    const int32_t ox = static_cast<int16_t>(origin & 0xFFFF), oy = static_cast<int16_t>(origin >> 16);
    work->Blit(s, rect.left - ox, rect.top - oy, 0, 0, work->width, work->height, 1,
               static_cast<uint32_t>(ink.effect), ink.parameter, flags);
    // The caller's pointer is dead after this, so anything needed from the work surface must be
    // read before the call.
    work->Delete();
}

// Takes the text in both forms: the wide one for the direct route, the narrow one for a work
// surface's own DrawTextA. The answer is 0 for a bad effect code, a missing rectangle or no work
// surface, 1 when the ink draws nothing, and otherwise what the text call gave.
intptr_t DrawTextCommon(cSurfaceImplementation* s, bool wide, std::u16string_view text, const char* narrow,
                        int32_t length, SurfaceRect* rect, uint32_t format, uint32_t colour, SurfaceFont font,
                        uint32_t inkEffect, uintptr_t inkParameter, uint32_t flags, int32_t leftMargin,
                        int32_t rightMargin, int32_t tabLength) {
    if ((inkEffect & INK_EFFECT_CODE_MASK) >= INK_EFFECT_CODES) return 0;
    const Ink ink = NormaliseInk(inkEffect, inkParameter);
    if (ink.drawNothing) return 1;
    // Measuring puts no pixels down and must write the caller's rectangle, so it goes direct
    // whatever the ink and flags are.
    if ((format & plat::kTextCalcRect) || (ink.effect == 0 && flags == 0))
        return DirectDrawText(s, text, rect, format, colour, font, leftMargin, rightMargin, tabLength);
    // The work surface takes its size from the rectangle, so this route cannot do without one.
    if (!rect) return 0;

    // Flipping all 24 colour bits gives a background that cannot equal the text colour, which
    // would make the text itself transparent: 0x0000FF gives 0xFFFF00. Black would give 0xFFFFFF
    // but takes 8 instead.
    const uint32_t background = colour == 0 ? 8 : (colour ^ 0xFFFFFF) & 0xFFFFFF;
    cSurfaceImplementation* work = TextWorkSurface(s, *rect, background);
    if (!work) return 0;
    // Whole pixels only, so that no edge pixel mixes with the background.
    SurfaceFont copy = nullptr;
    plat::LogFontW description;
    // A copy is made only when the font is not already without smoothing. If the description or
    // the new font cannot be had, copy stays null and the caller's font is used.
    if (font && plat::GetFontDescription(font, &description) &&
        description.quality != plat::kQualityNonAntialiased) {
        description.quality = plat::kQualityNonAntialiased;
        copy = plat::CreateFontIndirect(&description);
    }
    // Same size as the caller's rectangle but starting at (0, 0). Changes the text call makes to
    // it stay here, so on this route the caller's rectangle is not updated.
    SurfaceRect local{0, 0, work->width, work->height};
    // Ink effect, parameter and flags go in as 0, because BlitTextWork applies them once to the
    // finished text. The wide text passes its exact size, so it needs no terminator.
    const intptr_t answer =
        wide ? work->DrawTextW(text.data(), static_cast<int32_t>(text.size()), &local, format, colour,
                               copy ? copy : font, 0, 0, 0, 0, leftMargin, rightMargin, tabLength)
             : work->DrawTextA(narrow, length, &local, format, colour, copy ? copy : font, 0, 0, 0, 0, leftMargin,
                               rightMargin, tabLength);
    BlitTextWork(s, work, *rect, ink, flags);
    // Only the copy made above is deleted; the caller's font stays the caller's.
    if (copy) plat::DeleteFont(copy);
    return answer;
}

// Follows the same routes as DrawTextCommon, with the clip rectangle in place of the text box: it
// sets both the size of the work surface and where the blit lands.
intptr_t TextOutCommon(cSurfaceImplementation* s, bool wide, std::u16string_view text, const char* narrow,
                       int32_t length, int32_t x, int32_t y, uint32_t alignment, const SurfaceRect* clip,
                       uint32_t colour, SurfaceFont font, uint32_t inkEffect, uintptr_t inkParameter, uint32_t flags) {
    if ((inkEffect & INK_EFFECT_CODE_MASK) >= INK_EFFECT_CODES) return 0;
    const Ink ink = NormaliseInk(inkEffect, inkParameter);
    if (ink.drawNothing) return 1;
    if (ink.effect == 0 && flags == 0) return DirectTextOut(s, text, x, y, alignment, clip, colour, font);
    // A clip may be null for plain text, but here there would be no size for the work surface.
    if (!clip) return 0;

    const uint32_t background = (colour ^ 0xFFFFFF) & 0xFFFFFF;
    cSurfaceImplementation* work = TextWorkSurface(s, *clip, background);
    if (!work) return 0;
    SurfaceRect local{0, 0, work->width, work->height};
    // Makes the text position relative to the clip's corner, which is the work surface's (0, 0).
    // With x 110 and a clip left of 100 the text is drawn at 10, and the blit to 100 brings it
    // back to 110.
    const int32_t lx = static_cast<int32_t>(int64_t{x} - clip->left), ly = static_cast<int32_t>(int64_t{y} - clip->top);
    const intptr_t answer =
        wide ? work->TextOutW(text.data(), static_cast<int32_t>(text.size()), lx, ly, alignment, &local, colour, font,
                              0, 0, 0, 0)
             : work->TextOutA(narrow, length, lx, ly, alignment, &local, colour, font, 0, 0, 0, 0);
    // The blit's own result is not looked at; the answer tells only how the text call on the work
    // surface went.
    BlitTextWork(s, work, *clip, ink, flags);
    return answer;
}

} // namespace

// ---------------------------------------------------------------------------
// Slots 48 to 51 of the software classes

intptr_t cSurfaceImplementation::TextOutW(const char16_t* text, int32_t length, int32_t x, int32_t y,
                                          uint32_t alignment, const SurfaceRect* clip, uint32_t colour,
                                          SurfaceFont font, intptr_t, uint32_t inkEffect, uintptr_t inkParameter,
                                          uint32_t flags) {
    // The narrow pointer is null because it is read only when the wide flag is false.
    return TextOutCommon(this, true, View(text, length), nullptr, length, x, y, alignment, clip, colour, font,
                         inkEffect, inkParameter, flags);
}

intptr_t cSurfaceImplementation::TextOutA(const char* text, int32_t length, int32_t x, int32_t y,
                                          uint32_t alignment, const SurfaceRect* clip, uint32_t colour,
                                          SurfaceFont font, intptr_t, uint32_t inkEffect, uintptr_t inkParameter,
                                          uint32_t flags) {
    // Widening builds strings and can throw when memory runs out, so the whole body runs inside
    // Guarded. The widened text lives until TextOutCommon has returned, as the view passed on
    // requires.
    return Guarded(intptr_t{0}, [&] {
        const std::u16string wide = Widen(text, length);
        return TextOutCommon(this, false, wide, text, length, x, y, alignment, clip, colour, font, inkEffect,
                             inkParameter, flags);
    });
}

intptr_t cSurfaceImplementation::DrawTextW(const char16_t* text, int32_t length, SurfaceRect* rect, uint32_t format,
                                           uint32_t colour, SurfaceFont font, intptr_t, uint32_t inkEffect,
                                           uintptr_t inkParameter, uint32_t flags, int32_t leftMargin,
                                           int32_t rightMargin, int32_t tabLength) {
    return DrawTextCommon(this, true, View(text, length), nullptr, length, rect, format, colour, font, inkEffect,
                          inkParameter, flags, leftMargin, rightMargin, tabLength);
}

intptr_t cSurfaceImplementation::DrawTextA(const char* text, int32_t length, SurfaceRect* rect, uint32_t format,
                                           uint32_t colour, SurfaceFont font, intptr_t, uint32_t inkEffect,
                                           uintptr_t inkParameter, uint32_t flags, int32_t leftMargin,
                                           int32_t rightMargin, int32_t tabLength) {
    return Guarded(intptr_t{0}, [&] {
        // The direct route draws this widened text, while the original bytes and length go along
        // for the work surface, which widens them again in its own DrawTextA.
        const std::u16string wide = Widen(text, length);
        return DrawTextCommon(this, false, wide, text, length, rect, format, colour, font, inkEffect, inkParameter,
                              flags, leftMargin, rightMargin, tabLength);
    });
}

// ---------------------------------------------------------------------------
// Handle members: the slots' words, no origin

intptr_t cSurfaceHandle::DrawTextA(const char* text, int32_t length, SurfaceRect* rect, uint32_t format,
                                   uint32_t colour, SurfaceFont font, intptr_t unused, uint32_t inkEffect,
                                   uintptr_t inkParameter, uint32_t blitFlags, int32_t leftMargin,
                                   int32_t rightMargin, int32_t tabLength) {
    // The implementation pointer is used unchecked, so a handle must have its surface before any
    // text call. The rectangle is passed through, and a measurement reaches the handle's caller
    // unchanged.
    return implementation->DrawTextA(text, length, rect, format, colour, font, unused, inkEffect, inkParameter,
                                     blitFlags, leftMargin, rightMargin, tabLength);
}

intptr_t cSurfaceHandle::DrawTextW(const char16_t* text, int32_t length, SurfaceRect* rect, uint32_t format,
                                   uint32_t colour, SurfaceFont font, intptr_t unused, uint32_t inkEffect,
                                   uintptr_t inkParameter, uint32_t blitFlags, int32_t leftMargin,
                                   int32_t rightMargin, int32_t tabLength) {
    return implementation->DrawTextW(text, length, rect, format, colour, font, unused, inkEffect, inkParameter,
                                     blitFlags, leftMargin, rightMargin, tabLength);
}

intptr_t cSurfaceHandle::TextOutA(const char* text, int32_t length, int32_t x, int32_t y, uint32_t alignment,
                                  const SurfaceRect* clip, uint32_t colour, SurfaceFont font, intptr_t unused,
                                  uint32_t inkEffect, uintptr_t inkParameter, uint32_t blitFlags) {
    return implementation->TextOutA(text, length, x, y, alignment, clip, colour, font, unused, inkEffect,
                                    inkParameter, blitFlags);
}

intptr_t cSurfaceHandle::TextOutW(const char16_t* text, int32_t length, int32_t x, int32_t y, uint32_t alignment,
                                  const SurfaceRect* clip, uint32_t colour, SurfaceFont font, intptr_t unused,
                                  uint32_t inkEffect, uintptr_t inkParameter, uint32_t blitFlags) {
    // Positions and clip go on as given; any device origin is dealt with further down, in
    // BlitTextWork.
    return implementation->TextOutW(text, length, x, y, alignment, clip, colour, font, unused, inkEffect,
                                    inkParameter, blitFlags);
}
