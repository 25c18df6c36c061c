// The BMP image filter (id "BMP "): reads uncompressed 8, 16 (5-5-5 or 5-6-5),
// 24 and 32-bit pictures and reports 1- and 4-bit ones (which the library
// refuses); writes 8, 24 and 32 bits. Every header field is checked against
// the stream before a pixel is read, and nothing is read past the data.
#include <cstdlib>
#include <cstring>
#include <new>

#include "modules/filters/module_export.h"

namespace {

constexpr uint32_t kBadHeader = 100;   // not a picture this filter reads
// Both a layout that BeginRead refuses because it doesn't fit the stream and a later failed seek
// or read of a row give this code.
constexpr uint32_t kShortData = 101;   // the rows run past the end of the file
constexpr uint32_t kWriteFailed = 102;
constexpr int32_t kMaxSide = 32768;
constexpr uint32_t kInfoHeaderBytes = 40;

// Built byte by byte, so neither the host's byte order nor the alignment of p matters. The casts
// come before the shifts because a promoted int shifted by 24 could run into its sign bit.
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void Put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// Bytes of a stored row: bits rounded up to 32.
int64_t RowBytes(int64_t width, int32_t bits) { return (width * bits + 31) / 32 * 4; }

// Takes 18 bytes: the 14-byte file header and the info header's own size. The stream stays moved
// past them, while BeginRead expects to stand at the file header again.
bool IsBmp(CInputFile* input) {
    uint8_t head[18];
    if (input->Read(head, sizeof head)) return false;
    uint32_t infoSize = U32(head + 14);
    return head[0] == 'B' && head[1] == 'M' && (infoSize == 40 || infoSize == 108 || infoSize == 124);
}

class BmpFilter final : public CFilterImpl {
public:
    // Matches the new in CreateFilter; the object must not be used after this call.
    void Release() override { delete this; }
    uint32_t GetFilterID() override { return FILTER_ID_BMP; }
    int32_t Reserved4() override { return 0; }
    uint32_t GetWriteDepths() override { return FILTER_WRITES_8 | FILTER_WRITES_24 | FILTER_WRITES_32; }
    int32_t CanRead(CInputFile* input) override { return IsBmp(input); }
    int32_t ReadsImages() override { return 1; }
    int32_t WritesImages() override { return 1; }

