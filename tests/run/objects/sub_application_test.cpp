// Sub-application objects on the real window shell, headless, on the virtual
// clock: an application whose frame 0 holds a sub-application object (frames
// 1 and 2 plain, each of its own background), and children from other files.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/time.h"
#include "platform/window/dialog_box.h"
#include "platform/window/dialogs.h"
#include "platform/window/quit_requests.h"
#include "platform/window/window.h"
#include "platform/window/window_constants.h"
#include "platform/window/window_queue.h"
#include "quillcore/core/windows/window.h"
#include "quillrun/app/base/event_services.h"
#include "quillrun/app/base/player_dialogs.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/data/globals.h"
#include "quillrun/app/pack/command_line.h"
#include "quillrun/app/pack/pack.h"
#include "quillrun/app/run/frame_pass.h"
#include "quillrun/app/run/position_file.h"
#include "quillrun/app/run/run_header.h"
#include "quillrun/app/shell/dialogs.h"
#include "quillrun/app/shell/shell.h"
#include "quillrun/objects/object_list.h"
#include "quillrun/objects/object_routines.h"
#include "quillrun/objects/sub_application.h"
#include "quillcore/core/streams/files.h"
#include "tests/run/run/transition_fixture.h"
#include "tests/run/shell/shell_fixture.h"
#include "quillrun/app/writers/definition_writer.h"

namespace {

using namespace quillrun;
using quillwriters::Bytes;
using quillwriters::SubApplicationFields;

constexpr uint32_t kBackgrounds[3] = {0x00102030, 0x00405060, 0x00708090};
constexpr int32_t kObjectX = 16, kObjectY = 24;

// One sub-application definition and where it stands.
struct Placed {
    SubApplicationFields fields;
    uint16_t options = 0x8;   // visible at start
    int32_t frame = 0;        // the frame whose item it is
    uint32_t objectFlags = 0; // of the definition (0x200: shown through a sprite)
};

struct AppShape {
    std::vector<Placed> subs;
    uint32_t frames = 3;
    uint16_t flags3 = 0;
    std::vector<quillwriters::StoredGlobalValue> values;
    std::vector<std::u16string> strings;
    int32_t fadeInFrame = -1;   // a frame with a fade-in (the stand-in wipe)
};

Bytes Application(const AppShape& shape) {
    quillwriters::AppDataWriter app;
    quillwriters::AppHeaderFields header;
    header.frameCount = shape.frames;
    header.flags3 = shape.flags3;
    app.AppHeader(header);
    app.Name(u"Parent");
    app.FrameWindow();
    if (!shape.values.empty()) app.GlobalValues(shape.values);
    if (!shape.strings.empty()) app.GlobalStrings(shape.strings);
    std::vector<quillwriters::DefinitionFields> definitions;
    for (size_t i = 0; i < shape.subs.size(); ++i) {
        quillwriters::DefinitionData data;
        data.Word(42, shape.subs[i].options);
        if (shape.subs[i].objectFlags) data.Long(kDefDataFlags, shape.subs[i].objectFlags);
        data.Block(12, quillwriters::SubApplicationTypeData(shape.subs[i].fields, true));
        quillwriters::DefinitionFields def;
        def.handle = static_cast<uint16_t>(i);
        def.type = kObjectSubApplication;
        def.name = u"Sub";
        def.data = data.bytes;
        definitions.push_back(def);
    }
    if (!definitions.empty()) quillwriters::WriteDefinitions(app, definitions);
    for (uint32_t f = 0; f < shape.frames; ++f) {
        quillwriters::FrameWriter frame = app.NewFrame();
        frame.Header({320, 240, kBackgrounds[f % 3], 0});
        frame.Name(u"Frame");
        quillwriters::LayerFields layer{u"Layer 1"};
        std::vector<quillwriters::FrameItemFields> items;
        for (size_t i = 0; i < shape.subs.size(); ++i)
            if (shape.subs[i].frame == static_cast<int32_t>(f))
                items.push_back({static_cast<uint16_t>(items.size() + 1), static_cast<uint16_t>(i), kObjectX, kObjectY});
        layer.itemCount = static_cast<uint32_t>(items.size());
        frame.Layers({&layer, 1});
        if (!items.empty()) frame.Items(items);
        if (shape.fadeInFrame == static_cast<int32_t>(f)) frame.FadeIn(quillwriters::TransitionFields{});
        frame.End();
        app.Frame(frame);
    }
    app.End();
    return app.bytes();
}

Bytes One(const Placed& p) {
    AppShape shape;
    shape.subs = {p};
    return Application(shape);
}
Bytes Both(const Placed& a, const Placed& b) {
    AppShape shape;
    shape.subs = {a, b};
    return Application(shape);
}

// A frame of this application shown by frame 0.
Placed ShowsFrame(uint16_t start, uint32_t flags = 0) {
    Placed p;
    p.fields.startFrame = start;
    p.fields.flags = kSubThisApplication | flags;
    p.fields.width = 100;
    p.fields.height = 80;
    return p;
}

intptr_t expressionParameter = 0;
intptr_t FixedParameter(void*, intptr_t, intptr_t) { return expressionParameter; }

// What a probe saw of the parent while a modal child ran.
struct ModalProbe {
    ApplicationRecord* parent = nullptr;
    int childTicks = 0;
    std::vector<int32_t> parentPause;
    std::vector<int32_t> held;
    bool hideInstead = false;
    bool quitInstead = false;   // a quit request of the system at tick 3
};
ModalProbe probe;
void (*standInTimerEvents)() = nullptr;
void ProbeTick() {
    ApplicationRecord* app = CurrentApplication();
    if (app && app->parent) {
        probe.parent = app->parent;
        ++probe.childTicks;
        probe.parentPause.push_back(probe.parent->currentFrame->runHeader->pauseDepth);
        probe.held.push_back(Shell().inputHeld);
        if (probe.childTicks == 3) {
            if (probe.hideInstead)
                SubApplicationHide(app->ownerObject, 0, 0);
            else if (probe.quitInstead)
                plat::PostMessage(MainWindow(), plat::msg::Command, kCommandExit, 0);
            else
                CurrentRunHeader()->endCode = -2;
        }
        // A child the quit did not end ends here.
        if (probe.childTicks == 10) CurrentRunHeader()->endCode = -2;
    }
    if (standInTimerEvents) standInTimerEvents();
}

class SubApplicationTest : public quilltest::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // A run of the program's own data (a start-up test in the same process
        // may have left one) would be "this application" in place of the file.
        ThePack() = FilePack{};
        InstallObjects();
        probe = ModalProbe{};
    }
    void TearDown() override {
        Close();
        Switches().applicationFile.clear();
        ShellTest::TearDown();
        Objects() = {};
    }

    // Writes the file and opens it as the program's application, into its
    // first frame.
    bool OpenParent(const Bytes& data) {
        const std::string path = programDir_.File("app.qla");
        quilltest::WriteWholeFile(path, data);
        Switches().applicationFile = plat::Utf8ToUtf16(path);
        app_ = OpenApplication(Switches().applicationFile.c_str(), 0, nullptr, nullptr, 0x42000000, 4);
        if (!app_) return false;
        StartApplicationRun(app_);
        StepApplication(app_, 1);
        StepApplication(app_, 1);
        return app_->state == kStateRunning;
    }
    std::u16string WriteChild(const std::string& name, const Bytes& data) {
        const std::string path = programDir_.File(name);
        quilltest::WriteWholeFile(path, data);
        return plat::Utf8ToUtf16(path);
    }
    // The first sub-application object of an application's frame.
    ObjectRecord* Sub(ApplicationRecord* app) {
        CurrentApplicationGuard guard(app);
        return NextSubApplicationObject(nullptr);
    }
    ObjectRecord* Sub() { return Sub(app_); }
    SubApplicationBlock* Block() { return SubApplicationBlockOf(Sub()); }
    ApplicationRecord* Child() { return Block() ? Block()->child : nullptr; }
    RunHeader* ChildRun() {
        ApplicationRecord* c = Child();
        return c && c->currentFrame ? c->currentFrame->runHeader : nullptr;
    }
    // Parent ticks (the object's handle and display run in each).
    void Tick(int n = 1) {
        for (int i = 0; i < n; ++i) StepApplication(app_, 0);
        SetCurrentApplication(app_);
    }
    bool NotRunning() { return SubApplicationIsNotRunning(Sub(), 0, 0) != 0; }

    plat::FakeClock clock_{0};
    plat::ScopedClock scoped_{&clock_};
};

