// The PNG image filter (id "PNG "), over libpng: reads palette pictures as
// 8 bits with their palette, grey and RGB pictures as 24 bits and those with
// an alpha channel (or a transparency chunk) as 32 bits with alpha; writes 24
// bits, and 32 bits with an alpha channel. A palette picture whose
// transparency chunk makes one entry fully transparent and leaves the others
// opaque stays 8 bits with that entry's colour as its transparent colour; any
// other partial transparency reads as 32 bits with alpha.
//
// libpng reports errors by jumping back to the function that set the jump
// point, so those functions hold no C++ object whose destructor would be
// skipped: their buffers are plain blocks released after the jump target.
#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <new>

#include "modules/filters/module_export.h"

namespace {

constexpr uint32_t kBadData = 110;
constexpr uint32_t kWriteFailed = 111;
constexpr uint32_t kMaxSide = 16384;

bool IsPng(CInputFile* input) {
    uint8_t signature[8];
    return input->Read(signature, 8) == 0 && png_sig_cmp(signature, 0, 8) == 0;
}

void ReadData(png_structp png, png_bytep data, png_size_t n) {
    auto* input = static_cast<CInputFile*>(png_get_io_ptr(png));
    if (n > 0xFFFFFFFFu || input->Read(data, uint32_t(n))) png_error(png, "the data ends early");
}

void WriteData(png_structp png, png_bytep data, png_size_t n) {
    auto* output = static_cast<COutputFile*>(png_get_io_ptr(png));
    if (n > 0xFFFFFFFFu || output->Write(data, uint32_t(n))) png_error(png, "the file cannot be written");
}

void FlushData(png_structp) {}

// Errors jump back without a word (a damaged file is answered by the error
// code); warnings are of no interest here.
[[noreturn]] void Fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void Warn(png_structp, png_const_charp) {}

// What a palette picture's transparency chunk amounts to.
struct PaletteTransparency {
    int clearEntry = -1;  // the one fully transparent entry when the others are opaque
    bool alpha = false;   // partial alpha, or several transparent entries
};

bool SameColour(const png_color& a, const png_color& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// A transparent colour picks the pixels of its colour, and on an 8-bit surface
// entry 0 stands for black alone: a clear entry 0 of another colour, or a clear
// entry whose colour an opaque entry shares, reads with an alpha plane instead.
PaletteTransparency ReadPaletteTransparency(png_structp png, png_infop info, const png_color* palette,
                                            int entries) {
    PaletteTransparency t;
    png_bytep alphas = nullptr;
    int count = 0;
    if (!png_get_tRNS(png, info, &alphas, &count, nullptr) || !alphas) return t;
    for (int i = 0; i < count && i < entries; ++i) {
        if (alphas[i] == 255) continue;
        if (alphas[i] != 0 || t.clearEntry >= 0) t.alpha = true;
        else t.clearEntry = i;
    }
    if (!t.alpha && t.clearEntry >= 0) {
        const png_color& clear = palette[t.clearEntry];
        if (t.clearEntry == 0 && (clear.red | clear.green | clear.blue) != 0) t.alpha = true;
        for (int i = 0; i < entries && !t.alpha; ++i)
            if (i != t.clearEntry && SameColour(palette[i], clear)) t.alpha = true;
    }
    if (t.alpha) t.clearEntry = -1;
    return t;
}

class PngFilter final : public CFilterImpl {
public:
    ~PngFilter() override { EndRead(nullptr); }
    void Release() override { delete this; }
    uint32_t GetFilterID() override { return FILTER_ID_PNG; }
    int32_t Reserved4() override { return 0; }
    uint32_t GetWriteDepths() override { return FILTER_WRITES_24 | FILTER_WRITES_32; }
    int32_t CanRead(CInputFile* input) override { return IsPng(input); }
    int32_t ReadsImages() override { return 1; }
    int32_t WritesImages() override { return 1; }

    uint32_t BeginRead(CInputFile* input) override {
        EndRead(nullptr);
        hasKey = false;
        alphaFlag = 0;
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, Fail, Warn);
        if (!png) return FILTER_ERROR_MEMORY;
        info = png_create_info_struct(png);
        if (!info) return FILTER_ERROR_MEMORY;
        if (setjmp(png_jmpbuf(png))) return kBadData;
        png_set_user_limits(png, kMaxSide, kMaxSide);
        // The chunks that libpng reads whole into a block of the length they
        // claim (and clears first), whatever the stream holds, are skipped:
        // the filter uses none of them.
        static const png_byte kSkipped[] = "iCCP\0sPLT\0tEXt\0zTXt\0iTXt\0eXIf\0pCAL\0sCAL";
        png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkipped, int(sizeof kSkipped / 5));
        png_set_read_fn(png, input, ReadData);
        png_read_info(png, info);

        const int colourType = png_get_color_type(png, info);
        const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
        png_set_strip_16(png);
        png_set_packing(png);
        png_set_interlace_handling(png);
        png_colorp entries = nullptr;
        int count = 0;
        const PaletteTransparency paletteAlpha =
            colourType == PNG_COLOR_TYPE_PALETTE && png_get_PLTE(png, info, &entries, &count) && transparency
                ? ReadPaletteTransparency(png, info, entries, count)
                : PaletteTransparency{};
        if (colourType == PNG_COLOR_TYPE_PALETTE && !paletteAlpha.alpha) {
            if (!entries || count > 256 || !AllocPalette(count)) return kBadData;
            for (int i = 0; i < count; ++i) palette->entries[i] = {entries[i].red, entries[i].green, entries[i].blue, 0};
            if (paletteAlpha.clearEntry >= 0) {
                const png_color& c = entries[paletteAlpha.clearEntry];
                key = uint32_t(c.red) | uint32_t(c.green) << 8 | uint32_t(c.blue) << 16;
                hasKey = true;
            }
            depth = 8;
        } else if (colourType == PNG_COLOR_TYPE_PALETTE) {
            if (!entries) return kBadData;
            png_set_palette_to_rgb(png);
            png_set_tRNS_to_alpha(png);
            png_set_bgr(png);
            alphaFlag = 1;
            depth = 32;
        } else {
            if (png_get_bit_depth(png, info) < 8 && colourType == PNG_COLOR_TYPE_GRAY)
                png_set_expand_gray_1_2_4_to_8(png);
            if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
            if (transparency) png_set_tRNS_to_alpha(png);
            png_set_bgr(png);
            alphaFlag = (colourType & PNG_COLOR_MASK_ALPHA) || transparency;
            depth = alphaFlag ? 32 : 24;
        }
        png_read_update_info(png, info);
        width = int32_t(png_get_image_width(png, info));
        height = int32_t(png_get_image_height(png, info));
        const size_t rowBytes = png_get_rowbytes(png, info);
        SetLineSize();
        stride = lineSize;
        if (rowBytes != size_t(lineSize)) return kBadData;
        return 0;
    }

