// The interface between the player and a transition module: the transition
// object a module's CreateTransition makes, the stored transition definition,
// and the records the player keeps for loaded modules and running object
// transitions. Shared by the player and every transition module; it includes
// nothing of the player above app/base.
#pragma once

#include <cstdint>

#include "platform/window/window.h"

class cSurfaceHandle;

namespace quillrun {

// The file-name extension a transition module is loaded under (the name
// stored in a definition has its extension replaced by it).
inline constexpr char16_t kTransitionModuleExtension[] = u".dll";

// One rectangle of the list a step may report; the list ends with an
// all-zero rectangle.
struct TransitionRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// Step flags (the flags argument of Step and StepDirect).
enum : uint32_t {
    kTransitionIn = 0x1,            // the new picture comes in (fade-in, object appearing)
    kTransitionOut = 0x2,           // the old picture goes (fade-out, object disappearing)
    kTransitionTransparent = 0x4,   // the object is drawn with its transparent colour
    kTransitionBackground = 0x8,    // the picture that stands for the background is the screen under the object
};

// Mode bits (GetMode).
enum : uint32_t {
    kTransitionModeNeedsBackground = 0x4, // refresh the background side from the screen before each step
    kTransitionModeBeginRendering = 0x8,  // begin rendering on the destination (clearing) before each step
};

// The transition object. Its seventeen operations stand in this order; the
// player calls them by name and releases the object through Delete.
class CTransition {
public:
    // Destroys the object and the effect behind it.
    virtual void Delete() = 0;
    // The interface version (2).
    virtual int32_t GetVersion() = 0;
    // Characters copied into the buffer.
    virtual int32_t GetName(char16_t* buffer, int32_t size) = 0;
    virtual uint32_t GetID() = 0;
    virtual uint32_t GetMode() = 0;
    virtual int32_t GetParams(void* out) = 0;
    virtual plat::WindowHandle CreateSetupDialog(plat::WindowHandle parent, intptr_t unused) = 0;
    virtual int32_t EndSetup(int32_t apply) = 0;
    // Starts the effect's clock (a duration of 0 counts as 1 ms).
    virtual int32_t Start(int32_t duration) = 0;
    // Draws one step for the time elapsed since Start: 1, or 0 when the
    // destination is not valid. A rectangle list stored at `list` stays the
    // effect's and is valid until its next step.
    virtual int32_t Step(cSurfaceHandle* destination, cSurfaceHandle* oldImage, cSurfaceHandle* newImage,
                         uint32_t flags, TransitionRect** list) = 0;
    // Ends the transition and frees the effect's per-run buffers.
    virtual void End() = 0;
    // Non-zero when not running or the duration has elapsed.
    virtual int32_t IsCompleted() = 0;
    virtual uint32_t GetElapsed() = 0;
    virtual void SetElapsed(uint32_t milliseconds) = 0;
    // Whether StepDirect may be used for the feature (the player asks with 1).
    virtual int32_t CanStepDirect(int32_t feature, int32_t displayModule) = 0;
    // Step drawn straight into the destination at (x, y) with the ink effect.
    virtual int32_t StepDirect(cSurfaceHandle* destination, int32_t x, int32_t y, cSurfaceHandle* oldImage,
                               cSurfaceHandle* newImage, uint32_t flags, TransitionRect** list, int32_t transparent,
                               uint32_t inkEffect, uintptr_t inkParameter, uint32_t blitFlags) = 0;

protected:
    virtual ~CTransition() = default;
};

extern "C" {
// A module's one export the player binds: a new transition object, or null
// when the id is unknown, `reserved` is not 0 or memory runs out.
using CreateTransitionFn = CTransition* (*)(int32_t reserved, uint32_t id, const void* parameters, uint32_t size);
}

// The stored definition of one transition (frame chunks 0x333b and 0x333c and
// the object definitions): 32 little-endian bytes, then the module name and
// the parameter block at the offsets it gives from its start.
struct TransitionDefinition {
    uint32_t unused;
    uint32_t id;                   // four characters, the first in the low byte
    uint32_t duration;             // milliseconds
    uint32_t flags;                // kTransitionDefinition*
    uint32_t colour;               // COLORREF
    uint32_t nameOffset;
    uint32_t parameterOffset;
    uint32_t parameterSize;
};
inline constexpr uint32_t kTransitionDefinitionSize = 32;
enum : uint32_t {
    kTransitionDefinitionColour = 0x1, // fill with the colour instead of the default
    kTransitionDefinitionUtf16 = 0x2,  // the module name is UTF-16
};

// One loaded transition module (the cache at RuntimeServices::transitionModules).
struct TransitionModuleRecord {
    void* instance;
    char16_t* name;                // the file name, ".dll" form (owned)
    CreateTransitionFn CreateTransition;
};

// One running object transition; the object keeps one for its appearing and
// one for its disappearing transition.
struct TransitionRecord {
    CTransition* transition;
    cSurfaceHandle* savedBackground; // null with a display module
    cSurfaceHandle* work;            // null when the transition draws directly
    cSurfaceHandle* oldImage;
    cSurfaceHandle* newImage;
    uint32_t direction;              // 0 appearing, 1 disappearing
    uint32_t oldIsBackground;        // the old image stands for the background under the object
    uint32_t newIsBackground;        // the new image does
    uint32_t backgroundSaved;
    int32_t savedX, savedY, savedWidth, savedHeight;
    uint32_t direct;                 // drawn straight onto the screen (StepDirect)
};

} // namespace quillrun
