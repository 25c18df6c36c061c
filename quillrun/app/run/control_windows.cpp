/*
 * Control windows are subclassed by swapping their procedure for ControlWindowProc and storing the
 * old procedure, the owning object, an index and an optional filter as window properties. Each
 * message then finds its way from those properties: first to the filter, then to the Tab handling,
 * then to the old procedure. The list in Subclassed and the run header's filter count must change
 * together with the properties, which is why both ways of giving a window back go through Unhook.
 * An object's windows must be unhooked while its record can still be read. The path, hook list and
 * cursor functions work apart from this, on the current application and run header.
 */
#include "quillrun/app/run/control_windows.h"

#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "platform/window/window_constants.h"
#include "platform/window/window_input.h"
#include "quillrun/app/base/global_store.h"
#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/object_services.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/base/shell_services.h"
#include "quillrun/app/data/definitions.h"
#include "quillrun/app/pack/pack.h"
#include "quillrun/app/run/frame_pass.h"
#include "quillrun/app/run/run_control.h"

namespace quillrun {

namespace {

// Whether a definition the frame uses is a formatted text.
bool FrameUsesFormattedText(FrameRecord* frame) {
    if (!frame || !frame->definitions) return false;
    for (int32_t i = 0; i < frame->definitionCount; ++i)
        if (frame->definitions[i].type == kObjectFormattedText) return true;
    return false;
}

// The properties of a subclassed control window.
constexpr std::u16string_view kOwnerProperty = u"krdp";
constexpr std::u16string_view kProcedureProperty = u"kprc";
constexpr std::u16string_view kFilterProperty = u"kspc";
constexpr std::u16string_view kIndexProperty = u"knum";

// The hooks are sorted by ascending priority, so an extension with 99 or less comes before the
// scroll handler and one with 100 or more after it.
constexpr uint8_t kScrollHandlerPriority = 100;

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

ObjectRecord* Owner(plat::WindowHandle window) {
    return reinterpret_cast<ObjectRecord*>(plat::GetProp(window, kOwnerProperty));
}

// The object's own run header goes before the current one, so that a filter is taken off the same
// count it was added to even when another run header is current by then.
RunHeader* RunHeaderOf(ObjectRecord* object) {
    RunHeader* own = object ? HeaderOf(object)->runHeader : nullptr;
    return own ? own : CurrentRunHeader();
}

int32_t ListedEntries(const RunHeader* rh) {
    return rh && rh->objectList ? rh->objectCapacity + kObjectListSpareEntries : 0;
}

bool TakesTabFocus(ObjectRecord* object) { return (HeaderOf(object)->flags & kObjectTabStop) != 0; }

// Visits every place of every listed object's control windows in list order
// until the visitor answers true.
template <class Visit> void ForEachControlPlace(RunHeader* rh, Visit visit) {
    // Empty places are visited too, so each visitor has to test its window for null before it
    // compares or uses it.
    for (int32_t e = 0; e < ListedEntries(rh); ++e) {
        ObjectRecord* object = rh->objectList[e].object;
        ControlWindowList* list = object ? ControlWindowsOf(object) : nullptr;
        if (!list) continue;
        plat::WindowHandle* windows = list->windows;
        for (uint32_t i = 0; i < list->count; ++i)
            if (visit(object, windows[i])) return;
    }
}

// The windows subclassed and not yet given back, so that an object's end can
// find its windows whatever its list holds by then.
std::vector<plat::WindowHandle>& Subclassed() {
    static std::vector<plat::WindowHandle> windows;
    return windows;
}

// Gives the window its own procedure back and drops its properties (and its
// filter from the count); answers that procedure.
plat::WindowProc Unhook(plat::WindowHandle window) {
    // The old procedure and the owner are read before their properties are dropped; afterwards
    // neither could be found from the window. The owner's header is read here as well, so the
    // object must still exist.
    auto previous = reinterpret_cast<plat::WindowProc>(plat::GetProp(window, kProcedureProperty));
    RunHeader* rh = RunHeaderOf(Owner(window));
    plat::SetWindowProc(window, previous);
    plat::RemoveProp(window, kProcedureProperty);
    plat::RemoveProp(window, kOwnerProperty);
    plat::RemoveProp(window, kIndexProperty);
    if (rh && rh->controlFilterCount && plat::HasProp(window, kFilterProperty)) {
        plat::RemoveProp(window, kFilterProperty);
        --rh->controlFilterCount;
    }
    std::erase(Subclassed(), window);
    return previous;
}

int32_t FocusFrameWindow(RunHeader* rh) {
    if (rh && rh->frameWindow && plat::GetFocus() != rh->frameWindow) plat::SetFocus(rh->frameWindow);
    return 0;
}

} // namespace

// For "/games/demo.one.app" the parts 2 and 3 give "/games/" and part 4 gives "demo.one", since
// only the last dot counts. A file without a separator has an empty folder.
std::u16string ApplicationPathPart(std::u16string_view file, std::u16string_view tempFolder, int32_t part) {
    size_t nameAt = file.size();
    while (nameAt > 0 && !IsSeparator(file[nameAt - 1])) --nameAt;
    std::u16string text;
    switch (part) {
    case 1: break;  // no drives here
    case 2:
    case 3: text = file.substr(0, nameAt); break;
    case 4: {
        std::u16string_view name = file.substr(nameAt);
        // Without a dot rfind answers npos, and substr then keeps the whole name.
        text = name.substr(0, name.rfind(u'.'));
        break;
    }
    case 5:
        text = tempFolder;
        if (!text.empty() && !IsSeparator(text.back())) text += u'/';
        break;
    default: break;
    }
    // 259 characters still fit a path buffer with their terminator. GetApplicationPathPart copies
    // without a check of its own and relies on this limit.
    if (text.size() >= kPathPartCapacity) text.clear();
    return text;
}

void GetApplicationPathPart(int32_t part, char16_t* buffer) {
    if (!buffer) return;
    ApplicationRecord* app = CurrentApplication();
    const std::u16string file = app && app->filePath ? std::u16string(app->filePath) : ThePack().ProgramPath();
    const std::u16string text = ApplicationPathPart(file, ThePack().TempFolder(), part);
    std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(char16_t));
}

