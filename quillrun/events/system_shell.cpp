/*
 * Gives the system object its menu, close-request, dropped-file, clipboard, program and
 * embedded-file conditions and actions, and the means to start outside programs.
 * InstallSystemShell enters the routines in the event tables; after that each one reads its
 * parameters from the event item it is handed and works on the current run header, the menu that
 * SystemMenu picks or the main window. Both program actions and RunProgramCallback decode their
 * own parameter layout and then meet in ExecuteProgram, which starts the child and either waits
 * for it with the run paused or notes its pid for later reaping.
 */
#include "quillrun/events/system_shell.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "platform/base/processes.h"
#include "platform/base/utf.h"
#include "platform/window/clipboard.h"
#include "platform/window/window_constants.h"
#include "platform/window/window_menu.h"
#include "platform/window/window_queue.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/pack/command_line.h"
#include "quillrun/app/run/run_control.h"
#include "quillrun/app/run/run_header.h"
#include "quillrun/app/shell/services.h"
#include "quillrun/app/shell/shell.h"
#include "quillrun/events/dispatch.h"
#include "quillrun/events/evaluator.h"
#include "quillrun/events/values.h"

namespace quillrun {

namespace {

constexpr uint8_t kNegated = 0x01;
constexpr uint32_t kProgramPollMs = 200;
// Action 2's record: u16 flags, the file name at byte 2, the parameters at byte 522.
constexpr size_t kRecordFileAt = 2;
// With the parameters at byte 522, kProgramTextLength is 260: 2 bytes of flags plus 260 units of 2
// bytes for the file name.
constexpr size_t kRecordParametersAt = 2 + 2 * kProgramTextLength;

bool Negated(const EventItem& item) { return (item.flags2() & kNegated) != 0; }

// The menu command identifier of the item's first parameter (32-bit), -1
// when the item has none.
int64_t CommandOf(const EventItem& item) {
    if (item.parameterCount() == 0) return -1;
    const EventParameter p = item.firstParameter();
    // The parameter's size counts its head, so this asks for four whole data bytes before they are
    // read. The 64-bit result keeps -1 apart from the identifiers, and callers test for it with `<
    // 0`.
    if (p.size() < kParameterHeadSize + 4) return -1;
    return LoadLE32(p.data());
}

// The item's state in the menu (0 when there is no menu or no such item).
uint32_t MenuItemState(const EventItem& item) {
    plat::MenuHandle menu = SystemMenu();
    const int64_t command = CommandOf(item);
    if (!menu || command < 0) return 0;
    const uint32_t state = plat::GetMenuState(menu, static_cast<uint32_t>(command), plat::mf::ByCommand);
    // All bits set is the answer for an item that is not in the menu. Passed on as it is, it would
    // read as checked and grayed at once; as 0 the item counts as unchecked and enabled.
    return state == 0xFFFFFFFFu ? 0 : state;
}

// `check` chooses which property changes, the check mark or the enabled state, and `flags` carries
// the new value. Without a menu or a command identifier nothing happens.
void SetMenuItem(const EventItem& item, bool check, uint32_t flags) {
    plat::MenuHandle menu = SystemMenu();
    const int64_t command = CommandOf(item);
    if (!menu || command < 0) return;
    if (check)
        plat::CheckMenuItem(menu, static_cast<uint32_t>(command), plat::mf::ByCommand | flags);
    else
        plat::EnableMenuItem(menu, static_cast<uint32_t>(command), plat::mf::ByCommand | flags);
}

// UTF-16 units from `at`, at most `units` and no further than `end`, up to a terminator.
std::u16string FieldText(const uint8_t* at, const uint8_t* end, size_t units) {
    std::u16string text;
    // Both bytes of a unit must lie before `end`, so an odd last byte is dropped: 5 bytes left
    // give at most two units. A field filled to the brim without a terminator is taken whole.
    for (size_t i = 0; i < units && at + 2 * i + 2 <= end; ++i) {
        const auto c = static_cast<char16_t>(LoadLE16(at + 2 * i));
        if (!c) break;
        text.push_back(c);
    }
    return text;
}

// The run's windows hidden while a program runs, shown again after: those
// that were shown (a hidden sub-application's frame window stays hidden).
struct HiddenWindows {
    plat::WindowHandle windows[2] = {};
    void Hide(RunHeader* rh) {
        windows[0] = rh ? rh->frameWindow : nullptr;
        windows[1] = MainWindow();
        // The frame window and the main window can be the same one; it is then kept in the first
        // slot only.
        if (windows[1] == windows[0]) windows[1] = nullptr;
        for (plat::WindowHandle& w : windows) {
            // Visibility is read before hiding, and a window already hidden loses its slot. Show()
            // walks the same slots, so it brings back just what Hide() took away.
            if (w && !(plat::GetWindowStyle(w) & plat::style::Visible)) w = nullptr;
            if (w) plat::ShowWindow(w, plat::show::Hide);
        }
    }
    void Show() {
        for (plat::WindowHandle w : windows)
            if (w) plat::ShowWindow(w, plat::show::Show);
    }
};

} // namespace

plat::MenuHandle SystemMenu() {
    ApplicationRecord* app = CurrentApplication();
    if (!app) return nullptr;
    // An application's own menu wins; otherwise the topmost ancestor's is used, and menus of
    // parents in between are passed over. With C inside B inside A, a C without a menu gets A's
    // even if B has one.
    if (app->menu) return app->menu;
    ApplicationRecord* top = app;
    while (top->parent) top = top->parent;
    return top->menu;
}

// --- conditions ---

bool CndMenuCommand(EventItem condition, ObjectRecord*) {
    RunHeader* rh = CurrentRunHeader();
    const int64_t command = CommandOf(condition);
    if (!rh || command < 0 || rh->currentValue != command) return false;
    // Marked as handled only on a match, so a command that no condition asks for leaves the flag
    // as it was.
    rh->handled = 1;
    return true;
}

bool CndMenuCommandPolled(EventItem condition, ObjectRecord*) {
    RunHeader* rh = CurrentRunHeader();
    const int64_t command = CommandOf(condition);
    // True only in the tick right after the one in which the command was recorded: recorded at 41,
    // it holds while the counter is 42 and no longer at 43.
    return rh && command >= 0 && rh->menuCommandTick + 1 == rh->tickCounter && rh->menuCommand == command;
}

bool CndFilesDropped(EventItem, ObjectRecord*) { return true; }

bool CndFilesDroppedPolled(EventItem, ObjectRecord*) {
    const RunHeader* rh = CurrentRunHeader();
    // The flag is only read here, so several conditions in one pass can see the same drop.
    return rh && rh->droppedFlag != 0;
}

bool CndMenuItemChecked(EventItem condition, ObjectRecord*) {
    // Comparing with `!=` flips the result when the condition is negated. A missing item has state
    // 0, so it is "not checked": false plain, true negated.
    return ((MenuItemState(condition) & plat::mf::Checked) != 0) != Negated(condition);
}

bool CndMenuItemEnabled(EventItem condition, ObjectRecord*) {
    // Tests for the absence of the grayed bit, so a missing menu or item counts as enabled.
    return ((MenuItemState(condition) & plat::mf::Grayed) == 0) != Negated(condition);
}

bool CndMenuBarVisible(EventItem condition, ObjectRecord*) {
    plat::WindowHandle main = MainWindow();
    return (main && plat::GetMenu(main) != nullptr) != Negated(condition);
}

bool CndCloseRequested(EventItem, ObjectRecord*) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh) return false;
    rh->handled = 1;
    return true;
}

