/*
 * Turns font descriptions into sized FreeType faces and serves their metrics, advances and
 * coverage images to the text code. A handle resolves to a Font, and on first use Realise finds a
 * file through fontconfig, opens it and works out the metrics and line positions. Small characters
 * are rendered whole and cached per font, while large ones are measured once and rendered only
 * where a window shows them. Faces are shared between fonts, so a font's own FT_Size must be
 * activated before each load. The functions that realise fonts or load characters hold one
 * process-wide mutex.
 */
#include "platform/draw/fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H
#include FT_OUTLINE_H
#include FT_SIZES_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "platform/base/utf.h"
#include "platform/draw/draw_internal.h"

namespace plat {

namespace {

constexpr const char* kDefaultFamily = "DejaVu Sans";
constexpr const char* kFallbackFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int32_t kDefaultCellHeight = 16;
constexpr double kMaxEmPixels = 2048.0; // bounds glyph memory for absurd heights
// Characters of at most this many pixels are rendered once, whole, and kept;
// larger ones are rendered afresh each time, only where they are seen.
constexpr int64_t kWholeGlyphPixels = 128 * 128;

// An empty file means that nothing was found. The two flags tell Realise whether bold or slant
// still has to be imitated.
struct FaceChoice {
    std::string file;
    int index = 0;
    bool bold = false;   // the face itself is bold
    bool italic = false; // the face itself slants
};

// image.coverage points into the vector beside it, so whoever moves or copies this must point it
// at the new buffer, as WholeGlyph does.
struct CachedGlyph {
    GlyphImage image;
    std::vector<uint8_t> coverage;
};

// A character loaded but not kept rendered: its advance and the box its ink
// may cover (pixels from the pen position on the baseline, y downwards).
struct MeasuredGlyph {
    int32_t advance = 0;
    Rect box;
    bool whole = false; // small, or not an outline: rendered whole and kept
};

// GetGlyphWork's counts, kept under the system lock.
GlyphWork work;

// Process-wide FreeType state. Held through pointers that are never freed, so
// that the faces stay reachable to the end of the process.
struct FontSystem {
    std::mutex mutex;
    FT_Library library = nullptr;
    bool fontconfigReady = false;
    // Set when FreeType cannot be started; it is never cleared, so later calls fail at once.
    bool broken = false;
    std::map<std::string, FT_Face> faces;         // by "file#index"
    std::map<std::string, FaceChoice> choices;    // by "family#weight#italic"
};

// Creating a function-local static is thread-safe in C++, so the mutex inside can be reached
// without another lock.
FontSystem& System() {
    static FontSystem* system = new FontSystem;
    return *system;
}

// The face and size a font object is drawn with, made on first use.
struct Realised {
    // The face is borrowed from FontSystem::faces and may serve several fonts. The size belongs to
    // this object alone and goes with it.
    FT_Face face = nullptr;
    FT_Size size = nullptr;
    std::string file;
    bool antialiased = true;
    bool emboldenExtra = false;
    bool slant = false;
    FT_Pos emboldenStrength = 0; // 26.6
    TextMetrics metrics;
    FontLines lines;
    // A character is looked up here first. One that GetGlyphPart renders whole leaves `measured`
    // and stays here until the font goes.
    std::unordered_map<char32_t, CachedGlyph> glyphs;
    std::unordered_map<char32_t, MeasuredGlyph> measured;

