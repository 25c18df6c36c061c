// Frames read from applications written by the fixture writers: the frame
// record, the fit to the screen, the item list's build window and check word,
// refused and missing frames, a table of damaged frames, the layers' effects,
// the effect media and the window titles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "platform/base/utf.h"
#include "platform/window/display.h"
#include "quillcore/core/app/library_info.h"
#include "quillcore/core/surfaces/effects.h"
#include "quillcore/core/windows/window.h"
#include "quillcore/media/sprites/sprite.h"
#include "quillcore/core/base/memory.h"
#include "quillrun/app/base/global_store.h"
#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/base/shell_services.h"
#include "tests/support/seam_log.h"
#include "quillrun/app/data/application.h"
#include "quillrun/app/data/definitions.h"
#include "quillrun/app/data/event_program.h"
#include "quillrun/app/data/frame_loader.h"
#include "quillrun/app/pack/command_line.h"
#include "quillrun/app/pack/pack.h"
#include "quillrun/app/pack/paths.h"
#include "tests/support/object_stand_in.h"
#include "tests/run/shown_error.h"
#include "tests/support/scratch_dir.h"
#include "quillrun/app/writers/app_data_writer.h"
#include "quillrun/app/writers/definition_writer.h"
#include "quillrun/app/writers/event_writer.h"

namespace {

using namespace quillrun;
using quillwriters::AppDataWriter;
using quillwriters::Bytes;
using quillwriters::FrameWriter;

// Each entry is the grey whose three colour bytes equal its index: entry 200 is 0xC8C8C8, with the
// top byte left 0. Tests can therefore look up a palette entry by its index and know the value to
// expect.
std::vector<uint32_t> Colours() {
    std::vector<uint32_t> colours(256);
    for (uint32_t i = 0; i < 256; ++i) colours[i] = i * 0x010101;
    return colours;
}

using FrameBuilder = std::function<void(FrameWriter&)>;

// An application of frames (each builder writes a frame's chunks before its
// end), no passwords, build and check word as given.
Bytes Application(const std::vector<FrameBuilder>& frames, const quillwriters::AppDataHeader& header = {},
                  const std::vector<quillwriters::EffectRecord>& effects = {}) {
    // The chunks go out in a fixed order: header, name, frame window, effects, definitions,
    // frames, end. The frame count comes from the number of builders, so an empty list gives an
    // application that opens but has no frame to load.
    AppDataWriter w(header);
    quillwriters::AppHeaderFields h;
    h.frameCount = static_cast<uint32_t>(frames.size());
    h.windowWidth = 640;
    h.windowHeight = 480;
    w.AppHeader(h);
    w.Name(u"Game");
    w.FrameWindow();
    // The effects chunk is left out altogether when no effect is given, rather than written empty.
    if (!effects.empty()) w.Effects(effects);
    // Backdrop definitions for the handles the items name.
    std::vector<quillwriters::DefinitionFields> definitions;
    // Handles 0 to 9 get a definition of 18 zero bytes each, so an item may name one of these ten.
    // An item with a higher handle would need more definitions here.
    for (uint16_t handle = 0; handle < 10; ++handle)
        definitions.push_back({.handle = handle, .type = 1, .data = Bytes(18, 0)});
    quillwriters::WriteDefinitions(w, definitions);
    for (const FrameBuilder& build : frames) {
        // The builder runs between NewFrame and End, so its chunks land inside the frame. The
        // frame is closed with End before it is appended to the application.
        FrameWriter f = w.NewFrame();
        build(f);
        f.End();
        w.Frame(f);
    }
    w.End();
    return w.bytes();
}

// The smallest frame these tests treat as good: 320 by 240, one layer, and no items, events or
// 16-bit value. Tests that need more call this first and add their chunks after it.
void Plain(FrameWriter& f) {
    f.Header({320, 240, 0x123456, 0});
    f.Name(u"Plain");
    // The first frame's palette ends the application's scan of the frames.
    f.Palette(Colours());
    const quillwriters::LayerFields layer{u"Layer 1"};
    f.Layers({&layer, 1});
}

// A test opens an application through Open and loads frames from it by index. What it leaves open
// in app_ is closed by TearDown, so a test that closes the application itself has to set app_ to
// nullptr or it would be closed twice.
class FrameLoaderTest : public ::testing::Test {
protected:
    // The logs, switches and screen mode word are reached through free functions and outlive the
    // fixture object, so they are set to known values here instead of being inherited from the
    // test that ran before.
    void SetUp() override {
        SeamCalls().clear();
        plat::ClearMessageBoxLog();
        InstallObjectStandIn();
        Switches().errorBoxes = 1;
        Switches().debugTitle = 0;
        SetScreenModeWord(0);
    }
    // The current frame is freed before its application, the same order the tests use. If the
    // application were closed first, app_->currentFrame could no longer be read.
    void TearDown() override {
        if (app_) {
            FreeFrame(app_->currentFrame);
            CloseApplication(app_);
        }
        // Closing must leave no application current, whether it was done here or in the test. A
        // leftover would be seen by the next test, since the current application is not part of
        // the fixture.
        EXPECT_EQ(CurrentApplication(), nullptr);
        Objects() = {};
        Switches().debugTitle = 0;
        SetScreenModeWord(0);
        // One test switches to a 1920 by 1080 display, and frames with flag 0x100 take their size
        // from it, so the display is put back for the tests that follow.
        plat::UseHeadlessDisplay(1024, 768, 60);
    }

