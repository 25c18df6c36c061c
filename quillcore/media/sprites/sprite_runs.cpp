// Run forms of the keyed images the draw pass blits.
#include "quillcore/media/sprites/sprite_runs.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "quillcore/core/base/byte_order.h"
#include "quillcore/core/base/edge.h"
#include "quillcore/media/images/image_surface.h"

namespace sprites {

// Defined here, where cImageSurface is a complete type: the header only declares it, and
// destroying the forms deletes the surfaces they own.
RunCopies::RunCopies() = default;
RunCopies::~RunCopies() = default;

namespace {

bool SameHead(const ImageEntry& a, const ImageEntry& b) {
    return a.head.headerSize == b.head.headerSize && a.head.dataSize == b.head.dataSize && a.width == b.width &&
           a.height == b.height && a.format == b.format && a.flags == b.flags &&
           a.transparentColour == b.transparentColour;
}

} // namespace

// On failure valid stays false but the record stays in the list, so Of answers null for that entry
// without another attempt, at least until the write count or the application changes.
bool RunCopies::Make(Copy& copy, AppContext* app, ImageEntry* entry) {
    copy.valid = false;
    copy.surface.reset();
    if (entry->flags & (IMAGE_FLAG_ALPHA | IMAGE_FLAG_RUN_IMAGE) || entry->width <= 0 || entry->height <= 0 ||
        !entry->head.dataSize)
        return false;
    return Guarded(false, [&] {
        // The header and pixels are kept beside the run form because Of compares them with the
        // entry later to tell whether it has changed.
        copy.head = *entry;
        const uint8_t* data = ImageEntryPixels(entry);
        copy.pixels.assign(data, data + entry->head.dataSize);
        auto surface = std::unique_ptr<cImageSurface>(new cImageSurface(app, entry));
        uint32_t head[3];
        surface->MeasureCompressed(head);
        if (!head[0]) return false;
        // The padding lets the copy runs read whole vectors past the last pixel.
        copy.block.assign(size_t(head[0]) + 16, 0);
        StoreLE32(copy.block.data(), head[0]);
        StoreLE32(copy.block.data() + 4, head[1]);
        StoreLE32(copy.block.data() + 8, head[2]);
        surface->Compress(copy.block.data());
        // The surface starts as a view of the entry and is pointed at the block only once Compress
        // has filled it, so this order matters.
        surface->SetBuffer(entry->width, entry->height, entry->transparentColour, copy.block.data(), nullptr, true);
        copy.surface = std::move(surface);
        copy.valid = true;
        return true;
    });
}

cImageSurface* RunCopies::Of(AppContext* app, ImageEntry* entry, uint32_t pass, uint64_t writes, uint32_t** used) {
    if (!app || !entry) return nullptr;
    // copies_ is sorted by entry address, so this finds either the match or the place where a new
    // form keeps the order.
    auto at = std::lower_bound(copies_.begin(), copies_.end(), entry,
                               [](const std::unique_ptr<Copy>& c, const ImageEntry* e) {
                                   return std::less<const ImageEntry*>()(c->entry, e);
                               });
    Copy* copy = at != copies_.end() && (*at)->entry == entry ? at->get() : nullptr;
    if (!copy) {
        auto made = std::unique_ptr<Copy>(new (std::nothrow) Copy);
        if (!made) return nullptr;
        made->entry = entry;
        made->app = app;
        made->checkedWrites = writes;
        Make(*made, app, entry);
        // Taken before the move: the record lives on the heap, so its address, and that of
        // usedPass handed out through used, outlasts growth of the vector.
        copy = made.get();
        if (!Guarded(false, [&] {
                copies_.insert(at, std::move(made));
                return true;
            }))
            return nullptr;
    } else if (copy->checkedWrites != writes || copy->app != app) {
        // The entry may have been replaced at the same address or its pixels
        // written in place since.
        copy->checkedWrites = writes;
        const bool same = copy->app == app && SameHead(copy->head, *entry) &&
                          copy->pixels.size() == entry->head.dataSize &&
                          std::memcmp(copy->pixels.data(), ImageEntryPixels(entry), copy->pixels.size()) == 0;
        if (!same) {
            copy->app = app;
            ++generation_; // the surface answered before goes
            Make(*copy, app, entry);
        }
    }
    copy->usedPass = pass;
    if (used) *used = &copy->usedPass;
    return copy->valid ? copy->surface.get() : nullptr;
}

void RunCopies::DropUnused(uint32_t pass, uint32_t age) {
    const size_t before = copies_.size();
    // remove_if keeps the order the search relies on. The unsigned difference survives a wrapped
    // pass counter: pass 2 with usedPass 0xFFFFFFFE gives 4, dropped at age 3 and kept at age 4.
    copies_.erase(std::remove_if(copies_.begin(), copies_.end(),
                                 [&](const std::unique_ptr<Copy>& c) { return pass - c->usedPass > age; }),
                  copies_.end());
    if (copies_.size() != before) ++generation_;
}

} // namespace sprites