    // Runs with the system lock held, since it changes the shared counts and the face's list of
    // sizes. The size is null when Realise gave up before making one.
    ~Realised() {
        for (const auto& [code, glyph] : glyphs) work.cachedPixels -= glyph.coverage.size();
        if (size) FT_Done_Size(size);
    }
};

} // namespace

// What a FontHandle points to. The description is kept from creation; the face and caches come
// with the first use.
struct Font {
    LogFontW description;
    std::unique_ptr<Realised> realised;
    // Keeps a font that could not be set up from searching and opening files again on every call.
    bool realiseFailed = false;
    // Counts RetainFont calls not yet matched by ReleaseFont. While it is above zero DeleteFont
    // only marks the font.
    int selections = 0;
    bool deletePending = false;
};

namespace {

Font& DefaultFont() {
    static Font* font = [] {
        Font* f = new Font;
        f->description.height = kDefaultCellHeight;
        f->description.weight = kWeightNormal;
        return f;
    }();
    return *font;
}

// Only a FreeType failure is fatal. Without fontconfig ChooseFace finds nothing and Realise falls
// back to the fixed file.
bool EnsureLibrary(FontSystem& sys) {
    if (sys.broken) return false;
    if (!sys.library && FT_Init_FreeType(&sys.library) != 0) {
        sys.library = nullptr;
        sys.broken = true;
        return false;
    }
    if (!sys.fontconfigReady) {
        sys.fontconfigReady = FcInit() == FcTrue;
        // Registered once at most, because this branch is not entered again after the flag is
        // true.
        if (sys.fontconfigReady) std::atexit([] { FcFini(); });
    }
    return true;
}

// Each combination of family, weight and slant is searched once, as a fontconfig match is slow
// compared with a map lookup.
FaceChoice ChooseFace(FontSystem& sys, const std::string& family, int32_t weight, bool italic) {
    std::string key = family + "#" + std::to_string(weight) + "#" + (italic ? "1" : "0");
    auto found = sys.choices.find(key);
    if (found != sys.choices.end()) return found->second;

    FaceChoice choice;
    if (sys.fontconfigReady) {
        if (FcPattern* pattern = FcPatternCreate()) {
            FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
            // Fontconfig has a weight scale of its own: 400 becomes 80 and 700 becomes 200.
            FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
            FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
            FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
            // Fontconfig expects both substitutions before a match: this one applies the
            // configured rules and aliases, the next fills in defaults.
            FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
            FcDefaultSubstitute(pattern);
            FcResult result = FcResultNoMatch;
            // A match is the nearest font, not an exact one, so an unknown family normally still
            // yields a file. The weight and slant found must therefore be read back.
            if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
                FcChar8* file = nullptr;
                // The string belongs to the match, so it is copied before the pattern is
                // destroyed.
                if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
                    choice.file = reinterpret_cast<const char*>(file);
                    int index = 0, matchedWeight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
                    if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch) choice.index = index;
                    FcPatternGetInteger(match, FC_WEIGHT, 0, &matchedWeight);
                    FcPatternGetInteger(match, FC_SLANT, 0, &slant);
                    choice.bold = matchedWeight >= FC_WEIGHT_DEMIBOLD;
                    choice.italic = slant != FC_SLANT_ROMAN;
                }
                FcPatternDestroy(match);
            }
            FcPatternDestroy(pattern);
        }
    }
    // An empty choice is stored as well, so a failed search is not repeated.
    sys.choices[key] = choice;
    return choice;
}

FT_Face OpenFace(FontSystem& sys, const std::string& file, int index) {
    std::string key = file + "#" + std::to_string(index);
    auto found = sys.faces.find(key);
    if (found != sys.faces.end()) return found->second;
    FT_Face face = nullptr;
    // Realise sets arbitrary sizes and needs outlines that scale, so a bitmap-only face counts as
    // a failure and is closed.
    if (FT_New_Face(sys.library, file.c_str(), index, &face) != 0 || !FT_IS_SCALABLE(face)) {
        if (face) FT_Done_Face(face);
        face = nullptr;
    }
    sys.faces[key] = face; // a failure is remembered too
    return face;
}

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
int32_t Round(double v) { return static_cast<int32_t>(std::lround(v)); }

// Faces that dialog templates name and that no system here installs: each
// stands for the default face.
std::string MappedFamily(std::string family) {
    static constexpr const char* kDialogFaces[] = {"helv", "tahoma", "ms sans serif", "ms shell dlg"};
    std::string folded = family;
    // The cast to unsigned char matters: tolower is undefined for negative values, which the bytes
    // of non-ASCII UTF-8 can be.
    for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* name : kDialogFaces)
        if (folded == name) return kDefaultFamily;
    // The family is returned in its original case; only the comparison used the folded copy.
    return family.empty() ? std::string(kDefaultFamily) : family;
}