bool CndCloseRequestedPolled(EventItem, ObjectRecord*) {
    const RunHeader* rh = CurrentRunHeader();
    // Same one-tick window as the polled menu command: the request is seen in the tick after it
    // was recorded.
    return rh && rh->closeRequestTick + 1 == rh->tickCounter;
}

bool CndClipboardHasText(EventItem condition, ObjectRecord*) {
    return plat::IsClipboardTextAvailable() != Negated(condition);
}

// --- actions ---

void ActEnableMenuItem(EventItem action) { SetMenuItem(action, false, plat::mf::Enabled); }
void ActDisableMenuItem(EventItem action) { SetMenuItem(action, false, plat::mf::Grayed); }
void ActCheckMenuItem(EventItem action) { SetMenuItem(action, true, plat::mf::Checked); }
void ActUncheckMenuItem(EventItem action) { SetMenuItem(action, true, plat::mf::Unchecked); }
void ActShowMenuBar(EventItem) { ShowMenuBar(); }
void ActHideMenuBar(EventItem) { HideMenuBar(); }

void ActPostMenuCommand(EventItem action) {
    const int64_t command = CommandOf(action);
    plat::WindowHandle main = MainWindow();
    // Posted, not carried out on the spot: the command takes the same path through the message
    // queue as other window messages, after this action has returned.
    if (command >= 0 && main) plat::PostMessage(main, plat::msg::Command, static_cast<uintptr_t>(command), 0);
}