    uint32_t ReadFrame(CInputFile*, uint8_t* pixels, int32_t pitch, uint8_t* alpha, int32_t alphaPitch) override {
        if (!png) return kBadData;
        const size_t bytes = size_t(stride) * size_t(height);
        uint8_t* image = static_cast<uint8_t*>(std::malloc(bytes));
        png_bytepp rows = static_cast<png_bytepp>(std::malloc(sizeof(png_bytep) * size_t(height)));
        const uint32_t error = ReadImage(image, rows);
        if (!error) {
            for (int32_t y = 0; y < height; ++y) {
                ConvertLine(pixels + ptrdiff_t(y) * pitch, rows[y], width);
                if (alpha && alphaFlag)
                    for (int32_t x = 0; x < width; ++x) alpha[ptrdiff_t(y) * alphaPitch + x] = rows[y][x * 4 + 3];
            }
            currentFrame = 0;
        }
        std::free(rows);
        std::free(image);
        return error;
    }

    int32_t GetTransparentColor(uint32_t* colour) override {
        if (!hasKey) return 0;
        if (colour) *colour = key;
        return 1;
    }

    void EndRead(CInputFile*) override {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        png = nullptr;
        info = nullptr;
    }

    uint32_t WriteImage(COutputFile* output, const uint8_t* pixels, int32_t w, int32_t h, int32_t d, int32_t pitch,
                        const FilterPalette*, const uint8_t* alpha, int32_t alphaPitch) override {
        if (!output || !pixels || w <= 0 || h <= 0 || (d != 24 && d != 32)) return FILTER_ERROR_NOT_SUPPORTED;
        const size_t channels = d == 32 ? 4 : 3;
        uint8_t* row = static_cast<uint8_t*>(std::malloc(size_t(w) * channels));
        if (!row) return FILTER_ERROR_MEMORY;
        const uint32_t error = WritePicture(output, pixels, w, h, d, pitch, alphaPitch ? alpha : nullptr, alphaPitch, row);
        std::free(row);
        return error;
    }

private:
    // Decodes the whole picture into image, rows pointing into it.
    uint32_t ReadImage(uint8_t* image, png_bytepp rows) {
        if (!image || !rows) return FILTER_ERROR_MEMORY;
        if (setjmp(png_jmpbuf(png))) return kBadData;
        for (int32_t y = 0; y < height; ++y) rows[y] = image + size_t(y) * size_t(stride);
        png_read_image(png, rows);
        return 0;
    }

    static uint32_t WritePicture(COutputFile* output, const uint8_t* pixels, int32_t w, int32_t h, int32_t d,
                                 int32_t pitch, const uint8_t* alpha, int32_t alphaPitch, uint8_t* row) {
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, Fail, Warn);
        if (!png) return FILTER_ERROR_MEMORY;
        png_infop info = png_create_info_struct(png);
        if (!info || setjmp(png_jmpbuf(png))) {
            png_destroy_write_struct(&png, info ? &info : nullptr);
            return info ? kWriteFailed : FILTER_ERROR_MEMORY;
        }
        png_set_write_fn(png, output, WriteData, FlushData);
        png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, d == 32 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        png_set_bgr(png);
        const int32_t channels = d == 32 ? 4 : 3;
        for (int32_t y = 0; y < h; ++y) {
            std::memcpy(row, pixels + ptrdiff_t(y) * pitch, size_t(w) * size_t(channels));
            if (d == 32)
                for (int32_t x = 0; x < w; ++x) row[x * 4 + 3] = alpha ? alpha[ptrdiff_t(y) * alphaPitch + x] : 255;
            png_write_row(png, row);
        }
        png_write_end(png, info);
        png_destroy_write_struct(&png, &info);
        return 0;
    }

    png_structp png = nullptr;
    png_infop info = nullptr;
    bool hasKey = false;  // the picture's transparent colour, for slot 24
    uint32_t key = 0;     // red, green, blue from the low byte up
};

} // namespace

QUILL_MODULE_EXPORT void* CreateFilter(uint32_t) { return new (std::nothrow) PngFilter(); }
QUILL_MODULE_EXPORT uint32_t GetFilterID() { return FILTER_ID_PNG; }
QUILL_MODULE_EXPORT const char16_t* GetFilterNameW() { return u"PNG"; }
QUILL_MODULE_EXPORT const char16_t* const* GetFilterExtsW() {
    static const char16_t* const list[] = {u"png", nullptr};
    return list;
}
QUILL_MODULE_EXPORT int32_t CanReadFile(CInputFile* input) { return IsPng(input); }
