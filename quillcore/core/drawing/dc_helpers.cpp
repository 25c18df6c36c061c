/*
 * Draws lines, shapes and fills on a device context and copies one context onto another, scaled if
 * asked. The shape helpers share one pattern: a Tools object selects a temporary pen and brush,
 * the platform draws, and the destructor restores the context on the way out. Ellipses and
 * rectangles pass through FramedShape, which insets the corners first. The copy goes through a
 * bitmap and a block of bits in memory, and can first run a message pump that is kept in a
 * file-wide pointer.
 */
#include "quillcore/core/drawing/dc_helpers.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/draw/palette.h"
#include "quillcore/core/base/coordinates.h"
#include "quillcore/core/base/edge.h"

namespace {

// Shared by the callers of GdiCopyDCFit; null until SetDCMessagePump is called, and setting null
// again turns the pump flag off.
MessagePump gPump = nullptr;

// A pen and a brush selected for one drawing call, put back and deleted after.
class Tools {
public:
    Tools(plat::DC* dc, int style, int32_t width, uint32_t penColour, bool fill, uint32_t fillColour) : dc_(dc) {
        pen_ = style == plat::kPenNull ? nullptr : plat::NewPen(style, width, penColour);
        brush_ = fill ? plat::NewSolidBrush(fillColour) : nullptr;
        oldPen_ = plat::Select(dc, pen_ ? pen_ : plat::StockPen(plat::StockPenKind::Null));
        oldBrush_ = plat::Select(dc, brush_ ? brush_ : plat::StockBrush(plat::StockBrushKind::Null));
    }
    ~Tools() {
        // The old objects go back before the new ones are deleted, because a GDI object must not
        // be deleted while it is selected in a context. The stock objects are not stored in pen_
        // or brush_, so they are not deleted.
        if (oldPen_) plat::Select(dc_, oldPen_);
        if (oldBrush_) plat::Select(dc_, oldBrush_);
        if (pen_) plat::DeletePen(pen_);
        if (brush_) plat::DeleteBrush(brush_);
    }
    Tools(const Tools&) = delete;
    Tools& operator=(const Tools&) = delete;

private:
    plat::DC* dc_;
    plat::Pen* pen_ = nullptr;
    plat::Brush* brush_ = nullptr;
    plat::Pen* oldPen_ = nullptr;
    plat::Brush* oldBrush_ = nullptr;
};

// Shared body of the ellipse and rectangle helpers.
template <typename Draw>
int32_t FramedShape(plat::DC* dc, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t fillColour, int32_t width,
                    uint32_t outlineColour, int32_t fill, Draw draw) {
    if (!dc) return 0;
    width = std::max(width, 0);
    // Integer division: (0 - 1) / 2 is 0, so a width of 0 keeps the rectangle.
    // Worked in 64 bits: corners near the ends of the range stop there.
    const int64_t before = width / 2, after = (width - 1) / 2;
    // The pen is centred on the corners it is given, so they move inward by half its width. For
    // 0..100 and width 4, before is 2 and after is 1, giving 2..99; for width 1 both are 0 and the
    // corners stay as they are.
    const int32_t left = ClampToInt32(x1 + before), top = ClampToInt32(y1 + before);
    const int32_t right = ClampToInt32(x2 - after), bottom = ClampToInt32(y2 - after);
    Tools tools(dc, width > 0 ? plat::kPenSolid : plat::kPenNull, width, outlineColour, fill != 0, fillColour);
    draw(dc, left, top, right, bottom);
    return 1;
}

} // namespace

int32_t GdiLine(plat::DC* dc, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width, uint32_t colour) {
    if (!dc) return 0;
    Tools tools(dc, plat::kPenSolid, width, colour, false, 0);
    plat::MoveTo(dc, x1, y1);
    plat::LineTo(dc, x2, y2);
    return 1;
}

int32_t GdiEllipse(plat::DC* dc, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t fillColour,
                   int32_t width, uint32_t outlineColour, int32_t fill) {
    return FramedShape(dc, x1, y1, x2, y2, fillColour, width, outlineColour, fill,
                       [](plat::DC* d, int32_t l, int32_t t, int32_t r, int32_t b) { plat::DrawEllipse(d, l, t, r, b); });
}

int32_t GdiRectangle(plat::DC* dc, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t fillColour,
                     int32_t width, uint32_t outlineColour, int32_t fill) {
    return FramedShape(dc, x1, y1, x2, y2, fillColour, width, outlineColour, fill,
                       [](plat::DC* d, int32_t l, int32_t t, int32_t r, int32_t b) { plat::DrawRectangle(d, l, t, r, b); });
}

int32_t GdiPolygon(plat::DC* dc, const plat::Point* points, int32_t count, uint32_t fillColour, int32_t width,
                   uint32_t outlineColour, int32_t fill) {
    if (!dc || !points || count < 2) return 0;
    width = std::max(width, 0);
    // The points are used as given, so a wide outline lies half outside the polygon. Callers that
    // need room for it must add a margin, as PolygonEx does.
    Tools tools(dc, width > 0 ? plat::kPenSolid : plat::kPenNull, width, outlineColour, fill != 0, fillColour);
    plat::DrawPolygon(dc, points, count);
    return 1;
}