// Chooses and sizes the face of a font; called with the system lock held.
Realised* Realise(FontSystem& sys, Font& font) {
    if (font.realised) return font.realised.get();
    if (font.realiseFailed || !EnsureLibrary(sys)) return nullptr;
    const LogFontW& d = font.description;

    std::string family =
        MappedFamily(Utf16ToUtf8(std::u16string_view(d.faceName, std::char_traits<char16_t>::length(d.faceName))));
    // A weight of zero or less means unspecified and becomes normal.
    int32_t weight = d.weight <= 0 ? kWeightNormal : std::min<int32_t>(d.weight, 1000);
    bool italic = d.italic != 0;

    FaceChoice choice = ChooseFace(sys, family, weight, italic);
    FT_Face face = choice.file.empty() ? nullptr : OpenFace(sys, choice.file, choice.index);
    // The second try asks for the default family in the same weight and slant, and the third opens
    // the fixed file directly. That last choice is marked neither bold nor italic, so both are
    // imitated if asked for.
    if (!face) {
        choice = ChooseFace(sys, kDefaultFamily, weight, italic);
        face = choice.file.empty() ? nullptr : OpenFace(sys, choice.file, choice.index);
    }
    if (!face) {
        choice = FaceChoice{kFallbackFile, 0, false, false};
        face = OpenFace(sys, choice.file, 0);
    }
    if (!face) {
        font.realiseFailed = true;
        return nullptr;
    }

    auto r = std::make_unique<Realised>();
    r->face = face;
    r->file = choice.file;
    r->antialiased = d.quality != kQualityNonAntialiased;
    r->slant = italic && !choice.italic;
    // The face is shared, so each font gets its own size object; setting the size on the face
    // alone would change other fonts.
    if (FT_New_Size(face, &r->size) != 0) {
        r->size = nullptr;
        font.realiseFailed = true;
        return nullptr;
    }
    // FT_Set_Char_Size below acts on the active size, so this font's must be made active first.
    FT_Activate_Size(r->size);

    const double upem = face->units_per_EM > 0 ? face->units_per_EM : 2048;
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    // FreeType gives the descender as negative below the baseline, so it is negated to a positive
    // extent. The OS/2 table's Windows values replace the pair when they are present.
    double cellAscent = face->ascender, cellDescent = -face->descender;
    if (os2 && os2->usWinAscent + os2->usWinDescent > 0) {
        cellAscent = os2->usWinAscent;
        cellDescent = os2->usWinDescent;
    }
    // A face without usable extents gets a cell of one em, split 80 to 20, which also keeps the
    // division below from dividing by zero.
    if (cellAscent + cellDescent <= 0) {
        cellAscent = upem * 0.8;
        cellDescent = upem * 0.2;
    }

    // Height: negative = character (em) height, positive = cell height.
    // Heights are bounded, so that the metrics and every sum of them that
    // text layout makes stay in range.
    const int32_t height = std::clamp(d.height, -kMaxFontHeight, kMaxFontHeight);
    int32_t cell = 0;
    double em;
    if (height < 0) {
        em = -static_cast<double>(height);
    } else {
        cell = height == 0 ? kDefaultCellHeight : height;
        // A cell height covers ascent and descent, so the em is usually smaller: 16 pixels with
        // 2048 units per em and a cell of 2384 units give about 13.74. A height of -16 gives an em
        // of exactly 16.
        em = cell * upem / (cellAscent + cellDescent);
    }
    em = std::clamp(em, 1.0, kMaxEmPixels);
    double emX = em;
    double naturalAverage = os2 && os2->xAvgCharWidth > 0 ? os2->xAvgCharWidth * em / upem : em / 2;
    // A requested width stretches only the horizontal size. With an em of 16 and a natural average
    // of 8, a width of 4 gives an emX of 8.
    if (d.width > 0 && naturalAverage > 0) emX = std::clamp(em * d.width / naturalAverage, 1.0, kMaxEmPixels);

    // Sizes are in 1/64 point, and at 72 dpi a point is a pixel, so 13.74 pixels are passed as
    // about 880.
    if (FT_Set_Char_Size(face, static_cast<FT_F26Dot6>(std::lround(emX * 64)),
                         static_cast<FT_F26Dot6>(std::lround(em * 64)), 72, 72) != 0) {
        font.realiseFailed = true;
        return nullptr;
    }

    TextMetrics& m = r->metrics;
    m.ascent = Round(cellAscent * em / upem);
    // For a cell height the descent is the remainder, so that the two add up to exactly the height
    // asked for. Rounded separately, 12.5 and 3.5 would become 13 and 4, one pixel too many.
    if (cell > 0) {
        m.ascent = std::min(m.ascent, cell);
        m.descent = cell - m.ascent;
    } else {
        m.descent = Round(cellDescent * em / upem);
    }
    m.height = m.ascent + m.descent;
    m.internalLeading = std::max(0, m.height - Round(em));
    // face->height is the distance between baselines, so what exceeds ascender minus descender is
    // the gap between lines. A negative gap is reported as 0.
    double lineGap = face->height - (face->ascender - face->descender);
    m.externalLeading = std::max(0, Round(lineGap * em / upem));
    m.averageCharWidth = std::max(1, Round(os2 && os2->xAvgCharWidth > 0 ? os2->xAvgCharWidth * emX / upem : emX / 2));
    m.maxCharWidth = std::max(m.averageCharWidth, Round(face->max_advance_width * emX / upem));
    m.weight = weight;
    m.italic = d.italic ? 1 : 0;
    m.underlined = d.underline ? 1 : 0;
    m.struckOut = d.strikeOut ? 1 : 0;

    // Imitates bold when the matched face is lighter than asked for. The strength is 1/24 em but
    // at least half a pixel (32 in 26.6): an em of 24 gives 64, one pixel. The widths grow by the
    // same amount, rounded.
    if (weight >= 600 && !choice.bold) {
        r->emboldenExtra = true;
        r->emboldenStrength = std::max<FT_Pos>(32, static_cast<FT_Pos>(em * 64 / 24));
        m.averageCharWidth += static_cast<int32_t>((r->emboldenStrength + 32) >> 6);
        m.maxCharWidth += static_cast<int32_t>((r->emboldenStrength + 32) >> 6);
    }

    // The characters the face maps, within the basic plane.
    FT_UInt glyphIndex = 0;
    FT_ULong code = FT_Get_First_Char(face, &glyphIndex);
    if (glyphIndex != 0 && code <= 0xFFFF) {
        m.firstChar = static_cast<char16_t>(code);
        m.lastChar = m.firstChar;
        // Characters come in ascending order and the index turns 0 after the last one. The walk
        // also stops at the first code that does not fit in char16_t.
        while (glyphIndex != 0 && code <= 0xFFFF) {
            m.lastChar = static_cast<char16_t>(code);
            code = FT_Get_Next_Char(face, code, &glyphIndex);
        }
    }
    // usDefaultChar exists only from version 2 of the table on. It is used only if the face has a
    // glyph for it; otherwise U+FFFD or, failing that, '?' is used.
    if (os2 && os2->version >= 2 && os2->usDefaultChar >= 0x20 && FT_Get_Char_Index(face, os2->usDefaultChar) != 0)
        m.defaultChar = static_cast<char16_t>(os2->usDefaultChar);
    else
        m.defaultChar = FT_Get_Char_Index(face, 0xFFFD) != 0 ? u'\uFFFD' : u'?';

    FontLines& l = r->lines;
    l.underlineThickness = std::max(1, Round(face->underline_thickness * em / upem));
    // FreeType gives the middle of the underline as negative below the baseline, so it is negated
    // and half the thickness taken off to get the top row. The offset stays at least 1 and, where
    // there is room, inside the descent. The inner max keeps the upper bound from falling below
    // the lower, which std::clamp does not allow.
    l.underlineOffset = std::clamp(Round(-face->underline_position * em / upem - l.underlineThickness / 2.0), 1,
                                   std::max(1, m.descent - l.underlineThickness));
    if (os2 && os2->yStrikeoutSize > 0) {
        l.strikeThickness = std::max(1, Round(os2->yStrikeoutSize * em / upem));
        // The table's position counts upwards and the offsets count downwards, hence the sign.
        l.strikeOffset = -Round(os2->yStrikeoutPosition * em / upem);
    } else {
        l.strikeThickness = l.underlineThickness;
        l.strikeOffset = -m.ascent / 3;
    }

    // Stored only after every step succeeded, so a half-built Realised is never seen.
    font.realised = std::move(r);
    return font.realised.get();
}

