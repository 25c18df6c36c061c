// The window procedures of the windows the library makes, and the counted
// message-filter hook.
#include <algorithm>
#include <vector>

#include "platform/base/utf.h"
#include "platform/window/window_input.h"
#include "quillcore/core/app/screen_modes.h"
#include "quillcore/core/base/edge.h"
#include "quillcore/core/windows/update_rects.h"
#include "quillcore/core/windows/window.h"
#include "quillcore/core/windows/window_internal.h"

namespace {

// Answers the messages of the library's windows and filters key presses in dialogs through a
// counted hook. Messages enter at WindowProcW, which finds the record by window handle; at
// creation it comes from the creation parameter, checked against the pending blocks. What the
// procedure does not answer itself goes to DefaultHandling, which picks the matching system
// default. Calls that send messages can re-enter the procedure and free the record, so it is
// checked again before further use. The pending blocks, the hook and its count belong to one
// thread.
thread_local std::vector<const plat::MdiCreateInfo*> pendingBlocks;

// The style of an MDI frame's client: child, visible, clipping children, both
// scroll bars.
constexpr uint32_t kMdiClientStyle = 0x52300000;

// Folds only A to Z, so "MDIClient" matches. Cutting a long name to 15 units cannot cause a false
// match, because the wanted name has 9.
bool IsMdiClientClass(plat::WindowHandle window) {
    return Guarded(false, [&]() {
        std::u16string name = plat::GetWindowClassName(window);
        if (name.size() > 15) name.resize(15);
        static const std::u16string kClient = u"mdiclient";
        return name.size() == kClient.size() &&
               std::equal(name.begin(), name.end(), kClient.begin(),
                          [](char16_t a, char16_t b) { return (a >= u'A' && a <= u'Z' ? a + 32 : a) == b; });
    });
}

// With a record, its flags choose the default procedure, and the child flag wins when both MDI
// flags are set. Without one, as for messages that arrive before the create message, the parent's
// class tells whether the window is an MDI child.
intptr_t DefaultHandling(WindowContext* record, plat::WindowHandle window, uint32_t message, uintptr_t wParam,
                         intptr_t lParam) {
    if (record) {
        if ((record->flags & WINDOW_FLAG_MDI_FRAME) && !(record->flags & WINDOW_FLAG_MDI_CHILD))
            return plat::DefFrameProc(window, record->mdiClient, message, wParam, lParam);
        if (record->flags & WINDOW_FLAG_MDI_CHILD) return plat::DefMdiChildProc(window, message, wParam, lParam);
        return plat::DefWindowProc(window, message, wParam, lParam);
    }
    plat::WindowHandle parent = plat::GetAncestor(window, plat::Ancestor::Parent);
    if (parent && IsMdiClientClass(parent)) return plat::DefMdiChildProc(window, message, wParam, lParam);
    return plat::DefWindowProc(window, message, wParam, lParam);
}

// The client information may live on the stack because it is needed only while the creation call
// runs. The 600 by 400 size is a starting value: the frame's default procedure fits the client to
// the frame on a size message.
void MakeMdiClient(WindowContext* record, plat::WindowHandle frame) {
    plat::MdiClientInfo info;
    info.windowMenu = nullptr;
    info.firstChildId = WINDOW_MDI_FIRST_CHILD;
    plat::CreateWindowParams p;
    p.className = u"mdiclient";
    p.style = kMdiClientStyle;
    p.x = 0;
    p.y = 0;
    p.width = 600;
    p.height = 400;
    p.parent = frame;
    p.id = 1;
    p.instance = plat::GetWindowInstance(frame);
    p.param = reinterpret_cast<intptr_t>(&info);
    record->mdiClient = plat::CreateWindow(p);
}

// Whether the record is still the window's: a procedure may destroy the
// window (and free its record) inside any call that sends it a message.
bool StillRecordOf(WindowContext* record, plat::WindowHandle window) {
    // Compares the pointer without reading through it, so a record that is already freed may be
    // passed.
    return window && Window_FromHWND(window) == record;
}

// Keeps the client area within the logical size: answers true when the
// message was handled by a correction.
bool CorrectSize(WindowContext* record) {
    if (record->flags & (WINDOW_FLAG_SIZING | WINDOW_FLAG_SCALED)) {
        // The size message that a correction causes, or one while the caller
        // keeps the client free.
        record->flags &= static_cast<uint16_t>(~WINDOW_FLAG_SIZING);
        return false;
    }
    // Set before the window is resized, since the resize sends a nested size message; that one
    // finds the bit, clears it and goes on to the default handling.
    record->flags |= WINDOW_FLAG_SIZING;
    plat::Rect client, outer;
    plat::GetClientRect(record->window, &client);
    bool wide = client.Width() > record->logicalWidth;
    bool tall = client.Height() > record->logicalHeight;
    if (!wide && !tall) {
        record->flags &= static_cast<uint16_t>(~WINDOW_FLAG_SIZING);
        return false;
    }
    plat::GetWindowRect(record->window, &outer);
    // Only the side that is too large changes. With a logical size of 640 x 480, a frame of 16 x
    // 39 and a client of 800 x 400, the new window size is 656 x 439.
    int32_t width = wide ? record->logicalWidth + record->frameWidth : outer.Width();
    int32_t height = tall ? record->logicalHeight + record->frameHeight : outer.Height();
    // Copied because the record may be gone when the resize returns.
    const plat::WindowHandle window = record->window;
    plat::SetWindowPos(window, nullptr, 0, 0, width, height,
                       plat::swp::NoMove | plat::swp::NoZOrder | plat::swp::NoActivate);
    // The size message of the correction may have closed the window.
    if (StillRecordOf(record, window)) record->flags &= static_cast<uint16_t>(~WINDOW_FLAG_SIZING);
    // True even if the record was freed meanwhile, so the caller must return without touching it.
    return true;
}

// Erase background: answers true when handled (the answer is then 1 or 0).
bool EraseBackground(WindowContext* record, plat::WindowHandle window, uintptr_t wParam, intptr_t* answer) {
    // False leaves the erasing to the default procedure.
    if (!record || (record->flags & WINDOW_FLAG_NO_PAINT) || plat::IsIconic(window)) return false;
    auto* dc = reinterpret_cast<plat::DC*>(wParam);
    plat::Rect clip;
    if (!dc) return false;
    int kind = plat::GetClipBox(dc, &clip);
    if (kind == plat::kRegionError || kind == plat::kRegionEmpty || clip.IsEmpty()) return false;
    if (record->screen) {
        // Nothing is drawn here in this mode; the answer 0 reports the background as not erased,
        // and the paint message presents the screen.
        if (record->modeWord & SCREEN_MODE_DISPLAY_MODULE) {
            *answer = 0;
            return true;
        }
        plat::Rect client;
        plat::GetClientRect(window, &client);
        // Clip and client are cut to the logical screen: a clip of 800 x 600 in a client of 700 x
        // 500 with a 640 x 480 screen presents 640 x 480.
        plat::Rect area = plat::Intersect(plat::Intersect(clip, client),
                                          plat::Rect{0, 0, record->logicalWidth, record->logicalHeight});
        if (!area.IsEmpty()) Window_PresentRect(record, area.left, area.top, area.Width(), area.Height());
    } else if (record->background && record->kind != WINDOW_KIND_SCREEN) {
        // Kind 1 is kept out because its background is a colour index, which must not be used as a
        // brush pointer.
        plat::FillRectWith(dc, clip, reinterpret_cast<plat::Brush*>(record->background));
    }
    *answer = 1;
    // Also reached when nothing was drawn, which keeps the default procedure from erasing with the
    // class brush.
    return true;
}

} // namespace

