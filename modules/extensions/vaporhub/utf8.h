// UTF-8 text to UTF-16 (a malformed sequence gives U+FFFD): the module's one
// converter, texts.h.
#pragma once

#include <string>

#include "modules/extensions/vaporhub/texts.h"

namespace vaporhub {

inline std::u16string WidenUtf8(const std::string& text) { return Utf8ToWide(text); }

} // namespace vaporhub
