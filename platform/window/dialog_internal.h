// What the dialog boxes and their controls share (not for use above
// platform/).
#pragma once

#include <string>

#include "platform/base/geometry.h"
#include "platform/base/resources.h"
#include "platform/window/window.h"

namespace plat::detail {

inline constexpr char16_t kButtonClass[] = u"Button";
inline constexpr char16_t kStaticClass[] = u"Static";
inline constexpr char16_t kEditClass[] = u"Edit";
inline constexpr char16_t kTrackbarClass[] = u"Trackbar";
inline constexpr char16_t kUpDownClass[] = u"UpDown";

// Registers a class of the dialogs once: two words of window data, the
// cursor, the background (NoBackground: none) and the class style.
void RegisterDialogClass(const char16_t* name, WindowProc procedure, uint32_t background, uint32_t cursorId,
                         uint32_t classStyle = 0);
// Registers the controls' classes (once).
void RegisterControlClasses();
// The kind a control was made as (Label for a window that is no control).
DialogItemKind ControlKind(WindowHandle control);
// The number a control's text holds: optional blanks, a minus sign when
// `allowSigned`, decimal digits, optional blanks. *ok false (and 0) for any
// other text or a number beyond 32 bits.
int32_t ParseDialogInt(const std::u16string& text, bool allowSigned, bool* ok);
// A trackbar moved by a drag to `position` (kept in its range): the box hears
// the thumb's track, its final position and the end of the move.
void SlideTrackbar(WindowHandle trackbar, int32_t position);
// A box's keyboard across its activation (its msg::Activate): losing the
// activation, the box keeps which of its windows has the focus (a control or
// itself); gaining it, that window takes the focus again, or the box when it
// is gone. So a message over the box gives the keyboard back where it was.
void KeepFocusAcrossActivation(WindowHandle box, uintptr_t activateParam, WindowHandle* kept);
// Frees what a modeless box kept, as its window goes.
void FreeModelessBox(WindowHandle window);
// The part of the screen that boxes are kept in: the work area of the display
// that holds the most of a rectangle, or of the display a window is on (the
// main display's for no window).
Rect BoxArea(const Rect& over);
Rect BoxArea(WindowHandle owner);
// What a top-level box is centred over: its owner's rectangle (while the
// owner is minimised, the place it comes back to), or without an owner the
// work area of the main display.
Rect BoxOver(WindowHandle owner);
// Where a top-level box of the given outer size opens: centred over `over`,
// then moved in from every edge of the work area it would cross (a box larger
// than the area keeps its top-left corner, and so its title bar, inside).
Point PlaceInBoxArea(const Rect& over, int32_t width, int32_t height);

} // namespace plat::detail