    // Each call rewrites the same file and overwrites app_, so the previous application must be
    // closed first; otherwise its pointer is lost and TearDown cannot reach it. A failed open
    // stores nullptr, which TearDown skips.
    ApplicationRecord* Open(const Bytes& bytes) {
        quilltest::WriteWholeFile(dir_.File("frames.qla"), bytes);
        const std::u16string path = plat::Utf8ToUtf16(dir_.File("frames.qla"));
        app_ = OpenApplication(path.c_str(), 0, nullptr, nullptr, kTopLevelFrameWindowStyle, kTopLevelFrameWindowOption);
        return app_;
    }

    quilltest::ScratchDir dir_;
    ApplicationRecord* app_ = nullptr;
};

TEST_F(FrameLoaderTest, ReadsTheFrameRecord) {
    ASSERT_NE(Open(Application({[](FrameWriter& f) {
                  f.Header({320, 240, 0x00FF8040, 0x1});
                  f.Name(u"Hall");
                  f.Palette(Colours());
                  // The first layer sets its values explicitly while the second gives only a name.
                  // The checks below read back the flags 0x80, the coefficient 0.5 and the
                  // backdrop count 1 from the first.
                  const quillwriters::LayerFields layers[] = {{u"Back", 0x80, 0.5f, 1.0f, 1, 0}, {u"Front"}};
                  f.Layers(layers);
                  // The fields are number, definition handle, x, y, creation reference, second
                  // reference and layer. The numbers 7 and 2 are neither consecutive nor
                  // ascending, which shows that the item map goes by number and not by position.
                  const quillwriters::FrameItemFields items[] = {{7, 3, 10, 20, 0, 0, 0}, {2, 4, -5, 6, 1, 9, 1}};
                  f.Items(items);
                  f.VirtualRect(0, 0, 800, 600);
                  f.FrameString(u"text");
                  f.Value16(0x1234);
                  f.Value32(0xCAFEBABE);
                  // The array holds 32 zero bytes, so the 0x2 expected later at offset 12 does not
                  // come from here.
                  const uint8_t fade[32] = {};
                  f.FadeIn(fade);
              }})),
              nullptr);
    FrameRecord* frame = LoadFrame(0);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(app_->currentFrame, frame);
    EXPECT_EQ(frame->width, 320);
    EXPECT_EQ(frame->height, 240);
    EXPECT_EQ(frame->background, 0x00FF8040u);
    EXPECT_EQ(frame->flags, 0x1u);
    EXPECT_EQ(std::u16string(frame->name), u"Hall");
    EXPECT_EQ(frame->visibleWidth, 320);
    EXPECT_EQ(frame->visibleHeight, 240);
    // The rectangle is larger than the frame and stays as stored, because the frame's flags lack
    // the 0x100 that the screen fit test sets.
    EXPECT_EQ(frame->virtualRect.right, 800);
    EXPECT_EQ(frame->virtualRect.bottom, 600);
    EXPECT_EQ(std::u16string(frame->frameString), u"text");
    EXPECT_EQ(frame->value16, 0x1234);
    EXPECT_EQ(frame->value32, 0xCAFEBABEu);
    // Fades of UTF-16 data name their module in UTF-16.
    ASSERT_EQ(frame->fadeInSize, 32u);
    EXPECT_EQ(frame->fadeIn[12], 0x2);

    ASSERT_EQ(frame->layerCount, 2);
    EXPECT_EQ(std::u16string(frame->layers[0].name), u"Back");
    EXPECT_EQ(frame->layers[0].values.flags, 0x80u);
    EXPECT_EQ(frame->layers[0].values.xCoefficient, 0.5f);
    EXPECT_EQ(frame->layers[0].storedValues.backdropCount, 1u);
    EXPECT_EQ(std::u16string(frame->layers[1].name), u"Front");

    ASSERT_EQ(frame->itemCount, 2);
    // The limit is one above the highest item number, here 7 + 1 = 8. The map turns a number into
    // an index in the items array: number 7 was stored first and gives 0, number 2 gives 1.
    EXPECT_EQ(frame->itemNumberLimit, 8);
    EXPECT_EQ(frame->itemMap[7], 0);
    EXPECT_EQ(frame->itemMap[2], 1);
    const FrameItem& second = frame->items[1];
    EXPECT_EQ(second.number, 2);
    EXPECT_EQ(second.definition, 4);
    EXPECT_EQ(second.x, -5);
    EXPECT_EQ(second.y, 6);
    EXPECT_EQ(second.creationReference, 1);
    EXPECT_EQ(second.secondReference, 9);
    EXPECT_EQ(second.layer, 1);
    EXPECT_EQ(frame->items[2].number, 0); // the spare entry

    // Entries 10 to 245 do not collapse into the system's; the others keep 0.
    for (int i = 0; i < 256; ++i) EXPECT_EQ(frame->palette[4 + 4 * i + 3], i >= 10 && i <= 245 ? 4 : 0) << i;
    // Entries are four bytes each and start after a four-byte head, so entry 200 begins at byte
    // 804. Its first byte is the colour value 200, and the flag byte checked above is the fourth.
    EXPECT_EQ(frame->palette[4 + 4 * 200], 200);
    // The items' definitions were marked, loaded and their media loaded; the others not.
    for (uint16_t handle : {3, 4}) {
        const ObjectDefinition* d = GetDefinitionByHandle(app_, handle);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->useCount, 1);
        EXPECT_EQ(d->loadFlags & (kDefinitionLoaded | kDefinitionMediaLoaded), kDefinitionLoaded | kDefinitionMediaLoaded);
    }
    // Handle 5 has a definition in the file, but no item of this frame names it, so loading the
    // frame must leave it untouched.
    EXPECT_EQ(GetDefinitionByHandle(app_, 5)->loadFlags, 0u);
}

