// Effect objects: one shader-like effect that a display-module surface can
// apply when it draws (an effect id, an ARGB colour, flags, a tag, a user
// value and named integer, float or texture parameters). An effect object is
// passed as the ink parameter of ink effect 13; the software surfaces use only
// its colour. A display-module surface binds the object to data of its own
// through the surface slots AttachEffect, DetachEffect, QueryEffect and
// SetEffectParam, writing that data into moduleData.
#pragma once

#include <cstdint>

#include "quillcore/core/base/slot_lists.h"

class cSurfaceHandle;
class cSurfaceImplementation;

// Parameter types.
enum : int32_t {
    EFFECT_PARAM_INT = 0,
    EFFECT_PARAM_FLOAT = 1,
    EFFECT_PARAM_INT2 = 2, // an integer too
    EFFECT_PARAM_TEXTURE = 3,
};

// Flag set while a parameter is a texture; SetFlags keeps the top four bits.
constexpr uint32_t EFFECT_FLAG_HAS_TEXTURE = 0x10000000;
constexpr uint32_t EFFECT_FLAGS_SETTABLE = 0x0FFFFFFF;
// Index under which the default integer is read and written.
constexpr int32_t EFFECT_DEFAULT_INT_INDEX = -2;

// One parameter: its type and its value.
struct EffectParameter {
    int32_t type;
    union {
        int32_t intValue;
        float floatValue;
        cSurfaceHandle* texture;
    };
};

class CEffectEx {
public:
    // Opaque white, no parameters, everything else 0.
    CEffectEx();
    // Copies every field and gets its own copy of the parameter array. A copy
    // starts unbound (no module data, no surface): the display module's data
    // belongs to the object it was made for.
    CEffectEx(const CEffectEx& other);
    // The same as the copy; a bound object detaches first, and its old
    // parameter array is freed.
    CEffectEx& operator=(const CEffectEx& other);

    // Slot 0: frees the parameter array; a bound surface is told to detach.
    virtual ~CEffectEx();
#define SLOT_LIST "quillcore/core/surfaces/effect_slots.def"
#include "quillcore/core/base/slot_list_class.inc"

    uint32_t colour = 0xFFFFFFFF; // ARGB
    uint32_t flags = 0;
    int32_t effectId = 0;
    uintptr_t moduleData = 0; // written by the display module that binds the object
    int16_t tag = 0;
    uint16_t paramCount = 0;
    const char* names = nullptr; // consecutive terminated names; not owned
    EffectParameter* params = nullptr;
    cSurfaceImplementation* surface = nullptr; // implementation attached to
    intptr_t userValue = 0;
    int32_t defaultInt = 0;

private:
    // The parameter at index, or null.
    EffectParameter* Param(int32_t index);
    void NotifyParamChanged(int32_t index);
    void CopyFrom(const CEffectEx& other);
};

// Allocates and constructs an effect object; null when out of memory.
CEffectEx* NewEffect();
// Destroys and frees an effect object; nothing for null.
void DeleteEffect(CEffectEx* effect);

// Exported forms: constructors, assignment and destructor on the caller's
// storage.
void CEffectEx_Construct(CEffectEx* self);
void CEffectEx_CopyConstruct(CEffectEx* self, const CEffectEx* other);
CEffectEx* CEffectEx_Assign(CEffectEx* self, const CEffectEx* other);
void CEffectEx_Destruct(CEffectEx* self);
// The base bodies of CEffectEx's slots with the object first (a pure slot's:
// the virtual call), as the export table and other deliverables call them.
constexpr int EFFECT_SLOT_COUNT = 22;
#define SLOT_LIST "quillcore/core/surfaces/effect_slots.def"
#define SLOT_LIST_CLASS CEffectEx
#define SLOT_LIST_BODY(name) CEffectEx_##name
#include "quillcore/core/base/slot_list_bodies.inc"
