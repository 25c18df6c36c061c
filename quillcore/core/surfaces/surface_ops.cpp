// Pixel work of software surfaces: pixels, fills, blocks of colours, mirrors,
// the transparency tests, colour replacement and the opaque box. Every bulk
// loop is a kernel of the surface's kernel row.
#include <algorithm>
#include <cstring>

#include "quillcore/core/kernels/kernels.h"
#include "quillcore/core/palette/palette.h"
#include "quillcore/core/surfaces/surface_software.h"

namespace {

// Right and bottom are exclusive: with a clip from 0 to 10, x = 9 is in and x = 10 is out. There
// is no test against the surface size; that rests on the clip lying inside it.
bool InClip(const SurfaceFields& s, int32_t x, int32_t y) {
    return x >= s.clipLeft && x < s.clipRight && y >= s.clipTop && y < s.clipBottom;
}

bool InSurface(const SurfaceFields& s, int32_t x, int32_t y) {
    // The clip plays no part here. The row pointer is tested because the callers take no lock that
    // could have failed first.
    return s.row0 && x >= 0 && y >= 0 && x < s.width && y < s.height;
}

// A rectangle cut to the clip; false when nothing is left.
bool ClipRect(const SurfaceFields& s, int32_t& x, int32_t& y, int32_t& w, int32_t& h) {
    // Worked out in 64 bits so that x + w cannot overflow. With a clip from 0 to 100, x = -5 and w
    // = 20 become x = 0 and w = 15.
    int64_t left = std::max<int64_t>(x, s.clipLeft), top = std::max<int64_t>(y, s.clipTop);
    int64_t right = std::min<int64_t>(int64_t{x} + w, s.clipRight);
    int64_t bottom = std::min<int64_t>(int64_t{y} + h, s.clipBottom);
    // Also catches zero and negative sizes. The caller's four values are changed only after this
    // test, so they are intact when the answer is false.
    if (left >= right || top >= bottom) return false;
    x = static_cast<int32_t>(left);
    y = static_cast<int32_t>(top);
    w = static_cast<int32_t>(right - left);
    h = static_cast<int32_t>(bottom - top);
    return true;
}

// The alpha plane seen as an 8-bit surface whose transparent value is 0.
SurfaceFields AlphaView(const SurfaceFields& s) {
    // A copy of the fields that borrows the alpha memory: size and clip stay those of the surface.
    // Use it only while the surface is locked, and never release anything through it.
    SurfaceFields view = s;
    view.depth = 8;
    view.depthClass = 0;
    view.transparentColour = 0;
    view.transparentValue = 0;
    view.palette = nullptr;
    view.buffer = s.alphaBuffer;
    view.row0 = s.alphaRow0;
    view.pitch = s.alphaPitch;
    view.rowStep = s.alphaRowStep;
    view.bytesPerPixel = 1;
    // Cleared so that the view does not appear to have an alpha plane of its own.
    view.alphaBuffer = nullptr;
    view.alphaRow0 = nullptr;
    view.kernels = BlitKernelRowForClass(0);
    return view;
}

uint32_t EntryColour(const PaletteRecord* palette, uint32_t index) {
    // The index is checked against both the palette's own count and the fixed array size, since
    // the count is data and could exceed the array. A missing palette or entry reads as 0.
    if (!palette || index >= palette->palette.count || index >= PALETTE_ENTRIES) return 0;
    return ColourOfEntry(palette->palette.entries[index]);
}

// Locks for the length of a scope when the object has no buffer pointer.
class ScopedAccess {
public:
    // With a buffer already present s_ stays null, and neither the constructor nor the destructor
    // touches the lock.
    explicit ScopedAccess(cSurfaceImplementation* s) : s_(s->buffer ? nullptr : s) {
        ok_ = !s_ || s_->LockBuffer();
        // Tested after the lock, because locking may be what provides the row pointer.
        ok_ = ok_ && s->row0 && s->kernels;
    }
    ~ScopedAccess() {
        if (s_) s_->UnlockBuffer();
    }
    bool ok() const { return ok_; }

private:
    cSurfaceImplementation* s_;
    bool ok_;
};

// Locks for the length of a scope, always.
class ScopedLock {
public:
    explicit ScopedLock(cSurfaceImplementation* s) : s_(s), locked_(s->LockBuffer() != 0) {}
    ~ScopedLock() {
        // A lock that was refused is not undone, which keeps the calls balanced.
        if (locked_) s_->UnlockBuffer();
    }
    // Can be false although the lock was taken, when there are no rows or no kernels; the
    // destructor still unlocks in that case.
    bool ok() const { return locked_ && s_->row0 && s_->kernels; }

private:
    cSurfaceImplementation* s_;
    bool locked_;
};

} // namespace

