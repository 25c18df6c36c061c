// The pause, help, password and About boxes, the dialog fonts and the key
// names. The player controls and the keyboard setup are in
// dialogs_controls.cpp.
#include "quillrun/app/shell/dialogs.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/base/find.h"
#include "platform/draw/draw.h"
#include "platform/window/dialog_box.h"
#include "platform/window/dialogs.h"
#include "platform/window/display.h"
#include "platform/window/window_input.h"
#include "platform/window/window_queue.h"
#include "quillrun/app/base/error_messages.h"
#include "quillrun/app/base/player_dialogs.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/data/app_text.h"
#include "quillrun/app/data/application.h"
#include "quillrun/app/pack/paths.h"
#include "quillrun/app/shell/shell.h"
#include "quillrun/app/shell/shell_internal.h"
#include "quillrun/translation/import_hooking.h"

namespace quillrun {

namespace {

// Runs the player's small modal boxes and turns key codes into readable names. The Show functions
// and AskFramePassword go through RunPlayerDialog, which hands a parameter to the dialog procedure
// and answers the value given to EndDialog. On its first message each procedure calls
// PrepareDialog, which sets the fonts and keeps the parameter as the dialog's user data. The two
// fonts are shared by the boxes, made on first use and held until FreeDialogFonts. The About box
// is also laid out again from the heights of its texts before it is centred.
constexpr uintptr_t kHelpTimer = 5;
constexpr uint32_t kHelpDelayMs = 100;
constexpr int kPasswordBufferLength = 11;
// Nine characters and their terminator take 10 places of the 11 in the buffer. Raising the limit
// past 10 means enlarging the buffer too.
constexpr uint32_t kPasswordLimit = 9;

plat::FontHandle normalFont = nullptr;
plat::FontHandle boldFont = nullptr;

// A copy of the dialog's font with another weight.
plat::FontHandle WeightedCopy(plat::WindowHandle dialog, int32_t weight) {
    // The dialog's own font is only read for its description. The copy is a separate font that its
    // holder has to delete.
    auto font = reinterpret_cast<plat::FontHandle>(plat::SendMessage(dialog, plat::msg::GetFont, 0, 0));
    plat::LogFontW description;
    if (!plat::GetFontDescription(font, &description)) return nullptr;
    description.weight = weight;
    return plat::CreateFontIndirect(&description);
}

bool IsCommand(uint32_t message, uintptr_t wParam, int id) {
    // The low 16 bits of wParam hold the item's id; the upper half, the notification code, is
    // ignored.
    return message == plat::msg::Command && static_cast<int>(wParam & 0xFFFF) == id;
}

// Text of the application data, widened when it was kept in its 8-bit form.
std::u16string ApplicationText(const ApplicationRecord* app, const char16_t* wide, const char* eightBit) {
    // The wide text wins when both forms exist. The 8-bit form is widened with the code page of
    // the application it belongs to, into a buffer that has to be freed here.
    if (wide) return wide;
    if (!eightBit) return {};
    char16_t* widened = WidenText(eightBit, app->codePage);
    std::u16string text = widened ? widened : u"";
    std::free(widened);
    return text;
}

// Opens the application's help file: copied whole, relocated when it fits a
// path buffer.
void OpenHelpFile() {
    ApplicationRecord* app = TopApplication();
    if (!app || !app->helpFile) return;
    std::u16string name = app->helpFile;
    // The strict comparison leaves room for the terminator, which the zeroed buffer already holds.
    // A longer name is run as it stands, without relocation.
    if (name.size() < kMaxPath) {
        char16_t path[kMaxPath] = {};
        std::copy(name.begin(), name.end(), path);
        // A relocation already in force takes precedence; otherwise one is derived from the
        // application and its temporary-folder flag. The name is rewritten in the buffer, hence
        // the copy.
        if (const RelocationContext* where = CurrentRelocation()) {
            RelocateFileName(path, *where);
        } else {
            RelocateFileName(path, RelocationOf(app, app->header.flags3 & kAppFlags3FilesInTempFolder));
        }
        RunProgram(path);
    } else {
        RunProgram(name.c_str());
    }
}

// An item's place in the dialog's client area.
plat::Rect ItemPlace(plat::WindowHandle dialog, plat::WindowHandle item) {
    plat::Rect r;
    if (!plat::GetWindowRect(item, &r)) return {};
    plat::Point corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
    // A null source window means screen coordinates, which is what GetWindowRect gives.
    // SetWindowPos expects a child's place in the client coordinates produced here.
    plat::MapWindowPoints(nullptr, dialog, corners, 2);
    return {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

// The About box of an application without an icon: the icon's place is not
// left empty, the texts start where it stood.
void LayOutWithoutIcon(plat::WindowHandle dialog) {
    plat::WindowHandle icon = plat::GetDialogItem(dialog, kItemAboutIcon);
    if (!icon) return;
    // The icon's left edge is read before it is hidden and becomes the left edge of the three
    // texts, whose right edges stay. With the icon at 10, a text from 50 to 200 then runs from 10
    // to 200.
    const int32_t left = ItemPlace(dialog, icon).left;
    plat::ShowWindow(icon, plat::show::Hide);
    for (int id : {kItemAboutName, kItemAboutLine, kItemAboutText}) {
        plat::WindowHandle text = plat::GetDialogItem(dialog, id);
        const plat::Rect place = ItemPlace(dialog, text);
        if (text && place.right > left)
            plat::SetWindowPos(text, nullptr, left, place.top, place.right - left, place.Height(),
                               plat::swp::NoZOrder | plat::swp::NoActivate);
    }
}

// The About box laid out from its texts: the second line and the text take
// the height their texts need, one under the other a margin apart, and the
// OK button stands under the lowest of them and the icon with the box's
// margin above and below it; the box grows or shrinks to that (no empty band
// above the button, no text cut).
void LayOutAboutTexts(plat::WindowHandle dialog) {
    plat::WindowHandle ok = plat::GetDialogItem(dialog, plat::dialogid::Ok);
    plat::WindowHandle line = plat::GetDialogItem(dialog, kItemAboutLine);
    plat::WindowHandle text = plat::GetDialogItem(dialog, kItemAboutText);
    plat::WindowHandle name = plat::GetDialogItem(dialog, kItemAboutName);
    plat::Rect client;
    if (!ok || !line || !text || !name || !plat::GetClientRect(dialog, &client)) return;
    const plat::Rect okPlace = ItemPlace(dialog, ok);
    // The gap under the OK button in the template serves as the margin everywhere below. A client
    // height of 200 with the button's foot at 188 gives 12.
    const int32_t margin = client.bottom - okPlace.bottom;
    const plat::Rect linePlace = ItemPlace(dialog, line);
    auto place = [](plat::WindowHandle item, const plat::Rect& r) {
        plat::SetWindowPos(item, nullptr, r.left, r.top, r.Width(), r.Height(), plat::swp::NoZOrder | plat::swp::NoActivate);
    };
    int32_t bottom = ItemPlace(dialog, name).bottom;
    plat::Rect r = linePlace;
    // A height of 0 leaves the item where it is and does not move the running bottom, so the text
    // below closes up to the name.
    if (const int32_t height = plat::TextItemHeight(line)) {
        r.bottom = r.top + height;
        place(line, r);
        bottom = r.bottom;
    }
    r = ItemPlace(dialog, text);
    if (const int32_t height = plat::TextItemHeight(text)) {
        r.top = bottom + margin; // a paragraph apart from the line
        r.bottom = r.top + height;
        place(text, r);
        bottom = r.bottom;
    }
    plat::WindowHandle icon = plat::GetDialogItem(dialog, kItemAboutIcon);
    // A hidden icon does not count, so LayOutWithoutIcon has to run before this function.
    if (icon && plat::IsWindowVisible(icon)) bottom = std::max(bottom, ItemPlace(dialog, icon).bottom);
    // The box stays within the work area with its button: a text longer than
    // that is cut at the area's foot, between two of its lines.
    plat::Rect outer;
    plat::GetWindowRect(dialog, &outer);
    const int32_t frameHeight = outer.Height() - client.Height();
    // This is the lowest foot the texts may have while button, margins and window frame still fit.
    // A work area 700 high, a frame of 30, a button of 23 and margins of 12 leave 700 - 30 - 23 -
    // 24 = 623.
    const int32_t lowest = plat::DisplayOfWindow(dialog).workArea.Height() - frameHeight - okPlace.Height() - 2 * margin;
    if (bottom > lowest) {
        // The limit does not rise above the foot of the name, which is itself never cut.
        const int32_t limit = std::max(lowest, ItemPlace(dialog, name).bottom);
        // The bottom is worked out afresh, since the old value includes heights that are about to
        // be cut.
        bottom = ItemPlace(dialog, name).bottom;
        if (icon && plat::IsWindowVisible(icon)) bottom = std::max(bottom, std::min(limit, ItemPlace(dialog, icon).bottom));
        for (plat::WindowHandle item : {line, text}) {
            plat::Rect cut = ItemPlace(dialog, item);
            if (cut.bottom > limit) {
                cut.bottom = cut.top + plat::WholeLinesHeight(item, limit - cut.top);
                place(item, cut);
            }
            // Items cut to nothing or without text do not push the button down.
            if (cut.Height() > 0 && !plat::GetWindowText(item).empty()) bottom = std::max(bottom, cut.bottom);
        }
    }
    const int32_t okTop = bottom + margin;
    place(ok, okPlace.Offset(0, okTop - okPlace.top));
    // With the texts ending at 120, a margin of 12 and a button 23 high, the button starts at 132
    // and the client area needs 167. Against a present height of 200 that is -33, so the box
    // shrinks.
    const int32_t grow = okTop + okPlace.Height() + margin - client.bottom;
    plat::SetWindowPos(dialog, nullptr, 0, 0, outer.Width(), outer.Height() + grow,
                       plat::swp::NoMove | plat::swp::NoZOrder | plat::swp::NoActivate);
}

} // namespace

// The call returns only when the dialog has ended, so the parameter may point to a local variable
// of the caller. It reaches the procedure as lParam of InitDialog.
intptr_t RunPlayerDialog(uint32_t id, plat::WindowHandle owner, plat::DialogProc proc, intptr_t param) {
    UpdateScreenSize();
    return PlayerImports().DialogBoxParamW(PlayerModule(), plat::MakeIntResourceW(static_cast<uint16_t>(id)), owner,
                                           proc, param);
}

std::u16string ApplicationNameText(const ApplicationRecord* app) {
    return app ? ApplicationText(app, app->name, app->nameEightBit) : std::u16string();
}

// ---- fonts ----

void PrepareDialog(plat::WindowHandle dialog, intptr_t param) {
    // Fonts are set on all the listed children here, so a procedure that wants another font on an
    // item has to set it after this call.
    SetChildFonts(dialog);
    ApplyReadingOrder(dialog);
    plat::SetUserData(dialog, param);
}

void SetChildFonts(plat::WindowHandle dialog) {
    // The font is copied from the first dialog that gets here and reused for later ones. If it
    // cannot be made, the children keep the fonts they have, and the next dialog tries again.
    if (!normalFont) normalFont = WeightedCopy(dialog, plat::kWeightNormal);
    if (!normalFont) return;
    for (plat::WindowHandle child : plat::GetChildWindows(dialog, false))
        plat::SendMessage(child, plat::msg::SetFont, reinterpret_cast<uintptr_t>(normalFont), 0);
}

plat::FontHandle BoldDialogFont(plat::WindowHandle dialog) {
    if (!boldFont) boldFont = WeightedCopy(dialog, plat::kWeightBold);
    return boldFont;
}

// Controls do not own the fonts they are given, so no dialog using them may still be open. The
// pointers are cleared so that a later dialog makes new ones.
void FreeDialogFonts() {
    plat::DeleteFont(normalFont);
    plat::DeleteFont(boldFont);
    normalFont = boldFont = nullptr;
}

// ---- pause and help ----

intptr_t PauseDialogProc(plat::WindowHandle dialog, uint32_t message, uintptr_t, intptr_t) {
    switch (message) {
    case plat::msg::InitDialog: PrepareDialog(dialog, 0); return 1;
    // Every command closes the box, whichever item sent it.
    case plat::msg::Command: plat::EndDialog(dialog, 1); return 1;
    default: return 0;
    }
}

intptr_t HelpPauseDialogProc(plat::WindowHandle dialog, uint32_t message, uintptr_t wParam, intptr_t) {
    switch (message) {
    case plat::msg::InitDialog:
        PrepareDialog(dialog, 0);
        // The help file is opened from a timer, 100 ms later, so that InitDialog can return and
        // the pause box can appear first.
        plat::SetTimer(dialog, kHelpTimer, kHelpDelayMs, nullptr);
        return 1;
    case plat::msg::Timer:
        if (wParam != kHelpTimer) return 0;
        // The timer would keep firing; stopping it at its first tick opens the help file once.
        plat::KillTimer(dialog, kHelpTimer);
        OpenHelpFile();
        return 1;
    case plat::msg::Command: plat::EndDialog(dialog, 1); return 1;
    default: return 0;
    }
}

void ShowPauseDialog(plat::WindowHandle owner) { RunPlayerDialog(kDialogPause, owner, PauseDialogProc, 0); }

void ShowHelpPauseDialog(plat::WindowHandle owner) { RunPlayerDialog(kDialogPause, owner, HelpPauseDialogProc, 0); }

// ---- password ----

intptr_t PasswordDialogProc(plat::WindowHandle dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
    case plat::msg::InitDialog:
        PrepareDialog(dialog, lParam);
        plat::SendMessage(plat::GetDialogItem(dialog, kItemPasswordField), plat::msg::EditLimitText, kPasswordLimit, 0);
        return 1;
    case plat::msg::Command:
        if (IsCommand(message, wParam, plat::dialogid::Ok)) {
            // The user data is the caller's buffer, stored by PrepareDialog. It must hold at least
            // 10 characters.
            auto* buffer = reinterpret_cast<char16_t*>(plat::GetUserData(dialog));
            std::u16string text = plat::GetDialogItemText(dialog, kItemPasswordField);
            // The text is cut here again, so the copy stays within the buffer even if the field
            // holds more than its limit.
            text.resize(std::min<size_t>(text.size(), kPasswordLimit));
            if (buffer) {
                std::copy(text.begin(), text.end(), buffer);
                buffer[text.size()] = 0;
            }
            plat::EndDialog(dialog, 1);
        } else if (IsCommand(message, wParam, plat::dialogid::Cancel)) {
            // Cancel answers 2, which AskFramePassword tells apart from the 1 of OK; the buffer is
            // left untouched.
            plat::EndDialog(dialog, 2);
        }
        return 1;
    default: return 0;
    }
}

int32_t AskFramePassword(plat::WindowHandle owner) {
    char16_t typed[kPasswordBufferLength] = {};
    if (RunPlayerDialog(kDialogPassword, owner, PasswordDialogProc, reinterpret_cast<intptr_t>(typed)) != 1 || !typed[0])
        return -1;
    ApplicationRecord* app = CurrentApplication();
    if (!app || !app->framePasswords) return -1;
    for (uint32_t i = 0; i < app->framePasswordCount; ++i) {
        // The current frame and frames without a password are passed over. If frames 1 and 3 share
        // one, the answer is 1, or 3 when frame 1 is the current one. Case does not matter.
        if (static_cast<int32_t>(i) == app->currentFrameIndex || !app->framePasswords[i]) continue;
        if (plat::SameNameIgnoringCase(app->framePasswords[i], typed)) return static_cast<int32_t>(i);
    }
    return -1;
}

// ---- About ----

intptr_t AboutDialogProc(plat::WindowHandle dialog, uint32_t message, uintptr_t wParam, intptr_t) {
    switch (message) {
    case plat::msg::InitDialog: {
        PrepareDialog(dialog, 0);
        ApplicationRecord* app = TopApplication();
        if (app) {
            const std::u16string name = ApplicationNameText(app);
            const std::u16string line = ApplicationText(app, app->aboutLine, app->aboutLineEightBit);
            plat::SetDialogItemText(dialog, kItemAboutName, name.c_str());
            plat::SetDialogItemText(dialog, kItemAboutLine, line.c_str());
            plat::SetDialogItemText(dialog, kItemAboutText, app->aboutText ? app->aboutText : u"");
        }
        if (app && app->icon) {
            plat::SendMessage(plat::GetDialogItem(dialog, kItemAboutIcon), plat::msg::StaticSetIcon,
                              reinterpret_cast<uintptr_t>(app->icon), 0);
        } else {
            LayOutWithoutIcon(dialog);
        }
        // PrepareDialog has given the name the normal font, so the bold one must come after it,
        // and before the layout.
        if (plat::FontHandle bold = BoldDialogFont(dialog))
            plat::SendMessage(plat::GetDialogItem(dialog, kItemAboutName), plat::msg::SetFont,
                              reinterpret_cast<uintptr_t>(bold), 1);
        // The layout measures the texts, so texts, fonts and the icon's visibility must be settled
        // by now. It also changes the box's size, which the centring below relies on.
        LayOutAboutTexts(dialog);
        // Centred over the main window.
        plat::Rect over, box;
        // Half the difference in size is added to the main window's corner: a window at 100, 800
        // wide, puts a box 300 wide at 100 + 250 = 350. A box larger than the window sticks out
        // evenly.
        if (MainWindow() && plat::GetWindowRect(MainWindow(), &over) && plat::GetWindowRect(dialog, &box))
            plat::SetWindowPos(dialog, nullptr, over.left + (over.Width() - box.Width()) / 2,
                               over.top + (over.Height() - box.Height()) / 2, 0, 0,
                               plat::swp::NoSize | plat::swp::NoZOrder | plat::swp::NoActivate);
        return 1;
    }
    case plat::msg::Command:
        if (IsCommand(message, wParam, plat::dialogid::Ok) || IsCommand(message, wParam, plat::dialogid::Cancel))
            plat::EndDialog(dialog, static_cast<intptr_t>(wParam & 0xFFFF));
        return 1;
    default: return 0;
    }
}

void ShowAboutDialog(plat::WindowHandle owner) { RunPlayerDialog(kDialogAbout, owner, AboutDialogProc, 0); }

// ---- key names ----

int32_t GetKeyDisplayName(char16_t* buffer, int32_t capacity, uint32_t key) {
    if (!buffer || capacity <= 0) return 0;
    static constexpr uint8_t kNamedKeys[] = {0x08, 0x09, 0x0C, 0x0D, 0x10, 0x11, 0x20, 0x21, 0x22, 0x23,
                                             0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2B, 0x2D, 0x2E, 0x1B};
    std::u16string name;
    auto number = [](uint32_t n) {
        std::u16string digits;
        // Digits are taken from the right and put in front, so 24 gives "4" and then "24". The
        // loop runs at least once, so 0 gives "0".
        do {
            digits.insert(digits.begin(), static_cast<char16_t>(u'0' + n % 10));
            n /= 10;
        } while (n);
        return digits;
    };
    if (key >= plat::vk::Numpad0 && key <= plat::vk::Numpad0 + 9) {
        char16_t format[128] = {};
        PlayerImports().LoadStringW(PlayerModule(), kStringKeypadKey, format, 128);
        name = format;
        const size_t at = name.find(u"%d");
        // The digit replaces the placeholder of the loaded text, which may stand anywhere in it. A
        // text without a placeholder is used as it is.
        if (at != std::u16string::npos) name.replace(at, 2, number(key - plat::vk::Numpad0));
    } else if (key >= plat::vk::F1 && key <= plat::vk::F24) {
        name = u"F" + number(key - plat::vk::F1 + 1);
    } else if (const uint8_t* named = std::find(std::begin(kNamedKeys), std::end(kNamedKeys), key);
               named != std::end(kNamedKeys)) {
        char16_t text[128] = {};
        // A key's position in the table selects its string: the entry at position 3 loads
        // kStringFirstKeyName + 3. The table's order must therefore match that of the strings, and
        // new entries belong at its end.
        PlayerImports().LoadStringW(PlayerModule(), kStringFirstKeyName + static_cast<uint32_t>(named - kNamedKeys), text, 128);
        name = text;
    } else if (char16_t c = plat::VirtualKeyToChar(key)) {
        name.assign(1, c);
    }
    // One place is kept for the terminator: a capacity of 4 takes at most three characters, and a
    // capacity of 1 gives an empty text and the answer 0. A key without a name gives the same.
    const int32_t length = std::min<int32_t>(static_cast<int32_t>(name.size()), capacity - 1);
    std::copy_n(name.begin(), length, buffer);
    buffer[length] = 0;
    return length;
}

} // namespace quillrun
