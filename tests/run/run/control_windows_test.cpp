// Control windows on hand-built objects (Tab focus, subclassing, filters and
// the window's end), the hook list of a frame's object types, the parts of the
// application's path and the cursor counter.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/utf.h"
#include "platform/window/window_constants.h"
#include "platform/window/window_input.h"
#include "platform/window/window_queue.h"
#include "quillrun/app/base/object_services.h"
#include "quillrun/app/base/global_store.h"
#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/shell_services.h"
#include "tests/support/seam_log.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/run/control_windows.h"
#include "quillrun/app/run/frame_pass.h"
#include "quillrun/app/run/run_control.h"

namespace {

using namespace quillrun;
namespace msg = plat::msg;

constexpr uint32_t kProbe = 0x0401;        // a message of our own
constexpr intptr_t kProbeAnswer = 7;       // what the controls' own procedure answers to it

std::vector<std::pair<plat::WindowHandle, uint32_t>> ownCalls;  // what reached the controls' own procedure

intptr_t OwnProc(plat::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    ownCalls.emplace_back(window, message);
    if (message == kProbe) return kProbeAnswer;
    return plat::DefWindowProc(window, message, wParam, lParam);
}

intptr_t filterAnswer = 0;
std::vector<uint32_t> filtered;
intptr_t Filter(RunHeader*, plat::WindowTag*, uint32_t message, uintptr_t, intptr_t) {
    filtered.push_back(message);
    return filterAnswer;
}

// An object record: the header the core reads, then its control windows.
struct TestObject {
    ObjectHeader header;
    uint32_t count;
    plat::WindowHandle windows[3];
};
static_assert(offsetof(TestObject, windows) - offsetof(TestObject, count) == offsetof(ControlWindowList, windows));

class ControlWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::ResetInputState();
        ownCalls.clear();
        filtered.clear();
        filterAnswer = 0;
        plat::WindowClass cls;
        cls.name = u"QuillTestControl";
        cls.procedure = &OwnProc;
        plat::RegisterWindowClass(cls);
        plat::CreateWindowParams frame;
        frame.className = u"QuillTestControl";
        frame.style = plat::style::Visible;
        frame.width = 320;
        frame.height = 240;
        frameWindow_ = plat::CreateWindow(frame);
        ASSERT_NE(frameWindow_, nullptr);

        rh_ = static_cast<RunHeader*>(std::calloc(1, sizeof(RunHeader)));
        rh_->objectCapacity = 4;
        rh_->objectList = static_cast<ObjectListEntry*>(
            std::calloc(rh_->objectCapacity + kObjectListSpareEntries, sizeof(ObjectListEntry)));
        rh_->frameWindow = frameWindow_;
        app_ = static_cast<ApplicationRecord*>(std::calloc(1, sizeof(ApplicationRecord)));
        app_->state = kStateRunning;
        app_->frameWindow = frameWindow_;
        saved_ = Services();
        Services().currentApplication = app_;
        Services().currentRunHeader = rh_;
    }
    void TearDown() override {
        for (plat::WindowHandle w : made_) plat::DestroyWindow(w);
        plat::DestroyWindow(frameWindow_);
        TakeMessages();
        plat::UnregisterWindowClass(u"QuillTestControl");
        Services() = saved_;
        std::free(rh_->windowProcHooks);
        std::free(rh_->objectList);
        std::free(rh_);
        std::free(app_);
        Objects() = {};
        plat::ResetInputState();
    }

    // Takes the key messages that injected keys posted.
    static void TakeMessages() {
        plat::Message m;
        while (plat::PeekMessage(&m, nullptr, msg::KeyDown, msg::KeyDown + 9, plat::peek::Remove)) {
        }
    }

    plat::WindowHandle Control() {
        plat::CreateWindowParams p;
        p.className = u"QuillTestControl";
        p.style = plat::style::Child | plat::style::Visible;
        p.parent = frameWindow_;
        p.width = 20;
        p.height = 10;
        plat::WindowHandle w = plat::CreateWindow(p);
        made_.push_back(w);
        return w;
    }

    // An object with its windows, listed at an entry of the object list.
    TestObject* Object(int entry, bool tabStop, std::vector<plat::WindowHandle> windows) {
        auto& o = objects_.emplace_back(std::make_unique<TestObject>());
        o->header.flags = tabStop ? uint32_t{kObjectTabStop} : 0u;
        o->header.runHeader = rh_;
        o->header.controlWindows = offsetof(TestObject, count);
        o->count = static_cast<uint32_t>(windows.size());
        for (size_t i = 0; i < windows.size(); ++i) o->windows[i] = windows[i];
        rh_->objectList[entry].object = reinterpret_cast<ObjectRecord*>(o.get());
        return o.get();
    }
    static ObjectRecord* Record(TestObject* o) { return reinterpret_cast<ObjectRecord*>(o); }

    plat::WindowHandle frameWindow_ = nullptr;
    std::vector<plat::WindowHandle> made_;
    std::vector<std::unique_ptr<TestObject>> objects_;
    RunHeader* rh_ = nullptr;
    ApplicationRecord* app_ = nullptr;
    RuntimeServices saved_{};
};