// --- opening ---

TEST_F(SubApplicationTest, StartFramesThisApplicationRefuses) {
    struct Case {
        const char* what;
        uint16_t start;
        bool opens;
    };
    const Case cases[] = {
        {"the current frame", 0, false},
        {"past the frame count", 3, false},
        {"another frame", 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(OpenParent(One(ShowsFrame(c.start))));
        ASSERT_NE(Sub(), nullptr);
        EXPECT_EQ(!NotRunning(), c.opens);
        if (c.opens) {
            Tick();
            ASSERT_NE(Child(), nullptr);
            EXPECT_EQ(Child()->currentFrameIndex, c.start);
            EXPECT_EQ(Child()->parent, app_);
            EXPECT_EQ(Child()->ownerObject, Sub());
            EXPECT_EQ(Child()->currentFrame->background, kBackgrounds[c.start]);
            // A child window of the parent's frame window, at the object's place.
            EXPECT_EQ(plat::GetParent(Child()->frameWindow), app_->frameWindow);
            plat::Rect r;
            plat::GetWindowRect(Child()->frameWindow, &r);
            plat::Point corner{r.left, r.top};
            plat::ScreenToClient(app_->frameWindow, &corner);
            EXPECT_EQ(corner.x, kObjectX);
            EXPECT_EQ(corner.y, kObjectY);
        }
        Close();
    }
}

TEST_F(SubApplicationTest, StylesFollowTheFlags) {
    namespace st = plat::style;
    namespace ex = plat::exstyle;
    struct Case {
        uint32_t flags;
        uint32_t style;
        uint32_t exStyle;
    };
    const Case cases[] = {
        {0, st::Child | st::ClipChildren, ex::NoParentNotify},
        {kSubClipSiblings, st::Child | st::ClipChildren | st::ClipSiblings, ex::NoParentNotify},
        // Caption, tool window and system menu only with an own window.
        {kSubCaption | kSubToolWindow | kSubSystemMenu | kSubBorder, st::Child | st::ClipChildren, ex::NoParentNotify},
        {kSubOwnWindow, st::Popup | st::ClipChildren, 0},
        {kSubOwnWindow | kSubToolWindow | kSubSystemMenu, st::Popup | st::ClipChildren, 0},
        {kSubOwnWindow | kSubCaption | kSubToolWindow | kSubSystemMenu, st::Popup | st::ClipChildren | st::Caption | st::SysMenu,
         ex::ToolWindow},
        {kSubOwnWindow | kSubBorder | kSubSizingFrame | kSubDialogFrame | kSubClipSiblings,
         st::Popup | st::ClipChildren | st::Border | st::ThickFrame | st::DialogFrame | st::ClipSiblings, 0},
    };
    for (const Case& c : cases) {
        const SubApplicationStyles s = StylesOfSubApplication(c.flags);
        EXPECT_EQ(s.style, c.style) << std::hex << c.flags;
        EXPECT_EQ(s.exStyle, c.exStyle) << std::hex << c.flags;
    }
}

TEST_F(SubApplicationTest, StretchTakesTheObjectsSizeAndOwnWindowStandsOnTheScreen) {
    // 0x10 adds 0x10000 to the definition's block: the window takes the
    // object's size and the child's display is stretched.
    ASSERT_TRUE(OpenParent(One(ShowsFrame(1, kSubStretch))));
    ASSERT_NE(Child(), nullptr);
    SubApplicationDataView data;
    ObjectRecord* o = Sub();
    ASSERT_TRUE(ReadSubApplicationData(o->header.definitionData, o->header.definitionDataSize, &data));
    EXPECT_EQ(data.flags() & kSubObjectSize, kSubObjectSize);
    EXPECT_EQ(Child()->creationFlags & kSubObjectSize, kSubObjectSize);
    EXPECT_TRUE(Child()->header.flags1 & 0x10);
    EXPECT_EQ(Child()->effectsInUse, 1);
    EXPECT_EQ(o->header.width, 100);
    EXPECT_EQ(Block()->displayHeight, 80);
    Tick();
    plat::Rect r;
    plat::GetWindowRect(Child()->frameWindow, &r);
    EXPECT_EQ(r.Width(), 100);
    EXPECT_EQ(r.Height(), 80);
    Close();

    // An own window: a pop-up at the screen position of the object.
    ASSERT_TRUE(OpenParent(One(ShowsFrame(1, kSubOwnWindow))));
    ASSERT_NE(Child(), nullptr);
    EXPECT_TRUE(plat::GetWindowStyle(Child()->frameWindow) & plat::style::Popup);
    plat::Point origin{0, 0};
    plat::ClientToScreen(app_->frameWindow, &origin);
    plat::Rect client;
    plat::GetClientRect(app_->frameWindow, &client);
    EXPECT_EQ(Sub()->header.x, kObjectX + std::min(origin.x, client.Width()));
    EXPECT_EQ(Sub()->header.y, kObjectY + origin.y);
    Tick();
    plat::GetWindowRect(Child()->frameWindow, &r);
    EXPECT_EQ(r.left, Sub()->header.x);
    EXPECT_EQ(r.top, Sub()->header.y);
}

TEST_F(SubApplicationTest, DockedChildTakesTheDataSizeAtTheOrigin) {
    ASSERT_TRUE(OpenParent(One(ShowsFrame(1, kSubDocked | 0x400000))));
    ASSERT_NE(Child(), nullptr);
    EXPECT_EQ(Sub()->header.x, 0);
    EXPECT_EQ(Sub()->header.y, 0);
    EXPECT_EQ(Sub()->header.width, 100);
    ASSERT_NE(Child()->creation, nullptr);
    int32_t w = 0, h = 0;
    EXPECT_EQ(GetSubApplicationSize(Child(), &w, &h), 1);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 80);
    // 88 and 89 lay the band out again and show or hide its window.
    Tick();
    SubApplicationHide(Sub(), 0, 0);
    EXPECT_FALSE(SubApplicationIsVisible(Sub(), 0, 0));
    EXPECT_FALSE(plat::GetWindowStyle(Child()->frameWindow) & plat::style::Visible);
    EXPECT_EQ(Child()->creation->shown, 0);
    SubApplicationShow(Sub(), 0, 0);
    EXPECT_TRUE(SubApplicationIsVisible(Sub(), 0, 0));
    EXPECT_TRUE(plat::GetWindowStyle(Child()->frameWindow) & plat::style::Visible);
    EXPECT_EQ(Child()->creation->shown, 1);
}

