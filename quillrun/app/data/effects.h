// Effect objects (ink effect 13) made from the application's effect table
// (chunk 0x2243): u32 count, count u32 record offsets; a record {u32 name
// offset (UTF-8), u32 effect-text offset, u32 parameter-description offset
// (0: none), u32 options}; a description {u32 count, u32 offset of one type
// byte per parameter, u32 offset of count terminated names}, offsets from the
// record. A record with anything outside the table makes no effect.
#pragma once

#include <cstdint>

#include "quillrun/app/base/module_api.h"

namespace quillrun {

// The kind of an effect parameter: 0 and 2 integer, 1 float, 3 image; -1
// when the table does not say (no such record or parameter, a damaged record).
int32_t EffectParameterKind(const ApplicationRecord* app, int32_t effectIndex, uint32_t parameter);
// A new effect object for the table's record at index, or null (-1, an
// index outside the table, a damaged record, no memory). Its id is the
// index, its user value the address of the effect text (inside the table).
CEffectEx* CreateEffectObject(ApplicationRecord* app, int32_t index);
// Gives the effect values, each by its parameter's type: float, image (the
// image handle in the low 16 bits, as texture) or integer. The shorter of
// the two counts holds.
void SetEffectParameters(ApplicationRecord* app, CEffectEx* effect, int32_t index, const uint32_t* values,
                         uint32_t count);
// The effect object of a parameter block {u32 index, u32 count, count u32
// values} of size bytes, coloured with the ink parameter; null as above.
CEffectEx* CreateEffectWithParams(ApplicationRecord* app, const uint8_t* block, uint32_t size, uintptr_t inkParameter);
// A new effect object with the source's text, names, parameter count and
// types, id -1, its colour and every parameter copied; null for null.
CEffectEx* CloneEffect(CEffectEx* source);
// The ink effect of a name: both slots cleared; null or empty: 1 (ink 0);
// the built-in names in any case: their code, 1; a name of the effect table
// in any (ASCII) case: ink 13 and a new effect object in the effect slot, 1;
// else 0.
int32_t EffectCodeByName(ApplicationRecord* app, const char16_t* name, uint32_t* inkSlot, CEffectEx** effectSlot);

} // namespace quillrun
