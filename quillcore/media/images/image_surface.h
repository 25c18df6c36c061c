// Image surfaces: the software surface that views the pixels of a bank image
// in place (or a caller's buffer), the ways a caller obtains a surface for a
// bank image, the cache of display-ready copies kept in bank table 4 for the
// display modules, drawing bank images onto a window's logical screen, bank
// images as packed DIBs, and three small display operations.
#pragma once

#include <cstdint>

#include "quillcore/core/surfaces/surface.h"
#include "quillcore/media/banks/bank_records.h"

struct AppContext;
struct WindowContext;

// A software surface over an image entry or a caller's buffer. It never owns
// the pixels it views (only the buffer of a NewInstance); a view must not
// outlive the entry. Image surfaces never take the packed kernel forms.
class cImageSurface : public cSurfaceImplementation {
public:
    // At the bits of the application's screen format, with the application
    // palette at 8 bits or fewer, top-down rows, the normal kernel row; no
    // buffer yet.
    explicit cImageSurface(AppContext* app);
    // The same over an image entry.
    cImageSurface(AppContext* app, ImageEntry* entry);
    // The same over a caller's buffer (alpha may be null).
    cImageSurface(AppContext* app, int32_t width, int32_t height, uint32_t transparentColour, uint8_t* pixels,
                  uint8_t* alpha);
    ~cImageSurface() override;

    // A new image surface of the same bits and palette with its own
    // zero-filled buffer (rows padded to 32 bits), the normal kernel row;
    // null when out of memory.
    cSurfaceImplementation* NewInstance(int32_t width, int32_t height) override;
    // Refused.
    int32_t SetDepth(int32_t depth) override;
    // True while the surface reads a TransparentRunImage.
    int32_t NeedsConversion() override;

    // Bits, depth class and bytes per pixel; the palette is kept (one more
    // reference) only at 8 bits or fewer, the previous one released.
    void SetFormat(int32_t bits, PaletteRecord* newPalette);
    // Views width x height pixels in the image row layout (or one run block
    // when compressed), with an optional alpha plane (rows of the width
    // rounded up to 4) and the transparent colour in the surface's pixel form.
    void SetBuffer(int32_t width, int32_t height, uint32_t transparentColour, uint8_t* pixels, uint8_t* alpha,
                   bool compressed);
    // Views an image entry.
    void SetEntry(ImageEntry* entry);

    // Bytes of the pixel rows in the image row layout and the alpha plane.
    int64_t GetPixelBytes() const;
    // Copies the pixel rows (row by row into the image row layout, whatever
    // the surface's own pitch) and then the alpha plane; answers the bytes.
    int64_t CopyPixels(uint8_t* out) const;
    // The same bytes through the run-length code.
    uint32_t RleEncode(uint8_t* out, int32_t unit) const;
    uint32_t RleSize(int32_t unit) const;
    // Measures the surface's TransparentRunImage (three head words, the first
    // the block's size) and builds it into a block whose head was measured.
    void MeasureCompressed(uint32_t head[3]) const;
    void Compress(uint8_t* block) const;

    // The view is handed to a caller who may write the image through it:
    // the image bank's write count moves now and when the view goes, and
    // every reading of it moves it while the view lives.
    void CountWrites();

    uint32_t ownsBuffer = 0;

private:
    AppContext* app_ = nullptr;
    bool countsWrites_ = false;
};

// The image bank's write count (Bank_WriteCount of the images' table), moved
// at each reading while a view that may write an image lives.
uint64_t Bank_ImageWriteCount();

// Bits per pixel of the application's screen format.
int32_t AppScreenBits(AppContext* app);

// --- surfaces for bank images ---

