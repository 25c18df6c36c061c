// A surface implementation for handle tests: it records the slots it is
// called through (with their arguments) and keeps its pixels as plain
// colours, so that copies can be compared.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "quillcore/core/surfaces/surface.h"

namespace surfacetest {

// Stands in for a real surface: most overridden slots append one line of text to a shared log and
// return a fixed answer. Plain colours are kept in `pixels`, which SetPixel writes, GetPixel reads
// and Blit copies whole; the fill, scroll, stretch and reverse slots leave them alone. The public
// fields set what some slots answer, so a test can steer a handle down another path. The log and
// the live count are static, shared by all instances, so a test has to start from a known state of
// both.
class RecordingSurface : public cSurfaceImplementation {
public:
    // Every live RecordingSurface, and every slot call in order.
    static inline int live = 0;
    // Nothing in this class empties the log; destructors add to it too, so entries from earlier
    // surfaces stay until a test clears them.
    static inline std::vector<std::string> log;

    int32_t driverCode = 1;
    int32_t isDevice = 0;
    bool failNewInstance = false;
    cSurfaceImplementation* moduleSurface = nullptr; // slot 84 answer; null: this
    std::vector<uint32_t> pixels;

    RecordingSurface(int32_t w, int32_t h) {
        ++live;
        width = w;
        height = h;
        depth = 32;
        clipRight = w;
        clipBottom = h;
        // The cast comes before the multiplication, so the product is computed in size_t rather
        // than int32_t.
        pixels.assign(static_cast<size_t>(w) * h, 0);
    }
    ~RecordingSurface() override {
        --live;
        Record("destroyed");
    }

    // Joins the arguments with commas and no spaces: Record("SetOrigin", 3, -4) logs
    // "SetOrigin(3,-4)", and a call without arguments logs "Delete()". The separator is empty for
    // the first argument and a comma after it.
    template <class... A> static void Record(const char* slot, A... args) {
        std::ostringstream text;
        text << slot << "(";
        [[maybe_unused]] const char* separator = "";
        ((text << separator << Show(args), separator = ","), ...);
        text << ")";
        log.push_back(text.str());
    }
    // How a pointer argument appears in the log.
    static std::string P(const void* pointer) {
        // The text of a streamed pointer depends on the library, so an expected log line should be
        // built with P() too.
        if (!pointer) return "null";
        std::ostringstream text;
        text << pointer;
        return text.str();
    }
    static std::string Last() { return log.empty() ? std::string() : log.back(); }

