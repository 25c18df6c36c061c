// The objects' part of a position file: the object count, one record per
// live object (common header, current-tick list, extended header, movement,
// animation, sprite and alterable-values blocks, the type's own data), the
// display order of each layer and the chains of each object info. Loading
// re-creates the objects in their stored slots.
#pragma once

#include <cstdint>

#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/position_stream.h"

namespace quillrun {

// Sizes of the stored blocks.
inline constexpr size_t kPositionHeaderSize = 76;
inline constexpr size_t kPositionExtendedSize = 92;
inline constexpr size_t kPositionMovementSize = 116;
inline constexpr size_t kPositionAnimationSize = 80;
inline constexpr size_t kPositionSpriteSize = 36;
inline constexpr size_t kPositionTypeDataSize = 80;
inline constexpr size_t kMovementStateSize = 80;

// What the built-in types and movements keep in their own layouts; each
// hook is filled by the work that builds the type (null: the default).
struct PositionTypeHooks {
    // Types 3 to 7 and 9: the 80 bytes of the type's data (default: zeros
    // written, the stored bytes not used). Reading answers false for bytes
    // the type refuses.
    void (*writeTypeData)(ObjectRecord* object, uint8_t* out80);
    bool (*readTypeData)(ObjectRecord* object, const uint8_t* in80);
    // Type 3: its own text (default: none), and the text put back
    // (default: nothing); null or empty for none.
    const char16_t* (*text)(ObjectRecord* object);
    bool (*setText)(ObjectRecord* object, const char16_t* text);
    // Movement type 5: the path position as an offset from the path's start,
    // and put back (false: an offset outside the path).
    uint32_t (*pathOffset)(ObjectRecord* object);
    bool (*setPathOffset)(ObjectRecord* object, uint32_t offset);
    // Movement type 9: the platform object (null: none), and put back.
    ObjectRecord* (*platformObject)(ObjectRecord* object);
    void (*setPlatformObject)(ObjectRecord* object, ObjectRecord* platform);
};
PositionTypeHooks& PositionHooks();

// 1, or 0 when a write or a module failed.
int32_t WritePositionObjects(PositionWriter* out);
// 0, or the error: 1 damaged, 3 another extension, 5 unlike the frame.
int32_t ReadPositionObjects(PositionReader* in, int32_t version);

} // namespace quillrun
