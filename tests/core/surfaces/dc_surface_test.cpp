/*
 * Checks the surfaces that are drawn on through a device context: sections with pixel memory,
 * sections that keep their DC open, and surfaces that are nothing but a DC. Sections are made from
 * a prototype that carries the depth, drawn on between GetDC and ReleaseDC, then compared with
 * their raw bytes. DC-only surfaces are laid over a test canvas or a window, whose pixels tell
 * what arrived. The display mode tests go through process-wide state (the switcher, the recorded
 * modes, the headless display), so they set it up at their start, and the recorded switcher is
 * taken out again at the end.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/window/window.h"
#include "platform/window/window_display.h"
#include "quillcore/core/palette/palette.h"
#include "quillcore/core/surfaces/dc_surface.h"
#include "tests/core/surfaces/surface_fixture.h"
#include "tests/platform/draw/draw_canvas.h"

namespace {

using drawtest::Canvas;
using surfacetest::SurfacePtr;

// A prototype of a class at a depth, and a surface made from it.
template <class T> SurfacePtr<T> Prototype(int32_t depth) {
    // The depth must be set on the prototype before NewInstance is called, since NewInstance takes
    // only a width and a height.
    SurfacePtr<T> p(new T);
    p->SetDepth(depth);
    return p;
}
// The prototype is destroyed on return, so the new surface has to stand on its own. When
// NewInstance answers null, the result is an empty pointer, which callers can test for.
template <class T> SurfacePtr<T> Made(int32_t depth, int32_t width, int32_t height) {
    auto p = Prototype<T>(depth);
    return SurfacePtr<T>(static_cast<T*>(p->NewInstance(width, height)));
}

// Puts the bytes of the top-left pixel together with the lowest address as the lowest byte. Pure
// red at 24 bits is stored as 00 00 FF and reads as 0xFF0000. Starting from row0 rather than from
// the buffer gives the top row in bottom-up surfaces too.
uint32_t RawTopLeft(const cSurfaceImplementation& s) {
    uint32_t v = 0;
    for (int i = 0; i < s.bytesPerPixel; ++i) v |= uint32_t(s.row0[i]) << (8 * i);
    return v;
}

TEST(DCSurface, DIBSectionsAreBottomUpWithPaddedRows) {
    struct Case {
        // Depth 15 is stored in 16 bits. Red fills the top five of the 15 used bits in 5:5:5
        // (0x7C00) but the top five of all 16 in 5:6:5 (0xF800), so the red value tells the two
        // layouts apart.
        int32_t depth, bitCount;
        uint32_t redValue; // RGB(255, 0, 0) as the pixels store it
    } cases[] = {{15, 16, 0x7C00}, {16, 16, 0xF800}, {24, 24, 0xFF0000}, {32, 32, 0xFF0000}};
    for (const Case& c : cases) {
        for (int32_t width : {1, 3, 5, 640}) {
            for (bool keptDC : {false, true}) {
                SCOPED_TRACE(testing::Message() << "depth " << c.depth << " width " << width << " kept " << keptDC);
                SurfacePtr<cDIBSectionSurface> s =
                    keptDC ? SurfacePtr<cDIBSectionSurface>(Made<cDIBDCSurface>(c.depth, width, 3).release())
                           : Made<cDIBSectionSurface>(c.depth, width, 3);
                ASSERT_NE(s, nullptr);
                // Rows are padded to whole 32-bit words. Five pixels at 24 bits are 120 bits: (120
                // + 31) / 32 = 4 words, or 16 bytes for 15 bytes of pixels.
                int32_t pitch = (width * c.bitCount + 31) / 32 * 4;
                EXPECT_EQ(s->pitch, pitch);
                EXPECT_EQ(s->rowStep, -pitch);
                EXPECT_NE(s->bottomUp, 0);
                // With three rows stored bottom row first, the top row is the last in memory, two
                // pitches past the buffer's start. That is why rowStep is negative.
                EXPECT_EQ(s->row0, s->buffer + 2 * pitch);
                EXPECT_EQ(s->header.bitCount, c.bitCount);
                EXPECT_EQ(s->header.height, 3);
                EXPECT_EQ(s->header.sizeImage, uint32_t(pitch * 3));
                EXPECT_EQ(s->GetDriverCode(), keptDC ? SURFACE_DRIVER_DIB_DC : SURFACE_DRIVER_DIB_SECTION);
                EXPECT_EQ(s->IsDevice(), 1);
                // A section counts as a device surface because it has a DC, but not as DC-only,
                // because its pixels are also in memory.
                EXPECT_EQ(s->IsDCOnly(), 0);
                // Drawing through the DC lands in the surface's top row, as the
                // 5:5:5 or 5:6:5 layout says.
                plat::DC* dc = s->GetDC();
                ASSERT_NE(dc, nullptr);
                plat::SetPixelColour(dc, 0, 0, plat::RgbColour(255, 0, 0));
                s->ReleaseDC(dc);
                EXPECT_EQ(RawTopLeft(*s), c.redValue);
            }
        }
    }
    // A width of 0 gives no surface at all rather than an empty one.
    EXPECT_EQ(Prototype<cDIBSectionSurface>(24)->NewInstance(0, 5), nullptr);
}

TEST(DCSurface, EightBitSectionsTakeTheirPalette) {
    // The thread's palette has to exist before a palette is shared or attached. The inner block
    // makes the surfaces go away before the palette is released and the thread's state ended.
    PaletteRecord* palette = Palette_ThreadStart();
    ASSERT_NE(palette, nullptr);
    {
        auto proto = Prototype<cDIBSectionSurface>(8);
        // A prototype that already has a palette keeps it; otherwise it gets the test's, with a
        // reference counted for it.
        if (!proto->palette) {
            proto->palette = palette;
            Palette_AddRef(palette);
        }
        SurfacePtr<cSurfaceImplementation> s(proto->NewInstance(4, 2));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->pitch, 4);
        // This refers into the surface's present palette, so it is used only before SetPalette
        // puts another one in place.
        const PaletteEntry& e = s->palette->palette.entries[250];
        plat::DC* dc = s->GetDC();
        // The section's table holds the palette: entry 250 reads as its colour.
        plat::SetPixelColour(dc, 1, 0, plat::PaletteEntryColour(250));
        EXPECT_EQ(plat::PixelColour(dc, 1, 0), plat::RgbColour(e.red, e.green, e.blue));
        EXPECT_EQ(s->row0[1], 250);

        // A new palette reaches the open memory DC's colour table at once.
        LogicalPalette logical;
        logical.count = 256;
        // Entry 250 becomes (250, 5, 77), the colour expected after the change.
        for (int i = 0; i < 256; ++i) logical.entries[i] = PaletteEntry{uint8_t(i), uint8_t(255 - i), 77, 0};
        PaletteRecord* other = Palette_GetShared(&logical);
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(s->SetPalette(other, 0), 1);
        EXPECT_EQ(plat::PixelColour(dc, 1, 0), plat::RgbColour(250, 5, 77));
        // Gives back the test's own reference from Palette_GetShared.
        Palette_Release(other);
        s->ReleaseDC(dc);
        // Changing the palette changes what index 250 looks like, not the stored byte.
        EXPECT_EQ(s->row0[1], 250);
    }
    Palette_Release(palette);
    Palette_ThreadEnd();
}

TEST(DCSurface, MemoryDCsAreCountedAndKeptDCsStay) {
    auto s = Made<cDIBSectionSurface>(32, 4, 4);
    // A plain section has no memory DC until the first GetDC makes one.
    EXPECT_EQ(s->memoryDC, nullptr);
    plat::DC* first = s->GetDC();
    plat::DC* second = s->GetDC();
    ASSERT_NE(first, nullptr);
    // Nested calls share one DC, and each GetDC needs its own ReleaseDC; the DC goes away only
    // with the last of them.
    EXPECT_EQ(first, second);
    s->ReleaseDC(first);
    EXPECT_EQ(s->memoryDC, first); // one use left
    s->ReleaseDC(second);
    EXPECT_EQ(s->memoryDC, nullptr);
    s->ReleaseDC(second); // an extra release does nothing

    auto kept = Made<cDIBDCSurface>(32, 4, 4);
    plat::DC* dc = kept->GetDC();
    ASSERT_NE(dc, nullptr);
    kept->ReleaseDC(dc);
    kept->ReleaseDC(dc);
    // Two releases against one GetDC have not closed the kept DC: the same pointer comes back, and
    // drawing through it still works.
    EXPECT_EQ(kept->GetDC(), dc);
    EXPECT_EQ(plat::SetPixelColour(dc, 0, 0, 0x123456), 0x123456u);
}

TEST(DCSurface, OriginsMoveTheDCAndPackIntoOneWord) {
    auto s = Made<cDIBSectionSurface>(32, 8, 8);
    s->SetOrigin(10, 5);
    // x sits in the low 16 bits and y in the high ones, so (10, 5) packs to 0x0005000A.
    EXPECT_EQ(s->GetDeviceOrigin(), (5 << 16) | 10);
    plat::DC* dc = s->GetDC();
    plat::SetPixelColour(dc, 10, 5, plat::RgbColour(1, 2, 3)); // pixel (0, 0)
    EXPECT_EQ(RawTopLeft(*s), 0x010203u);
    s->SetOrigin(-2, 3); // also moves the open DC
    EXPECT_EQ(plat::GetWindowOrigin(dc).x, -2);
    // The low half must be cut to 16 bits: -2 becomes 0xFFFE, and without the cut its sign bits
    // would overwrite the 3 in the high half.
    EXPECT_EQ(uint32_t(s->GetDeviceOrigin()), 0x0003FFFEu);
    s->ReleaseDC(dc);

    Canvas canvas(8, 8);
    cDCSurface on(canvas.dc(), nullptr, false);
    on.SetOrigin(4, 4);
    // On a borrowed DC the origin is set on the caller's DC itself, so the canvas sees it too.
    EXPECT_EQ(plat::GetWindowOrigin(canvas.dc()).y, 4);
    EXPECT_EQ(on.GetDeviceOrigin(), (4 << 16) | 4);
}

TEST(DCSurface, ADCSurfaceIsOnlyItsDC) {
    Canvas canvas(50, 40, 0);
    SurfacePtr<cDCSurface> s(NewDCSurfaceOnDC(canvas.dc()));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(NewDCSurfaceOnDC(nullptr), nullptr);
    EXPECT_EQ(s->GetDriverCode(), SURFACE_DRIVER_DC);
    EXPECT_EQ(s->IsDCOnly(), 1);
    EXPECT_EQ(s->IsDevice(), 1);
    // There is no pixel memory to model a new surface on, so a DC-only surface cannot serve as a
    // prototype.
    EXPECT_EQ(s->NewInstance(4, 4), nullptr);
    EXPECT_EQ(s->SetDepth(24), 1);
    EXPECT_EQ(s->GetDC(), canvas.dc());
    // Work that needs the pixels themselves, such as FillRect and GetPixel, answers 0 on this kind
    // of surface, while SetPixel goes through the DC and succeeds.
    EXPECT_EQ(s->FillRect(0, 0, 5, 5, 0xFF), 0);
    EXPECT_EQ(s->AttachWindow(nullptr), 1);

    int32_t x, y, w, h;
    s->GetClipRect(&x, &y, &w, &h);
    EXPECT_EQ((std::vector<int32_t>{x, y, w, h}), (std::vector<int32_t>{0, 0, 50, 40}));
    s->SetClipRect(5, 6, 10, 20);
    s->GetClipRect(&x, &y, &w, &h);
    EXPECT_EQ((std::vector<int32_t>{x, y, w, h}), (std::vector<int32_t>{5, 6, 10, 20}));
    s->SetPixel(5, 6, 0x0000FF);
    s->SetPixel(4, 6, 0x0000FF); // outside the clip
    // Two pixels were set, but (4, 6) lies left of the clip that starts at x = 5, so one is
    // counted.
    EXPECT_EQ(canvas.Count(0x0000FF), 1);
    uint32_t read = 7;
    EXPECT_EQ(s->GetPixel(5, 6, &read), 0);
    // A clip that leaves nothing reports the widest box.
    s->SetClipRect(100, 100, 5, 5);
    s->GetClipRect(&x, &y, &w, &h);
    EXPECT_EQ((std::vector<int32_t>{x, y, w, h}), (std::vector<int32_t>{0, 0, 0x7FFF, 0x7FFF}));
}

TEST(DCSurface, BlitsBetweenDeviceSurfacesGoThroughTheirDCs) {
    auto section = Made<cDIBSectionSurface>(32, 6, 4);
    plat::DC* dc = section->GetDC();
    plat::Brush* red = plat::NewSolidBrush(plat::RgbColour(255, 0, 0));
    plat::FillRectWith(dc, plat::Rect{0, 0, 6, 4}, red);
    // The single green pixel marks a known source position, so the copies below can be checked for
    // their offset as well as their extent.
    plat::SetPixelColour(dc, 2, 1, plat::RgbColour(0, 255, 0));
    section->ReleaseDC(dc);

    // Into a DC-only surface: the destination's device origin and the source's
    // origin are both honoured.
    Canvas canvas(20, 20, 0);
    cDCSurface onCanvas(canvas.dc(), nullptr, false);
    onCanvas.SetOrigin(3, 2); // surface (x, y) is the canvas's (x, y)
    section->SetOrigin(1, 1);
    // Source (2, 1), the green pixel, lands at (5, 5). The copy is 3 x 2, and the box's right and
    // bottom edges are exclusive, hence 8 and 7.
    EXPECT_EQ(section->Blit(&onCanvas, 5, 5, 2, 1, 3, 2, 1, 4, 0, 0), 1);
    EXPECT_EQ(canvas.InkBox(0), (plat::Rect{5, 5, 8, 7}));
    EXPECT_EQ(canvas.At(5, 5), plat::RgbColour(0, 255, 0));
    // The origin is taken back so that it does not shift the source of the stretch that follows.
    section->SetOrigin(0, 0);

    // Larger: stretched through the DCs.
    canvas.Clear(0);
    EXPECT_EQ(section->StretchBlit(&onCanvas, 0, 0, 12, 8, 0, 0, 6, 4, 0, 0, 0, 0), 1);
    EXPECT_EQ(canvas.InkBox(0), (plat::Rect{0, 0, 12, 8}));
    // At twice the size, source pixel (2, 1) covers (4, 2) to (5, 3); the two opposite corners of
    // that block are checked.
    EXPECT_EQ(canvas.At(4, 2), plat::RgbColour(0, 255, 0));
    EXPECT_EQ(canvas.At(5, 3), plat::RgbColour(0, 255, 0));

    // From a DC surface into a surface with pixels: it pulls them through
    // its own DC; a memory surface cannot, and the blit fails.
    canvas.Clear(plat::RgbColour(0, 0, 255));
    auto pulled = Made<cDIBSectionSurface>(32, 4, 4);
    EXPECT_EQ(onCanvas.Blit(pulled.get(), 0, 0, 3, 2, 4, 4, 0, 0, 0, 0), 1);
    plat::DC* pdc = pulled->GetDC();
    EXPECT_EQ(plat::PixelColour(pdc, 0, 0), plat::RgbColour(0, 0, 255));
    pulled->ReleaseDC(pdc);
    auto memory = surfacetest::MakeSurface(32, 4, 4);
    EXPECT_EQ(onCanvas.Blit(memory.get(), 0, 0, 0, 0, 4, 4, 0, 0, 0, 0), 0);
    EXPECT_EQ(onCanvas.Blit(nullptr, 0, 0, 0, 0, 4, 4, 0, 0, 0, 0), 0);
    plat::DeleteBrush(red);
}

// A display that records the modes it is switched to.
std::vector<plat::DisplayMode> switched;
// Despite its name it does not reset itself: changes and restores are refused for as long as it
// stays true.
bool refuseNext = false;
// Reports the last recorded mode, or 800 x 600 at 32 bits while nothing has been recorded. That
// starting mode is the one a restore has to bring back.
bool RecordedCurrent(plat::DisplayMode* out) {
    *out = switched.empty() ? plat::DisplayMode{800, 600, 32, 60} : switched.back();
    return true;
}
bool RecordedChange(plat::WindowHandle, const plat::DisplayMode& m) {
    if (refuseNext) return false;
    switched.push_back(m);
    return true;
}
// A restore is recorded like a change, so it adds an entry to the list and can be refused in the
// same way.
bool RecordedRestore(const plat::DisplayMode& saved) { return RecordedChange(nullptr, saved); }

// Receives the address of the test's vector as the user value. Answering 0 after the second mode
// stops the listing, which shows that the return value is obeyed.
int32_t Collect(const DisplayModeSize* mode, uintptr_t user) {
    auto* seen = reinterpret_cast<std::vector<DisplayModeSize>*>(user);
    seen->push_back(*mode);
    return seen->size() < 2 ? 1 : 0;
}

TEST(DCSurface, DisplayModesChangeFullScreenAndComeBack) {
    plat::UseHeadlessDisplay(1024, 768, 60);
    plat::WindowClass c;
    c.name = u"ModeTestClass";
    c.procedure = &plat::DefWindowProc;
    plat::RegisterWindowClass(c);
    plat::CreateWindowParams p;
    p.className = u"ModeTestClass";
    p.style = plat::style::Overlapped | plat::style::Caption | plat::style::Visible;
    p.x = 40;
    p.y = 30;
    p.width = 300;
    p.height = 200;
    plat::WindowHandle w = plat::CreateWindow(p);
    ASSERT_NE(w, nullptr);
    plat::Rect before;
    plat::GetWindowRect(w, &before);
    uint32_t styleBefore = plat::GetWindowStyle(w);
    SurfaceWindow surfaceWindow = w;

    // The switcher is installed by address, so the table is static and stays valid until the end
    // of the test, where null replaces it.
    static const DisplaySwitcher recorder{&RecordedCurrent, &RecordedChange, &RecordedRestore};
    SetDisplaySwitcher(&recorder);
    // The record is shared by the whole program, and the counts below rely on it starting empty.
    switched.clear();
    auto s = Made<cDIBSectionSurface>(32, 4, 4);

    refuseNext = true;
    // A refused change must leave everything as it was: no change noted on the surface and the
    // window's style untouched.
    EXPECT_EQ(s->SetDisplayMode(surfaceWindow, 640, 480, 16), 0);
    EXPECT_EQ(s->display.changed, 0);
    EXPECT_EQ(plat::GetWindowStyle(w), styleBefore);
    refuseNext = false;

    EXPECT_EQ(s->SetDisplayMode(surfaceWindow, 640, 480, 16), 1);
    EXPECT_EQ(plat::GetWindowStyle(w) & 0xFFFF0000u, 0x86000000u | plat::style::Visible);
    plat::Rect full;
    plat::GetWindowRect(w, &full);
    EXPECT_EQ(full, (plat::Rect{0, 0, 640, 480}));
    // A second change while one is in force must not replace the saved mode, or the restore below
    // would end at 640 x 480 instead of 800 x 600.
    EXPECT_EQ(s->SetDisplayMode(surfaceWindow, 320, 240, 32), 1);

    // A surface made later can restore what the first change saved; while
    // the system refuses, the change stays in force.
    auto later = Made<cDIBSectionSurface>(32, 4, 4);
    later->CopyDisplayState(s.get());
    refuseNext = true;
    later->RestoreDisplayMode(surfaceWindow);
    EXPECT_EQ(later->display.changed, 1);
    EXPECT_EQ(plat::GetWindowStyle(w) & 0xFFFF0000u, 0x86000000u | plat::style::Visible);
    refuseNext = false;
    later->RestoreDisplayMode(surfaceWindow);
    // Two accepted changes and one restore; the refused attempts left no entry.
    ASSERT_EQ(switched.size(), 3u);
    EXPECT_EQ(switched.back().width, 800);
    EXPECT_EQ(switched.back().bitsPerPixel, 32);
    EXPECT_EQ(plat::GetWindowStyle(w), styleBefore);
    plat::GetWindowRect(w, &full);
    EXPECT_EQ(full, before);
    EXPECT_EQ(later->display.changed, 0);
    later->RestoreDisplayMode(surfaceWindow); // nothing in force: nothing happens
    EXPECT_EQ(switched.size(), 3u);

    std::vector<DisplayModeSize> seen;
    s->EnumDisplayModes(&Collect, reinterpret_cast<uintptr_t>(&seen));
    // The callback stops after two modes, but the system may list fewer than that.
    EXPECT_EQ(seen.size(), std::min<size_t>(2, plat::ListDisplayModes().size()));

    SetDisplaySwitcher(nullptr);
    plat::DestroyWindow(w);
    plat::UnregisterWindowClass(u"ModeTestClass");
}

// The display's own switch (headless: recorded): the mode it reports follows
// the change and comes back; a mode it does not offer changes nothing.
TEST(DCSurface, DisplayModesSwitchTheDisplay) {
    plat::UseHeadlessDisplay(1024, 768, 60);
    plat::WindowClass c;
    c.name = u"SwitchTestClass";
    c.procedure = &plat::DefWindowProc;
    plat::RegisterWindowClass(c);
    plat::CreateWindowParams p;
    p.className = u"SwitchTestClass";
    p.style = plat::style::Overlapped | plat::style::Caption | plat::style::Visible;
    p.x = 40;
    p.y = 30;
    p.width = 300;
    p.height = 200;
    plat::WindowHandle w = plat::CreateWindow(p);
    ASSERT_NE(w, nullptr);
    plat::Rect before;
    plat::GetWindowRect(w, &before);
    const uint32_t styleBefore = plat::GetWindowStyle(w);
    const uint32_t fullScreenStyle = 0x86000000u | plat::style::Visible;
    // Asks the platform for the mode in force, independently of what the surface believes.
    auto mode = [] {
        plat::DisplayMode m;
        EXPECT_TRUE(plat::GetCurrentDisplayMode(&m));
        return std::vector<int>{m.width, m.height, m.bitsPerPixel};
    };
    auto rect = [&] {
        plat::Rect r;
        plat::GetWindowRect(w, &r);
        return r;
    };
    auto s = Made<cDIBSectionSurface>(32, 4, 4);

    // The cases run in order on one surface, each starting from the state the previous one left. A
    // refusal before any change must leave the window alone, and one during a change must leave
    // the earlier change in force. 640 x 480 is refused at 16 bits and accepted at 32, so the
    // depth counts as well as the size.
    struct Case {
        const char* name;
        int32_t width, height, bits;
        int32_t answer;
        std::vector<int> modeAfter;
        bool fullScreenAfter;
    } cases[] = {
        {"unlisted depth", 640, 480, 16, 0, {1024, 768, 32}, false},
        {"unlisted size", 333, 222, 32, 0, {1024, 768, 32}, false},
        {"listed", 640, 480, 32, 1, {640, 480, 32}, true},
        {"unlisted while changed", 700, 500, 32, 0, {640, 480, 32}, true},
        {"second change", 800, 600, 32, 1, {800, 600, 32}, true},
    };
    plat::Rect full = before;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(s->SetDisplayMode(w, k.width, k.height, k.bits), k.answer);
        EXPECT_EQ(mode(), k.modeAfter);
        EXPECT_EQ(s->display.changed, k.fullScreenAfter ? 1 : 0);
        EXPECT_EQ(plat::GetWindowStyle(w) & 0xFFFF0000u, k.fullScreenAfter ? fullScreenStyle : (styleBefore & 0xFFFF0000u));
        // Only an accepted change moves the window; after a refusal, the rectangle of the last
        // accepted one, or the original, still applies.
        if (k.answer) full = plat::Rect{0, 0, k.width, k.height};
        EXPECT_EQ(rect(), full);
    }
    EXPECT_EQ(plat::GetDisplayInfo().width, 1024); // the desktop itself keeps its size

    // One restore undoes both accepted changes at once and returns to the mode from before the
    // first.
    s->RestoreDisplayMode(w);
    EXPECT_EQ(mode(), (std::vector<int>{1024, 768, 32}));
    EXPECT_EQ(s->display.changed, 0);
    EXPECT_EQ(plat::GetWindowStyle(w), styleBefore);
    EXPECT_EQ(rect(), before);

    plat::DestroyWindow(w);
    plat::UnregisterWindowClass(u"SwitchTestClass");
}

TEST(DCSurface, WindowSurfacesOwnTheirDC) {
    plat::UseHeadlessDisplay(1024, 768, 60);
    // Sets up drawing into windows for this test; the provider is cleared again in the last step
    // so that it does not reach into other tests.
    plat::InstallWindowDrawing();
    plat::WindowClass c;
    c.name = u"DCSurfaceClass";
    c.procedure = &plat::DefWindowProc;
    plat::RegisterWindowClass(c);
    plat::CreateWindowParams p;
    p.className = u"DCSurfaceClass";
    p.style = plat::style::Popup | plat::style::Visible;
    p.width = 30;
    p.height = 20;
    plat::WindowHandle w = plat::CreateWindow(p);
    ASSERT_NE(w, nullptr);
    {
        // The inner block ends the surface before its window is destroyed, since the surface may
        // still own a DC of that window.
        SurfacePtr<cDCSurface> s(NewDCSurfaceOnWindow(w, false));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->ownsDC, 1);
        s->SetPixel(2, 3, plat::RgbColour(9, 8, 7));
        // The window's pixels keep red in the third byte, so (9, 8, 7) reads as 0x00090807.
        EXPECT_EQ(plat::GetClientPixels(w)->At(2, 3), 0x00090807u);
        // Taking another DC gives the owned one back.
        Canvas canvas(4, 4);
        s->AttachDC(canvas.dc());
        EXPECT_EQ(s->ownsDC, 0);
        s->SetPixel(0, 0, 0);
        EXPECT_EQ(canvas.At(0, 0), 0u);
    }
    plat::DestroyWindow(w);
    // The handle now names a destroyed window, and the surface must be refused rather than made
    // without a DC.
    EXPECT_EQ(NewDCSurfaceOnWindow(w, false), nullptr);
    plat::UnregisterWindowClass(u"DCSurfaceClass");
    plat::SetDeviceContextProvider(nullptr);
}

} // namespace
