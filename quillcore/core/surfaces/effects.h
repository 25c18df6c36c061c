// Effect objects: one shader-like effect that a display-module surface can
// apply when it draws (an effect id, an ARGB colour, flags, a tag, a user
// value and named integer, float or texture parameters). An effect object is
// passed as the ink parameter of ink effect 13; the software surfaces use only
// its colour. A display-module surface binds the object to data of its own
// through the surface slots AttachEffect, DetachEffect, QueryEffect and
// SetEffectParam, writing that data into moduleData.
#pragma once

#include <cstdint>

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
    // Slot 1: stores the id, user value and flags, and count zeroed
    // parameters typed from types (count bytes; null: all integers); a texture
    // sets EFFECT_FLAG_HAS_TEXTURE. 1, or 0 when the count is out of range or
    // memory runs out (then no parameters).
    virtual int32_t Initialize(int32_t effectId, intptr_t user, uint32_t newFlags, int32_t count, const char* names,
                               const uint8_t* types);
    // Slot 2: without module data and with a handle, calls the handle's
    // implementation's AttachEffect and remembers the implementation when it
    // bound the object; 1 when module data is set.
    virtual int32_t AttachToSurface(cSurfaceHandle* handle);
    // Slot 3.
    virtual uintptr_t GetDeviceData();
    // Slot 4: with module data and a remembered implementation, its
    // DetachEffect; the implementation is forgotten.
    virtual void DetachFromSurface();
    // Slot 5: the handle's implementation's QueryEffect (this, a, b).
    virtual int32_t QueryOnSurface(cSurfaceHandle* handle, intptr_t a, intptr_t b);
    // Slot 6: the type; 0 out of range.
    virtual int32_t GetParamType(int32_t index);
    // Slot 7: index of the first name equal to it in any letter case; -1.
    virtual int32_t FindParameter(const char* name);
    virtual uint32_t GetRGBA();       // slot 8
    virtual uint32_t GetFlags();      // slot 9
    virtual int32_t GetParamCount();  // slot 10
    // Slot 11: integers as stored, floats truncated, textures 0; index -2 the
    // default integer; 0 out of range.
    virtual int32_t GetParamInt(int32_t index);
    // Slot 12: integers converted, floats as stored; 0 for textures and out of
    // range.
    virtual float GetParamFloat(int32_t index);
    // Slot 13: the handle of a texture parameter, else null.
    virtual cSurfaceHandle* GetParamTexture(int32_t index);
    virtual void SetRGBA(uint32_t colour); // slot 14
    // Slot 15: replaces the low 28 bits; answers the bits that changed.
    virtual uint32_t SetFlags(uint32_t newFlags);
    // Slot 16: integers store it, floats store it converted; a bound effect
    // tells its surface (SetEffectParam). Index -2 stores the default integer.
    virtual void SetParamInt(int32_t index, int32_t value);
    // Slot 17: integers store it truncated, floats as given; then the same
    // notice.
    virtual void SetParamFloat(int32_t index, float value);
    // Slot 18: stores the handle of a texture parameter (no notice).
    virtual void SetParamTexture(int32_t index, cSurfaceHandle* texture);
    virtual void SetTag(int16_t newTag); // slot 19
    virtual int16_t GetTag();            // slot 20
    virtual intptr_t GetUserValue();     // slot 21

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
// storage, and each slot's body (not the virtual call) with the object first.
void CEffectEx_Construct(CEffectEx* self);
void CEffectEx_CopyConstruct(CEffectEx* self, const CEffectEx* other);
CEffectEx* CEffectEx_Assign(CEffectEx* self, const CEffectEx* other);
void CEffectEx_Destruct(CEffectEx* self);
int32_t CEffectEx_Initialize(CEffectEx* self, int32_t effectId, intptr_t user, uint32_t flags, int32_t count,
                             const char* names, const uint8_t* types);
int32_t CEffectEx_AttachToSurface(CEffectEx* self, cSurfaceHandle* handle);
uintptr_t CEffectEx_GetDeviceData(CEffectEx* self);
void CEffectEx_DetachFromSurface(CEffectEx* self);
int32_t CEffectEx_QueryOnSurface(CEffectEx* self, cSurfaceHandle* handle, intptr_t a, intptr_t b);
int32_t CEffectEx_GetParamType(CEffectEx* self, int32_t index);
int32_t CEffectEx_FindParameter(CEffectEx* self, const char* name);
uint32_t CEffectEx_GetRGBA(CEffectEx* self);
uint32_t CEffectEx_GetFlags(CEffectEx* self);
int32_t CEffectEx_GetParamCount(CEffectEx* self);
int32_t CEffectEx_GetParamInt(CEffectEx* self, int32_t index);
float CEffectEx_GetParamFloat(CEffectEx* self, int32_t index);
cSurfaceHandle* CEffectEx_GetParamTexture(CEffectEx* self, int32_t index);
void CEffectEx_SetRGBA(CEffectEx* self, uint32_t colour);
uint32_t CEffectEx_SetFlags(CEffectEx* self, uint32_t flags);
void CEffectEx_SetParamInt(CEffectEx* self, int32_t index, int32_t value);
void CEffectEx_SetParamFloat(CEffectEx* self, int32_t index, float value);
void CEffectEx_SetParamTexture(CEffectEx* self, int32_t index, cSurfaceHandle* texture);
void CEffectEx_SetTag(CEffectEx* self, int16_t tag);
int16_t CEffectEx_GetTag(CEffectEx* self);
intptr_t CEffectEx_GetUserValue(CEffectEx* self);
