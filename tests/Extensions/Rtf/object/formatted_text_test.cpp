// The formatted-text object in the object list of the objects' fixture: its
// creation and scroll bars, the scroll-bar hook, zoom, search, marks, format
// changes, expressions, insertion and loading, and the position block.
#include <gtest/gtest.h>

#include <climits>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Extensions/Rtf/object/formatted_text.h"
#include "platform/window/scroll_bar.h"
#include "platform/window/window_constants.h"
#include "platform/window/window_display.h"
#include "quillcore/core/streams/files.h"
#include "quillrun/app/run/control_windows.h"
#include "quillrun/app/run/run_control.h"
#include "quillcore/core/base/containers.h"
#include "tests/support/scratch_dir.h"
#include "tests/run/objects/object_fixture.h"

namespace {

using namespace objtest;
using quillrtf::RichTextDocument;

std::string Rtf(const std::string& body) { return "{\\rtf1\\ansi{\\fonttbl{\\f0\\fswiss DejaVu Sans;}}\\f0\\fs20 " + body + "}"; }
// Paragraphs enough to be taller than any box of the tests.
std::string Tall() {
    std::string body;
    for (int i = 0; i < 12; ++i) body += "line " + std::to_string(i) + "\\par ";
    return Rtf(body);
}
// One word wider than the boxes.
std::string Wide() { return Rtf(std::string(60, 'w') + "\\par "); }

int displays = 0;
intptr_t CountDisplay(ObjectRecord*) {
    ++displays;
    return 0;
}

std::vector<intptr_t> parameters;
size_t nextParameter = 0;
intptr_t FirstParameter(void*, intptr_t, intptr_t) {
    nextParameter = 0;
    return nextParameter < parameters.size() ? parameters[nextParameter++] : 0;
}
intptr_t NextParameter(void*, intptr_t, intptr_t) {
    return nextParameter < parameters.size() ? parameters[nextParameter++] : 0;
}
std::vector<void*> tempStrings;
void* KeepTempString(void* block) {
    tempStrings.push_back(block);
    return block;
}

class FormattedTextTest : public ObjectsTest {
protected:
    void SetUp() override {
        ObjectsTest::SetUp();
        InstallFormattedTextObject();
        OpenWindow();
        rh_.frameWindow = window_->window;
        app_->state = kStateRunning;
        savedRunHeader_ = Services().currentRunHeader;
        Services().currentRunHeader = &rh_;
        displays = 0;
        parameters.clear();
        Events().GetFirstExpressionParameter = FirstParameter;
        Events().GetNextExpressionParameter = NextParameter;
        Events().RegisterTempString = KeepTempString;
    }
    void TearDown() override {
        ObjectsTest::TearDown();
        RemoveFormattedTextObject();
        Services().currentRunHeader = savedRunHeader_;
        for (void* s : tempStrings) std::free(s);
        tempStrings.clear();
    }

    // Makes definition 0 a formatted text of the size with the RTF text and
    // creates it: the object, or null.
    ObjectRecord* Make(const std::string& rtf, uint32_t options, int16_t width, int16_t height) {
        quillwriters::FormattedTextFields fields;
        fields.options = options;
        fields.colour = 0xFFFFFF;
        fields.width = width;
        fields.height = height;
        fields.rtf.assign(rtf.begin(), rtf.end());
        quillwriters::DefinitionData data;
        data.Long(kDefDataFlags, 0);
        data.Word(kDefObstacleWord, 0x8);
        data.Long(46, kFormattedTextIdentifier);
        data.Block(12, quillwriters::FormattedTextData(fields));
        ObjectDefinition* def = app_->definitions[kActive];
        std::free(def->data);
        def->type = kFormattedTextType;
        def->dataSize = static_cast<uint32_t>(data.bytes.size());
        def->data = static_cast<uint8_t*>(std::malloc(def->dataSize));
        std::memcpy(def->data, data.bytes.data(), def->dataSize);
        infos_[kActive].type = kFormattedTextType;
        frameDefinitions_[kActive].type = kFormattedTextType;
        const int32_t n = Create(kActive);
        return n < 0 ? nullptr : At(n);
    }
    static RichTextDocument* Doc(ObjectRecord* o) { return FormattedTextOf(o)->document; }
    static intptr_t Act(ObjectRecord* o, int number, intptr_t a = 0, intptr_t b = 0) {
        return kFormattedTextActions[number - kFormattedTextFirstRoutine](o, a, b);
    }
    static intptr_t Expr(ObjectRecord* o, int number, std::vector<intptr_t> given = {}) {
        parameters = std::move(given);
        return kFormattedTextExpressions[number - kFormattedTextFirstRoutine](o, 0);
    }
    static int32_t Range(plat::WindowHandle bar) {
        int32_t lo = -1, hi = -1;
        plat::GetScrollRange(bar, &lo, &hi);
        return hi;
    }
    static std::string ParagraphText(RichTextDocument* d, int p) {
        const quillrtf::RichTextParagraph& para = d->sections[0].paragraphs[p];
        return std::string(para.text, static_cast<size_t>(para.textLength));
    }

    // The screen's pixels in the frame box of word n (by expressions 88 to 91).
    std::vector<uint32_t> WordPixels(ObjectRecord* o, intptr_t n) {
        const int32_t x = static_cast<int32_t>(Expr(o, 88, {n})), y = static_cast<int32_t>(Expr(o, 89, {n}));
        const int32_t w = static_cast<int32_t>(Expr(o, 90, {n})), h = static_cast<int32_t>(Expr(o, 91, {n}));
        EXPECT_GT(w, 0);
        EXPECT_GT(h, 0);
        EXPECT_TRUE(x >= 0 && y >= 0 && x + w <= kScreenW && y + h <= kScreenH) << "the box is off the screen";
        std::vector<uint32_t> pixels;
        for (int32_t row = y; row < y + h; ++row)
            for (int32_t column = x; column < x + w; ++column) pixels.push_back(ScreenPixel(column, row));
        return pixels;
    }

