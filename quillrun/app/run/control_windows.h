// Control windows of objects (child windows an extension object makes in the
// frame window): subclassed so that Tab and Shift+Tab move the focus between
// them and the object's message filter sees their messages; the ordered
// window-message hooks of the frame's object types; the parts of the
// application's path; hiding and capturing the cursor while players use the
// mouse.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/window/window.h"
#include "quillrun/app/base/module_api.h"

namespace quillrun {

// Characters of a path buffer, its terminator included.
inline constexpr size_t kPathPartCapacity = 260;

// A part of the application file's path: 1 its drive (none here: empty), 2 its
// folder and 3 drive and folder (both ending with a separator), 4 its file
// name without extension, 5 the temporary folder with a separator at its end;
// any other part, or a part of more than 259 characters, is empty.
std::u16string ApplicationPathPart(std::u16string_view applicationFile, std::u16string_view tempFolder, int32_t part);
// The same for the current application's file into a buffer of 260 characters.
void GetApplicationPathPart(int32_t part, char16_t* buffer);
// The object whose control window this is (set by SubclassControlWindows), or null.
ObjectRecord* ControlWindowOwner(plat::WindowHandle window);

// Subclasses every window of the object's control-window list that is not
// subclassed yet, each remembering the index and (when given) the filter.
void SubclassControlWindows(ObjectRecord* object, intptr_t index, ControlMessageFilter filter);
// The subclassed windows' procedure.
intptr_t ControlWindowProc(plat::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Gives the window its own procedure back and passes it the message.
intptr_t UnsubclassControlWindow(plat::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// The object's end: every window still subclassed for it gets its own
// procedure back and loses the properties that name the object, so that no
// later message reaches the object's record once it is freed.
void UnhookControlWindows(ObjectRecord* object);
// The focus to the next (previous) control window of the objects that take
// part in Tab focus: 1, or 0 when it went to the frame window.
int32_t FocusNextControl(RunHeader* runHeader);
int32_t FocusPreviousControl(RunHeader* runHeader);
// The first object of the run header's object list, or null.
ObjectRecord* FirstListedObject(RunHeader* runHeader);

// At frame start: the current run header's hook list, the formatted-text
// scroll handler (when the frame uses one) and the window procedures of the
// extension types that want the main window's messages, by ascending
// priority (equal priorities keep their order).
void BuildWindowProcHooks();

// While players use the mouse: the cursor hidden, its position kept and the
// mouse captured for the frame window; and all of it given back.
void CaptureCursor();
void ReleaseCursor();
// Shows or hides the cursor until its display counter is n.
void SetCursorCount(int32_t n);

} // namespace quillrun