// Gives null handles a real font, so the callers need no case of their own for them.
Font& Resolve(FontHandle font) { return font ? *font : DefaultFont(); }

bool IsControl(char32_t codePoint) { return codePoint < 0x20 || codePoint == 0x7F; }

// Loads a character into the face's slot as it is drawn (emboldened and
// slanted as the font asks); null when it cannot be loaded.
FT_GlyphSlot LoadOutline(Realised& r, char32_t codePoint, FT_Pos* advance) {
    // Another font may have used the shared face since, and its size would still be active.
    FT_Activate_Size(r.size);
    // A character that the face lacks gives index 0, whose glyph is the face's own mark for
    // missing characters.
    FT_UInt index = FT_Get_Char_Index(r.face, codePoint);
    FT_Int32 flags = FT_LOAD_NO_BITMAP | (r.antialiased ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO);
    if (FT_Load_Glyph(r.face, index, flags) != 0) return nullptr;
    // The face has one slot, and the next load overwrites it, so callers must finish with it
    // before loading again.
    FT_GlyphSlot slot = r.face->glyph;
    *advance = slot->advance.x;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        if (r.emboldenExtra) {
            // Thickens horizontally only, so the character keeps its height, and the advance grows
            // to match.
            FT_Outline_EmboldenXY(&slot->outline, r.emboldenStrength, 0);
            *advance += r.emboldenStrength;
        }
        if (r.slant) {
            // A point 10 pixels above the baseline moves 2 to the right, and one below it moves
            // left. The advance is left as it was.
            FT_Matrix shear{0x10000, 0x3333, 0, 0x10000}; // x += 0.2 y
            FT_Outline_Transform(&slot->outline, &shear);
        }
    }
    return slot;
}