    RunHeader* savedRunHeader_ = nullptr;
    quilltest::ScratchDir folder_;
};

// A document that fits has no bar; a wider one a horizontal bar whose range
// is the excess width, a taller one a vertical bar; both: each shortened by
// the other's thickness; bars only where the options allow them.
TEST_F(FormattedTextTest, CreationMakesTheBarsTheDocumentNeeds) {
    struct Case {
        const char* what;
        std::string rtf;
        uint32_t options;
        bool horizontal, vertical;
    };
    const Case cases[] = {
        {"fits", Rtf("ab\\par "), 6, false, false},
        {"wider", Wide(), 6, true, false},
        {"taller", Tall(), 6, false, true},
        {"both", Wide().substr(0, Wide().size() - 1) + Tall().substr(Tall().find("line")), 6, true, true},
        {"taller, bar not allowed", Tall(), 4, false, false},
    };
    const int32_t barW = plat::GetSystemMetric(plat::Metric::VScrollWidth);
    const int32_t barH = plat::GetSystemMetric(plat::Metric::HScrollHeight);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ObjectRecord* o = Make(c.rtf, c.options, 60, 40);
        ASSERT_NE(o, nullptr);
        FormattedTextBlock* b = FormattedTextOf(o);
        ASSERT_NE(b->document, nullptr);
        EXPECT_EQ(ControlWindowsOf(o), reinterpret_cast<ControlWindowList*>(&b->windowCount));
        EXPECT_EQ(ControlWindowsOf(o)->count, 2u);
        EXPECT_EQ(b->windows[0] != nullptr, c.horizontal);
        EXPECT_EQ(b->windows[1] != nullptr, c.vertical);
        const plat::Rect extent = b->document->sections[0].rect;
        if (c.horizontal) {
            EXPECT_EQ(Range(b->windows[0]), extent.Width() - 60);
        }
        if (c.vertical) {
            EXPECT_EQ(Range(b->windows[1]), extent.Height() - 40);
        }
        // The bars belong to the object (subclassed) and are placed by the display.
        for (plat::WindowHandle w : b->windows) {
            if (w) {
                EXPECT_EQ(ControlWindowOwner(w), o);
            }
        }
        UpdateObjectRect(o);
        DisplayFormattedText(o);
        plat::Rect r;
        if (c.vertical) {
            ASSERT_TRUE(plat::GetWindowRect(b->windows[1], &r));
            EXPECT_EQ(r.Width(), barW);
            EXPECT_EQ(r.Height(), c.horizontal ? 40 - barH : 40);
        }
        if (c.horizontal) {
            ASSERT_TRUE(plat::GetWindowRect(b->windows[0], &r));
            EXPECT_EQ(r.Height(), barH);
            EXPECT_EQ(r.Width(), c.vertical ? 60 - barW : 60);
        }
        DestroyObjectInstance(o->header.number, 1);
    }
}

// Text that does not parse shows the default document, and the object is made.
TEST_F(FormattedTextTest, UnparsableTextShowsTheDefaultDocument) {
    ObjectRecord* o = Make("plain words, no group", 0, 60, 40);
    ASSERT_NE(o, nullptr);
    RichTextDocument* d = Doc(o);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->sectionCount, 1);
    ASSERT_EQ(d->sections[0].paragraphCount, 1);
    EXPECT_EQ(d->sections[0].paragraphs[0].textLength, 1); // its mark alone
    EXPECT_EQ(LoadFormattedText(o, "{\\rtf1 unended", 14), 0);
    EXPECT_EQ(LoadFormattedText(o, Rtf("ab cd\\par ").c_str(), static_cast<int32_t>(Rtf("ab cd\\par ").size())), 1);
    EXPECT_EQ(Expr(o, 87, {1}) != 0, true);
}

// The hook: line ±8 (horizontal) and ±12 (vertical), page ± the object's
// size, thumb positions, clamping to 0..(extent - size); a redraw only on a
// change; another window's message or another message: 0.
TEST_F(FormattedTextTest, ScrollHookMovesByItsSteps) {
    ObjectRecord* o = Make(Wide().substr(0, Wide().size() - 1) + Tall().substr(Tall().find("line")), 6, 60, 40);
    ASSERT_NE(o, nullptr);
    FormattedTextBlock* b = FormattedTextOf(o);
    ASSERT_NE(b->windows[0], nullptr);
    ASSERT_NE(b->windows[1], nullptr);
    o->header.displayRoutine = CountDisplay;
    const plat::Rect extent = b->document->sections[0].rect;
    const int32_t maxX = extent.Width() - 60, maxY = extent.Height() - 40;
    struct Step {
        bool vertical;
        uint32_t code;
        int32_t position;
        int32_t expected;
        bool redraw;
    };
    const Step steps[] = {
        {true, plat::sb::LineDown, 0, 12, true},
        {true, plat::sb::LineDown, 0, 24, true},
        {true, plat::sb::LineUp, 0, 12, true},
        {true, plat::sb::PageDown, 0, std::min(52, maxY), true},
        {true, plat::sb::PageUp, 0, std::max(0, std::min(52, maxY) - 40), true},
        {true, plat::sb::PageUp, 0, 0, std::min(52, maxY) - 40 > 0},
        {true, plat::sb::LineUp, 0, 0, false},
        {true, plat::sb::ThumbTrack, 7, 7, true},
        {true, plat::sb::ThumbPosition, 30000, maxY, true},
        {true, plat::sb::EndScroll, 0, maxY, false},
        {false, plat::sb::LineDown, 0, std::min(8, maxX), true},
        {false, plat::sb::LineUp, 0, 0, true},
        {false, plat::sb::PageDown, 0, std::min(60, maxX), true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.code) + (s.vertical ? " vertical" : " horizontal"));
        displays = 0;
        plat::WindowHandle bar = b->windows[s.vertical ? 1 : 0];
        const uintptr_t wParam = s.code | static_cast<uint32_t>(s.position & 0xFFFF) << 16;
        EXPECT_EQ(FormattedTextScrollHandler(&rh_, rh_.frameWindow, s.vertical ? plat::msg::VScroll : plat::msg::HScroll,
                                             wParam, reinterpret_cast<intptr_t>(bar)),
                  4);
        EXPECT_EQ(s.vertical ? Doc(o)->scrollY : Doc(o)->scrollX, s.expected);
        EXPECT_EQ(plat::GetScrollPos(bar), s.expected);
        EXPECT_EQ(displays, s.redraw ? 1 : 0);
    }
    // Another window's message, and other messages, are not the hook's.
    EXPECT_EQ(FormattedTextScrollHandler(&rh_, rh_.frameWindow, plat::msg::VScroll, plat::sb::LineUp,
                                         reinterpret_cast<intptr_t>(rh_.frameWindow)),
              0);
    EXPECT_EQ(FormattedTextScrollHandler(&rh_, rh_.frameWindow, plat::msg::Paint, 0,
                                         reinterpret_cast<intptr_t>(b->windows[1])),
              0);
    // The bar's owner must carry the identifier "RTF ".
    o->header.identifier = 0x20202020;
    EXPECT_EQ(FormattedTextScrollHandler(&rh_, rh_.frameWindow, plat::msg::VScroll, plat::sb::LineUp,
                                         reinterpret_cast<intptr_t>(b->windows[1])),
              0);
    EXPECT_EQ(Doc(o)->scrollY, maxY);
    o->header.identifier = kFormattedTextIdentifier;
    // A hidden object hides its bars; a moved one moves them.
    UpdateObjectRect(o);
    DisplayFormattedText(o);
    EXPECT_TRUE(plat::GetWindowStyle(b->windows[1]) & plat::style::Visible);
    o->header.x += 5;
    EXPECT_EQ(HandleFormattedText(o), 2);
    UpdateObjectRect(o);
    DisplayFormattedText(o);
    plat::Rect r;
    plat::GetWindowRect(b->windows[1], &r);
    plat::Point origin{0, 0};
    plat::ClientToScreen(rh_.frameWindow, &origin);
    EXPECT_EQ(r.right - origin.x, o->header.rectX2);
    o->header.flags2 |= kObject2TextHidden;
    HandleFormattedText(o);
    EXPECT_FALSE(plat::GetWindowStyle(b->windows[1]) & plat::style::Visible);
}

