// Logical font descriptions and font objects.
//
// A font object is created from a description (height, weight, italic, face
// name, ...). The drawing area renders text with it; this header only owns the
// description records and the object's lifetime.
#pragma once

#include <cstdint>

namespace plat {

// Wide logical font: five 32-bit fields, eight bytes, a 32-unit face name.
struct LogFontW {
    int32_t height = 0;
    int32_t width = 0;
    int32_t escapement = 0;
    int32_t orientation = 0;
    int32_t weight = 0;
    uint8_t italic = 0;
    uint8_t underline = 0;
    uint8_t strikeOut = 0;
    uint8_t charSet = 0;
    uint8_t outPrecision = 0;
    uint8_t clipPrecision = 0;
    uint8_t quality = 0;
    uint8_t pitchAndFamily = 0;
    char16_t faceName[32] = {};
};

// The same with an 8-bit face name.
struct LogFontA {
    int32_t height = 0;
    int32_t width = 0;
    int32_t escapement = 0;
    int32_t orientation = 0;
    int32_t weight = 0;
    uint8_t italic = 0;
    uint8_t underline = 0;
    uint8_t strikeOut = 0;
    uint8_t charSet = 0;
    uint8_t outPrecision = 0;
    uint8_t clipPrecision = 0;
    uint8_t quality = 0;
    uint8_t pitchAndFamily = 0;
    char faceName[32] = {};
};

struct Font;
using FontHandle = Font*;

// Creates a font object from a description; null for a null description.
FontHandle CreateFontIndirect(const LogFontW* description);
// Destroys a font object (null allowed).
void DeleteFont(FontHandle font);
// Copies a font object's description; false for a null font.
bool GetFontDescription(FontHandle font, LogFontW* out);

} // namespace plat
