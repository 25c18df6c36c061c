/*
 * Keeps the state of dialog items and carries file dialog requests and answers between callers and
 * the dialog window. An item call first looks for a real control window and uses it; otherwise it
 * falls back to a process-wide table keyed by dialog and item. ShowFileDialog passes the work to
 * ShowHookedFileDialog, while the helpers here describe the request, hand out scripted answers and
 * write the chosen path back. One mutex guards all the shared state, and calls into the window
 * code are made without holding it. Entries stay until ForgetDialog or ResetDialogs removes them.
 */
#include "platform/window/dialogs.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

#include "platform/window/dialog_box.h"
#include "platform/window/window.h"

namespace plat {

namespace {

// Each field stands alone: an entry made by setting a text is still shown and has no place until
// SetDialogItemRect gives it one.
struct ItemState {
    std::u16string text;
    bool hidden = false;
    bool placed = false;
    Rect place;
};

// The lock guards all the other members. Answers are taken in the order they were queued; requests
// pile up until ResetDialogs.
struct DialogState {
    std::mutex lock;
    std::map<std::pair<DialogHandle, int>, ItemState> items;
    std::map<DialogHandle, intptr_t> results;
    std::vector<FileDialogRequest> requests;
    std::deque<FileDialogAnswer> answers;
};

DialogState& State() {
    static DialogState state;
    return state;
}

// A string cannot be constructed from a null pointer, so null becomes an empty text here.
std::u16string Text(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }

// Copies text and a terminator into a buffer of the given capacity, cutting
// the text when it does not fit.
void CopyBounded(const std::u16string& text, char16_t* buffer, uint32_t capacity) {
    // A capacity of 0 has to leave here, since capacity - 1 would wrap round to a huge count. With
    // capacity 4, "abcdef" is stored as "abc" and its terminator.
    if (!buffer || capacity == 0) return;
    size_t n = std::min<size_t>(text.size(), capacity - 1);
    std::copy_n(text.begin(), n, buffer);
    buffer[n] = 0;
}

// The control window of an item of a dialog box; null for items a box draws
// itself and for dialogs that are no boxes.
WindowHandle Control(DialogHandle dialog, int item) {
    auto* window = static_cast<WindowHandle>(dialog);
    return IsDialogBox(window) ? GetDialogItem(window, item) : nullptr;
}

// A dialog that is one of our windows shows what changed.
void Repaint(DialogHandle dialog) {
    auto* window = static_cast<WindowHandle>(dialog);
    if (IsWindow(window)) InvalidateRect(window, nullptr, false);
}

} // namespace

bool SetDialogItemText(DialogHandle dialog, int item, const char16_t* text) {
    if (!dialog) return false;
    if (WindowHandle control = Control(dialog, item)) return SetWindowText(control, text);
    {
        // The block ends the lock before Repaint. The mutex is not recursive, so window code that
        // came back into these functions with it held would deadlock.
        DialogState& state = State();
        std::lock_guard guard(state.lock);
        state.items[{dialog, item}].text = Text(text);
    }
    Repaint(dialog);
    return true;
}

std::u16string GetDialogItemText(DialogHandle dialog, int item) {
    if (WindowHandle control = Control(dialog, item)) return GetWindowText(control);
    DialogState& state = State();
    std::lock_guard guard(state.lock);
    // Looks up with find, because indexing the map would create an entry just by asking.
    auto found = state.items.find({dialog, item});
    return found == state.items.end() ? std::u16string() : found->second.text;
}

bool ShowDialogItem(DialogHandle dialog, int item, bool show) {
    if (!dialog) return false;
    if (WindowHandle control = Control(dialog, item)) {
        ShowWindow(control, show ? show::ShowNA : show::Hide);
        return true;
    }
    {
        DialogState& state = State();
        std::lock_guard guard(state.lock);
        state.items[{dialog, item}].hidden = !show;
    }
    Repaint(dialog);
    return true;
}

bool IsDialogItemVisible(DialogHandle dialog, int item) {
    // Reads the control's own style bit, so the answer does not depend on whether the box around
    // it is shown.
    if (WindowHandle control = Control(dialog, item)) return (GetWindowStyle(control) & style::Visible) != 0;
    DialogState& state = State();
    std::lock_guard guard(state.lock);
    auto found = state.items.find({dialog, item});
    return found == state.items.end() || !found->second.hidden;
}

bool GetDialogItemRect(DialogHandle dialog, int item, Rect* out) {
    if (WindowHandle control = Control(dialog, item)) {
        Rect place;
        GetWindowRect(control, &place);
        // The window rectangle is in screen coordinates and callers expect the dialog's client
        // coordinates. With the client origin at (100, 200), a control at (110, 220) to (190, 240)
        // comes out as (10, 20) to (90, 40).
        Point corners[2] = {{place.left, place.top}, {place.right, place.bottom}};
        MapWindowPoints(nullptr, static_cast<WindowHandle>(dialog), corners, 2);
        if (out) *out = {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
        return true;
    }
    DialogState& state = State();
    std::lock_guard guard(state.lock);
    auto found = state.items.find({dialog, item});
    // An entry may exist only for its text or visibility, so finding one is not enough.
    if (found == state.items.end() || !found->second.placed) return false;
    if (out) *out = found->second.place;
    return true;
}

// Only fills the table: no window is moved or repainted, and for an item with a control window
// GetDialogItemRect goes on answering from that window.
void SetDialogItemRect(DialogHandle dialog, int item, const Rect& place) {
    DialogState& state = State();
    std::lock_guard guard(state.lock);
    ItemState& entry = state.items[{dialog, item}];
    entry.place = place;
    entry.placed = true;
}

void SetDialogResult(DialogHandle dialog, intptr_t value) {
    DialogState& state = State();
    std::lock_guard guard(state.lock);
    state.results[dialog] = value;
}

// Reading does not clear the value. A dialog that left no answer gives 0, the same as one that set
// 0.
intptr_t GetDialogResult(DialogHandle dialog) {
    DialogState& state = State();
    std::lock_guard guard(state.lock);
    auto found = state.results.find(dialog);
    return found == state.results.end() ? 0 : found->second;
}

// Call this when a dialog ends: entries are keyed by the bare handle value, so a later dialog that
// got the same value would inherit the old texts, places and result.
void ForgetDialog(DialogHandle dialog) {
    DialogState& state = State();
    std::lock_guard guard(state.lock);
    state.results.erase(dialog);
    std::erase_if(state.items, [dialog](const auto& entry) { return entry.first.first == dialog; });
}

// The record must not be null. Its strings are copied, so the request stays valid after the
// caller's buffers are gone.
FileDialogRequest DescribeFileDialog(const FileDialogRecord* record, bool open) {
    FileDialogRequest request;
    request.open = open;
    request.owner = record->owner;
    // Steps over each string and its terminator until it meets an empty one: "Text", "*.txt", ""
    // gives two entries. An empty string in the middle would end the list early.
    for (const char16_t* p = record->filter; p && *p; p += std::char_traits<char16_t>::length(p) + 1)
        request.filter.emplace_back(p);
    request.filterIndex = record->filterIndex;
    // The search for the terminator stops at the capacity, so a buffer without one is taken whole
    // and not read past its end.
    if (record->file && record->fileCapacity > 0)
        request.file.assign(record->file, std::find(record->file, record->file + record->fileCapacity, u'\0'));
    request.fileCapacity = record->fileCapacity;
    request.initialFolder = Text(record->initialFolder);
    request.title = Text(record->title);
    request.flags = record->flags;
    request.defaultExtension = Text(record->defaultExtension);
    return request;
}

void RecordFileDialogRequest(const FileDialogRequest& request) {
    DialogState& state = State();
    std::lock_guard guard(state.lock);
    state.requests.push_back(request);
}

bool HasScriptedFileDialogAnswer() {
    DialogState& state = State();
    std::lock_guard guard(state.lock);
    return !state.answers.empty();
}

// The check and the removal share one lock, so two callers cannot get the same answer;
// HasScriptedFileDialogAnswer only peeks.
bool TakeScriptedFileDialogAnswer(FileDialogAnswer* out) {
    DialogState& state = State();
    std::lock_guard guard(state.lock);
    if (state.answers.empty()) return false;
    *out = state.answers.front();
    state.answers.pop_front();
    return true;
}

std::u16string WithDefaultExtension(std::u16string path, const std::u16string& extension) {
    size_t nameStart = path.find_last_of(u"/\\");
    nameStart = nameStart == std::u16string::npos ? 0 : nameStart + 1;
    // Looks for a dot in the name alone, so one in a folder does not count: "a.b/c" with "txt"
    // becomes "a.b/c.txt". The extension is given without its dot, and a name ending in a dot
    // stays as it is.
    if (path.find(u'.', nameStart) == std::u16string::npos && !extension.empty()) path += u'.' + extension;
    return path;
}

bool ReturnChosenFile(FileDialogRecord* record, std::u16string path, const std::u16string& defaultExtension) {
    path = WithDefaultExtension(std::move(path), defaultExtension);
    size_t nameStart = path.find_last_of(u"/\\");
    nameStart = nameStart == std::u16string::npos ? 0 : nameStart + 1;
    size_t lastDot = path.rfind(u'.');
    // For "dir/readme.txt" the name starts at 4 and the extension at 11. For "a.b/c" the last dot
    // lies before the name, so the offset is the path's length.
    size_t extension = lastDot == std::u16string::npos || lastDot < nameStart ? path.size() : lastDot + 1;

    // All checks come before the first write, so a refusal leaves the record untouched. The extra
    // unit is for the terminator, and the 0xFFFF limit keeps both offsets within their 16-bit
    // fields.
    if (path.empty() || !record->file || path.size() + 1 > record->fileCapacity || path.size() > 0xFFFF)
        return false;
    CopyBounded(path, record->file, record->fileCapacity);
    // A missing or short title buffer does not fail the call: the name is skipped or cut.
    CopyBounded(path.substr(nameStart), record->fileTitle, record->fileTitleCapacity);
    record->fileOffset = static_cast<uint16_t>(nameStart);
    record->fileExtension = static_cast<uint16_t>(extension);
    return true;
}

bool ShowFileDialog(FileDialogRecord* record, bool open) {
    if (!record) return false;
    // One dialog of ours with or without a hook: shown on a real display,
    // driven by the script otherwise.
    if (!(record->flags & kFileDialogEnableHook) || !record->hook) {
        // The hook is cleared in a copy, so one given without its flag is not passed on and the
        // caller's record keeps it. The copy shares the caller's file and title buffers, so only
        // the plain values need copying back, and only after a choice.
        FileDialogRecord unhooked = *record;
        unhooked.hook = nullptr;
        const bool chosen = ShowHookedFileDialog(&unhooked, open);
        if (chosen) {
            record->filterIndex = unhooked.filterIndex;
            record->fileOffset = unhooked.fileOffset;
            record->fileExtension = unhooked.fileExtension;
        }
        return chosen;
    }
    return ShowHookedFileDialog(record, open);
}

void ScriptFileDialogAnswer(const FileDialogAnswer& answer) {
    DialogState& state = State();
    std::lock_guard guard(state.lock);
    state.answers.push_back(answer);
}

std::vector<FileDialogRequest> RecordedFileDialogs() {
    DialogState& state = State();
    std::lock_guard guard(state.lock);
    return state.requests;
}

void UpdateLastFileDialogRequest(const FileDialogRequest& request) {
    DialogState& state = State();
    std::lock_guard guard(state.lock);
    // Overwrites the newest request, so it relies on no other being recorded since the dialog
    // added its own. After a reset there is nothing to replace and the call does nothing.
    if (!state.requests.empty()) state.requests.back() = request;
}

void ResetDialogs() {
    {
        DialogState& state = State();
        std::lock_guard guard(state.lock);
        state.items.clear();
        state.results.clear();
        state.requests.clear();
        state.answers.clear();
    }
    // Runs after the block above has released the lock, so the box code is not entered with it
    // held.
    ResetDialogBoxes();
}

} // namespace plat
