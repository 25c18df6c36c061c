/*
 * Moves pictures between files or streams and surfaces. A load opens a CImageFilter, re-creates
 * the surface to fit the picture, reads one frame into the locked pixels and then settles the
 * transparent colour; a save picks a depth the filter writes, converts through a memory surface if
 * needed and hands over the locked pixels. The Picture_ operations use a filter of their own for a
 * single call, while the Sequence_ operations keep the caller's filter open in between, so
 * Sequence_OpenW or Sequence_CreateW has to succeed before the next frames and Sequence_Close ends
 * the run. Filter methods answer 0 for success, which is turned here into 1 for success and 0 for
 * failure.
 */
#include "quillcore/media/pictures/picture_files.h"

#include <cstring>

#include "quillcore/core/base/containers.h"
#include "quillcore/core/palette/palette.h"
#include "quillcore/core/streams/streams.h"
#include "quillcore/core/surfaces/surface.h"
#include "quillcore/core/surfaces/surface_prototypes.h"
#include "quillcore/core/base/text.h"
#include "quillcore/media/pictures/filter_manager.h"
#include "quillcore/media/pictures/picture_filter.h"

namespace {

// Given to SetTransparentColor when the caller asks for no transparent colour.
constexpr uint32_t kNoKey = 0xFFFFFFFF;

// Display-module surfaces that are not locked directly.
bool IsModuleTarget(int32_t type) { return type == 5 || type == 6 || type == 7; }

// Copies a palette between the surfaces' and the filters' forms of the same
// block.
template <class To, class From> To CopyPalette(const From& palette) {
    To out;
    out.version = palette.version;
    out.count = palette.count;
    // All PALETTE_ENTRIES slots are copied, whatever count says, so the source has to be a
    // full-size block.
    for (int i = 0; i < PALETTE_ENTRIES; ++i)
        out.entries[i] = {palette.entries[i].red, palette.entries[i].green, palette.entries[i].blue,
                          palette.entries[i].flags};
    return out;
}

// Re-creates the surface at a size from the prototype of a depth of its own
// type and display-module kind; false when it is not valid afterwards.
bool Recreate(cSurfaceHandle* surface, int32_t width, int32_t height, int32_t depth) {
    cSurfaceHandle* prototype = nullptr;
    // A depth below 8 is raised to 8, so a 4-bit request gets the 8-bit prototype. Type and kind
    // are read from the surface before Create changes it.
    GetSurfacePrototype(&prototype, depth < 8 ? 8 : depth, surface->GetType(), surface->GetDisplayModuleKind());
    surface->Create(width, height, prototype);
    return surface->IsValid() != 0;
}

// Makes a surface without a display module, whose pixels can be locked directly. Loading uses it
// as a stop on the way to a module surface, saving as the place for a depth conversion.
bool MakeMemorySurface(cSurfaceHandle* surface, int32_t width, int32_t height, int32_t depth) {
    cSurfaceHandle* prototype = nullptr;
    GetSurfacePrototype(&prototype, depth, SURFACE_TYPE_MEMORY, DISPLAY_MODULE_KIND_NONE);
    surface->Create(width, height, prototype);
    return surface->IsValid() != 0;
}

// The surface's palette as a filter palette, for surfaces of 8 bits or fewer.
bool SurfacePalette(cSurfaceHandle* surface, FilterPalette* out) {
    if (surface->GetDepth() > 8) return false;
    PaletteRecord* record = surface->GetPalette();
    // Without a palette record the output stays untouched, and the callers then pass a null
    // palette on.
    if (!record) return false;
    *out = CopyPalette<FilterPalette>(record->palette);
    return true;
}

// Makes the surface fit the picture: re-made at the picture's depth unless
// it has it or keeps its own (an 8-bit surface keeping its palette then gives
// the output palette), then at the picture's size. A re-made surface gets the
// key when one is given. False when it does not become valid.
bool FitToPicture(cSurfaceHandle* surface, int32_t w, int32_t h, int32_t d, uint32_t flags, const uint32_t* key,
                  FilterPalette* surfacePalette, const FilterPalette** outputPalette) {
    // For a 16-bit surface of 100 x 50 and an 8-bit picture of 640 x 480: without
    // PICTURE_KEEP_DEPTH the surface is re-made at 8 bits and full size at once, and the size test
    // below finds nothing to do; with the flag only the size test acts and re-makes it at 16 bits.
    if (surface->GetDepth() == d || (flags & PICTURE_KEEP_DEPTH)) {
        // The palette is copied into the caller's storage before the size step can re-create the
        // surface. outputPalette points into that storage, which therefore has to live until the
        // frame is read.
        if (surface->GetDepth() == 8 && (flags & PICTURE_KEEP_PALETTE) && SurfacePalette(surface, surfacePalette))
            *outputPalette = surfacePalette;
    } else {
        if (!Recreate(surface, w, h, d)) return false;
        // Sequence_OpenW passes no key, as it takes the picture's own colour after reading.
        if (key) surface->SetTransparentColor(*key);
    }
    if (surface->GetWidth() != w || surface->GetHeight() != h) {
        if (!Recreate(surface, w, h, surface->GetDepth())) return false;
        if (key) surface->SetTransparentColor(*key);
    }
    return true;
}

// A target of 8 bits or fewer gets the picture's palette unless it keeps its own.
void GivePicturePalette(CImageFilter& filter, cSurfaceHandle* target, uint32_t flags) {
    if (target->GetDepth() > 8 || (flags & PICTURE_KEEP_PALETTE)) return;
    // A filter without a palette leaves the target's palette alone.
    if (const FilterPalette* picture = CImageFilter_GetPalette(&filter)) {
        LogicalPalette copy = CopyPalette<LogicalPalette>(*picture);
        target->SetPaletteCopy(&copy, 0);
    }
}

// Answers 0 without running the operation when the conversion gives null. The wide text is freed
// as soon as the operation returns, so the operation must not keep the pointer.
template <class Operation> int32_t WithWidePath(const char* path, Operation operation) {
    char16_t* wide = ToWide(path, kLibraryCodePage);
    int32_t result = wide ? operation(wide) : 0;
    FreeConvertedString(wide);
    return result;
}

bool EmptyPath(const char16_t* path) { return !path || !*path; }

// Reads one frame into a locked surface at its own size, pitch and depth,
// with an alpha plane when the picture has alpha.
uint32_t ReadIntoSurface(CImageFilter& filter, cSurfaceHandle* target, const FilterPalette* palette) {
    uint8_t* pixels = target->LockBuffer();
    if (!pixels) return IMAGE_FILTER_NOT_OPEN;
    uint8_t* alpha = nullptr;
    int32_t alphaPitch = 0;
    // The alpha plane is optional: if it cannot be created, alpha stays null with pitch 0 and the
    // colours are read without it.
    if (CImageFilter_HasAlpha(&filter) && (alpha = target->HasAlpha() ? target->GetAlphaBits() : target->CreateAlpha()))
        alphaPitch = target->GetAlphaPitch();
    // The first read after opening fixes the filter's output format from this depth and palette;
    // later reads have to match its size and depth, and their palette is no longer looked at. The
    // error is kept rather than returned at once, so that the unlock below runs in either case.
    uint32_t result = filter.ReadFrame(pixels, target->GetWidth(), target->GetHeight(), target->GetPitch(),
                                       target->GetDepth(), palette, alpha, alphaPitch);
    target->UnlockBuffer();
    return result;
}

// Sets the picture's own transparent colour when it has one.
void TakePictureKey(CImageFilter& filter, cSurfaceHandle* surface) {
    uint32_t key = 0;
    // A picture without such a colour leaves the surface's key as it is.
    if (CImageFilter_GetTransparentColor(&filter, &key)) surface->SetTransparentColor(key);
}

} // namespace

