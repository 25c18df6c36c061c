// The state behind one object's conditions, actions and expressions, and the
// object's record as the runtime allocates it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "modules/extensions/vaporhub/bridge.h"
#include "quillrun/app/base/module_api.h"

namespace vaporhub {

using namespace quillrun;

class Extension {
public:
    explicit Extension(ObjectRecord* record);
    Extension(const Extension&) = delete;
    Extension& operator=(const Extension&) = delete;
    ~Extension();

    // Once per tick: 0 keeps the object being called, without a redraw.
    intptr_t Handle();

    RuntimeBridge bridge;
};

// The object's own part of its record, at ObjectHeader::typeDataOffset: 16
// bytes zeroed at creation, then its Extension.
struct SteamRunData {
    uint8_t zeroed[16];
    Extension* extension;
};

// Room for the runtime's blocks whatever the definition's flags, then the
// object's own part.
inline constexpr intptr_t kRunObjectDataSize = static_cast<intptr_t>(
    sizeof(ObjectRecord) + sizeof(MovementBlock) + sizeof(AnimationBlock) + sizeof(SpriteBlock) +
    sizeof(AlterableValuesBlock) + 64 + sizeof(SteamRunData));

// The object's own part, null when its record has no room for it.
SteamRunData* RunDataOf(ObjectRecord* record);
// The object's Extension, null when it has none.
Extension* ExtensionOf(ObjectRecord* record);

} // namespace vaporhub
