// The image-filter interface shared by the library and the image-filter
// modules (.ift).
//
// A module's CreateFilter makes one instance per file read or written: an
// object of a class derived from CFilterImpl. The library calls instances
// only through the virtual operations below, by name; they are declared in
// their fixed slot order and never reordered, so that a module built against
// this header answers every slot the library calls.
//
// CFilterImpl is also the base class the modules derive from: it keeps the
// picture's description in plain fields, answers most slots from them, and
// converts decoded lines to the output depth and palette the library asks
// for. The heavier base operations (palette allocation, conversion tables,
// line conversion) live in the library; a module reaches them through the
// library's export list (modules/filters/quillcore_import.cpp), the library
// itself directly (filter_impl.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

class CInputFile;
class COutputFile;

// A filter id: four characters, the first in the low byte.
constexpr uint32_t MakeFilterId(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t FILTER_ID_BMP = MakeFilterId('B', 'M', 'P', ' '); // 0x20504D42
constexpr uint32_t FILTER_ID_PNG = MakeFilterId('P', 'N', 'G', ' '); // 0x20474E50

// Priority of a module that does not give one; lower values are asked first.
constexpr uint32_t FILTER_DEFAULT_PRIORITY = 8192;

// The palette record exchanged with modules: version 0x300, entry count (at
// most 256), 256 entries of red, green, blue, flags. Only the first `count`
// entries are meaningful.
struct FilterPaletteEntry {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    uint8_t flags;
};
struct FilterPalette {
    uint16_t version;
    uint16_t count;
    FilterPaletteEntry entries[256];
};
static_assert(sizeof(FilterPalette) == 1028, "the palette record of the filter interface");
constexpr uint16_t FILTER_PALETTE_VERSION = 0x300;
// Bytes of a palette's header and used entries.
constexpr size_t FilterPaletteBytes(uint32_t count) { return size_t(count) * 4 + 4; }

// Write-depth bits (GetWriteDepths).
constexpr uint32_t FILTER_WRITES_8 = 4;
constexpr uint32_t FILTER_WRITES_15 = 8;
constexpr uint32_t FILTER_WRITES_16 = 16;
constexpr uint32_t FILTER_WRITES_24 = 32;
constexpr uint32_t FILTER_WRITES_32 = 64;
constexpr uint32_t FILTER_WRITES_ALL = 124;
// The write bit of a depth (0 for a depth that has none).
constexpr uint32_t FilterWriteBit(int32_t depth) {
    return depth == 8 ? FILTER_WRITES_8 : depth == 15 ? FILTER_WRITES_15 : depth == 16 ? FILTER_WRITES_16
         : depth == 24 ? FILTER_WRITES_24 : depth == 32 ? FILTER_WRITES_32 : 0;
}

// Results of instance operations besides 0 (success); a module may answer
// codes of its own as well.
constexpr uint32_t FILTER_ERROR_MEMORY = 1;
constexpr uint32_t FILTER_ERROR_NOT_SUPPORTED = 8;
constexpr uint32_t FILTER_ERROR_DEPTH = 14; // output depth or palette not accepted

// Colour cache cells not yet computed hold this index.
constexpr uint8_t FILTER_CACHE_UNSET = 253;

struct FilterRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// Pixel formats of lines: 8-bit one index per byte; 15-bit words
// 0RRRRRGGGGGBBBBB; 16-bit words RRRRRGGGGGGBBBBB; 24-bit bytes blue, green,
// red; 32-bit bytes blue, green, red and a fourth byte. A pitch is signed: a
// negative pitch means rows go downwards in memory from the address given.
// Alpha planes hold one byte per pixel.
class CFilterImpl {
public:
    CFilterImpl() = default;
    CFilterImpl(const CFilterImpl&) = delete;
    CFilterImpl& operator=(const CFilterImpl&) = delete;

    // --- virtual operations, in slot order ---
    virtual ~CFilterImpl() { FreeOwned(); }                                     // 0
    virtual void Release() = 0;                                                 // 1
    virtual void Reserved2(intptr_t, intptr_t) {}                               // 2
    virtual uint32_t GetFilterID() = 0;                                         // 3
    virtual int32_t Reserved4() = 0;                                            // 4
    virtual uint32_t GetWriteDepths() { return FILTER_WRITES_ALL; }             // 5
    virtual int32_t Reserved6() { return 1; }                                   // 6
    virtual void SetOption(intptr_t) {}                                         // 7
    virtual int32_t CanRead(CInputFile* input) = 0;                             // 8
    virtual int32_t ReadsImages() { return 0; }                                 // 9
    virtual int32_t ReadsAnimations() { return 0; }                             // 10
    virtual int32_t WritesImages() { return 0; }                                // 11
    virtual int32_t WritesAnimations() { return 0; }                            // 12
    virtual uint32_t BeginRead(CInputFile* input) = 0;                          // 13
    virtual uint32_t ReadFrame(CInputFile* input, uint8_t* pixels, int32_t pitch, uint8_t* alpha,
                               int32_t alphaPitch) = 0;                         // 14
    virtual uint32_t WriteImage(COutputFile*, const uint8_t*, int32_t, int32_t, int32_t, int32_t,
                                const FilterPalette*, const uint8_t*, int32_t) {
        return FILTER_ERROR_NOT_SUPPORTED;
    }                                                                           // 15
    virtual void EndRead(CInputFile*) {}                                        // 16
    virtual void EndWrite(COutputFile*) {}                                      // 17
    virtual int32_t GetWidth() { return width; }                                // 18
    virtual int32_t GetHeight() { return height; }                              // 19
    virtual int32_t GetStride() { return stride; }                              // 20
    virtual int32_t GetDepth() { return depth; }                                // 21
    virtual int32_t GetImageSize() { return stride * height; }                  // 22
    virtual FilterPalette* GetFilePalette() { return palette; }                 // 23
    virtual int32_t GetTransparentColor(uint32_t*) { return 0; }                // 24
    virtual int32_t HasAlpha() { return alphaFlag; }                            // 25
    virtual uint32_t SetOutputFormat(int32_t outDepth, const FilterPalette* outPalette) {
        return ApplyOutputFormat(outDepth, outPalette);
    }                                                                           // 26
    virtual int32_t IsAnimated() { return 0; }                                  // 27
    virtual int32_t GetFrameCount() { return frameCount; }                      // 28
    virtual int32_t GetCurrentFrame() { return currentFrame; }                  // 29
    virtual void GetFrameRect(FilterRect* rect) {
        if (rect) *rect = {0, 0, width, height};
    }                                                                           // 30
    virtual int32_t GetFrameValue31() { return 0; }                             // 31
    virtual int32_t GetFrameValue32() { return 0; }                             // 32
    virtual int32_t GetFrameValue33() { return frameValue33; }                  // 33
    virtual int32_t GetFrameValue34(intptr_t) { return frameValue34; }          // 34
    virtual int32_t GetFrameValue35() { return 1; }                             // 35
    virtual int32_t GetFrameValue36() { return 0; }                             // 36
    virtual void Rewind() {}                                                    // 37
    virtual uint32_t BeginWrite(COutputFile*, int32_t, int32_t, int32_t, intptr_t, intptr_t, intptr_t, intptr_t,
                                intptr_t, intptr_t) {
        return FILTER_ERROR_NOT_SUPPORTED;
    }                                                                           // 38
    virtual uint32_t WriteFrame(COutputFile*, const uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t,
                                const FilterPalette*, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) {
        return FILTER_ERROR_NOT_SUPPORTED;
    }                                                                           // 39
    virtual void SetStreamOption(COutputFile*, intptr_t) {}                     // 40

    // --- base operations (exported by the library) ---

    // Makes the picture palette (zeroed, version 0x300) or clears the entries
    // of the one there is, and sets its count; 1, or 0 when out of memory.
    int32_t AllocPalette(int32_t count);
    // Bytes per pixel and line size from width and depth.
    void SetLineSize();
    // Converts n pixels of one line from the picture's depth to the output
    // depth; a conversion whose palette or colour cache is missing leaves the
    // line unwritten.
    void ConvertLine(uint8_t* destination, const uint8_t* source, int32_t n);
    // Builds or checks the lookup tables for the formats in force; 0 when out
    // of memory, else 1.
    int32_t PrepareConversion();
    // Builds the picture-index to output-index map; 0 when out of memory.
    int32_t BuildIndexMap();
    // The base of slot 26: 0, 1 (out of memory) or 14 (depth not accepted).
    uint32_t ApplyOutputFormat(int32_t outDepth, const FilterPalette* outPalette);
    // Frees the picture and output palettes, the mapped palette, the index map
    // and the colour cache (the destructor's work, exported on its own).
    void FreeOwned();

    // --- fields ---
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 0;          // 1, 4, 8, 15, 16, 24 or 32
    int32_t lineSize = 0;       // bytes of one packed line at the picture's depth
    int32_t stride = 0;         // bytes per stored line, kept by the module
    int32_t bytesPerPixel = 0;  // (depth + 1) / 8
    int32_t alphaFlag = 0;
    int32_t reserved[3] = {};   // not read by the base
    int32_t frameCount = 1;
    int32_t currentFrame = 0;
    int32_t frameValue34 = 0;
    int32_t frameValue33 = 0;
    FilterPalette* palette = nullptr;       // the picture's, owned
    int32_t converting = 0;                 // lines need converting
    int32_t tablesStale = 0;                // output palette changed since the tables were built
    int32_t outputDepth = 0;                // 8, 15, 16, 24 or 32
    int32_t outputBytesPerPixel = 0;
    FilterPalette* outputPalette = nullptr; // copy of the palette asked for, owned
    FilterPalette* mappedPalette = nullptr; // picture palette the index map was built from, owned
    uint8_t* indexMap = nullptr;            // 256 bytes, owned
    uint8_t* colourCache = nullptr;         // 65536 bytes by 5-6-5 colour, owned
};

// Index of the palette entry nearest to a colour (sum of the component
// distances; ties keep the lower index); 0 for an empty palette.
int32_t FindNearestColor(const FilterPalette* palette, int32_t red, int32_t green, int32_t blue);

// Entry points of a filter module, bound by name (.ift image filters and .sft
// sound filters alike; CreateFilter answers a CFilterImpl for image filters).
// Strings and lists belong to the module; a list is a null-terminated array.
extern "C" {
using FilterCreateProc = void* (*)(uint32_t userValue);
using FilterIdProc = uint32_t (*)();
using FilterNameProc = const char* (*)();
using FilterNameWProc = const char16_t* (*)();
using FilterCanReadProc = int32_t (*)(CInputFile* input);
using FilterPriorityProc = uint32_t (*)();
using FilterListProc = const char* const* (*)();
using FilterListWProc = const char16_t* const* (*)();
}
