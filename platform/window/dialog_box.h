// Dialog boxes: windows of our own laid out from dialog templates
// (resources.h), each control a child window.
//
// A box is a caption window owned by its owner; its controls are made in the
// template's order, which is also the Tab order. Places and sizes in dialog
// units become pixels through the template font's base units. The box's
// procedure hears msg::InitDialog (wParam: the first control Tab stops at,
// lParam: the caller's parameter), then everything the box gets; it answers
// non-zero for what it handled (for msg::InitDialog: non-zero gives that
// control the focus). What it leaves alone the box does by default: the
// dialog font (msg::GetFont, msg::SetFont) and msg::Close as the Cancel command.
//
// Controls, by kind: push buttons (a click or Space sends msg::Command with
// the button's id and notify::ButtonClicked to the box), the default button
// (Enter presses it), static texts, group boxes, etched frames and icons
// (msg::StaticSetIcon; statics let the mouse through to the box unless
// itemstyle::StaticNotify), and single-line fields (itemstyle::EditPassword
// shows '*'; msg::EditLimitText caps the characters typed). Every control
// keeps the font msg::SetFont gives it.
//
// Radio buttons and check boxes keep a check state (msg::ButtonGetCheck,
// msg::ButtonSetCheck); a click or Space checks a radio button and clears the
// other radio buttons of its group, or toggles a check box, then tells the box
// as a push button does. A group starts at a control with style::Group (Tab
// stops at a radio button that has it) and runs to the next one; the arrow
// keys move the focus and the check within it. A trackbar keeps a range, a
// position and its line and page steps: the arrow keys step a line, Page Up
// and Page Down a page, Home and End go to the ends, a click beside the thumb
// steps a page towards the click and a drag of the thumb follows the mouse;
// each move sends msg::HScroll (scrollcode) to the box, and the end of a move
// scrollcode::EndScroll. An up-down steps the number of the edit made just
// before it in the template (its buddy) within its range, one for each click
// on its upper (up) or lower (down) half or each Up or Down key; it shows the
// number in the edit and sends msg::VScroll with scrollcode::ThumbPosition to
// the box. Its position is the edit's number when that is one, so typing in
// the edit moves it.
//
// A modal box disables its owner while it runs and enables it again before it
// goes. Its loop hands each message to the message-filter hooks with
// hookcode::DialogBox, then to IsDialogMessage. A press of a mouse button on
// one of its controls first tells the box with msg::ParentNotify.
//
// Headless, or with a script waiting for its template, a box follows the
// script: each action runs when the box's queue is empty. A box whose script
// runs out (or that has none, headless) ends with 2 and is marked, so that a
// test fails instead of hanging. Every box is recorded.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/geometry.h"
#include "platform/base/modules.h"
#include "platform/base/resources.h"
#include "platform/draw/fonts.h"
#include "platform/window/window.h"
#include "platform/window/window_input.h"
#include "platform/window/window_queue.h"