// An 8-bit surface's index for a colour: a colour with bit 0x01000000 carries
// the index in its low byte, any other the nearest palette entry.
uint32_t SurfaceColourIndex(cSurfaceImplementation* s, uint32_t colour) {
    // 0x01000005 gives index 5 without a palette search. The index is not checked against the
    // palette's size.
    if (colour & 0x01000000) return colour & 0xFF;
    return static_cast<uint32_t>(s->GetNearestIndex(colour));
}

// ---------------------------------------------------------------------------
// Pixels

void cSurfaceImplementation::SetPixelIndex(int32_t x, int32_t y, uint32_t value) {
    if (!InClip(*this, x, y)) return;
    ScopedAccess access(this);
    // One byte is written and x is not scaled by the pixel size, so x is a pixel only where a
    // pixel is one byte.
    if (access.ok()) row0[ptrdiff_t{y} * rowStep + x] = static_cast<uint8_t>(value);
}

void cSurfaceImplementation::SetPixel(int32_t x, int32_t y, uint32_t colour) {
    if (!InClip(*this, x, y)) return;
    ScopedAccess access(this);
    if (access.ok()) kernels->SetPixel(Fields(), x, y, colour);
}

int32_t cSurfaceImplementation::GetPixelRaw(int32_t x, int32_t y, uint32_t* value) {
    // The cheap tests come before the lock, so a point outside the clip never causes one. On every
    // 0 answer the output is left untouched.
    if (!value || !InClip(*this, x, y)) return 0;
    ScopedLock lock(this);
    if (!lock.ok()) return 0;
    *value = kernels->GetPixel(Fields(), x, y);
    return 1;
}

int32_t cSurfaceImplementation::GetPixel(int32_t x, int32_t y, uint32_t* colour) {
    if (!GetPixelRaw(x, y, colour)) return 0;
    // For 8-bit pixels the raw value is an index and is replaced by its palette colour. An index
    // without an entry becomes 0 and still counts as success.
    if (depthClass == 0) *colour = EntryColour(palette, *colour);
    return 1;
}

// The unchecked forms skip the clip and the lock; a point outside the surface
// (or a surface without pixels) still reads 0 and writes nothing.
uint32_t cSurfaceImplementation::GetPixelUnchecked(int32_t x, int32_t y) {
    if (!InSurface(*this, x, y) || !kernels) return 0;
    uint32_t value = kernels->GetPixel(Fields(), x, y);
    return depthClass == 0 ? EntryColour(palette, value) : value;
}

void cSurfaceImplementation::SetPixelUnchecked(int32_t x, int32_t y, uint32_t colour) {
    if (InSurface(*this, x, y) && kernels) kernels->SetPixel(Fields(), x, y, colour);
}

uint32_t cSurfaceImplementation::GetByteUnchecked(int32_t x, int32_t y) {
    // Here x counts bytes, hence the bound is the pitch and not the width: pixel 10 of a 24-bit
    // row begins at x = 30.
    if (!row0 || x < 0 || y < 0 || x >= pitch || y >= height) return 0;
    return row0[ptrdiff_t{y} * rowStep + x];
}

