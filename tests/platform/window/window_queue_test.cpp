#include <optional>
#include <thread>

#include "platform/window/quit_requests.h"

#include "tests/platform/window/window_fixture.h"

namespace {

using namespace plat;
using wintest::Filtered;
using wintest::Of;
using wintest::WindowTest;

constexpr uint32_t kPlain = style::Popup | style::Visible;

TEST_F(WindowTest, PostPeekGetAndDispatch) {
    WindowHandle a = Make(kPlain, {0, 0, 50, 50});
    WindowHandle b = Make(kPlain, {0, 0, 50, 50});
    WindowHandle aChild = Make(style::Child | style::Visible, {0, 0, 10, 10}, a);
    DrainQueue();

    PostMessage(a, msg::User + 1, 11, 0);
    PostMessage(b, msg::User + 2, 22, 0);
    PostMessage(aChild, msg::User + 3, 33, 0);
    PostMessage(nullptr, msg::User + 4, 44, 0); // to the thread

    Message m;
    // No removal leaves the message first in line.
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, peek::NoRemove));
    EXPECT_EQ(m.message, msg::User + 1);
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, peek::NoRemove));
    EXPECT_EQ(m.message, msg::User + 1);
    // A window filter takes the window and its descendants, in posting order.
    struct Case {
        WindowHandle filter;
        uint32_t first, last;
        uint32_t expected; // 0: nothing
    } cases[] = {
        {b, 0, 0, msg::User + 2},
        {a, msg::User + 3, msg::User + 3, msg::User + 3},
        {FilterThreadOnly, 0, 0, msg::User + 4},
        {a, msg::User + 2, msg::User + 2, 0},
        {a, 0, 0, msg::User + 1},
    };
    for (const Case& c : cases) {
        bool got = PeekMessage(&m, c.filter, c.first, c.last, peek::Remove);
        EXPECT_EQ(got, c.expected != 0);
        if (got) {
            EXPECT_EQ(m.message, c.expected);
        }
    }
    EXPECT_FALSE(PeekMessage(&m, nullptr, msg::User, msg::User + 100, peek::Remove));

    // Dispatch calls the window's procedure and answers what it answers.
    wintest::reaction() = [](WindowHandle, uint32_t msgNo, uintptr_t wp, intptr_t, intptr_t* r) {
        if (msgNo != msg::User + 9) return false;
        *r = static_cast<intptr_t>(wp * 2);
        return true;
    };
    PostMessage(b, msg::User + 9, 21, 0);
    ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
    EXPECT_EQ(m.window, b);
    EXPECT_EQ(DispatchMessage(&m), 42);
    EXPECT_EQ(SendMessage(b, msg::User + 9, 5, 0), 10);

    // Messages for a window that is gone are not delivered.
    PostMessage(b, msg::User + 9, 1, 0);
    PeekMessage(&m, nullptr, 0, 0, peek::Remove);
    DestroyWindow(b);
    EXPECT_EQ(DispatchMessage(&m), 0);
    EXPECT_FALSE(PostMessage(b, msg::User, 0, 0));
    // What waits for a window goes with it.
    PostMessage(aChild, msg::User, 0, 0);
    PostMessage(a, msg::User, 0, 0);
    PostMessage(nullptr, msg::User + 7, 0, 0);
    DestroyWindow(a);
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, peek::Remove));
    EXPECT_EQ(m.message, msg::User + 7);
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, peek::Remove));

    // A queue holds a bounded number of messages.
    int posted = 0;
    while (posted < 20000 && PostMessage(nullptr, msg::User, 0, 0)) ++posted;
    EXPECT_EQ(posted, 10000);
    DrainQueue();
    EXPECT_TRUE(PostMessage(nullptr, msg::User, 0, 0));
    DrainQueue();
}