void SubclassControlWindows(ObjectRecord* object, intptr_t index, ControlMessageFilter filter) {
    ControlWindowList* list = ControlWindowsOf(object);
    if (!list) return;
    RunHeader* rh = RunHeaderOf(object);
    plat::WindowHandle* windows = list->windows;
    for (uint32_t i = 0; i < list->count; ++i) {
        plat::WindowHandle window = windows[i];
        // A window that already has an owner keeps its first index and filter, so calling this
        // again after the list has grown hooks just the new windows.
        if (!window || plat::HasProp(window, kOwnerProperty)) continue;
        try {
            // Listed before anything about the window changes: if memory runs out here, no window
            // is left hooked that UnhookControlWindows could not find.
            Subclassed().push_back(window);
        } catch (const std::bad_alloc&) {
            return; // left as it is: a window the object could not be unhooked from
        }
        const plat::WindowProc previous = plat::SetWindowProc(window, &ControlWindowProc);
        plat::SetProp(window, kProcedureProperty, reinterpret_cast<intptr_t>(previous));
        plat::SetProp(window, kOwnerProperty, reinterpret_cast<intptr_t>(object));
        // The index is kept as 16 bits: 40000 would be stored as -25536.
        plat::SetProp(window, kIndexProperty, static_cast<int16_t>(index));
        if (filter) {
            plat::SetProp(window, kFilterProperty, reinterpret_cast<intptr_t>(filter));
            if (rh) ++rh->controlFilterCount;
        }
    }
}

ObjectRecord* ControlWindowOwner(plat::WindowHandle window) { return window ? Owner(window) : nullptr; }