// A hidden child stays hidden through its next frames until it is shown:
// hidden from its start (the definition's visible-at-start option off) or by
// the hide action, modal or not (hidden, a modal child holds nothing).
TEST_F(SubApplicationTest, AHiddenChildStaysHiddenAtItsNextFrame) {
    struct Case {
        const char* what;
        bool visibleAtStart;
        uint32_t flags;
    } cases[] = {
        {"hidden by the action", true, 0},
        {"hidden from its start", false, 0},
        {"modal, hidden from its start", false, kSubModal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Placed placed = ShowsFrame(1, c.flags);
        placed.options = c.visibleAtStart ? 0x8 : 0;
        ASSERT_TRUE(OpenParent(One(placed)));
        Tick();
        if (c.visibleAtStart) {
            EXPECT_TRUE(plat::IsWindowVisible(Child()->frameWindow));
            SubApplicationHide(Sub(), 0, 0);
        }
        for (int frame : {2, 1}) {
            SCOPED_TRACE(frame);
            if (frame == 2) SubApplicationNextFrame(Sub(), 0, 0);
            else SubApplicationRestartFrame(Sub(), 0, 0);
            Tick(2);
            ASSERT_NE(Child(), nullptr);
            EXPECT_EQ(SubApplicationFrameNumber(Sub(), 0), 3);
            EXPECT_FALSE(SubApplicationIsVisible(Sub(), 0, 0));
            EXPECT_FALSE(plat::IsWindowVisible(Child()->frameWindow));
            EXPECT_EQ(Shell().inputHeld, 0);
        }
        SubApplicationShow(Sub(), 0, 0);
        EXPECT_TRUE(SubApplicationIsVisible(Sub(), 0, 0));
        EXPECT_TRUE(plat::IsWindowVisible(Child()->frameWindow));
        // Shown, a modal child holds its parent again until it ends.
        if (c.flags & kSubModal) ChildRun()->endCode = kEndWindowClosed;
        Close();
    }
}

TEST_F(SubApplicationTest, IconFromTheDataElseTheChildsOwn) {
    Placed withIcon = ShowsFrame(1);
    withIcon.fields.icon = quillwriters::IconBitmapBlock(4);
    Placed damaged = ShowsFrame(1);
    damaged.fields.icon = Bytes(6, 0xFF);
    for (const Placed& p : {withIcon, damaged, ShowsFrame(1)}) {
        ASSERT_TRUE(OpenParent(One(p)));
        ASSERT_NE(Child(), nullptr);
        const bool made = p.fields.icon.size() > 6;  // the damaged block is too short for its header
        EXPECT_EQ(Child()->secondIcon != nullptr, made);
        const intptr_t sent = plat::SendMessage(Child()->frameWindow, plat::msg::GetIcon, plat::iconkind::Small, 0);
        EXPECT_EQ(sent, reinterpret_cast<intptr_t>(made ? Child()->secondIcon : Child()->icon));
        Close();
    }
}

TEST_F(SubApplicationTest, AnotherFileDropsSharingUnderItsPrivateGlobals) {
    for (uint16_t flags3 : {uint16_t{0}, kAppFlags3PrivateGlobals}) {
        SCOPED_TRACE(flags3);
        // The sharing bits are dropped where the child's definitions are read.
        AppShape childShape;
        childShape.frames = 2;
        childShape.flags3 = flags3;
        Placed unplaced = ShowsFrame(1);
        unplaced.frame = 5;
        childShape.subs = {unplaced};
        const std::u16string file = WriteChild("child.qla", Application(childShape));
        Placed p;
        p.fields.name = file;
        p.fields.flags = kSubShareGlobals | kSubShareLives | kSubShareScores;
        ASSERT_TRUE(OpenParent(One(p)));
        ASSERT_NE(Child(), nullptr);
        EXPECT_EQ(std::u16string(Child()->filePath), file);
        EXPECT_EQ(Child()->sharesValues, flags3 ? 0 : 1);
        EXPECT_EQ(Child()->sharesLives, flags3 ? 0 : 1);
        EXPECT_EQ(Child()->sharesScores, flags3 ? 0 : 1);
        Close();
    }
}

TEST_F(SubApplicationTest, QlnChildShowsFramesOfItsOwnFile) {
    // child.QLN's frame 0 shows its own frame 1: the grandchild comes from
    // that file, not from the program's application.
    AppShape childShape;
    childShape.subs = {ShowsFrame(1)};
    childShape.frames = 2;
    const std::u16string file = WriteChild("child.QLN", Application(childShape));
    Placed p;
    p.fields.name = file;
    ASSERT_TRUE(OpenParent(One(p)));
    Tick(2);
    ApplicationRecord* child = Child();
    ASSERT_NE(child, nullptr);
    ObjectRecord* inner = Sub(child);
    ASSERT_NE(inner, nullptr);
    ApplicationRecord* grandchild = SubApplicationBlockOf(inner)->child;
    ASSERT_NE(grandchild, nullptr);
    EXPECT_EQ(std::u16string(grandchild->filePath), file);
    EXPECT_EQ(grandchild->parent, child);
}

TEST_F(SubApplicationTest, FailedOpenLeavesNoChild) {
    // A file that does not exist; a file whose start fails its first frame.
    Placed missing;
    missing.fields.name = plat::Utf8ToUtf16(programDir_.File("none.qla"));
    AppShape empty;
    empty.frames = 0;
    Placed noFrames;
    noFrames.fields.name = WriteChild("empty.qla", Application(empty));
    Switches().errorBoxes = 0;
    for (const Placed& p : {missing, noFrames}) {
        ASSERT_TRUE(OpenParent(One(p)));
        EXPECT_TRUE(NotRunning());
        EXPECT_EQ(SubApplicationFrameNumber(Sub(), 0), 1);
        Tick();
        EXPECT_TRUE(NotRunning());
        Close();
    }
}

TEST_F(SubApplicationTest, FramesShowingEachOtherStopAtTheDepthLimit) {
    ASSERT_TRUE(OpenParent(Both(ShowsFrame(1), {ShowsFrame(0).fields, 0x8, 1})));
    Tick(kMaxSubApplicationDepth + 4);
    int32_t depth = 0;
    ApplicationRecord* app = app_;
    ObjectRecord* last = nullptr;
    while (ObjectRecord* o = Sub(app)) {
        last = o;
        ApplicationRecord* child = SubApplicationBlockOf(o)->child;
        if (!child) break;
        ++depth;
        app = child;
    }
    EXPECT_EQ(depth, kMaxSubApplicationDepth);
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(SubApplicationIsNotRunning(last, 0, 0));
    SetCurrentApplication(app_);
}

// --- stepping ---

TEST_F(SubApplicationTest, ChildStepsWithItsParentAndReportsFrameChanges) {
    ASSERT_TRUE(OpenParent(One(ShowsFrame(1))));
    Tick();
    ASSERT_NE(ChildRun(), nullptr);
    const int32_t childTicks = ChildRun()->tickCounter;
    Tick(3);
    EXPECT_EQ(ChildRun()->tickCounter, childTicks + 3);
    EXPECT_EQ(SubApplicationFrameNumber(Sub(), 0), 2);
    EXPECT_FALSE(SubApplicationFrameChanged(Sub(), 0, 0));
    SubApplicationNextFrame(Sub(), 0, 0);
    Tick();  // the child goes to frame 2 in the object's display step
    EXPECT_FALSE(SubApplicationFrameChanged(Sub(), 0, 0));
    Tick();  // the handle step sees it
    EXPECT_TRUE(SubApplicationFrameChanged(Sub(), 0, 0));
    EXPECT_EQ(SubApplicationFrameNumber(Sub(), 0), 3);
    Tick();
    EXPECT_FALSE(SubApplicationFrameChanged(Sub(), 0, 0));
    // A child that ends itself goes at the next display step; its frame
    // number stays the last one seen.
    ChildRun()->endCode = -2;
    Tick();
    EXPECT_TRUE(NotRunning());
    EXPECT_EQ(SubApplicationFrameNumber(Sub(), 0), 3);
    Tick();
    EXPECT_EQ(SubApplicationFrameNumber(Sub(), 0), 3);
}

// Minimised, the parent's frame and the child's draw nothing, but the
// child steps on in its object's display routine; the frame surface's list
// of children is emptied as the drawing empties it. Shown again, both draw.
TEST_F(SubApplicationTest, AChildStepsOnWhileTheMainWindowIsMinimised) {
  // Stepped by the object's tick, and by the drawing of its sprite.
    for (const uint32_t objectFlags : {0u, 0x200u}) {
    SCOPED_TRACE(objectFlags);
    Placed placed = ShowsFrame(1);
    placed.objectFlags = objectFlags;
    ASSERT_TRUE(OpenParent(One(placed)));
    Tick();
    EXPECT_EQ(SpriteOf(Sub()) != nullptr, objectFlags != 0);
    ASSERT_NE(ChildRun(), nullptr);
    WindowContext* parentWindow = app_->frameWindowRecord;
    WindowContext* childWindow = Child()->frameWindowRecord;
    ASSERT_NE(parentWindow, nullptr);
    ASSERT_NE(childWindow, nullptr);
    plat::ShowWindow(MainWindow(), plat::show::Minimize);
    const int32_t childTicks = ChildRun()->tickCounter;
    Child()->creationFlags |= kSubFrameSurface;
    Tick(3);
    EXPECT_EQ(ChildRun()->tickCounter, childTicks + 3);
    EXPECT_TRUE(parentWindow->secondFlags & WINDOW_PIXELS_HELD);
    EXPECT_TRUE(childWindow->secondFlags & WINDOW_PIXELS_HELD);
    EXPECT_EQ(app_->currentFrame->subApplications.first, 0);
    Child()->creationFlags &= ~kSubFrameSurface;
    plat::ShowWindow(MainWindow(), plat::show::Restore);
    Tick();  // draws the whole frame again
    const int32_t shownTicks = ChildRun()->tickCounter;
    Tick(2);
    EXPECT_EQ(ChildRun()->tickCounter, shownTicks + 2);
    EXPECT_FALSE(parentWindow->secondFlags & WINDOW_PIXELS_HELD);
    EXPECT_FALSE(childWindow->secondFlags & WINDOW_PIXELS_HELD);
    Close();
  }
}

TEST_F(SubApplicationTest, ModalChildPausesItsParentUntilItEndsOrIsHidden) {
    for (bool hide : {false, true}) {
        SCOPED_TRACE(hide ? "hidden" : "ended");
        // The child runs in the parent's first tick, which OpenParent runs.
        probe = ModalProbe{};
        probe.hideInstead = hide;
        standInTimerEvents = Events().EvaluateFrameTimerEvents;
        Events().EvaluateFrameTimerEvents = ProbeTick;
        ASSERT_TRUE(OpenParent(One(ShowsFrame(1, kSubModal))));
        Events().EvaluateFrameTimerEvents = standInTimerEvents;
        EXPECT_EQ(probe.parent, app_);
        EXPECT_EQ(probe.childTicks, 3);
        EXPECT_EQ(probe.parentPause, (std::vector<int32_t>{1, 1, 1}));
        EXPECT_EQ(probe.held, (std::vector<int32_t>{1, 1, 1}));
        EXPECT_EQ(app_->currentFrame->runHeader->pauseDepth, 0);
        EXPECT_EQ(Shell().inputHeld, 0);
        EXPECT_EQ(NotRunning(), !hide);
        Close();
    }
}

// A quit request of the system (SIGINT, SIGTERM: the exit command posted to
// the main window) that comes while a modal child holds the input ends the
// child, as it ends a dialog box, and is posted again: the program ends.
TEST_F(SubApplicationTest, AQuitRequestEndsAModalChildAndThenTheProgram) {
    plat::SetQuitRequestMessage(plat::msg::Command, kCommandExit);
    probe.quitInstead = true;
    standInTimerEvents = Events().EvaluateFrameTimerEvents;
    Events().EvaluateFrameTimerEvents = ProbeTick;
    // The child runs in the parent's first tick; the parent's wait after it
    // takes the request again.
    OpenParent(One(ShowsFrame(1, kSubModal)));
    Events().EvaluateFrameTimerEvents = standInTimerEvents;
    ASSERT_NE(app_, nullptr);
    EXPECT_EQ(probe.childTicks, 3);
    EXPECT_EQ(Shell().inputHeld, 0);
    EXPECT_FALSE(Shell().quitHeld);
    int steps = 0;
    while (steps < 10 && app_->state != kStateFinished && StepApplication(app_, 0)) ++steps;
    EXPECT_EQ(app_->state, kStateFinished);
    EXPECT_EQ(quillrun::Run().openCount, 1);   // the child is closed
    plat::SetQuitRequestMessage(0, 0);
}

// A menu command given to the main window reaches the child once: the
// child's frame window handles it as the main window does (its run ends too)
// and passes it on only to its own sub-applications, not back to itself.
TEST_F(SubApplicationTest, MenuCommandReachesTheChildOnce) {
    ASSERT_TRUE(OpenParent(One(ShowsFrame(1))));
    Tick();
    ASSERT_NE(ChildRun(), nullptr);
    ASSERT_NE(MainWindow(), nullptr);
    ASSERT_TRUE(plat::PostMessage(MainWindow(), plat::msg::Command, kCommandExit, 0));
    std::vector<plat::WindowHandle> commanded;
    plat::Message m;
    for (int i = 0; i < 64 && plat::PeekMessage(&m, nullptr, 0, 0, plat::peek::Remove); ++i) {
        if (m.message == plat::msg::Command) commanded.push_back(m.window);
        plat::DispatchMessage(&m);
    }
    EXPECT_EQ(commanded, (std::vector<plat::WindowHandle>{MainWindow(), Child()->frameWindow}));
    EXPECT_EQ(app_->currentFrame->runHeader->endCode, kEndWindowClosed);
    EXPECT_EQ(ChildRun()->endCode, kEndWindowClosed);
}

// The player's boxes and switches are the program's: with a child shown, a
// command of the menu opens one box and flips a switch once (the child hears
// the command for its own events only).
TEST_F(SubApplicationTest, PlayerCommandsOpenOneBoxWithAChildShown) {
    ASSERT_TRUE(OpenParent(One(ShowsFrame(1))));
    Tick();
    ASSERT_NE(ChildRun(), nullptr);
    auto boxWindows = [] {
        size_t n = 0;
        for (plat::WindowHandle h : plat::GetTopLevelWindows()) n += plat::IsDialogBox(h) ? 1 : 0;
        return n;
    };
    struct Case {
        uint32_t command, box;
    };
    for (const Case c : {Case{kCommandPause, kDialogPause}, Case{kCommandPlayerControls, kDialogPlayerControls},
                         Case{kCommandAbout, kDialogAbout}}) {
        SCOPED_TRACE(c.command);
        plat::ResetDialogs();
        size_t during = 0;
        plat::ScriptDialog(c.box, {plat::dialogscript::Inspect([&](plat::WindowHandle) { during = boxWindows(); }),
                                   plat::dialogscript::Key(plat::vk::Return)});
        ASSERT_TRUE(plat::PostMessage(MainWindow(), plat::msg::Command, c.command, 0));
        Pump();
        EXPECT_EQ(during, 1u);
        EXPECT_EQ(boxWindows(), 0u);
        const std::vector<plat::DialogRecord> boxes = plat::RecordedDialogs();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].result, 1);
        EXPECT_FALSE(boxes[0].scriptRanOut);
        EXPECT_TRUE(plat::IsWindowEnabled(MainWindow()));
        EXPECT_EQ(app_->currentFrame->runHeader->pauseDepth, 0);
        EXPECT_EQ(ChildRun()->pauseDepth, 0);
    }
    plat::ResetDialogs();
    const uint32_t options = Services().soundOptions;
    for (uint32_t command : {kCommandSamples, kCommandMusic}) ASSERT_TRUE(plat::PostMessage(MainWindow(), plat::msg::Command, command, 0));
    Pump();
    EXPECT_EQ(Services().soundOptions, options ^ (kSoundOptionSamples | kSoundOptionMusic));
    FreeDialogFonts();
}