TEST_F(WindowTest, QuitComesAfterPostedMessagesOnce) {
    PostQuitMessage(3);
    PostMessage(nullptr, msg::User, 0, 0);
    Message m;
    ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, msg::User);
    // Peeking without removal keeps the quit request.
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, peek::NoRemove));
    EXPECT_EQ(m.message, msg::Quit);
    EXPECT_FALSE(GetMessage(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, msg::Quit);
    EXPECT_EQ(m.wParam, 3u);
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, peek::Remove));
}

// A queue full of the program's own posts still takes the user's input, what
// the system makes of it and quit requests: nothing of them is lost, and they
// come in their order after what waited.
TEST_F(WindowTest, AFullQueueRefusesOnlyTheProgramsPosts) {
    constexpr uint32_t kExit = msg::Command;
    constexpr uintptr_t kExitId = 1008;
    WindowHandle h = Make(style::OverlappedWindow | style::Visible, {0, 0, 200, 150});
    SetFocus(h);
    DragAcceptFiles(h, true);
    InjectMouseMoveTo(h, {20, 20});
    InjectKey('A', true);
    InjectMouseButton(MouseButton::Left, true);
    Pump(); // the key and the button are down for the program
    ASSERT_LT(GetKeyState('A'), 0);
    ASSERT_LT(GetKeyState(vk::LButton), 0);

    int posted = 0;
    while (posted < 20000 && PostMessage(h, msg::User, 0, 0)) ++posted;
    ASSERT_EQ(posted, 10000);
    EXPECT_FALSE(PostThreadMessage(CurrentThreadId(), msg::User, 0, 0));

    InjectKey('A', false);
    InjectMouseButton(MouseButton::Left, false);
    InjectCloseRequest(h);
    Point at{30, 30};
    ClientToScreen(h, &at);
    InjectDropFiles(at, {u"a.txt"});
    SetQuitRequestMessage(kExit, kExitId);
    SetQuitRequestTarget(h);
    PostQuitRequest();                      // the system's request to end (SIGINT, SIGTERM)
    EXPECT_TRUE(PostMessage(h, kExit, kExitId, 0)); // posted again by a modal loop that took it
    EXPECT_FALSE(PostMessage(h, kExit, kExitId + 1, 0)); // another command is the program's own
    // A character is its key's: it comes before what follows.
    Message keyDown;
    keyDown.window = h;
    keyDown.message = msg::KeyDown;
    keyDown.wParam = 'B';
    keyDown.lParam = 1;
    EXPECT_TRUE(TranslateMessage(&keyDown));

    std::vector<uint32_t> after;
    int users = 0, requests = 0;
    Message m;
    while (PeekMessage(&m, nullptr, 0, 0, peek::Remove)) {
        if (m.message == msg::User) {
            ++users;
            continue;
        }
        if (m.message == msg::Paint) {
            ValidateRect(m.window, nullptr);
            continue;
        }
        if (m.message == kExit && m.wParam == kExitId) ++requests;
        if (m.message == msg::DropFiles) FinishDrop(reinterpret_cast<DropHandle>(m.wParam));
        if (users < 10000) after.push_back(m.message | 0x80000000u); // came before the posts
        else after.push_back(m.message);
    }
    SetQuitRequestTarget(nullptr);
    SetQuitRequestMessage(0, 0);
    EXPECT_EQ(users, 10000);
    EXPECT_EQ(after, (std::vector<uint32_t>{msg::Char | 0x80000000u, msg::KeyUp, msg::LButtonUp, msg::SysCommand,
                                            msg::DropFiles, kExit, kExit}));
    EXPECT_EQ(requests, 2);
    EXPECT_EQ(GetKeyState('A'), 1); // up (toggled once)
    EXPECT_GE(GetKeyState(vk::LButton), 0);
    // Taken, the program's posts have room again.
    EXPECT_TRUE(PostMessage(h, msg::User, 0, 0));
    DrainQueue();
}