LogicalPalette ToLogicalPalette(const FilterPalette& palette) { return CopyPalette<LogicalPalette>(palette); }

int32_t Picture_LoadFromStream(CImageFilterMgr* manager, CInputFile* stream, cSurfaceHandle* surface,
                               uint32_t* filterId, uint32_t flags) {
    // The filter does not own the stream, so closing it leaves the stream to the caller.
    CImageFilter filter(manager);
    if (!stream || !surface || filter.OpenStream(stream) != 0) return 0;
    const int32_t w = CImageFilter_GetWidth(&filter), h = CImageFilter_GetHeight(&filter);
    const int32_t d = CImageFilter_GetDepth(&filter);
    // Read before the surface is re-created, so that the old key can be put back afterwards.
    const uint32_t oldKey = surface->GetTransparentColor();
    const uint32_t key = flags & PICTURE_NO_KEY ? kNoKey : oldKey;
    if (w <= 0 || h <= 0) return 0;

    FilterPalette surfacePalette;
    const FilterPalette* outputPalette = nullptr;
    if (!FitToPicture(surface, w, h, d, flags, &key, &surfacePalette, &outputPalette)) return 0;

    cSurfaceHandle memory;
    cSurfaceHandle* target = surface;
    // Module surfaces take the picture by way of a memory surface, made at the depth the surface
    // has after fitting, and a blit.
    if (IsModuleTarget(surface->GetType())) {
        if (!MakeMemorySurface(&memory, w, h, surface->GetDepth())) return 0;
        memory.SetTransparentColor(key);
        target = &memory;
    }
    GivePicturePalette(filter, target, flags);

    uint32_t error = ReadIntoSurface(filter, target, outputPalette);
    uint32_t targetKey = key;
    if (!error) {
        uint32_t colour = 0;
        // The picture's own colour comes first, then pixel (0, 0) if asked for, then the surface's
        // old key. PICTURE_NO_KEY overrides all three: with flags 0xC and a picture without a key,
        // the corner colour is fetched and then replaced by kNoKey.
        if (CImageFilter_GetTransparentColor(&filter, &colour)) targetKey = colour;
        else if ((flags & PICTURE_KEY_FROM_CORNER) && target->GetPixel(0, 0, &colour)) targetKey = colour;
        else targetKey = oldKey;
        if (flags & PICTURE_NO_KEY) targetKey = kNoKey;
        target->SetTransparentColor(targetKey);
    }
    if (target == &memory) {
        if (!error) {
            surface->SetTransparentColor(targetKey);
            // A failed blit becomes an error, since the caller's surface would otherwise count as
            // loaded without holding the picture.
            if (!memory.BlitWhole(surface)) error = IMAGE_FILTER_NOT_OPEN;
        }
        memory.Release();
    }
    // Written even when reading the frame failed, but left untouched by the earlier returns.
    if (filterId) *filterId = filter.GetFilterID();
    filter.Close();
    return error == 0 ? 1 : 0;
}