// A tick that changes nothing asks for no display (the sprite system redraws
// the object when something below it is redrawn); a change of place, of the
// frame's scroll or of size, or showing again, does, and the document and
// its bar follow the box even when the display comes by another road.
TEST_F(FormattedTextTest, OnlyAChangedObjectAsksToBeDisplayed) {
    ObjectRecord* o = Make(Tall(), 2, 80, 40);
    ASSERT_NE(o, nullptr);
    FormattedTextBlock* b = FormattedTextOf(o);
    ASSERT_NE(b->windows[1], nullptr);
    auto display = [&] {
        UpdateObjectRect(o);
        DisplayFormattedText(o);
    };
    EXPECT_EQ(HandleFormattedText(o), 2);
    display();
    EXPECT_EQ(HandleFormattedText(o), 0);
    EXPECT_EQ(HandleFormattedText(o), 0);
    auto follows = [&] {
        EXPECT_EQ(Doc(o)->view.left, o->header.rectX1);
        EXPECT_EQ(Doc(o)->view.top, o->header.rectY1);
        EXPECT_EQ(Doc(o)->view.right, o->header.rectX2 - b->barWidth);
    };
    struct Change {
        const char* name;
        void (*apply)(ObjectRecord*, RunHeader*);
        bool byAnotherRoad; // also displayed without a tick between
    };
    const Change changes[] = {
        {"moved", [](ObjectRecord* object, RunHeader*) { object->header.x += 7; }, false},
        {"the frame scrolled", [](ObjectRecord*, RunHeader* rh) { rh->scrollY += 5; }, true},
        {"resized", [](ObjectRecord* object, RunHeader*) { object->header.width += 10; }, true},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        c.apply(o, &rh_);
        EXPECT_EQ(HandleFormattedText(o), 2);
        display();
        follows();
        EXPECT_EQ(HandleFormattedText(o), 0);
        if (!c.byAnotherRoad) continue;
        // A scroll of the frame places the objects itself, a size action
        // displays at once.
        c.apply(o, &rh_);
        display();
        follows();
        EXPECT_EQ(HandleFormattedText(o), 0);
    }
    // Hidden, then shown: displayed again with its bars.
    o->header.flags2 |= kObject2TextHidden;
    HandleFormattedText(o);
    EXPECT_FALSE(plat::GetWindowStyle(b->windows[1]) & plat::style::Visible);
    o->header.flags2 &= ~kObject2TextHidden;
    EXPECT_EQ(HandleFormattedText(o), 2);
    display();
    EXPECT_TRUE(plat::GetWindowStyle(b->windows[1]) & plat::style::Visible);
    EXPECT_EQ(HandleFormattedText(o), 0);
}

// The frame window's procedure while the thumb-drag test runs: scroll
// messages go to the hook, as the frame's hook list sends them.
RunHeader* hookRunHeader = nullptr;
plat::WindowProc frameProcedure = nullptr;
intptr_t FrameWithHook(plat::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message == plat::msg::VScroll || message == plat::msg::HScroll)
        return FormattedTextScrollHandler(hookRunHeader, window, message, wParam, lParam);
    return plat::CallWindowProc(frameProcedure, window, message, wParam, lParam);
}

// The thumb dragged over a range of more than 65,535 pixels: the position
// the bar sends is the whole one, past 32,767 and past 65,535.
TEST_F(FormattedTextTest, TheThumbDraggedFarDownScrollsThere) {
    std::string body;
    for (int i = 0; i < 260; ++i) body += "line\\par ";
    ObjectRecord* o = Make("{\\rtf1{\\fonttbl{\\f0 DejaVu Sans;}}\\f0\\fs400 " + body + "}", 2, 60, 200);
    ASSERT_NE(o, nullptr);
    FormattedTextBlock* b = FormattedTextOf(o);
    plat::WindowHandle bar = b->windows[1];
    ASSERT_NE(bar, nullptr);
    UpdateObjectRect(o);
    DisplayFormattedText(o);
    plat::Rect r;
    ASSERT_TRUE(plat::GetClientRect(bar, &r));
    ASSERT_EQ(r.Height(), 200); // arrows 16, a thumb of 16 that travels 152 pixels
    const int32_t range = Range(bar);
    ASSERT_GT(range * 40 / 152, 32767);
    ASSERT_LT(range * 40 / 152, 65535);
    hookRunHeader = &rh_;
    frameProcedure = plat::SetWindowProc(rh_.frameWindow, FrameWithHook);
    auto mouse = [&](uint32_t message, int32_t y) {
        plat::SendMessage(bar, message, 0, static_cast<intptr_t>((static_cast<uint32_t>(y) & 0xFFFF) << 16 | 8));
    };
    mouse(plat::msg::LButtonDown, 20); // on the thumb, 4 below its top
    struct Step {
        int32_t y;
        int32_t expected;
    } steps[] = {
        {20 + 40, static_cast<int32_t>((int64_t{40} * range + 76) / 152)},   // past 32,767
        {20 + 120, static_cast<int32_t>((int64_t{120} * range + 76) / 152)}, // past 65,535
        {20 + 400, range},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.y);
        mouse(plat::msg::MouseMove, s.y);
        EXPECT_EQ(Doc(o)->scrollY, s.expected);
    }
    mouse(plat::msg::LButtonUp, 20 + 400);
    EXPECT_EQ(Doc(o)->scrollY, range);
    EXPECT_EQ(plat::GetScrollPos(bar), range);
    plat::SetWindowProc(rh_.frameWindow, frameProcedure);
    hookRunHeader = nullptr;
}