// --- actions ---

TEST_F(SubApplicationTest, EndCodesOnlyWhileTheChildsIsZero) {
    struct Case {
        ExtActionFn action;
        int16_t code;
    };
    const Case cases[] = {
        {SubApplicationRestartFrame, 101}, {SubApplicationNextFrame, 1}, {SubApplicationPreviousFrame, 2},
        {SubApplicationEnd, -2},           {SubApplicationRestartApplication, 4},
    };
    ASSERT_TRUE(OpenParent(One(ShowsFrame(1))));
    Tick();
    for (const Case& c : cases) {
        ASSERT_NE(ChildRun(), nullptr);
        ChildRun()->endCode = 0;
        c.action(Sub(), 0, 0);
        EXPECT_EQ(ChildRun()->endCode, c.code);
        ChildRun()->endCode = 7;
        ApplicationRecord* before = Child();
        if (c.code != 4) {
            c.action(Sub(), 0, 0);
            EXPECT_EQ(ChildRun()->endCode, 7);
        }
        EXPECT_EQ(Child(), before);
    }
    ChildRun()->endCode = 0;
}

TEST_F(SubApplicationTest, RestartWithoutAnEndCodeReopensTheChild) {
    ASSERT_TRUE(OpenParent(One(ShowsFrame(1))));
    Tick();
    ChildRun()->endCode = 1;  // the end code cannot be set: kill and open again
    SubApplicationRestartApplication(Sub(), 0, 0);
    ASSERT_NE(Child(), nullptr);
    EXPECT_EQ(Child()->state, kStateStartFrame);
    EXPECT_EQ(Child()->currentFrame, nullptr);
    Tick();
    EXPECT_EQ(Child()->currentFrameIndex, 1);
}