void ActSetClipboardText(EventItem action) {
    if (action.parameterCount() == 0) return;
    plat::SetClipboardText(EvaluateParameterString(action.firstParameter().at));
}

void ActClearClipboard(EventItem) { plat::EmptyClipboard(); }

void ActRunProgram(EventItem action) {
    if (action.parameterCount() == 0) return;
    const EventParameter p = action.firstParameter();
    const uint8_t* data = p.data();
    const uint8_t* end = p.at + p.size();
    // The flags need two data bytes. A record that ends after them still passes, but gives an
    // empty file name, which ExecuteProgram answers with 1.
    if (p.size() < kParameterHeadSize + 2) return;
    const uint16_t flags = LoadLE16(data);
    const std::u16string file = FieldText(data + kRecordFileAt, end, kProgramTextLength);
    const std::u16string parameters =
        p.dataSize() > kRecordParametersAt ? FieldText(data + kRecordParametersAt, end, kProgramTextLength) : u"";
    ExecuteProgram(file.c_str(), parameters.c_str(), flags);
}

void ActRunProgramEx(EventItem action) {
    if (action.parameterCount() < 3) return;
    EventParameter p = action.firstParameter();
    // Each text is copied into its own string before the next parameter is evaluated, so the first
    // does not depend on what the evaluator does with its result later.
    const std::u16string file = EvaluateParameterString(p.at);
    p = p.next();
    const std::u16string parameters = EvaluateParameterString(p.at);
    p = p.next();
    // A third parameter too short for flags counts as 0: no waiting and no hiding.
    const uint16_t flags = p.size() >= kParameterHeadSize + 2 ? LoadLE16(p.data()) : 0;
    ExecuteProgram(file.c_str(), parameters.c_str(), flags);
}

void ActExtractEmbeddedFile(EventItem action) {
    if (action.parameterCount() == 0) return;
    // The path written here is not used further; the call is made for its effect on the embedded
    // file.
    char16_t path[kEmbeddedNameLength] = {};
    GetEmbeddedFilePath(EvaluateParameterString(action.firstParameter().at), path);
}

void ActReleaseEmbeddedFile(EventItem action) {
    if (action.parameterCount() == 0) return;
    ServiceReleaseFilePathW(EvaluateParameterString(action.firstParameter().at));
}

// --- programs ---

std::vector<std::string> ProgramArguments(std::u16string_view parameters) {
    std::vector<std::string> arguments;
    size_t i = 0;
    for (;;) {
        while (i < parameters.size() && IsTokenEnd(parameters[i]) && parameters[i] != 0) ++i;
        // A zero unit ends the list even if more text follows it, which is why the skipping loop
        // above must not step over one.
        if (i >= parameters.size() || parameters[i] == 0) break;
        std::u16string token;
        i = ReadArgumentToken(parameters, i, token);
        arguments.push_back(plat::NameToUtf8(token)); // names keep their bytes
    }
    return arguments;
}

namespace {
// The programs started without waiting that may not have ended yet.
std::vector<pid_t>& Unwaited() {
    static std::vector<pid_t> children;
    return children;
}
void ReapEnded() {
    std::vector<pid_t>& children = Unwaited();
    std::erase_if(children, [](pid_t child) {
        int status = 0;
        // waitpid gives 0 while the child still runs, and only then does it stay listed. Its pid
        // means it has just been reaped, and -1 that there is nothing left to wait for; both drop
        // the entry.
        return waitpid(child, &status, WNOHANG) != 0;
    });
}
} // namespace