// Rounds 26.6 to the nearest pixel: 416 (6.5 pixels) gives 7.
int32_t PixelAdvance(FT_Pos advance) { return static_cast<int32_t>((advance + 32) >> 6); }

// The whole pixels an outline's ink may touch, y downwards.
Rect OutlineBox(const FT_Outline& outline) {
    FT_BBox cbox;
    FT_Outline_Get_CBox(&outline, &cbox);
    // The shifts round outwards so that no partly covered pixel is lost, and y changes sign. A
    // yMax of 650 gives top -11, and a yMin of -70 gives bottom 2.
    return Rect{static_cast<int32_t>(cbox.xMin >> 6), static_cast<int32_t>(-((cbox.yMax + 63) >> 6)),
                static_cast<int32_t>((cbox.xMax + 63) >> 6), static_cast<int32_t>(-(cbox.yMin >> 6))};
}

bool RenderGlyph(Realised& r, char32_t codePoint, CachedGlyph& out) {
    out = CachedGlyph{};
    if (IsControl(codePoint)) return true; // control characters take no room
    FT_Pos advance = 0;
    FT_GlyphSlot slot = LoadOutline(r, codePoint, &advance);
    if (!slot) return false;
    if (FT_Render_Glyph(slot, r.antialiased ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) != 0) return false;

    const FT_Bitmap& bm = slot->bitmap;
    GlyphImage& g = out.image;
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    g.width = static_cast<int32_t>(bm.width);
    g.rows = static_cast<int32_t>(bm.rows);
    g.advance = PixelAdvance(advance);
    // Zeroed first, so a bitmap in a pixel mode not handled below comes out blank.
    out.coverage.assign(static_cast<size_t>(g.width) * g.rows, 0);
    int pitch = bm.pitch;
    for (int32_t y = 0; y < g.rows; ++y) {
        // With a negative pitch the rows are stored bottom first, so row y is counted from the end
        // of the buffer.
        const uint8_t* row = pitch >= 0 ? bm.buffer + static_cast<ptrdiff_t>(y) * pitch
                                        : bm.buffer + static_cast<ptrdiff_t>(g.rows - 1 - y) * -pitch;
        uint8_t* dst = out.coverage.data() + static_cast<size_t>(y) * g.width;
        for (int32_t x = 0; x < g.width; ++x) {
            if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
                // One bit per pixel, highest bit first: x = 10 is bit 5 of byte 1. It is widened
                // to 0 or 255 so that drawing handles a single format.
                dst[x] = (row[x >> 3] >> (7 - (x & 7)) & 1) ? 255 : 0;
            } else if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
                dst[x] = bm.num_grays == 256 ? row[x] : static_cast<uint8_t>(row[x] * 255 / std::max(1, bm.num_grays - 1));
            }
        }
    }
    g.coverage = out.coverage.empty() ? nullptr : out.coverage.data();
    ++work.renders;
    work.pixels += out.coverage.size();
    return true;
}