    cSurfaceImplementation* NewInstance(int32_t w, int32_t h) override {
        Record("NewInstance", w, h);
        // The call is logged even when it is made to fail. Of the settings only driverCode passes
        // to the new surface; the others start at their defaults.
        if (failNewInstance) return nullptr;
        auto* made = new RecordingSurface(w, h);
        made->driverCode = driverCode;
        return made;
    }
    void Delete() override {
        // Logged before the base call, so that if this ends the object, "Delete()" precedes
        // "destroyed()".
        Record("Delete");
        cSurfaceImplementation::Delete();
    }
    void CopyDisplayState(cSurfaceImplementation* other) override { Record("CopyDisplayState", other); }
    int32_t GetDriverCode() override { return driverCode; }
    int32_t SetOrigin(int32_t x, int32_t y) override {
        Record("SetOrigin", x, y);
        // Unlike the 0 or 1 of other slots, so a result passed through a handle can be recognised.
        return 77;
    }
    int32_t IsDevice() override { return isDevice; }
    int32_t LockBuffer() override {
        Record("LockBuffer");
        return 1;
    }
    void UnlockBuffer() override { Record("UnlockBuffer"); }
    void SetClipRect(int32_t x, int32_t y, int32_t w, int32_t h) override {
        Record("SetClipRect", x, y, w, h);
        cSurfaceImplementation::SetClipRect(x, y, w, h);
    }
    // Unlike SetClipRect this does not reach the base class, so the clip fields keep their values.
    void ResetClip() override { Record("ResetClip"); }
    void SetPixelIndex(int32_t x, int32_t y, uint32_t value) override { Record("SetPixelIndex", x, y, value); }
    void SetPixel(int32_t x, int32_t y, uint32_t colour) override {
        Record("SetPixel", x, y, colour);
        // Calls outside the picture are logged but store nothing. Rows lie one after another: in a
        // surface 4 wide, (2, 1) is element 1 * 4 + 2 = 6.
        if (x >= 0 && y >= 0 && x < width && y < height) pixels[static_cast<size_t>(y) * width + x] = colour;
    }
    int32_t GetPixelRaw(int32_t x, int32_t y, uint32_t*) override {
        Record("GetPixelRaw", x, y);
        return 0;
    }
    int32_t GetPixel(int32_t x, int32_t y, uint32_t* colour) override {
        Record("GetPixel", x, y);
        // Outside the picture *colour is left as the caller had it.
        if (x < 0 || y < 0 || x >= width || y >= height) return 0;
        *colour = pixels[static_cast<size_t>(y) * width + x];
        return 1;
    }
    int32_t Blit(cSurfaceImplementation* destination, int32_t dx, int32_t dy, int32_t sx, int32_t sy, int32_t w,
                 int32_t h, int32_t mode, uint32_t effect, uintptr_t parameter, uint32_t flags) override {
        Record("Blit", dx, dy, sx, sy, w, h, mode, effect, parameter, flags);
        auto* target = dynamic_cast<RecordingSurface*>(destination);
        // Copies the whole picture whatever the rectangle, mode or flags say. Only the pixel
        // counts are compared, so a 4x2 surface copies onto a 2x4 one; with any other destination
        // nothing is copied and the result is still 1.
        if (target && target->pixels.size() == pixels.size()) target->pixels = pixels;
        return 1;
    }
    int32_t StretchBlit(cSurfaceImplementation*, int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t sx,
                        int32_t sy, int32_t sw, int32_t sh, int32_t mode, uint32_t effect, uintptr_t parameter,
                        uint32_t flags) override {
        Record("StretchBlit", dx, dy, dw, dh, sx, sy, sw, sh, mode, effect, parameter, flags);
        return 1;
    }
    int32_t ScrollRect(int32_t dx, int32_t dy, int32_t sx, int32_t sy, int32_t w, int32_t h) override {
        Record("ScrollRect", dx, dy, sx, sy, w, h);
        return 1;
    }
    int32_t ReverseX(int32_t x, int32_t y, int32_t w, int32_t h) override {
        Record("ReverseX", x, y, w, h);
        return 1;
    }
    int32_t ReverseY(int32_t x, int32_t y, int32_t w, int32_t h) override {
        Record("ReverseY", x, y, w, h);
        return 1;
    }
    int32_t FillRectIndex(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t value) override {
        Record("FillRectIndex", x, y, w, h, value);
        return 1;
    }
    int32_t FillRect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) override {
        Record("FillRect", x, y, w, h, colour);
        return 1;
    }
    int32_t ModuleFillRect(int32_t x, int32_t y, int32_t w, int32_t h, const void*, intptr_t value) override {
        Record("ModuleFillRect", x, y, w, h, value);
        return 0;
    }
    cSurfaceImplementation* GetModuleSurface() override { return moduleSurface ? moduleSurface : this; }
    intptr_t ReceiveBlitEx(cSurfaceImplementation* source, float x, float y, intptr_t, intptr_t, int32_t sx,
                           int32_t sy, int32_t w, int32_t h, const int32_t*, intptr_t, intptr_t, intptr_t, intptr_t,
                           uint32_t flags) override {
        // The unnamed arguments are left out of the log, so a test cannot check them here.
        Record("ReceiveBlitEx", source, x, y, sx, sy, w, h, flags);
        return 5;
    }
    void AddCallback(SurfaceCallback callback, cSurfaceHandle* handle, uintptr_t user) override {
        Record("AddCallback", callback, handle, user);
    }
    void RemoveCallbacks(SurfaceCallback callback, cSurfaceHandle* handle, uintptr_t user) override {
        Record("RemoveCallbacks", callback, handle, user);
    }

private:
    // Integers are widened to long long so that narrow types print as numbers, not characters, and
    // a colour of 0xFFFFFFFF prints as 4294967295. The branches are `if constexpr` because the
    // integer cast would not compile for a pointer.
    template <class T> static std::string Show(T value) {
        std::ostringstream text;
        if constexpr (std::is_pointer_v<T>)
            return P(value);
        else if constexpr (std::is_floating_point_v<T>)
            text << value;
        else
            text << static_cast<long long>(value);
        return text.str();
    }
};

// A handle whose implementation is a new RecordingSurface of the given size.
inline RecordingSurface* Install(cSurfaceHandle& handle, int32_t w, int32_t h) {
    auto* surface = new RecordingSurface(w, h);
    // The returned pointer lets the test inspect the surface the handle now uses; it is valid only
    // while that surface lives.
    SetSurfacePrototype(&handle, surface);
    return surface;
}

} // namespace surfacetest