int32_t Picture_LoadFileW(CImageFilterMgr* manager, const char16_t* path, cSurfaceHandle* surface,
                          uint32_t* filterId, uint32_t flags) {
    if (EmptyPath(path)) return 0;
    // Lives until the load has returned, as the filter reads from it without owning it.
    CInputBufFile file;
    if (file.OpenW(path) != 0) return 0;
    return Picture_LoadFromStream(manager, &file, surface, filterId, flags);
}

int32_t Picture_LoadFileA(CImageFilterMgr* manager, const char* path, cSurfaceHandle* surface, uint32_t* filterId,
                          uint32_t flags) {
    return WithWidePath(path, [&](const char16_t* wide) {
        return Picture_LoadFileW(manager, wide, surface, filterId, flags);
    });
}

int32_t Picture_IsStillImageW(CImageFilterMgr* manager, const char16_t* path, int32_t* still) {
    // Cleared first, so that each failure path leaves 0 behind.
    if (still) *still = 0;
    if (EmptyPath(path)) return 0;
    CImageFilter filter(manager);
    // Opening also begins the read and demands at least 8 bits, so success means more than a
    // recognised signature.
    if (filter.OpenFileW(path) != 0) return 0;
    if (still) *still = CImageFilter_IsAnimated(&filter) ? 0 : 1;
    filter.Close();
    return 1;
}

int32_t Picture_IsStillImageA(CImageFilterMgr* manager, const char* path, int32_t* still) {
    return WithWidePath(path, [&](const char16_t* wide) { return Picture_IsStillImageW(manager, wide, still); });
}

int32_t Picture_CanReadW(CImageFilterMgr* manager, const char16_t* path) {
    // The flag is not wanted here, so animations count as readable too.
    return Picture_IsStillImageW(manager, path, nullptr);
}

