// The hooked open and save file dialog: one window of our own, drawn with the
// drawing layer. The standard part (folder, file list, name, type list, OK and
// Cancel) fills the child template's placeholder; the template's other items
// are drawn from their texts, which the hook sets through the dialog-item
// calls. The hook hears msg::InitDialog, the notifications (selection and
// type changes, the file confirmed) and msg::Paint after our own drawing.
//
// With a scripted answer waiting the script drives the dialog (the path and
// type it names are chosen, then it confirms or cancels; a refused file takes
// the next answer). Otherwise, on a real display, the user does, in a modal
// message loop; headless without an answer the dialog is cancelled.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/window/dialog_box.h"
#include "platform/window/dialog_draw.h"
#include "platform/window/dialog_internal.h"
#include "platform/window/dialogs.h"
#include "platform/window/display.h"
#include "platform/draw/draw.h"
#include "platform/base/files.h"
#include "platform/base/find.h"
#include "platform/base/folders.h"
#include "platform/draw/fonts.h"
#include "platform/base/resources.h"
#include "platform/base/utf.h"
#include "platform/window/display_backend.h"
#include "platform/window/quit_requests.h"
#include "platform/window/scroll_bar.h"
#include "platform/window/window.h"
#include "platform/window/window_internal.h"
#include "platform/window/window_display.h"
#include "platform/window/window_input.h"
#include "platform/window/window_msgbox.h"
#include "platform/window/window_queue.h"