intptr_t ControlWindowProc(plat::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // A window that goes gives its procedure back in any case.
    const bool destroyed = message == plat::msg::NcDestroy;
    ApplicationRecord* app = CurrentApplication();
    // While the application is not running, messages other than Paint and NcDestroy are dropped
    // with 0 and reach neither the filter nor the control. NcDestroy must get past this test, or
    // the window would stay listed with its properties set.
    if (!destroyed && (!CurrentRunHeader() || !app || app->state != kStateRunning)) {
        // A paint left unanswered would be asked for again and again: the
        // control paints itself whatever the application's state.
        if (message == plat::msg::Paint) {
            auto own = reinterpret_cast<plat::WindowProc>(plat::GetProp(window, kProcedureProperty));
            if (own) return plat::CallWindowProc(own, window, message, wParam, lParam);
            // With no procedure to paint the window, marking it valid ends the repeated paint
            // requests.
            plat::ValidateRect(window, nullptr);
        }
        return 0;
    }
    ObjectRecord* owner = Owner(window);
    RunHeader* rh = RunHeaderOf(owner);
    // The count spares the property lookup for every message as long as no window has a filter.
    if (rh && rh->controlFilterCount && plat::HasProp(window, kFilterProperty)) {
        auto filter = reinterpret_cast<ControlMessageFilter>(plat::GetProp(window, kFilterProperty));
        // A filter that answers true swallows the message, except NcDestroy: it sees that one too,
        // but its answer cannot stop the unhooking.
        if (filter(rh, window, message, wParam, lParam) && !destroyed) return 0;
    }
    if (destroyed) return UnsubclassControlWindow(window, message, wParam, lParam);
    if (message == plat::msg::KeyDown && wParam == plat::vk::Tab && owner) {
        if (TakesTabFocus(owner)) {
            if (plat::GetKeyState(plat::vk::Shift) < 0)
                FocusPreviousControl(rh);
            else
                FocusNextControl(rh);
        }
        // Tab is swallowed for every owned window, even when its object takes no part in Tab
        // focus; the control itself does not see the key.
        return 0;
    }
    auto previous = reinterpret_cast<plat::WindowProc>(plat::GetProp(window, kProcedureProperty));
    return previous ? plat::CallWindowProc(previous, window, message, wParam, lParam) : 0;
}

intptr_t UnsubclassControlWindow(plat::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    const plat::WindowProc previous = Unhook(window);
    return previous ? plat::CallWindowProc(previous, window, message, wParam, lParam) : 0;
}

void UnhookControlWindows(ObjectRecord* object) {
    if (!object) return;
    std::vector<plat::WindowHandle>& windows = Subclassed();
    // The index moves on only when an entry stays. With A, B, C listed and A and C belonging to
    // the object, A goes and B slides to index 0, B stays and the index becomes 1, then C goes
    // from there.
    for (size_t i = 0; i < windows.size();) {
        const plat::WindowHandle window = windows[i];
        if (!plat::IsWindow(window)) {
            windows.erase(windows.begin() + static_cast<std::ptrdiff_t>(i)); // gone without its end message
        } else if (Owner(window) == object) {
            Unhook(window); // takes it out of the list
        } else {
            ++i;
        }
    }
}

int32_t FocusNextControl(RunHeader* rh) {
    if (!rh) return 0;
    const plat::WindowHandle focused = plat::GetFocus();
    // Is the focus in a control window? The search starts after it.
    bool inControl = false;
    // The assignment is meant: its value also ends the walk at the first match. Testing w keeps a
    // null focus from matching an empty place.
    ForEachControlPlace(rh, [&](ObjectRecord*, plat::WindowHandle w) { return inControl = w && w == focused; });
    bool searching = !inControl;
    plat::WindowHandle next = nullptr;
    ForEachControlPlace(rh, [&](ObjectRecord* object, plat::WindowHandle w) {
        // Places up to and including the focused one are passed over, whether or not their object
        // is a tab stop. With A, B, C as tab stops, focus on B gives C, focus on C gives the frame
        // window, and focus outside the controls gives A.
        if (!searching) {
            searching = w && w == focused;
            return false;
        }
        if (!w || !TakesTabFocus(object)) return false;
        next = w;
        return true;
    });
    if (!next) return FocusFrameWindow(rh);
    plat::SetFocus(next);
    return 1;
}

int32_t FocusPreviousControl(RunHeader* rh) {
    if (!rh) return 0;
    const plat::WindowHandle focused = plat::GetFocus();
    plat::WindowHandle previous = nullptr;
    // The last tab stop seen before the focused window wins. With A, B, C, focus on C gives B and
    // focus on A gives the frame window; focus outside the controls lets the walk run to its end
    // and gives C.
    ForEachControlPlace(rh, [&](ObjectRecord* object, plat::WindowHandle w) {
        if (w && w == focused) return true;
        if (w && TakesTabFocus(object)) previous = w;
        return false;
    });
    if (!previous) return FocusFrameWindow(rh);
    plat::SetFocus(previous);
    return 1;
}

ObjectRecord* FirstListedObject(RunHeader* rh) {
    for (int32_t e = 0; e < ListedEntries(rh); ++e)
        if (rh->objectList[e].object) return rh->objectList[e].object;
    return nullptr;
}

