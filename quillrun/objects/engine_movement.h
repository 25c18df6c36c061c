// Movements driven by the physics engine object (type 13): the object waits
// until its body can be made, then follows the body the engine moves.
#pragma once

#include <cstdint>

#include "quillrun/app/base/module_api.h"

namespace quillrun {

// The first live extension object whose definition identifier is the
// engine's, or null.
ObjectRecord* FindPhysicsEngineObject(RunHeader* rh);
// The engine of the run: the one the first tick found, searched again until then.
ObjectRecord* CurrentPhysicsEngine(RunHeader* rh);

void SetupEngineMovement(ObjectRecord* object);
// The object whose module movement gives the body's inner object (the create
// routines name it).
void SetEngineAttachTarget(ObjectRecord* object, ObjectRecord* target);
void AttachEngineBody(ObjectRecord* object);
intptr_t EngineMovementRoutine(ObjectRecord* object);
void FreeEngineMovement(ObjectRecord* object);
// An object goes: when it is the engine, the bodies it made are released
// through its destroy-body routine; type-13 objects still waiting to attach
// to it attach now and forget it. Answers the object.
ObjectRecord* DetachEngineBodies(ObjectRecord* destroyed);
// The state kept in the movement block (a copy; Store writes it back).
EngineMovementState LoadEngineState(ObjectRecord* object);
void StoreEngineState(ObjectRecord* object, const EngineMovementState& state);

// The physics family of module movements and their inner objects.
bool HasModuleMovement(ObjectRecord* object);
void* GetMovementModuleObject(ObjectRecord* object);

} // namespace quillrun