// Tab goes on through the tab-stop objects in list order, past empty places,
// empty entries and objects without the flag; from the last control to the
// frame window. Shift+Tab goes back.
TEST_F(ControlWindowsTest, TabAndShiftTabCycle) {
    plat::WindowHandle a1 = Control(), a2 = Control(), b1 = Control(), c1 = Control();
    TestObject* a = Object(0, true, {a1, nullptr, a2});
    TestObject* b = Object(2, false, {b1});
    TestObject* c = Object(3, true, {c1});
    for (TestObject* o : {a, b, c}) SubclassControlWindows(Record(o), 0, nullptr);
    EXPECT_EQ(FirstListedObject(rh_), Record(a));

    plat::SetFocus(a1);
    for (plat::WindowHandle expected : {a2, c1}) {
        EXPECT_EQ(plat::SendMessage(plat::GetFocus(), msg::KeyDown, plat::vk::Tab, 0), 0);
        EXPECT_EQ(plat::GetFocus(), expected);
    }
    EXPECT_EQ(FocusNextControl(rh_), 0);
    EXPECT_EQ(plat::GetFocus(), frameWindow_);
    // From outside the controls the search starts at the first object.
    EXPECT_EQ(FocusNextControl(rh_), 1);
    EXPECT_EQ(plat::GetFocus(), a1);

    plat::SetFocus(c1);
    plat::InjectKey(plat::vk::Shift, true);
    TakeMessages();  // key states follow the messages taken
    EXPECT_EQ(plat::SendMessage(c1, msg::KeyDown, plat::vk::Tab, 0), 0);
    EXPECT_EQ(plat::GetFocus(), a2);
    plat::InjectKey(plat::vk::Shift, false);
    TakeMessages();
    plat::SetFocus(a1);
    EXPECT_EQ(FocusPreviousControl(rh_), 0);
    EXPECT_EQ(plat::GetFocus(), frameWindow_);

    // Tab in a control of an object without the flag is taken and moves nothing.
    plat::SetFocus(b1);
    EXPECT_EQ(plat::SendMessage(b1, msg::KeyDown, plat::vk::Tab, 0), 0);
    EXPECT_EQ(plat::GetFocus(), b1);
    for (const auto& [window, message] : ownCalls) EXPECT_NE(message, msg::KeyDown);
}

TEST_F(ControlWindowsTest, SubclassingTwiceKeepsTheFirst) {
    plat::WindowHandle w = Control();
    TestObject* first = Object(0, true, {w});
    TestObject* second = Object(1, true, {w});
    SubclassControlWindows(Record(first), -2, &Filter);
    SubclassControlWindows(Record(second), 5, &Filter);
    EXPECT_EQ(plat::GetProp(w, u"krdp"), reinterpret_cast<intptr_t>(first));
    EXPECT_EQ(plat::GetProp(w, u"knum"), -2);
    EXPECT_EQ(plat::GetProp(w, u"kprc"), reinterpret_cast<intptr_t>(&OwnProc));
    EXPECT_EQ(plat::GetWindowProc(w), &ControlWindowProc);
    EXPECT_EQ(rh_->controlFilterCount, 1);
}

