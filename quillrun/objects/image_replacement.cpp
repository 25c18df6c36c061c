/*
 * Gives an object new images: recoloured copies of those it uses, or a picture file in place of
 * one animation frame. ReplaceObjectColor collects the image numbers, makes the copies, then moves
 * the live instances and at last the definition over to them. ReplaceAnimationFrameFromFile finds
 * the frame's slot in the definition's data and lets LoadImageFileIntoObject fill it. Both change
 * state that other objects share: the image bank with its reference counts, the application's list
 * of loaded images, and the definition. Image numbers are kept in 16-bit slots, so a bank handle
 * above 0xFFFF is given back.
 */
#include "quillrun/objects/image_replacement.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "quillcore/core/base/byte_order.h"
#include "quillcore/core/base/coordinates.h"
#include "quillcore/core/streams/files.h"
#include "quillcore/core/streams/streams.h"
#include "quillcore/core/surfaces/surface.h"
#include "quillcore/core/surfaces/surface_prototypes.h"
#include "quillcore/core/app/surface_kinds.h"
#include "quillcore/core/windows/window.h"
#include "quillcore/media/images/bank_images.h"
#include "quillcore/media/images/image_surface.h"
#include "quillcore/media/pictures/picture_files.h"
#include "quillcore/media/pictures/picture_filter.h"
#include "quillcore/media/sprites/sprite.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/data/bank_items.h"
#include "quillrun/app/data/chunk_reader.h"
#include "quillrun/app/data/definitions.h"
#include "quillrun/app/shell/services.h"
#include "quillrun/objects/animations.h"
#include "quillrun/objects/object_display.h"

