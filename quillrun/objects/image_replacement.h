// Images replaced while a frame runs: a colour replaced in every image of an
// object's definition, a picture file loaded into an image slot, one frame of
// an animation replaced by a picture file. New images go into the
// application's image bank and its list of images loaded at run time
// (runtimeImages[kRuntimeImagesLoaded], released when the next frame loads
// its media); the definition and its live instances switch to them and the
// definition is flagged to be loaded again (load flag 0x20).
#pragma once

#include <cstdint>

#include "quillrun/app/base/module_api.h"

class cSurfaceHandle;
struct AppContext;

namespace quillrun {

// The options of a picture loaded into an image (24 bytes, as modules pass it).
struct ImageFileParams {
    int32_t size;               // 24
    int32_t hotX, hotY;
    int32_t actionX, actionY;
    int32_t transparentColour;  // -1: the colour of pixel (0, 0)
};
static_assert(sizeof(ImageFileParams) == 24);
inline constexpr int32_t kImageCentre = 100000;     // a coordinate: the middle of its axis
inline constexpr int32_t kImageLastPixel = 110000;  // a coordinate: the last pixel of its axis

// Colour a replaced by colour b in every image of the object's definition
// (nothing unless its media are loaded).
void ReplaceObjectColor(ObjectRecord* object, uint32_t colourA, uint32_t colourB);
// Loads a picture file (ServiceOpenFileW: also files embedded in the
// application) as a new image into the 16-bit handle: 1 when the handle was
// replaced, else 0 (an identical picture answers 0).
intptr_t LoadImageFileIntoObject(void* imageSlot, const char16_t* fileName, const void* params);
// Replaces frame f of direction d of animation a of the object's definition
// by a picture file.
void ReplaceAnimationFrameFromFile(ObjectRecord* object, const char16_t* fileName, int32_t a, int32_t d, int32_t f,
                                   int32_t hotX, int32_t hotY, int32_t actionX, int32_t actionY, int32_t colour);

// Routines for EnumDefinitionMedia; each answers 0 and handles image numbers
// only (type 0). Their user argument travels in `counts` and their table in
// tables[0]:
// - MaxImageNumberCallback keeps the largest non-zero number in counts[0];
// - NoteImageUsedCallback sets a u16 table's entry 1 (counts[0] entries);
// - ReleaseImageCallback releases one reference and, when it was the last,
//   clears the entry of a u8 table (counts[0] entries; none without table);
// - RemapImageNumberCallback replaces a number by its non-zero entry of a u16
//   table (counts[0] entries).
intptr_t MaxImageNumberCallback(uint16_t* slot, intptr_t type, const uint32_t* counts, uint32_t* const* tables);
intptr_t NoteImageUsedCallback(uint16_t* slot, intptr_t type, const uint32_t* counts, uint32_t* const* tables);
intptr_t ReleaseImageCallback(uint16_t* slot, intptr_t type, const uint32_t* counts, uint32_t* const* tables);
intptr_t RemapImageNumberCallback(uint16_t* slot, intptr_t type, const uint32_t* counts, uint32_t* const* tables);

// The bank surface maker these routines use (tests inject failures).
struct ImageReplacementSeams {
    int32_t (*makeSurface)(AppContext* context, uint32_t image, cSurfaceHandle* out, int32_t kind);
};
ImageReplacementSeams& ImageReplacementHooks();

} // namespace quillrun