PendingCreation::PendingCreation(const plat::MdiCreateInfo* block) : block_(block) {
    Guarded([&] { pendingBlocks.push_back(block); });
}

PendingCreation::~PendingCreation() {
    // Searches from the newest, as creations nest. A reverse iterator's base lies one past its
    // element, so stepping on first makes base() point at the block itself. A block that is not
    // listed is ignored.
    auto it = std::find(pendingBlocks.rbegin(), pendingBlocks.rend(), block_);
    if (it != pendingBlocks.rend()) pendingBlocks.erase(std::next(it).base());
}

WindowContext* PendingCreation::RecordOf(intptr_t creationParameter) {
    // Compares addresses first and reads only a listed block, so a foreign creation parameter is
    // never followed.
    for (auto it = pendingBlocks.rbegin(); it != pendingBlocks.rend(); ++it)
        if (reinterpret_cast<intptr_t>(*it) == creationParameter) return reinterpret_cast<WindowContext*>((*it)->param);
    return nullptr;
}

intptr_t WindowProcW(plat::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    namespace msg = plat::msg;
    if (message == msg::Create) {
        auto* info = reinterpret_cast<const plat::CreateInfo*>(lParam);
        WindowContext* record = info ? PendingCreation::RecordOf(info->param) : nullptr;
        if (record) {
            record->window = window;
            if ((record->flags & WINDOW_FLAG_MDI_FRAME) && !(record->flags & WINDOW_FLAG_MDI_CHILD))
                MakeMdiClient(record, window);
        }
        return DefaultHandling(record, window, message, wParam, lParam);
    }
    WindowContext* record = Window_FromHWND(window);
    switch (message) {
    case msg::Destroy:
    case msg::MdiDestroy:
        if (!record) break;
        // During creation the record must outlive its window, because the creating call still uses
        // it.
        if (record->creating) {
            record->window = nullptr; // the creation answers that no window was made
        } else {
            Window_Free(record);
        }
        return 0;
    case msg::Size:
        if (!record || record->creating) break;
        if (CorrectSize(record)) return 0;
        break;
    // Other windows take the default handling, whose own begin-paint asks for the erase that
    // presents the screen.
    case msg::Paint:
        if (record && !(record->flags & WINDOW_FLAG_NO_PAINT) && (record->modeWord & SCREEN_MODE_DISPLAY_MODULE) &&
            record->screen) {
            plat::PaintInfo paint;
            plat::BeginPaint(window, &paint); // may erase the background through the procedure
            if (!StillRecordOf(record, window)) record = nullptr;
            if (record && !paint.paint.IsEmpty())
                Window_PresentRect(record, paint.paint.left, paint.paint.top, paint.paint.Width(),
                                   paint.paint.Height());
            // Runs even when the record is gone, to match the begin call.
            plat::EndPaint(window, &paint);
            return 0;
        }
        break;
    case msg::EraseBackground: {
        intptr_t answer = 0;
        if (EraseBackground(record, window, wParam, &answer)) return answer;
        break;
    }
    case msg::GetMinMaxInfo:
        if (auto* info = reinterpret_cast<plat::MinMaxInfo*>(lParam); record && info) {
            int32_t width = record->logicalWidth + record->frameWidth;
            int32_t height = record->logicalHeight + record->frameHeight;
            // The limits are only ever lowered: with 640 + 16 = 656, a maximum of 1936 becomes 656
            // and one of 500 stays.
            info->maxSize.x = std::min(info->maxSize.x, width);
            info->maxSize.y = std::min(info->maxSize.y, height);
            info->maxTrackSize.x = std::min(info->maxTrackSize.x, width);
            info->maxTrackSize.y = std::min(info->maxTrackSize.y, height);
        }
        break;
    case msg::MouseMove:
        if (!record) break;
        plat::SetCursor(record->cursor);
        return 0;
    default:
        break;
    }
    return DefaultHandling(record, window, message, wParam, lParam);
}