void cSurfaceImplementation::SetByteUnchecked(int32_t x, int32_t y, uint32_t value) {
    if (!row0 || x < 0 || y < 0 || x >= pitch || y >= height) return;
    row0[ptrdiff_t{y} * rowStep + x] = static_cast<uint8_t>(value);
}

// ---------------------------------------------------------------------------
// Fills

int32_t cSurfaceImplementation::FillRect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
    if (!ClipRect(*this, x, y, w, h)) return 0;
    ScopedLock lock(this);
    if (!lock.ok()) return 0;
    // The palette search is done once for the whole fill, not per pixel.
    uint32_t value = depthClass == 0 ? SurfaceColourIndex(this, colour) : colour;
    kernels->Fill(Fields(), x, y, rowStep, w, h, value);
    return 1;
}

int32_t cSurfaceImplementation::FillRectIndex(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t value) {
    if (!ClipRect(*this, x, y, w, h)) return 0;
    ScopedLock lock(this);
    if (!lock.ok()) return 0;
    // Uses the 8-bit kernels whatever the depth, so x and w count bytes and the low byte of the
    // value is stored unchanged.
    BlitKernelRowForClass(0)->Fill(Fields(), x, y, rowStep, w, h, value & 0xFF);
    return 1;
}

// ---------------------------------------------------------------------------
// Blocks of colours

void cSurfaceImplementation::ReadBlock(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t* out) {
    if (!out || w <= 0 || h <= 0) return;
    // Zeroed first so that every pixel that cannot be read comes out as 0. The caller provides
    // room for w * h values, stored row after row.
    std::fill(out, out + int64_t{w} * h, 0u);
    // A block well inside the clip is read under a single lock. Anything else, including a block
    // that ends exactly at clipBottom, goes to the clamped loop below, which reads the same pixels
    // with one lock each.
    if (x >= clipLeft && y >= clipTop && int64_t{x} + w <= clipRight && int64_t{y} + h < clipBottom) {
        ScopedLock lock(this);
        if (!lock.ok()) return;
        for (int32_t j = 0; j < h; ++j)
            for (int32_t i = 0; i < w; ++i) {
                uint32_t v = kernels->GetPixel(Fields(), x + i, y + j);
                *out++ = depthClass == 0 ? EntryColour(palette, v) : v;
            }
        return;
    }
    // An empty clip has no edge pixel to repeat, and the clamp bounds below would be reversed.
    if (clipLeft >= clipRight || clipTop >= clipBottom) return;
    for (int64_t j = 0; j < h; ++j)
        for (int64_t i = 0; i < w; ++i) {
            // Positions outside repeat the nearest pixel of the clip: with a clip from 0 to 10, x
            // = -2 and w = 4 read columns 0, 0, 0 and 1.
            int32_t px = static_cast<int32_t>(std::clamp<int64_t>(x + i, clipLeft, clipRight - 1));
            int32_t py = static_cast<int32_t>(std::clamp<int64_t>(y + j, clipTop, clipBottom - 1));
            GetPixel(px, py, out++);
        }
}

void cSurfaceImplementation::ReadBlockClamped(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t* out) {
    if (!out || w <= 0 || h <= 0) return;
    for (int64_t j = 0; j < h; ++j)
        for (int64_t i = 0; i < w; ++i, ++out) {
            // Summed in 64 bits, so the casts further down are reached only by positions already
            // known to lie in the clip.
            int64_t px = x + i, py = y + j;
            *out = transparentColour;
            // Positions outside the clip keep the key colour just stored, where ReadBlock would
            // repeat the edge. A failed read keeps it too, as GetPixel writes only on success.
            if (px >= clipLeft && px < clipRight && py >= clipTop && py < clipBottom)
                GetPixel(static_cast<int32_t>(px), static_cast<int32_t>(py), out);
        }
}

// ---------------------------------------------------------------------------
// Mirrors (the alpha plane goes along)