// A character's whole image from the font's cache, rendered and kept on its
// first use; null when it cannot be rendered.
const CachedGlyph* WholeGlyph(Realised& r, char32_t codePoint) {
    auto found = r.glyphs.find(codePoint);
    if (found == r.glyphs.end()) {
        CachedGlyph glyph;
        // A failure is not stored, so the next call tries again.
        if (!RenderGlyph(r, codePoint, glyph)) return nullptr;
        found = r.glyphs.emplace(codePoint, std::move(glyph)).first;
        work.cachedPixels += found->second.coverage.size();
        // The vector's buffer moved with the node's value: point at it again.
        found->second.image.coverage = found->second.coverage.empty() ? nullptr : found->second.coverage.data();
    }
    // Elements of an unordered_map stay in place when it grows, and none is erased from this one,
    // so the pointer holds until the font is destroyed.
    return &found->second;
}

// A character not kept rendered: its advance and ink box, loaded once
// without being rendered.
const MeasuredGlyph* Measure(Realised& r, char32_t codePoint) {
    auto found = r.measured.find(codePoint);
    if (found != r.measured.end()) return &found->second;
    MeasuredGlyph m;
    // A control character keeps a zero advance and the default box, so it never reaches FreeType.
    if (!IsControl(codePoint)) {
        FT_Pos advance = 0;
        FT_GlyphSlot slot = LoadOutline(r, codePoint, &advance);
        if (!slot) return nullptr;
        m.advance = PixelAdvance(advance);
        if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
            m.box = OutlineBox(slot->outline);
            // The product is made in 64 bits, as the sides of a large outline could overflow 32. A
            // box of exactly 128 by 128 still counts as small.
            m.whole = int64_t{m.box.Width()} * m.box.Height() <= kWholeGlyphPixels;
        } else {
            // Anything but an outline cannot be rendered in parts, so it is kept whole at any
            // size.
            m.whole = true;
        }
    }
    return &r.measured.emplace(codePoint, m).first->second;
}

// Renders the part of a character inside `part` (a part of its box, pixels
// from the pen position, y downwards) into `storage`.
bool RenderPart(FontSystem& sys, Realised& r, char32_t codePoint, const Rect& part, GlyphImage* out,
                std::vector<uint8_t>* storage) {
    // The outline is loaded again, because the slot may have been overwritten since Measure and
    // the translation below changes it.
    FT_Pos advance = 0;
    FT_GlyphSlot slot = LoadOutline(r, codePoint, &advance);
    if (!slot || slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;
    const int32_t width = part.Width(), rows = part.Height();
    // The part's bottom-left corner to the origin: the bitmap's last row is
    // the one just above y = 0, and its pixels lie on the whole-pixel grid
    // of the glyph's own rendering, so they match that rendering's there.
    FT_Outline_Translate(&slot->outline, -static_cast<FT_Pos>(part.left) * 64, static_cast<FT_Pos>(part.bottom) * 64);
    FT_Bitmap bitmap;
    FT_Bitmap_Init(&bitmap);
    bitmap.width = static_cast<unsigned>(width);
    bitmap.rows = static_cast<unsigned>(rows);
    std::vector<uint8_t> bits;
    // Antialiased output goes straight into the caller's storage. Monochrome output is packed
    // eight pixels to a byte, so it goes through `bits` and is unpacked afterwards; a width of 10
    // needs 2 bytes a row.
    if (r.antialiased) {
        storage->assign(static_cast<size_t>(width) * rows, 0);
        bitmap.pitch = width;
        bitmap.buffer = storage->data();
        bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
        bitmap.num_grays = 256;
    } else {
        bitmap.pitch = (width + 7) / 8;
        bits.assign(static_cast<size_t>(bitmap.pitch) * rows, 0);
        bitmap.buffer = bits.data();
        bitmap.pixel_mode = FT_PIXEL_MODE_MONO;
        bitmap.num_grays = 2;
    }
    if (FT_Outline_Get_Bitmap(sys.library, &slot->outline, &bitmap) != 0) return false;
    if (!r.antialiased) {
        storage->assign(static_cast<size_t>(width) * rows, 0);
        for (int32_t y = 0; y < rows; ++y)
            for (int32_t x = 0; x < width; ++x)
                if (bits[static_cast<size_t>(y) * bitmap.pitch + (x >> 3)] >> (7 - (x & 7)) & 1)
                    (*storage)[static_cast<size_t>(y) * width + x] = 255;
    }
    out->left = part.left;
    // part.top is negative above the baseline, while a GlyphImage counts its top upwards: -11
    // becomes 11.
    out->top = -part.top;
    out->width = width;
    out->rows = rows;
    out->advance = PixelAdvance(advance);
    // The image borrows the caller's storage and is good only until that is next changed, for
    // instance by another large character.
    out->coverage = storage->data();
    ++work.renders;
    work.pixels += static_cast<uint64_t>(width) * rows;
    return true;
}

} // namespace

