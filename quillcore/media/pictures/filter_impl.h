// Exported forms of the image-filter base class (the object first): the base
// operations modules call, and the base answers of the virtual operations
// that the library exports on their own.
#pragma once

#include <cstdint>

#include "quillcore/media/pictures/filter_interface.h"

// Sets every field to its starting value (frame count 1, the rest 0 or null);
// the object's class is left as it is.
void CFilterImpl_Construct(CFilterImpl* self);
// Frees what the base owns (the palettes and tables).
void CFilterImpl_Destruct(CFilterImpl* self);
int32_t CFilterImpl_AllocPalette(CFilterImpl* self, int32_t count);
void CFilterImpl_SetLineSize(CFilterImpl* self);
void CFilterImpl_ConvertLine(CFilterImpl* self, uint8_t* destination, const uint8_t* source, int32_t n);
int32_t CFilterImpl_PrepareConversion(CFilterImpl* self);
int32_t CFilterImpl_BuildIndexMap(CFilterImpl* self);
uint32_t CFilterImpl_SetOutputFormat(CFilterImpl* self, int32_t depth, const FilterPalette* palette);

uint32_t CFilterImpl_GetWriteDepths(CFilterImpl* self);
uint32_t CFilterImpl_BeginWrite(CFilterImpl* self, COutputFile* output, int32_t width, int32_t height, int32_t depth,
                                intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f);
uint32_t CFilterImpl_WriteImage(CFilterImpl* self, COutputFile* output, const uint8_t* pixels, int32_t width,
                                int32_t height, int32_t depth, int32_t pitch, const FilterPalette* palette,
                                const uint8_t* alpha, int32_t alphaPitch);
uint32_t CFilterImpl_WriteFrame(CFilterImpl* self, COutputFile* output, const uint8_t* previous,
                                const uint8_t* pixels, int32_t width, int32_t height, int32_t pitch, int32_t depth,
                                const FilterPalette* palette, intptr_t a, intptr_t b, intptr_t c, intptr_t d,
                                intptr_t e);
int32_t CFilterImpl_HasAlpha(CFilterImpl* self);
int32_t CFilterImpl_GetFrameValue33(CFilterImpl* self);
int32_t CFilterImpl_GetImageSize(CFilterImpl* self);
int32_t CFilterImpl_GetFrameValue34(CFilterImpl* self, intptr_t value);
int32_t CFilterImpl_GetFrameCount(CFilterImpl* self);
FilterPalette* CFilterImpl_GetFilePalette(CFilterImpl* self);
int32_t CFilterImpl_GetStride(CFilterImpl* self);
void CFilterImpl_GetFrameRect(CFilterImpl* self, FilterRect* rect);