// One pointer move waits, the latest: a program that takes one kind of
// message alone does not gather a message a move. Another input between two
// moves (a button, a key, the wheel) keeps them apart and in order; so does
// a move for another window. The program's own posts are no input.
TEST_F(WindowTest, OnePointerMoveWaitsTheLatest) {
    WindowHandle a = Make(style::Popup | style::Visible, {0, 0, 200, 150});
    Make(style::Popup | style::Visible, {300, 0, 500, 150}); // b, right of a
    SetFocus(a);
    DrainQueue();
    for (int i = 0; i < 20000; ++i) InjectMouseMove({i % 190 + 1, 20});
    Message m;
    EXPECT_FALSE(PeekMessage(&m, nullptr, msg::KeyDown, msg::KeyUp, peek::Remove)); // keys only: none
    int moves = 0;
    while (PeekMessage(&m, nullptr, msg::MouseMove, msg::MouseMove, peek::Remove)) {
        ++moves;
        EXPECT_EQ(m.lParam, PackPoint(19999 % 190 + 1, 20));
    }
    EXPECT_EQ(moves, 1);

    // move, move, post, move | button | move, move | key | move | move over b | move over a
    InjectMouseMove({10, 10});
    InjectMouseMove({11, 10});
    PostMessage(a, msg::User, 0, 0);
    InjectMouseMove({12, 10});
    InjectMouseButton(MouseButton::Left, true);
    InjectMouseMove({13, 10});
    InjectMouseMove({14, 10});
    InjectKey('A', true);
    InjectMouseMove({15, 10});
    InjectMouseMove({310, 10});
    InjectMouseMove({16, 10});
    std::vector<std::pair<uint32_t, intptr_t>> seen;
    while (PeekMessage(&m, nullptr, 0, 0, peek::Remove)) {
        if (m.message == msg::Paint) {
            ValidateRect(m.window, nullptr);
            continue;
        }
        if (m.message == msg::SetCursor) continue;
        seen.push_back({m.message, m.message == msg::MouseMove ? m.lParam : 0});
    }
    const std::vector<std::pair<uint32_t, intptr_t>> want = {
        {msg::MouseMove, PackPoint(12, 10)}, {msg::User, 0},           {msg::LButtonDown, 0},
        {msg::MouseMove, PackPoint(14, 10)}, {msg::KeyDown, 0},        {msg::MouseMove, PackPoint(15, 10)},
        {msg::MouseMove, PackPoint(10, 10)}, {msg::MouseMove, PackPoint(16, 10)}};
    EXPECT_EQ(seen, want);
    InjectMouseButton(MouseButton::Left, false);
    InjectKey('A', false);
    DrainQueue();
}

TEST_F(WindowTest, OtherThreadsPostIntoTheWindowsQueue) {
    WindowHandle h = Make(kPlain, {0, 0, 50, 50});
    DrainQueue();
    ThreadId me = CurrentThreadId();
    EXPECT_EQ(GetWindowThreadId(h), me);
    std::thread poster([h, me] {
        EXPECT_NE(CurrentThreadId(), me);
        PostMessage(h, msg::User + 5, 1, 0);
        PostThreadMessage(me, msg::User + 6, 2, 0);
    });
    Message m;
    ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0)); // waits for the other thread
    EXPECT_EQ(m.window, h);
    EXPECT_EQ(m.message, msg::User + 5);
    poster.join();
    ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
    EXPECT_EQ(m.window, nullptr);
    EXPECT_EQ(m.message, msg::User + 6);
}