// Puts a surface for the image into the caller's handle: kind 0 a view on the
// entry as stored, kind 1 an uncompressed surface, kind 2 (with a display
// module) an instance of the image's display-ready copy. 1, or 0 for an
// unknown handle or when nothing could be made.
int32_t Bank_MakeSurface(AppContext* app, uint32_t handle, cSurfaceHandle* out, int32_t kind);
// The same for a caller that only reads the image: the image bank's write
// count stays (Bank_MakeSurface's view counts as a writer).
int32_t Bank_MakeReadSurface(AppContext* app, uint32_t handle, cSurfaceHandle* out, int32_t kind);
// The image's display-ready copy (owned by the cache), made on first use
// through the display module's type-7 prototype; flags bit 0 locks it. Null
// when it cannot be made.
cSurfaceImplementation* Bank_GetDrawSurface(AppContext* app, uint32_t handle, uint32_t flags);
// Deletes the image's copy; answers what the release of its entry answers (0
// when there is none).
int32_t Bank_FreeDrawSurface(AppContext* app, uint32_t handle);
// Drops copies unused for more than 10 s, at most once a second (after a
// presentation through a display module).
void Bank_PurgeSurfaceCache(AppContext* app);
// The callback registered on each copy: code 0 drops copies more than 4 draw
// passes behind the application's counter.
void Bank_DropUnusedCopies(int32_t code, uintptr_t app);
// Forget the time of the last purge and the full-screen window (library load).
void ResetSurfaceCacheState();
void ResetFullScreenState();
// Fills the converted-surface cache's entry of the library's service table and
// forgets the library-wide cache and full-screen state of an earlier load.
void InstallImageServices();

// --- drawing ---

// Ink word of Bank_DrawImage: bits 0-15 the ink effect, bit 28 transparent
// blit mode, bit 29 the blit's filtered pass.
constexpr uint32_t DRAW_IMAGE_TRANSPARENT = 0x10000000;
constexpr uint32_t DRAW_IMAGE_FILTERED = 0x20000000;

// Draws a bank image onto the window's logical screen; flags bit 0: (x, y) is
// where the hot spot goes. Answers the blit's result, 0 when nothing could be
// drawn.
int32_t Bank_DrawImage(WindowContext* window, uint32_t handle, int32_t x, int32_t y, uint32_t flags, uint32_t ink,
                       uintptr_t inkParameter);
// Transparent, unless flags bit 1 (opaque).
int32_t Bank_DrawImageAt(WindowContext* window, uint32_t handle, int32_t x, int32_t y, uint32_t flags);

// --- DIBs ---

// A 40-byte header (bottom-up) and colour table for an image format (6, 7, 8
// count as 4) into out when given; answers 40 + the rows + the colour table.
int32_t DIB_BuildHeader(AppContext* app, int32_t format, int32_t width, int32_t height, uint8_t* out);
// The image as a packed DIB of a format (0: its own, 8 bits for palette
// images, 24 bits for the others); without output the size. The output must
// hold that size.
int32_t Bank_GetImageDIB(AppContext* app, uint32_t handle, int32_t format, uint8_t* out);
// Fills an uncompressed 8- to 32-bit DIB with a colour.
void DIB_Fill(uint8_t* dib, uint32_t colour);
// Maps an 8-bit DIB's pixels to the application palette (through the table
// when given) and writes that palette over its colour table.
void DIB_FitToPalette(uint8_t* dib, AppContext* app, const uint8_t* remap);

// --- tests and stretches ---

// 1 when every pixel of the image is transparent.
int32_t Bank_IsImageTransparent(AppContext* app, uint32_t handle);
// Stretches the whole image into the caller's buffer of the low 16 bits of
// width and height at the screen format (15 bits on a 16-bit screen); the
// buffer must hold ImagePixelBytes of that size.
void Bank_StretchImageTo(AppContext* app, uint32_t handle, int32_t width, int32_t height, uint8_t* pixels);

// --- display ---

// Switches the window's logical screen to a full-screen mode; depth, or 0.
// One window of the library at a time.
int32_t Window_SetFullScreenMode(WindowContext* window, int32_t width, int32_t height, int32_t depth);
// Restores the switched window's mode; 1 when it was restored.
int32_t Window_RestoreFullScreenMode();

// One entry of the screen-format list (32 bytes).
struct ScreenFormat {
    uint32_t storageBits;
    uint32_t colourDepth;
    uint32_t format; // ImageFormat
    uint32_t zero[5];
};
static_assert(sizeof(ScreenFormat) == 32);
// Copies the list (ended by an entry whose first word is 0) up to count
// entries; answers the number copied.
int32_t Display_GetScreenFormats(ScreenFormat* out, int32_t count);