TEST_F(SubApplicationTest, ReopenWithANameAndWithout) {
    AppShape childShape;
    childShape.frames = 1;
    const std::u16string file = WriteChild("other.qla", Application(childShape));
    ASSERT_TRUE(OpenParent(One(ShowsFrame(1))));
    Tick();
    SubApplicationReopen(Sub(), reinterpret_cast<intptr_t>(file.c_str()), 0);
    ASSERT_NE(Child(), nullptr);
    EXPECT_EQ(std::u16string(Child()->filePath), file);
    SubApplicationDataView data;
    ASSERT_TRUE(ReadSubApplicationData(Sub()->header.definitionData, Sub()->header.definitionDataSize, &data));
    EXPECT_EQ(data.name(), file);
    EXPECT_EQ(data.flags() & kSubThisApplication, 0u);
    Tick();
    EXPECT_EQ(Child()->currentFrameIndex, 0);
    // A name past 259 characters is cut there.
    const std::u16string longName(300, u'x');
    SubApplicationReopen(Sub(), reinterpret_cast<intptr_t>(longName.c_str()), 0);
    EXPECT_EQ(data.name(), longName.substr(0, 259));
    EXPECT_TRUE(NotRunning());
    // An empty name closes a running child and opens nothing.
    SubApplicationReopen(Sub(), reinterpret_cast<intptr_t>(file.c_str()), 0);
    ASSERT_FALSE(NotRunning());
    SubApplicationReopen(Sub(), reinterpret_cast<intptr_t>(u""), 0);
    EXPECT_TRUE(NotRunning());
}

