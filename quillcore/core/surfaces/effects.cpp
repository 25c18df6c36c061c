/*
 * Keeps an effect's colour, flags, tag and typed parameters, and tells one display surface about
 * parameter changes while the two are bound. Initialize builds the parameter array;
 * AttachToSurface then offers the object to a surface, which accepts by making moduleData nonzero.
 * While bound, the integer and float setters store a parameter's value first and then pass its
 * index to that surface. Parameter reads and writes go through Param, so a bad index reads as zero
 * or null and writes nothing.
 */
#include "quillcore/core/surfaces/effects.h"

#include <cmath>
#include <cstring>
#include <new>

#include "quillcore/core/base/coordinates.h"
#include "quillcore/core/base/memory.h"
#include "quillcore/core/surfaces/surface.h"

namespace {

bool IsIntegerType(int32_t type) { return type == EFFECT_PARAM_INT || type == EFFECT_PARAM_INT2; }

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The loop stops at the shorter string's end, so the last comparison is true only when both end
// together: "Blur" equals "bLUR" but not "blur2".
bool SameIgnoringCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (LowerAscii(*a) != LowerAscii(*b)) return false;
    return *a == *b;
}

} // namespace

CEffectEx::CEffectEx() = default;

CEffectEx::CEffectEx(const CEffectEx& other) { CopyFrom(other); }

CEffectEx& CEffectEx::operator=(const CEffectEx& other) {
    // Without this test, self-assignment would free the very array it is about to copy.
    if (this == &other) return *this;
    // Must come before CopyFrom, which clears moduleData and surface and so would lose the binding
    // without telling the surface.
    DetachFromSurface();
    // CopyFrom overwrites the pointer without freeing it, so the old array has to go first.
    Mem_Free(&params);
    paramCount = 0;
    CopyFrom(other);
    return *this;
}

// Fields of the other object, a private copy of its parameters, no binding.
// When the copy of the parameters cannot be made, there are none.
void CEffectEx::CopyFrom(const CEffectEx& other) {
    colour = other.colour;
    flags = other.flags;
    effectId = other.effectId;
    moduleData = 0;
    tag = other.tag;
    // Both objects now point at the same name list, which must outlive them both.
    names = other.names;
    surface = nullptr;
    userValue = other.userValue;
    defaultInt = other.defaultInt;
    params = nullptr;
    paramCount = 0;
    if (other.params && other.paramCount &&
        Mem_Alloc(sizeof(EffectParameter) * other.paramCount, &params)) {
        // A bytewise copy: texture parameters of both objects refer to the same surface handle.
        std::memcpy(static_cast<void*>(params), other.params, sizeof(EffectParameter) * other.paramCount);
        paramCount = other.paramCount;
    }
}

CEffectEx::~CEffectEx() {
    Mem_Free(&params);
    paramCount = 0;
    if (surface) surface->DetachEffect(this);
    surface = nullptr;
}

// Answers 0 for a count outside 0 to 65535 or a failed allocation; by then the id, user value,
// flags and names are already replaced and the old parameters gone.
int32_t CEffectEx::Initialize(int32_t newId, intptr_t user, uint32_t newFlags, int32_t count, const char* newNames,
                              const uint8_t* types) {
    effectId = newId;
    userValue = user;
    flags = newFlags;
    names = newNames;
    Mem_Free(&params);
    paramCount = 0;
    // paramCount has 16 bits: 65536 would be stored as 0.
    if (count < 0 || count > UINT16_MAX) return 0;
    if (count == 0) return 1;
    if (!Mem_AllocZero(sizeof(EffectParameter) * static_cast<size_t>(count), &params)) return 0;
    paramCount = static_cast<uint16_t>(count);
    for (int32_t i = 0; i < count; ++i) {
        // One type byte is read per parameter; without a type list they are all integers. Values
        // start as zero from the cleared allocation.
        params[i].type = types ? int32_t{types[i]} : int32_t{EFFECT_PARAM_INT};
        if (params[i].type == EFFECT_PARAM_TEXTURE) flags |= EFFECT_FLAG_HAS_TEXTURE;
    }
    return 1;
}

// An object that is already bound stays with its present surface and answers 1, whichever handle
// is passed.
int32_t CEffectEx::AttachToSurface(cSurfaceHandle* handle) {
    if (!moduleData && handle && handle->implementation) {
        surface = handle->implementation;
        surface->AttachEffect(this);
        // A surface that did not bind the effect is not remembered, so that
        // nothing is later sent to a surface that may be gone.
        if (!moduleData) surface = nullptr;
    }
    return moduleData != 0;
}

uintptr_t CEffectEx::GetDeviceData() { return moduleData; }

void CEffectEx::DetachFromSurface() {
    if (moduleData && surface) {
        surface->DetachEffect(this);
        surface = nullptr;
    }
}

// Asks the surface of the given handle, which need not be the one the effect is bound to.
int32_t CEffectEx::QueryOnSurface(cSurfaceHandle* handle, intptr_t a, intptr_t b) {
    if (!handle || !handle->implementation) return 0;
    return handle->implementation->QueryEffect(this, a, b);
}

EffectParameter* CEffectEx::Param(int32_t index) {
    if (!params || index < 0 || index >= paramCount) return nullptr;
    return &params[index];
}

// A bad index answers 0, the same value as EFFECT_PARAM_INT, so check the index against the count
// first.
int32_t CEffectEx::GetParamType(int32_t index) {
    const EffectParameter* p = Param(index);
    return p ? p->type : 0;
}

