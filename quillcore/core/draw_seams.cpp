#include "quillcore/core/draw_seams.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "quillcore/core/surface_software.h"

namespace drawseam {

namespace {

// Selects a pen and a brush made for one call, and puts the previous ones back
// and deletes the made ones when it goes.
class PenAndBrush {
public:
    PenAndBrush(SurfaceDC dc, int32_t width, uint32_t outline, bool fill, uint32_t fillColour) : dc_(dc) {
        pen_ = width > 0 ? plat::NewPen(plat::kPenSolid, width, outline) : nullptr;
        brush_ = fill ? plat::NewSolidBrush(fillColour) : nullptr;
        oldPen_ = plat::Select(dc, pen_ ? pen_ : plat::StockPen(plat::StockPenKind::Null));
        oldBrush_ = plat::Select(dc, brush_ ? brush_ : plat::StockBrush(plat::StockBrushKind::Null));
    }
    ~PenAndBrush() {
        if (oldPen_) plat::Select(dc_, oldPen_);
        if (oldBrush_) plat::Select(dc_, oldBrush_);
        if (pen_) plat::DeletePen(pen_);
        if (brush_) plat::DeleteBrush(brush_);
    }
    bool Ready() const { return oldPen_ && oldBrush_; }

private:
    SurfaceDC dc_;
    plat::Pen* pen_ = nullptr;
    plat::Brush* brush_ = nullptr;
    plat::Pen* oldPen_ = nullptr;
    plat::Brush* oldBrush_ = nullptr;
};

void Order(int32_t& a, int32_t& b) {
    if (a > b) std::swap(a, b);
}

} // namespace

bool Line(SurfaceDC dc, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width, uint32_t colour) {
    if (!dc) return false;
    PenAndBrush tools(dc, std::max(width, 1), colour, false, 0);
    if (!tools.Ready()) return false;
    plat::MoveTo(dc, x1, y1);
    return plat::LineTo(dc, x2, y2);
}

bool Ellipse(SurfaceDC dc, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t fill, int32_t width,
             uint32_t outline, int32_t fillFlag) {
    if (!dc) return false;
    Order(x1, x2);
    Order(y1, y2);
    width = std::max(width, 0);
    PenAndBrush tools(dc, width, outline, fillFlag != 0, fill);
    if (!tools.Ready()) return false;
    return plat::DrawEllipse(dc, x1 + width / 2, y1 + width / 2, x2 - (width - 1) / 2, y2 - (width - 1) / 2);
}

bool Rectangle(SurfaceDC dc, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t fill, int32_t width,
               uint32_t outline, int32_t fillFlag) {
    if (!dc) return false;
    Order(x1, x2);
    Order(y1, y2);
    width = std::max(width, 0);
    PenAndBrush tools(dc, width, outline, fillFlag != 0, fill);
    if (!tools.Ready()) return false;
    return plat::DrawRectangle(dc, x1 + width / 2, y1 + width / 2, x2 - (width - 1) / 2, y2 - (width - 1) / 2);
}

bool Polygon(SurfaceDC dc, const plat::Point* points, int32_t count, uint32_t fill, int32_t width, uint32_t outline,
             int32_t fillFlag) {
    if (!dc || !points || count < 2) return false;
    PenAndBrush tools(dc, std::max(width, 0), outline, fillFlag != 0, fill);
    if (!tools.Ready()) return false;
    return plat::DrawPolygon(dc, points, count);
}

bool FillRectColour(SurfaceDC dc, const plat::Rect& rect, uint32_t colour) {
    if (!dc) return false;
    plat::Brush* brush = plat::NewSolidBrush(colour);
    if (!brush) return false;
    bool done = plat::FillRectWith(dc, rect, brush);
    plat::DeleteBrush(brush);
    return done;
}

// ---------------------------------------------------------------------------
// Surfaces with a device context until the device-context surface classes
// supply them: a memory surface whose device context draws into its own
// pixels.

namespace {

class cDrawSurface : public cBufferSurface {
public:
    ~cDrawSurface() override {
        if (dc_) plat::DeleteDeviceContext(dc_);
    }
    cSurfaceImplementation* NewInstance(int32_t newWidth, int32_t newHeight) override {
        auto* made = new (std::nothrow) cDrawSurface();
        if (!made) return nullptr;
        made->InitView(this, newWidth, newHeight, 0);
        if (!made->AllocBuffer(std::max(newWidth, 1), std::max(newHeight, 1))) {
            made->Delete();
            return nullptr;
        }
        std::memset(made->row0, 0, static_cast<size_t>(made->pitch) * static_cast<size_t>(made->height));
        return made;
    }
    SurfaceDC GetDC() override {
        if (!row0) return nullptr;
        plat::PixelTarget target;
        target.pixels = row0;
        target.width = width;
        target.height = height;
        target.pitch = rowStep;
        target.depth = depth;
        if (depth <= 8) {
            for (int i = 0; i < 256; ++i) {
                const PaletteEntry e = palette ? palette->palette.entries[i] : PaletteEntry{};
                colours_[i] = plat::RgbQuad{e.blue, e.green, e.red, 0};
            }
            target.colours = colours_;
            target.colourCount = 256;
        }
        if (dc_ && !plat::RetargetDC(dc_, target)) {
            plat::DeleteDeviceContext(dc_);
            dc_ = nullptr;
        }
        if (!dc_) dc_ = plat::NewTargetDC(target);
        return dc_;
    }
    void ReleaseDC(SurfaceDC) override {}

private:
    SurfaceDC dc_ = nullptr;
    plat::RgbQuad colours_[256];
};

} // namespace

cSurfaceImplementation* NewSurface(int32_t type, int32_t depth, int32_t width, int32_t height) {
    cBufferSurface* made = type == 2 ? new (std::nothrow) cDrawSurface() : new (std::nothrow) cBufferSurface();
    if (!made) return nullptr;
    int32_t normal = depth <= 8 ? 8 : depth <= 15 ? 15 : depth == 16 ? 16 : depth <= 24 ? 24 : 32;
    if (!made->SetDepth(normal) || !made->AllocBuffer(std::max(width, 1), std::max(height, 1))) {
        made->Delete();
        return nullptr;
    }
    std::memset(made->row0, 0, static_cast<size_t>(made->pitch) * static_cast<size_t>(made->height));
    return made;
}

} // namespace drawseam
