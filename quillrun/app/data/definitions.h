// Object definitions of the application: the list (chunk 0x2229 or 0x223f)
// read once, the definition data loaded and unloaded per frame, the
// iterators over the current frame's definitions and items, and the bank
// items each definition uses.
//
// Every offset and count inside definition data is checked when the data
// loads (outside it: 9), so the enumerations and the objects read only what
// lies inside the data.
#pragma once

#include <cstdint>

#include "quillrun/app/base/module_api.h"

namespace quillrun {

// The formatted-text object's type (its object stands above the player's core).
inline constexpr uint16_t kObjectFormattedText = 8;

// Reads the definition list whose body lies at the application file's
// position: u32 count, then per definition the sub-chunks 0x4444 (header),
// 0x4445 (name), 0x4446 (data chunk, read later), 0x4448 (effect parameters)
// and 0x7F7F. 0, 8, or 9 for a damaged list (nothing is kept then).
int ReadObjectDefinitions(ApplicationRecord* app, uint16_t id, uint16_t flags, uint32_t size);
void FreeObjectDefinitions(ApplicationRecord* app);

// Reads and prepares a definition's data: 0 or an error id.
int LoadObjectDefinition(ApplicationRecord* app, ObjectDefinition* definition);
void UnloadObjectDefinition(ApplicationRecord* app, ObjectDefinition* definition);

// Frame use, driven by the frame loader.
void PrepareDefinitionUse(ApplicationRecord* app);
void MarkFrameDefinitions(ApplicationRecord* app);
// 0 or an error id (9: an item names no definition).
int LoadFrameDefinitions(ApplicationRecord* app);
// Bit 0 obstacles, bit 1 platforms, over the current frame's first layer.
int32_t FrameObstacleFlags(ApplicationRecord* app);
// The ObjectType of a definition handle; 0 when it names none.
uint16_t DefinitionType(ApplicationRecord* app, uint16_t handle);

// Iterators (over the current application).
ObjectDefinition* GetDefinitionByHandle(ApplicationRecord* app, uint16_t handle);
ObjectDefinition* GetObjectDefinition(ApplicationRecord* app, int32_t index);
ObjectDefinition* FirstFrameObjectDefinition(ApplicationRecord* app);
ObjectDefinition* NextFrameObjectDefinition(ApplicationRecord* app);
FrameItem* FirstFrameItem(ApplicationRecord* app);
FrameItem* NextFrameItem(ApplicationRecord* app);
// Releases the effect objects (ink effect 13) that backdrop definitions (types
// 0 and 1) made for their drawing.
void ReleaseBackdropDefinitionEffects(ApplicationRecord* app);
// Marks load flag 0x10 on the definitions the frame's items use.
void MarkFrameObjectDefinitions(FrameRecord* frame);

// Media: each bank reference of the definition, given to the routine.
void EnumDefinitionMedia(ApplicationRecord* app, ObjectDefinition* definition, BankItemRoutine routine,
                         const uint32_t* counts, uint32_t* const* tables);
// 0 or 8.
int LoadDefinitionMedia(ApplicationRecord* app, ObjectDefinition* definition);
void EnsureDefinitionMedia(ApplicationRecord* app, ObjectDefinition* definition);
void CountFrameDefinitionMedia(ApplicationRecord* app, const uint32_t* counts, uint32_t* const* tables);
void RemapFrameDefinitionMedia(ApplicationRecord* app, const uint32_t* counts, uint32_t* const* tables);

// Copies the low 16 bits of each image parameter's value into its high 16
// bits (the stored number survives the remapping of the low half).
void PreserveEffectImageParams(ApplicationRecord* app, uint8_t* block, uint32_t size);

} // namespace quillrun
