// Pixel formats, bitmaps, device contexts, objects and pixel access.
#include <algorithm>
#include <cstring>
#include <new>

#include "platform/draw/draw_internal.h"
#include "platform/draw/palette.h"
#include "platform/draw/pixel_forms.h"

namespace plat {

namespace detail {

// Storage width, not colour depth: Rgb555 answers 16 because its pixel fills two bytes. Row sizes
// and colour table sizes are worked out from this value, while FormatDepth is the one that tells
// 15 from 16.
int FormatBits(Format f) {
    switch (f) {
    case Format::Mono1: return 1;
    case Format::Index4: return 4;
    case Format::Index8: return 8;
    case Format::Rgb555:
    case Format::Rgb565: return 16;
    case Format::Bgr24: return 24;
    case Format::Bgrx32: return 32;
    }
    return 32;
}

// Inverse of FormatFromDepth, so a depth survives the round trip: 15 becomes Rgb555 and comes back
// as 15, where FormatBits would turn it into 16 and so into Rgb565.
int FormatDepth(Format f) { return f == Format::Rgb555 ? 15 : FormatBits(f); }

// An unsupported depth returns false and leaves *out untouched, so callers must test the result
// before using the format.
bool FormatFromDepth(int depth, Format* out) {
    switch (depth) {
    case 1: *out = Format::Mono1; return true;
    case 4: *out = Format::Index4; return true;
    case 8: *out = Format::Index8; return true;
    case 15: *out = Format::Rgb555; return true;
    case 16: *out = Format::Rgb565; return true;
    case 24: *out = Format::Bgr24; return true;
    case 32: *out = Format::Bgrx32; return true;
    default: return false;
    }
}

// The bits of a raw pixel that carry colour. Bit 15 of a 5-5-5 pixel and the fourth byte of a
// 32-bit pixel lie outside it; painters merge through this mask so that those bits keep what the
// surface held.
uint32_t FormatMask(Format f) {
    switch (f) {
    case Format::Mono1: return 0x1;
    case Format::Index4: return 0xF;
    case Format::Index8: return 0xFF;
    case Format::Rgb555: return 0x7FFF;
    case Format::Rgb565: return 0xFFFF;
    case Format::Bgr24:
    case Format::Bgrx32: return 0xFFFFFF;
    }
    return 0xFFFFFF;
}

// Does no bounds check: x and y must already lie inside the view, which callers ensure by testing
// the painter's clip first.
uint32_t ReadRaw(const View& v, int32_t x, int32_t y) {
    const uint8_t* row = v.Row(y);
    switch (v.format) {
    // The leftmost pixel is the highest bit. For x = 10 this takes byte 1 and shifts right by 5,
    // leaving that pixel in bit 0.
    case Format::Mono1: return row[x >> 3] >> (7 - (x & 7)) & 1;
    // The even pixel sits in the high half of the byte: x = 4 reads the top four bits of byte 2
    // and x = 5 the bottom four.
    case Format::Index4: return (x & 1) ? row[x >> 1] & 0xF : row[x >> 1] >> 4;
    case Format::Index8: return row[x];
    case Format::Rgb555:
    // Built byte by byte, low byte first, so the value depends neither on the host's byte order
    // nor on the row's alignment.
    case Format::Rgb565: return uint32_t(row[2 * x]) | uint32_t(row[2 * x + 1]) << 8;
    case Format::Bgr24: {
        const uint8_t* p = row + 3 * x;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    }
    case Format::Bgrx32: {
        const uint8_t* p = row + 4 * x;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    }
    return 0;
}

// Stores the whole raw value, including the fourth byte of a 32-bit pixel. A caller that wants to
// keep the bits outside FormatMask has to merge them in beforehand. Coordinates are not checked.
void WriteRaw(const View& v, int32_t x, int32_t y, uint32_t raw) {
    uint8_t* row = v.Row(y);
    switch (v.format) {
    case Format::Mono1: {
        // For x = 10 the mask is 0x80 >> 2 = 0x20, so the other seven pixels in the byte are kept.
        uint8_t bit = uint8_t(0x80 >> (x & 7));
        row[x >> 3] = (raw & 1) ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit);
        break;
    }
    case Format::Index4: {
        uint8_t& b = row[x >> 1];
        // Replaces one half of the byte and carries the other over, since two pixels share it.
        b = (x & 1) ? uint8_t((b & 0xF0) | (raw & 0xF)) : uint8_t((b & 0x0F) | (raw & 0xF) << 4);
        break;
    }
    case Format::Index8: row[x] = uint8_t(raw); break;
    case Format::Rgb555:
    case Format::Rgb565:
        row[2 * x] = uint8_t(raw);
        row[2 * x + 1] = uint8_t(raw >> 8);
        break;
    case Format::Bgr24: {
        uint8_t* p = row + 3 * x;
        p[0] = uint8_t(raw);
        p[1] = uint8_t(raw >> 8);
        p[2] = uint8_t(raw >> 16);
        break;
    }
    case Format::Bgrx32: {
        uint8_t* p = row + 4 * x;
        p[0] = uint8_t(raw);
        p[1] = uint8_t(raw >> 8);
        p[2] = uint8_t(raw >> 16);
        p[3] = uint8_t(raw >> 24);
        break;
    }
    }
}

// Row version of ReadRaw that chooses the format once instead of per pixel. All n pixels must lie
// inside the row, and n must not be negative, because the 32-bit case converts it to an unsigned
// byte count.
void ReadRawRow(const View& v, int32_t x, int32_t y, int32_t n, uint32_t* out) {
    const uint8_t* row = v.Row(y);
    switch (v.format) {
    case Format::Index8:
        for (int32_t i = 0; i < n; ++i) out[i] = row[x + i];
        return;
    case Format::Rgb555:
    case Format::Rgb565: {
        const uint8_t* p = row + 2 * x;
        for (int32_t i = 0; i < n; ++i, p += 2) out[i] = uint32_t(p[0]) | uint32_t(p[1]) << 8;
        return;
    }
    case Format::Bgr24: {
        const uint8_t* p = row + 3 * x;
        for (int32_t i = 0; i < n; ++i, p += 3) out[i] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
        return;
    }
    // A straight copy matches what ReadRaw assembles only on a little-endian host; the fourth byte
    // comes along unchanged.
    case Format::Bgrx32: std::memcpy(out, row + 4 * x, static_cast<size_t>(n) * 4); return;
    default:
        // Mono1 and Index4 pixels share bytes and may start in the middle of one, so they are
        // taken one at a time.
        for (int32_t i = 0; i < n; ++i) out[i] = ReadRaw(v, x + i, y);
        return;
    }
}

// Counterpart of ReadRawRow, with the same limits on x and n. No mask is applied: a 32-bit row
// gets its fourth bytes from the input.
void WriteRawRow(const View& v, int32_t x, int32_t y, int32_t n, const uint32_t* in) {
    uint8_t* row = v.Row(y);
    switch (v.format) {
    case Format::Index8:
        for (int32_t i = 0; i < n; ++i) row[x + i] = uint8_t(in[i]);
        return;
    case Format::Rgb555:
    case Format::Rgb565: {
        uint8_t* p = row + 2 * x;
        for (int32_t i = 0; i < n; ++i, p += 2) {
            p[0] = uint8_t(in[i]);
            p[1] = uint8_t(in[i] >> 8);
        }
        return;
    }
    case Format::Bgr24: {
        uint8_t* p = row + 3 * x;
        for (int32_t i = 0; i < n; ++i, p += 3) {
            p[0] = uint8_t(in[i]);
            p[1] = uint8_t(in[i] >> 8);
            p[2] = uint8_t(in[i] >> 16);
        }
        return;
    }
    case Format::Bgrx32: std::memcpy(row + 4 * x, in, static_cast<size_t>(n) * 4); return;
    default:
        // WriteRaw changes just its own bits, so neighbours sharing the first or last byte of the
        // run survive.
        for (int32_t i = 0; i < n; ++i) WriteRaw(v, x + i, y, in[i]);
        return;
    }
}

// Indexed formats go through the view's colour table; the others are converted by arithmetic alone
// and ignore it.
Colour RawToColour(const View& v, uint32_t raw) {
    switch (v.format) {
    case Format::Mono1:
    case Format::Index4:
    case Format::Index8: {
        // An index past the table's end, or a view with no table, reads as black instead of
        // running off the array.
        if (!v.colours || raw >= static_cast<uint32_t>(v.colourCount)) return 0;
        const RgbQuad& q = v.colours[raw];
        return RgbColour(q.red, q.green, q.blue);
    }
    case Format::Rgb555: return ColourOfPixel15(raw);
    case Format::Rgb565: return ColourOfPixel16(raw);
    case Format::Bgr24:
    case Format::Bgrx32: return ColourOfPixel(raw);
    }
    return 0;
}

// Keeps a pointer to the view's table, not a copy. The table must outlive the matcher, and must
// not change while it is in use, because cached answers are not recomputed.
Matcher::Matcher(const View& v) : colours_(v.colours), count_(v.colourCount) {}

// Finds the nearest table entry by squared distance over red, green and blue, remembering answers
// so that repeated colours skip the search.
uint32_t Matcher::Index(Colour colour) {
    // Drops the top byte, so colours that differ only there share a cache key and an answer.
    colour &= 0xFFFFFF;
    if (!colours_ || count_ <= 0) return 0;
    // The cache is allocated on the first lookup. If that fails, slot stays null and each call
    // searches the table, slower but with the same result.
    if (!cache_) cache_.reset(new (std::nothrow) Entry[1024]);
    Entry* slot = nullptr;
    if (cache_) {
        // The product wraps at 32 bits and its top ten bits pick one of the 1024 slots: colour 1
        // lands in slot 632. Two colours that share a slot evict each other, which is why the full
        // key is compared.
        slot = &cache_[(colour * 2654435761u) >> 22];
        if (slot->key == colour) return slot->index;
    }
    int r = colour & 0xFF, g = colour >> 8 & 0xFF, b = colour >> 16 & 0xFF;
    uint32_t best = 0;
    // Larger than the greatest possible distance, 3 * 255 * 255 = 195075, so entry 0 is accepted
    // at first.
    int bestDistance = 0x7FFFFFFF;
    for (int32_t i = 0; i < count_; ++i) {
        int dr = colours_[i].red - r, dg = colours_[i].green - g, db = colours_[i].blue - b;
        int d = dr * dr + dg * dg + db * db;
        // The strict comparison makes the lowest index win when several entries are equally near
        // or identical.
        if (d < bestDistance) {
            bestDistance = d;
            best = static_cast<uint32_t>(i);
            if (d == 0) break;
        }
    }
    if (slot) *slot = Entry{colour, best};
    return best;
}

// The matcher must have been built from this view's table. Without one, a temporary is made and
// its cache is lost after a single lookup, so loops over many pixels on an indexed view should
// pass their own.
uint32_t ColourToRaw(const View& v, Colour colour, Matcher* matcher) {
    switch (v.format) {
    case Format::Mono1:
    case Format::Index4:
    case Format::Index8: {
        if (matcher) return matcher->Index(colour);
        Matcher local(v);
        return local.Index(colour);
    }
    case Format::Rgb555: return Pixel15OfColour(colour);
    case Format::Rgb565: return Pixel16OfColour(colour);
    case Format::Bgr24:
    case Format::Bgrx32: return PixelOfColour(colour);
    }
    return 0;
}

// Works on whole 32-bit words and can set bits above the pixel's width, as ~dest does, so the
// caller has to mask the result with FormatMask.
uint32_t ApplyMix(int mix, uint32_t pen, uint32_t dest) {
    switch (mix) {
    case kMixCopyPen: return pen;
    case kMixXorPen: return pen ^ dest;
    case kMixNop: return dest;
    case kMixNot: return ~dest;
    default: break;
    }
    // The mode less one is a truth table over (pen, destination).
    unsigned table = static_cast<unsigned>(mix - 1) & 0xF;
    // Each table bit switches on one combination of pen and destination bits. Mode 7 gives table
    // 6, so the second and third terms are joined: (~pen & dest) | (pen & ~dest), which is
    // exclusive or.
    uint32_t out = 0;
    if (table & 1) out |= ~pen & ~dest;
    if (table & 2) out |= ~pen & dest;
    if (table & 4) out |= pen & ~dest;
    if (table & 8) out |= pen & dest;
    return out;
}

// The switch answers frequent codes directly with what the loop below would compute. As with
// ApplyMix, bits above the pixel's width may come back set.
uint32_t ApplyRop(uint8_t rop, uint32_t pattern, uint32_t source, uint32_t dest) {
    switch (rop) {
    case 0xCC: return source;
    case 0xF0: return pattern;
    case 0x66: return source ^ dest;
    case 0x88: return source & dest;
    case 0xEE: return source | dest;
    case 0x55: return ~dest;
    case 0x00: return 0;
    case 0xFF: return 0xFFFFFFFFu;
    default: break;
    }
    uint32_t out = 0;
    // Bit i of the code is the result where the pattern bit is i & 4, the source bit i & 2 and the
    // destination bit i & 1. Code 0x5A has bits 1, 3, 4 and 6 set; the source cancels out and
    // pattern ^ dest remains.
    for (int i = 0; i < 8; ++i) {
        if (!(rop >> i & 1)) continue;
        out |= ((i & 4) ? pattern : ~pattern) & ((i & 2) ? source : ~source) & ((i & 1) ? dest : ~dest);
    }
    return out;
}

// Intersects each rectangle of a with each of b. If neither list overlaps within itself, the
// result does not either, which matters to PaintSpan. An empty list on either side gives an empty
// result.
std::vector<Rect> IntersectRects(const std::vector<Rect>& a, const std::vector<Rect>& b) {
    std::vector<Rect> out;
    for (const Rect& ra : a)
        for (const Rect& rb : b) {
            Rect r = Intersect(ra, rb);
            if (!RectEmpty(r)) out.push_back(r);
        }
    return out;
}

} // namespace detail

using namespace detail;

namespace {

constexpr int32_t kMaxSide = 0x8000;                  // largest bitmap side
// The side limit alone would still admit 32768 x 32768 at 32 bits, which is 4 GiB, so the total is
// capped at 1 GiB as well.
constexpr size_t kMaxBitmapBytes = size_t(1) << 30;   // largest pixel block

// The 1 x 1 bitmap a memory DC holds until another is selected. It is built once and kept for the
// life of the process; being stock, it is exempt from selection counts and may sit in many DCs at
// once.
Bitmap& StockMonoBitmap() {
    static Bitmap* bitmap = [] {
        Bitmap* b = new Bitmap;
        b->stock = true;
        b->width = b->height = 1;
        b->format = Format::Mono1;
        // The same four bytes BitmapPitch(1, 1) gives: one bit rounded up to a 32-bit unit.
        b->pitch = 4;
        b->storage.reset(new uint8_t[4]());
        b->bits = b->storage.get();
        b->colours[1] = RgbQuad{255, 255, 255, 0};
        b->colourCount = 2;
        return b;
    }();
    return *bitmap;
}

// The stock flag makes Release and DeleteObjectOf ignore the object, so shared pens and brushes
// cannot be freed through a DC or a delete call.
template <typename T> T* MakeStock(T* object) {
    object->stock = true;
    return object;
}

void Release(detail::Object* object);

// Deletes through the concrete type named by kind, so kind must match what was really allocated.
void FreeObject(detail::Object* object) {
    switch (object->kind) {
    case detail::Object::Kind::Bitmap: delete static_cast<Bitmap*>(object); break;
    case detail::Object::Kind::Pen: delete static_cast<Pen*>(object); break;
    case detail::Object::Kind::Brush: delete static_cast<Brush*>(object); break;
    case detail::Object::Kind::Region: delete static_cast<Region*>(object); break;
    }
}

// Gives up one selection. When the last one goes and a delete was requested meanwhile, the object
// is freed here, so anything still to be changed in it must be done before this call.
void Release(detail::Object* object) {
    if (!object || object->stock || object->selections <= 0) return;
    if (--object->selections == 0 && object->deletePending) FreeObject(object);
}

// Deleting a selected object succeeds but only marks it; the Release that drops its last selection
// frees it. A second delete of a marked object returns false, and so does deleting a stock one.
bool DeleteObjectOf(detail::Object* object) {
    if (!object || object->stock || object->deletePending) return false;
    if (object->selections > 0) {
        object->deletePending = true;
        return true;
    }
    FreeObject(object);
    return true;
}

// Entries of the palette selected into a DC; black where there is none.
int ReadPalette(const DC* dc, int first, int count, RgbQuad* out) {
    for (int i = 0; i < count; ++i) out[i] = RgbQuad{};
    if (!dc || !dc->palette) return 0;
    PaletteEntry entries[PALETTE_MAX_ENTRIES];
    // The cap keeps the read inside the local array. The return value is the number of entries
    // really read, which may be less than count.
    int n = GetPaletteEntries(dc->palette, first, std::min(count, PALETTE_MAX_ENTRIES), entries);
    for (int i = 0; i < n; ++i) out[i] = RgbQuad{entries[i].blue, entries[i].green, entries[i].red, 0};
    return n;
}

// Gate for pixel memory supplied from outside. It checks the description only; that the pointer
// really covers the stated rows is up to the caller.
bool TargetUsable(const DrawTarget& t) {
    Format f;
    if (!t.pixels || t.width <= 0 || t.height <= 0 || t.width > kMaxSide || t.height > kMaxSide) return false;
    if (!FormatFromDepth(t.depth, &f)) return false;
    // Smallest row in bytes, rounded up: 15 pixels at 1 bit need (15 + 7) / 8 = 2. No padding is
    // demanded here.
    int64_t rowBytes = (int64_t(t.width) * FormatBits(f) + 7) / 8;
    // A negative pitch is allowed and means rows run towards lower addresses. It is widened before
    // negation because the lowest 32-bit value has no positive counterpart.
    if (t.pitch == 0 || (t.pitch < 0 ? -int64_t(t.pitch) : int64_t(t.pitch)) < rowBytes) return false;
    if (IsIndexed(f) && (!t.colours || t.colourCount <= 0)) return false;
    return true;
}

} // namespace

// The view borrows the pixels and the colour table, so it must not be used after the bitmap is
// freed or its bits are replaced.
View Bitmap::MakeView() const {
    View v;
    v.width = width;
    v.height = height;
    v.format = format;
    v.step = bottomUp ? -static_cast<ptrdiff_t>(pitch) : pitch;
    // The view starts at the row shown on top. With height 3 and pitch 8 a bottom-up bitmap gives
    // top = bits + 16 and step = -8, so row 2 ends up at bits itself.
    v.top = bottomUp ? bits + static_cast<ptrdiff_t>(height - 1) * pitch : bits;
    if (IsIndexed(format)) {
        v.colours = colours;
        v.colourCount = colourCount;
    }
    return v;
}

namespace detail {

// Finds where a DC draws: the selected bitmap for a memory DC, else a callback's answer, else the
// fixed target. On failure *out is left as it was.
bool MakeView(const DC* dc, View* out) {
    if (!dc) return false;
    if (dc->memory) {
        if (!dc->bitmap) return false;
        *out = dc->bitmap->MakeView();
        return true;
    }
    DrawTarget live;
    if (dc->source.describe) {
        // The callback is asked on each call, so the surface may move or change size between
        // draws. Its answer is checked each time, whereas a fixed target was checked when it was
        // set.
        if (!dc->source.describe(dc->source.user.get(), &live) || !TargetUsable(live)) return false;
    }
    const DrawTarget& t = dc->source.describe ? live : dc->target;
    View v;
    if (!FormatFromDepth(t.depth, &v.format)) return false;
    v.top = t.pixels;
    v.step = t.pitch;
    v.width = t.width;
    v.height = t.height;
    if (IsIndexed(v.format)) {
        v.colours = t.colours;
        // A table may be described as longer than the format can address. Limiting it, for
        // instance 256 entries to 16 on a 4-bit surface, keeps the matcher from returning an index
        // that does not fit a pixel.
        v.colourCount = std::min<int32_t>(t.colourCount, 1 << FormatBits(v.format));
    }
    *out = v;
    return true;
}

// Prepares a draw: the view plus the clip cut down to it. Since each clip rectangle then lies
// inside the surface, a test against the clip also serves as the bounds check for ReadRaw and
// WriteRaw. A fully clipped DC still returns true.
bool MakePainter(const DC* dc, Painter* out) {
    out->clip.clear();
    if (!MakeView(dc, &out->view)) return false;
    Rect whole{0, 0, out->view.width, out->view.height};
    // A set but empty clip draws nothing, while no clip at all means the whole surface.
    if (dc->hasClip) {
        for (const Rect& r : dc->clip) {
            Rect c = Intersect(r, whole);
            if (!RectEmpty(c)) out->clip.push_back(c);
        }
    } else {
        out->clip.push_back(whole);
    }
    // The smallest rectangle around all visible parts; it stays empty when nothing is visible and
    // may cover gaps between clip rectangles.
    out->bounds = Rect{};
    if (!out->clip.empty()) {
        out->bounds = out->clip[0];
        for (const Rect& r : out->clip) {
            out->bounds.left = std::min(out->bounds.left, r.left);
            out->bounds.top = std::min(out->bounds.top, r.top);
            out->bounds.right = std::max(out->bounds.right, r.right);
            out->bounds.bottom = std::max(out->bounds.bottom, r.bottom);
        }
    }
    return true;
}

// A top byte of 1 marks a palette index in the low byte: 0x01000005 means entry 5. An indexed
// surface looks it up in its own table, other surfaces in the palette selected into the DC. Any
// other top byte is dropped.
Colour ResolveColour(const DC* dc, const View& v, Colour colour) {
    if ((colour >> 24) == 1) {
        uint32_t index = colour & 0xFF;
        if (IsIndexed(v.format)) return RawToColour(v, index);
        RgbQuad q;
        ReadPalette(dc, static_cast<int>(index), 1, &q);
        return RgbColour(q.red, q.green, q.blue);
    }
    return colour & 0xFFFFFF;
}

uint32_t ResolveRaw(const DC* dc, const View& v, Colour colour, Matcher* matcher) {
    // On an indexed surface the index is used as it stands, without colour matching, so entries of
    // equal colour stay distinct. It is held to the last entry, 0xFF becoming 15 with 16 colours,
    // and the max with 0 stops an empty table from wrapping round to a huge limit.
    if ((colour >> 24) == 1 && IsIndexed(v.format))
        return std::min<uint32_t>(colour & 0xFF, static_cast<uint32_t>(std::max(0, v.colourCount - 1)));
    return ColourToRaw(v, ResolveColour(dc, v, colour), matcher);
}

// Right and bottom edges are outside, so rectangles that touch do not share pixels.
bool InClip(const Painter& p, int32_t x, int32_t y) {
    for (const Rect& r : p.clip)
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
    return false;
}

// Paints x0 up to but not including x1, in device coordinates, once per clip rectangle that
// crosses the row. Overlapping clip rectangles would apply the mix twice there, and an
// exclusive-or would undo itself.
void PaintSpan(const Painter& p, int32_t y, int32_t x0, int32_t x1, uint32_t raw, int mix) {
    if (x1 <= x0 || mix == kMixNop) return;
    const uint32_t mask = FormatMask(p.view.format);
    for (const Rect& r : p.clip) {
        if (y < r.top || y >= r.bottom) continue;
        int32_t a = std::max(x0, r.left), b = std::min(x1, r.right);
        if (a >= b) continue;
        if (mix == kMixCopyPen) {
            // Plain stores, the switch taken once per span.
            uint8_t* row = p.view.Row(y);
            // Inside this switch, continue moves on to the next clip rectangle. Mono1 and Index4
            // break out instead and fall through to the per-pixel loop below.
            switch (p.view.format) {
            case Format::Index8: std::memset(row + a, int(raw & 0xFF), static_cast<size_t>(b - a)); continue;
            case Format::Rgb555:
            case Format::Rgb565:
                for (uint8_t* q = row + 2 * a; q < row + 2 * b; q += 2) {
                    q[0] = uint8_t(raw);
                    q[1] = uint8_t(raw >> 8);
                }
                continue;
            case Format::Bgr24:
            case Format::Bgrx32: {
                const int n = p.view.format == Format::Bgr24 ? 3 : 4;
                // Steps by the pixel size but stores three bytes, so the fourth byte of a 32-bit
                // pixel keeps its value, as the masked path below would leave it.
                for (uint8_t* q = row + n * a; q < row + n * b; q += n) {
                    q[0] = uint8_t(raw);
                    q[1] = uint8_t(raw >> 8);
                    q[2] = uint8_t(raw >> 16);
                }
                continue;
            }
            default: break;
            }
        }
        for (int32_t x = a; x < b; ++x) {
            uint32_t d = ReadRaw(p.view, x, y);
            uint32_t v = ApplyMix(mix, raw, d);
            // Bits outside the mask come from the old pixel, because ApplyMix may have changed
            // them.
            WriteRaw(p.view, x, y, (d & ~mask) | (v & mask));
        }
    }
}

// Single-pixel form of PaintSpan. The clip is asked once, so the mix is applied once however many
// clip rectangles contain the point.
void PaintPixel(const Painter& p, int32_t x, int32_t y, uint32_t raw, int mix) {
    if (mix == kMixNop || !InClip(p, x, y)) return;
    const uint32_t mask = FormatMask(p.view.format);
    uint32_t d = ReadRaw(p.view, x, y);
    WriteRaw(p.view, x, y, (d & ~mask) | (ApplyMix(mix, raw, d) & mask));
}

// Lays a colour over a pixel in proportion to coverage, 0 to 255. The colour comes in twice, as
// RGB for blending and already converted as raw for full coverage, and both must stand for the
// same colour.
void BlendPixel(const Painter& p, int32_t x, int32_t y, Colour colour, uint32_t raw, int coverage,
                Matcher* matcher) {
    if (coverage <= 0 || !InClip(p, x, y)) return;
    const uint32_t mask = FormatMask(p.view.format);
    uint32_t d = ReadRaw(p.view, x, y);
    // An indexed surface cannot hold in-between shades, so coverage of 128 or more sets the pixel
    // and less leaves it alone.
    if (coverage >= 255 || IsIndexed(p.view.format)) {
        if (coverage >= 128) WriteRaw(p.view, x, y, (d & ~mask) | (raw & mask));
        return;
    }
    Colour under = RawToColour(p.view, d);
    auto mixChannel = [&](int shift) {
        int a = colour >> shift & 0xFF, b = under >> shift & 0xFF;
        // Weighted average, with 127 added to round to nearest. For a = 200, b = 100 and coverage
        // 128 it is (25600 + 12700 + 127) / 255 = 150.
        return uint32_t((a * coverage + b * (255 - coverage) + 127) / 255) << shift;
    };
    Colour blended = mixChannel(0) | mixChannel(8) | mixChannel(16);
    WriteRaw(p.view, x, y, (d & ~mask) | (ColourToRaw(p.view, blended, matcher) & mask));
}

} // namespace detail

// Bytes per row, padded to a multiple of four. Five pixels at 24 bits are 120 bits, (120 + 31) /
// 32 = 4 units, so 16 bytes for 15 bytes of data. The product is taken in 64 bits so that wide
// rows do not overflow.
int32_t BitmapPitch(int32_t width, int32_t bitsPerPixel) {
    if (bitsPerPixel == 15) bitsPerPixel = 16;
    if (width <= 0 || bitsPerPixel <= 0) return 0;
    return static_cast<int32_t>((int64_t(width) * bitsPerPixel + 31) / 32 * 4);
}

// ------------------------------------------------------------- bitmaps

namespace detail {

// A plain 16-bit header means 5-5-5; 5-6-5 has to be requested through bit masks. Any other
// combination of masks is refused rather than approximated.
bool HeaderFormat(const BitmapInfo& info, Format* out) {
    const BitmapInfoHeader& h = info.header;
    if (h.compression == kBitmapPlain) {
        switch (h.bitCount) {
        case 1: *out = Format::Mono1; return true;
        case 4: *out = Format::Index4; return true;
        case 8: *out = Format::Index8; return true;
        case 16: *out = Format::Rgb555; return true;
        case 24: *out = Format::Bgr24; return true;
        case 32: *out = Format::Bgrx32; return true;
        default: return false;
        }
    }
    if (h.compression == kBitmapBitFields) {
        const uint32_t* m = info.masks;
        // Both 16-bit layouts keep blue in the low five bits, so that is tested once and the red
        // and green masks decide between them.
        if (h.bitCount == 16 && m[2] == 0x1F) {
            if (m[0] == 0x7C00 && m[1] == 0x3E0) {
                *out = Format::Rgb555;
                return true;
            }
            if (m[0] == 0xF800 && m[1] == 0x7E0) {
                *out = Format::Rgb565;
                return true;
            }
        }
        if (h.bitCount == 32 && m[0] == 0xFF0000 && m[1] == 0xFF00 && m[2] == 0xFF) {
            *out = Format::Bgrx32;
            return true;
        }
    }
    return false;
}

} // namespace detail

namespace {

// Fills a colour table from a header's record; answers the entry count.
int32_t TableFrom(const DC* like, const BitmapInfo& info, ColourUsage usage, Format f, RgbQuad* out) {
    if (!IsIndexed(f)) return 0;
    int32_t full = 1 << FormatBits(f);
    // A count of 0, or one at or above the format's capacity, means a full table: with 8 bits, 16
    // stays 16 but 300 becomes 256. The caller's record must really hold that many entries.
    int32_t count = info.header.clrUsed > 0 && info.header.clrUsed < uint32_t(full)
                        ? static_cast<int32_t>(info.header.clrUsed) : full;
    for (int32_t i = 0; i < count; ++i) {
        if (usage == ColourUsage::PaletteIndexes) {
            // The entry is an index into the palette selected in the like DC; without a DC or a
            // palette it turns black.
            ReadPalette(like, info.paletteIndexes[i], 1, &out[i]);
            out[i].reserved = 0;
        } else {
            out[i] = info.colours[i];
        }
    }
    return count;
}

// Allocates a bitmap with zeroed pixels, owned by the caller, or returns null with nothing left
// allocated. The sides are checked first, which keeps the pitch well inside 32 bits.
Bitmap* NewBitmap(int32_t width, int32_t height, Format f, bool bottomUp) {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return nullptr;
    int32_t pitch = BitmapPitch(width, FormatBits(f));
    size_t bytes = size_t(pitch) * size_t(height);
    if (bytes > kMaxBitmapBytes) return nullptr;
    Bitmap* b = new (std::nothrow) Bitmap;
    if (!b) return nullptr;
    b->storage.reset(new (std::nothrow) uint8_t[bytes]());
    if (!b->storage) {
        delete b;
        return nullptr;
    }
    b->width = width;
    b->height = height;
    b->format = f;
    b->bottomUp = bottomUp;
    b->pitch = pitch;
    b->bits = b->storage.get();
    return b;
}

} // namespace

// The sign of the header's height gives the row order: positive is bottom-up, negative top-down.
// The pointer handed out through bits belongs to the bitmap and ends with it.
Bitmap* NewDibSection(const DC* like, const BitmapInfo& info, ColourUsage usage, uint8_t** bits) {
    if (bits) *bits = nullptr;
    const BitmapInfoHeader& h = info.header;
    Format f;
    // The lowest 32-bit height is refused because the negation on the next line would overflow.
    if (h.planes > 1 || h.height == 0 || h.height == INT32_MIN || !HeaderFormat(info, &f)) return nullptr;
    Bitmap* b = NewBitmap(h.width, h.height < 0 ? -h.height : h.height, f, h.height > 0);
    if (!b) return nullptr;
    b->colourCount = TableFrom(like, info, usage, f, b->colours);
    // This is the lowest address of the block, so for a bottom-up bitmap it points at the bottom
    // row.
    if (bits) *bits = b->bits;
    return b;
}

// Takes its format from the surface the DC draws on now. A fresh memory DC still holds the 1 x 1
// mono bitmap, so passing one here yields a mono bitmap.
Bitmap* NewCompatibleBitmap(const DC* like, int32_t width, int32_t height) {
    View v;
    if (!MakeView(like, &v)) return nullptr;
    Bitmap* b = NewBitmap(width, height, v.format, false);
    if (!b) return nullptr;
    if (IsIndexed(v.format) && v.colours) {
        b->colourCount = v.colourCount;
        // The table is copied, so later changes to the DC's colours do not reach the new bitmap.
        std::copy(v.colours, v.colours + v.colourCount, b->colours);
    }
    return b;
}

bool GetBitmapLayout(const Bitmap* bitmap, BitmapLayout* out) {
    if (!bitmap || !out) return false;
    out->width = bitmap->width;
    out->height = bitmap->height;
    out->depth = FormatDepth(bitmap->format);
    out->pitch = bitmap->pitch;
    out->bottomUp = bitmap->bottomUp;
    out->bits = bitmap->bits;
    // For a bottom-up bitmap top differs from bits: it is the row shown first, and rows below it
    // lie at lower addresses. The reported pitch keeps its positive sign, so bottomUp has to be
    // consulted for the direction.
    out->top = bitmap->MakeView().top;
    out->colourCount = IsIndexed(bitmap->format) ? bitmap->colourCount : 0;
    return true;
}

// Points the bitmap at memory owned by the caller, which must hold pitch * height bytes in the
// same row order and outlive the bitmap. The old block is freed, so pointers into it become
// invalid and the new bits must not lie within it.
bool SetBitmapBits(Bitmap* bitmap, uint8_t* bits) {
    if (!bitmap || bitmap->stock || !bits) return false;
    bitmap->bits = bits;
    bitmap->storage.reset();
    return true;
}

int SetColourTable(Bitmap* bitmap, int first, int count, const RgbQuad* colours) {
    if (!bitmap || bitmap->stock || !colours || !IsIndexed(bitmap->format) || first < 0 || count <= 0) return 0;
    int full = 1 << FormatBits(bitmap->format);
    if (first >= full) return 0;
    // Entries beyond the format's capacity are dropped: 10 colours from index 250 on an 8-bit
    // bitmap store 6, and 6 is returned.
    int n = std::min(count, full - first);
    std::copy(colours, colours + n, bitmap->colours + first);
    // The table can grow here but does not shrink, so rewriting the first few entries keeps the
    // later ones.
    bitmap->colourCount = std::max(bitmap->colourCount, first + n);
    return n;
}

int SetColourTable(DC* dc, int first, int count, const RgbQuad* colours) {
    return dc && dc->memory ? SetColourTable(dc->bitmap, first, count, colours) : 0;
}

// Stops at the entries in use, not at the format's capacity, and returns how many were copied.
int GetColourTable(const Bitmap* bitmap, int first, int count, RgbQuad* out) {
    if (!bitmap || !out || !IsIndexed(bitmap->format) || first < 0 || count <= 0 || first >= bitmap->colourCount)
        return 0;
    int n = std::min(count, bitmap->colourCount - first);
    std::copy(bitmap->colours + first, bitmap->colours + first + n, out);
    return n;
}

bool DeleteBitmap(Bitmap* bitmap) { return DeleteObjectOf(bitmap); }

// ----------------------------------------------------- device contexts

namespace {

DC* NewDC() {
    DC* dc = new (std::nothrow) DC;
    if (!dc) return nullptr;
    // Assigned without Select because stock objects carry no count; the matching Release when the
    // DC is deleted ignores them.
    dc->pen = StockPen(StockPenKind::Black);
    dc->brush = StockBrush(StockBrushKind::White);
    return dc;
}

} // namespace

// Until a bitmap is selected, drawing lands on the shared 1 x 1 mono bitmap. deviceDepth comes
// from the like DC, or is 32 without one, and does not follow the bitmap selected later.
DC* NewMemoryDC(const DC* like) {
    DC* dc = NewDC();
    if (!dc) return nullptr;
    dc->memory = true;
    dc->bitmap = &StockMonoBitmap();
    dc->deviceDepth = like ? DeviceDepth(like) : 32;
    return dc;
}

// The description is copied but the pixels and colour table stay the caller's and must outlive the
// DC or be replaced with RetargetDC.
DC* NewTargetDC(const DrawTarget& target) {
    if (!TargetUsable(target)) return nullptr;
    DC* dc = NewDC();
    if (!dc) return nullptr;
    dc->target = target;
    dc->deviceDepth = target.depth;
    return dc;
}

DC* NewSourceDC(TargetSource source) {
    if (!source.describe) return nullptr;
    DC* dc = NewDC();
    if (!dc) return nullptr;
    DrawTarget now;
    // A callback with no answer yet does not prevent creation, since MakeView asks again at each
    // draw; deviceDepth then keeps its initial value. The call must come before source is moved
    // from on the next line.
    if (source.describe(source.user.get(), &now)) dc->deviceDepth = now.depth;
    dc->source = std::move(source);
    return dc;
}

// Swaps the surface and leaves pens, clip and other drawing state alone. The checks come first, so
// a refused target changes nothing.
bool RetargetDC(DC* dc, const DrawTarget& target) {
    if (!dc || dc->memory || !TargetUsable(target)) return false;
    // Must be cleared, because MakeView prefers a callback over the fixed target.
    dc->source = TargetSource{};
    dc->target = target;
    dc->deviceDepth = target.depth;
    return true;
}

// Gives back what the DC holds, which frees any pen, brush or bitmap whose deletion was waiting
// for this. The palette is simply forgotten, as selecting it took no reference.
bool DeleteDeviceContext(DC* dc) {
    if (!dc) return false;
    if (dc->bitmap && !dc->bitmap->stock) {
        // Done before Release, which may free the bitmap; a surviving bitmap can then be selected
        // into another DC.
        dc->bitmap->selectedIn = nullptr;
        Release(dc->bitmap);
    }
    Release(dc->pen);
    Release(dc->brush);
    ReleaseFont(dc->font);
    delete dc;
    return true;
}

// Depth is given as 15 for 5-5-5 and the pitch may be negative, the same conventions TargetUsable
// accepts. The pointers are borrowed from the DC's surface.
bool DescribePixels(const DC* dc, DrawTarget* out) {
    View v;
    if (!out || !MakeView(dc, &v)) return false;
    out->pixels = v.top;
    out->width = v.width;
    out->height = v.height;
    out->pitch = static_cast<int32_t>(v.step);
    out->depth = FormatDepth(v.format);
    out->colours = v.colours;
    out->colourCount = v.colourCount;
    return true;
}

// The depth recorded when the DC was made or retargeted; the callback is not asked again.
int DeviceDepth(const DC* dc) { return dc ? dc->deviceDepth : 0; }

// Works on memory DCs only, and a bitmap other than the stock one can be in just one DC at a time.
// Null means refused, with the selection unchanged.
Bitmap* Select(DC* dc, Bitmap* bitmap) {
    if (!dc || !dc->memory || !bitmap || bitmap->deletePending) return nullptr;
    if (!bitmap->stock && bitmap->selectedIn && bitmap->selectedIn != dc) return nullptr;
    Bitmap* previous = dc->bitmap;
    // Selecting the same bitmap again returns early, so its count is not raised and selectedIn is
    // not cleared by the steps below.
    if (previous == bitmap) return previous;
    if (!bitmap->stock) {
        bitmap->selectedIn = dc;
        ++bitmap->selections;
    }
    dc->bitmap = bitmap;
    if (previous && !previous->stock) {
        previous->selectedIn = nullptr;
        Release(previous);
    }
    return previous;
}

Pen* Select(DC* dc, Pen* pen) {
    if (!dc || !pen || pen->deletePending) return nullptr;
    Pen* previous = dc->pen;
    // Counted before the previous pen is released: reselecting the current pen would otherwise
    // take its count to zero for a moment and could free it.
    if (!pen->stock) ++pen->selections;
    dc->pen = pen;
    Release(previous);
    return previous;
}

Brush* Select(DC* dc, Brush* brush) {
    if (!dc || !brush || brush->deletePending) return nullptr;
    Brush* previous = dc->brush;
    // Raised before the old brush is released, for the same reason as with pens.
    if (!brush->stock) ++brush->selections;
    dc->brush = brush;
    Release(previous);
    return previous;
}

FontHandle Select(DC* dc, FontHandle font) {
    if (!dc) return nullptr;
    FontHandle previous = dc->font;
    // Retained before the old font is released, so that reselecting the same font does not give up
    // its last reference.
    RetainFont(font);
    dc->font = font;
    ReleaseFont(previous);
    return previous;
}

// Takes no reference, so the palette must stay alive while selected. Null is accepted and
// deselects it.
Palette* Select(DC* dc, Palette* palette) {
    if (!dc) return nullptr;
    Palette* previous = dc->palette;
    dc->palette = palette;
    return previous;
}

Bitmap* SelectedBitmap(const DC* dc) { return dc && dc->memory ? dc->bitmap : nullptr; }
Palette* SelectedPalette(const DC* dc) { return dc ? dc->palette : nullptr; }
FontHandle SelectedFont(const DC* dc) { return dc ? dc->font : nullptr; }

// Returns the old origin so that a caller can put it back. A null DC yields a default Point, which
// does not signal the failure.
Point SetWindowOrigin(DC* dc, int32_t x, int32_t y) {
    if (!dc) return Point{};
    Point previous = dc->windowOrigin;
    dc->windowOrigin = Point{x, y};
    return previous;
}

Point GetWindowOrigin(const DC* dc) { return dc ? dc->windowOrigin : Point{}; }

Point SetViewportOrigin(DC* dc, int32_t x, int32_t y) {
    if (!dc) return Point{};
    Point previous = dc->viewportOrigin;
    dc->viewportOrigin = Point{x, y};
    return previous;
}

Point GetViewportOrigin(const DC* dc) { return dc ? dc->viewportOrigin : Point{}; }

// Stored as given, including a palette-index mark in the top byte. kNoColour reports a null DC.
Colour SetTextColour(DC* dc, Colour colour) {
    if (!dc) return kNoColour;
    Colour previous = dc->textColour;
    dc->textColour = colour;
    return previous;
}

Colour SetBackColour(DC* dc, Colour colour) {
    if (!dc) return kNoColour;
    Colour previous = dc->backColour;
    dc->backColour = colour;
    return previous;
}

// An unknown mode returns 0 and leaves the current one in force.
int SetBackMode(DC* dc, int mode) {
    if (!dc || (mode != kBackTransparent && mode != kBackOpaque)) return 0;
    int previous = dc->backMode;
    dc->backMode = mode;
    return previous;
}

int GetBackMode(const DC* dc) { return dc ? dc->backMode : 0; }

int SetMixMode(DC* dc, int mode) {
    // Refused here because ApplyMix keeps only four bits of the mode less one, so a stray value
    // such as 17 would quietly act as mode 1.
    if (!dc || mode < kMixBlack || mode > kMixWhite) return 0;
    int previous = dc->mix;
    dc->mix = mode;
    return previous;
}

int GetMixMode(const DC* dc) { return dc ? dc->mix : 0; }

int SetPolygonFillMode(DC* dc, int mode) {
    if (!dc || (mode != kFillAlternate && mode != kFillWinding)) return 0;
    int previous = dc->polygonFill;
    dc->polygonFill = mode;
    return previous;
}

int GetPolygonFillMode(const DC* dc) { return dc ? dc->polygonFill : 0; }

// Sets the current position without drawing and returns the old one; the coordinates are stored as
// given, unmapped.
Point MoveTo(DC* dc, int32_t x, int32_t y) {
    if (!dc) return Point{};
    Point previous = dc->position;
    dc->position = Point{x, y};
    return previous;
}

Point CurrentPosition(const DC* dc) { return dc ? dc->position : Point{}; }

// ---------------------------------------------------------- pens, brushes

Pen* NewPen(int style, int32_t width, Colour colour) {
    // An unknown style falls back to a solid pen instead of failing, so null means only that
    // memory ran out.
    if (style < kPenSolid || style > kPenInsideFrame) style = kPenSolid;
    Pen* pen = new (std::nothrow) Pen;
    if (!pen) return nullptr;
    pen->style = style;
    // A width of 0 or less becomes 1.
    pen->width = std::clamp<int32_t>(width, 1, 0x7FFF);
    pen->colour = colour;
    return pen;
}

Brush* NewSolidBrush(Colour colour) {
    Brush* brush = new (std::nothrow) Brush;
    if (brush) brush->colour = colour;
    return brush;
}

Brush* NewHatchBrush(int style, Colour colour) {
    // The one hatch style supported; any other returns null, unlike NewPen, which substitutes a
    // default.
    if (style != kHatchBackDiagonal) return nullptr;
    Brush* brush = NewSolidBrush(colour);
    if (brush) brush->hatch = style;
    return brush;
}

// The pens are created on the first call and shared by all DCs from then on; callers need not
// delete them, and DeletePen refuses to.
Pen* StockPen(StockPenKind kind) {
    static Pen* black = MakeStock(NewPen(kPenSolid, 1, 0));
    static Pen* white = MakeStock(NewPen(kPenSolid, 1, 0xFFFFFF));
    static Pen* null = MakeStock(NewPen(kPenNull, 1, 0));
    switch (kind) {
    case StockPenKind::Black: return black;
    case StockPenKind::White: return white;
    case StockPenKind::Null: return null;
    }
    return black;
}

Brush* StockBrush(StockBrushKind kind) {
    static Brush* white = MakeStock(NewSolidBrush(0xFFFFFF));
    static Brush* lightGrey = MakeStock(NewSolidBrush(0xC0C0C0));
    static Brush* grey = MakeStock(NewSolidBrush(0x808080));
    static Brush* darkGrey = MakeStock(NewSolidBrush(0x404040));
    static Brush* black = MakeStock(NewSolidBrush(0));
    // Marked by its flag rather than its colour, which is the same black as the ordinary black
    // brush.
    static Brush* null = [] {
        Brush* b = MakeStock(NewSolidBrush(0));
        b->null = true;
        return b;
    }();
    switch (kind) {
    case StockBrushKind::White: return white;
    case StockBrushKind::LightGrey: return lightGrey;
    case StockBrushKind::Grey: return grey;
    case StockBrushKind::DarkGrey: return darkGrey;
    case StockBrushKind::Black: return black;
    case StockBrushKind::Null: return null;
    }
    return white;
}

bool DeletePen(Pen* pen) { return DeleteObjectOf(pen); }
bool DeleteBrush(Brush* brush) { return DeleteObjectOf(brush); }
bool DeleteRegion(Region* region) { return DeleteObjectOf(region); }

// ------------------------------------------------------------------ pixels

Colour SetPixelColour(DC* dc, int32_t x, int32_t y, Colour colour) {
    Painter p;
    if (!MakePainter(dc, &p)) return kNoColour;
    // Mapped to device coordinates first, because the clip and the pixel access both use those.
    // MakePainter has already ruled out a null dc.
    int32_t dx = dc->DeviceX(x), dy = dc->DeviceY(y);
    if (!InClip(p, dx, dy)) return kNoColour;
    uint32_t raw = ResolveRaw(dc, p.view, colour);
    uint32_t mask = FormatMask(p.view.format);
    uint32_t old = ReadRaw(p.view, dx, dy);
    WriteRaw(p.view, dx, dy, (old & ~mask) | (raw & mask));
    // Returns the colour the surface can actually hold, which may differ from the one asked for on
    // a 16-bit or indexed surface.
    return RawToColour(p.view, raw);
}

Colour PixelColour(const DC* dc, int32_t x, int32_t y) {
    Painter p;
    if (!MakePainter(dc, &p)) return kNoColour;
    int32_t dx = dc->DeviceX(x), dy = dc->DeviceY(y);
    // Reading obeys the clip too: a pixel that exists but is clipped away gives kNoColour.
    if (!InClip(p, dx, dy)) return kNoColour;
    return RawToColour(p.view, ReadRaw(p.view, dx, dy));
}

// ---------------------------------------------------------- system colours

Colour SystemColour(int index) {
    // The position in the table is the index callers pass, so entries must not be reordered or
    // removed, even the unused one.
    static const Colour table[kSysColourCount] = {
        RgbColour(212, 208, 200), // scroll bar
        RgbColour(58, 110, 165),  // desktop
        RgbColour(10, 36, 106),   // active caption
        RgbColour(128, 128, 128), // inactive caption
        RgbColour(212, 208, 200), // menu
        RgbColour(255, 255, 255), // window
        RgbColour(0, 0, 0),       // window frame
        RgbColour(0, 0, 0),       // menu text
        RgbColour(0, 0, 0),       // window text
        RgbColour(255, 255, 255), // caption text
        RgbColour(212, 208, 200), // active border
        RgbColour(212, 208, 200), // inactive border
        RgbColour(128, 128, 128), // application workspace
        RgbColour(10, 36, 106),   // highlight
        RgbColour(255, 255, 255), // highlight text
        RgbColour(212, 208, 200), // button face
        RgbColour(128, 128, 128), // button shadow
        RgbColour(128, 128, 128), // grey text
        RgbColour(0, 0, 0),       // button text
        RgbColour(212, 208, 200), // inactive caption text
        RgbColour(255, 255, 255), // button highlight
        RgbColour(64, 64, 64),    // dark shadow
        RgbColour(212, 208, 200), // light
        RgbColour(0, 0, 0),       // tooltip text
        RgbColour(255, 255, 225), // tooltip background
        RgbColour(0, 0, 0),       // not used
        RgbColour(0, 0, 128),     // hot-tracked item
        RgbColour(166, 202, 240), // active caption gradient
        RgbColour(192, 192, 192), // inactive caption gradient
        RgbColour(49, 106, 197),  // menu highlight
        RgbColour(236, 233, 216), // menu bar
    };
    // An index out of range returns 0, which cannot be told apart from the entries that are really
    // black.
    return index >= 0 && index < kSysColourCount ? table[index] : 0;
}

} // namespace plat