namespace plat {

namespace {

constexpr char16_t kClassName[] = u"QuillFileDialog";
constexpr int kPlaceholderId = 1119;
constexpr int kListBarId = 1120; // the list's scroll bar
constexpr int kNameFieldId = 1152; // the name field (an entry field, "Edit")
constexpr int32_t kDefaultWidth = 420, kDefaultHeight = 280;
// Without a child template the dialog uses this font.
constexpr DialogTemplate kDefaultLayout{0, u"Tahoma", 8, 0, 0, nullptr, 0};

struct FileType {
    std::u16string name;
    std::vector<std::u16string> patterns;
};

struct Entry {
    std::u16string name;
    bool folder = false;
};

// The parts Tab walks, in order. The name field is a window of its own; the
// others are the dialog's, which has the focus while one of them holds it.
enum class Part { Name, List, Type, Ok, Cancel };
constexpr int kParts = 5;

struct PlacedItem {
    const DialogItemTemplate* item;
    Rect place;
};

struct FileDialog {
    FileDialogRecord* record = nullptr;
    bool open = false;
    WindowHandle window = nullptr;
    FileDialogRequest request;
    std::vector<FileType> types;
    size_t type = 0;
    std::u16string folder;
    std::u16string shownFolder; // the folder's whole path, as the folder line shows it
    std::u16string typedFilter; // a pattern typed as the name: it filters the list instead of the type's
    std::vector<std::u16string> typedPatterns;
    std::vector<Entry> entries;
    int selected = -1;
    bool listChosen = false; // the list's selection was made after the name was typed
    std::u16string nameAtChoice; // the name as the list's selection left it
    int firstShown = 0;
    WindowHandle nameField = nullptr;
    std::u16string defaultExtension;
    FontHandle font = nullptr;
    int32_t lineHeight = 16;
    std::vector<PlacedItem> items;
    Rect standard, folderRect, listRect, nameRect, typeRect, okRect, cancelRect;
    WindowHandle listBar = nullptr;
    Part part = Part::List; // the part that holds the focus while the dialog has it
    WindowHandle keptFocus = nullptr; // the field or the dialog, while a message is over it
    bool done = false;
    bool chosen = false;
};

std::u16string Text(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }

FileDialog* Of(WindowHandle window) { return reinterpret_cast<FileDialog*>(GetWindowExtra(window, 0)); }

std::vector<std::u16string> SplitPatterns(const std::u16string& patterns) {
    std::vector<std::u16string> out;
    size_t start = 0;
    while (start <= patterns.size()) {
        size_t end = patterns.find(u';', start);
        if (end == std::u16string::npos) end = patterns.size();
        if (end > start) out.push_back(patterns.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::u16string JoinFolder(const std::u16string& folder, const std::u16string& name) {
    if (folder.empty()) return name;
    return folder.back() == u'/' ? folder + name : folder + u'/' + name;
}

// The name field's text.
std::u16string Name(const FileDialog& d) { return d.nameField ? GetWindowText(d.nameField) : std::u16string(); }

// Puts a name in the field, selected whole (typing replaces it).
void SetName(FileDialog& d, const std::u16string& name) {
    if (!d.nameField) return;
    SetWindowText(d.nameField, name.c_str());
    SendMessage(d.nameField, msg::EditSetSel, 0, -1);
}

std::u16string CurrentPath(const FileDialog& d) {
    const std::u16string name = Name(d);
    if (name.empty()) return {};
    if (name.front() == u'/') return name;
    return JoinFolder(d.folder, name);
}

// The folder's whole path for the folder line: from the current folder when
// relative, its "." steps dropped and each ".." taking the step before (never
// above "/").
std::u16string WholePath(const std::u16string& folder) {
    std::u16string path = folder;
    if (path.empty() || path.front() != u'/') {
        const std::u16string current = Utf8ToUtf16(CurrentFolder());
        if (current.empty()) return folder;
        path = JoinFolder(current, path);
    }
    std::vector<std::u16string> steps;
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find(u'/', start);
        if (end == std::u16string::npos) end = path.size();
        const std::u16string step = path.substr(start, end - start);
        if (step == u"..") {
            if (!steps.empty()) steps.pop_back();
        } else if (!step.empty() && step != u".") {
            steps.push_back(step);
        }
        start = end + 1;
    }
    std::u16string whole;
    for (const std::u16string& step : steps) whole += u'/' + step;
    return whole.empty() ? u"/" : whole;
}

// Whether the folder shown is the root, whatever its text ("/", "//",
// "/tmp/.."): nothing is above it.
bool AtRoot(const FileDialog& d) { return d.shownFolder == u"/"; }

void Scan(FileDialog& d) {
    d.entries.clear();
    d.selected = -1;
    d.listChosen = false;
    d.firstShown = 0;
    d.shownFolder = WholePath(d.folder);
    FindRecord found;
    std::u16string pattern = JoinFolder(d.folder, u"*");
    FindHandle search = FindFirst(pattern.c_str(), &found);
    if (search == kInvalidFindHandle) {
        // A folder that is gone (or cannot be read) still leads up.
        if (!AtRoot(d)) d.entries.push_back({u"..", true});
        return;
    }
    const std::vector<std::u16string>* patterns = !d.typedPatterns.empty() ? &d.typedPatterns
                                                  : d.type < d.types.size() ? &d.types[d.type].patterns
                                                                            : nullptr;
    do {
        std::u16string name = found.fileName;
        bool folder = (found.attributes & kAttributeDirectory) != 0;
        // The system lists ".." at the root too, as the root itself.
        if (name == u"." || (name == u".." && AtRoot(d))) continue;
        if (!folder && patterns &&
            std::none_of(patterns->begin(), patterns->end(),
                         [&](const std::u16string& p) { return MatchFileName(p.c_str(), name.c_str()); }))
            continue;
        d.entries.push_back({name, folder});
    } while (FindNext(search, &found));
    FindClose(search);
    std::stable_partition(d.entries.begin(), d.entries.end(), [](const Entry& e) { return e.folder; });
    if (!AtRoot(d) && std::none_of(d.entries.begin(), d.entries.end(), [](const Entry& e) { return e.name == u".."; }))
        d.entries.insert(d.entries.begin(), {u"..", true});
}

intptr_t CallHook(FileDialog& d, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return d.record->hook ? d.record->hook(d.window, message, wParam, lParam) : 0;
}

intptr_t Notify(FileDialog& d, int32_t code) {
    FileDialogNotify notify{d.window, 0, code, d.record};
    return CallHook(d, kNotifyMessage, 0, reinterpret_cast<intptr_t>(&notify));
}

int Rows(const FileDialog& d) { return std::max(1, (d.listRect.bottom - d.listRect.top - 4) / d.lineHeight); }

// Keeps the list's first row in range, and the scroll bar with it.
void KeepListInRange(FileDialog& d) {
    const int last = std::max(0, int(d.entries.size()) - Rows(d));
    d.firstShown = std::clamp(d.firstShown, 0, last);
    if (d.listBar) {
        SetScrollRange(d.listBar, 0, last, false);
        SetScrollPos(d.listBar, d.firstShown, true);
        EnableWindow(d.listBar, last > 0);
    }
}

void Changed(FileDialog& d) {
    KeepListInRange(d);
    InvalidateRect(d.window, nullptr, false);
}

// The part that holds the focus: the name field's own, or the dialog's.
Part FocusedPart(const FileDialog& d) {
    if (d.nameField && GetFocus() == d.nameField) return Part::Name;
    return GetFocus() == d.window ? d.part : Part::Name;
}

void FocusPart(FileDialog& d, Part part) {
    if (part == Part::Name && d.nameField) {
        SetFocus(d.nameField);
        SendMessage(d.nameField, msg::EditSetSel, 0, -1); // its name selected, as a box's field takes Tab
    } else {
        d.part = part == Part::Name ? Part::List : part;
        SetFocus(d.window);
    }
    Changed(d);
}

// Tab and Shift+Tab walk the parts: the name, the list, the type, the
// confirming button and Cancel, round.
void WalkParts(FileDialog& d, bool back) {
    const int at = static_cast<int>(FocusedPart(d));
    FocusPart(d, static_cast<Part>((at + (back ? kParts - 1 : 1)) % kParts));
}

// Scrolls the list so that the row is shown.
void ShowRow(FileDialog& d, int row) {
    if (row < 0) return;
    d.firstShown = std::clamp(d.firstShown, std::max(0, row - Rows(d) + 1), row);
}

void ScrollList(FileDialog& d, int first) {
    d.firstShown = first;
    Changed(d);
}

void SelectType(FileDialog& d, size_t type) {
    if (type >= d.types.size()) return;
    d.type = type;
    d.typedFilter.clear(); // the type's patterns filter the list again
    d.typedPatterns.clear();
    d.record->filterIndex = uint32_t(type + 1); // the hook reads the entry chosen from the request
    Scan(d);
    Changed(d);
    Notify(d, kFileDialogTypeChanged);
}

void SelectEntry(FileDialog& d, int index) {
    if (d.entries.empty()) return;
    index = std::clamp(index, 0, int(d.entries.size()) - 1);
    d.selected = index;
    ShowRow(d, index);
    if (!d.entries[size_t(index)].folder) SetName(d, d.entries[size_t(index)].name);
    d.listChosen = true;
    d.nameAtChoice = Name(d);
    Changed(d);
    Notify(d, kFileDialogSelectionChanged);
}

// The folder above one, worked on the path's text: "." goes up to "..", a
// final '/' is no step, ".." steps further up and the root stays.
std::u16string ParentFolder(std::u16string folder) {
    while (folder.size() > 1 && folder.back() == u'/') folder.pop_back();
    while (folder.size() > 2 && folder.compare(folder.size() - 2, 2, u"/.") == 0) folder.resize(folder.size() - 2);
    if (folder.empty() || folder == u".") return u"..";
    if (folder == u"/") return folder;
    const size_t cut = folder.find_last_of(u'/');
    const std::u16string last = cut == std::u16string::npos ? folder : folder.substr(cut + 1);
    if (last == u"..") return folder + u"/..";
    if (cut == std::u16string::npos) return u".";
    return cut == 0 ? u"/" : folder.substr(0, cut);
}

// Lists the dialog's folder, newly opened. A typed pattern that the name field
// still shows goes on filtering it; otherwise the name is emptied and the
// type's patterns filter it again.
void ShowFolder(FileDialog& d) {
    if (d.typedFilter.empty() || Name(d) != d.typedFilter) {
        d.typedFilter.clear();
        d.typedPatterns.clear();
        SetName(d, u"");
    }
    Scan(d);
    Changed(d);
}

void EnterFolder(FileDialog& d, const std::u16string& name) {
    if (name == u"..") {
        if (AtRoot(d)) return; // nothing above: the folder and the name stay
        d.folder = ParentFolder(d.folder);
    } else {
        d.folder = JoinFolder(d.folder, name);
    }
    ShowFolder(d);
}

// Shows a folder given by its path.
void OpenFolder(FileDialog& d, const std::u16string& folder) {
    d.folder = folder;
    ShowFolder(d);
}

// A path typed or scripted: its folder is shown and its name chosen.
void ChoosePath(FileDialog& d, const std::u16string& path) {
    size_t cut = path.find_last_of(u"/\\");
    if (cut != std::u16string::npos) {
        d.folder = cut == 0 ? u"/" : path.substr(0, cut);
        Scan(d);
    }
    const std::u16string name = cut == std::u16string::npos ? path : path.substr(cut + 1);
    SetName(d, name);
    d.selected = -1;
    d.listChosen = false;
    for (size_t i = 0; i < d.entries.size(); ++i)
        if (d.entries[i].name == name) d.selected = int(i);
    ShowRow(d, d.selected);
    Changed(d);
    Notify(d, kFileDialogSelectionChanged);
}

// What a path names, asked of the system by the name itself: a folder the
// user may enter and write but not list still holds the files named in it.
EntryKind KindOf(const std::u16string& path) { return EntryKindOf(NativePath(path.c_str())); }

bool FolderExists(const std::u16string& folder) {
    return KindOf(folder.empty() ? u"." : folder) == EntryKind::Folder;
}

// Whether the path names an entry, and whether that is a folder.
bool EntryExists(const std::u16string& path, bool* folder) {
    const EntryKind kind = KindOf(path);
    if (kind == EntryKind::None) return false;
    if (folder) *folder = kind == EntryKind::Folder;
    return true;
}

std::u16string FolderOf(const std::u16string& path, const std::u16string& current) {
    const size_t cut = path.find_last_of(u'/');
    if (cut == std::u16string::npos) return current;
    return cut == 0 ? u"/" : path.substr(0, cut);
}

std::u16string NameOf(const std::u16string& path) {
    const size_t cut = path.find_last_of(u'/');
    return cut == std::u16string::npos ? path : path.substr(cut + 1);
}

// A message over the dialog, captioned with its title.
int Tell(FileDialog& d, const std::u16string& text, uint32_t flags) {
    return ShowMessageBox(d.window, text.c_str(), GetWindowText(d.window).c_str(), flags);
}

bool IsPattern(std::u16string_view name) { return name.find_first_of(u"*?") != std::u16string_view::npos; }

// Confirms the chosen name unless it names a folder (entered) or is a pattern
// (it filters the list), the request's checks stop it (a folder or file that
// must exist and does not, a file that would be replaced and the user keeps)
// or the hook refuses it.
void Confirm(FileDialog& d) {
    const std::u16string name = Name(d);
    std::u16string path = CurrentPath(d);
    if (path.empty()) return;
    auto folderEntry = std::find_if(d.entries.begin(), d.entries.end(),
                                    [&](const Entry& e) { return e.folder && e.name == name; });
    if (folderEntry != d.entries.end()) {
        EnterFolder(d, name);
        return;
    }
    if (path.back() == u'/') {
        // A name ending in '/' names a folder: it is opened, never a file.
        while (path.size() > 1 && path.back() == u'/') path.pop_back();
        if (FolderExists(path)) OpenFolder(d, path);
        else Tell(d, path + u"\nPath does not exist.\nCheck the path and try again.", mb::Ok | mb::IconWarning);
        return;
    }
    if (IsPattern(NameOf(path))) {
        // "*.qlp" (or "saves/*.qlp"; patterns apart by ';') filters the list
        // and stays in the field.
        const std::u16string folder = FolderOf(path, d.folder);
        if (!FolderExists(folder)) {
            Tell(d, folder + u"\nPath does not exist.\nCheck the path and try again.", mb::Ok | mb::IconWarning);
            return;
        }
        d.folder = folder;
        d.typedFilter = NameOf(path);
        d.typedPatterns = SplitPatterns(d.typedFilter);
        SetName(d, d.typedFilter);
        Scan(d);
        Changed(d);
        return;
    }
    bool isFolder = false;
    if (EntryExists(path, &isFolder) && isFolder) {
        // A typed folder is shown rather than chosen.
        OpenFolder(d, path);
        return;
    }
    // The checks see the file that would be written back, extension added.
    const std::u16string chosen = WithDefaultExtension(path, d.defaultExtension);
    const uint32_t flags = d.record->flags;
    if ((flags & (kFileDialogPathMustExist | kFileDialogFileMustExist)) && !FolderExists(FolderOf(chosen, d.folder))) {
        Tell(d, chosen + u"\nPath does not exist.\nCheck the path and try again.", mb::Ok | mb::IconWarning);
        return;
    }
    const bool exists = EntryExists(chosen, &isFolder) && !isFolder;
    if ((flags & kFileDialogFileMustExist) && !exists) {
        Tell(d, NameOf(chosen) + u"\nFile not found.\nCheck the file name and try again.", mb::Ok | mb::IconWarning);
        return;
    }
    if (!d.open && (flags & kFileDialogOverwritePrompt) && exists &&
        Tell(d, NameOf(chosen) + u" already exists.\nDo you want to replace it?", mb::YesNo | mb::IconWarning) !=
            answer::Yes)
        return;
    SetDialogResult(d.window, 0);
    if (Notify(d, kFileDialogFileOk) && GetDialogResult(d.window)) {
        d.request.refused.push_back(path);
        return;
    }
    d.done = d.chosen = true;
}

void Cancel(FileDialog& d) { d.done = true; }

// --- layout and drawing ---

// The client area the dialog takes: the child template's, or our own.
Rect ClientOf(const DialogTemplate* layout) {
    if (!layout) return {0, 0, kDefaultWidth, kDefaultHeight};
    FontHandle font = CreateDialogFont(layout);
    const Rect client = DialogUnitsToPixels(GetDialogBaseUnits(font), 0, 0, layout->width, layout->height);
    DeleteFont(font);
    return client;
}

void Layout(FileDialog& d, const DialogTemplate* layout, Rect* client) {
    d.font = CreateDialogFont(layout ? layout : &kDefaultLayout);
    const DialogBaseUnits units = GetDialogBaseUnits(d.font);
    d.lineHeight = units.y + 4;
    *client = {0, 0, kDefaultWidth, kDefaultHeight};
    d.standard = *client;
    if (layout) {
        *client = DialogUnitsToPixels(units, 0, 0, layout->width, layout->height);
        d.standard = *client;
        for (size_t i = 0; i < layout->count; ++i) {
            const DialogItemTemplate& item = layout->items[i];
            Rect place = DialogUnitsToPixels(units, item.x, item.y, item.width, item.height);
            if (item.kind == DialogItemKind::Placeholder && item.id == kPlaceholderId) d.standard = place;
            if (item.id >= 0) {
                SetDialogItemRect(d.window, item.id, place);
                ShowDialogItem(d.window, item.id, item.visible);
                if (item.text) SetDialogItemText(d.window, item.id, item.text);
            }
            d.items.push_back({&item, place});
        }
    }
    const Rect& s = d.standard;
    const int32_t h = d.lineHeight, gap = 6, buttonWidth = 80, labelWidth = 90;
    d.folderRect = {s.left + gap, s.top + gap, s.right - gap, s.top + gap + h};
    d.typeRect = {s.left + gap + labelWidth, s.bottom - gap - h, s.right - 2 * gap - buttonWidth, s.bottom - gap};
    d.nameRect = {d.typeRect.left, d.typeRect.top - gap - h, d.typeRect.right, d.typeRect.top - gap};
    d.okRect = {d.nameRect.right + gap, d.nameRect.top, s.right - gap, d.nameRect.bottom};
    d.cancelRect = {d.typeRect.right + gap, d.typeRect.top, s.right - gap, d.typeRect.bottom};
    d.listRect = {s.left + gap, d.folderRect.bottom + gap, s.right - gap, d.nameRect.top - gap};
    // The list's scroll bar stands at its right edge, inside its frame.
    const int32_t bar = GetSystemMetric(Metric::VScrollWidth);
    CreateWindowParams params;
    params.className = kScrollBarClass;
    params.style = style::Child | style::Visible | sbs::Vertical;
    params.x = d.listRect.right - 1 - bar;
    params.y = d.listRect.top + 1;
    params.width = bar;
    params.height = std::max(1, d.listRect.Height() - 2);
    params.parent = d.window;
    params.id = kListBarId;
    d.listBar = CreateWindow(params);
    if (d.listBar) d.listRect.right -= bar; // the rows end where the bar starts
    // The name is typed in the dialogs' entry field (caret, selection,
    // clipboard); the dialog takes from it the keys that are the dialog's.
    detail::RegisterControlClasses();
    CreateWindowParams field;
    field.className = detail::kEditClass;
    field.style = style::Child | style::Visible | style::TabStop;
    field.x = d.nameRect.left;
    field.y = d.nameRect.top;
    field.width = d.nameRect.Width();
    field.height = d.nameRect.Height();
    field.parent = d.window;
    field.id = kNameFieldId;
    d.nameField = CreateWindow(field);
    if (d.nameField) SendMessage(d.nameField, msg::SetFont, reinterpret_cast<uintptr_t>(d.font), 0);
}

void Fill(DC* dc, const Rect& r, Colour colour) { detail::FillArea(dc, r, colour); }

void Label(DC* dc, const Rect& r, std::u16string_view text, Colour colour = SystemColour(kSysButtonText)) {
    detail::DrawLabelText(dc, r, text, colour);
}

void Draw(FileDialog& d, DC* dc) {
    Rect client;
    GetClientRect(d.window, &client);
    Fill(dc, client, SystemColour(kSysButtonFace));
    FontHandle oldFont = Select(dc, d.font);
    SetBackMode(dc, kBackTransparent);

    // The part with the focus shows it: a dotted frame, the type's text
    // highlighted, the button framed.
    const Part focus = GetFocus() == d.window ? d.part : Part::Name;
    Label(dc, d.folderRect, d.shownFolder);
    detail::DrawField(dc, d.listRect, u"");
    const int32_t rows = Rows(d);
    for (int i = d.firstShown; i < int(d.entries.size()) && i < d.firstShown + rows; ++i) {
        Rect row{d.listRect.left + 2, d.listRect.top + 2 + (i - d.firstShown) * d.lineHeight, d.listRect.right - 2,
                 d.listRect.top + 2 + (i - d.firstShown + 1) * d.lineHeight};
        const Entry& e = d.entries[size_t(i)];
        if (i == d.selected) Fill(dc, row, SystemColour(kSysHighlight));
        Label(dc, row, e.folder ? u"[" + e.name + u"]" : e.name,
              SystemColour(i == d.selected ? kSysHighlightText : kSysWindowText));
        if (i == d.selected && focus == Part::List) DrawFocusRect(dc, row);
    }
    if (focus == Part::List && (d.selected < d.firstShown || d.selected >= d.firstShown + rows))
        DrawFocusRect(dc, {d.listRect.left + 2, d.listRect.top + 2, d.listRect.right - 2, d.listRect.bottom - 2});
    Label(dc, {d.standard.left + 6, d.nameRect.top, d.nameRect.left, d.nameRect.bottom}, u"File name:");
    Label(dc, {d.standard.left + 6, d.typeRect.top, d.typeRect.left, d.typeRect.bottom}, u"Files of type:");
    detail::DrawDropDownList(dc, d.typeRect, d.type < d.types.size() ? d.types[d.type].name : u"", focus == Part::Type);
    detail::DrawPushButton(dc, d.okRect, d.open ? u"Open" : u"Save", false, focus != Part::Cancel, focus == Part::Ok);
    detail::DrawPushButton(dc, d.cancelRect, u"Cancel", false, focus == Part::Cancel, focus == Part::Cancel);

    for (const PlacedItem& placed : d.items) {
        const DialogItemTemplate& item = *placed.item;
        if (item.id >= 0 && !IsDialogItemVisible(d.window, item.id)) continue;
        std::u16string text = item.id >= 0 ? GetDialogItemText(d.window, item.id) : Text(item.text);
        Rect r = placed.place;
        switch (item.kind) {
        case DialogItemKind::Label:
            if (item.style & itemstyle::StaticNoPrefix) Label(dc, r, text);
            else detail::DrawMnemonicLabel(dc, r, text, SystemColour(kSysButtonText));
            break;
        case DialogItemKind::GroupBox: detail::DrawGroupFrame(dc, r, text, d.lineHeight); break;
        case DialogItemKind::EtchedFrame:
            detail::DrawEdgeLines(dc, r, SystemColour(kSysButtonShadow), SystemColour(kSysButtonHighlight));
            break;
        case DialogItemKind::Button:
        case DialogItemKind::DefaultButton: detail::DrawPushButton(dc, r, text); break;
        case DialogItemKind::Edit: detail::DrawField(dc, r, text); break;
        default: break;
        }
    }
    Select(dc, oldFont);
}

int RowAt(const FileDialog& d, Point p) {
    if (!d.listRect.Contains(Rect{p.x, p.y, p.x + 1, p.y + 1})) return -1;
    int row = d.firstShown + (p.y - d.listRect.top - 2) / d.lineHeight;
    return row < int(d.entries.size()) ? row : -1;
}

bool Inside(const Rect& r, Point p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// The keys that are the dialog's rather than the name field's: Tab and
// Shift+Tab (the parts in turn), Return (a folder chosen in the list opens,
// else the name is confirmed; on Cancel it cancels), Space on a button,
// Escape, Backspace in an empty name or over the list (up a folder), the
// list's Up, Down and pages (from the name field too) and, when the list has
// the focus, Home and End; on the type, the arrows, Home and End choose the
// type. False for a key it leaves. repeat: the press repeats a held key.
bool DialogKey(FileDialog& d, uint32_t key, bool fromField, bool repeat) {
    const int page = std::max(1, Rows(d) - 1);
    const Part part = fromField ? Part::Name : d.part;
    switch (key) {
    case vk::Tab: WalkParts(d, GetKeyState(vk::Shift) < 0); return true;
    case vk::Return:
        if (part == Part::Cancel)
            Cancel(d);
        else if (d.listChosen && Name(d) == d.nameAtChoice && d.selected >= 0 && d.entries[size_t(d.selected)].folder)
            EnterFolder(d, d.entries[size_t(d.selected)].name);
        else
            Confirm(d);
        return true;
    case vk::Space:
        if (part == Part::Ok) Confirm(d);
        else if (part == Part::Cancel) Cancel(d);
        else return false;
        return true;
    case vk::Escape: Cancel(d); return true;
    default: break;
    }
    if (part == Part::Ok || part == Part::Cancel) return false;
    if (part == Part::Type) {
        if (d.types.empty()) return false;
        const size_t last = d.types.size() - 1;
        switch (key) {
        case vk::Up:
        case vk::Left: SelectType(d, d.type > 0 ? d.type - 1 : 0); return true;
        case vk::Down:
        case vk::Right: SelectType(d, std::min(d.type + 1, last)); return true;
        case vk::Home: SelectType(d, 0); return true;
        case vk::End: SelectType(d, last); return true;
        default: return false;
        }
    }
    switch (key) {
    case vk::Back:
        if (fromField && !Name(d).empty()) return false;
        // Going up takes a fresh press: a Backspace held to clear the name
        // stops at the empty name rather than climbing with its repeats.
        if (!repeat) EnterFolder(d, u"..");
        return true;
    case vk::Up: SelectEntry(d, d.selected - 1); return true;
    case vk::Down: SelectEntry(d, d.selected + 1); return true;
    case vk::Prior: SelectEntry(d, d.selected - page); return true;
    case vk::Next: SelectEntry(d, d.selected < 0 ? page : d.selected + page); return true;
    case vk::Home:
        if (fromField) return false;
        SelectEntry(d, 0);
        return true;
    case vk::End:
        if (fromField) return false;
        SelectEntry(d, int(d.entries.size()) - 1);
        return true;
    default: return false;
    }
}

// The user changed the name in its field: a typed pattern the field no
// longer shows stops filtering, and the list shows the type's files again.
void NameEdited(FileDialog& d) {
    if (d.typedFilter.empty() || Name(d) == d.typedFilter) return;
    d.typedFilter.clear();
    d.typedPatterns.clear();
    Scan(d);
    Changed(d);
}

intptr_t Procedure(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    FileDialog* d = Of(window);
    if (!d) return DefWindowProc(window, message, wParam, lParam);
    const Point at{int16_t(lParam & 0xFFFF), int16_t((lParam >> 16) & 0xFFFF)};
    switch (message) {
    case msg::Paint: {
        if (uintptr_t dc = AcquireWindowDC(window, false)) {
            Draw(*d, reinterpret_cast<DC*>(dc));
            ReleaseWindowDC(window, dc);
        }
        if (!CallHook(*d, message, wParam, lParam)) {
            PaintInfo info;
            BeginPaint(window, &info);
            EndPaint(window, &info);
        }
        return 0;
    }
    case msg::EraseBackground: return 1; // the paint draws the whole dialog
    case kFileDialogGetFilePath: {
        std::u16string path = CurrentPath(*d);
        auto* buffer = reinterpret_cast<char16_t*>(lParam);
        if (buffer && wParam > 0) {
            size_t n = std::min<size_t>(path.size(), wParam - 1);
            std::copy_n(path.begin(), n, buffer);
            buffer[n] = 0;
        }
        return intptr_t(path.size() + 1);
    }
    case kFileDialogSetDefaultExtension:
        d->defaultExtension = Text(reinterpret_cast<const char16_t*>(lParam));
        return 1;
    case msg::LButtonDown:
    case msg::LButtonDoubleClick: {
        int row = RowAt(*d, at);
        // The list takes the focus (its keys: the arrows, Home, End, pages),
        // and so does the type.
        if (row >= 0 || Inside(d->listRect, at)) FocusPart(*d, Part::List);
        else if (Inside(d->typeRect, at)) FocusPart(*d, Part::Type);
        if (row >= 0 && message == msg::LButtonDoubleClick) {
            // On a folder it opens it; on a file it chooses it.
            if (d->entries[size_t(row)].folder) EnterFolder(*d, d->entries[size_t(row)].name);
            else Confirm(*d);
        } else if (row >= 0) {
            SelectEntry(*d, row);
        } else if (Inside(d->typeRect, at) && !d->types.empty()) {
            SelectType(*d, (d->type + 1) % d->types.size());
        } else if (Inside(d->okRect, at)) {
            Confirm(*d);
        } else if (Inside(d->cancelRect, at)) {
            Cancel(*d);
        }
        return 0;
    }
    case msg::KeyDown:
        // A part of the dialog's has the focus: its keys.
        DialogKey(*d, uint32_t(wParam), false, IsKeyRepeat(lParam));
        return 0;
    case msg::SetFocus:
    case msg::KillFocus: InvalidateRect(window, nullptr, false); return 0;
    case msg::Activate: detail::KeepFocusAcrossActivation(window, wParam, &d->keptFocus); return 0;
    case msg::Char:
        // Typed over the list: the name goes on at its end, in its field.
        if (d->nameField && wParam >= 0x20 && wParam != 0x7F && wParam <= 0x10FFFF) {
            if (GetFocus() != d->nameField) SetFocus(d->nameField);
            const intptr_t end = intptr_t(GetWindowText(d->nameField).size());
            SendMessage(d->nameField, msg::EditSetSel, uintptr_t(end), end);
            if (wParam > 0xFFFF) {
                // A character beyond 16 bits goes in as its pair.
                const uint32_t c = uint32_t(wParam) - 0x10000;
                SendMessage(d->nameField, message, 0xD800 + (c >> 10), lParam);
                SendMessage(d->nameField, message, 0xDC00 + (c & 0x3FF), lParam);
            } else {
                SendMessage(d->nameField, message, wParam, lParam);
            }
            NameEdited(*d);
        }
        return 0;
    case msg::MouseWheel: {
        // Three rows a notch.
        const auto delta = static_cast<int16_t>((wParam >> 16) & 0xFFFF);
        ScrollList(*d, d->firstShown - delta * 3 / 120);
        return 0;
    }
    case msg::VScroll: {
        const int page = Rows(*d);
        switch (wParam & 0xFFFF) {
        case sb::LineUp: ScrollList(*d, d->firstShown - 1); break;
        case sb::LineDown: ScrollList(*d, d->firstShown + 1); break;
        case sb::PageUp: ScrollList(*d, d->firstShown - page); break;
        case sb::PageDown: ScrollList(*d, d->firstShown + page); break;
        case sb::ThumbTrack:
        case sb::ThumbPosition: ScrollList(*d, ScrollMessagePosition(wParam)); break;
        case sb::Top: ScrollList(*d, 0); break;
        case sb::Bottom: ScrollList(*d, int(d->entries.size())); break;
        default: break;
        }
        return 0;
    }
    case msg::Close: Cancel(*d); return 0;
    default: return DefWindowProc(window, message, wParam, lParam);
    }
}

void RegisterClassOnce() {
    WindowClass windowClass;
    if (GetWindowClassInfo(kClassName, &windowClass)) return;
    windowClass.name = kClassName;
    windowClass.procedure = Procedure;
    windowClass.style = classstyle::DoubleClicks; // a double click opens a folder or chooses a file
    windowClass.extraWords = 1;
    windowClass.background = SystemColour(kSysButtonFace);
    RegisterWindowClass(windowClass);
}

// Takes the next scripted answer: the type and the path it names are chosen,
// its act runs on the dialog, then the dialog confirms or cancels. An answer
// that only acts does neither. False when none is left.
bool TakeAnswer(FileDialog& d) {
    FileDialogAnswer answer;
    if (!TakeScriptedFileDialogAnswer(&answer)) return false;
    const WindowHandle window = d.window;
    if (answer.filterIndex) SelectType(d, answer.filterIndex - 1);
    if (!answer.path.empty()) ChoosePath(d, answer.path);
    UpdateWindow(window);
    if (answer.act) {
        answer.act(window);
        if (answer.path.empty() && !answer.filterIndex) return true;
    }
    if (!IsWindow(window)) return true;
    if (answer.confirm) Confirm(d);
    else Cancel(d);
    return true;
}

// The dialog's modal loop: the message-filter hooks, then the window. The
// program's quit message and the system's quit request end the dialog
// (cancelled) and are posted again for the loop outside. Scripted (or
// headless), the next answer is taken whenever the queue is empty, and the
// dialog is cancelled when none is left.
void RunModalLoop(FileDialog& d, bool scripted, WindowHandle window) {
    while (!d.done && IsWindow(window)) {
        Message m;
        if (PeekMessage(&m, nullptr, 0, 0, peek::Remove)) {
            if (m.message == msg::Quit || IsQuitRequest(m)) {
                if (m.message == msg::Quit) PostQuitMessage(static_cast<int>(m.wParam));
                else PostMessage(m.window, m.message, m.wParam, m.lParam);
                Cancel(d);
                break;
            }
            if (!CallMessageFilter(&m, hookcode::DialogBox)) {
                // The dialog's keys typed in the name field are the dialog's;
                // those taken over its own parts make no character.
                const bool toField = d.nameField && m.window == d.nameField;
                if (m.message == msg::KeyDown && (toField || m.window == window) &&
                    DialogKey(d, uint32_t(m.wParam), toField, IsKeyRepeat(m.lParam)))
                    continue;
                const std::u16string before = toField ? Name(d) : std::u16string();
                TranslateMessage(&m);
                DispatchMessage(&m);
                if (toField && IsWindow(window) && !d.done && Name(d) != before) NameEdited(d);
            }
            continue;
        }
        if (scripted || IsHeadless()) {
            if (!TakeAnswer(d)) Cancel(d);
            continue;
        }
        WaitMessage(0xFFFFFFFF);
    }
}

void RunModal(FileDialog& d, bool scripted) {
    const WindowHandle window = d.window;
    // The keys the dialog takes are its own, as a menu loop's are: one that
    // went down while it ran (the Escape or Enter that closed it, the key
    // that opened it) reads as up for the program until it is released, and
    // its release never reaches the window behind.
    detail::EnterMenuKeys();
    RunModalLoop(d, scripted, window);
    detail::LeaveMenuKeys();
}

} // namespace

bool ShowHookedFileDialog(FileDialogRecord* record, bool open) {
    FileDialog d;
    d.record = record;
    d.open = open;
    d.request = DescribeFileDialog(record, open);
    RecordFileDialogRequest(d.request);
    const bool scripted = HasScriptedFileDialogAnswer();
    if (!scripted && IsHeadless()) return false; // nobody to answer

    for (size_t i = 0; i + 1 < d.request.filter.size(); i += 2)
        d.types.push_back({d.request.filter[i], SplitPatterns(d.request.filter[i + 1])});
    d.type = record->filterIndex >= 1 && record->filterIndex <= d.types.size() ? record->filterIndex - 1 : 0;
    d.defaultExtension = Text(record->defaultExtension);
    d.folder = record->initialFolder && *record->initialFolder ? record->initialFolder : u".";

    RegisterClassOnce();
    CreateWindowParams params;
    params.className = kClassName;
    params.title = record->title ? record->title : open ? u"Open" : u"Save As";
    params.style = style::Popup | style::Caption | style::SysMenu;
    params.exStyle = exstyle::DialogModalFrame;
    params.parent = static_cast<WindowHandle>(record->owner);
    // Modal: it belongs to its owner's top-level window, which takes no input
    // while it runs and is active again after.
    const WindowHandle owner = params.parent && IsWindow(params.parent) ? GetAncestor(params.parent, Ancestor::Root) : nullptr;
    params.parent = owner;
    // Made at its size, centred over its owner (or the screen) within the
    // work area: the display shows it as made.
    const DialogTemplate* layout = (record->flags & kFileDialogEnableTemplateHandle) ? record->childTemplate : nullptr;
    Rect client = ClientOf(layout);
    AdjustWindowRect(&client, params.style, false, params.exStyle);
    const Rect area = detail::BoxArea(owner);
    params.width = std::min(client.Width(), area.Width());
    params.height = std::min(client.Height(), area.Height());
    const Rect over = detail::BoxOver(owner);
    const Point at = detail::PlaceInBoxArea(over, params.width, params.height);
    params.x = at.x;
    params.y = at.y;
    d.window = CreateWindow(params);
    if (!d.window) return false;
    d.request.dialog = d.window;
    const bool disable = owner && IsWindowEnabled(owner);
    if (disable) EnableWindow(owner, false);
    Layout(d, layout, &client);
    SetName(d, d.request.file);
    SetWindowExtra(d.window, 0, reinterpret_cast<intptr_t>(&d));
    Scan(d);
    CallHook(d, msg::InitDialog, 0, reinterpret_cast<intptr_t>(record));
    ShowWindow(d.window, show::Normal);
    // The name field has the focus, its name selected, as the dialog opens.
    if (d.nameField && !IsChild(d.window, GetFocus())) SetFocus(d.nameField);
    UpdateWindow(d.window);

    KeepListInRange(d);
    RunModal(d, scripted);
    if (disable && IsWindow(owner)) EnableWindow(owner, true);

    bool chosen = d.chosen && ReturnChosenFile(record, CurrentPath(d), d.defaultExtension);
    if (chosen) record->filterIndex = uint32_t(d.type + 1);
    UpdateLastFileDialogRequest(d.request);
    SetWindowExtra(d.window, 0, 0);
    if (GetActiveWindow() == d.window && owner && IsWindow(owner) && IsWindowEnabled(owner)) SetActiveWindow(owner);
    DestroyWindow(d.window);
    ForgetDialog(d.window); // the items' texts, places and the result kept for it
    if (d.font) DeleteFont(d.font);
    return chosen;
}

} // namespace plat
