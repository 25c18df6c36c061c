// Logical font descriptions and font objects.
//
// A font object is created from a description (height, weight, italic, face
// name, ...). Its face is chosen through fontconfig when it is first used
// (DejaVu Sans when the name is empty or nothing better is found) and rendered
// with FreeType. The drawing area (draw.h) draws text with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/geometry.h"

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

// Values of LogFontW::quality. Non-antialiased text is drawn in whole pixels;
// every other quality is drawn with grey edges on targets of more than 8 bits.
enum : uint8_t {
    kQualityDefault = 0,
    kQualityDraft = 1,
    kQualityProof = 2,
    kQualityNonAntialiased = 3,
    kQualityAntialiased = 4,
    kQualityClearType = 5,
};
enum : int32_t { kWeightNormal = 400, kWeightBold = 700 };

constexpr int32_t kMaxFontHeight = 2048; // the tallest font in pixels (heights beyond it either way are taken as it)
struct Font;
using FontHandle = Font*;

// Creates a font object from a description; null for a null description.
// Height: negative is the character height (em size) in pixels, positive the
// cell height (ascent + descent), 0 a default; width 0 keeps the face's
// proportions, else it is the average character width. Weight 0 is normal.
FontHandle CreateFontIndirect(const LogFontW* description);
// Destroys a font object (null allowed). A font selected into a device context
// is destroyed when it is deselected.
void DeleteFont(FontHandle font);
// Copies a font object's description; false for a null font.
bool GetFontDescription(FontHandle font, LogFontW* out);

// Pixels per logical inch of the screen's device context (its vertical
// resolution): 96 unless another is set (tests set one, 0 included, which is
// then answered as it is).
int32_t ScreenPixelsPerInch();
void SetScreenPixelsPerInch(int32_t value);

// Measurements of a font in pixels.
struct TextMetrics {
    int32_t height = 0; // ascent + descent: the line height
    int32_t ascent = 0;
    int32_t descent = 0;
    int32_t internalLeading = 0; // height - character height
    int32_t externalLeading = 0; // space the face asks for between lines
    int32_t averageCharWidth = 0;
    int32_t maxCharWidth = 0;
    int32_t weight = 0;
    uint8_t italic = 0;
    uint8_t underlined = 0;
    uint8_t struckOut = 0;
    // The face's characters: the lowest and the highest it maps (within
    // U+0000 to U+FFFF), and the one that stands for a character it lacks
    // (the face's own choice, else U+FFFD when it has that, else '?').
    char16_t firstChar = 0;
    char16_t lastChar = 0;
    char16_t defaultChar = 0;
};

// One rendered character: coverage bytes (0 none to 255 full), `width` x `rows`,
// placed `left` pixels right of the pen position and `top` rows above the
// baseline; the pen then moves `advance` pixels. The coverage stays valid as
// long as the font object lives.
struct GlyphImage {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t rows = 0;
    int32_t advance = 0;
    const uint8_t* coverage = nullptr;
};

// Underline and strike-out lines: top row relative to the baseline (positive
// below it) and thickness.
struct FontLines {
    int32_t underlineOffset = 0;
    int32_t underlineThickness = 1;
    int32_t strikeOffset = 0;
    int32_t strikeThickness = 1;
};

// A null font stands for the default font (DejaVu Sans, cell height 16).
// False when no face can be loaded at all.
bool GetFontMetrics(FontHandle font, TextMetrics* out);
bool GetFontLines(FontHandle font, FontLines* out);
bool GetGlyph(FontHandle font, char32_t codePoint, GlyphImage* out);
// The pen's advance for a character, without rendering it.
bool GetGlyphAdvance(FontHandle font, char32_t codePoint, int32_t* advance);
// What drawing needs of a character seen through `window` (pixels from the
// pen position on the baseline, y downwards): its advance and the image of
// the part inside the window, placed as GetGlyph places a whole one. A small
// character comes whole, rendered once and kept; a larger one is rendered
// afresh, only where it meets the window, into `storage` (valid until its
// next use), so that work and memory stay bounded by the window however
// large the font. The part's pixels are those of the whole image there; no
// coverage when the character misses the window.
bool GetGlyphPart(FontHandle font, char32_t codePoint, const Rect& window, GlyphImage* out,
                  std::vector<uint8_t>* storage);
// Advances in pixels of the characters first to last (out holds last - first
// + 1 entries), as text drawn with the font moves on by them: a character the
// face lacks advances by its missing-character glyph, a control character by
// 0. False for an empty range or when no face can be loaded.
bool GetCharWidths(FontHandle font, char32_t first, char32_t last, int32_t* out);
// What the glyph renderer has done since the process started: characters
// rendered, the coverage pixels they made, and the pixels the fonts' caches
// hold now. Tests and benchmarks read the difference around a drawing.
struct GlyphWork {
    uint64_t renders = 0;
    uint64_t pixels = 0;
    uint64_t cachedPixels = 0;
};
GlyphWork GetGlyphWork();
// Whether the font draws with grey edges (its quality is not non-antialiased).
bool FontIsAntialiased(FontHandle font);
// The file of the face chosen for the font (for diagnostics); empty when none.
std::string FontFaceFile(FontHandle font);

} // namespace plat
