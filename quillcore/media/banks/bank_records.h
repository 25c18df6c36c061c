// The records of the bank tables: the head that every entry begins with, the
// image entry and its public description, the font entries and the
// converted-surface entry, with the image format codes and pixel sizes.
//
// Entries live in memory only; the player reads image entries in place
// through Bank_GetEntry, so their layouts are fixed byte for byte. Records
// that arrive in stored data are read field by field, never cast over bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/draw/fonts.h"

class cSurfaceImplementation;

static_assert(sizeof(plat::LogFontW) == 92, "font description with a UTF-16 face name");
static_assert(sizeof(plat::LogFontA) == 60, "font description with an 8-bit face name");

// --- bank tables ---

enum BankTableIndex : int32_t {
    BANK_IMAGES = 0,
    BANK_SOUNDS = 1,
    BANK_MASKS = 2,          // full collision masks
    BANK_PLATFORM_MASKS = 3, // platform collision masks
    BANK_SURFACES = 4,       // converted display copies of images
    BANK_FONTS = 5,
};
constexpr int32_t BANK_TABLE_COUNT = 6;
// Slots of a new table, and the step by which tables grow.
constexpr uint32_t BANK_TABLE_STEP = 256;
// Handles are 16-bit wherever they travel; tables never grow beyond them.
constexpr uint32_t BANK_MAX_HANDLE = 0xFFFF;

// Bit 0 of a table's flags: between Bank_BeginUpdate and Bank_EndUpdate.
constexpr uint32_t BANK_TABLE_UPDATING = 0x1;

// Bank_NewEntry / Bank_SetEntry flag: the block is zero-filled.
constexpr uint32_t BANK_ENTRY_ZERO = 0x40;

// The head of every entry: the type-specific header follows it, the data
// starts at the entry's start plus the header size.
struct BankEntry {
    uint32_t headerSize;
    uint32_t dataSize;
    uint32_t refCount;
    uint32_t checksum; // 16 bits, zero-extended
};
static_assert(sizeof(BankEntry) == 16);

inline uint8_t* BankEntryData(BankEntry* entry) { return reinterpret_cast<uint8_t*>(entry) + entry->headerSize; }

// --- images ---

// Image flags of an entry.
constexpr uint32_t IMAGE_FLAG_ALPHA = 0x10;     // an alpha plane follows the pixels
constexpr uint32_t IMAGE_FLAG_RUN_IMAGE = 0x40; // the data is one TransparentRunImage block

// Flags argument of Bank_AddImage.
constexpr uint32_t ADD_IMAGE_FORMAT_MASK = 0xF;  // format of the source (0: the screen's)
constexpr uint32_t ADD_IMAGE_MASK_PLANE = 0x10;  // formats 2 and 5: a mask plane follows
constexpr uint32_t ADD_IMAGE_REUSE = 0x20;       // reuse an identical image
constexpr uint32_t ADD_IMAGE_KEEP_RUNS = 0x80;   // keep it as a TransparentRunImage (not with alpha)
constexpr uint32_t ADD_IMAGE_RLE_MASK = 0x700;   // run-length unit of the source (1, 2, 4)
constexpr uint32_t ADD_IMAGE_ALPHA = 0x1000;     // an alpha plane follows the pixels
constexpr uint32_t ADD_IMAGE_RUN_BLOCK = 0x4000; // the source is a TransparentRunImage block

// An image entry (table 0): header size 56, then the pixel rows (or one run
// block) and the alpha plane.
struct ImageEntry {
    BankEntry head;
    int32_t width;
    int32_t height;
    uint32_t format;     // ImageFormat: always the application's screen format
    uint32_t flags;      // IMAGE_FLAG_*
    int32_t hotX;
    int32_t hotY;
    int32_t actionX;
    int32_t actionY;
    uint32_t transparentColour; // 0x00BBGGRR
    uint32_t reserved;
};
static_assert(sizeof(ImageEntry) == 56);
static_assert(offsetof(ImageEntry, width) == 16 && offsetof(ImageEntry, flags) == 28 &&
              offsetof(ImageEntry, transparentColour) == 48);

