// Inner records of the drawing area, shared by its sources (not for callers).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/draw/draw.h"

namespace plat {

namespace detail {

// Device coordinates and sizes are kept within this, so that sums of them
// never overflow and loops stay bounded by the clip.
constexpr int64_t kCoordLimit = int64_t(1) << 28;
inline int32_t ClampCoord(int64_t v) {
    return static_cast<int32_t>(v < -kCoordLimit ? -kCoordLimit : v > kCoordLimit ? kCoordLimit : v);
}

enum class Format : uint8_t { Mono1, Index4, Index8, Rgb555, Rgb565, Bgr24, Bgrx32 };

int FormatBits(Format f);  // bits per stored pixel (16 for 5:5:5)
int FormatDepth(Format f); // 1, 4, 8, 15, 16, 24, 32
bool FormatFromDepth(int depth, Format* out);
// The pixel format a bitmap header describes; false for layouts not taken.
bool HeaderFormat(const BitmapInfo& info, Format* out);
inline bool IsIndexed(Format f) { return f == Format::Mono1 || f == Format::Index4 || f == Format::Index8; }
// The bits a pixel value uses (the fourth byte of 32-bit pixels is not one).
uint32_t FormatMask(Format f);

// A view of pixels: what drawing reads and writes.
struct View {
    uint8_t* top = nullptr; // first (top) row
    ptrdiff_t step = 0;     // bytes from one row to the next (negative: bottom-up)
    int32_t width = 0;
    int32_t height = 0;
    Format format = Format::Bgrx32;
    const RgbQuad* colours = nullptr;
    int32_t colourCount = 0;

    uint8_t* Row(int32_t y) const { return top + static_cast<ptrdiff_t>(y) * step; }
};

uint32_t ReadRaw(const View& v, int32_t x, int32_t y);
void WriteRaw(const View& v, int32_t x, int32_t y, uint32_t raw);
void ReadRawRow(const View& v, int32_t x, int32_t y, int32_t n, uint32_t* out);
void WriteRawRow(const View& v, int32_t x, int32_t y, int32_t n, const uint32_t* in);
Colour RawToColour(const View& v, uint32_t raw);

// Nearest colour-table entry with a small cache; for indexed views.
class Matcher {
public:
    explicit Matcher(const View& v);
    uint32_t Index(Colour colour);

private:
    const RgbQuad* colours_;
    int32_t count_;
    struct Entry {
        uint32_t key = 0xFFFFFFFFu;
        uint32_t index = 0;
    };
    std::unique_ptr<Entry[]> cache_;
};

// A colour (0x00BBGGRR, top byte ignored) in the view's pixel form.
uint32_t ColourToRaw(const View& v, Colour colour, Matcher* matcher = nullptr);

// The bits of rop2 (mix) and rop3 (raster operation) applied to pixel values.
uint32_t ApplyMix(int mix, uint32_t pen, uint32_t dest);
uint32_t ApplyRop(uint8_t rop, uint32_t pattern, uint32_t source, uint32_t dest);

struct Span {
    int32_t y;
    int32_t x0;
    int32_t x1; // exclusive
};

// Where a drawing call paints: the DC's pixels and its clip (device
// coordinates) cut to them.
struct Painter {
    View view;
    std::vector<Rect> clip;
    Rect bounds; // box of the clip rectangles
    bool Visible() const { return !clip.empty(); }
};

struct Object {
    enum class Kind : uint8_t { Bitmap, Pen, Brush, Region } kind;
    bool stock = false;
    int selections = 0;
    bool deletePending = false;
    explicit Object(Kind k) : kind(k) {}
};

void RetainFont(FontHandle font);
void ReleaseFont(FontHandle font);

// Region helpers on rectangle lists (disjoint rectangles).
std::vector<Rect> IntersectRects(const std::vector<Rect>& a, const std::vector<Rect>& b);
inline bool RectEmpty(const Rect& r) { return r.IsEmpty(); }

} // namespace detail

struct Bitmap : detail::Object {
    Bitmap() : Object(Kind::Bitmap) {}
    int32_t width = 0;
    int32_t height = 0;
    detail::Format format = detail::Format::Bgrx32;
    bool bottomUp = false;
    int32_t pitch = 0;
    std::unique_ptr<uint8_t[]> storage;
    uint8_t* bits = nullptr;
    RgbQuad colours[256];
    int32_t colourCount = 0;
    DC* selectedIn = nullptr; // the memory DC that holds it (stock bitmaps: none)

    detail::View MakeView() const;
};

struct Pen : detail::Object {
    Pen() : Object(Kind::Pen) {}
    int style = kPenSolid;
    int32_t width = 1;
    Colour colour = 0;
};

struct Brush : detail::Object {
    Brush() : Object(Kind::Brush) {}
    bool null = false;
    Colour colour = 0;
    int hatch = -1; // a hatch style, -1 for a solid brush
};

struct Region : detail::Object {
    Region() : Object(Kind::Region) {}
    std::vector<Rect> rects; // disjoint, none empty
};

struct DC {
    bool memory = false;
    DrawTarget target; // target DCs
    TargetSource source; // target DCs whose pixels may move
    Bitmap* bitmap = nullptr; // memory DCs
    int deviceDepth = 32;
    Point windowOrigin;
    Point viewportOrigin;
    bool hasClip = false;
    std::vector<Rect> clip; // device coordinates
    Pen* pen = nullptr;
    Brush* brush = nullptr;
    FontHandle font = nullptr;
    Palette* palette = nullptr;
    Colour textColour = 0;
    Colour backColour = 0xFFFFFF;
    int backMode = kBackOpaque;
    int mix = kMixCopyPen;
    int polygonFill = kFillAlternate;
    uint32_t textAlign = kAlignLeft | kAlignTop;
    Point position; // logical

    int32_t OffsetX() const { return detail::ClampCoord(int64_t(viewportOrigin.x) - windowOrigin.x); }
    int32_t OffsetY() const { return detail::ClampCoord(int64_t(viewportOrigin.y) - windowOrigin.y); }
    // A logical coordinate in device space.
    int32_t DeviceX(int32_t x) const { return detail::ClampCoord(int64_t(x) + OffsetX()); }
    int32_t DeviceY(int32_t y) const { return detail::ClampCoord(int64_t(y) + OffsetY()); }
};

namespace detail {

bool MakeView(const DC* dc, View* out);
bool MakePainter(const DC* dc, Painter* out);
// A DC colour in the view's pixel form (palette entries resolved).
uint32_t ResolveRaw(const DC* dc, const View& v, Colour colour, Matcher* matcher = nullptr);
// The colour a DC colour stands for (palette entries resolved).
Colour ResolveColour(const DC* dc, const View& v, Colour colour);

void PaintSpan(const Painter& p, int32_t y, int32_t x0, int32_t x1, uint32_t raw, int mix);
void PaintPixel(const Painter& p, int32_t x, int32_t y, uint32_t raw, int mix);
// Blends a colour over a pixel by coverage 0-255 (indexed views: set at >= 128).
void BlendPixel(const Painter& p, int32_t x, int32_t y, Colour colour, uint32_t raw, int coverage,
                Matcher* matcher);
bool InClip(const Painter& p, int32_t x, int32_t y);

} // namespace detail

} // namespace plat