namespace plat {

using DialogProc = intptr_t (*)(WindowHandle dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Runs a modal box of the module's template `id` (loaded through the module's
// resource functions) and answers what EndDialog was given; -1 when the
// template is missing or the box cannot be made. A box over a child window
// belongs to (and disables) the child's top-level window. Every top-level box
// opens within the work area, no larger than it.
intptr_t DialogBoxParam(ModuleHandle module, uint32_t id, WindowHandle owner, DialogProc proc, intptr_t param);
intptr_t DialogBoxIndirectParam(const DialogTemplate* dialog, WindowHandle owner, DialogProc proc, intptr_t param);
// Makes a modeless box, initialised and shown; its caller's loop hands its
// messages to IsDialogMessage and destroys it. Null when it cannot be made,
// or when its procedure destroyed it as it started.
WindowHandle CreateDialogParam(ModuleHandle module, uint32_t id, WindowHandle owner, DialogProc proc,
                               intptr_t param);
WindowHandle CreateDialogIndirectParam(const DialogTemplate* dialog, WindowHandle owner, DialogProc proc,
                                       intptr_t param);
// The same from template bytes (dialog_template.h): the module's dialog
// resource by name (found, loaded and locked), or the bytes given. Damaged
// bytes make no box (-1, null). A box of an integer name is recorded and
// scripted under that id, one of bytes given or a text name under 0.
// DialogBoxParam and CreateDialogParam of (module, id) take this road.
intptr_t DialogBoxParamW(ModuleHandle module, const char16_t* name, WindowHandle owner, DialogProc proc,
                         intptr_t param);
intptr_t DialogBoxParamA(ModuleHandle module, const char* name, WindowHandle owner, DialogProc proc, intptr_t param);
WindowHandle CreateDialogParamW(ModuleHandle module, const char16_t* name, WindowHandle owner, DialogProc proc,
                                intptr_t param);
WindowHandle CreateDialogParamA(ModuleHandle module, const char* name, WindowHandle owner, DialogProc proc,
                                intptr_t param);
// The bytes given: the box is recorded and scripted under `id`.
intptr_t DialogBoxIndirectParam(const uint8_t* data, size_t size, WindowHandle owner, DialogProc proc,
                                intptr_t param, uint32_t id = 0);
WindowHandle CreateDialogIndirectParam(const uint8_t* data, size_t size, WindowHandle owner, DialogProc proc,
                                       intptr_t param, uint32_t id = 0);
// Ends a modal box with the result, once its loop looks again; a modeless box
// is hidden. False for a window that is not a box.
bool EndDialog(WindowHandle dialog, intptr_t result);
// The keyboard of a box: Tab and Shift+Tab move the focus over the controls
// that Tab stops at (a radio group entered at its checked button), the arrows
// over a radio group's shown, enabled buttons, Enter presses the focused push
// button or else the default button (or sends Ok), Escape sends Cancel; Alt
// with a letter (or the letter alone outside an edit field) presses the
// control that underlines it ('&'). Any other message for the
// box or its controls is translated and dispatched. False when the message is
// not for the box (nothing done).
bool IsDialogMessage(WindowHandle dialog, Message* message);
// The control with the id, null when none.
WindowHandle GetDialogItem(WindowHandle dialog, int id);
// Whether a window is a dialog box.
bool IsDialogBox(WindowHandle window);
// Sends the message to the box's control with the id; 0 when there is none.
intptr_t SendDialogItemMessage(WindowHandle dialog, int id, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Checks the radio button `check` and clears the others with ids from first to
// last; ids without a control are passed over. False for a null box.
bool CheckRadioButton(WindowHandle dialog, int first, int last, int check);
// Sets and reads a radio button's or check box's state (buttoncheck).
bool CheckDialogButton(WindowHandle dialog, int id, uint32_t check);
uint32_t IsDialogButtonChecked(WindowHandle dialog, int id);
// Sets the control's text to the number (signed or unsigned). False when the
// box has no such control.
bool SetDialogItemInt(WindowHandle dialog, int id, uint32_t value, bool isSigned);
// The number the control's text holds; 0 and *ok false (when ok is given)
// when there is no control or its text is no number (ParseDialogInt's form).
uint32_t GetDialogItemInt(WindowHandle dialog, int id, bool* ok, bool isSigned);

// Dialog units: a quarter of the font's average character width across, an
// eighth of its height down.
struct DialogBaseUnits {
    int32_t x = 6;
    int32_t y = 13;
};
DialogBaseUnits GetDialogBaseUnits(FontHandle font);
Rect DialogUnitsToPixels(const DialogBaseUnits& base, int32_t x, int32_t y, int32_t width, int32_t height);
// The font of a template: the face at its point size on a 96-dot-per-inch
// screen, normal weight (8 points without a template). The caller deletes it.
FontHandle CreateDialogFont(const DialogTemplate* dialog);

// The height of a text item's text wrapped at its width in its font (0 for
// an empty text), and the height of one line of that font (0 when it cannot
// be measured).
int32_t TextItemHeight(WindowHandle item);
int32_t TextItemLineHeight(WindowHandle item);
// The height of the whole lines of a text item's font that fit in `room`
// pixels: a text cut to it ends between two lines, never through one.
int32_t WholeLinesHeight(WindowHandle item, int32_t room);

// ---- headless scripts and the record ----

// One thing the user does to a box.
struct DialogAction {
    enum class Kind { Click, Type, Key, Wait, Inspect, Slide, Spin };
    Kind kind = Kind::Click;
    int item = -1;          // Click: the control's id (-1: the box's client area)
    Point point{-1, -1};    // Click: a point of it (negative: its centre)
    MouseButton button = MouseButton::Left;
    std::u16string text;    // Type: characters given to the focused control
    uint32_t key = 0;       // Key: a virtual key pressed and released
    uint32_t ms = 0;        // Wait: the box runs for this long
    int32_t value = 0;      // Slide: the trackbar's new position; Spin: arrow clicks (up when positive)
    std::function<void(WindowHandle)> inspect; // Inspect: called with the box
};
namespace dialogscript {
DialogAction Click(int item, MouseButton button = MouseButton::Left);
DialogAction ClickAt(int item, Point point, MouseButton button = MouseButton::Left);
DialogAction Type(std::u16string text);
DialogAction Key(uint32_t vk);
DialogAction Wait(uint32_t ms);
DialogAction Inspect(std::function<void(WindowHandle)> inspect);
// Drags the trackbar's thumb to the position.
DialogAction Slide(int item, int32_t position);
// Clicks the up-down's up arrow `steps` times (its down arrow when negative).
DialogAction Spin(int item, int32_t steps);
} // namespace dialogscript

// Queues a script for the next box of the template (each box takes the oldest
// one waiting for its template).
void ScriptDialog(uint32_t templateId, std::vector<DialogAction> actions);
// Whether a script waits for a box of the template.
bool DialogScriptWaiting(uint32_t templateId);
// Runs actions on a box that is open (a modeless one), handing each action's
// messages to the box before the next. False for a window that is no box.
bool RunDialogScript(WindowHandle dialog, std::vector<DialogAction> actions);

struct DialogItemRecord {
    int id = -1;
    DialogItemKind kind = DialogItemKind::Label;
    std::u16string text;
    uint32_t style = 0;     // the control window's style (style::Visible among them)
    bool visible = false;
    bool enabled = false;
    uint32_t check = 0;     // radio buttons and check boxes: the check state
    int32_t position = 0;   // trackbars and up-downs: the position
};
struct DialogRecord {
    uint32_t templateId = 0;
    WindowHandle owner = nullptr;
    bool modal = true;
    std::u16string title;
    uint32_t style = 0;     // the box window's styles when it went
    uint32_t exStyle = 0;
    Rect place;             // its window rectangle when it went
    bool ownerDisabled = false; // the owner was disabled while it ran
    std::vector<DialogItemRecord> items; // the controls when the box went
    intptr_t result = 0;
    bool scriptRanOut = false;
    bool ended = false;     // the box is gone
};
// Every box since the last ResetDialogs (dialogs.h), in the order opened.
std::vector<DialogRecord> RecordedDialogs();
// Forgets the scripts waiting and the record (ResetDialogs calls it).
void ResetDialogBoxes();

} // namespace plat