int32_t Picture_CanReadA(CImageFilterMgr* manager, const char* path) {
    return WithWidePath(path, [&](const char16_t* wide) { return Picture_CanReadW(manager, wide); });
}

int32_t Picture_GetPaletteW(CImageFilterMgr* manager, const char16_t* path, FilterPalette* palette) {
    if (EmptyPath(path) || !palette) return 0;
    CImageFilter filter(manager);
    if (filter.OpenFileW(path) != 0) return 0;
    const FilterPalette* picture = CImageFilter_GetPalette(&filter);
    // The count is checked before it sets the length of the copy. Entries beyond it keep what the
    // caller's palette held.
    const bool copied = CImageFilter_GetDepth(&filter) <= 8 && picture && picture->count <= 256;
    if (copied) std::memcpy(palette, picture, FilterPaletteBytes(picture->count));
    filter.Close();
    return copied ? 1 : 0;
}

int32_t Picture_GetPaletteA(CImageFilterMgr* manager, const char* path, FilterPalette* palette) {
    return WithWidePath(path, [&](const char16_t* wide) { return Picture_GetPaletteW(manager, wide, palette); });
}

int32_t Picture_SaveFileW(CImageFilterMgr* manager, const char16_t* path, cSurfaceHandle* surface, uint32_t filterId) {
    if (!surface || !surface->IsValid() || EmptyPath(path)) return 0;
    CImageFilter filter(manager);
    if (!filter.SelectByID(filterId ? filterId : FILTER_ID_BMP) || !CImageFilter_WritesImages(&filter)) return 0;

    const uint32_t writes = CImageFilter_GetWriteDepths(&filter);
    // The preferred depth is 32 with alpha, 8 for an 8-bit surface, otherwise 24; the fallbacks
    // are tried in row order. A 16-bit surface without alpha asks for 24, and with a filter that
    // writes just 8 and 32 it gets 32.
    int32_t depth = surface->HasAlpha() ? 32 : surface->GetDepth() == 8 ? 8 : 24;
    const int32_t fallbacks[3][3] = {{8, 24, 32}, {24, 32, 8}, {32, 24, 8}};
    const int32_t* order = fallbacks[depth == 8 ? 0 : depth == 24 ? 1 : 2];
    // Zero now means nothing found yet and ends the loop once it changes.
    depth = 0;
    for (int i = 0; i < 3 && !depth; ++i)
        if (writes & FilterWriteBit(order[i])) depth = order[i];
    if (!depth) return 0;

    cSurfaceHandle converted;
    cSurfaceHandle* source = surface;
    if (depth != surface->GetDepth()) {
        if (!MakeMemorySurface(&converted, surface->GetWidth(), surface->GetHeight(), depth)) return 0;
        converted.SetTransparentColor(surface->GetTransparentColor());
        if (!surface->BlitWhole(&converted)) {
            converted.Release();
            return 0;
        }
        source = &converted;
    }
    int32_t saved = 0;
    if (uint8_t* pixels = source->LockBuffer()) {
        uint32_t key = source->GetTransparentColor();
        // Without an alpha plane the argument points to the key colour instead, and pitch 0 tells
        // the two forms apart. The key is a local and has to stay in scope until SaveFileW
        // returns.
        const uint8_t* alpha = source->HasAlpha() ? source->GetAlphaBits() : reinterpret_cast<const uint8_t*>(&key);
        const int32_t alphaPitch = source->HasAlpha() ? source->GetAlphaPitch() : 0;
        FilterPalette palette;
        const FilterPalette* pal = SurfacePalette(source, &palette) ? &palette : nullptr;
        saved = filter.SaveFileW(path, pixels, source->GetWidth(), source->GetHeight(), depth, source->GetPitch(), pal,
                                 alpha, alphaPitch) == 0;
        source->UnlockBuffer();
    }
    if (source == &converted) converted.Release();
    return saved;
}

int32_t Picture_SaveFileA(CImageFilterMgr* manager, const char* path, cSurfaceHandle* surface, uint32_t filterId) {
    return WithWidePath(path, [&](const char16_t* wide) { return Picture_SaveFileW(manager, wide, surface, filterId); });
}

