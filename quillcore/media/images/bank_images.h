// The image bank (table 0) of an application; its callers find the font
// bank (table 5) through it as well (banks/bank_fonts.h).
//
// Images are stored at the screen's format so that drawing needs no
// conversion; unless they carry alpha they may be kept in the compressed
// TransparentRunImage form, which the blit reads directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quillcore/media/banks/bank_fonts.h"
#include "quillcore/media/banks/bank_records.h"

struct AppContext;

// --- images ---

// Adds an image (flags: ADD_IMAGE_*; the palette argument is a 256-entry
// logical palette for an 8-bit source on a screen of more colours, or a
// 256-byte index table for an 8-bit source on an 8-bit screen). Width and
// height are their low 16 bits, the points their low 16 bits as signed
// values. Answers the handle, or 0.
//
// This form trusts its caller: the data holds everything its flags and size
// say. Stored data goes through Bank_AddImageSized.
uint32_t Bank_AddImage(AppContext* app, int32_t width, int32_t height, int32_t hotX, int32_t hotY, int32_t actionX,
                       int32_t actionY, uint32_t transparentColour, uint32_t flags, const uint8_t* data,
                       const void* palette);
// The same for data of a known byte count: a run-length stream that runs out
// of input, would write beyond the image or is too short to stand for it
// (more than 127 bytes of pixels per byte of stream), a TransparentRunImage
// block whose size, row table, runs or pixel stream do not fit the image and
// the block, or plain pixels (and alpha plane) longer than the data are
// refused (0).
uint32_t Bank_AddImageSized(AppContext* app, int32_t width, int32_t height, int32_t hotX, int32_t hotY,
                            int32_t actionX, int32_t actionY, uint32_t transparentColour, uint32_t flags,
                            const uint8_t* data, size_t dataBytes, const void* palette);
// True when a TransparentRunImage of width x height pixels of bytesPerPixel
// lies whole within `available` bytes: its size covers its row table and no
// more than the bytes given, each row's table entry is where the previous
// row ended, the runs of each row add up to the width and every copied pixel
// lies within the block.
bool RunImageFits(const uint8_t* block, size_t available, int32_t width, int32_t height, int32_t bytesPerPixel);

// From a packed DIB (its own header, colour table and rows, then with flags
// 0x1000 an alpha plane); hot spot and action point come from the info.
// Flags 0x20 reuse an identical image. The DIB is trusted as Bank_AddImage
// trusts its data.
uint32_t Bank_AddImageFromDIBEx(AppContext* app, const ImageInfo* info, const uint8_t* dib,
                                uint32_t transparentColour, uint32_t flags);
// Transparent colour 0, flags 0x20.
uint32_t Bank_AddImageFromDIB(AppContext* app, const ImageInfo* info, const uint8_t* dib);
// Releases a reference; the last one also frees the image's converted copy
// and its two masks. Answers the references left (-1 for an invalid handle),
// 0 when the image went or the slot was empty.
int32_t Bank_DeleteImage(AppContext* app, uint32_t handle);
// One more reference; the new count, or 0.
int32_t Bank_LockImage(AppContext* app, uint32_t handle);
// 1 with the description written (bytes 18-19 left alone), or 0.
int32_t Bank_GetImageInfo(AppContext* app, uint32_t handle, ImageInfo* out);
// The description of the image scaled and turned (degrees); checksum and data
// size 0. 1, or 0.
int32_t Bank_GetImageInfoScaled(AppContext* app, uint32_t handle, float angle, float scaleX, float scaleY,
                                ImageInfo* out);
// The image's pixels and alpha plane in the image row layout (mode & 7 = 0,
// or an image with alpha), or the pixels run-length coded with unit mode & 7;
// without a buffer the byte count that would be written.
int32_t Bank_GetImageData(AppContext* app, uint32_t handle, int32_t mode, uint8_t* buffer);
// ImagePixelBytes of the low 16 bits of width and height at the bits of
// format flags & 15, plus the alpha plane with 0x1000.
int32_t Image_GetDataSize(int32_t width, int32_t height, uint32_t flags);