    uint32_t BeginRead(CInputFile* input) override {
        uint8_t file[14];
        uint8_t info[124];
        // The picture need not begin at position 0: the offsets in its header count from here.
        const uint32_t start = input->GetPosition();
        const uint32_t size = input->GetSize();
        // The size limit keeps every checked position within the int32_t that ReadRow hands to
        // Seek.
        if (size > 0x7FFFFFFF || input->Read(file, sizeof file) || file[0] != 'B' || file[1] != 'M')
            return kBadHeader;
        if (input->Read(info, 4)) return kBadHeader;
        // The size is read first because it decides how much header follows. The three accepted
        // values also keep the next read inside the 124 bytes of info.
        const uint32_t infoSize = U32(info);
        if (infoSize != 40 && infoSize != 108 && infoSize != 124) return kBadHeader;
        if (input->Read(info + 4, infoSize - 4)) return kBadHeader;
        const int32_t w = int32_t(U32(info + 4));
        const int32_t h = int32_t(U32(info + 8));
        const uint16_t planes = U16(info + 12);
        const uint16_t bits = U16(info + 14);
        const uint32_t compression = U32(info + 16);
        const uint32_t used = U32(info + 32);
        // Height is signed: a negative one marks rows stored from the top. Bounding it here lets
        // it be negated below without overflow, and bounding the width keeps a row to at most
        // 131072 bytes.
        if (w <= 0 || w > kMaxSide || h == 0 || h < -kMaxSide || h > kMaxSide || planes != 1) return kBadHeader;
        if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return kBadHeader;
        if (compression != 0 && !(compression == 3 && (bits == 16 || bits == 32))) return kBadHeader;

        // Colour masks of bit-field pictures: after a 40-byte header, or in it.
        int32_t pictureDepth = bits == 16 ? 15 : bits;
        uint32_t tableStart = 14 + infoSize;
        // Masks only select among layouts already known, 5-6-5, 5-5-5 or plain 8-bit channels;
        // other masks are refused rather than converted.
        if (compression == 3) {
            uint8_t maskBytes[12];
            if (infoSize == kInfoHeaderBytes) {
                if (input->Read(maskBytes, 12)) return kBadHeader;
                tableStart += 12;
            } else {
                // The longer headers were read whole, so their masks are already in info and the
                // table start doesn't move.
                std::memcpy(maskBytes, info + 40, 12);
            }
            const uint32_t r = U32(maskBytes), g = U32(maskBytes + 4), b = U32(maskBytes + 8);
            if (bits == 16 && r == 0xF800 && g == 0x07E0 && b == 0x001F) pictureDepth = 16;
            else if (bits == 16 && r == 0x7C00 && g == 0x03E0 && b == 0x001F) pictureDepth = 15;
            else if (!(bits == 32 && r == 0xFF0000 && g == 0xFF00 && b == 0xFF)) return kBadHeader;
        }

        // A count of 0 stands for the full table, so 8 bits give 256 entries. Larger counts are
        // refused below, which bounds the palette.
        const uint32_t colours = bits <= 8 ? (used ? used : 1u << bits) : 0;
        if (bits <= 8 && colours > (1u << bits)) return kBadHeader;
        const int64_t pitch = RowBytes(w, bits);
        const int32_t rows = h < 0 ? -h : h;
        const uint32_t dataOffset = U32(file + 10);
        const int64_t tableEnd = int64_t(start) + tableStart + int64_t(colours) * 4;
        // Pixels may neither begin inside the headers or colour table nor end past the stream. A 2
        // by 2 picture of 24 bits has 8-byte rows and a table end of 54, so with offset 54 it
        // needs 70 bytes. The sums are 64-bit so that a huge offset cannot wrap round and pass.
        if (int64_t(start) + dataOffset < tableEnd || int64_t(start) + dataOffset + pitch * rows > int64_t(size))
            return kShortData;

        width = w;
        height = rows;
        depth = pictureDepth;
        SetLineSize();
        // The stored row length with its padding, by which ReadRow steps and the row buffers are
        // sized.
        stride = int32_t(pitch);
        topDown = h < 0;
        rowsStart = start + dataOffset;
        if (bits <= 8) {
            if (!AllocPalette(int32_t(colours))) return FILTER_ERROR_MEMORY;
            // The stream already stands at the table, since pictures with a palette have no masks
            // to read first. Entries are stored blue, green, red and are turned round here.
            for (uint32_t i = 0; i < colours; ++i) {
                uint8_t quad[4];
                if (input->Read(quad, 4)) return kShortData;
                palette->entries[i] = {quad[2], quad[1], quad[0], 0};
            }
        }
        if (bits == 32) return FindAlpha(input);
        return 0;
    }

    uint32_t ReadFrame(CInputFile* input, uint8_t* pixels, int32_t pitch, uint8_t* alpha, int32_t alphaPitch) override {
        // BeginRead accepts 1 and 4 bits so that size and palette can be reported; their pixels
        // are refused here.
        if (depth < 8) return kBadHeader;
        uint8_t* row = static_cast<uint8_t*>(std::malloc(size_t(stride)));
        if (!row) return FILTER_ERROR_MEMORY;
        uint32_t error = 0;
        for (int32_t y = 0; y < height && !error; ++y) {
            // Each row is sought afresh, so the frame can be read again wherever the stream
            // stands. After an error the rows already converted remain in pixels.
            if (!(error = ReadRow(input, y, row))) {
                ConvertLine(pixels + ptrdiff_t(y) * pitch, row, width);
                // In this class alphaFlag is set by FindAlpha, which runs for 32-bit pictures, so
                // each pixel has a fourth byte to take.
                if (alpha && alphaFlag)
                    for (int32_t x = 0; x < width; ++x) alpha[ptrdiff_t(y) * alphaPitch + x] = row[x * 4 + 3];
            }
        }
        std::free(row);
        if (!error) currentFrame = 0;
        return error;
    }