TEST_F(WindowTest, TranslateGivesCharacters) {
    WindowHandle h = Make(kPlain, {0, 0, 50, 50});
    SetFocus(h);
    DrainQueue();
    struct Case {
        std::vector<uint32_t> held;
        uint32_t key;
        char16_t expected;
    } cases[] = {
        {{}, 'A', u'a'},       {{vk::Shift}, 'A', u'A'},     {{}, '5', u'5'},
        {{vk::Shift}, '5', u'%'}, {{vk::Control}, 'C', 3},   {{}, vk::Oem4, u'['},
        {{}, vk::Return, 0x0D}, {{}, vk::Left, 0},             {{}, vk::F1, 0},
    };
    for (const Case& c : cases) {
        for (uint32_t k : c.held) InjectKey(k, true);
        InjectKey(c.key, true);
        InjectKey(c.key, false);
        for (uint32_t k : c.held) InjectKey(k, false);
        Message m;
        std::vector<uint32_t> chars;
        while (PeekMessage(&m, nullptr, 0, 0, peek::Remove)) {
            bool translated = TranslateMessage(&m);
            if (m.message == msg::KeyDown && m.wParam == c.key) {
                EXPECT_EQ(translated, c.expected != 0);
            }
            if (m.message == msg::Char) chars.push_back(static_cast<uint32_t>(m.wParam));
        }
        std::vector<uint32_t> want;
        if (c.expected) want.push_back(c.expected);
        EXPECT_EQ(chars, want) << c.key;
    }
}

