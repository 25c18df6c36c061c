#include "platform/window/dialogs.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>

namespace plat {

namespace {

struct DialogState {
    std::mutex lock;
    std::map<std::pair<DialogHandle, int>, std::u16string> itemTexts;
    std::vector<FileDialogRequest> requests;
    std::deque<FileDialogAnswer> answers;
};

DialogState& State() {
    static DialogState state;
    return state;
}

std::u16string Text(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }

// Copies text and a terminator into a buffer of the given capacity, cutting
// the text when it does not fit.
void CopyBounded(const std::u16string& text, char16_t* buffer, uint32_t capacity) {
    if (!buffer || capacity == 0) return;
    size_t n = std::min<size_t>(text.size(), capacity - 1);
    std::copy_n(text.begin(), n, buffer);
    buffer[n] = 0;
}

} // namespace

bool SetDialogItemText(DialogHandle dialog, int item, const char16_t* text) {
    if (!dialog) return false;
    DialogState& state = State();
    std::lock_guard guard(state.lock);
    state.itemTexts[{dialog, item}] = Text(text);
    return true;
}

std::u16string GetDialogItemText(DialogHandle dialog, int item) {
    DialogState& state = State();
    std::lock_guard guard(state.lock);
    auto found = state.itemTexts.find({dialog, item});
    return found == state.itemTexts.end() ? std::u16string() : found->second;
}

bool ShowFileDialog(FileDialogRecord* record, bool open) {
    if (!record) return false;
    FileDialogRequest request;
    request.open = open;
    request.owner = record->owner;
    for (const char16_t* p = record->filter; p && *p; p += std::char_traits<char16_t>::length(p) + 1)
        request.filter.emplace_back(p);
    request.filterIndex = record->filterIndex;
    if (record->file && record->fileCapacity > 0)
        request.file.assign(record->file, std::find(record->file, record->file + record->fileCapacity, u'\0'));
    request.fileCapacity = record->fileCapacity;
    request.initialFolder = Text(record->initialFolder);
    request.title = Text(record->title);
    request.flags = record->flags;
    request.defaultExtension = Text(record->defaultExtension);

    DialogState& state = State();
    FileDialogAnswer answer;
    {
        std::lock_guard guard(state.lock);
        state.requests.push_back(request);
        if (state.answers.empty()) return false; // cancelled
        answer = state.answers.front();
        state.answers.pop_front();
    }

    std::u16string path = answer.path;
    size_t nameStart = path.find_last_of(u"/\\");
    nameStart = nameStart == std::u16string::npos ? 0 : nameStart + 1;
    size_t dot = path.find(u'.', nameStart);
    if (dot == std::u16string::npos && record->defaultExtension && *record->defaultExtension)
        path += u'.' + Text(record->defaultExtension);
    size_t lastDot = path.rfind(u'.');
    size_t extension = lastDot == std::u16string::npos || lastDot < nameStart ? path.size() : lastDot + 1;

    if (path.empty() || !record->file || path.size() + 1 > record->fileCapacity || path.size() > 0xFFFF)
        return false;
    CopyBounded(path, record->file, record->fileCapacity);
    CopyBounded(path.substr(nameStart), record->fileTitle, record->fileTitleCapacity);
    record->fileOffset = static_cast<uint16_t>(nameStart);
    record->fileExtension = static_cast<uint16_t>(extension);
    if (answer.filterIndex) record->filterIndex = answer.filterIndex;
    return true;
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

void ResetDialogs() {
    DialogState& state = State();
    std::lock_guard guard(state.lock);
    state.itemTexts.clear();
    state.requests.clear();
    state.answers.clear();
}

} // namespace plat
