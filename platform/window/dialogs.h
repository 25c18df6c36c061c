// Dialog items and the open and save file dialogs.
//
// Item texts, visibility and places are kept per dialog and item; for an
// item of a dialog box (dialog_box.h) that is a control window, they are the
// control's own. A file
// dialog records what it was asked. It is our own dialog window
// (file_dialog.cpp): a folder list, a name, a type list, OK and Cancel, laid
// out with the caller's child template when it gives one, its hook (if any)
// told of what happens; headless (or with a scripted answer waiting) the
// script picks the path and the type and confirms or cancels, and headless
// without an answer the dialog is cancelled.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/geometry.h"

namespace plat {

struct DialogTemplate;
struct WindowTag;

using DialogHandle = void*;

// Shows or hides a dialog item; false for a null dialog.
bool ShowDialogItem(DialogHandle dialog, int item, bool show);
// Whether an item is shown (items are shown until hidden).
bool IsDialogItemVisible(DialogHandle dialog, int item);
// The place of an item in the dialog's client coordinates; false when the
// dialog has no such item.
bool GetDialogItemRect(DialogHandle dialog, int item, Rect* out);
void SetDialogItemRect(DialogHandle dialog, int item, const Rect& place);
// The answer word a dialog procedure leaves for its caller (a hook refusing a
// file sets 1).
void SetDialogResult(DialogHandle dialog, intptr_t value);
intptr_t GetDialogResult(DialogHandle dialog);
// Forgets what is kept for one dialog.
void ForgetDialog(DialogHandle dialog);

// File dialog flags that this layer acts on.
constexpr uint32_t kFileDialogOverwritePrompt = 0x00000002; // a question box before an existing file is replaced
constexpr uint32_t kFileDialogPathMustExist = 0x00000800;   // a message when the chosen file's folder does not exist
constexpr uint32_t kFileDialogFileMustExist = 0x00001000;   // a message when the chosen file does not exist
constexpr uint32_t kFileDialogEnableHook = 0x00000020;
constexpr uint32_t kFileDialogEnableTemplate = 0x00000040;
constexpr uint32_t kFileDialogEnableTemplateHandle = 0x00000080;
constexpr uint32_t kFileDialogExplorer = 0x00080000;
constexpr uint32_t kFileDialogEnableSizing = 0x00800000;

// What a file dialog tells its hook: msg::Notify with a FileDialogNotify.
constexpr uint32_t kNotifyMessage = 0x004E;
constexpr int32_t kFileDialogSelectionChanged = -602;
constexpr int32_t kFileDialogFileOk = -606;
constexpr int32_t kFileDialogTypeChanged = -607;
// What a hook asks of the dialog (sent to the dialog handle it was given).
constexpr uint32_t kFileDialogGetFilePath = 0x0465; // wParam: capacity; lParam: char16_t*; answers the length + 1
constexpr uint32_t kFileDialogSetDefaultExtension = 0x046A; // lParam: const char16_t*

struct FileDialogRecord;
struct FileDialogNotify {
    void* from = nullptr;
    uintptr_t id = 0;
    int32_t code = 0;
    FileDialogRecord* record = nullptr;
};

// The hook: (dialog, message, word parameter, long parameter). At
// msg::InitDialog the long parameter is the request.
using FileDialogHook = intptr_t (*)(WindowTag* dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Sets the text of a dialog item (a null text empties it); false for a null
// dialog.
bool SetDialogItemText(DialogHandle dialog, int item, const char16_t* text);
// The text of a dialog item; empty when none was set.
std::u16string GetDialogItemText(DialogHandle dialog, int item);

// A file dialog request, filled by the caller; the dialog writes the chosen
// file back into it.
struct FileDialogRecord {
    void* owner = nullptr;
    const char16_t* filter = nullptr;   // pairs of terminated strings (name, patterns), closed by an empty one
    char16_t* customFilter = nullptr;   // caller's buffer, may be null
    uint32_t customFilterCapacity = 0;  // in units
    uint32_t filterIndex = 0;           // 1-based entry of the filter list
    char16_t* file = nullptr;           // in: initial name; out: the chosen path
    uint32_t fileCapacity = 0;          // in units
    char16_t* fileTitle = nullptr;      // out: the chosen name without its folder; may be null
    uint32_t fileTitleCapacity = 0;     // in units
    const char16_t* initialFolder = nullptr;
    const char16_t* title = nullptr;
    uint32_t flags = 0;
    uint16_t fileOffset = 0;            // out: where the name starts in file
    uint16_t fileExtension = 0;         // out: where the extension starts in file (its end when none)
    const char16_t* defaultExtension = nullptr; // added to a chosen name without extension
    FileDialogHook hook = nullptr;              // with kFileDialogEnableHook
    const DialogTemplate* childTemplate = nullptr; // with kFileDialogEnableTemplateHandle
    intptr_t customData = 0;                    // handed to the hook with the request
};

// Runs the dialog (with a hook or without, the same window of ours); true
// when a file was chosen and written back (it does not fit the file buffer:
// false). Headless without a scripted answer it is only recorded: cancelled.
bool ShowFileDialog(FileDialogRecord* record, bool open);

// What a file dialog was asked (headless record).
struct FileDialogRequest {
    bool open = false;
    void* owner = nullptr;
    std::vector<std::u16string> filter; // the filter list's strings in order
    uint32_t filterIndex = 0;
    std::u16string file;
    uint32_t fileCapacity = 0;
    std::u16string initialFolder;
    std::u16string title;
    uint32_t flags = 0;
    std::u16string defaultExtension;
    DialogHandle dialog = nullptr;       // the hooked dialog's window (gone once it closed)
    std::vector<std::u16string> refused; // paths the hook refused
};

// A scripted answer: the path the user chooses, and the filter entry selected
// (0 keeps the request's).
struct FileDialogAnswer {
    std::u16string path;
    uint32_t filterIndex = 0;
    bool confirm = true; // false: the user cancels after choosing
    // Runs on the dialog's window once the path is chosen, before the dialog
    // confirms or cancels (keys, clicks, looks); an answer with only this
    // neither confirms nor cancels, and the dialog goes on.
    std::function<void(WindowTag* dialog)> act = {};
};

// Queues an answer for the next file dialog.
void ScriptFileDialogAnswer(const FileDialogAnswer& answer);
// The requests made since the last reset, oldest first.
std::vector<FileDialogRequest> RecordedFileDialogs();
// Whether an answer is waiting (taken by the next dialog).
bool HasScriptedFileDialogAnswer();
// Takes the next waiting answer; false when none is waiting.
bool TakeScriptedFileDialogAnswer(FileDialogAnswer* out);
// Adds a request to the record (the hooked dialog records its own), and
// replaces the last one with what the dialog learned while it ran.
void RecordFileDialogRequest(const FileDialogRequest& request);
void UpdateLastFileDialogRequest(const FileDialogRequest& request);
// The request of a record, as recorded.
FileDialogRequest DescribeFileDialog(const FileDialogRecord* record, bool open);
// The path with the default extension added when its name has none (the
// file the dialog answers).
std::u16string WithDefaultExtension(std::u16string path, const std::u16string& extension);
// Writes a chosen path back into the record (with the default extension when
// the name has none); false when it does not fit.
bool ReturnChosenFile(FileDialogRecord* record, std::u16string path, const std::u16string& defaultExtension);
// Runs our hooked dialog (file_dialog.cpp).
bool ShowHookedFileDialog(FileDialogRecord* record, bool open);

// Forgets recorded requests, waiting answers and dialog item texts, and the
// dialog boxes' scripts and record.
void ResetDialogs();

} // namespace plat