// A key from the display types what the display made of it: its text, in
// order (a character beyond 16 bits as its pair), a control character, a
// system character with Alt; AltGr's character is a plain one of a key
// message; with Control the control character of the key's command key (the
// layout's Latin letter, else the letter's place where the layout has none or
// the display told no layout), DEL for Backspace, nothing for another key.
// Untranslated, a key gives no character.
TEST_F(WindowTest, KeysFromTheDisplayTranslateToTheirText) {
    WindowHandle h = Make(kPlain, {0, 0, 50, 50});
    SetFocus(h);
    DrainQueue();
    struct Case {
        const char* what;
        uint32_t held, key;
        std::u16string text;
        bool altGraph;
        uint32_t down;                            // the key message
        std::vector<std::pair<uint32_t, uint32_t>> chars; // message, character
        std::optional<KeyOnLayout> layout = std::nullopt; // as the display told it
    } cases[] = {
        {"a pair", 0, 'A', u"\U0001F600", false, msg::KeyDown, {{msg::Char, 0xD83D}, {msg::Char, 0xDE00}}},
        {"composed", 0, 'E', u"e\u0301", false, msg::KeyDown, {{msg::Char, u'e'}, {msg::Char, 0x301}}},
        {"return", 0, vk::Return, u"\r", false, msg::KeyDown, {{msg::Char, 0x0D}}},
        {"nothing typed", 0, vk::F1, u"", false, msg::KeyDown, {}},
        {"Alt and F", vk::LMenu, 'F', u"f", false, msg::SysKeyDown, {{msg::SysChar, u'f'}}},
        {"AltGr and Q", vk::RMenu, 'Q', u"@", true, msg::KeyDown, {{msg::Char, u'@'}}},
        // Control types by the key's place, whatever text the layout gave.
        {"Control and C, Cyrillic", vk::LControl, 'C', u"\u0441", false, msg::KeyDown, {{msg::Char, 0x03}}},
        {"Control and 1", vk::RControl, '1', u"1", false, msg::KeyDown, {}},
        {"Control and =", vk::LControl, vk::OemPlus, u"=", false, msg::KeyDown, {}},
        {"Control and Backspace", vk::LControl, vk::Back, u"\b", false, msg::KeyDown, {{msg::Char, 0x7F}}},
        // With the layout told: its own Latin letter, the place only where it
        // has no Latin letters.
        {"Control and the French A", vk::LControl, 'Q', u"a", false, msg::KeyDown, {{msg::Char, 0x01}}, {{U'a', true}}},
        {"Control and the French M", vk::LControl, vk::Oem1, u"m", false, msg::KeyDown, {{msg::Char, 0x0D}},
         {{U'm', true}}},
        {"Control and the French comma", vk::LControl, 'M', u",", false, msg::KeyDown, {}, {{U',', true}}},
        {"Control and the German Z", vk::RControl, 'Y', u"z", false, msg::KeyDown, {{msg::Char, 0x1A}},
         {{U'z', true}}},
        {"Control and C, Russian", vk::LControl, 'C', u"\u0441", false, msg::KeyDown, {{msg::Char, 0x03}},
         {{U'\u0441', false}}},
        {"Control and Backspace, French", vk::LControl, vk::Back, u"\b", false, msg::KeyDown, {{msg::Char, 0x7F}},
         {{U'\b', true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.held) InjectKey(c.held, true);
        InjectTypedKey(c.key, true, c.text, c.altGraph, c.layout ? &*c.layout : nullptr);
        InjectTypedKey(c.key, false, {});
        if (c.held) InjectKey(c.held, false);
        Message m;
        std::vector<std::pair<uint32_t, uint32_t>> chars;
        uint32_t down = 0;
        while (PeekMessage(&m, nullptr, 0, 0, peek::Remove)) {
            if (m.wParam == c.key && (m.message == msg::KeyDown || m.message == msg::SysKeyDown)) {
                down = m.message;
                EXPECT_EQ(TranslateMessage(&m), !c.chars.empty());
            }
            if (m.message == msg::Char || m.message == msg::SysChar)
                chars.push_back({m.message, static_cast<uint32_t>(m.wParam)});
            if (m.message == msg::KeyUp || m.message == msg::SysKeyUp) {
                EXPECT_EQ(chars, c.chars); // all before the release
            }
        }
        EXPECT_EQ(down, c.down);
        EXPECT_EQ(chars, c.chars);
    }
    // Not translated, a key types nothing.
    InjectTypedKey('A', true, u"a");
    InjectTypedKey('A', false, {});
    Message m;
    while (PeekMessage(&m, nullptr, 0, 0, peek::Remove)) EXPECT_NE(m.message, msg::Char);
}

TEST_F(WindowTest, TimersFollowTheClock) {
    FakeClock clock(1000);
    ScopedClock use(&clock);
    WindowHandle h = Make(kPlain, {0, 0, 50, 50});
    DrainQueue();

    EXPECT_EQ(SetTimer(h, 7, 100, nullptr), 7u);
    EXPECT_EQ(SetTimer(h, 8, 3, nullptr), 8u); // raised to 10 ms
    Message m;
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, peek::Remove));
    clock.Advance(9);
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, peek::Remove));
    clock.Advance(1);
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, peek::Remove));
    EXPECT_EQ(m.message, msg::Timer);
    EXPECT_EQ(m.wParam, 8u);
    KillTimer(h, 8);

    // Waiting with nothing else to do moves the fake clock to the next timer.
    ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, msg::Timer);
    EXPECT_EQ(m.wParam, 7u);
    EXPECT_EQ(clock.NowMs(), 1100u);
    // One message per due timer, however late; the next one a period later.
    clock.Advance(350);
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, peek::Remove));
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, peek::Remove));
    EXPECT_FALSE(WaitMessage(99));
    EXPECT_TRUE(WaitMessage(1));
    EXPECT_EQ(clock.NowMs(), 1550u);

    // Setting an id again restarts it; killing it ends it.
    SetTimer(h, 7, 500, nullptr);
    clock.Advance(499);
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, peek::Remove));
    EXPECT_TRUE(KillTimer(h, 7));
    EXPECT_FALSE(KillTimer(h, 7));
    clock.Advance(1000);
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, peek::Remove));

    // A thread timer with a procedure: dispatch calls the procedure.
    static int calls = 0;
    calls = 0;
    TimerProc proc = [](WindowHandle w, uint32_t message, uintptr_t, uint32_t) {
        EXPECT_EQ(w, nullptr);
        EXPECT_EQ(message, msg::Timer);
        ++calls;
    };
    uintptr_t id = SetTimer(nullptr, 0, 20, proc);
    EXPECT_NE(id, 0u);
    clock.Advance(20);
    ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
    EXPECT_EQ(m.wParam, id);
    DispatchMessage(&m);
    EXPECT_EQ(calls, 1);
    // A made-up timer message never calls a procedure that no timer holds.
    KillTimer(nullptr, id);
    DispatchMessage(&m);
    EXPECT_EQ(calls, 1);

    // A window's timers go with it; timers need a window of this thread.
    SetTimer(h, 1, 10, nullptr);
    DestroyWindow(h);
    clock.Advance(100);
    EXPECT_FALSE(PeekMessage(&m, nullptr, msg::Timer, msg::Timer, peek::Remove));
    EXPECT_EQ(SetTimer(h, 1, 10, nullptr), 0u);
}