// The wheel over the text or its bar scrolls it three lines a notch (over
// anything else it is not the object's); each step of the bar is shown at
// once, since the run stands still while the bar is held.
TEST_F(FormattedTextTest, TheWheelScrollsTheTextAndEveryStepShows) {
    ObjectRecord* o = Make(Tall(), 2, 60, 40);
    ASSERT_NE(o, nullptr);
    FormattedTextBlock* b = FormattedTextOf(o);
    plat::WindowHandle bar = b->windows[1];
    ASSERT_NE(bar, nullptr);
    UpdateObjectRect(o);
    DisplayFormattedText(o);
    hookRunHeader = &rh_;
    frameProcedure = plat::SetWindowProc(rh_.frameWindow, FrameWithHook);
    const auto screenPoint = [&](int32_t x, int32_t y) {
        plat::Point p{x, y};
        plat::ClientToScreen(rh_.frameWindow, &p);
        return plat::PackPoint(p.x, p.y);
    };
    const auto wheel = [&](int16_t delta, intptr_t point) {
        return FormattedTextScrollHandler(&rh_, rh_.frameWindow, plat::msg::MouseWheel,
                                          uintptr_t{static_cast<uint16_t>(delta)} << 16, point);
    };
    const ObjectHeader& h = o->header;
    EXPECT_EQ(wheel(-120, screenPoint(h.rectX2 + 20, h.rectY2 + 20)), 0);
    EXPECT_EQ(Doc(o)->scrollY, 0);
    EXPECT_EQ(wheel(-120, screenPoint(h.rectX1 + 5, h.rectY1 + 5)), 4); // over the text
    EXPECT_EQ(Doc(o)->scrollY, 3 * kFormattedLineStepY);
    EXPECT_EQ(plat::GetScrollPos(bar), 3 * kFormattedLineStepY);
    EXPECT_EQ(wheel(120, screenPoint(h.rectX2 - 3, h.rectY1 + 20)), 4); // over the bar
    EXPECT_EQ(Doc(o)->scrollY, 0);
    // A held bar pauses the run, and the object's own display routine only
    // queues it for a display pass that does not come: the hook draws the
    // text and the window shows it.
    const auto box = [&] {
        std::vector<uint32_t> pixels;
        for (int32_t y = std::max(h.rectY1, 0); y < std::min<int32_t>(h.rectY2, kScreenH); ++y)
            for (int32_t x = std::max(h.rectX1, 0); x < std::min<int32_t>(h.rectX2 - b->barWidth, kScreenW); ++x)
                pixels.push_back(ScreenPixel(x, y));
        return pixels;
    };
    const std::vector<uint32_t> before = box();
    ++rh_.pauseDepth;
    o->header.displayRoutine = CountDisplay;
    plat::SendMessage(bar, plat::msg::LButtonDown, 0, plat::PackPoint(8, 36)); // the down arrow, held
    EXPECT_EQ(Doc(o)->scrollY, kFormattedLineStepY);
    EXPECT_EQ(displays, 1);
    EXPECT_NE(box(), before) << "the text is drawn again";
    auto pixels = plat::GetClientPixels(rh_.frameWindow);
    ASSERT_TRUE(pixels && pixels->pixels);
    int differ = 0;
    for (int32_t y = std::max(h.rectY1, 0); y < std::min<int32_t>(h.rectY2, kScreenH); ++y)
        for (int32_t x = std::max(h.rectX1, 0); x < std::min<int32_t>(h.rectX2 - b->barWidth, kScreenW); ++x)
            differ += (pixels->At(x, y) & 0xFFFFFF) != ScreenPixel(x, y);
    EXPECT_EQ(differ, 0) << "the window shows it";
    plat::SendMessage(bar, plat::msg::LButtonUp, 0, plat::PackPoint(8, 36));
    --rh_.pauseDepth;
    plat::SetWindowProc(rh_.frameWindow, frameProcedure);
    hookRunHeader = nullptr;
}