int32_t GdiFillRectColor(plat::DC* dc, const plat::Rect* rect, uint32_t colour) {
    if (!dc || !rect) return 0;
    // The brush is handed straight to the fill and not selected, so it can be deleted right after
    // the call.
    plat::Brush* brush = plat::NewSolidBrush(colour);
    if (!brush) return 0;
    bool done = plat::FillRectWith(dc, *rect, brush);
    plat::DeleteBrush(brush);
    return done ? 1 : 0;
}

int32_t GdiSetBkMode(plat::DC* dc, int32_t mode) { return plat::SetBackMode(dc, mode); }

void SetDCMessagePump(MessagePump pump) { gPump = pump; }

int32_t GdiCopyDCFit(plat::DC* source, plat::DC* destination, int32_t sourceX, int32_t sourceY, int32_t destX,
                     int32_t destY, int32_t sourceWidth, int32_t sourceHeight, int32_t destWidth,
                     int32_t destHeight, int32_t pump, int32_t fit) {
    return Guarded(int32_t{0}, [&]() {
        // The pump runs before the checks, so waiting messages are dispatched even when a context
        // is null or the source is empty.
        if (pump && gPump) gPump();
        if (!source || !destination) return 0;
        // An empty source has no proportions to keep and nothing to copy.
        if (sourceWidth <= 0 || sourceHeight <= 0) return 0;
        if (fit) {
            // The smaller ratio wins so that the picture fits both ways: a 200 x 100 source for a
            // 100 x 100 target gives min(1.0, 0.5) = 0.5, hence 100 x 50. The clamp keeps the
            // products within the range of int32_t, since converting a larger double would be
            // undefined.
            double scale = std::min(double(destHeight) / sourceHeight, double(destWidth) / sourceWidth);
            destWidth = static_cast<int32_t>(std::clamp(sourceWidth * scale, -1e9, 1e9));
            destHeight = static_cast<int32_t>(std::clamp(sourceHeight * scale, -1e9, 1e9));
        }

        int32_t answer = 0;
        // Each step depends on the one before: without a bitmap there is no memory context, and
        // without a context nothing is selected. A non-null previous therefore means that all
        // three steps worked, and one test guards the rest. Answer stays 0 if a later step fails.
        plat::Bitmap* bitmap = plat::NewCompatibleBitmap(source, sourceWidth, sourceHeight);
        plat::DC* memory = bitmap ? plat::NewMemoryDC(source) : nullptr;
        plat::Bitmap* previous = memory ? plat::Select(memory, bitmap) : nullptr;
        if (previous && plat::Blit(memory, 0, 0, sourceWidth, sourceHeight, source, 0, 0, plat::kRopSourceCopy)) {
            // Bits of the source device's depth (15 is stored as 16).
            int depth = plat::DeviceDepth(source);
            plat::BitmapInfo info;
            info.header.bitCount = static_cast<uint16_t>(depth == 15 ? 16 : depth);
            info.header.height = sourceHeight;
            if (depth <= 8) {
                // Matched against the bitmap's own table when it has that depth.
                plat::BitmapLayout layout;
                plat::GetBitmapLayout(bitmap, &layout);
                plat::GetColourTable(bitmap, 0, 256, info.colours);
                info.header.clrUsed = static_cast<uint32_t>(layout.colourCount);
            }
            std::vector<uint8_t> bits(static_cast<size_t>(plat::BitmapPitch(sourceWidth, info.header.bitCount)) *
                                      static_cast<size_t>(sourceHeight));
            plat::Palette* palette = nullptr;
            plat::Palette* oldPalette = nullptr;
            if (plat::ReadBitmapBits(bitmap, 0, sourceHeight, bits.data(), &info) > 0) {
                if (info.header.bitCount <= 8) {
                    // A palette from the bits' colour table, selected into the destination.
                    int count = info.header.clrUsed ? static_cast<int>(info.header.clrUsed) : 1 << info.header.bitCount;
                    std::vector<plat::PaletteEntry> entries(static_cast<size_t>(count));
                    for (int i = 0; i < count; ++i)
                        entries[static_cast<size_t>(i)] =
                            plat::PaletteEntry{info.colours[i].red, info.colours[i].green, info.colours[i].blue, 0};
                    palette = plat::CreatePalette(entries.data(), count);
                    if (palette) oldPalette = plat::Select(destination, palette);
                }
                answer = plat::DrawBitmapBits(destination, destX, destY, destWidth, destHeight, sourceX, -sourceY,
                                              sourceWidth, sourceHeight, bits.data(), info, plat::ColourUsage::Colours,
                                              plat::kRopSourceCopy);
                if (palette) {
                    // The destination gets its own palette back first; a palette still selected
                    // must not be deleted.
                    plat::Select(destination, oldPalette);
                    plat::DeletePalette(palette);
                }
            }
        }
        // Undone in reverse order of making. The bitmap leaves the memory context before either is
        // deleted, and the null tests let this one path serve a setup that stopped halfway.
        if (previous) plat::Select(memory, previous);
        if (memory) plat::DeleteDeviceContext(memory);
        if (bitmap) plat::DeleteBitmap(bitmap);
        return answer;
    });
}
