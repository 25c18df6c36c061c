// Blits, stretches and reading or drawing caller's bitmap bits.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/draw/draw_internal.h"

namespace plat {

using namespace detail;

namespace {

// The eight rop bits are a truth table indexed by pattern x 4 + source x 2 + destination. An
// operand matters if the result changes when just its bit flips, so the table is compared with
// itself shifted by that operand's weight: 2 here, 1 for the destination, 4 for the pattern. For
// 0xCC (copy source), 0x33 ^ 0xCC is 0xFF and masking with 0x33 leaves 0x33: source used. For 0xF0
// (copy pattern), 0x3C ^ 0xF0 is 0xCC and the mask leaves 0: not used.
bool UsesSource(uint8_t rop) { return ((rop >> 2) ^ rop) & 0x33; }
bool UsesDest(uint8_t rop) { return ((rop >> 1) ^ rop) & 0x55; }
bool UsesPattern(uint8_t rop) { return ((rop >> 4) ^ rop) & 0x0F; }

// True when a stored value means the same colour in both views, so that values can be copied
// without conversion. Direct formats need only match; indexed ones also need tables of equal
// length and content, and a missing table counts as different.
bool SameTables(const View& a, const View& b) {
    if (a.format != b.format) return false;
    if (!IsIndexed(a.format)) return true;
    if (a.colourCount != b.colourCount || !a.colours || !b.colours) return false;
    return std::memcmp(a.colours, b.colours, sizeof(RgbQuad) * static_cast<size_t>(a.colourCount)) == 0 ||
           a.colours == b.colours;
}

// Source pixel value -> destination pixel value.
class Converter {
public:
    // For an indexed source of another format or table, every possible index is converted once
    // here, and Convert then only looks values up. Both views are kept by reference and must
    // outlive the converter.
    Converter(const View& src, const View& dst) : src_(src), dst_(dst), matcher_(dst) {
        identity_ = SameTables(src, dst);
        if (!identity_ && IsIndexed(src.format)) {
            int n = 1 << FormatBits(src.format);
            lut_.resize(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i)
                lut_[static_cast<size_t>(i)] = ColourToRaw(dst, RawToColour(src, static_cast<uint32_t>(i)), &matcher_);
        }
    }
    bool Identity() const { return identity_; }
    // Converts n values in place. The order of the tests matters: after the identity and lookup
    // cases the source is known to be a direct format, which the shifts below rely on.
    void Convert(uint32_t* values, int32_t n) {
        if (identity_) return;
        if (!lut_.empty()) {
            // The table length is a power of two, so the mask keeps any value inside it.
            for (int32_t i = 0; i < n; ++i) values[i] = lut_[values[i] & (lut_.size() - 1)];
            return;
        }
        const bool trueColour = dst_.format == Format::Bgr24 || dst_.format == Format::Bgrx32;
        if (trueColour && src_.format == Format::Rgb565) {
            for (int32_t i = 0; i < n; ++i) {
                uint32_t v = values[i];
                // Moves each field to the top of its byte in the blue, green, red pixel layout,
                // red ending in bits 16 to 23. The low bits stay 0 instead of repeating the high
                // ones: 0xFFFF becomes 0xF8FCF8.
                values[i] = (v & 0xF800) << 8 | (v & 0x07E0) << 5 | (v & 0x001F) << 3;
            }
            return;
        }
        if (trueColour && src_.format == Format::Rgb555) {
            for (int32_t i = 0; i < n; ++i) {
                uint32_t v = values[i];
                values[i] = (v & 0x7C00) << 9 | (v & 0x03E0) << 6 | (v & 0x001F) << 3;
            }
            return;
        }
        if (trueColour && (src_.format == Format::Bgr24 || src_.format == Format::Bgrx32)) {
            for (int32_t i = 0; i < n; ++i) values[i] &= 0xFFFFFF;
            return;
        }
        // What is left, such as a direct source going to an indexed or 16-bit target, passes
        // through a Colour value pixel by pixel.
        for (int32_t i = 0; i < n; ++i) values[i] = ColourToRaw(dst_, RawToColour(src_, values[i]), &matcher_);
    }

private:
    const View& src_;
    const View& dst_;
    Matcher matcher_;
    bool identity_ = false;
    std::vector<uint32_t> lut_;
};

// Map from a destination index (0..n-1) to a source offset (0..m-1), by pixel
// centres, optionally mirrored.
int32_t MapIndex(int32_t i, int32_t n, int32_t m, bool mirror) {
    int32_t s = n == m ? i : static_cast<int32_t>((2 * int64_t(i) + 1) * m / (2 * int64_t(n)));
    return mirror ? m - 1 - s : s;
}

// The common body of every blit: destination rectangle in device coordinates,
// source rectangle in the source view's coordinates.
bool Transfer(DC* dst, int32_t x, int32_t y, int32_t w, int32_t h, const View* src, int32_t sx, int32_t sy,
              int32_t sw, int32_t sh, uint32_t ropCode) {
    const uint8_t rop = static_cast<uint8_t>(ropCode >> 16);
    const bool useSrc = UsesSource(rop), useDst = UsesDest(rop), usePat = UsesPattern(rop);
    // A missing source is an error only if the operation reads it; pattern and destination
    // operations go on without one.
    if (useSrc && !src) return false;
    Painter p;
    if (!MakePainter(dst, &p)) return false;
    const View& dv = p.view;

    uint32_t pattern = 0;
    if (usePat) {
        if (!dst->brush || dst->brush->null) return true; // no pattern: nothing is drawn
        // The brush colour becomes a pixel value of the target once, since the operation below
        // works on stored values and not on colours.
        pattern = ResolveRaw(dst, dv, dst->brush->colour);
    }
    w = ClampCoord(w);
    h = ClampCoord(h);
    sw = ClampCoord(sw);
    sh = ClampCoord(sh);
    sx = ClampCoord(sx);
    sy = ClampCoord(sy);
    // Copying the destination's size, sign included, switches off mirroring and scaling when no
    // source is read.
    if (!useSrc) {
        sw = w;
        sh = h;
    }
    // Has to be taken before the signs are removed below. Two negative sizes cancel out, so only
    // differing signs mirror.
    bool mirrorX = (w < 0) != (sw < 0), mirrorY = (h < 0) != (sh < 0);
    // A negative width reaches left from x: x = 10, w = -4 becomes x = 6, w = 4, covering columns
    // 6 to 9. The other three sizes are normalised the same way.
    if (w < 0) {
        x += w;
        w = -w;
    }
    if (h < 0) {
        y += h;
        h = -h;
    }
    if (sw < 0) {
        sx += sw;
        sw = -sw;
    }
    if (sh < 0) {
        sy += sh;
        sh = -sh;
    }
    if (w == 0 || h == 0) return true;
    if (useSrc && (sw == 0 || sh == 0)) return false;
    if (!p.Visible()) return true;

    // Only the columns inside the clip box are looked at.
    const int32_t visibleLeft = std::max(x, p.bounds.left);
    const int32_t visibleRight = static_cast<int32_t>(std::min<int64_t>(int64_t(x) + w, p.bounds.right));
    if (visibleLeft >= visibleRight) return true;
    // The row buffers and mapX hold just this many columns, so the loops below depend on each clip
    // rectangle lying within p.bounds.
    const size_t visible = static_cast<size_t>(visibleRight - visibleLeft);
    // Concerns columns only. Rows may still be scaled or mirrored, as each is mapped on its own in
    // the loop.
    const bool oneToOne = !mirrorX && sw == w;
    std::vector<int32_t> mapX; // source column of destination column visibleLeft + k
    if (useSrc && !oneToOne) {
        mapX.resize(visible);
        for (size_t k = 0; k < visible; ++k) {
            int32_t i = visibleLeft + static_cast<int32_t>(k) - x;
            int64_t s = int64_t(sx) + MapIndex(i, w, sw, mirrorX);
            // -1 marks a column that falls outside the source; the run loop steps over it and the
            // destination pixel stays as it was.
            mapX[k] = s >= 0 && s < src->width ? static_cast<int32_t>(s) : -1;
        }
    }

    const View dummy = dv;
    // Either operand names a View that lives until the end of the function, as the converter's
    // references require. Without a source the converter is built but not used for pixels.
    Converter convert(useSrc ? *src : dummy, dv);
    const uint32_t mask = FormatMask(dv.format);
    // With equal formats and tables a source copy needs neither the old destination pixels nor the
    // raster operation.
    const bool plainCopy = useSrc && rop == 0xCC && convert.Identity();
    // Copies within one pixel block move rows from the far end first.
    const bool reverseRows = useSrc && src->top == dv.top && sh == h && !mirrorY && sy < y;

    std::vector<uint32_t> values(visible), under(visible);
    for (const Rect& r : p.clip) {
        int32_t x0 = std::max(x, r.left), x1 = std::min<int64_t>(int64_t(x) + w, r.right);
        int32_t y0 = std::max(y, r.top), y1 = std::min<int64_t>(int64_t(y) + h, r.bottom);
        if (x0 >= x1 || y0 >= y1) continue;
        for (int32_t k = 0; k < y1 - y0; ++k) {
            int32_t dy = reverseRows ? y1 - 1 - k : y0 + k;
            int32_t srcRow = 0;
            if (useSrc) {
                // The mapping uses the row's place in the whole destination rectangle, not in the
                // clip rectangle, so clipping does not shift the picture. Rows outside the source
                // are skipped.
                int64_t s = int64_t(sy) + MapIndex(dy - y, h, sh, mirrorY);
                if (s < 0 || s >= src->height) continue;
                srcRow = static_cast<int32_t>(s);
            }
            // Runs of destination pixels whose source lies inside the source.
            int32_t a = x0;
            while (a < x1) {
                int32_t b = a;
                if (useSrc) {
                    if (oneToOne) {
                        int64_t first = int64_t(sx) + (a - x);
                        if (first < 0) {
                            // Jumps to the column that shows source column 0: with sx = -3 and x =
                            // 10, a moves from 10 to 13. Past the source's right edge the row is
                            // finished, hence the break below.
                            a = static_cast<int32_t>(std::min<int64_t>(x1, a - first));
                            continue;
                        }
                        if (first >= src->width) break;
                        b = static_cast<int32_t>(std::min<int64_t>(x1, a + (src->width - first)));
                    } else {
                        if (mapX[static_cast<size_t>(a - visibleLeft)] < 0) {
                            ++a;
                            continue;
                        }
                        while (b < x1 && mapX[static_cast<size_t>(b - visibleLeft)] >= 0) ++b;
                    }
                } else {
                    b = x1;
                }
                int32_t n = b - a;
                uint32_t* v = values.data();
                if (useSrc) {
                    if (oneToOne) {
                        ReadRawRow(*src, sx + (a - x), srcRow, n, v);
                    } else {
                        for (int32_t i = 0; i < n; ++i)
                            v[i] = ReadRaw(*src, mapX[static_cast<size_t>(a - visibleLeft + i)], srcRow);
                    }
                    // Conversion comes before the raster operation, so source, pattern and
                    // destination meet as pixel values of the target; on indexed targets the
                    // operation combines indexes.
                    convert.Convert(v, n);
                }
                if (!plainCopy) {
                    // Read even if the operation ignores the destination, because the bits outside
                    // the format's mask are put back from it.
                    ReadRawRow(dv, a, dy, n, under.data());
                    for (int32_t i = 0; i < n; ++i) {
                        uint32_t d = under[static_cast<size_t>(i)];
                        uint32_t out = ApplyRop(rop, pattern, useSrc ? v[i] : 0, useDst ? d : 0);
                        v[i] = (d & ~mask) | (out & mask);
                    }
                }
                WriteRawRow(dv, a, dy, n, v);
                a = b;
            }
        }
    }
    return true;
}

// A view over caller's bits laid out by a header; false for layouts not taken.
bool ViewOfBits(const DC* dc, const uint8_t* bits, const BitmapInfo& info, ColourUsage usage, View* out,
                std::vector<RgbQuad>& table) {
    const BitmapInfoHeader& h = info.header;
    // INT32_MIN is refused because it has no positive counterpart for the negation below.
    if (!bits || h.width <= 0 || h.height == 0 || h.height == INT32_MIN) return false;
    Format f;
    if (!HeaderFormat(info, &f)) return false;
    int32_t rows = h.height < 0 ? -h.height : h.height;
    int32_t pitch = BitmapPitch(h.width, FormatBits(f));
    if (h.sizeImage != 0 && uint64_t(h.sizeImage) < uint64_t(pitch) * uint64_t(rows)) return false;
    View v;
    v.format = f;
    v.width = h.width;
    v.height = rows;
    uint8_t* base = const_cast<uint8_t*>(bits);
    if (h.height > 0) {
        // The top row of a bottom-up layout is last in memory and the step runs backwards. Ten
        // pixels of 24 bits give a pitch of 32, so with three rows the top is at byte 64 and the
        // step is -32.
        v.top = base + static_cast<ptrdiff_t>(rows - 1) * pitch;
        v.step = -static_cast<ptrdiff_t>(pitch);
    } else {
        v.top = base;
        v.step = pitch;
    }
    if (IsIndexed(f)) {
        int32_t full = 1 << FormatBits(f);
        // Zero or too large a count means the full table: for 4 bits, 5 gives 5 entries, while 0
        // and 20 give 16.
        int32_t count = h.clrUsed > 0 && h.clrUsed < uint32_t(full) ? static_cast<int32_t>(h.clrUsed) : full;
        table.assign(static_cast<size_t>(count), RgbQuad{});
        for (int32_t i = 0; i < count; ++i) {
            if (usage == ColourUsage::PaletteIndexes) {
                View dv;
                // Without a usable view of the DC the entry keeps its zero value.
                if (MakeView(dc, &dv)) {
                    Colour c = ResolveColour(dc, dv, PaletteEntryColour(static_cast<uint8_t>(info.paletteIndexes[i])));
                    table[static_cast<size_t>(i)] = RgbQuad{uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 0};
                }
            } else {
                table[static_cast<size_t>(i)] = info.colours[i];
            }
        }
        v.colours = table.data();
        v.colourCount = count;
    }
    *out = v;
    return true;
}

} // namespace

bool Blit(DC* dst, int32_t x, int32_t y, int32_t w, int32_t h, const DC* src, int32_t sx, int32_t sy,
          uint32_t rop) {
    // Passing the same size for both sides, signs included, means that no scaling or mirroring can
    // happen.
    return StretchBlit(dst, x, y, w, h, src, sx, sy, w, h, rop);
}

bool StretchBlit(DC* dst, int32_t x, int32_t y, int32_t w, int32_t h, const DC* src, int32_t sx, int32_t sy,
                 int32_t sw, int32_t sh, uint32_t rop) {
    if (!dst) return false;
    View sv;
    const View* source = nullptr;
    if (src) {
        // A source DC that is given must have usable pixels, even if the operation does not read
        // them.
        if (!MakeView(src, &sv)) return false;
        source = &sv;
        sx = src->DeviceX(sx);
        sy = src->DeviceY(sy);
    }
    return Transfer(dst, dst->DeviceX(x), dst->DeviceY(y), w, h, source, sx, sy, sw, sh, rop);
}

int DrawBitmapBits(DC* dst, int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx, int32_t sy, int32_t sw,
                   int32_t sh, const uint8_t* bits, const BitmapInfo& info, ColourUsage usage, uint32_t rop) {
    if (!dst) return 0;
    View sv;
    std::vector<RgbQuad> table;
    if (!ViewOfBits(dst, bits, info, usage, &sv, table)) return 0;
    // Bottom-up layouts count source rows from the bottom.
    sy = ClampCoord(sy);
    sh = ClampCoord(sh);
    int32_t top = sy;
    // Turns a count from the bottom into one from the top: of 100 rows, sy = 0 and sh = 10 start
    // at row 90. A negative sh also works, since Transfer normalises it afterwards.
    if (info.header.height > 0) top = sv.height - sy - sh;
    if (!Transfer(dst, dst->DeviceX(x), dst->DeviceY(y), w, h, &sv, sx, top, sw, sh, rop)) return 0;
    // The answer is the height asked for, whatever clipping or the source's edges left out.
    return sh < 0 ? -sh : sh;
}

int ReadBitmapBits(const Bitmap* bitmap, int32_t startScan, int32_t scanCount, uint8_t* bits, BitmapInfo* info) {
    if (!bitmap || !info || bitmap->stock) return 0;
    BitmapInfoHeader& h = info->header;
    const View sv = bitmap->MakeView();
    if (h.bitCount == 0) {
        // Describe the bitmap itself.
        h = BitmapInfoHeader{};
        h.width = bitmap->width;
        h.height = bitmap->height;
        h.bitCount = static_cast<uint16_t>(FormatBits(bitmap->format));
        // Plain 16 bits already means 5:5:5, so only 5:6:5 has to be spelled out with masks.
        h.compression = bitmap->format == Format::Rgb565 ? kBitmapBitFields : kBitmapPlain;
        if (bitmap->format == Format::Rgb565) {
            info->masks[0] = 0xF800;
            info->masks[1] = 0x7E0;
            info->masks[2] = 0x1F;
        }
        h.sizeImage = static_cast<uint32_t>(bitmap->pitch) * static_cast<uint32_t>(bitmap->height);
        if (IsIndexed(bitmap->format)) {
            h.clrUsed = static_cast<uint32_t>(bitmap->colourCount);
            std::copy(bitmap->colours, bitmap->colours + bitmap->colourCount, info->colours);
        }
        return bitmap->height;
    }
    // The sign of the caller's height is saved first, because width and height are then
    // overwritten with the bitmap's own size.
    bool topDown = h.height < 0;
    h.width = bitmap->width;
    h.height = topDown ? -bitmap->height : bitmap->height;
    h.planes = 1;
    View out;
    if (!HeaderFormat(*info, &out.format)) return 0;
    out.width = bitmap->width;
    std::vector<RgbQuad> table;
    if (IsIndexed(out.format)) {
        // Matched against the caller's table, unless the bitmap has this depth.
        int32_t full = 1 << FormatBits(out.format);
        int32_t count = h.clrUsed > 0 && h.clrUsed < uint32_t(full) ? static_cast<int32_t>(h.clrUsed) : full;
        table.assign(info->colours, info->colours + count);
        out.colours = table.data();
        out.colourCount = count;
    }
    int32_t pitch = BitmapPitch(bitmap->width, FormatBits(out.format));
    h.sizeImage = static_cast<uint32_t>(pitch) * static_cast<uint32_t>(bitmap->height);
    if (IsIndexed(out.format) && out.format == bitmap->format) {
        // The bitmap's own table.
        h.clrUsed = static_cast<uint32_t>(bitmap->colourCount);
        std::copy(bitmap->colours, bitmap->colours + bitmap->colourCount, info->colours);
        table.assign(bitmap->colours, bitmap->colours + bitmap->colourCount);
        // Set again because the assignment may have moved the table's storage. With the bitmap's
        // own table on both sides, indexes can be copied unchanged.
        out.colours = table.data();
        out.colourCount = bitmap->colourCount;
    }
    if (!bits) return bitmap->height;

    // Scans before 0 are not written but keep their room in `bits`: startScan = -2 with 5 scans
    // writes scans 0 to 2 into rows 2 to 4 and answers 3.
    int32_t first = std::max(0, startScan);
    int64_t last = std::min<int64_t>(int64_t(startScan) + std::max(0, scanCount), bitmap->height);
    if (first >= last) return 0;
    Converter convert(sv, out);
    std::vector<uint32_t> values(static_cast<size_t>(bitmap->width));
    for (int32_t scan = first; scan < last; ++scan) {
        // Scan 0 is the bottom row in a bottom-up layout: of 10 rows, it reads row 9.
        int32_t srcRow = topDown ? scan : bitmap->height - 1 - scan;
        View row = out;
        row.top = bits + static_cast<ptrdiff_t>(scan - startScan) * pitch;
        row.step = pitch;
        row.height = 1;
        ReadRawRow(sv, 0, srcRow, bitmap->width, values.data());
        convert.Convert(values.data(), bitmap->width);
        // Clears the fourth byte of converted pixels; a 32-bit bitmap read as 32 bits keeps its
        // own.
        if (out.format == Format::Bgrx32 && sv.format != Format::Bgrx32)
            for (uint32_t& v : values) v &= 0xFFFFFF;
        WriteRawRow(row, 0, 0, bitmap->width, values.data());
    }
    return static_cast<int>(last - first);
}

} // namespace plat