// A filter that answers non-zero ends the message (answer 0); otherwise the
// message reaches the window's own procedure. Outside a running frame the
// window answers 0.
TEST_F(ControlWindowsTest, FiltersAndTheRunningFrame) {
    plat::WindowHandle w = Control();
    SubclassControlWindows(Record(Object(0, true, {w})), 0, &Filter);
    ownCalls.clear();
    EXPECT_EQ(plat::SendMessage(w, kProbe, 0, 0), kProbeAnswer);
    filterAnswer = 1;
    EXPECT_EQ(plat::SendMessage(w, kProbe, 0, 0), 0);
    EXPECT_EQ(filtered, (std::vector<uint32_t>{kProbe, kProbe}));
    EXPECT_EQ(ownCalls.size(), 1u);

    filterAnswer = 0;
    app_->state = kStateEndFrame;
    EXPECT_EQ(plat::SendMessage(w, kProbe, 0, 0), 0);
    Services().currentRunHeader = nullptr;
    EXPECT_EQ(plat::SendMessage(w, kProbe, 0, 0), 0);
    EXPECT_EQ(ownCalls.size(), 1u);
}

// The window's end gives it its own procedure back and takes its filter out
// of the count, also while no frame runs; the end still reaches the window.
TEST_F(ControlWindowsTest, NcDestroyUnsubclasses) {
    for (const bool running : {true, false}) {
        SCOPED_TRACE(running ? "frame running" : "no frame running");
        plat::WindowHandle w = Control();
        plat::WindowHandle plain = Control();
        SubclassControlWindows(Record(Object(0, true, {w, plain})), 0, &Filter);
        ASSERT_EQ(rh_->controlFilterCount, 2);
        app_->state = running ? kStateRunning : kStateFinished;
        ownCalls.clear();
        plat::DestroyWindow(w);
        EXPECT_EQ(rh_->controlFilterCount, 1);
        EXPECT_FALSE(ownCalls.empty());
        EXPECT_EQ(ownCalls.back(), std::make_pair(w, msg::NcDestroy));
        // The one left is unsubclassed by hand: its procedure comes back.
        UnsubclassControlWindow(plain, kProbe, 0, 0);
        EXPECT_EQ(plat::GetWindowProc(plain), &OwnProc);
        EXPECT_FALSE(plat::HasProp(plain, u"krdp"));
        EXPECT_FALSE(plat::HasProp(plain, u"kspc"));
        EXPECT_EQ(rh_->controlFilterCount, 0);
    }
}

intptr_t HookA(RunHeader*, plat::WindowTag*, uint32_t, uintptr_t, intptr_t) { return 0; }
intptr_t HookB(RunHeader*, plat::WindowTag*, uint32_t, uintptr_t, intptr_t) { return 0; }
intptr_t HookC(RunHeader*, plat::WindowTag*, uint32_t, uintptr_t, intptr_t) { return 0; }
intptr_t HookD(RunHeader*, plat::WindowTag*, uint32_t, uintptr_t, intptr_t) { return 0; }
intptr_t ScrollHook(RunHeader*, plat::WindowTag*, uint32_t, uintptr_t, intptr_t) { return 0; }

// Types with priorities 5, 2, 5 and the formatted-text handler (100) run
// 2, 5, 5 (in slot order), 100; a type without the option or without a
// window procedure, and an empty slot, are left out.
TEST_F(ControlWindowsTest, HookListOrder) {
    struct Slot {
        ExtWindowProcFn proc;
        uint32_t options;
        uint8_t priority;
        bool loaded;
    };
    const Slot slots[] = {{HookA, 0x80, 5, true},  {HookB, 0x80, 2, true}, {HookC, 0x80, 5, true},
                          {HookD, 0x00, 1, true},  {nullptr, 0x80, 0, true}, {HookD, 0x80, 0, false}};
    int handle = 0;
    app_->extensionCount = static_cast<int32_t>(std::size(slots));
    app_->extensionModules = std::calloc(std::size(slots), sizeof(ExtensionModuleRecord));
    app_->extensionTypes = std::calloc(std::size(slots), sizeof(ExtensionTypeRecord));
    for (size_t i = 0; i < std::size(slots); ++i) {
        ExtensionModules(app_)[i].instance = slots[i].loaded ? &handle : nullptr;
        ExtensionModules(app_)[i].WindowProc = slots[i].proc;
        ExtensionTypes(app_)[i].runInfos.options = slots[i].options;
        ExtensionTypes(app_)[i].runInfos.windowProcPriority = slots[i].priority;
    }
    Objects().FormattedTextScrollHandler = &ScrollHook;
    auto hooks = [&] {
        return std::vector<void*>(rh_->windowProcHooks, rh_->windowProcHooks + rh_->windowProcHookCount);
    };
    auto address = [](auto f) { return reinterpret_cast<void*>(f); };

    // A frame whose second definition is a formatted text (type 8).
    FrameRecord frame{};
    FrameDefinition definitions[2]{};
    definitions[0].type = 2;
    definitions[1].type = 8;
    frame.definitions = definitions;
    frame.definitionCount = 2;
    Services().currentFrame = &frame;
    BuildWindowProcHooks();
    EXPECT_EQ(hooks(), (std::vector<void*>{address(HookB), address(HookA), address(HookC), address(ScrollHook)}));
    definitions[1].type = 3;
    BuildWindowProcHooks();
    EXPECT_EQ(hooks(), (std::vector<void*>{address(HookB), address(HookA), address(HookC)}));
    std::free(app_->extensionModules);
    std::free(app_->extensionTypes);
}