TEST_F(SubApplicationTest, JumpToFrameTakesFrameIndexesUpTo4095) {
    struct Case {
        intptr_t n;
        int16_t code;
        int32_t target;
    };
    const Case cases[] = {{-1, 0, 0}, {0, 3, 0x8000}, {4095, 3, 0x8000 + 4095}, {4096, 0, 0}};
    ASSERT_TRUE(OpenParent(One(ShowsFrame(1))));
    Tick();
    for (const Case& c : cases) {
        ChildRun()->endCode = 0;
        ChildRun()->endTarget = 0;
        SubApplicationJumpToFrame(Sub(), c.n, 0);
        EXPECT_EQ(ChildRun()->endCode, c.code) << c.n;
        EXPECT_EQ(ChildRun()->endTarget, c.target) << c.n;
    }
    ChildRun()->endCode = 0;
}

TEST_F(SubApplicationTest, GlobalsFromOneAndNotThroughPrivateGlobals) {
    for (uint16_t flags3 : {uint16_t{0}, kAppFlags3PrivateGlobals}) {
        SCOPED_TRACE(flags3);
        AppShape childShape;
        childShape.frames = 1;
        childShape.flags3 = flags3;
        Placed p;
        p.fields.name = WriteChild("globals.qla", Application(childShape));
        ASSERT_TRUE(OpenParent(One(p)));
        Tick();
        ApplicationRecord* child = Child();
        ASSERT_NE(child, nullptr);
        RunHeader* rh = Sub()->header.runHeader;
        rh->parameterValues[1].type = kValueDouble;
        rh->parameterValues[1].real = 2.5;
        SubApplicationSetGlobalValue(Sub(), 0, 0);  // n = 0: nothing
        SubApplicationSetGlobalString(Sub(), 0, reinterpret_cast<intptr_t>(u"zero"));
        EXPECT_EQ(child->globalStringCount, 0);
        SubApplicationSetGlobalValue(Sub(), 2, 0);
        SubApplicationSetGlobalString(Sub(), 1, reinterpret_cast<intptr_t>(u"one"));
        auto saved = rh->serviceTable.GetFirstExpressionParameter;
        rh->serviceTable.GetFirstExpressionParameter = FixedParameter;
        expressionParameter = 2;
        Sub()->header.flags2 = 0;
        const intptr_t value = SubApplicationGlobalValue(Sub(), 0);
        expressionParameter = 1;
        const auto* text = reinterpret_cast<const char16_t*>(SubApplicationGlobalString(Sub(), 0));
        if (flags3) {
            EXPECT_EQ(child->globalValueCount, 0);
            EXPECT_EQ(value, 0);
            EXPECT_EQ(std::u16string(text), u"");
        } else {
            ASSERT_GE(child->globalValueCount, 2);
            EXPECT_EQ(child->globalValues[1].type, kValueDouble);
            // A double answers a float result.
            float f = 0;
            const auto bits = static_cast<uint32_t>(value);
            std::memcpy(&f, &bits, sizeof f);
            EXPECT_EQ(f, 2.5f);
            EXPECT_TRUE(Sub()->header.flags2 & kObject2FloatResult);
            EXPECT_EQ(std::u16string(text), u"one");
            EXPECT_TRUE(Sub()->header.flags2 & kObject2StringResult);
        }
        expressionParameter = 0;
        EXPECT_EQ(SubApplicationGlobalValue(Sub(), 0), 0);
        rh->serviceTable.GetFirstExpressionParameter = saved;
        Close();
    }
}

