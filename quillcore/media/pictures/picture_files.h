// Picture files read into surfaces and surfaces written to picture files
// through the image filters of a CImageFilterMgr; animations read and written
// frame by frame through a caller's CImageFilter.
#pragma once

#include <cstdint>

#include "quillcore/core/palette/palette.h"
#include "quillcore/media/pictures/filter_interface.h"

class CImageFilterMgr;
class CImageFilter;
class CInputFile;
class cSurfaceHandle;

// Picture load flags.
enum : uint32_t {
    PICTURE_KEEP_DEPTH = 0x1,       // keep the surface's depth
    PICTURE_KEEP_PALETTE = 0x2,     // an 8-bit surface keeps its palette; pixels are mapped into it
    PICTURE_KEY_FROM_CORNER = 0x4,  // no transparent colour in the picture: take pixel (0, 0)'s
    PICTURE_NO_KEY = 0x8,           // leave the surface without a transparent colour
};

// Each answers 1 on success and 0 on failure.
int32_t Picture_LoadFromStream(CImageFilterMgr* manager, CInputFile* stream, cSurfaceHandle* surface,
                               uint32_t* filterId, uint32_t flags);
int32_t Picture_LoadFileW(CImageFilterMgr* manager, const char16_t* path, cSurfaceHandle* surface,
                          uint32_t* filterId, uint32_t flags);
int32_t Picture_LoadFileA(CImageFilterMgr* manager, const char* path, cSurfaceHandle* surface, uint32_t* filterId,
                          uint32_t flags);
int32_t Picture_CanReadW(CImageFilterMgr* manager, const char16_t* path);
int32_t Picture_CanReadA(CImageFilterMgr* manager, const char* path);
// As Picture_CanReadW; the flag is 1 for a file that opens and is not animated.
int32_t Picture_IsStillImageW(CImageFilterMgr* manager, const char16_t* path, int32_t* still);
int32_t Picture_IsStillImageA(CImageFilterMgr* manager, const char* path, int32_t* still);
// Copies the palette of an 8-bit picture file.
int32_t Picture_GetPaletteW(CImageFilterMgr* manager, const char16_t* path, FilterPalette* palette);
int32_t Picture_GetPaletteA(CImageFilterMgr* manager, const char* path, FilterPalette* palette);
// Writes the surface with the filter of that id (0: "BMP ").
int32_t Picture_SaveFileW(CImageFilterMgr* manager, const char16_t* path, cSurfaceHandle* surface, uint32_t filterId);
int32_t Picture_SaveFileA(CImageFilterMgr* manager, const char* path, cSurfaceHandle* surface, uint32_t filterId);

// The first argument of the sequence operations is not used.
int32_t Sequence_OpenW(void* unused, const char16_t* path, cSurfaceHandle* surface, CImageFilter* filter,
                       uint32_t flags);
int32_t Sequence_OpenA(void* unused, const char* path, cSurfaceHandle* surface, CImageFilter* filter, uint32_t flags);
int32_t Sequence_ReadNext(void* unused, cSurfaceHandle* surface, CImageFilter* filter);
int32_t Sequence_CreateW(void* unused, const char16_t* path, cSurfaceHandle* surface, CImageFilter* filter,
                         intptr_t a, intptr_t b, intptr_t c, intptr_t d);
int32_t Sequence_CreateA(void* unused, const char* path, cSurfaceHandle* surface, CImageFilter* filter, intptr_t a,
                         intptr_t b, intptr_t c, intptr_t d);
int32_t Sequence_WriteNext(void* unused, cSurfaceHandle* surface, CImageFilter* filter, intptr_t option);
void Sequence_Close(void* unused, CImageFilter* filter);

// A filter palette as a surface palette.
LogicalPalette ToLogicalPalette(const FilterPalette& palette);

// An export with no caller, kept so that its ordinal stays taken.
void Picture_UnusedLinks();
