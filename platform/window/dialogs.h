// Dialog item text and the open and save file dialogs.
//
// This is the headless form of the dialogs: item texts are kept per dialog and
// item, and a file dialog records what it was asked and answers the next
// scripted answer, or cancel when none is waiting.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

using DialogHandle = void*;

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
};

// Runs the dialog; true when a file was chosen and written back (it does not
// fit the file buffer: false).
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
};

// A scripted answer: the path the user chooses, and the filter entry selected
// (0 keeps the request's).
struct FileDialogAnswer {
    std::u16string path;
    uint32_t filterIndex = 0;
};

// Queues an answer for the next file dialog.
void ScriptFileDialogAnswer(const FileDialogAnswer& answer);
// The requests made since the last reset, oldest first.
std::vector<FileDialogRequest> RecordedFileDialogs();
// Forgets recorded requests, waiting answers and dialog item texts.
void ResetDialogs();

} // namespace plat