TEST_F(SubApplicationTest, DefaultsWithoutAChild) {
    ASSERT_TRUE(OpenParent(One(ShowsFrame(0))));
    ObjectRecord* o = Sub();
    ASSERT_NE(o, nullptr);
    RunHeader* rh = o->header.runHeader;
    auto saved = rh->serviceTable.GetFirstExpressionParameter;
    rh->serviceTable.GetFirstExpressionParameter = FixedParameter;
    expressionParameter = 1;
    EXPECT_TRUE(SubApplicationIsNotRunning(o, 0, 0));
    for (ExtConditionFn c : {SubApplicationFrameChanged, SubApplicationIsVisible, SubApplicationIsPaused})
        EXPECT_FALSE(c(o, 0, 0));
    EXPECT_EQ(SubApplicationFrameNumber(o, 0), 1);
    EXPECT_EQ(SubApplicationGlobalValue(o, 0), 0);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(SubApplicationGlobalString(o, 0))), u"");
    // The actions that need a child do nothing.
    for (int i = 1; i < kSubApplicationActionCount; ++i)
        if (i != 5) kSubApplicationActions[i](o, 1, 1);
    EXPECT_TRUE(SubApplicationIsNotRunning(o, 0, 0));
    rh->serviceTable.GetFirstExpressionParameter = saved;
}

TEST_F(SubApplicationTest, PauseAndResumeTheChild) {
    ASSERT_TRUE(OpenParent(One(ShowsFrame(1))));
    Tick();
    SubApplicationPause(Sub(), 0, 0);
    EXPECT_EQ(ChildRun()->pauseDepth, 1);
    EXPECT_TRUE(SubApplicationIsPaused(Sub(), 0, 0));
    EXPECT_EQ(CurrentApplication(), app_);
    SubApplicationResume(Sub(), 0, 0);
    EXPECT_EQ(ChildRun()->pauseDepth, 0);
    EXPECT_FALSE(SubApplicationIsPaused(Sub(), 0, 0));
}

TEST_F(SubApplicationTest, WidthAndHeightReachTheWindowOnlyWithTheObjectsSize) {
    for (uint32_t flags : {uint32_t{0}, uint32_t{kSubObjectSize}}) {
        ASSERT_TRUE(OpenParent(One(ShowsFrame(1, flags))));
        Tick();
        const int16_t width = Child()->creation->width;
        SubApplicationSetWidth(Sub(), 150, 0);
        SubApplicationSetHeight(Sub(), 60, 0);
        EXPECT_EQ(Sub()->header.width, 150);
        EXPECT_EQ(Sub()->header.height, 60);
        EXPECT_EQ(Child()->creation->width, flags ? 150 : width);
        // The display step gives the window the object's size.
        Tick();
        plat::Rect r;
        plat::GetWindowRect(Child()->frameWindow, &r);
        EXPECT_EQ(r.Width(), 150);
        EXPECT_EQ(r.Height(), 60);
        Close();
    }
}

// The window follows its object wherever positions and sizes take it: a width
// near 2^31 and a place near -2^31 in a scrolled frame. The window layer holds
// a window within 2^28 of 0.
TEST_F(SubApplicationTest, TheWindowFollowsAnObjectNearTheLimits) {
    constexpr int32_t kHeld = 1 << 28;
    ASSERT_TRUE(OpenParent(One(ShowsFrame(1, kSubObjectSize))));
    Tick();
    ASSERT_NE(Child(), nullptr);
    plat::WindowHandle window = Child()->frameWindow;
    const auto placeInOwner = [&] {
        plat::Rect r;
        plat::GetWindowRect(window, &r);
        plat::Point corner{r.left, r.top};
        plat::ScreenToClient(plat::GetParent(window), &corner);
        return std::pair{corner, r};
    };
    // A window wider than the child's screen shrinks back to it (320).
    SubApplicationSetWidth(Sub(), INT32_MAX, 0);
    Tick();
    EXPECT_EQ(placeInOwner().second.Width(), 320);
    EXPECT_EQ(placeInOwner().first.x, kObjectX);
    SubApplicationSetWidth(Sub(), 100, 0);
    Tick();
    EXPECT_EQ(placeInOwner().second.Width(), 100);

    // The parent's frame scrolled by 50: the window stands at the object's
    // place less the scroll.
    RunHeader* rh = app_->currentFrame->runHeader;
    rh->scrollX = rh->pendingScrollX = app_->currentFrame->scrollX = 50;
    Sub()->header.x = 70;
    Tick();
    EXPECT_EQ(placeInOwner().first.x, 20);
    Sub()->header.x = INT32_MIN + 10;
    Tick();
    EXPECT_EQ(placeInOwner().first.x, -kHeld);
    Sub()->header.x = INT32_MAX - 10;
    rh->scrollX = rh->pendingScrollX = app_->currentFrame->scrollX = -50;
    Tick();
    EXPECT_EQ(placeInOwner().first.x, kHeld);
    EXPECT_EQ(placeInOwner().second.Width(), 100);
}

// --- kill ---

// A close message to a sub-application's frame window does what the Close
// command of its window does (its run ends); the window and its record stay
// until the child closes (the sanitizers watch the close).
TEST_F(SubApplicationTest, CloseMessageToTheChildsWindowEndsItsRun) {
    for (uint32_t flags : {uint32_t{0}, uint32_t{kSubOwnWindow}}) {
        SCOPED_TRACE(flags);
        ASSERT_TRUE(OpenParent(One(ShowsFrame(1, flags))));
        Tick();
        ASSERT_NE(Child(), nullptr);
        ASSERT_NE(ChildRun(), nullptr);
        plat::WindowHandle window = Child()->frameWindow;
        plat::SendMessage(window, plat::msg::Close, 0, 0);
        EXPECT_TRUE(plat::IsWindow(window));
        EXPECT_EQ(Window_GetHWND(Child()->frameWindowRecord), window);
        EXPECT_EQ(ChildRun()->endCode, -2);
        Tick(3);
        Close();
    }
}

TEST_F(SubApplicationTest, KillInEachStateEndsTheChild) {
    for (int32_t state : {kStateFadeIn, kStateRunning, kStateFadeOut}) {
        SCOPED_TRACE(state);
        ASSERT_TRUE(OpenParent(One(ShowsFrame(1))));
        Tick();
        ASSERT_NE(Child(), nullptr);
        Child()->state = state;
        KillSubApplication(Sub(), 0);
        EXPECT_TRUE(NotRunning());
        EXPECT_EQ(CurrentApplication(), app_);
        Close();
    }
}