// In a scrolled frame the bars sit on the box's right and bottom edges in
// the frame window, and the wheel over the box scrolls the text: the box is
// placed in the window once, not with the frame's scroll taken off twice.
TEST_F(FormattedTextTest, InAScrolledFrameTheBarsSitOnTheBoxAndTheWheelFindsIt) {
    const std::string both = Wide().substr(0, Wide().size() - 1) + Tall().substr(Tall().find("line"));
    ObjectRecord* o = Make(both, 6, 40, 30);
    ASSERT_NE(o, nullptr);
    FormattedTextBlock* b = FormattedTextOf(o);
    ASSERT_NE(b->windows[0], nullptr);
    ASSERT_NE(b->windows[1], nullptr);
    rh_.scrollX = 30;
    rh_.scrollY = 20;
    ObjectHeader& h = o->header;
    h.x = 42;
    h.y = 28;
    UpdateObjectRect(o);
    ASSERT_EQ(h.rectX1, 12);
    ASSERT_EQ(h.rectY1, 8);
    DisplayFormattedText(o);
    // Each bar's rectangle in the frame window's client area.
    const auto placed = [&](plat::WindowHandle bar) {
        plat::Rect r;
        EXPECT_TRUE(plat::GetWindowRect(bar, &r));
        plat::Point corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
        plat::MapWindowPoints(nullptr, rh_.frameWindow, corners, 2);
        return std::vector<int32_t>{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    };
    EXPECT_EQ(placed(b->windows[1]), (std::vector<int32_t>{52 - b->barWidth, 8, 52, 38 - b->barHeight}));
    EXPECT_EQ(placed(b->windows[0]), (std::vector<int32_t>{12, 38 - b->barHeight, 52 - b->barWidth, 38}));
    // Moved in the frame: the bars follow.
    h.x += 3;
    h.y += 2;
    UpdateObjectRect(o);
    DisplayFormattedText(o);
    EXPECT_EQ(placed(b->windows[1]), (std::vector<int32_t>{55 - b->barWidth, 10, 55, 40 - b->barHeight}));
    hookRunHeader = &rh_;
    frameProcedure = plat::SetWindowProc(rh_.frameWindow, FrameWithHook);
    // Near the box's far corner, out of the box moved by the scroll once more.
    plat::Point p{h.rectX2 - b->barWidth - 3, h.rectY2 - b->barHeight - 3};
    plat::ClientToScreen(rh_.frameWindow, &p);
    EXPECT_EQ(FormattedTextScrollHandler(&rh_, rh_.frameWindow, plat::msg::MouseWheel,
                                         uintptr_t{static_cast<uint16_t>(-120)} << 16, plat::PackPoint(p.x, p.y)),
              4);
    EXPECT_EQ(Doc(o)->scrollY, 3 * kFormattedLineStepY);
    plat::SetWindowProc(rh_.frameWindow, frameProcedure);
    hookRunHeader = nullptr;
    rh_.scrollX = rh_.scrollY = 0;
}

// Zoom 0 and 1001 are refused; 200 doubles both scroll positions. The
// position block brings the zoom and the scrolls back; without a document
// nothing is written.
TEST_F(FormattedTextTest, ZoomAndPositionBlock) {
    ObjectRecord* o = Make(Wide().substr(0, Wide().size() - 1) + Tall().substr(Tall().find("line")), 6, 60, 40);
    ASSERT_NE(o, nullptr);
    Act(o, 80, 6);
    Act(o, 81, 10);
    for (intptr_t refused : {0, 1001}) {
        Act(o, 82, refused);
        EXPECT_EQ(Expr(o, 84), 100);
    }
    Act(o, 82, 200);
    EXPECT_EQ(Expr(o, 84), 200);
    EXPECT_EQ(Expr(o, 80), 12);
    EXPECT_EQ(Expr(o, 81), 20);
    const std::string path = ::testing::TempDir() + "formatted_position.bin";
    std::u16string wide(path.begin(), path.end());
    int file = File_CreateW(wide.c_str());
    ASSERT_GE(file, 0);
    EXPECT_EQ(WriteFormattedTextState(o, file), 1);
    File_Close(file);
    // Another view, then the block read back.
    Act(o, 82, 100);
    Act(o, 80, 0);
    Act(o, 81, 0);
    file = File_OpenW(wide.c_str(), 0);
    ASSERT_GE(file, 0);
    EXPECT_EQ(File_GetSize(file), 12u);
    EXPECT_EQ(ReadFormattedTextState(o, file), 1);
    File_Close(file);
    EXPECT_EQ(Expr(o, 84), 200);
    EXPECT_EQ(Expr(o, 80), 12);
    EXPECT_EQ(Expr(o, 81), 20);
    // Without a document: nothing.
    FormattedTextBlock* b = FormattedTextOf(o);
    RichTextDocument* kept = b->document;
    b->document = nullptr;
    file = File_CreateW(wide.c_str());
    EXPECT_EQ(WriteFormattedTextState(o, file), 1);
    EXPECT_EQ(File_GetSize(file), 0u);
    File_Close(file);
    b->document = kept;
    std::remove(path.c_str());
}

// Whole words: "ab" is found in "ab cd" but not in "cab" or "abc"; anywhere
// in a word otherwise; next continues after the hit; all marks every hit.
TEST_F(FormattedTextTest, SearchFindsWordsAndParts) {
    struct Case {
        const char* text;
        bool whole;
        int found;
    };
    const Case cases[] = {{"ab cd", true, 1}, {"cab", true, 0}, {"abc", true, 0}, {"ab, cd", true, 1},
                          {"cab", false, 1},  {"xAbx", false, 1}, {"a", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ObjectRecord* o = Make(Rtf(std::string(c.text) + "\\par "), 0, 200, 100);
        ASSERT_NE(o, nullptr);
        Act(o, 84, reinterpret_cast<intptr_t>(u"ab"), c.whole);
        EXPECT_EQ(Doc(o)->rangeCount, c.found);
        DestroyObjectInstance(o->header.number, 1);
    }
    ObjectRecord* o = Make(Rtf("ab x ab\\par ab\\par "), 0, 200, 100);
    ASSERT_NE(o, nullptr);
    Act(o, 84, reinterpret_cast<intptr_t>(u"AB"), 1);
    ASSERT_EQ(Doc(o)->rangeCount, 1);
    EXPECT_EQ(Doc(o)->ranges[0].start.word, 0);
    EXPECT_EQ(Doc(o)->ranges[0].end.character, 2);
    Act(o, 85);
    ASSERT_EQ(Doc(o)->rangeCount, 2);
    EXPECT_EQ(Doc(o)->ranges[1].start.word, 2);
    Act(o, 83);
    EXPECT_EQ(Doc(o)->rangeCount, 0);
    Act(o, 86, reinterpret_cast<intptr_t>(u"ab"), 1);
    ASSERT_EQ(Doc(o)->rangeCount, 3);
    EXPECT_EQ(Doc(o)->ranges[2].start.paragraph, 1);
    // A 300-character text keeps 255.
    const std::u16string longText(300, u'q');
    Act(o, 84, reinterpret_cast<intptr_t>(longText.c_str()), 0);
    EXPECT_EQ(std::strlen(Doc(o)->searchText), 255u);
}

// Marks: a paragraph without its mark, a section with it; words a to b; a
// word and a line; selecting the word before the first selects nothing new.
TEST_F(FormattedTextTest, MarksAndSelection) {
    ObjectRecord* o = Make(Rtf("ab cd\\par ef\\par "), 0, 200, 100);
    ASSERT_NE(o, nullptr);
    RichTextDocument* d = Doc(o);
    const int16_t firstLength = d->sections[0].paragraphs[0].textLength; // "ab cd" and its mark
    Act(o, 89, 1);
    ASSERT_EQ(d->rangeCount, 1);
    EXPECT_EQ(d->ranges[0].end.character, firstLength - 2);
    Act(o, 90, 1);
    ASSERT_EQ(d->rangeCount, 2);
    EXPECT_EQ(d->ranges[1].end.paragraph, 1);
    EXPECT_EQ(d->ranges[1].end.character, d->sections[0].paragraphs[1].textLength - 1);
    Act(o, 83);
    // Words 2 to 3: from the second word's first character to the third's last.
    quillrtf::RichTextPosition second, third;
    ASSERT_TRUE(WordPosition(d, 1, &second));
    ASSERT_TRUE(WordPosition(d, 2, &third));
    const quillrtf::RichTextWord& thirdWord = d->sections[0].paragraphs[third.paragraph].words[third.word];
    Act(o, 92, 2, 3);
    ASSERT_EQ(d->rangeCount, 1);
    EXPECT_EQ(d->ranges[0].start.character, 3);
    EXPECT_EQ(d->ranges[0].start.paragraph, second.paragraph);
    EXPECT_EQ(d->ranges[0].end.paragraph, third.paragraph);
    EXPECT_EQ(d->ranges[0].end.character, thirdWord.start + thirdWord.length - 1);
    Act(o, 92, 3, 2); // b before a: nothing
    Act(o, 92, 0, 2);
    EXPECT_EQ(d->rangeCount, 1);
    Act(o, 87, 0); // below 1: the second word
    ASSERT_EQ(d->rangeCount, 2);
    const quillrtf::RichTextWord& secondWord = d->sections[0].paragraphs[0].words[second.word];
    EXPECT_EQ(d->ranges[1].start.character, 3);
    EXPECT_EQ(d->ranges[1].end.character, secondWord.start + secondWord.length - 1);
    // Line 1: its first word's first character to its last word's last.
    Act(o, 88, 1);
    ASSERT_EQ(d->rangeCount, 3);
    const quillrtf::RichTextParagraph& first = d->sections[0].paragraphs[0];
    const quillrtf::RichTextWord& lastWord = first.words[first.lines[0].firstWord + first.lines[0].wordCount - 1];
    EXPECT_EQ(d->ranges[2].start.character, 0);
    EXPECT_EQ(d->ranges[2].end.character, lastWord.start + lastWord.length - 1);
    Act(o, 91);
    ASSERT_EQ(d->rangeCount, 4);
    // Selection.
    Act(o, 94, 1);
    EXPECT_EQ(Expr(o, 111), 1);
    Act(o, 107);
    EXPECT_EQ(Expr(o, 111), 1);
    Act(o, 108);
    EXPECT_EQ(Expr(o, 111), 2);
    Act(o, 109);
    EXPECT_EQ(Expr(o, 111), 0);
}

// A marked paragraph ends at the character before its mark, or at its last
// character when it has no mark (the end of the text); a paragraph that holds
// only its mark has nothing to mark, and a format change leaves its mark alone.
TEST_F(FormattedTextTest, AMarkedParagraphEndsBeforeItsMark) {
    struct Case {
        const char* what;
        std::string body;
        intptr_t paragraph;
        int32_t end; // -1: no range
    };
    const Case cases[] = {
        {"text and mark", "ab cd\\par ", 1, 4},
        {"one character and mark", "x\\par ", 1, 0},
        {"the last, without a mark", "ab\\par cd", 2, 1},
        {"the last, one character", "ab\\par c", 2, 0},
        {"only its mark", "ab\\par\\par cd", 2, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ObjectRecord* o = Make(Rtf(c.body), 0, 200, 100);
        ASSERT_NE(o, nullptr);
        RichTextDocument* d = Doc(o);
        Act(o, 89, c.paragraph);
        const int32_t p = static_cast<int32_t>(c.paragraph - 1);
        const quillrtf::RichTextParagraph& para = d->sections[0].paragraphs[p];
        if (c.end < 0) {
            EXPECT_EQ(d->rangeCount, 0);
        } else {
            ASSERT_EQ(d->rangeCount, 1);
            const quillrtf::RichTextRange& r = d->ranges[0];
            EXPECT_EQ(r.start.paragraph, p);
            EXPECT_EQ(r.start.character, 0);
            EXPECT_EQ(r.end.paragraph, p);
            EXPECT_EQ(r.end.character, c.end);
            EXPECT_EQ(r.end.word, quillrtf::WordAtChar(para, c.end));
            EXPECT_EQ(r.end.line, quillrtf::LineAtChar(para, c.end));
        }
        // Bold on what is marked: every character but a mark.
        Act(o, 97);
        for (int i = 0; i < para.textLength; ++i) {
            const quillrtf::RichTextRun& run = para.runs[quillrtf::RunAtChar(para, i)];
            const bool mark = run.format.effects & quillrtf::kEffectMark;
            EXPECT_EQ((run.format.effects & quillrtf::kEffectBold) != 0, !mark && c.end >= 0) << "character " << i;
        }
        DestroyObjectInstance(o->header.number, 1);
    }
}

// Formats on the marked ranges: the runs change and the drawing shows them
// (the screen's pixels in the marked word's box, and not in the line above).
// The marker is drawn in the run's
// back colour, the text's own colour once inverted: it is seen over an
// inverted word.
TEST_F(FormattedTextTest, FormatsApplyToMarkedRanges) {
    struct Case {
        int action;
        intptr_t a, b;
        uint32_t effect;
        int before; // an action on the marked word before the drawing compared (0: none)
    };
    const Case cases[] = {{97, 0, 0, quillrtf::kEffectBold, 0},          {98, 0, 0, quillrtf::kEffectItalic, 0},
                          {99, 0, 0, quillrtf::kEffectUnderline, 0},     {100, 0xFF, 0, quillrtf::kEffectOutline, 0},
                          {101, 0xFF00, 0, quillrtf::kEffectBackColour, 0}, {102, 0xFF00, 0, quillrtf::kEffectBackColour, 0},
                          {103, 0, 0, quillrtf::kEffectMarker, 105},     {104, 0xFF, 0, quillrtf::kEffectHatch, 0},
                          {105, 0, 0, quillrtf::kEffectInverse, 0},      {96, 0xFF, 0, quillrtf::kEffectTextColour, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        ObjectRecord* o = Make(Rtf("ab\\par cd\\par "), 0, 200, 100);
        ASSERT_NE(o, nullptr);
        RichTextDocument* d = Doc(o);
        o->header.y = 2; // both lines on the small screen
        UpdateObjectRect(o);
        Act(o, 87, 3); // "cd" (the first paragraph's mark is word 2)
        if (c.before) Act(o, c.before);
        DisplayFormattedText(o);
        const std::vector<uint32_t> first = WordPixels(o, 1), second = WordPixels(o, 3);
        Act(o, c.action, c.a, c.b);
        const quillrtf::RichTextParagraph& p = d->sections[0].paragraphs[1];
        const quillrtf::RichTextParagraph& other = d->sections[0].paragraphs[0];
        EXPECT_NE(p.runs[quillrtf::RunAtChar(p, 0)].format.effects & c.effect, 0u);
        EXPECT_EQ(other.runs[quillrtf::RunAtChar(other, 0)].format.effects & c.effect, 0u);
        // The action drew the object again: the second word's pixels changed,
        // the first word's did not.
        EXPECT_NE(WordPixels(o, 3), second);
        EXPECT_EQ(WordPixels(o, 1), first);
        // 95 takes it away again.
        Act(o, 95);
        if (c.effect != quillrtf::kEffectBold) {
            EXPECT_EQ(p.runs[quillrtf::RunAtChar(p, 0)].format.effects & c.effect, 0u);
        }
        DestroyObjectInstance(o->header.number, 1);
    }
}

// Expressions: word text (n = 0: the second word, trailing punctuation
// removed), frame and document coordinates with scrolling, items at a point
// and under the mouse, the document's bytes.
TEST_F(FormattedTextTest, Expressions) {
    ObjectRecord* o = Make(Tall(), 2, 60, 40);
    ASSERT_NE(o, nullptr);
    RichTextDocument* d = Doc(o);
    o->header.flags2 = 0;
    const auto* text = reinterpret_cast<const char16_t*>(Expr(o, 87, {0}));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), u"0");
    EXPECT_TRUE(o->header.flags2 & kResultIsString);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(Expr(o, 87, {1}))), u"line");
    // Line 3 in document and frame coordinates, before and after a scroll.
    const intptr_t docY = Expr(o, 107, {3});
    EXPECT_GT(docY, 0);
    EXPECT_EQ(Expr(o, 95, {3}), o->header.y + docY);
    Act(o, 81, 12);
    EXPECT_EQ(Expr(o, 95, {3}), o->header.y + docY - 12);
    EXPECT_EQ(Expr(o, 107, {3}), docY);
    EXPECT_GT(Expr(o, 96, {3}), 0);
    EXPECT_GT(Expr(o, 97, {3}), 0);
    // The line at that frame point is line 3; its paragraph and first word
    // are counted through the paragraphs before it.
    int32_t paragraph = 0, words = 0, lines = 0;
    while (lines + d->sections[0].paragraphs[paragraph].lineCount < 3) {
        lines += d->sections[0].paragraphs[paragraph].lineCount;
        words += d->sections[0].paragraphs[paragraph].wordCount;
        ++paragraph;
    }
    const quillrtf::RichTextParagraph& holder = d->sections[0].paragraphs[paragraph];
    words += holder.lines[2 - lines].firstWord;
    EXPECT_EQ(Expr(o, 93, {o->header.x + 1, o->header.y + docY - 12 + 1}), 3);
    EXPECT_EQ(Expr(o, 86, {o->header.x + 1, o->header.y + docY - 12 + 1}), words + 1);
    EXPECT_EQ(Expr(o, 99, {o->header.x + 1, o->header.y + docY - 12 + 1}), paragraph + 1);
    EXPECT_EQ(Expr(o, 86, {o->header.x + 1000, o->header.y + 1000}), 0);
    // Under the mouse: frame coordinates less the view origin plus the scroll.
    UpdateObjectRect(o);
    DisplayFormattedText(o);
    rh_.mouse = {d->view.left + 1, d->view.top + static_cast<int32_t>(docY) - 12 + 1};
    EXPECT_EQ(Expr(o, 92), 3);
    EXPECT_EQ(Expr(o, 98), paragraph + 1);
    // The document's bytes by the formula.
    int64_t bytes = 644 + 24;
    for (int32_t p = 0; p < d->sections[0].paragraphCount; ++p) {
        const quillrtf::RichTextParagraph& para = d->sections[0].paragraphs[p];
        bytes += 284 + 16 * para.lineCount + 12 * para.wordCount + 28 * para.runCount + para.textLength;
    }
    EXPECT_EQ(Expr(o, 110), bytes);
    EXPECT_EQ(Expr(o, 82), d->sections[0].rect.Width());
    EXPECT_EQ(Expr(o, 83), d->sections[0].rect.Height());
}

