#include "platform/fonts.h"

#include <new>

namespace plat {

struct Font {
    LogFontW description;
};

FontHandle CreateFontIndirect(const LogFontW* description) {
    if (!description) return nullptr;
    Font* font = new (std::nothrow) Font;
    if (font) {
        font->description = *description;
        font->description.faceName[31] = 0; // a face name that fills all 32 units is cut to 31
    }
    return font;
}

void DeleteFont(FontHandle font) { delete font; }

bool GetFontDescription(FontHandle font, LogFontW* out) {
    if (!font || !out) return false;
    *out = font->description;
    return true;
}

} // namespace plat
