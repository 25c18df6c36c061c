// The clipboard's text (UTF-16 here, UTF-8 on the display). With a real
// display the system's clipboard; headless, a text kept in memory.
#pragma once

#include <string>
#include <string_view>

namespace plat {

// The clipboard holds text.
bool IsClipboardTextAvailable();
// The clipboard's text; false (and an empty text) when it holds none.
bool GetClipboardText(std::u16string* out);
// Empties the clipboard, then places the text when it is not empty; false
// when the clipboard could not be reached.
bool SetClipboardText(std::u16string_view text);
// Empties the clipboard; false when it could not be reached.
bool EmptyClipboard();

} // namespace plat