int32_t cSurfaceImplementation::ReverseX(int32_t x, int32_t y, int32_t w, int32_t h) {
    // The mirror axis is that of the clipped rectangle: x = -4 and w = 10 with the clip starting
    // at 0 swap columns 0 to 5 among themselves.
    if (!ClipRect(*this, x, y, w, h)) return 0;
    // A single column is its own mirror, so this is success without a lock.
    if (w <= 1) return 1;
    ScopedLock lock(this);
    if (!lock.ok()) return 0;
    kernels->MirrorRows(Fields(), x, y, rowStep, w, h);
    if (alphaRow0) {
        // The same x and w fit the plane because it has one byte per pixel. It must be mirrored
        // with the pixels, or each pixel would take another's alpha.
        SurfaceFields alpha = AlphaView(Fields());
        alpha.kernels->MirrorRows(alpha, x, y, alpha.rowStep, w, h);
    }
    return 1;
}

int32_t cSurfaceImplementation::ReverseY(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (!ClipRect(*this, x, y, w, h)) return 0;
    if (h <= 1) return 1;
    ScopedLock lock(this);
    if (!lock.ok()) return 0;
    // The last argument is the row length in bytes: 10 pixels at 24 bits make 30. For the alpha
    // plane below it is simply w.
    BlitKernel_FlipRows(Fields(), x, y, rowStep, w, h, w * bytesPerPixel);
    if (alphaRow0) {
        SurfaceFields alpha = AlphaView(Fields());
        BlitKernel_FlipRows(alpha, x, y, alpha.rowStep, w, h, w);
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Transparency tests, replacement and the opaque box: on the alpha plane when
// there is one, else on the pixels against the key.

int32_t cSurfaceImplementation::IsFullyTransparent() {
    if (width <= 0 || height <= 0) return 0;
    ScopedLock lock(this);
    if (!lock.ok()) return 0;
    // With an alpha plane the key is not consulted at all: the view's transparent value is 0, so
    // only the alpha bytes count.
    return alphaRow0 ? BlitKernel_AllTransparent(AlphaView(Fields())) : BlitKernel_AllTransparent(Fields());
}

int32_t cSurfaceImplementation::IsOpaque() {
    if (width <= 0 || height <= 0) return 0;
    ScopedLock lock(this);
    if (!lock.ok()) return 0;
    // Not the negation of IsFullyTransparent: a surface with both kinds of pixels answers 0 to
    // both, and so does one that is empty or cannot be locked.
    return alphaRow0 ? BlitKernel_NoneTransparent(AlphaView(Fields())) : BlitKernel_NoneTransparent(Fields());
}

int32_t cSurfaceImplementation::ReplaceColor(uint32_t newColour, uint32_t oldColour) {
    // Locked before the size test, so a refused lock answers 0 while an empty surface that can be
    // locked answers 1. The clip is ignored, the whole surface is searched, and any alpha plane
    // stays as it is.
    ScopedLock lock(this);
    if (!lock.ok()) return 0;
    if (width <= 0 || height <= 0) return 1;
    // In 8-bit surfaces both colours become indices first. An old colour that is not in the
    // palette stands for its nearest entry, so the pixels of that entry are replaced.
    if (depthClass == 0)
        kernels->ReplaceColour(Fields(), 0, 0, width, height, rowStep, SurfaceColourIndex(this, newColour),
                               SurfaceColourIndex(this, oldColour));
    else
        kernels->ReplaceColour(Fields(), 0, 0, width, height, rowStep, newColour, oldColour);
    return 1;
}

int32_t cSurfaceImplementation::GetOpaqueBox(SurfaceRect* box) {
    // Refused only when both sides are 2 or less: 2 by 2 gives 0, while 2 by 3 is searched.
    if (!box || (width <= 2 && height <= 2)) return 0;
    ScopedLock lock(this);
    if (!lock.ok()) return 0;
    KernelBox found{};
    int32_t answer = alphaRow0 ? BlitKernel_OpaqueBox(AlphaView(Fields()), &found)
                               : BlitKernel_OpaqueBox(Fields(), &found);
    // The caller's box is written only when one was found.
    if (answer) *box = {found.left, found.top, found.right, found.bottom};
    return answer;
}