namespace quillrun {

namespace {

constexpr uint32_t kReAddFlags = 0xA0;     // reuse an identical image, keep it packed
constexpr uint32_t kImageFlagAlpha = 0x10; // ImageInfo::flags: an alpha plane
constexpr int32_t kDefaultDepth = 24;
constexpr uint32_t kPictureLoadFlags = PICTURE_KEEP_DEPTH | PICTURE_KEEP_PALETTE;

AppContext* ContextOf(ApplicationRecord* app) { return app ? app->libraryContext : nullptr; }

// Calls fn on each live instance of the object's definition (the chain of its
// object info, newest first).
template <class Fn> void ForEachInstance(ObjectRecord* object, Fn fn) {
    RunHeader* rh = object->header.runHeader;
    ObjectInfoRecord* info = object->header.objectInfo;
    if (!rh || !rh->objectList || !info) return;
    int32_t n = info->firstInstance;
    // The guard ends the walk after as many steps as the list has slots, even if the links form a
    // loop.
    for (int32_t guard = 0; n >= 0 && n < rh->objectCapacity && guard < rh->objectCapacity; ++guard) {
        ObjectRecord* o = rh->objectList[n].object;
        if (!o) break;
        // An object without a creation id is passed over, but its link is still followed to the
        // older ones.
        if (o->header.creationId) fn(o);
        n = o->header.olderLink;
    }
}

void ShowOnSprite(ObjectRecord* o) {
    ObjectExtendedHeader* e = ExtendedOf(o);
    RunHeader* rh = o->header.runHeader;
    if (!e || !e->sprite || !rh) return;
    // Frame coordinates become window coordinates: x 500 with a scroll of 200 is shown at 300.
    Sprite_SetImage(ObjectWindow(o), e->sprite, WrapSub(o->header.x, rh->scrollX), WrapSub(o->header.y, rh->scrollY),
                    static_cast<uint32_t>(e->image));
}

// Makes the list long enough for the number and notes it: false when it cannot grow.
bool NoteLoadedImage(ApplicationRecord* app, uint32_t image) {
    RuntimeImageList& list = app->runtimeImages[kRuntimeImagesLoaded];
    if (image >= list.length) {
        // The list is indexed by image number, so image 14 needs 15 bytes. If the call fails, the
        // old block is still valid and still the list's.
        auto* grown = static_cast<uint8_t*>(std::realloc(list.handles, image + 1));
        if (!grown) return false;
        // Only the new tail is cleared: growing from 10 to 15 entries clears 10 to 14 and keeps
        // the marks before them.
        std::memset(grown + list.length, 0, image + 1 - list.length);
        list.handles = grown;
        list.length = image + 1;
    }
    list.handles[image] = 1;
    return true;
}

// One reference of an image released; when it was the last, the image leaves
// the loaded list, or else its stored number forgets it.
void ReleaseReplacedImage(ApplicationRecord* app, uint16_t image) {
    // A result other than 0 means the image is still referenced, so the loaded list and the map
    // must go on naming it.
    if (!image || Bank_DeleteImage(ContextOf(app), image) != 0) return;
    RuntimeImageList& list = app->runtimeImages[kRuntimeImagesLoaded];
    if (image < list.length && list.handles[image]) {
        list.handles[image] = 0;
        return;
    }
    const ApplicationBank& bank = app->banks[kBankImages];
    // Without this the stored number would still lead to a handle that the bank has freed.
    if (bank.reverseMap && image < bank.reverseCapacity && bank.reverseMap[image] != kNoStoredItem)
        MapBankHandle(kBankImages, bank.reverseMap[image], 0);
}

int32_t Coordinate(int32_t value, int32_t size) {
    // For a size of 25 the centre is 12 and the last pixel 24. Other values pass as they are, even
    // outside the image.
    if (value == kImageCentre) return static_cast<int32_t>(static_cast<uint32_t>(size) >> 1);
    if (value == kImageLastPixel) return size - 1;
    return value;
}

// The logical screen of the current frame window, or null.
cSurfaceHandle* LogicalScreen(ApplicationRecord* app) {
    WindowContext* window = app ? app->frameWindowRecord : nullptr;
    return window ? window->screen : nullptr;
}

// The picture of an open stream as a surface at the logical screen's depth, or null.
cSurfaceHandle* ReadPicture(ApplicationRecord* app, CInputFile* stream) {
    CImageFilterMgr* manager = Services().imageFilters;
    if (!manager) return nullptr;
    // A first pass reads only the size, because the surface must exist before the picture can be
    // loaded into it.
    int32_t width = 0, height = 0;
    {
        // The library's filter object, through its exported operations.
        alignas(CImageFilter) unsigned char storage[sizeof(CImageFilter)];
        // The storage is raw bytes, so the compiler runs no constructor or destructor: the
        // Construct and Destruct calls must stay paired on every path.
        auto* filter = reinterpret_cast<CImageFilter*>(storage);
        CImageFilter_Construct(filter, manager);
        if (CImageFilter_OpenStream(filter, stream) == 0) {
            width = CImageFilter_GetWidth(filter);
            height = CImageFilter_GetHeight(filter);
        }
        CImageFilter_Close(filter);
        CImageFilter_Destruct(filter);
    }
    // The size pass has moved the stream, so it is rewound for the real load. A stream that cannot
    // go back counts as an unreadable picture.
    if (width <= 0 || height <= 0 || stream->Seek(0, 0) != 0) return nullptr;
    cSurfaceHandle* screen = LogicalScreen(app);
    // Without a valid screen the picture is made at 24 bits.
    const int32_t depth = screen && screen->IsValid() ? screen->GetDepth() : kDefaultDepth;
    cSurfaceHandle* prototype = nullptr;
    GetSurfacePrototype(&prototype, depth, SURFACE_TYPE_MEMORY, 0);
    cSurfaceHandle* surface = NewSurfaceHandle();
    if (!surface || !prototype) {
        FreeSurfaceHandle(surface);
        return nullptr;
    }
    surface->Create(width, height, prototype);
    if (!surface->IsValid()) {
        FreeSurfaceHandle(surface);
        return nullptr;
    }
    surface->Fill(0);
    // An 8-bit surface needs its palette before the load, whose flags ask to keep the surface's
    // depth and palette.
    if (surface->GetDepth() == 8 && screen && screen->IsValid()) surface->SetPaletteFromSurface(screen, 0);
    if (!Picture_LoadFromStream(manager, stream, surface, nullptr, kPictureLoadFlags)) {
        FreeSurfaceHandle(surface);
        return nullptr;
    }
    // The caller owns the surface and must free it.
    return surface;
}

// The surface as a new image of the bank, added again from its stored form
// (an identical image is shared): its handle, or 0.
uint32_t AddPictureImage(AppContext* context, cSurfaceHandle* surface, const ImageFileParams& p) {
    const int32_t width = surface->GetWidth(), height = surface->GetHeight();
    const bool alpha = surface->HasAlpha() != 0;
    const uint32_t format = (ScreenModeWord() & kScreenModeDepthMask) | (alpha ? ADD_IMAGE_ALPHA : 0);
    // Added without pixel data, only to have an image in the bank's own format to draw on. It is
    // temporary: its data is read back and added again below.
    const uint32_t made = Bank_AddImage(context, width, height, static_cast<int16_t>(Coordinate(p.hotX, width)),
                                        static_cast<int16_t>(Coordinate(p.hotY, height)),
                                        static_cast<int16_t>(Coordinate(p.actionX, width)),
                                        static_cast<int16_t>(Coordinate(p.actionY, height)),
                                        surface->GetTransparentColor(), format, nullptr, nullptr);
    if (!made) return 0;
    cSurfaceHandle* bankSurface = NewSurfaceHandle();
    bool filled = bankSurface && ImageReplacementHooks().makeSurface(context, made, bankSurface, 0) &&
                  surface->BlitWhole(bankSurface);
    FreeSurfaceHandle(bankSurface);
    // Read back in the bank's stored form: exactly the byte count it answers.
    ImageInfo info{};
    // Called without a buffer it answers the byte count. The second call must answer the same
    // count, or the picture is given up.
    const int32_t size = filled ? Bank_GetImageData(context, made, 0, nullptr) : 0;
    std::vector<uint8_t> data;
    if (size > 0) {
        try {
            data.resize(static_cast<size_t>(size));
        } catch (...) {
            // A failed allocation becomes the answer 0 instead of an exception, and the temporary
            // image is still deleted below.
            filled = false;
        }
    }
    filled = filled && size > 0 && Bank_GetImageInfo(context, made, &info) &&
             Bank_GetImageData(context, made, 0, data.data()) == size;
    // Deleted on success and failure alike, and before the data is added again, so the search for
    // an identical image cannot find this temporary one.
    Bank_DeleteImage(context, made);
    if (!filled) return 0;
    // Format, flags and options share one word: format 6 with flags 0x10 gives 0x1006, and with
    // the options 0x10A6.
    return Bank_AddImageSized(context, info.width, info.height, info.hotX, info.hotY, info.actionX, info.actionY,
                              info.transparentColour, info.format | (uint32_t{info.flags} << 8) | kReAddFlags,
                              data.data(), data.size(), nullptr);
}

} // namespace

ImageReplacementSeams& ImageReplacementHooks() {
    // Answered by reference, so a routine put here serves both the recolouring and the picture
    // files.
    static ImageReplacementSeams seams{Bank_MakeSurface};
    return seams;
}

// --- enumeration callbacks ---

intptr_t MaxImageNumberCallback(uint16_t* slot, intptr_t type, const uint32_t* counts, uint32_t* const*) {
    // The count parameter carries the result: it points at the caller's own variable, which is not
    // const, so the write through the cast is allowed.
    if (slot && *slot && type == kBankImages && counts)
        const_cast<uint32_t*>(counts)[0] = std::max<uint32_t>(counts[0], *slot);
    return 0;
}

intptr_t NoteImageUsedCallback(uint16_t* slot, intptr_t type, const uint32_t* counts, uint32_t* const* tables) {
    if (!slot || !*slot || type != kBankImages || !counts || !tables || !tables[0]) return 0;
    // The table is really an array of 16-bit marks behind a 32-bit pointer type. Numbers beyond it
    // are ignored.
    if (*slot < counts[0]) reinterpret_cast<uint16_t*>(tables[0])[*slot] = 1;
    return 0;
}

intptr_t ReleaseImageCallback(uint16_t* slot, intptr_t type, const uint32_t* counts, uint32_t* const* tables) {
    if (!slot || !*slot || type != kBankImages) return 0;
    ApplicationRecord* app = CurrentApplication();
    // This table has one byte per image, unlike the 16-bit ones of the mark and remap callbacks.
    // The mark goes only with the last reference.
    if (Bank_DeleteImage(ContextOf(app), *slot) == 0 && counts && tables && tables[0] && *slot < counts[0])
        reinterpret_cast<uint8_t*>(tables[0])[*slot] = 0;
    return 0;
}

intptr_t RemapImageNumberCallback(uint16_t* slot, intptr_t type, const uint32_t* counts, uint32_t* const* tables) {
    if (!slot || !*slot || type != kBankImages || !counts || !tables || !tables[0] || *slot >= counts[0]) return 0;
    // A 0 in the table means that no copy was made, and the slot keeps its old number.
    if (const uint16_t to = reinterpret_cast<const uint16_t*>(tables[0])[*slot]) *slot = to;
    return 0;
}

// --- colour replacement ---

void ReplaceObjectColor(ObjectRecord* object, uint32_t colourA, uint32_t colourB) {
    ApplicationRecord* app = object && object->header.runHeader ? object->header.runHeader->application : nullptr;
    if (!app) return;
    // ReleaseImageCallback takes its bank from the current application, so the object's own must
    // be current during the enumerations.
    CurrentApplicationGuard guard(app);
    ObjectDefinition* def = GetDefinitionByHandle(app, static_cast<uint16_t>(object->header.definitionHandle));
    if (!def || !(def->loadFlags & kDefinitionMediaLoaded)) return;
    AppContext* context = ContextOf(app);
    // 1. The highest image number in use.
    uint32_t max = 0;
    EnumDefinitionMedia(app, def, MaxImageNumberCallback, &max, nullptr);
    // An instance may show an image that the definition's slots do not name, so the instances are
    // asked too.
    ForEachInstance(object, [&](ObjectRecord* o) {
        const ObjectExtendedHeader* e = ExtendedOf(o);
        if (!e) return;
        // The previous image counts as well, since step 4 gives it a new number too.
        for (int32_t image : {e->image, e->previousImage})
            if (image > 0 && image <= 0xFFFF) max = std::max<uint32_t>(max, static_cast<uint32_t>(image));
    });
    if (max == 0) return;
    // 2. Which are used, and their new numbers (kept apart: 1 is a number too).
    const uint32_t entries = max + 1;
    auto* used = static_cast<uint16_t*>(CallocRetry(entries, sizeof(uint16_t)));
    auto* remap = static_cast<uint16_t*>(CallocRetry(entries, sizeof(uint16_t)));
    if (!used || !remap) {
        std::free(used);
        std::free(remap);
        return;
    }
    uint32_t* usedTable[1] = {reinterpret_cast<uint32_t*>(used)};
    EnumDefinitionMedia(app, def, NoteImageUsedCallback, &entries, usedTable);
    ForEachInstance(object, [&](ObjectRecord* o) {
        const ObjectExtendedHeader* e = ExtendedOf(o);
        if (!e) return;
        for (int32_t image : {e->image, e->previousImage})
            if (image > 0 && static_cast<uint32_t>(image) < entries) used[image] = 1;
    });
    // 3. A recoloured copy of each.
    uint32_t largest = 0;
    // Starts at 1, because 0 stands for no image.
    for (uint32_t i = 1; i < entries; ++i) {
        if (!used[i]) continue;
        cSurfaceHandle* surface = NewSurfaceHandle();
        cSurfaceHandle* clone = NewSurfaceHandle();
        cSurfaceHandle* target = NewSurfaceHandle();
        ImageInfo info{};
        if (surface && clone && target && ImageReplacementHooks().makeSurface(context, i, surface, 1) &&
            Bank_GetImageInfo(context, i, &info)) {
            // The colour is changed on a clone, never on the bank's image, which other definitions
            // may share.
            clone->CloneFrom(surface, -1, -1);
            clone->ReplaceColor(colourB, colourA);
            const uint32_t format = info.format | ((info.flags & kImageFlagAlpha) ? ADD_IMAGE_ALPHA : 0);
            const uint32_t made = Bank_AddImage(context, info.width, info.height, info.hotX, info.hotY, info.actionX,
                                                info.actionY, info.transparentColour, format, nullptr, nullptr);
            // A handle that does not fit 16 bits, or a copy that cannot be drawn, is deleted. Its
            // remap entry stays 0, so that image keeps its old number.
            if (made && made <= 0xFFFF && ImageReplacementHooks().makeSurface(context, made, target, 0) &&
                clone->BlitWhole(target)) {
                remap[i] = static_cast<uint16_t>(made);
                largest = std::max(largest, made);
            } else if (made) {
                Bank_DeleteImage(context, made);
            }
        }
        FreeSurfaceHandle(target);
        FreeSurfaceHandle(clone);
        FreeSurfaceHandle(surface);
    }
    // 4. The live instances.
    ForEachInstance(object, [&](ObjectRecord* o) {
        ObjectExtendedHeader* e = ExtendedOf(o);
        if (!e) return;
        // The instances change over before step 5 releases the old images, so no sprite is left on
        // an image that has just been freed.
        for (int32_t* image : {&e->image, &e->previousImage})
            if (*image > 0 && static_cast<uint32_t>(*image) < entries && remap[*image]) *image = remap[*image];
        ShowOnSprite(o);
    });
    // 5. The definition: its references to the old images go, its fields take the new ones.
    RuntimeImageList& loaded = app->runtimeImages[kRuntimeImagesLoaded];
    const uint32_t loadedLength = loaded.length;
    uint32_t* loadedTable[1] = {reinterpret_cast<uint32_t*>(loaded.handles)};
    // Must come before the remap: both work on the same slots, and afterwards this would release
    // the new copies instead of the old images. Without a loaded list the references are still
    // released and only the marks are skipped.
    EnumDefinitionMedia(app, def, ReleaseImageCallback, &loadedLength, loaded.handles ? loadedTable : nullptr);
    uint32_t* remapTable[1] = {reinterpret_cast<uint32_t*>(remap)};
    EnumDefinitionMedia(app, def, RemapImageNumberCallback, &entries, remapTable);
    // 6. The new images in the loaded list (left out when it cannot grow).
    if (largest) {
        RuntimeImageList& list = app->runtimeImages[kRuntimeImagesLoaded];
        // The number is an index: with a length of 50, image 50 does not fit and the list grows to
        // 51.
        bool room = largest < list.length;
        if (!room) {
            if (auto* grown = static_cast<uint8_t*>(std::realloc(list.handles, largest + 1))) {
                std::memset(grown + list.length, 0, largest + 1 - list.length);
                list.handles = grown;
                list.length = largest + 1;
                room = true;
            }
        }
        // With no room nothing is marked; the objects still use the copies.
        for (uint32_t i = 1; room && i < entries; ++i)
            if (remap[i]) list.handles[remap[i]] = 1;
    }
    // 7.
    def->loadFlags |= kDefinitionReloadEachFrame;
    std::free(used);
    std::free(remap);
}

// --- picture files ---

intptr_t LoadImageFileIntoObject(void* imageSlot, const char16_t* fileName, const void* params) {
    // Answers 1 only when the slot took a new image. On 0 the slot is unchanged, be it for a
    // failure or for the same picture. It works on the current application, so a caller with an
    // object must make that object's application current first.
    ApplicationRecord* app = CurrentApplication();
    auto* slot = static_cast<uint16_t*>(imageSlot);
    if (!app || !slot || !fileName || !*fileName) return 0;
    // Without parameters both points are 0, 0 and the colour is 0. Given ones must be a whole
    // structure, since all of it is copied.
    ImageFileParams p{24, 0, 0, 0, 0, 0};
    if (params) std::memcpy(&p, params, sizeof p);
    // 1. The file, embedded or on disk.
    uint32_t size = 0;
    const intptr_t file = ServiceOpenFileW(fileName, &size, 0);
    if (file == -1) return 0;
    uint32_t image = 0;
    {
        alignas(CInputBufFile) unsigned char storage[sizeof(CInputBufFile)];
        auto* stream = reinterpret_cast<CInputBufFile*>(storage);
        CInputBufFile_Construct(stream);
        const int handle = static_cast<int>(file);
        cSurfaceHandle* surface = nullptr;
        // The range starts at the file's present position and runs for the size the service
        // answered, so a picture embedded in a larger file is read alone.
        if (CInputBufFile_AttachRange(stream, handle, File_Tell(handle), size) == 0) surface = ReadPicture(app, stream);
        if (surface) {
            // 4. Its transparent colour: the picture's, else the parameters'.
            if (surface->GetTransparentColor() == 0) {
                // A nonzero colour of the picture wins over the parameter. A parameter of -1 takes
                // the top left pixel, or 0 if that cannot be read.
                uint32_t colour = static_cast<uint32_t>(p.transparentColour);
                if (p.transparentColour == -1 && !surface->GetPixel(0, 0, &colour)) colour = 0;
                surface->SetTransparentColor(colour);
            }
            image = AddPictureImage(ContextOf(app), surface, p);
            FreeSurfaceHandle(surface);
        }
        // The stream lets go of the file before the service that opened it closes it.
        CInputBufFile_Detach(stream);
        CInputBufFile_Destruct(stream);
    }
    ServiceCloseFile(file);
    if (!image) return 0;
    // 7. The same picture again: nothing changes.
    if (image == *slot || image > 0xFFFF || !NoteLoadedImage(app, image)) {
        Bank_DeleteImage(ContextOf(app), image);
        return 0;
    }
    // The old image goes only once the new one is certain, so every failure above leaves the slot
    // usable.
    ReleaseReplacedImage(app, *slot);
    *slot = static_cast<uint16_t>(image);
    return 1;
}

void ReplaceAnimationFrameFromFile(ObjectRecord* object, const char16_t* fileName, int32_t a, int32_t d, int32_t f,
                                   int32_t hotX, int32_t hotY, int32_t actionX, int32_t actionY, int32_t colour) {
    // The direction has a fixed limit; the animation and frame numbers are held against the counts
    // in the data further down.
    if (!object || !fileName || !*fileName || a < 0 || d < 0 || d >= kAnimationDirections || f < 0) return;
    RunHeader* rh = object->header.runHeader;
    ApplicationRecord* app = rh ? rh->application : nullptr;
    if (!app) return;
    // LoadImageFileIntoObject works on the current application, which need not be this object's.
    CurrentApplicationGuard guard(app);
    ObjectDefinition* def = GetDefinitionByHandle(app, static_cast<uint16_t>(object->header.definitionHandle));
    if (!def) return;
    // Done before the data pointer and size are taken, so that both are those after the load.
    if (rh->runFlags & kRunEventsA) EnsureDefinitionMedia(app, def);
    uint8_t* data = def->data;
    const uint32_t dataSize = def->dataSize;
    if (!data || dataSize < kDefAnimationsOffset + 2) return;
    // The slot in the animation table, every offset inside the data.
    const uint64_t table = LoadLE16(data + kDefAnimationsOffset);
    // The table has its animation count at byte 2 and 16-bit offsets from byte 4. For a table at
    // 100, animation 3 is at 110, so the data must hold at least 112 bytes. The sums are 64-bit
    // and cannot wrap.
    if (!table || table + 4 > dataSize || a >= LoadLE16(data + table + 2) || table + 4 + 2ull * a + 2 > dataSize) return;
    // Each offset counts from the start of its own block: animations from the table, directions
    // from their animation. Zero or less means that there is none, and nothing is replaced.
    const int16_t animationOffset = static_cast<int16_t>(LoadLE16(data + table + 4 + 2 * a));
    if (animationOffset <= 0) return;
    const uint64_t animation = table + static_cast<uint64_t>(animationOffset);
    if (animation + 2ull * kAnimationDirections > dataSize) return;
    const int16_t directionOffset = static_cast<int16_t>(LoadLE16(data + animation + 2 * d));
    if (directionOffset <= 0) return;
    const uint64_t direction = animation + static_cast<uint64_t>(directionOffset);
    if (direction + 8 > dataSize) return;
    const int16_t frames = static_cast<int16_t>(LoadLE16(data + direction + 6));
    // A direction has an 8-byte head, with the frame count at byte 6, and then one 16-bit image
    // number per frame: frame 2 of a direction at 200 is at 212.
    const uint64_t at = direction + 8 + 2ull * f;
    if (f >= frames || at + 2 > dataSize) return;
    // Worked on as a local copy, since the number in the data is little-endian and may lie at an
    // odd address. It is written back only after a success.
    uint16_t slot = LoadLE16(data + at);
    const uint16_t old = slot;
    const ImageFileParams params{24, hotX, hotY, actionX, actionY, colour};
    if (LoadImageFileIntoObject(&slot, fileName, &params) != 1) return;
    StoreLE16(data + at, slot);
    ForEachInstance(object, [&](ObjectRecord* o) {
        ObjectExtendedHeader* e = ExtendedOf(o);
        // Only instances that hold the old image need a change; the others are not redrawn.
        if (!e || (e->image != old && e->previousImage != old)) return;
        if (e->image == old) e->image = slot;
        if (e->previousImage == old) e->previousImage = slot;
        ShowOnSprite(o);
    });
    def->loadFlags |= kDefinitionReloadEachFrame;
}

} // namespace quillrun