// The display draws the document in the object's box over the frame's
// screen: its text, its background unless transparent, nothing outside the
// box. With a display module the object has its own surface, made at its
// creation, and the drawing goes through it.
TEST_F(FormattedTextTest, DisplayDrawsInItsBox) {
    struct Case {
        bool module;
        uint32_t options;
    };
    const Case cases[] = {{false, 0}, {false, kFormattedTransparent}, {true, 0}, {true, kFormattedTransparent}};
    const uint16_t mode = ScreenModeWord();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.module ? "display module" : "direct") + (c.options ? ", transparent" : ""));
        SetScreenModeWord(static_cast<uint16_t>(c.module ? mode | 0x10 : mode & ~0x10));
        ObjectRecord* o = Make(Rtf("ab cd\\par "), c.options, 50, 26);
        ASSERT_NE(o, nullptr);
        FormattedTextBlock* b = FormattedTextOf(o);
        EXPECT_EQ(b->surface != nullptr, c.module);
        EXPECT_EQ((o->header.flags & kObjectSavesBackground) != 0, c.options == kFormattedTransparent);
        UpdateObjectRect(o);
        DisplayFormattedText(o);
        const ObjectHeader& h = o->header;
        ASSERT_EQ(h.rectX2 - h.rectX1, 50); // inside the screen, with a pixel to spare on each side
        ASSERT_LT(h.rectX2, kScreenW);
        ASSERT_LT(h.rectY2, kScreenH);
        EXPECT_EQ(b->redraw, 0u);
        // The box's far corner: the background, or the screen under it.
        EXPECT_EQ(ScreenPixel(h.rectX2 - 1, h.rectY2 - 1),
                  c.options ? Pattern(h.rectX2 - 1, h.rectY2 - 1) : 0xFFFFFFu);
        // The text: dark pixels in the first word's box.
        int32_t dark = 0;
        const int32_t x = static_cast<int32_t>(Expr(o, 88, {1})), y = static_cast<int32_t>(Expr(o, 89, {1}));
        for (int32_t row = y; row < y + Expr(o, 91, {1}); ++row)
            for (int32_t column = x; column < x + Expr(o, 90, {1}); ++column) {
                const uint32_t p = ScreenPixel(column, row);
                dark += (p & 0xFF) < 0x60 && (p >> 8 & 0xFF) < 0x60 && (p >> 16 & 0xFF) < 0x60;
            }
        EXPECT_GT(dark, 0);
        // Outside the box the screen is untouched.
        EXPECT_EQ(ScreenPixel(h.rectX2, h.rectY1), Pattern(h.rectX2, h.rectY1));
        EXPECT_EQ(ScreenPixel(h.rectX1, h.rectY2), Pattern(h.rectX1, h.rectY2));
        DestroyObjectInstance(h.number, 1);
        for (int32_t row = 0; row < kScreenH; ++row)
            for (int32_t column = 0; column < kScreenW; ++column) screen_->SetPixel(column, row, Pattern(column, row));
    }
    SetScreenModeWord(mode);
}