// Hooks record what they saw into this list.
std::vector<std::string> hookLog;
HookHandle firstHook = nullptr;
HookHandle secondHook = nullptr;

TEST_F(WindowTest, MessageFilterHooksChainNewestFirst) {
    hookLog.clear();
    firstHook = SetMessageHook(HookKind::MessageFilter, [](int code, uintptr_t w, intptr_t l) -> intptr_t {
        hookLog.push_back("first " + std::to_string(code));
        auto* m = reinterpret_cast<Message*>(l);
        return m->message == msg::KeyDown ? 1 : CallNextHook(firstHook, code, w, l);
    });
    secondHook = SetMessageHook(HookKind::MessageFilter, [](int code, uintptr_t w, intptr_t l) -> intptr_t {
        hookLog.push_back("second " + std::to_string(code));
        return CallNextHook(secondHook, code, w, l);
    });
    Message key;
    key.message = msg::KeyDown;
    Message other;
    other.message = msg::Char;
    EXPECT_TRUE(CallMessageFilter(&key, hookcode::DialogBox));
    EXPECT_FALSE(CallMessageFilter(&other, hookcode::Menu));
    EXPECT_EQ(hookLog, (std::vector<std::string>{"second 0", "first 0", "second 2", "first 2"}));

    EXPECT_TRUE(RemoveMessageHook(secondHook));
    EXPECT_FALSE(RemoveMessageHook(secondHook));
    hookLog.clear();
    EXPECT_TRUE(CallMessageFilter(&key, 0));
    EXPECT_EQ(hookLog, (std::vector<std::string>{"first 0"}));
    RemoveMessageHook(firstHook);
    EXPECT_FALSE(CallMessageFilter(&key, 0));
    EXPECT_EQ(SetMessageHook(HookKind::MessageFilter, nullptr), nullptr);
}

TEST_F(WindowTest, CallProcedureAndGetMessageHooks) {
    WindowHandle h = Make(kPlain, {0, 0, 50, 50});
    DrainQueue();
    hookLog.clear();
    wintest::log().clear();
    HookHandle call = SetMessageHook(HookKind::CallWndProc, [](int, uintptr_t, intptr_t l) -> intptr_t {
        auto* info = reinterpret_cast<CallWndProcInfo*>(l);
        if (info->message >= msg::User)
            hookLog.push_back("sent " + std::to_string(info->message - msg::User) + " before " +
                              std::to_string(wintest::log().size()));
        return 0;
    });
    HookHandle get = SetMessageHook(HookKind::GetMessage, [](int, uintptr_t options, intptr_t l) -> intptr_t {
        auto* m = reinterpret_cast<Message*>(l);
        if (m->message == msg::User + 1) {
            hookLog.push_back(options == peek::Remove ? "taken" : "peeked");
            m->wParam = 99; // hooks may change what is taken
        }
        return 0;
    });
    SendMessage(h, msg::User + 2, 0, 0);
    PostMessage(h, msg::User + 1, 1, 0);
    Message m;
    PeekMessage(&m, nullptr, 0, 0, peek::NoRemove);
    GetMessage(&m, nullptr, 0, 0);
    EXPECT_EQ(m.wParam, 99u);
    DispatchMessage(&m); // posted messages do not pass the call-procedure hook
    EXPECT_EQ(hookLog, (std::vector<std::string>{"sent 2 before 0", "peeked", "taken"}));
    RemoveMessageHook(call);
    RemoveMessageHook(get);
}

} // namespace