inline uint8_t* ImageEntryPixels(ImageEntry* entry) { return BankEntryData(&entry->head); }

// The public description of an image; also the head of every image record of
// the application data (which is read field by field).
struct ImageInfo {
    uint32_t checksum;
    uint32_t refCount;
    uint32_t dataSize;
    uint16_t width;
    uint16_t height;
    uint8_t format;
    uint8_t flags; // bits 0-2 run-length unit, 3 zlib, 4 alpha, 6 run block
    uint16_t reserved;
    int16_t hotX;
    int16_t hotY;
    int16_t actionX;
    int16_t actionY;
    uint32_t transparentColour;
};
static_assert(sizeof(ImageInfo) == 32);
static_assert(offsetof(ImageInfo, format) == 16 && offsetof(ImageInfo, hotX) == 20 &&
              offsetof(ImageInfo, transparentColour) == 28);

// Bits per pixel of each ImageFormat code (0: the screen's, resolved by the
// caller; 9 gives -1 and 10-15 give 3, as the table has always said).
constexpr int32_t kImageFormatBits[16] = {0, 1, 4, 8, 24, 4, 15, 16, 32, -1, 3, 3, 3, 3, 3, 3};
inline int32_t ImageFormatBits(uint32_t format) { return kImageFormatBits[format & 15]; }

// Bytes of one pixel row of an image at a bit count: 8 bits the width rounded
// up to even, 15 and 16 bits 2 per pixel, 24 bits ((width + 1) div 2) x 6, 32
// bits 4 per pixel; 0 for any other count (see ImagePixelBytes).
int64_t ImageRowBytes(int32_t width, int32_t bits);
// Bytes of an image's pixel rows; any bit count without a row form gives
// height x bits bytes in all.
int64_t ImagePixelBytes(int32_t width, int32_t height, int32_t bits);
// Bytes of an alpha plane: rows of the width rounded up to 4.
inline int64_t ImageAlphaBytes(int32_t width, int32_t height) {
    return ((int64_t{width} + 3) & ~int64_t{3}) * height;
}

// --- fonts ---

// The 16-bit font description of older records.
struct LogFont16 {
    int16_t height;
    int16_t width;
    int16_t escapement;
    int16_t orientation;
    int16_t weight;
    uint8_t italic;
    uint8_t underline;
    uint8_t strikeOut;
    uint8_t charSet;
    uint8_t outPrecision;
    uint8_t clipPrecision;
    uint8_t quality;
    uint8_t pitchAndFamily;
    char faceName[32]; // ANSI code page
};
static_assert(sizeof(LogFont16) == 50);

// What Bank_AddFontW reads and Bank_GetFontW writes.
struct FontInfo {
    uint32_t checksum;
    uint32_t refCount;
    uint32_t dataSize;
    plat::LogFontW font;
};
static_assert(sizeof(FontInfo) == 104);

struct FontInfoA {
    uint32_t checksum;
    uint32_t refCount;
    uint32_t dataSize;
    plat::LogFontA font;
};
static_assert(sizeof(FontInfoA) == 72);

// A font entry (table 5): header size 112, no data.
struct FontEntry {
    BankEntry head;
    uint32_t flags;
    plat::LogFontW font;
};
static_assert(sizeof(FontEntry) == 112);

// --- converted surfaces ---

// Bit 0 of a converted copy's flags: locked (never refreshed, never purged).
constexpr uint32_t SURFACE_CACHE_LOCKED = 0x1;

// A converted display copy of an image (table 4, at the image's handle; no
// data). Nothing outside the library reads it.
struct SurfaceCacheEntry {
    BankEntry head;
    cSurfaceImplementation* surface; // owned by the cache
    uint32_t flags;
    uint32_t lastUse;      // clock milliseconds
    uint32_t lastDrawPass; // the application's draw-pass counter
};