int32_t Sequence_OpenW(void*, const char16_t* path, cSurfaceHandle* surface, CImageFilter* filter, uint32_t flags) {
    if (EmptyPath(path) || !surface || !filter || filter->OpenFileW(path) != 0) return 0;
    const int32_t w = CImageFilter_GetWidth(filter), h = CImageFilter_GetHeight(filter);
    const int32_t d = CImageFilter_GetDepth(filter);
    // From here on the filter is open, so each failure has to close it before answering 0.
    auto fail = [filter] {
        filter->Close();
        return 0;
    };
    if (w <= 0 || h <= 0) return fail();
    FilterPalette surfacePalette;
    const FilterPalette* outputPalette = nullptr;
    if (!FitToPicture(surface, w, h, d, flags, nullptr, &surfacePalette, &outputPalette)) return fail();
    GivePicturePalette(*filter, surface, flags);
    // Reads the first frame, so Sequence_ReadNext continues with the one after it.
    if (ReadIntoSurface(*filter, surface, outputPalette) != 0) return fail();
    TakePictureKey(*filter, surface);
    return 1;
}

int32_t Sequence_OpenA(void* unused, const char* path, cSurfaceHandle* surface, CImageFilter* filter, uint32_t flags) {
    return WithWidePath(path, [&](const char16_t* wide) { return Sequence_OpenW(unused, wide, surface, filter, flags); });
}

int32_t Sequence_ReadNext(void*, cSurfaceHandle* surface, CImageFilter* filter) {
    if (!surface || !filter) return 0;
    // The null palette is enough because the opening read has set the format. The surface has to
    // keep the size and depth it had then, or the read is refused.
    if (ReadIntoSurface(*filter, surface, nullptr) != 0) return 0;
    TakePictureKey(*filter, surface);
    return 1;
}

int32_t Sequence_CreateW(void*, const char16_t* path, cSurfaceHandle* surface, CImageFilter* filter, intptr_t a,
                         intptr_t b, intptr_t c, intptr_t d) {
    // The caller selects the filter beforehand; BeginWriteFileW refuses to start without one.
    if (!filter || !surface || !surface->IsValid() || EmptyPath(path)) return 0;
    const int32_t w = surface->GetWidth(), h = surface->GetHeight(), depth = surface->GetDepth();
    if (filter->BeginWriteFileW(path, w, h, depth, a, b, c, d, 0, 0) != 0) return 0;
    uint8_t* pixels = surface->LockBuffer();
    uint32_t error = IMAGE_FILTER_NOT_OPEN; // a surface that cannot be locked writes no frame
    if (pixels) {
        FilterPalette palette;
        const FilterPalette* pal = SurfacePalette(surface, &palette) ? &palette : nullptr;
        // The first frame gets b in the slot where Sequence_WriteNext passes its option.
        error = filter->WriteFrame(pixels, w, h, surface->GetPitch(), depth, pal, 0, 0, b, 1);
        surface->UnlockBuffer();
    }
    if (error) {
        filter->Close();
        return 0;
    }
    return 1;
}

int32_t Sequence_CreateA(void* unused, const char* path, cSurfaceHandle* surface, CImageFilter* filter, intptr_t a,
                         intptr_t b, intptr_t c, intptr_t d) {
    return WithWidePath(path, [&](const char16_t* wide) {
        return Sequence_CreateW(unused, wide, surface, filter, a, b, c, d);
    });
}

int32_t Sequence_WriteNext(void*, cSurfaceHandle* surface, CImageFilter* filter, intptr_t option) {
    if (!surface || !filter) return 0;
    uint8_t* pixels = surface->LockBuffer();
    if (!pixels) return 0;
    // Size and depth have to equal those given at creation. No palette is passed for these frames.
    uint32_t error = filter->WriteFrame(pixels, surface->GetWidth(), surface->GetHeight(), surface->GetPitch(),
                                        surface->GetDepth(), nullptr, 0, 0, option, 1);
    surface->UnlockBuffer();
    return error == 0 ? 1 : 0;
}

void Sequence_Close(void*, CImageFilter* filter) {
    // A written sequence needs this call, because CImageFilter::Close is what ends the write on
    // the stream.
    if (filter) filter->Close();
}

void Picture_UnusedLinks() {
    PtrArray array;
    PtrArray_Init(&array);
    PtrArray_Clear(&array);
}