// Only copies the description; files are searched and opened when the font is first measured or
// drawn. The result is null when memory runs out.
FontHandle CreateFontIndirect(const LogFontW* description) {
    if (!description) return nullptr;
    Font* font = new (std::nothrow) Font;
    if (font) {
        font->description = *description;
        font->description.faceName[31] = 0; // a face name that fills all 32 units is cut to 31
    }
    return font;
}

void DeleteFont(FontHandle font) {
    if (!font) return;
    // A font still selected is only marked here, and the last ReleaseFont deletes it.
    if (font->selections > 0) {
        font->deletePending = true;
        return;
    }
    // The lock is needed because destroying the Realised changes the shared counts and releases a
    // size of a shared face.
    std::lock_guard<std::mutex> lock(System().mutex);
    delete font;
}

bool GetFontDescription(FontHandle font, LogFontW* out) {
    if (!font || !out) return false;
    *out = font->description;
    return true;
}

bool GetFontMetrics(FontHandle font, TextMetrics* out) {
    if (!out) return false;
    FontSystem& sys = System();
    std::lock_guard<std::mutex> lock(sys.mutex);
    Realised* r = Realise(sys, Resolve(font));
    if (!r) return false;
    *out = r->metrics;
    return true;
}

bool GetFontLines(FontHandle font, FontLines* out) {
    if (!out) return false;
    FontSystem& sys = System();
    std::lock_guard<std::mutex> lock(sys.mutex);
    Realised* r = Realise(sys, Resolve(font));
    if (!r) return false;
    *out = r->lines;
    return true;
}

// Renders and keeps the whole character however large it is; the image points into the font's
// cache. GetGlyphPart avoids that cost for large ones.
bool GetGlyph(FontHandle font, char32_t codePoint, GlyphImage* out) {
    if (!out) return false;
    FontSystem& sys = System();
    std::lock_guard<std::mutex> lock(sys.mutex);
    Realised* r = Realise(sys, Resolve(font));
    if (!r) return false;
    const CachedGlyph* glyph = WholeGlyph(*r, codePoint);
    if (!glyph) return false;
    *out = glyph->image;
    return true;
}

bool GetGlyphAdvance(FontHandle font, char32_t codePoint, int32_t* advance) {
    if (!advance) return false;
    FontSystem& sys = System();
    std::lock_guard<std::mutex> lock(sys.mutex);
    Realised* r = Realise(sys, Resolve(font));
    if (!r) return false;
    // The rendered cache comes first, since a character kept there may have no measured entry any
    // more.
    if (auto whole = r->glyphs.find(codePoint); whole != r->glyphs.end()) {
        *advance = whole->second.image.advance;
        return true;
    }
    const MeasuredGlyph* m = Measure(*r, codePoint);
    if (!m) return false;
    *advance = m->advance;
    return true;
}