// Plain writes neither the 16-bit value nor an item list. The value must then read 0xFFFF, which
// tells a missing chunk from a stored 0, and the item count must be 0.
TEST_F(FrameLoaderTest, AFrameWithoutItsValueHas0xFFFF) {
    ASSERT_NE(Open(Application({Plain})), nullptr);
    FrameRecord* frame = LoadFrame(0);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->value16, 0xFFFF);
    EXPECT_EQ(frame->itemCount, 0);
}

TEST_F(FrameLoaderTest, FitsTheFrameToTheScreen) {
    // The display has to be set before the frame is loaded, since the load is what copies the
    // screen size into the frame.
    plat::UseHeadlessDisplay(1920, 1080, 60);
    struct Case {
        const char* what;
        FrameRect stored;
        FrameRect expected;
    } cases[] = {
        {"rectangle of the stored size", {0, 0, 320, 240}, {0, 0, 1920, 1080}},
        {"rectangle smaller than the screen", {10, 20, 1000, 500}, {10, 20, 1930, 1100}},
        {"rectangle wider than the screen", {0, 0, 4000, 3000}, {0, 0, 4000, 3000}},
    };
    // Flag 0x100 makes the 320 by 240 frame take the screen size. The virtual rectangle keeps its
    // left and top and grows only where its extent is below the screen's: 10 to 1000 is 990 wide,
    // so the right side becomes 10 + 1920 = 1930, and the bottom becomes 20 + 1080 = 1100. An
    // extent of 4000 by 3000 is left alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(Open(Application({[&](FrameWriter& f) {
                      f.Header({320, 240, 0, 0x100});
                      f.VirtualRect(c.stored.left, c.stored.top, c.stored.right, c.stored.bottom);
                  }})),
                  nullptr);
        FrameRecord* frame = LoadFrame(0);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->width, 1920);
        EXPECT_EQ(frame->height, 1080);
        EXPECT_EQ(frame->visibleWidth, 1920);
        EXPECT_EQ(frame->visibleHeight, 1080);
        EXPECT_EQ(frame->virtualRect.left, c.expected.left);
        EXPECT_EQ(frame->virtualRect.top, c.expected.top);
        EXPECT_EQ(frame->virtualRect.right, c.expected.right);
        EXPECT_EQ(frame->virtualRect.bottom, c.expected.bottom);
        FreeFrame(frame);
        CloseApplication(app_);
        // Cleared because the application is already closed: if the next round stopped early at a
        // failed assertion, TearDown would otherwise free it again.
        app_ = nullptr;
    }
}