// Positions wrap and a position file may give any size: a box past the ends
// of the 32-bit range, or of the largest size, places its bars and its view
// without passing the range (they are held far out, off every screen).
TEST_F(FormattedTextTest, BoxesPastTheRangeAreHeld) {
    struct Case {
        const char* what;
        int32_t x, y, width, height;
    } cases[] = {
        {"past the ends", INT32_MAX - 10, INT32_MIN + 5, 60, 40},
        {"the largest size", 100, 100, INT32_MAX, INT32_MAX},
        {"a size below 0", INT32_MIN + 3, 20, INT32_MIN, -40},
    };
    const std::string both = Wide().substr(0, Wide().size() - 1) + Tall().substr(Tall().find("line"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ObjectRecord* o = Make(both, 6, 60, 40);
        ASSERT_NE(o, nullptr);
        ObjectHeader& h = o->header;
        h.x = h.rectX1 = c.x;
        h.y = h.rectY1 = c.y;
        h.width = c.width;
        h.height = c.height;
        h.rectX2 = static_cast<int32_t>(static_cast<uint32_t>(c.x) + static_cast<uint32_t>(c.width));
        h.rectY2 = static_cast<int32_t>(static_cast<uint32_t>(c.y) + static_cast<uint32_t>(c.height));
        FormattedTextBlock* b = FormattedTextOf(o);
        EXPECT_EQ(UpdateFormattedTextScrollBars(o), 0);
        b->redraw |= kFormattedMoved | kFormattedResized;
        DisplayFormattedText(o);
        const plat::Rect view = b->document->view;
        EXPECT_GE(view.left, -(1 << 28));
        EXPECT_LE(view.right, (1 << 28) + (1 << 28));
        EXPECT_GE(view.Width(), 0);
        EXPECT_GE(view.Height(), 0);
        DestroyObjectInstance(h.number, 1);
    }
}

// Text and files go in at the first marked range (RTF or plain); nothing is
// inserted without a mark; a file loads whole; a missing file changes nothing.
TEST_F(FormattedTextTest, InsertAndLoad) {
    ObjectRecord* o = Make(Rtf("ab cd\\par "), 0, 200, 100);
    ASSERT_NE(o, nullptr);
    Act(o, 112, reinterpret_cast<intptr_t>(u"xy "));
    EXPECT_EQ(ParagraphText(Doc(o), 0).substr(0, 5), "ab cd");
    Act(o, 87, 2);
    Act(o, 112, reinterpret_cast<intptr_t>(u"xy "));
    EXPECT_EQ(ParagraphText(Doc(o), 0).substr(0, 8), "ab xy cd");
    const std::string path = ::testing::TempDir() + "formatted_insert.rtf";
    const std::string rtf = Rtf("{\\b zz }");
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(rtf.data(), 1, rtf.size(), f);
    std::fclose(f);
    const std::u16string wide(path.begin(), path.end());
    Act(o, 114, reinterpret_cast<intptr_t>(wide.c_str()));
    EXPECT_EQ(ParagraphText(Doc(o), 0).substr(0, 5), "ab zz");
    Act(o, 114, reinterpret_cast<intptr_t>(u"/no/such/file.rtf"));
    Act(o, 113, reinterpret_cast<intptr_t>(u"/no/such/file.rtf"));
    EXPECT_EQ(ParagraphText(Doc(o), 0).substr(0, 5), "ab zz");
    Act(o, 113, reinterpret_cast<intptr_t>(wide.c_str()));
    EXPECT_EQ(ParagraphText(Doc(o), 0).substr(0, 3), "zz ");
    EXPECT_EQ(Doc(o)->rangeCount, 0);
    // Plain text goes in where RTF does not parse.
    const std::string plain = folder_.File("plain.txt");
    quilltest::WriteWholeFile(plain, {'p', 'q', ' '});
    const std::u16string plainName(plain.begin(), plain.end());
    Act(o, 87, 1);
    Act(o, 114, reinterpret_cast<intptr_t>(plainName.c_str()));
    EXPECT_EQ(ParagraphText(Doc(o), 0).substr(0, 5), "pq zz");
    std::remove(path.c_str());
}

// Files are read whole, embedded in the application file or on disk; a
// missing, empty or short one reads as nothing, and loading it changes nothing.
TEST_F(FormattedTextTest, FilesReadWholeEmbeddedOrOnDisk) {
    const std::string inside = Rtf("inside\\par ");
    std::vector<uint8_t> application(100 + inside.size(), 0xEE);
    std::copy(inside.begin(), inside.end(), application.begin() + 100);
    const std::string appPath = folder_.File("application.qla");
    quilltest::WriteWholeFile(appPath, application);
    std::u16string appName(appPath.begin(), appPath.end());
    app_->filePath = appName.data();
    EmbeddedFile entries[2]{};
    const std::u16string embedded = u"notes\\inside.rtf", cut = u"notes\\cut.rtf";
    std::copy(embedded.begin(), embedded.end(), entries[0].name);
    entries[0].offset = 100;
    entries[0].size = static_cast<uint32_t>(inside.size());
    std::copy(cut.begin(), cut.end(), entries[1].name);
    entries[1].offset = 100;
    entries[1].size = static_cast<uint32_t>(inside.size()) + 1; // past the file's end
    HandleList_Init(&app_->embeddedFiles);
    for (EmbeddedFile& e : entries) HandleList_AddLast(&app_->embeddedFiles, reinterpret_cast<intptr_t>(&e));
    const std::string onDisk = folder_.File("disk.rtf"), empty = folder_.File("empty.rtf");
    const std::string diskText = Rtf("disk\\par ");
    quilltest::WriteWholeFile(onDisk, std::vector<uint8_t>(diskText.begin(), diskText.end()));
    quilltest::WriteWholeFile(empty, {});
    struct Case {
        std::u16string name;
        const char* text; // null: nothing read
    };
    const Case cases[] = {
        {embedded, inside.c_str()},
        {std::u16string(onDisk.begin(), onDisk.end()), diskText.c_str()},
        {cut, nullptr},
        {std::u16string(empty.begin(), empty.end()), nullptr},
        {u"no such file.rtf", nullptr},
        {u"", nullptr},
    };
    ObjectRecord* o = Make(Rtf("before\\par "), 0, 200, 100);
    ASSERT_NE(o, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
        uint32_t size = 7;
        char* read = ReadWholeFile(c.name.c_str(), &size);
        if (c.text) {
            ASSERT_NE(read, nullptr);
            EXPECT_EQ(std::string(read, size), c.text);
        } else {
            EXPECT_EQ(read, nullptr);
            EXPECT_EQ(size, 0u);
        }
        std::free(read);
        // Loading replaces the document only with what was read.
        LoadFormattedText(o, Rtf("before\\par ").c_str(), static_cast<int32_t>(Rtf("before\\par ").size()));
        Act(o, 113, reinterpret_cast<intptr_t>(c.name.c_str()));
        const std::string first = ParagraphText(Doc(o), 0);
        EXPECT_EQ(first.substr(0, first.size() - 1), !c.text ? "before" : c.text == inside.c_str() ? "inside" : "disk");
    }
    HandleList_Free(&app_->embeddedFiles);
    app_->filePath = nullptr;
}

// A definition whose block does not hold its RTF text is not made; the kill
// frees the document and the bars.
TEST_F(FormattedTextTest, ShortBlockAndKill) {
    ObjectRecord* o = Make(Tall(), 6, 60, 40);
    ASSERT_NE(o, nullptr);
    plat::WindowHandle bar = FormattedTextOf(o)->windows[1];
    ASSERT_TRUE(plat::IsWindow(bar));
    DestroyObjectInstance(o->header.number, 1);
    EXPECT_FALSE(plat::IsWindow(bar));
    ObjectDefinition* def = app_->definitions[kActive];
    ObjectRecord* fitting = Make(Rtf("ab\\par "), 0, 60, 40);
    ASSERT_NE(fitting, nullptr);
    DestroyObjectInstance(fitting->header.number, 1);
    def->dataSize -= 4; // the text's end outside the data
    EXPECT_LT(Create(kActive), 0);
}

} // namespace