// Three cases: a cached character is returned whole, a small one is rendered whole and cached, and
// a large one gets just the part of its box inside the window. The caller must therefore position
// by the image's own left and top, not by the window.
bool GetGlyphPart(FontHandle font, char32_t codePoint, const Rect& window, GlyphImage* out,
                  std::vector<uint8_t>* storage) {
    if (!out || !storage) return false;
    FontSystem& sys = System();
    std::lock_guard<std::mutex> lock(sys.mutex);
    Realised* r = Realise(sys, Resolve(font));
    if (!r) return false;
    if (auto whole = r->glyphs.find(codePoint); whole != r->glyphs.end()) {
        *out = whole->second.image;
        return true;
    }
    const MeasuredGlyph* m = Measure(*r, codePoint);
    if (!m) return false;
    if (m->whole) {
        const CachedGlyph* glyph = WholeGlyph(*r, codePoint);
        if (!glyph) return false;
        // m points into the erased entry, so it must not be used after this. The erase waits until
        // the whole image is there.
        r->measured.erase(codePoint); // the image tells the same now
        *out = glyph->image;
        return true;
    }
    *out = GlyphImage{};
    out->advance = m->advance;
    const Rect box = m->box;
    const Rect part{std::max(window.left, box.left), std::max(window.top, box.top), std::min(window.right, box.right),
                    std::min(window.bottom, box.bottom)};
    // Nothing to show is a success: the advance is set, and the caller skips an image without
    // coverage.
    if (part.IsEmpty()) return true;
    return RenderPart(sys, *r, codePoint, part, out, storage);
}

// out needs last - first + 1 entries. When a character cannot be loaded, the entries before it
// have already been written.
bool GetCharWidths(FontHandle font, char32_t first, char32_t last, int32_t* out) {
    if (!out || last < first) return false;
    FontSystem& sys = System();
    std::lock_guard<std::mutex> lock(sys.mutex);
    Realised* r = Realise(sys, Resolve(font));
    if (!r) return false;
    for (char32_t c = first;; ++c) {
        // A glyph drawn before has its advance; otherwise it is loaded as the
        // drawing loads it, without being rendered.
        auto found = r->glyphs.find(c);
        if (found != r->glyphs.end()) {
            out[c - first] = found->second.image.advance;
        } else if (c < 0x20 || c == 0x7F) {
            out[c - first] = 0;
        } else {
            FT_Activate_Size(r->size);
            FT_Int32 flags = FT_LOAD_NO_BITMAP | (r->antialiased ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO);
            if (FT_Load_Glyph(r->face, FT_Get_Char_Index(r->face, c), flags) != 0) return false;
            FT_Pos advance = r->face->glyph->advance.x;
            // Adds what LoadOutline adds for imitated bold, so that these widths agree with the
            // drawn ones.
            if (r->face->glyph->format == FT_GLYPH_FORMAT_OUTLINE && r->emboldenExtra) advance += r->emboldenStrength;
            out[c - first] = static_cast<int32_t>((advance + 32) >> 6);
        }
        // Tested after the work and before the increment, so last itself is included and c never
        // passes it.
        if (c == last) break;
    }
    return true;
}

GlyphWork GetGlyphWork() {
    std::lock_guard<std::mutex> lock(System().mutex);
    return work;
}

// Answered from the description alone, so asking does not open the face.
bool FontIsAntialiased(FontHandle font) { return Resolve(font).description.quality != kQualityNonAntialiased; }

// The file may belong to a substitute and not to the family asked for. It is empty when no face
// could be opened.
std::string FontFaceFile(FontHandle font) {
    FontSystem& sys = System();
    std::lock_guard<std::mutex> lock(sys.mutex);
    Realised* r = Realise(sys, Resolve(font));
    return r ? r->file : std::string();
}

namespace {
// A single value that guards no other data, so relaxed ordering is enough.
std::atomic<int32_t> screenPixelsPerInch{96};
} // namespace

int32_t ScreenPixelsPerInch() { return screenPixelsPerInch.load(std::memory_order_relaxed); }
void SetScreenPixelsPerInch(int32_t value) { screenPixelsPerInch.store(value, std::memory_order_relaxed); }

namespace detail {

void RetainFont(FontHandle font) {
    if (font) ++font->selections;
}

void ReleaseFont(FontHandle font) {
    if (!font || font->selections <= 0) return;
    // The count is already zero when DeleteFont runs, so that call really frees the font instead
    // of marking it again.
    if (--font->selections == 0 && font->deletePending) {
        font->deletePending = false;
        DeleteFont(font);
    }
}

} // namespace detail

} // namespace plat
