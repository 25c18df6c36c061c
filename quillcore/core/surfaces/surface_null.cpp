// The null surface, and the one-line bodies shared by many exports.
#include <cstring>
#include <new>

#include "quillcore/core/surfaces/surface.h"
#include "quillcore/core/surfaces/surface_shared.h"

namespace {

// What an empty handle reaches: fresh fields (size, depth, clip 0; no buffer,
// palette, alpha plane or kernel row; only the processor flags), driver code 1,
// and a harmless answer in every slot.
class cErrorSurface final : public cSurfaceImplementation {
public:
    // There is no object to hand out, so code that makes a new surface from an existing one has to
    // be ready for null.
    cSurfaceImplementation* NewInstance(int32_t, int32_t) override { return nullptr; }
    // Differs from the base body, which answers -1.
    int32_t ModuleSlot10() override { return 0; }
    int32_t AllocBuffer(int32_t, int32_t) override { return 0; }
    // Ignored so that depth and bytes per pixel stay 0. The one instance is shared, and a depth
    // set through one handle would otherwise show up in all the others.
    void SetDepthFields(int32_t) override {}
    int32_t SetDepth(int32_t) override { return 0; }
    int32_t GetModuleInfo(void*) override { return 0; }
    // Always refuses, so code that locks before touching pixels gives up here and never reaches
    // the null row pointer.
    int32_t LockBuffer() override { return 0; }
    void UnlockBuffer() override {}
    // Writes nothing, unlike the base body: the caller's variables keep what they held, so they
    // need values before the call.
    void GetClipRect(int32_t*, int32_t*, int32_t*, int32_t*) override {}
    // Keeps the clip empty. Base bodies that are not overridden here depend on it: ReadBlock, for
    // one, zeroes its output and then returns because the clip has no pixel to read.
    void SetClipRect(int32_t, int32_t, int32_t, int32_t) override {}
    void ResetClip() override {}
    void SetPixelIndex(int32_t, int32_t, uint32_t) override {}
    void SetPixel(int32_t, int32_t, uint32_t) override {}
    // Answers failure and leaves the output untouched; the same holds for GetPixel below.
    int32_t GetPixelRaw(int32_t, int32_t, uint32_t*) override { return 0; }
    int32_t GetPixel(int32_t, int32_t, uint32_t*) override { return 0; }
    int32_t BlitFromDC(int32_t, int32_t, SurfaceDC, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t,
                       uintptr_t) override {
        return 0;
    }
    // Nothing is drawn and the source is not looked at, so it may be null or of any depth.
    int32_t Blit(cSurfaceImplementation*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t,
                 uintptr_t, uint32_t) override {
        return 0;
    }
    int32_t ScrollRect(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override { return 0; }
    int32_t BlitCombine(cSurfaceImplementation*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                        ColourFunction, uintptr_t) override {
        return 0;
    }
    int32_t BlitFiltered(cSurfaceImplementation*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                         int32_t, int32_t, int32_t, int32_t, int32_t, BlockFunction, uintptr_t) override {
        return 0;
    }
    int32_t StretchFromDC(int32_t, int32_t, int32_t, int32_t, SurfaceDC, int32_t, int32_t, int32_t, int32_t, int32_t,
                          uint32_t, uintptr_t) override {
        return 0;
    }
    int32_t StretchBlit(cSurfaceImplementation*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                        int32_t, int32_t, uint32_t, uintptr_t, uint32_t) override {
        return 0;
    }
    int32_t ReverseX(int32_t, int32_t, int32_t, int32_t) override { return 0; }
    int32_t ReverseY(int32_t, int32_t, int32_t, int32_t) override { return 0; }
    // The box is left as it was; only a non-zero answer would mean that it had been filled.
    int32_t GetOpaqueBox(SurfaceRect*) override { return 0; }
    int32_t FillRectIndex(int32_t, int32_t, int32_t, int32_t, uint32_t) override { return 0; }
    int32_t FillRect(int32_t, int32_t, int32_t, int32_t, uint32_t) override { return 0; }
    int32_t RotateAngle(cSurfaceImplementation*, float, int32_t, uint32_t, int32_t) override { return 0; }
    int32_t RotateQuarter(cSurfaceImplementation*, int32_t) override { return 0; }
    intptr_t TextOutW(const char16_t*, int32_t, int32_t, int32_t, uint32_t, const SurfaceRect*, uint32_t,
                      SurfaceFont, intptr_t, uint32_t, uintptr_t, uint32_t) override {
        return 0;
    }
    intptr_t TextOutA(const char*, int32_t, int32_t, int32_t, uint32_t, const SurfaceRect*, uint32_t, SurfaceFont,
                      intptr_t, uint32_t, uintptr_t, uint32_t) override {
        return 0;
    }
    // The rectangle is not written, although it is passed as non-const, so a caller that expects a
    // measured size back keeps its own numbers.
    intptr_t DrawTextW(const char16_t*, int32_t, SurfaceRect*, uint32_t, uint32_t, SurfaceFont, intptr_t, uint32_t,
                       uintptr_t, uint32_t, int32_t, int32_t, int32_t) override {
        return 0;
    }
    intptr_t DrawTextA(const char*, int32_t, SurfaceRect*, uint32_t, uint32_t, SurfaceFont, intptr_t, uint32_t,
                       uintptr_t, uint32_t, int32_t, int32_t, int32_t) override {
        return 0;
    }
    // Both this and IsOpaque answer 0, as the base bodies do for a surface without area, so
    // neither answer may be read as the opposite of the other.
    int32_t IsFullyTransparent() override { return 0; }
    int32_t IsOpaque() override { return 0; }
    int32_t ReplaceColor(uint32_t, uint32_t) override { return 0; }
    void RemapToPalette(PaletteRecord*) override {}
    void RemapPixels(const uint8_t*) override {}
    // Takes no hold of the record: the palette field stays null and the caller's ownership is
    // unchanged.
    int32_t SetPalette(PaletteRecord*, int32_t) override { return 0; }
    int32_t SetPaletteCopy(const LogicalPalette*, int32_t) override { return 0; }
    int32_t SetPaletteFrom(cSurfaceImplementation*, int32_t) override { return 0; }
    int32_t GetPaletteEntries(PaletteEntry*, int32_t, int32_t) override { return 0; }
    // Null means no palette, a case callers must handle before reading entries.
    PaletteRecord* GetPalette() override { return nullptr; }
    int32_t GetLogPalette(LogicalPalette*) override { return 0; }
    // 0 is also a valid index, so this answer does not show that a matching entry was found.
    int32_t GetNearestIndex(uint32_t) override { return 0; }
    uint32_t GetPaletteColor(int32_t) override { return 0; }
    int32_t GetPaletteDarkIndex() override { return 0; }
    int32_t AttachWindow(SurfaceWindow) override { return 0; }
    int32_t LoadPixels(SurfaceFile) override { return 0; }
    int32_t SavePixels(SurfaceFile) override { return 0; }
    // The key is kept in this instance's own fields, shared by every empty
    // handle; nothing reads it but the two getters.
    void SetTransparentColor(uint32_t colour) override {
        // After setting 0x0000FF through one empty handle, the colour getter gives 0x0000FF
        // through any other as well, until the next set. The value stays 0, as there is no pixel
        // format to convert the colour to.
        transparentColour = colour;
        transparentValue = 0;
    }
    uint32_t GetTransparentColor() override { return transparentColour; }
    uint32_t GetTransparentValue() override { return transparentValue; }
    int32_t BuildCollisionMask(uint8_t* mask, uint32_t) override {
        // A null mask asks for the size, and the answer equals what the base body gives for a
        // surface of 0 by 0: no rows plus the 44-byte header. With a buffer the answer is 0 and
        // not even the header is written.
        return mask ? 0 : COLLISION_MASK_HEADER_SIZE;
    }
    void MakeCurrent() override {}
    int32_t BeginRendering(int32_t, uint32_t) override { return 0; }
    void ModuleSlot80() override {}
    void ModuleSlot81() override {}
    void ModuleSlot82() override {}
    void DropDeviceResources() override {}
    int32_t HardwareLine(int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t) override { return 0; }
    int32_t HardwareBlit(cSurfaceImplementation*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                         uint32_t, uintptr_t, uint32_t) override {
        return 0;
    }
    int32_t HardwareStretch(cSurfaceImplementation*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                            int32_t, int32_t, uint32_t, uintptr_t, uint32_t) override {
        return 0;
    }
    intptr_t ReceiveBlitEx(cSurfaceImplementation*, float, float, intptr_t, intptr_t, int32_t, int32_t, int32_t,
                           int32_t, const int32_t*, intptr_t, intptr_t, intptr_t, intptr_t, uint32_t) override {
        return 0;
    }
    int32_t UploadFrom(cSurfaceImplementation*) override { return 0; }
    int32_t QueryEffect(CEffectEx*, intptr_t, intptr_t) override { return 0; }
    void AddCallback(SurfaceCallback, cSurfaceHandle*, uintptr_t) override {}
    void RemoveCallbacks(SurfaceCallback, cSurfaceHandle*, uintptr_t) override {}

    // The extra slot after the interface's last one.
    virtual int32_t Slot101(intptr_t, intptr_t, intptr_t, intptr_t) { return 0; }
};

} // namespace

// Built on first use, before any handle can point at it, and never destroyed:
// handles in static storage may still be torn down after everything else.
cSurfaceImplementation* NullSurface() {
    // Raw bytes have no destructor, so nothing is registered to run at exit, as would happen with
    // a static object of the class itself. The alignas is needed because a char array alone
    // promises no alignment fit for the object.
    alignas(cErrorSurface) static unsigned char storage[sizeof(cErrorSurface)];
    // The language runs this initialiser once, even when several threads arrive together. The
    // object lives in static storage, so it must never be passed to delete.
    static cSurfaceImplementation* const instance = new (storage) cErrorSurface();
    return instance;
}

// ---------------------------------------------------------------------------
// Shared one-line bodies

void NoOperation(void*) {}
// Arguments are taken as intptr_t, wide enough for a pointer or an integer, so that one body can
// serve many signatures. None of these functions looks at the object, which may therefore be null.
void IgnoreOneArgument(void*, intptr_t) {}
void IgnoreTwoArguments(void*, intptr_t, intptr_t) {}
void IgnoreThreeArguments(void*, intptr_t, intptr_t, intptr_t) {}
int32_t AnswerZero(void*) { return 0; }
int32_t AnswerOne(void*) { return 1; }
int32_t AnswerMinusOne(void*) { return -1; }
int32_t AnswerMaxCount(void*) { return 0x1FFFFFFF; }
// Hands back the pointer it was given, so null in gives null out.
void* AnswerObject(void* self) { return self; }
int32_t AnswerZeroOneArgument(void*, intptr_t) { return 0; }
int32_t AnswerZeroTwoArguments(void*, intptr_t, intptr_t) { return 0; }
int32_t AnswerZeroThreeArguments(void*, intptr_t, intptr_t, intptr_t) { return 0; }
int32_t AnswerZeroFourArguments(void*, intptr_t, intptr_t, intptr_t, intptr_t) { return 0; }
int32_t AnswerZeroSixArguments(void*, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) { return 0; }
// The count in the name leaves out the object pointer: ten arguments here means eleven parameters.
// It has to match exactly wherever the calling convention makes the called function remove its own
// arguments from the stack.
int32_t AnswerZeroTenArguments(void*, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                               intptr_t, intptr_t) {
    return 0;
}
int32_t AnswerZeroElevenArguments(void*, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                                  intptr_t, intptr_t, intptr_t, intptr_t) {
    return 0;
}
int32_t AnswerZeroTwelveArguments(void*, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                                  intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) {
    return 0;
}
int32_t AnswerZeroThirteenArguments(void*, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                                    intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) {
    return 0;
}

// Copies the first four bytes with memcpy, so the object needs no particular type or alignment,
// though it must be at least four bytes long. Null reads as 0.
uint32_t GetFirstWord(const void* self) {
    uint32_t word = 0;
    if (self) std::memcpy(&word, self, sizeof word);
    return word;
}

void AvoidBlackColour(uint32_t* colour) {
    // Only the exact value 0 is changed, to 8; 1 stays 1, and a value with just a high bit set,
    // such as 0x01000000, also stays. A null pointer is ignored.
    if (colour && *colour == 0) *colour = 8;
}

// The numbered accessors from here on go straight to the fields: first is width, third clipLeft,
// fourth clipTop, fifth clipRight. Unlike the two helpers above they do not accept null.
int32_t Surface_GetFirstField(cSurfaceImplementation* self) { return self->width; }
// Stores the number and nothing else: the clip, the pitch and the buffer still belong to the old
// width.
void Surface_SetFirstField(cSurfaceImplementation* self, int32_t value) { self->width = value; }
int32_t Surface_FourthMinusFifthField(cSurfaceImplementation* self) {
    // Subtracted as unsigned so that extreme values wrap, where signed overflow would be
    // undefined. A clipTop of 10 and a clipRight of 100 give -90.
    return static_cast<int32_t>(static_cast<uint32_t>(self->clipTop) - static_cast<uint32_t>(self->clipRight));
}
void Surface_SetThirdAndFourthFields(cSurfaceImplementation* self, int32_t third, int32_t fourth) {
    // Goes past the clamping in SetClipRect. The checked pixel functions test against the clip
    // alone, so the caller has to keep these edges inside the surface.
    self->clipLeft = third;
    self->clipTop = fourth;
}
void Surface_SetFifthField(cSurfaceImplementation* self, int32_t value) { self->clipRight = value; }
// The pointer is borrowed from the surface and is null when there is no alpha plane; it goes stale
// once the plane is released.
uint8_t* Surface_GetAlphaRow0(cSurfaceImplementation* self) { return self->alphaRow0; }
int32_t Surface_HasAlphaPlane(cSurfaceImplementation* self) { return self->alphaRow0 != nullptr; }
uint8_t* Surface_LockFirstRow(cSurfaceImplementation* self) {
    // The lock comes before the read because an override may only then provide the row pointer.
    // The caller balances it with Surface_CallUnlockBuffer.
    self->LockBuffer();
    return self->row0;
}
// The distance in bytes from one row to the next, counted from row0. It is a separate field from
// the pitch, which the byte accessors use as a bound.
int32_t Surface_GetRowStep(cSurfaceImplementation* self) { return self->rowStep; }
void Surface_CallUnlockBuffer(cSurfaceImplementation* self) { self->UnlockBuffer(); }