TEST(ApplicationPath, PartsWithoutDrives) {
    const std::u16string longFolder = u"/" + std::u16string(300, u'f') + u"/";
    struct Case {
        std::u16string file;
        int32_t part;
        std::u16string expected;
    };
    const Case cases[] = {
        {u"/games/play.exe", 0, u""},           {u"/games/play.exe", 1, u""},
        {u"/games/play.exe", 2, u"/games/"},    {u"/games/play.exe", 3, u"/games/"},
        {u"/games/play.exe", 4, u"play"},       {u"/games/play.exe", 5, u"/tmp/qrt1.tmp/"},
        {u"/games/play.exe", 6, u""},           {u"/games/play.x.exe", 4, u"play.x"},
        {u"play", 2, u""},                      {u"play", 4, u"play"},
        {longFolder + u"play.exe", 2, u""},     {longFolder + u"play.exe", 4, u"play"},
        {u"/g/" + std::u16string(300, u'n'), 4, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::Utf16ToUtf8(c.file) + " part " + std::to_string(c.part));
        EXPECT_EQ(ApplicationPathPart(c.file, u"/tmp/qrt1.tmp", c.part), c.expected);
    }
    EXPECT_EQ(ApplicationPathPart(u"/games/play.exe", u"/tmp/qrt1.tmp/", 5), u"/tmp/qrt1.tmp/");
}

// The cursor's display counter set from below and above; the capture hides it
// (-1) and keeps the cursor's place, the release shows it (0) and puts it back.
TEST_F(ControlWindowsTest, CursorCounter) {
    auto counter = [] {
        plat::ShowCursor(true);
        return plat::ShowCursor(false);
    };
    auto setCounter = [&](int32_t n) {
        while (counter() < n) plat::ShowCursor(true);
        while (counter() > n) plat::ShowCursor(false);
    };
    for (const int32_t start : {0, 2, -3}) {
        for (const int32_t target : {0, -1, 1, -4}) {
            SCOPED_TRACE(std::to_string(start) + " to " + std::to_string(target));
            setCounter(start);
            SetCursorCount(target);
            EXPECT_EQ(counter(), target);
            EXPECT_EQ(rh_->cursorCount, target);
        }
        setCounter(start);
        plat::SetCursorPos(40, 30);
        rh_->mousePlayers = 1;
        CaptureCursor();
        EXPECT_EQ(counter(), -1);
        EXPECT_EQ(rh_->cursorCount, -1);
        EXPECT_EQ(plat::GetCapture(), frameWindow_);
        plat::SetCursorPos(5, 5);
        ReleaseCursor();
        EXPECT_EQ(counter(), 0);
        EXPECT_EQ(plat::GetCapture(), nullptr);
        plat::Point p{};
        plat::GetCursorPos(&p);
        EXPECT_EQ(p.x, 40);
        EXPECT_EQ(p.y, 30);
    }
    // Without mouse players nothing is captured.
    rh_->mousePlayers = 0;
    setCounter(0);
    CaptureCursor();
    EXPECT_EQ(counter(), 0);
    EXPECT_EQ(plat::GetCapture(), nullptr);
}

} // namespace