// Both entries share one body, so a change to the message handling reaches the windows of both.
intptr_t WindowProcA(plat::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return WindowProcW(window, message, wParam, lParam);
}

// ---------------------------------------------------------------------------
// The message-filter hook

namespace {
thread_local plat::HookHandle messageHook = nullptr;
// Above 0 exactly while this thread's hook is in place.
thread_local int32_t messageHookCount = 0;
} // namespace

plat::HookHandle InstallMessageHook() {
    if (messageHookCount == 0) {
        messageHook = plat::SetMessageHook(plat::HookKind::MessageFilter, &MessageHookProc);
        // The count stays 0 on failure, so the next install tries again and no remove is owed.
        if (!messageHook) return nullptr;
    }
    ++messageHookCount;
    return messageHook;
}

int32_t RemoveMessageHook() {
    if (messageHookCount == 0) return 0;
    // After two installs the first remove only lowers the count to 1; the second takes the hook
    // away.
    if (--messageHookCount == 0) {
        plat::RemoveMessageHook(messageHook);
        messageHook = nullptr;
    }
    return 1;
}

intptr_t MessageHookProc(int code, uintptr_t wParam, intptr_t lParam) {
    // The hook contract requires negative codes to be passed on unprocessed.
    if (code < 0) return plat::CallNextHook(messageHook, code, wParam, lParam);
    auto* message = reinterpret_cast<const plat::Message*>(lParam);
    if (code == plat::hookcode::DialogBox && message && message->message == plat::msg::KeyDown) {
        // For a control directly inside the dialog the parent is the dialog itself. The key is
        // posted, so it is handled after the hook returns, and the answer 1 keeps the dialog from
        // processing it too.
        plat::PostMessage(plat::GetParent(message->window), WINDOW_DIALOG_KEY_MESSAGE, message->wParam,
                          message->lParam);
        return 1;
    }
    return 0;
}