void BuildWindowProcHooks() {
    RunHeader* rh = CurrentRunHeader();
    ApplicationRecord* app = CurrentApplication();
    if (!rh) return;
    std::free(rh->windowProcHooks);
    // Cleared before the new list is built, so that a return on failed memory leaves an empty list
    // and no freed pointer.
    rh->windowProcHooks = nullptr;
    rh->windowProcHookCount = 0;
    const int32_t slots = app && app->extensionModules && app->extensionTypes ? app->extensionCount : 0;
    struct Hook {
        void* routine;
        uint8_t priority;
    };
    // One place more than the extensions, for the scroll handler; it also keeps the request from
    // being for zero entries, where calloc may answer null.
    auto* hooks = static_cast<Hook*>(std::calloc(static_cast<size_t>(slots) + 1, sizeof(Hook)));
    rh->windowProcHooks = static_cast<void**>(std::calloc(static_cast<size_t>(slots) + 1, sizeof(void*)));
    if (!hooks || !rh->windowProcHooks) {
        std::free(hooks);
        std::free(rh->windowProcHooks);
        rh->windowProcHooks = nullptr;
        return;
    }
    int32_t count = 0;
    if (FrameUsesFormattedText(CurrentFrame()) && Objects().FormattedTextScrollHandler)
        hooks[count++] = {reinterpret_cast<void*>(Objects().FormattedTextScrollHandler), kScrollHandlerPriority};
    for (int32_t slot = 0; slot < slots; ++slot) {
        const ExtensionModuleRecord& module = ExtensionModules(app)[slot];
        const ExtensionRunInfos& infos = ExtensionTypes(app)[slot].runInfos;
        if (module.instance && (infos.options & kExtensionOptionWindowMessages) && module.WindowProc)
            hooks[count++] = {reinterpret_cast<void*>(module.WindowProc), infos.windowProcPriority};
    }
    // Neighbours exchanged until a pass exchanges nothing: equal priorities keep their order.
    for (bool exchanged = true; exchanged;) {
        // The scroll handler (100) followed by extensions with 100 and 50 becomes 100, 50, 100
        // after the first pass and 50, 100, 100 after the second, the scroll handler still before
        // its equal; the third pass exchanges nothing and ends the loop.
        exchanged = false;
        for (int32_t i = 0; i + 1 < count; ++i)
            if (hooks[i].priority > hooks[i + 1].priority) {
                std::swap(hooks[i], hooks[i + 1]);
                exchanged = true;
            }
    }
    for (int32_t i = 0; i < count; ++i) rh->windowProcHooks[i] = hooks[i].routine;
    rh->windowProcHookCount = count;
    std::free(hooks);
}

void CaptureCursor() {
    RunHeader* rh = CurrentRunHeader();
    ApplicationRecord* app = CurrentApplication();
    // ReleaseCursor makes the same test, so mousePlayers must still be set when it runs, or the
    // cursor stays hidden and captured.
    if (!rh || !rh->mousePlayers) return;
    plat::Point p{};
    if (plat::GetCursorPos(&p)) rh->savedCursor = {p.x, p.y};
    if (app && app->frameWindow) plat::SetCapture(app->frameWindow);
    // ShowCursor answers the new display counter, and the cursor is hidden below 0. The loops
    // settle it at exactly -1: from 2 it goes 1, 0, -1; from -3 it goes to -4 and then back up to
    // -1.
    int32_t count = plat::ShowCursor(false);
    while (count >= 0) count = plat::ShowCursor(false);
    while (count < -1) count = plat::ShowCursor(true);
    rh->cursorCount = static_cast<int16_t>(count);
}

void ReleaseCursor() {
    RunHeader* rh = CurrentRunHeader();
    if (!rh || !rh->mousePlayers) return;
    SetCursorCount(0);
    plat::ReleaseCapture();
    plat::SetCursorPos(rh->savedCursor.x, rh->savedCursor.y);
}

void SetCursorCount(int32_t n) {
    // The counter can be read only by changing it, so the first call may overshoot and the loops
    // correct that: for n = 0, a counter of 0 becomes 1 and then 0 again, while -1 becomes 0 at
    // once.
    int32_t count = plat::ShowCursor(n >= 0);
    while (count > n) count = plat::ShowCursor(false);
    while (count < n) count = plat::ShowCursor(true);
    if (RunHeader* rh = CurrentRunHeader()) rh->cursorCount = static_cast<int16_t>(count);
}

} // namespace quillrun
