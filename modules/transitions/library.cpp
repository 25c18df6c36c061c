/*
 * Finds the two export lists in the running process and turns their entries into typed function
 * pointers. The first Lib() call runs Bind(), which fills a Library through a temporary Binder and
 * keeps the result for the life of the module. Valid() goes through that table, while
 * PlatformOperation() searches the platform's list afresh on each call and does not depend on it.
 */
#include "modules/transitions/library.h"

#include <dlfcn.h>

#include <cstring>

#include "platform/base/exports.h"
#include "quillcore/core/exports.h"

namespace quilltrans {

namespace {

class Binder {
public:
    Binder() {
        // The entry function returns the list and writes its length through the pointer. If the
        // symbol is not found, the list stays null and the lookups below find nothing.
        if (void* entry = FindProcessSymbol("quillcore_exports", "quillcore.so"))
            library_ = reinterpret_cast<const QuillExport* (*)(int*)>(entry)(&libraryCount_);
        if (void* entry = FindProcessSymbol("quillplatform_exports", "libquillplatform.so"))
            platform_ = reinterpret_cast<const QuillPlatformExport* (*)(int*)>(entry)(&platformCount_);
    }

    // The operation at the ordinal (the list is sorted by ordinal), or null.
    template <class Signature> void Ordinal(Signature*& out, int ordinal) {
        out = nullptr;
        // Without a list, or with a count of 0, high starts at -1, so the loop is skipped and out
        // stays null.
        int low = 0, high = library_ ? libraryCount_ - 1 : -1;
        while (low <= high) {
            const int middle = low + (high - low) / 2;
            if (library_[middle].ordinal == ordinal) {
                out = reinterpret_cast<Signature*>(library_[middle].address);
                break;
            }
            if (library_[middle].ordinal < ordinal) low = middle + 1;
            else high = middle - 1;
        }
        // One miss keeps this false for good, even if later lookups succeed.
        complete_ = complete_ && out;
    }
    template <class Signature> void Named(Signature*& out, const char* name) {
        out = nullptr;
        for (int i = 0; platform_ && i < platformCount_; ++i)
            if (std::strcmp(platform_[i].name, name) == 0) out = reinterpret_cast<Signature*>(platform_[i].address);
        complete_ = complete_ && out;
    }
    bool complete() const { return complete_; }

private:
    const QuillExport* library_ = nullptr;
    int libraryCount_ = 0;
    const QuillPlatformExport* platform_ = nullptr;
    int platformCount_ = 0;
    bool complete_ = true;
};

Library Bind() {
    Library l{};
    Binder b;
    b.Ordinal(l.newSurfaceHandle, 173);
    b.Ordinal(l.freeSurfaceHandle, 174);
    b.Ordinal(l.getSurfacePrototype, 172);
    b.Ordinal(l.create, 372);
    b.Ordinal(l.isValid, 610);
    b.Ordinal(l.getWidth, 585);
    b.Ordinal(l.getHeight, 520);
    b.Ordinal(l.getDepth, 487);
    b.Ordinal(l.getDisplayModuleKind, 493);
    b.Ordinal(l.getTransparentColor, 571);
    b.Ordinal(l.setTransparentColor, 753);
    b.Ordinal(l.setPaletteFromSurface, 739);
    b.Ordinal(l.beginRendering, 341);
    b.Ordinal(l.endRendering, 417);
    b.Ordinal(l.blitWhole, 342);
    b.Ordinal(l.blitAt, 344);
    b.Ordinal(l.blit, 343);
    b.Ordinal(l.stretchBlit, 756);
    b.Ordinal(l.stretchBlitWhole, 757);
    b.Ordinal(l.effectGetRGBA, 465);
    b.Ordinal(l.effectSetRGBA, 725);
    b.Named(l.nowMs, "NowMs");
    l.complete = b.complete();
    return l;
}

} // namespace

const Library& Lib() {
    // Initialised once, even when threads race to the first call. An incomplete result is kept
    // too: binding is not tried again.
    static const Library library = Bind();
    return library;
}

void* PlatformOperation(const char* name) {
    void* entry = FindProcessSymbol("quillplatform_exports", "libquillplatform.so");
    if (!entry) return nullptr;
    int count = 0;
    const QuillPlatformExport* list = reinterpret_cast<const QuillPlatformExport* (*)(int*)>(entry)(&count);
    for (int i = 0; list && i < count; ++i)
        if (std::strcmp(list[i].name, name) == 0) return list[i].address;
    return nullptr;
}

// The pointer is tested before the call because it is null when its ordinal was not found.
bool Valid(const cSurfaceHandle* surface) { return surface && Lib().isValid && Lib().isValid(surface) != 0; }

} // namespace quilltrans
