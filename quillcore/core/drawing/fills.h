// Area fills: objects that paint a rectangle of a surface with a plain colour
// (CFillFlat), a banded two-colour gradient (CFillDir) or a tiled image
// (CFillMosaic), behind the common class CFillData.
//
// Coordinates given to Fill and FillWhole are the surface's own (the handle's
// origin plays no part; the handle's FillRectWith subtracts it first). The
// avoid-black flag keeps every colour painted visible where black is the
// transparent colour.
#pragma once

#include <cstdint>

#include "quillcore/core/base/slot_lists.h"

class cSurfaceHandle;

// A colour whose red, green and blue are all 7 or below gets its largest
// component replaced by 8 (blue when strictly largest, else green when
// strictly largest, else red); other colours are answered unchanged.
uint32_t FillAvoidBlack(uint32_t colour);

class CFillData {
public:
    CFillData() = default;
    CFillData(const CFillData&) = default;
    CFillData& operator=(const CFillData&) = default;
    virtual ~CFillData();                                    // slot 0
#define SLOT_LIST "quillcore/core/drawing/fill_slots.def"
#include "quillcore/core/base/slot_list_class.inc"
};

class CFillFlat : public CFillData {
public:
    // A colour of 0 becomes 8 (RGB(8, 0, 0)).
    explicit CFillFlat(uint32_t colour);
    CFillFlat(const CFillFlat& other) = default;
    CFillFlat& operator=(const CFillFlat&) = default;
    // The surface's FillRect with the colour (8 for a colour of 0 with the
    // avoid-black flag).
    int32_t Fill(cSurfaceHandle* surface, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                 int32_t avoidBlack) override;

    uint32_t colour;
};

class CFillDir : public CFillData {
public:
    // Colours of 0 become 8. Vertical: the first colour at the top;
    // horizontal: at the left.
    CFillDir(uint32_t first, uint32_t second, int32_t vertical, int32_t originX, int32_t originY);
    CFillDir(const CFillDir& other) = default;
    CFillDir& operator=(const CFillDir&) = default;
    int32_t SetOrigin(int32_t x, int32_t y) override;
    // The gradient spans width (horizontal) or height (vertical), its bands
    // aligned to the origin, across the surface's full other dimension.
    int32_t FillWhole(cSurfaceHandle* surface, int32_t width, int32_t height, int32_t avoidBlack) override;
    // The gradient spans the rectangle; the origin is not used.
    int32_t Fill(cSurfaceHandle* surface, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                 int32_t avoidBlack) override;

    int32_t originX;
    int32_t originY;
    uint32_t firstColour;
    uint32_t secondColour;
    int32_t vertical;
};

class CFillMosaic : public CFillData {
public:
    // The image is not owned.
    CFillMosaic(cSurfaceHandle* image, int32_t offsetX, int32_t offsetY);
    CFillMosaic(const CFillMosaic& other) = default;
    CFillMosaic& operator=(const CFillMosaic&) = default;
    // Moves the tile offset.
    int32_t SetOrigin(int32_t x, int32_t y) override;
    // Destination pixel (x, y) shows image pixel ((x + offset x) mod width,
    // (y + offset y) mod height). 0 without an image or for an empty one.
    int32_t Fill(cSurfaceHandle* surface, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                 int32_t avoidBlack) override;

    cSurfaceHandle* image;
    int32_t offsetX;
    int32_t offsetY;
};

// The base bodies of CFillData's slots with the object first (a pure slot's:
// the virtual call), as the export table and other deliverables call them.
constexpr int FILL_SLOT_COUNT = 4;
#define SLOT_LIST "quillcore/core/drawing/fill_slots.def"
#define SLOT_LIST_CLASS CFillData
#define SLOT_LIST_BODY(name) CFillData_##name
#include "quillcore/core/base/slot_list_bodies.inc"

// The base class's slot bodies in slot order (the area fill is pure: null).
extern void* CFillData_BaseTable[FILL_SLOT_COUNT];

// Exported forms: constructors on the caller's storage and each slot's body
// with the object first.
void CFillFlat_Construct(CFillFlat* self, uint32_t colour);
void CFillFlat_CopyConstruct(CFillFlat* self, const CFillFlat* other);
void CFillDir_Construct(CFillDir* self, uint32_t first, uint32_t second, int32_t vertical, int32_t originX,
                        int32_t originY);
void CFillDir_CopyConstruct(CFillDir* self, const CFillDir* other);
void CFillMosaic_Construct(CFillMosaic* self, cSurfaceHandle* image, int32_t offsetX, int32_t offsetY);
void CFillMosaic_CopyConstruct(CFillMosaic* self, const CFillMosaic* other);
int32_t CFillDir_SetOrigin(CFillDir* self, int32_t x, int32_t y);
int32_t CFillMosaic_SetOrigin(CFillMosaic* self, int32_t x, int32_t y);
int32_t CFillDir_FillWhole(CFillDir* self, cSurfaceHandle* surface, int32_t width, int32_t height,
                           int32_t avoidBlack);
int32_t CFillFlat_Fill(CFillFlat* self, cSurfaceHandle* surface, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                       int32_t avoidBlack);
int32_t CFillDir_Fill(CFillDir* self, cSurfaceHandle* surface, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                      int32_t avoidBlack);
int32_t CFillMosaic_Fill(CFillMosaic* self, cSurfaceHandle* surface, int32_t x1, int32_t y1, int32_t x2,
                         int32_t y2, int32_t avoidBlack);
