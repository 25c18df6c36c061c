// Drawing: bitmaps with colour tables, device contexts over bitmaps or any
// pixel target, regions, pens and brushes, blits and stretches with raster
// operations, lines and shapes, text (fonts.h gives the font objects) and the
// system colours. Everything happens in memory, in software.
//
// Conventions:
// - Colours are 0x00BBGGRR words (red in the low byte). A colour whose top byte
//   is 1 names entry (low byte) of a palette: of the target's colour table on
//   indexed targets, else of the palette selected into the device context
//   (black without one, or past its end).
// - Rectangles are {left, top, right, bottom} with right and bottom exclusive.
// - Coordinates given to a device context are logical: device = logical -
//   window origin + viewport origin. Clip regions are in device coordinates.
// - Pixel depths: 1, 4 and 8 bits index a colour table; 15 is 5:5:5 and 16 is
//   5:6:5 in two bytes; 24 is bytes blue, green, red; 32 the same and a fourth
//   byte (left alone by drawing, 0 in new bitmaps).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/base/geometry.h"
#include "platform/draw/fonts.h"
#include "platform/draw/palette.h"

namespace plat {

using Colour = uint32_t;
constexpr Colour kNoColour = 0xFFFFFFFFu; // answer of pixel reads outside the clip

constexpr Colour RgbColour(uint8_t red, uint8_t green, uint8_t blue) {
    return Colour(red) | Colour(green) << 8 | Colour(blue) << 16;
}
constexpr Colour PaletteEntryColour(uint8_t index) { return 0x01000000u | index; }

// ---------------------------------------------------------------- bitmaps

// Compression values of the bitmap header.
enum : uint32_t {
    kBitmapPlain = 0,     // no masks; 16 bits means 5:5:5
    kBitmapBitFields = 3, // masks give the 16-bit (5:5:5 or 5:6:5) or 32-bit layout
};

// The fields of a device-independent bitmap header, as a plain record.
struct BitmapInfoHeader {
    uint32_t size = 40;
    int32_t width = 0;
    int32_t height = 0; // positive: rows stored bottom-up; negative: top-down
    uint16_t planes = 1;
    uint16_t bitCount = 0; // 1, 4, 8, 16, 24 or 32
    uint32_t compression = kBitmapPlain;
    uint32_t sizeImage = 0; // pitch x rows (0 allowed for plain bitmaps)
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t clrUsed = 0; // colour-table entries (0: 2 to the bit count)
    uint32_t clrImportant = 0;
};

// Header, bit-field masks (used with kBitmapBitFields) and colour table.
struct BitmapInfo {
    BitmapInfoHeader header;
    uint32_t masks[3] = {}; // red, green, blue
    RgbQuad colours[256];
    uint16_t paletteIndexes[256] = {}; // read instead of colours with ColourUsage::PaletteIndexes
};

// How a colour table is given: colours, or indexes into the palette selected
// into the device context (resolved when the bitmap is made).
enum class ColourUsage { Colours, PaletteIndexes };

// Row pitch of a bitmap: rows padded to 4 bytes (depth 15 counts as 16 bits).
int32_t BitmapPitch(int32_t width, int32_t bitsPerPixel);

// What a bitmap's pixels look like.
struct BitmapLayout {
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 0;  // 1, 4, 8, 15, 16, 24 or 32
    int32_t pitch = 0;  // bytes per row, positive
    bool bottomUp = false;
    uint8_t* bits = nullptr; // the pixel block (lowest address)
    uint8_t* top = nullptr;  // the first (top) row
    int32_t colourCount = 0; // colour-table entries of indexed depths
};

struct DC;
struct Bitmap;
struct Pen;
struct Brush;
struct Region;
struct Palette; // a logical palette (palette.h)

// A bitmap with its own zeroed pixel block, laid out as the header says (width
// above 0, height not 0, bit count 1/4/8/16/24/32, masks that give 5:5:5, 5:6:5
// or 8:8:8). The colour table of indexed depths comes from the record (clrUsed
// entries, or all) or, for PaletteIndexes, from the palette selected into
// `like`. `bits` receives the pixel block. Null for a layout it cannot take or
// when memory runs out.
Bitmap* NewDibSection(const DC* like, const BitmapInfo& info, ColourUsage usage, uint8_t** bits);
// A top-down bitmap in the format of what `like` draws into (the selected
// bitmap of a memory DC, with its colour table; the pixel target of a target
// DC). Null for sizes below 1 or without a DC.
Bitmap* NewCompatibleBitmap(const DC* like, int32_t width, int32_t height);
bool GetBitmapLayout(const Bitmap* bitmap, BitmapLayout* out);
// Moves a bitmap's pixels to memory of the caller, laid out as before (`bits`
// is the new lowest address): its own block is freed at the first call, and
// the caller keeps the pixels alive for as long as the bitmap. DCs that hold
// the bitmap draw at the new place from their next call. False (nothing
// changed) for null, stock bitmaps and null pixels.
bool SetBitmapBits(Bitmap* bitmap, uint8_t* bits);
// Colour table of an indexed bitmap (or of the bitmap selected into a DC):
// answers the number of entries set or read.
int SetColourTable(Bitmap* bitmap, int first, int count, const RgbQuad* colours);
int SetColourTable(DC* dc, int first, int count, const RgbQuad* colours);
int GetColourTable(const Bitmap* bitmap, int first, int count, RgbQuad* out);
// Deletes the bitmap; while it is selected into a DC it is deleted when
// deselected. False for null and stock objects.
bool DeleteBitmap(Bitmap* bitmap);

// ------------------------------------------------------- device contexts

// Pixels that a device context can draw into, owned by the caller (a window's
// pixels, say). `pixels` is the top row; `pitch` the byte step from one row to
// the next (negative for bottom-up memory). Indexed depths need a colour table.
struct DrawTarget {
    uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t pitch = 0;
    int32_t depth = 32;
    const RgbQuad* colours = nullptr;
    int32_t colourCount = 0;
};

// A memory DC holding a 1 x 1 monochrome bitmap until one is selected; its
// device depth is that of `like` (32 without one).
DC* NewMemoryDC(const DC* like);
// A DC over pixels of the caller; null when the target is unusable.
DC* NewTargetDC(const DrawTarget& target);
// Pixels that may move while a DC is held (a window's, reallocated when it is
// resized): the DC asks for them at every call and draws nothing while
// `describe` answers false. `user` is kept alive by the DC and passed back.
struct TargetSource {
    bool (*describe)(const void* user, DrawTarget* out) = nullptr;
    std::shared_ptr<const void> user;
};
DC* NewSourceDC(TargetSource source);
// DCs over windows' pixels for the window layer (its device-context provider):
// client area or whole window, clipped to the paint rectangle. Idempotent.
void InstallWindowDrawing();
// Points a target DC at other pixels (after a window resize, say).
bool RetargetDC(DC* dc, const DrawTarget& target);
// Deletes the DC; selected objects are released (pending deletions happen).
bool DeleteDeviceContext(DC* dc);
// The pixels the DC draws into now (for a memory DC, its selected bitmap).
bool DescribePixels(const DC* dc, DrawTarget* out);
// Bits per pixel of the device the DC belongs to (a memory DC answers the
// depth of the DC it was made like).
int DeviceDepth(const DC* dc);

// Selection answers the previous object (null on failure). A bitmap can be
// selected into one memory DC at a time and not into a target DC; a null font
// stands for the default font.
Bitmap* Select(DC* dc, Bitmap* bitmap);
Pen* Select(DC* dc, Pen* pen);
Brush* Select(DC* dc, Brush* brush);
FontHandle Select(DC* dc, FontHandle font);
Palette* Select(DC* dc, Palette* palette);
Bitmap* SelectedBitmap(const DC* dc);
Palette* SelectedPalette(const DC* dc);
FontHandle SelectedFont(const DC* dc);

// Origins; each setter answers the previous origin.
Point SetWindowOrigin(DC* dc, int32_t x, int32_t y);
Point GetWindowOrigin(const DC* dc);
Point SetViewportOrigin(DC* dc, int32_t x, int32_t y);
Point GetViewportOrigin(const DC* dc);

// Background mode for text, styled pens: transparent or opaque.
enum : int { kBackTransparent = 1, kBackOpaque = 2 };

// Mix modes: how pens and brushes of shapes combine with the pixels (P the
// pen or brush, D the destination, on the stored pixel values).
enum : int {
    kMixBlack = 1,        // 0
    kMixNotMergePen,      // ~(P | D)
    kMixMaskNotPen,       // ~P & D
    kMixNotCopyPen,       // ~P
    kMixMaskPenNot,       // P & ~D
    kMixNot,              // ~D
    kMixXorPen,           // P ^ D
    kMixNotMaskPen,       // ~(P & D)
    kMixMaskPen,          // P & D
    kMixNotXorPen,        // ~(P ^ D)
    kMixNop,              // D
    kMixMergeNotPen,      // ~P | D
    kMixCopyPen,          // P
    kMixMergePenNot,      // P | ~D
    kMixMergePen,         // P | D
    kMixWhite,            // all ones
};

// Setters answer the previous value; the mode setters answer 0 for a value out
// of range and change nothing.
Colour SetTextColour(DC* dc, Colour colour);
Colour SetBackColour(DC* dc, Colour colour);
int SetBackMode(DC* dc, int mode);
int GetBackMode(const DC* dc);
int SetMixMode(DC* dc, int mode);
int GetMixMode(const DC* dc);
Point MoveTo(DC* dc, int32_t x, int32_t y);
Point CurrentPosition(const DC* dc);

// ---------------------------------------------------------------- regions

enum : int { kRegionError = 0, kRegionEmpty = 1, kRegionSimple = 2, kRegionComplex = 3 };
enum class RegionOp { And, Or, Xor, Diff, Copy };

// A region of rectangles (an empty rectangle gives an empty region).
Region* NewRectRegion(int32_t left, int32_t top, int32_t right, int32_t bottom);
bool SetRectRegion(Region* region, int32_t left, int32_t top, int32_t right, int32_t bottom);
// dest = a op b (b unused for Copy); dest may be a or b. Answers the kind.
int CombineRegions(Region* dest, const Region* a, const Region* b, RegionOp op);
int OffsetRegion(Region* region, int32_t dx, int32_t dy);
// Bounding box; answers the kind.
int RegionBox(const Region* region, Rect* out);
bool RegionContains(const Region* region, int32_t x, int32_t y);
bool RegionsEqual(const Region* a, const Region* b);
bool DeleteRegion(Region* region);

// Clip box in logical coordinates (without a clip region: the whole target);
// answers the kind of the clip.
int GetClipBox(const DC* dc, Rect* out);
// Intersects the clip with a logical rectangle; answers the new kind.
int IntersectClip(DC* dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
// Sets the clip to a copy of the region (device coordinates); null removes it.
int SelectClip(DC* dc, const Region* region);
// Copies the DC's clip region into `out`: 1 when it has one, 0 when it has
// none, -1 on error.
int CopyClip(const DC* dc, Region* out);

// ---------------------------------------------------------- pens, brushes

// Pen styles. Dashes and dots apply to pens 1 pixel wide (their gaps take the
// background colour in opaque mode); wider pens are solid with round ends.
enum : int {
    kPenSolid = 0,
    kPenDash = 1,
    kPenDot = 2,
    kPenDashDot = 3,
    kPenDashDotDot = 4,
    kPenNull = 5,
    kPenInsideFrame = 6, // solid; rectangles and ellipses keep it inside the frame
};

Pen* NewPen(int style, int32_t width, Colour colour); // width below 1 is 1
Brush* NewSolidBrush(Colour colour);
// Hatch styles.
enum : int { kHatchBackDiagonal = 3 }; // lines rising from left to right, 8 pixels apart
// A brush of hatch lines in the colour, laid from the device origin: a pixel
// (x, y) is on a line when (x + y) % 8 is 7. Fills paint the gaps with the
// background colour in opaque mode and leave them alone in transparent mode;
// blits take the hatch colour as a solid pattern. Null for another style.
Brush* NewHatchBrush(int style, Colour colour);
enum class StockPenKind { Black, White, Null };
enum class StockBrushKind { White, LightGrey, Grey, DarkGrey, Black, Null };
Pen* StockPen(StockPenKind kind);       // never deleted
Brush* StockBrush(StockBrushKind kind); // never deleted
bool DeletePen(Pen* pen);
bool DeleteBrush(Brush* brush);

// ----------------------------------------------------------------- pixels

// Sets a pixel (logical coordinates); answers the colour actually stored, or
// kNoColour outside the clip.
Colour SetPixelColour(DC* dc, int32_t x, int32_t y, Colour colour);
// kNoColour outside the clip.
Colour PixelColour(const DC* dc, int32_t x, int32_t y);

// ----------------------------------------------------------------- shapes

// Shapes use the selected pen (outline), brush (interior) and mix mode.
// A line from the current position to (x, y), the end point excluded; the
// current position moves there.
bool LineTo(DC* dc, int32_t x, int32_t y);
bool DrawPolyline(DC* dc, const Point* points, int count);
// The outline of a pen w wide runs along the rectangle's inside edge for w = 1
// and is centred on it (w / 2 outside at the left and top, (w - 1) / 2 at the
// right and bottom) for wider pens; the brush fills what the outline encloses,
// or the whole rectangle with the null pen.
bool DrawRectangle(DC* dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
bool DrawEllipse(DC* dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
// How polygons are filled: the alternate (even-odd) rule, or the winding
// (non-zero) rule. The setter answers the previous mode, 0 for a bad one.
enum : int { kFillAlternate = 1, kFillWinding = 2 };
int SetPolygonFillMode(DC* dc, int mode);
int GetPolygonFillMode(const DC* dc);
// Closed polygon; interior by the DC's fill mode (alternate at first).
bool DrawPolygon(DC* dc, const Point* points, int count);
// Fills the rectangle with the brush (the mix mode is not used).
bool FillRectWith(DC* dc, const Rect& rect, Brush* brush);
// Inverts every other pixel of the rectangle's 1-pixel frame; a second call
// takes it away.
bool DrawFocusRect(DC* dc, const Rect& rect);

// ------------------------------------------------------ blits and stretches

// Raster operations of blits: the truth table over pattern (selected brush),
// source and destination sits in bits 16 to 23; the low 16 bits are ignored.
enum : uint32_t {
    kRopBlackness = 0x000000,
    kRopNotSourceErase = 0x110000, // ~(S | D)
    kRopNotSourceCopy = 0x330000,  // ~S
    kRopSourceErase = 0x440000,    // S & ~D
    kRopDestInvert = 0x550000,     // ~D
    kRopPatternInvert = 0x5A0000,  // P ^ D
    kRopSourceInvert = 0x660000,   // S ^ D
    kRopSourceAnd = 0x880000,      // S & D
    kRopMergePaint = 0xBB0000,     // ~S | D
    kRopMergeCopy = 0xC00000,      // P & S
    kRopSourceCopy = 0xCC0000,     // S
    kRopSourcePaint = 0xEE0000,    // S | D
    kRopPatternCopy = 0xF00000,    // P
    kRopPatternPaint = 0xFB0000,   // P | ~S | D
    kRopWhiteness = 0xFF0000,
};

// Copies w x h pixels from (sx, sy) of `src` to (x, y) of `dst`, converting
// between formats through colours (nearest entry on indexed targets). Only the
// destination's clip applies; parts outside the source are left alone. `src`
// may be null for operations that do not read it.
bool Blit(DC* dst, int32_t x, int32_t y, int32_t w, int32_t h, const DC* src, int32_t sx, int32_t sy,
          uint32_t rop);
// The same from a source rectangle of another size (nearest pixel; a negative
// width or height on one side mirrors).
bool StretchBlit(DC* dst, int32_t x, int32_t y, int32_t w, int32_t h, const DC* src, int32_t sx,
                 int32_t sy, int32_t sw, int32_t sh, uint32_t rop);
// Stretches the rectangle (sx, sy, sw, sh) of caller's bits laid out by `info`
// (rows counted from the bottom for a bottom-up layout, as the layout stores
// them) onto the DC. Answers the number of source rows, 0 on failure.
int DrawBitmapBits(DC* dst, int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx, int32_t sy,
                   int32_t sw, int32_t sh, const uint8_t* bits, const BitmapInfo& info,
                   ColourUsage usage, uint32_t rop);
// Reads rows of a bitmap in the layout `info` asks for (bit count 1/4/8/16/24/32, plain or bit fields, height
// sign for the row order). With null bits only the header (size image) and, for
// indexed bitmaps of the asked depth, the colour table are filled. For indexed
// layouts of another depth the colour table in `info` is the one matched
// against. A bit count of 0 asks for the bitmap's own layout (header, masks
// and table filled, nothing copied). Scan lines are counted from the bottom for bottom-up layouts; answers
// the rows written.
int ReadBitmapBits(const Bitmap* bitmap, int32_t startScan, int32_t scanCount, uint8_t* bits,
                   BitmapInfo* info);

// ------------------------------------------------------------------- text

// Draw-text format bits.
enum : uint32_t {
    kTextLeft = 0x0,
    kTextCentre = 0x1,
    kTextRight = 0x2,
    kTextTop = 0x0,
    kTextVCentre = 0x4, // single line only
    kTextBottom = 0x8,  // single line only
    kTextWordBreak = 0x10,
    kTextSingleLine = 0x20,
    kTextExpandTabs = 0x40,
    kTextTabStop = 0x80, // bits 8-15 are the tab length (without params), not flags
    kTextNoClip = 0x100,
    kTextExternalLeading = 0x200,
    kTextCalcRect = 0x400,
    kTextNoPrefix = 0x800,
};

// Extra values of a draw-text call.
struct TextBoxParams {
    int32_t tabLength = 8;   // in average character widths
    int32_t leftMargin = 0;  // pixels
    int32_t rightMargin = 0; // pixels
    uint32_t lengthDrawn = 0; // out: characters processed
};

// Draws (or with kTextCalcRect only measures, widening or narrowing the
// rectangle to the widest line and setting its bottom) text in the rectangle
// with the selected font, text colour and background mode. Line breaks (CR,
// LF, CR LF) start new lines unless single line; word break wraps at spaces; '&'
// underlines the next character and "&&" is '&' unless no-prefix. Answers the
// height of the text (for single-line vertical centring or bottom alignment,
// the offset from the rectangle's top to the text's bottom), 0 on failure.
int DrawTextBox(DC* dc, std::u16string_view text, Rect* rect, uint32_t format,
                TextBoxParams* params = nullptr);

// Text alignment of DrawTextAt.
enum : uint32_t {
    kAlignLeft = 0,
    kAlignUpdatePosition = 1, // draw at the current position and move it on
    kAlignRight = 2,
    kAlignCentre = 6,
    kAlignTop = 0,
    kAlignBottom = 8,
    kAlignBaseline = 24,
};
// Options of DrawTextAt.
enum : uint32_t { kTextOutOpaque = 2, kTextOutClipped = 4 };
uint32_t SetTextAlign(DC* dc, uint32_t align); // answers the previous alignment
uint32_t GetTextAlign(const DC* dc);
// One line of text at (x, y) by the DC's alignment; kTextOutOpaque fills the
// rectangle with the background colour, kTextOutClipped clips to it.
bool DrawTextAt(DC* dc, int32_t x, int32_t y, uint32_t options, const Rect* rect, std::u16string_view text);
// Size of one line of text in the selected font.
bool MeasureText(const DC* dc, std::u16string_view text, Size* out);
bool GetTextMetrics(const DC* dc, TextMetrics* out);

// --------------------------------------------------------- system colours

enum : int {
    kSysScrollBar = 0,
    kSysDesktop = 1,
    kSysActiveCaption = 2,
    kSysInactiveCaption = 3,
    kSysMenu = 4,
    kSysWindow = 5,
    kSysWindowFrame = 6,
    kSysMenuText = 7,
    kSysWindowText = 8,
    kSysCaptionText = 9,
    kSysActiveBorder = 10,
    kSysInactiveBorder = 11,
    kSysAppWorkspace = 12,
    kSysHighlight = 13,
    kSysHighlightText = 14,
    kSysButtonFace = 15,
    kSysButtonShadow = 16,
    kSysGreyText = 17,
    kSysButtonText = 18,
    kSysInactiveCaptionText = 19,
    kSysButtonHighlight = 20,
    kSysDarkShadow = 21,
    kSysLight = 22,
    kSysInfoText = 23,
    kSysInfoBack = 24,
    // 25 is not used
    kSysHotLight = 26,
    kSysActiveCaptionGradient = 27,
    kSysInactiveCaptionGradient = 28,
    kSysMenuHighlight = 29,
    kSysMenuBar = 30,
    kSysColourCount = 31,
};
// A fixed table; 0 for indexes outside it.
Colour SystemColour(int index);

} // namespace plat