// Answers 0 when the program was started or the document handed over, and 1 otherwise. The child's
// own exit status is never passed on.
int32_t ExecuteProgram(const char16_t* file, const char16_t* parameters, uint16_t flags) {
    // Earlier children are collected here, on every call, even one that then fails. One that has
    // ended stays a zombie until the next call.
    ReapEnded();
    if (!file || !*file) return 1;
    const std::string path = plat::NativePath(file);
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return 1;
    pid_t child = 0;
    // The regular-file test matters because execute permission on a folder means it may be
    // searched; without it a folder would be started as a program instead of going to the opener.
    if (S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0) {
        std::vector<std::string> arguments = ProgramArguments(parameters ? parameters : u"");
        // By convention a program's first argument is its own path, so it goes in front of the
        // parsed ones.
        arguments.insert(arguments.begin(), path);
        child = plat::StartProgram(path, arguments, false);
        // Zero or a negative pid must not get any further: waitpid would take it as a process
        // group or as any child.
        if (child <= 0) return 1;
    } else {
        // A document goes to the desktop's opener, as one argument; nothing
        // of it can be waited for.
        return RunProgram(file) ? 0 : 1;
    }
    // The hide flag counts only together with the wait flag, since this branch returns before it
    // is looked at.
    if (!(flags & kProgramWait)) {
        // Nobody waits: the child is reaped once it has ended.
        Unwaited().push_back(child);
        return 0;
    }
    RunHeader* rh = CurrentRunHeader();
    if (rh) PauseRun();
    HiddenWindows hidden;
    if (flags & kProgramHideWindows) hidden.Hide(rh);
    int status = 0;
    // Waiting without blocking lets messages be pumped while the child runs, so the windows keep
    // answering. The time limit on WaitMessage brings the loop back to check the child even when
    // no message comes. An error from waitpid (-1) ends the loop too.
    while (waitpid(child, &status, WNOHANG) == 0) {
        plat::Message m;
        PumpMessages(&m, 0);
        plat::WaitMessage(kProgramPollMs);
    }
    if (flags & kProgramHideWindows) hidden.Show();
    // `rh` was taken before the loop, so the run is resumed exactly when it was paused above,
    // whatever the pumped messages did.
    if (rh) ResumeRun();
    return 0;
}

intptr_t RunProgramCallback(intptr_t, intptr_t, const void* request) {
    if (!request) return 1;
    const auto* bytes = static_cast<const uint8_t*>(request);
    // Bounds both texts by the request itself, so parameters without a terminator end with the
    // structure. The flags are its first two bytes.
    const uint8_t* end = bytes + sizeof(RunProgramRequest);
    const std::u16string file = FieldText(bytes + offsetof(RunProgramRequest, fileName), end, kProgramTextLength);
    const std::u16string parameters =
        FieldText(bytes + offsetof(RunProgramRequest, parameters), end, kProgramTextLength);
    return ExecuteProgram(file.c_str(), parameters.c_str(), LoadLE16(bytes));
}

// Negative numbers are conditions and take two routines, positive ones are actions and take one.
// Conditions that read a present state use the same function twice; -14, -15 and -21 concern
// something that happened, so their polled form looks at what the run header recorded.
void InstallSystemShell() {
    SetRoutine(kTypeSystem, -14, CndMenuCommand, CndMenuCommandPolled);
    SetRoutine(kTypeSystem, -15, CndFilesDropped, CndFilesDroppedPolled);
    SetRoutine(kTypeSystem, -17, CndMenuItemChecked, CndMenuItemChecked);
    SetRoutine(kTypeSystem, -18, CndMenuItemEnabled, CndMenuItemEnabled);
    SetRoutine(kTypeSystem, -19, CndMenuBarVisible, CndMenuBarVisible);
    SetRoutine(kTypeSystem, -21, CndCloseRequested, CndCloseRequestedPolled);
    SetRoutine(kTypeSystem, -22, CndClipboardHasText, CndClipboardHasText);
    SetRoutine(kTypeSystem, 2, ActRunProgram);
    SetRoutine(kTypeSystem, 8, ActEnableMenuItem);
    SetRoutine(kTypeSystem, 9, ActDisableMenuItem);
    SetRoutine(kTypeSystem, 10, ActCheckMenuItem);
    SetRoutine(kTypeSystem, 11, ActUncheckMenuItem);
    SetRoutine(kTypeSystem, 12, ActShowMenuBar);
    SetRoutine(kTypeSystem, 13, ActHideMenuBar);
    SetRoutine(kTypeSystem, 18, ActPostMenuCommand);
    SetRoutine(kTypeSystem, 20, ActSetClipboardText);
    SetRoutine(kTypeSystem, 21, ActClearClipboard);
    SetRoutine(kTypeSystem, 22, ActRunProgramEx);
    SetRoutine(kTypeSystem, 25, ActExtractEmbeddedFile);
    SetRoutine(kTypeSystem, 26, ActReleaseEmbeddedFile);
}

} // namespace quillrun