// The frame ends that the kill frees, each once (the run headers released).
std::vector<ApplicationRecord*> releasedRuns;
void (*standInRelease)(RunHeader*) = nullptr;
void CountRelease(RunHeader* rh) {
    releasedRuns.push_back(rh->application);
    if (standInRelease) standInRelease(rh);
}

// Killed in its fade-in while the program's exit or restart command waits
// (sent to the main window): the kill's fade step leaves that command for
// the program, and the child's frame still ends (its run header released,
// not left behind with its objects).
TEST_F(SubApplicationTest, KilledInItsFadeInWithTheProgramsCommandWaiting) {
    quilltest::TransitionFolder folder;
    folder.Install("wipe", "wipe.dll");
    for (const uint32_t command : {kCommandExit, kCommandRestart}) {
        SCOPED_TRACE(command);
        ASSERT_NE(LoadTransitionModule(u"wipe.trans"), nullptr);
        quilltest::TuneLoadedStandIns(false);
        AppShape shape;
        shape.subs = {ShowsFrame(1)};
        shape.fadeInFrame = 1;
        ASSERT_TRUE(OpenParent(Application(shape)));
        Tick();
        ApplicationRecord* child = Child();
        ASSERT_NE(child, nullptr);
        ASSERT_EQ(child->state, kStateFadeIn);
        ASSERT_NE(ChildRun(), nullptr);
        releasedRuns.clear();
        standInRelease = Events().ReleaseFrameEvents;
        Events().ReleaseFrameEvents = CountRelease;
        ASSERT_TRUE(plat::PostMessage(MainWindow(), plat::msg::Command, command, 0));
        KillSubApplication(Sub(), 0);
        Events().ReleaseFrameEvents = standInRelease;
        EXPECT_TRUE(NotRunning());
        EXPECT_EQ(std::count(releasedRuns.begin(), releasedRuns.end(), child), 1);
        // The command is still the program's.
        int waiting = 0;
        plat::Message m;
        while (plat::PeekMessage(&m, nullptr, 0, 0, plat::peek::Remove))
            if (m.window == MainWindow() && m.message == plat::msg::Command && m.wParam == command) ++waiting;
        EXPECT_EQ(waiting, 1);
        EXPECT_EQ(app_->currentFrame->runHeader->endCode, 0);
        Close();
        FreeTransitionModules();
    }
}

TEST_F(SubApplicationTest, FrameSurfaceListFilledAndEmptied) {
    ASSERT_TRUE(OpenParent(One(ShowsFrame(1))));
    Tick();
    ApplicationRecord* child = Child();
    ASSERT_NE(child, nullptr);
    // Drawn into the frame surface (kept only with a display module).
    child->creationFlags |= kSubFrameSurface;
    // The display step adds it; the frame's drawing empties the list at
    // the end of each tick.
    DisplaySubApplication(Sub());
    EXPECT_NE(HandleList_Find(&app_->currentFrame->subApplications, reinterpret_cast<intptr_t>(Sub())), 0);
    KillSubApplication(Sub(), 0);
    EXPECT_EQ(HandleList_Find(&app_->currentFrame->subApplications, reinterpret_cast<intptr_t>(Sub())), 0);
}

// --- saved positions ---

TEST_F(SubApplicationTest, PositionRoundTripsWithAndWithoutAChild) {
    for (bool running : {true, false}) {
        SCOPED_TRACE(running ? "with a child" : "without");
        ASSERT_TRUE(OpenParent(One(ShowsFrame(1))));
        Tick(2);
        if (running) {
            SubApplicationNextFrame(Sub(), 0, 0);
            Tick(2);
            ASSERT_EQ(Child()->currentFrameIndex, 2);
            ValueRecord v{};
            v.type = kValueInteger;
            v.integer = 77;
            SetGlobalValue(Child(), 0, &v);
        } else {
            KillSubApplication(Sub(), 0);
        }
        const int32_t frameNumber = Block()->currentFrame;
        const std::string path = programDir_.File("saved.qlp");
        const std::u16string wide = plat::Utf8ToUtf16(path);
        int32_t file = File_CreateW(wide.c_str());
        ASSERT_GE(file, 0);
        EXPECT_EQ(WritePositionFile(file), 1);
        File_Close(file);
        // Another state, then the file back.
        if (Child()) KillSubApplication(Sub(), 0);
        Block()->currentFrame = 0;
        file = File_OpenW(wide.c_str(), 0);
        ASSERT_GE(file, 0);
        EXPECT_EQ(ReadPositionFile(file, nullptr), 1);
        File_Close(file);
        SetCurrentApplication(app_);
        ASSERT_NE(Sub(), nullptr);
        EXPECT_EQ(Block()->currentFrame, frameNumber);
        EXPECT_EQ(!NotRunning(), running);
        if (running) {
            EXPECT_EQ(Child()->currentFrameIndex, 2);
            EXPECT_EQ(GetGlobalValue(Child(), 0)->integer, 77);
        }
        EXPECT_TRUE(plat::MessageBoxLog().empty());
        Close();
    }
}

TEST_F(SubApplicationTest, SavedChildFrameOutsideTheChildFailsTheObject) {
    ASSERT_TRUE(OpenParent(One(ShowsFrame(1))));
    Tick();
    // The child's frame number read back is the block's: one the
    // application does not have leaves no child.
    ObjectRecord* o = Sub();
    Block()->currentFrame = 9;
    KillSubApplication(o, 0);
    const std::string path = programDir_.File("state.bin");
    const std::u16string wide = plat::Utf8ToUtf16(path);
    int32_t file = File_CreateW(wide.c_str());
    ASSERT_GE(file, 0);
    const uint8_t one = 1;
    ASSERT_EQ(File_Write(file, &one, 1), 0u);
    File_Close(file);
    file = File_OpenW(wide.c_str(), 0);
    EXPECT_EQ(ReadSubApplicationState(o, file), 0);
    EXPECT_TRUE(NotRunning());
    // A cut file: the state byte missing.
    EXPECT_EQ(ReadSubApplicationState(o, file), 0);
    File_Close(file);
}

} // namespace