// Sizes and virtual rectangles up to the limit load, and so do the unlimited
// forms of the virtual rectangle (a high end or an extent of -1).
TEST_F(FrameLoaderTest, SizesAndVirtualRectanglesUpToTheLimitLoad) {
    // The cases sit on the edge of what is accepted. From -0x7FFFF000 to 0 the extent is exactly
    // the limit, and from 5 to 4 it is -1, the unlimited form. An extent of -2 or a width of
    // 0x7FFFF001 is refused in the table of damaged frames.
    struct Case {
        quillwriters::FrameHeaderFields header;
        FrameRect stored;
    } cases[] = {
        {{0x7FFFF000, 0, 0, 0}, {0, 0, 0x7FFFF000, 0}},
        {{320, 240, 0, 0}, {0, 0, -1, -1}},
        {{320, 240, 0, 0}, {-0x7FFFF000, 5, -1, 4}},
        {{320, 240, 0, 0}, {-0x7FFFF000, -0x7FFFF000, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.stored.left) + " " + std::to_string(c.stored.right));
        ASSERT_NE(Open(Application({[&](FrameWriter& f) {
                      f.Header(c.header);
                      f.VirtualRect(c.stored.left, c.stored.top, c.stored.right, c.stored.bottom);
                  }})),
                  nullptr);
        FrameRecord* frame = LoadFrame(0);
        ASSERT_NE(frame, nullptr);
        // The header flags are 0, so no fit to the screen takes place and the stored size and
        // rectangle must come back unchanged, the negative and unlimited ends included.
        EXPECT_EQ(frame->width, c.header.width);
        EXPECT_EQ(frame->virtualRect.left, c.stored.left);
        EXPECT_EQ(frame->virtualRect.right, c.stored.right);
        EXPECT_EQ(frame->virtualRect.bottom, c.stored.bottom);
        FreeFrame(frame);
        CloseApplication(app_);
        app_ = nullptr;
    }
}

TEST_F(FrameLoaderTest, ItemsCountOnlyInTheBuildWindowWithTheCheckWord) {
    // Builds 280 to 400 count, both ends included: 279 and 401 give no items, while 280 and 400
    // give two. Inside the window a wrong check word also gives none. In these cases the frame
    // itself still loads and no error is shown.
    struct Case {
        uint32_t build;
        bool checkWordRight;
        int expected;
    } cases[] = {{290, true, 2}, {290, false, 0}, {279, true, 0}, {280, true, 2}, {400, true, 2}, {401, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "build " << c.build << (c.checkWordRight ? "" : ", wrong check word"));
        SeamCalls().clear();
        quillwriters::AppDataHeader header;
        header.build = c.build;
        ASSERT_NE(Open(Application({[&](FrameWriter& f) {
                                        Plain(f);
                                        const quillwriters::FrameItemFields items[] = {{1}, {2}};
                                        // Without a second argument the writer supplies the
                                        // matching check word; the other branch overrides it with
                                        // a value that does not match.
                                        if (c.checkWordRight)
                                            f.Items(items);
                                        else
                                            f.Items(items, 0x12345678u);
                                    }},
                                   header)),
                  nullptr);
        FrameRecord* frame = LoadFrame(0);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->itemCount, c.expected);
        EXPECT_EQ(quilltest::ShownErrorId(), 0);
        FreeFrame(frame);
        CloseApplication(app_);
        app_ = nullptr;
    }
}

