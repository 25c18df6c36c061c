// What the dialog boxes and their controls share (not for use above
// platform/).
#pragma once

#include "platform/base/resources.h"
#include "platform/window/window.h"

namespace plat::detail {

inline constexpr char16_t kButtonClass[] = u"Button";
inline constexpr char16_t kStaticClass[] = u"Static";
inline constexpr char16_t kEditClass[] = u"Edit";

// Registers a class of the dialogs once: one word of window data, the
// cursor, the background (NoBackground: none).
void RegisterDialogClass(const char16_t* name, WindowProc procedure, uint32_t background, uint32_t cursorId);
// Registers the controls' classes (once).
void RegisterControlClasses();
// The kind a control was made as (Label for a window that is no control).
DialogItemKind ControlKind(WindowHandle control);
// Frees what a modeless box kept, as its window goes.
void FreeModelessBox(WindowHandle window);

} // namespace plat::detail