// Answers the first match, or -1. With the names "radius" and "tint", a search for "TINT" fails at
// the first, steps 7 bytes on and answers 1. paramCount ends the walk, so the list must hold at
// least that many names.
int32_t CEffectEx::FindParameter(const char* name) {
    if (!name || !names) return -1;
    const char* at = names;
    for (int32_t i = 0; i < paramCount; ++i) {
        if (SameIgnoringCase(at, name)) return i;
        at += std::strlen(at) + 1;
    }
    return -1;
}

uint32_t CEffectEx::GetRGBA() { return colour; }
uint32_t CEffectEx::GetFlags() { return flags; }
int32_t CEffectEx::GetParamCount() { return paramCount; }

int32_t CEffectEx::GetParamInt(int32_t index) {
    // Tested before Param, which refuses negative indexes.
    if (index == EFFECT_DEFAULT_INT_INDEX) return defaultInt;
    const EffectParameter* p = Param(index);
    if (!p) return 0;
    if (IsIntegerType(p->type)) return p->intValue;
    if (p->type == EFFECT_PARAM_FLOAT) return TruncateToInt32(p->floatValue);
    return 0;
}

float CEffectEx::GetParamFloat(int32_t index) {
    const EffectParameter* p = Param(index);
    if (!p) return 0.0f;
    // Integers beyond 24 bits may be rounded, as a float cannot hold them all.
    if (IsIntegerType(p->type)) return static_cast<float>(p->intValue);
    if (p->type == EFFECT_PARAM_FLOAT) return p->floatValue;
    return 0.0f;
}

cSurfaceHandle* CEffectEx::GetParamTexture(int32_t index) {
    const EffectParameter* p = Param(index);
    // The type check keeps the bits of a number in the union from being taken for a pointer.
    return p && p->type == EFFECT_PARAM_TEXTURE ? p->texture : nullptr;
}

void CEffectEx::SetRGBA(uint32_t newColour) { colour = newColour; }

uint32_t CEffectEx::SetFlags(uint32_t newFlags) {
    uint32_t old = flags;
    // The top four bits come from the old flags, so a caller can neither set nor clear the texture
    // flag here. The answer holds the bits that changed: 0x10000001 given 0xF0000003 becomes
    // 0x10000003 and answers 2.
    flags = (flags & ~EFFECT_FLAGS_SETTABLE) | (newFlags & EFFECT_FLAGS_SETTABLE);
    return old ^ flags;
}

void CEffectEx::NotifyParamChanged(int32_t index) {
    if (moduleData && surface) surface->SetEffectParam(this, index);
}

// The parameter's own type decides how the value is stored; a texture parameter is left alone. The
// default integer belongs to no parameter, so changing it notifies no surface.
void CEffectEx::SetParamInt(int32_t index, int32_t value) {
    if (index == EFFECT_DEFAULT_INT_INDEX) {
        defaultInt = value;
        return;
    }
    EffectParameter* p = Param(index);
    if (!p) return;
    if (IsIntegerType(p->type))
        p->intValue = value;
    else if (p->type == EFFECT_PARAM_FLOAT)
        p->floatValue = static_cast<float>(value);
    else
        return;
    NotifyParamChanged(index);
}

void CEffectEx::SetParamFloat(int32_t index, float value) {
    EffectParameter* p = Param(index);
    if (!p) return;
    if (IsIntegerType(p->type))
        p->intValue = TruncateToInt32(value);
    else if (p->type == EFFECT_PARAM_FLOAT)
        p->floatValue = value;
    else
        return;
    NotifyParamChanged(index);
}

// Stores the pointer alone, taking no reference and making no call to the bound surface.
void CEffectEx::SetParamTexture(int32_t index, cSurfaceHandle* texture) {
    EffectParameter* p = Param(index);
    if (p && p->type == EFFECT_PARAM_TEXTURE) p->texture = texture;
}

void CEffectEx::SetTag(int16_t newTag) { tag = newTag; }
int16_t CEffectEx::GetTag() { return tag; }
intptr_t CEffectEx::GetUserValue() { return userValue; }

CEffectEx* NewEffect() { return new (std::nothrow) CEffectEx(); }

void DeleteEffect(CEffectEx* effect) { delete effect; }

// ---------------------------------------------------------------------------
// Exported forms

void CEffectEx_Construct(CEffectEx* self) { new (self) CEffectEx(); }
// Builds on raw storage; a live object there would lose its parameter array without freeing it. A
// null source gives a default object.
void CEffectEx_CopyConstruct(CEffectEx* self, const CEffectEx* other) {
    if (other)
        new (self) CEffectEx(*other);
    else
        new (self) CEffectEx();
}
CEffectEx* CEffectEx_Assign(CEffectEx* self, const CEffectEx* other) {
    if (other) *self = *other;
    return self;
}
// The qualified call runs exactly this class's destructor, without virtual dispatch, and leaves
// the storage to the caller.
void CEffectEx_Destruct(CEffectEx* self) { self->CEffectEx::~CEffectEx(); }

#define SLOT_LIST_DEFINE
#define SLOT_LIST "quillcore/core/surfaces/effect_slots.def"
#define SLOT_LIST_CLASS CEffectEx
// Has to match the form used in the header, so that these definitions meet the declarations there.
#define SLOT_LIST_BODY(name) CEffectEx_##name
#define SLOT_LIST_COUNT EFFECT_SLOT_COUNT
#include "quillcore/core/base/slot_list_bodies.inc"