TEST_F(FrameLoaderTest, RefusedAndUnrecordedFramesFailSilently) {
    // Flag 0x40000 in the header is what gets the second frame refused. Unlike damage, which shows
    // error 9, this refusal shows nothing.
    ASSERT_NE(Open(Application({Plain, [](FrameWriter& f) { f.Header({320, 240, 0, 0x40000}); }})), nullptr);
    FrameRecord* first = LoadFrame(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(LoadFrame(1), nullptr); // refused
    EXPECT_EQ(LoadFrame(2), nullptr); // beyond the frames
    EXPECT_EQ(LoadFrame(-1), nullptr);
    // The three failed loads must leave the first frame current, so a caller can carry on with it
    // after a nullptr.
    EXPECT_EQ(app_->currentFrame, first);
    EXPECT_EQ(quilltest::ShownErrorId(), 0);
    FreeFrame(first);
    // Freeing the current frame also clears the application's pointer to it, so no dangling frame
    // is left for TearDown or the next load.
    EXPECT_EQ(app_->currentFrame, nullptr);
    CloseApplication(app_);

    // No frame at all: the first frame fails without a word.
    app_ = nullptr;
    ASSERT_NE(Open(Application({})), nullptr);
    EXPECT_EQ(LoadFrame(0), nullptr);
    EXPECT_EQ(quilltest::ShownErrorId(), 0);
}

// Writes each word low byte first, as the stored chunks expect: 13 becomes 0D 00 00 00. The
// damaged cases use it to build chunk bodies the regular writers would not produce.
Bytes Le32s(std::initializer_list<uint32_t> words) {
    Bytes out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return out;
}

// The frame's event program is read with the frame; in 8-bit data it is
// widened in the application's code page.
TEST_F(FrameLoaderTest, ReadsTheEventProgramOfTheFrame) {
    for (const bool utf16 : {true, false}) {
        SCOPED_TRACE(utf16);
        quillwriters::AppDataHeader header;
        if (!utf16) header.magic = {'P', 'A', 'M', 'E'};
        quillwriters::EventItemFields action;
        action.type = 2;
        action.number = 5;
        // The parameter body starts with two zero bytes that are not text. Only what follows them
        // is a string, so widening must begin after them.
        Bytes text{0, 0};
        const Bytes stored = quillwriters::StoredText(u"caf\u00e9", utf16);
        text.insert(text.end(), stored.begin(), stored.end());
        action.parameters = {{10, text}};
        quillwriters::EventGroupFields group;
        group.actions = {action};
        quillwriters::EventHeaderFields h;
        h.maximumObjects = 120;
        h.objectInfos = 2;
        ASSERT_NE(Open(Application({[&](FrameWriter& f) {
                                       Plain(f);
                                       f.EventProgram(quillwriters::EventProgramBlock(h, {&group, 1}));
                                   }},
                                   header)),
                  nullptr);
        FrameRecord* frame = LoadFrame(0);
        ASSERT_NE(frame, nullptr);
        // The stored maximum of 120 reads back as 300, while the object info count of 2 is taken
        // as stored.
        EXPECT_EQ(frame->maximumObjectCount, 300);
        EXPECT_EQ(frame->objectInfoCount, 2);
        ASSERT_NE(frame->eventProgram, nullptr);
        // Widening makes the parameter longer, so the sizes recorded around it must have grown
        // with it. The check walks the finished program against its new total size.
        EXPECT_TRUE(CheckEventProgram(frame->eventProgram, frame->eventProgramSize));
        const EventParameter p = EventGroup{frame->eventProgram}.firstItem().firstParameter();
        // The size is the same for both kinds of data: a 4-byte head, the 2 leading bytes, four
        // UTF-16 units and a 2-byte terminator, 16 in total. data() starts after the head, so
        // offset 2 + 6 skips the leading bytes and "caf" and lands on the accented letter, 0xE9.
        ASSERT_EQ(p.size(), 4u + 2 + 2 * 4 + 2);
        EXPECT_EQ(LoadLE16(p.data() + 2 + 6), 0xE9);
        FreeFrame(frame);
        CloseApplication(app_);
        app_ = nullptr;
    }
}

// The file names of the frame's actions that lie in a folder recorded at build
// time are read as names in the application file's folder: the application
// made current makes its relocation current.
TEST_F(FrameLoaderTest, FileNamesOfTheEventsAreRelocated) {
    quillwriters::EventItemFields action;
    action.type = -1;
    action.number = 5;
    // The names are stored in fixed fields of 260 characters, so a replaced name has to fit the
    // same field. Only the first one lies in the folder recorded below.
    action.parameters = {{40, quillwriters::StoredField(u"C:\\Build\\data.txt", true, 260)},
                         {40, quillwriters::StoredField(u"D:\\Other\\data.txt", true, 260)}};
    quillwriters::EventGroupFields group;
    group.actions = {action};
    // The application is written by hand because Application() has no way to add the recorded
    // folder. No definitions are needed, as the frame has no items.
    AppDataWriter w;
    quillwriters::AppHeaderFields h;
    h.windowWidth = 640;
    h.windowHeight = 480;
    w.AppHeader(h);
    w.Name(u"Game");
    // The recorded entry is a file path, and its folder part, C:\\Build, is what counts.
    // C:\\Build\\data.txt therefore becomes data.txt in the scratch folder, where the application
    // file lies.
    w.RegionFolder(u"C:\\Build\\game.src");
    w.Integrity();
    w.FrameWindow();
    FrameWriter f = w.NewFrame();
    Plain(f);
    f.EventProgram(quillwriters::EventProgramBlock({}, {&group, 1}));
    f.End();
    w.Frame(f);
    w.End();
    ASSERT_NE(Open(w.bytes()), nullptr);
    ASSERT_NE(CurrentRelocation(), nullptr);
    FrameRecord* frame = LoadFrame(0);
    ASSERT_NE(frame, nullptr);
    // Reads units up to the first zero, but never more than 260, so a field without a terminator
    // cannot lead the loop into the next parameter.
    auto text = [](const EventParameter& p) {
        std::u16string s;
        for (size_t i = 0; i < 260 && LoadLE16(p.data() + 2 * i); ++i) s.push_back(static_cast<char16_t>(LoadLE16(p.data() + 2 * i)));
        return plat::Utf16ToUtf8(s);
    };
    const EventParameter first = EventGroup{frame->eventProgram}.firstItem().firstParameter();
    EXPECT_EQ(text(first), dir_.File("data.txt"));
    EXPECT_EQ(text(first.next()), "D:\\Other\\data.txt");   // in no recorded folder
    // No application current: no relocation.
    FreeFrame(frame);
    CloseApplication(app_);
    app_ = nullptr;
    EXPECT_EQ(CurrentRelocation(), nullptr);
}

// Each damaged second frame refuses with 9, the first frame staying current.
TEST_F(FrameLoaderTest, DamagedFramesAreRefusedWith9) {
    // Declared ahead of the table because several builders capture it by reference and run only
    // later, in the loop.
    const quillwriters::LayerFields oneLayer{u"L"};
    struct Case {
        const char* what;
        // Runs after a good 320 by 240 header has been written to the second frame. A case that
        // writes a header thus adds a second header chunk, and the load must refuse that one too.
        FrameBuilder build;
    } cases[] = {
        {"header under 16 bytes", [](FrameWriter& f) { f.StoredChunk(0x3334, 0, Bytes(12, 0)); }},
        {"palette under 256 entries", [](FrameWriter& f) { f.Palette(std::vector<uint32_t>(255, 0)); }},
        {"item count beyond the body",
         [](FrameWriter& f) {
             const quillwriters::FrameItemFields item{1};
             // The empty second argument keeps the check word right, so the list is really read;
             // the count of 5 then claims more than the single item stored.
             f.Items({&item, 1}, std::nullopt, 5);
         }},
        {"item on a layer the frame lacks",
         [&](FrameWriter& f) {
             f.Layers({&oneLayer, 1});
             // The item names layer 1, but with one layer the only valid index is 0.
             const quillwriters::FrameItemFields item{1, 0, 0, 0, 0, 0, 1};
             f.Items({&item, 1});
         }},
        {"layer count beyond the body",
         [](FrameWriter& f) {
             // The count says three layers, but after it come only five words and an empty name,
             // enough for one.
             Bytes body = Le32s({3, 0, 0, 0, 0, 0});
             body.push_back(0);
             body.push_back(0);
             f.StoredChunk(0x3341, 0, body);
         }},
        {"layer name without its terminator",
         [](FrameWriter& f) {
             Bytes body = Le32s({1, 0, 0, 0, 0, 0});
             // The name is the unit for A followed by half a unit. The body ends at an odd byte,
             // so a reader must stop there without finding a terminator or reading past the end.
             body.push_back('A');
             body.push_back(0);
             body.push_back('B');
             f.StoredChunk(0x3341, 0, body);
         }},
        {"layer effects for fewer layers",
         [&](FrameWriter& f) {
             const quillwriters::LayerFields layers[] = {{u"A"}, {u"B"}};
             f.Layers(layers);
             // Two layers come before this chunk, yet its five words are no more than the
             // one-layer case below uses, so the second layer has no entry.
             f.StoredChunk(0x3345, 0, Le32s({0, 0, 0xFFFFFFFF, 0, 0}));
         }},
        {"layer effect values outside the block",
         [&](FrameWriter& f) {
             f.Layers({&oneLayer, 1});
             f.StoredChunk(0x3345, 0, Le32s({13, 0, 0, 2, 16}));
         }},
        {"frame effect values outside the block",
         [](FrameWriter& f) { f.StoredChunk(0x3349, 0, Le32s({13, 0, 0, 3, 1})); }},
        {"frame effect under 16 bytes", [](FrameWriter& f) { f.StoredChunk(0x3349, 0, Le32s({1, 2})); }},
        {"virtual rectangle under 16 bytes", [](FrameWriter& f) { f.StoredChunk(0x3342, 0, Le32s({0, 0})); }},
        // Sizes and places beyond 0x7FFFF000, which margins summed in 32 bits
        // would take past the range.
        {"frame width beyond the limit", [](FrameWriter& f) { f.Header({0x7FFFF001, 240, 0, 0}); }},
        {"frame height near 2^31", [](FrameWriter& f) { f.Header({320, INT32_MAX, 0, 0}); }},
        {"negative frame width", [](FrameWriter& f) { f.Header({-1, 240, 0, 0}); }},
        {"virtual rectangle wider than the limit", [](FrameWriter& f) { f.VirtualRect(-10, 0, 0x7FFFF000 - 5, 240); }},
        {"virtual rectangle near -2^31", [](FrameWriter& f) { f.VirtualRect(0, INT32_MIN, 320, INT32_MIN + 240); }},
        {"virtual rectangle near 2^31", [](FrameWriter& f) { f.VirtualRect(INT32_MAX - 320, 0, INT32_MAX, 240); }},
        {"virtual rectangle of a negative extent", [](FrameWriter& f) { f.VirtualRect(0, 0, 320, -2); }},
        {"value chunk under 2 bytes", [](FrameWriter& f) { f.StoredChunk(0x3344, 0, Bytes{1}); }},
        {"event program beyond its reserve",
         [](FrameWriter& f) { f.EventProgram(quillwriters::EventProgramWriter().Header({}).Reserve(0).Events(Bytes(20, 0)).End().bytes()); }},
        {"event program without its end", [](FrameWriter& f) { f.EventProgram(quillwriters::EventProgramWriter().Header({}).bytes()); }},
        {"name without its terminator", [](FrameWriter& f) { f.StoredChunk(0x3335, 0, Bytes{'N', 0}); }},
        {"chunk beyond the frame",
         [](FrameWriter& f) {
             quillwriters::ChunkDamage damage;
             // Only the recorded size is wrong: it claims 0x10000 bytes for a one-letter string,
             // which puts the chunk's end far past the frame's.
             damage.chunkSize = 0x10000;
             f.Chunk(0x3343, f.StoredString(u"x"), quillwriters::BodyForm::Raw, damage);
         }},
        {"damaged packed chunk",
         [](FrameWriter& f) {
             quillwriters::ChunkDamage damage;
             // The chunk's size is right here and the damage is in the packed data, so it shows up
             // only when the body is unpacked.
             damage.corruptZlib = true;
             f.Chunk(0x3343, f.StoredString(u"packed text"), quillwriters::BodyForm::Compressed, damage);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SeamCalls().clear();
        plat::ClearMessageBoxLog();
        ASSERT_NE(Open(Application({Plain, [&](FrameWriter& f) {
                                        f.Header({320, 240, 0, 0});
                                        c.build(f);
                                    }})),
                  nullptr);
        // Loading the good frame first gives the failure something to disturb: the refused second
        // frame must leave it current and still fit to be freed.
        FrameRecord* first = LoadFrame(0);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(LoadFrame(1), nullptr);
        EXPECT_EQ(quilltest::ShownErrorId(), 9);
        EXPECT_EQ(app_->currentFrame, first);
        FreeFrame(first);
        CloseApplication(app_);
        app_ = nullptr;
    }
}

TEST_F(FrameLoaderTest, LayerEffectsGoToTheFrameWindowAndTheirImagesAreEnumerated) {
    quillwriters::EffectRecord effect;
    effect.name = "Wave";
    effect.hasParameters = true;
    // The three types run parallel to the three names. Type 3, in the second place, is the image
    // parameter, so in the values 5, 6, 7 and 8, 9, 10 only 6 and 9 are image handles.
    effect.parameterTypes = {0, 3, 1};
    effect.parameterNames = {"a", "b", "c"};
    ASSERT_NE(Open(Application({[](FrameWriter& f) {
                                    Plain(f);
                                    const quillwriters::LayerFields layers[] = {{u"A", 0x80}, {u"B"}};
                                    f.Layers(layers);
                                    // The first layer uses a plain ink with a number as its
                                    // parameter and -1 for no effect record. The second uses ink
                                    // 13 with effect record 0, a colour word and three values.
                                    const quillwriters::InkEffectFields inks[] = {{1, 64, -1, {}},
                                                                               {13, 0x80FFFFFF, 0, {5, 6, 7}}};
                                    f.LayerEffects(inks);
                                    f.FrameEffect({13, 0, 0, {8, 9, 10}});
                                }},
                               {}, {effect})),
              nullptr);
    FrameRecord* frame = LoadFrame(0);
    ASSERT_NE(frame, nullptr);

    WindowContext window{};
    app_->frameWindowRecord = &window;
    // It needs both the current frame and the window set just above. Ink 1 keeps its parameter 64,
    // while for ink 13 the parameter is replaced by a pointer to a new effect object that carries
    // the stored 0x80FFFFFF as its colour.
    CreateLayerEffects();
    EXPECT_EQ(frame->layers[0].inkEffect, 1u);
    EXPECT_EQ(frame->layers[0].inkParameter, 64u);
    EXPECT_EQ(frame->layers[1].inkEffect, 13u);
    auto* object = reinterpret_cast<CEffectEx*>(frame->layers[1].inkParameter);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->colour, 0x80FFFFFFu);
    ASSERT_EQ(window.layerEffectCount, 2);
    const LayerEffect* first = Window_GetLayerEffect(&window, 0);
    EXPECT_EQ(first->inkEffect, 1u);
    EXPECT_EQ(first->inkParameter, 64u);
    EXPECT_EQ(first->flags, 0x80u);
    // The window holds the same pointer as the frame's layer, not an object of its own, so its
    // entry is good only as long as the frame lives.
    EXPECT_EQ(Window_GetLayerEffect(&window, 1)->inkParameter, frame->layers[1].inkParameter);

    // Only the image parameters (the second of each) are handed over, and
    // what the routine writes stays. The frame's load made them loaded
    // handles: 0, as the application has no image 9 or 6.
    EXPECT_EQ(frame->frameEffect[16], 8);
    EXPECT_EQ(frame->frameEffect[16 + 8], 10);
    // Static so that the callback can use it without a capture; a lambda with a capture would not
    // convert to a plain function pointer.
    static std::vector<uint32_t> seen;
    seen.clear();
    // The callback notes the old value and then adds one in place. Two calls are expected, one for
    // the second layer and one for the frame, and the 1 found afterwards at byte 20 shows that it
    // was given the stored value itself and not a copy.
    EnumFrameEffectMedia([](uint32_t* value, uintptr_t, uintptr_t) { seen.push_back((*value)++); }, 0, 0);
    EXPECT_EQ(seen, (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(frame->frameEffect[16 + 4], 1);

    // The window is a local variable, so the application must let go of it before TearDown closes
    // the application.
    app_->frameWindowRecord = nullptr;
    Window_AllocEffectParams(&window, 0);
    // The layer's effect object goes with the frame (the sanitizers see it).
}

TEST_F(FrameLoaderTest, Titles) {
    // The records are plain locals and app_ stays nullptr, so TearDown has nothing to close in
    // this test.
    ApplicationRecord app{};
    FrameRecord frame{};
    app.currentFrame = &frame;
    char16_t appName[] = u"Game";
    char16_t frameName[] = u"Level 1";
    char16_t empty[] = u"";
    struct Case {
        const char* what;
        char16_t* appName;
        char16_t* frameName;
        // Bit 0x1 asks for the frame name in the title. It is added only if it is also non-empty,
        // and an application name that is null or empty gives "Untitled".
        uint32_t flags;
        std::u16string expected;
    } cases[] = {
        {"frame name shown", appName, frameName, 0x1, u"Game - Level 1"},
        {"frame name not asked for", appName, frameName, 0, u"Game"},
        {"empty frame name", appName, empty, 0x1, u"Game"},
        {"no names", nullptr, nullptr, 0x1, u"Untitled"},
        {"empty names", empty, empty, 0x1, u"Untitled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        app.name = c.appName;
        frame.name = c.frameName;
        frame.flags = c.flags;
        EXPECT_EQ(WindowTitle(&app), c.expected);
    }

    // SetUp has turned the debug title off, so the text passes through unchanged. The suffixes
    // below appear only after the switch is set.
    EXPECT_EQ(MainWindowText(u"Game"), u"Game");
    Switches().debugTitle = 1;
    // Only the low 16 bits of the library version form the build number.
    const std::u16string build = plat::Utf8ToUtf16(" - DLL Build #" + std::to_string(GetLibraryVersion() & 0xFFFF));
    struct Mode {
        uint16_t word;
        std::u16string suffix;
    } modes[] = {
        {7, u" - 65536 colors"},        {3, u" - 256 colors"},           {4, u" - 16M colors (24 bit)"},
        {6, u" - 32768 colors"},        {8, u" - 16M colors (32 bit)"},  {0x18, u" - D3D9 Mode"},
        {0x98, u" - D3D8 Mode"},        {0, u""},
    };
    // The mode suffix stands before the build suffix, so word 7 gives "Game - 65536 colors - DLL
    // Build #" and the number. Word 0 adds no mode suffix but still gets the build.
    for (const Mode& m : modes) {
        SetScreenModeWord(m.word);
        EXPECT_EQ(MainWindowText(u"Game"), u"Game" + m.suffix + build) << m.word;
    }
}

} // namespace