    uint32_t WriteImage(COutputFile* output, const uint8_t* pixels, int32_t w, int32_t h, int32_t d, int32_t pitch,
                        const FilterPalette* pal, const uint8_t* alpha, int32_t alphaPitch) override {
        if (!output || !pixels || w <= 0 || h <= 0 || (d != 8 && d != 24 && d != 32)) return FILTER_ERROR_NOT_SUPPORTED;
        const uint32_t colours = d == 8 ? 256 : 0;
        const int64_t rowBytes = RowBytes(w, d);
        // 54 bytes for 24 and 32 bits; 1078 for 8 bits, whose table is written with 256 entries.
        const int64_t dataOffset = 14 + kInfoHeaderBytes + int64_t(colours) * 4;
        const int64_t fileSize = dataOffset + rowBytes * h;
        if (fileSize > 0x7FFFFFFF) return FILTER_ERROR_NOT_SUPPORTED;

        // The bytes not set below stay 0, which among others gives compression 0, the uncompressed
        // form.
        uint8_t head[14 + kInfoHeaderBytes] = {'B', 'M'};
        Put32(head + 2, uint32_t(fileSize));
        Put32(head + 10, uint32_t(dataOffset));
        uint8_t* info = head + 14;
        Put32(info, kInfoHeaderBytes);
        Put32(info + 4, uint32_t(w));
        Put32(info + 8, uint32_t(h));
        Put16(info + 12, 1);
        Put16(info + 14, uint32_t(d));
        Put32(info + 20, uint32_t(rowBytes * h));
        Put32(info + 32, colours);
        if (output->Write(head, sizeof head)) return kWriteFailed;
        for (uint32_t i = 0; i < colours; ++i) {
            // Entries beyond the given palette, or all of them without one, are written black so
            // that the table keeps the length the header states.
            FilterPaletteEntry e = pal && i < pal->count ? pal->entries[i] : FilterPaletteEntry{0, 0, 0, 0};
            uint8_t quad[4] = {e.blue, e.green, e.red, 0};
            if (output->Write(quad, 4)) return kWriteFailed;
        }
        // Zeroed because the copy below leaves the padding alone: at 24 bits a width of 3 fills 9
        // of 12 bytes.
        uint8_t* row = static_cast<uint8_t*>(std::calloc(size_t(rowBytes), 1));
        if (!row) return FILTER_ERROR_MEMORY;
        uint32_t error = 0;
        const int32_t pixelBytes = d / 8;
        for (int32_t y = h - 1; y >= 0 && !error; --y) { // bottom-up
            std::memcpy(row, pixels + ptrdiff_t(y) * pitch, size_t(w) * pixelBytes);
            // The fourth byte of the source is replaced, not passed on. Without an alpha plane it
            // becomes 0, which FindAlpha reads back as a picture without alpha.
            if (d == 32)
                for (int32_t x = 0; x < w; ++x)
                    row[x * 4 + 3] = alpha && alphaPitch ? alpha[ptrdiff_t(y) * alphaPitch + x] : 0;
            if (output->Write(row, uint32_t(rowBytes))) error = kWriteFailed;
        }
        std::free(row);
        return error;
    }

private:
    // Reads stored row y counted from the top.
    uint32_t ReadRow(CInputFile* input, int32_t y, uint8_t* row) {
        // With height 3 and rows stored from the bottom, y 0 is stored row 2.
        const int32_t fileRow = topDown ? y : height - 1 - y;
        const int64_t at = int64_t(rowsStart) + int64_t(fileRow) * stride;
        // Seek answers the new position, so a different answer means the row was not reached.
        if (input->Seek(int32_t(at), SEEK_FROM_BEGIN) != uint32_t(at)) return kShortData;
        return input->Read(row, uint32_t(stride)) ? kShortData : 0;
    }

    // A 32-bit picture has alpha when any fourth byte is not 0.
    uint32_t FindAlpha(CInputFile* input) {
        uint8_t* row = static_cast<uint8_t*>(std::malloc(size_t(stride)));
        if (!row) return FILTER_ERROR_MEMORY;
        uint32_t error = 0;
        // Ends after the first row with a nonzero fourth byte; a picture without one is read to
        // its last row.
        for (int32_t y = 0; y < height && !error && !alphaFlag; ++y) {
            if ((error = ReadRow(input, y, row))) break;
            for (int32_t x = 0; x < width; ++x)
                if (row[x * 4 + 3]) alphaFlag = 1;
        }
        std::free(row);
        return error;
    }

    bool topDown = false;
    // Position of the first stored row in the stream, with the picture's own start already added.
    uint32_t rowsStart = 0;
};

} // namespace

// Answers null when memory runs out. The caller ends the object's life through Release.
QUILL_MODULE_EXPORT void* CreateFilter(uint32_t) { return new (std::nothrow) BmpFilter(); }
QUILL_MODULE_EXPORT uint32_t GetFilterID() { return FILTER_ID_BMP; }
QUILL_MODULE_EXPORT const char16_t* GetFilterNameW() { return u"BMP"; }
// The list ends with a null pointer and is static, so it stays valid after the call.
QUILL_MODULE_EXPORT const char16_t* const* GetFilterExtsW() {
    static const char16_t* const list[] = {u"bmp", u"dib", nullptr};
    return list;
}
QUILL_MODULE_EXPORT int32_t CanReadFile(CInputFile* input) { return IsBmp(input); }
