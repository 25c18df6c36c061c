// The creation object's routines (type -5): creating objects at run time, the
// frame's object total, and the conditions that count, test and pick objects
// across object infos. No creation condition reads its negation bit or the
// object that triggered it.
#pragma once

#include <cstdint>

#include "quillrun/app/base/module_api.h"
#include "quillrun/app/data/event_program.h"

namespace quillrun {

// Fills the cells of type -5.
void InstallCreateRoutines();

void ActCreateObject(EventItem action);
void ActCreateObjectByName(EventItem action);
void ExpObjectTotal();

bool CndNoActiveInZone(EventItem condition, ObjectRecord* trigger);          // -1
bool CndCompareActivesInZone(EventItem condition, ObjectRecord* trigger);    // -2
bool CndCompareActiveCount(EventItem condition, ObjectRecord* trigger);      // -3
bool CndPickActiveInZoneRandom(EventItem condition, ObjectRecord* trigger);  // -4
bool CndPickActiveRandom(EventItem condition, ObjectRecord* trigger);        // -5
bool CndPickActivesInZone(EventItem condition, ObjectRecord* trigger);       // -6
bool CndPickByFixedValue(EventItem condition, ObjectRecord* trigger);        // -7, -19
bool CndPickActivesByValue(EventItem condition, ObjectRecord* trigger);      // -8
bool CndNever(EventItem condition, ObjectRecord* trigger);                   // -9, -10
bool CndPickActivesFlagOn(EventItem condition, ObjectRecord* trigger);       // -11
bool CndPickActivesFlagOff(EventItem condition, ObjectRecord* trigger);      // -12
bool CndNoObjectInZone(EventItem condition, ObjectRecord* trigger);          // -13
bool CndCompareObjectsInZone(EventItem condition, ObjectRecord* trigger);    // -14
bool CndCompareObjectTotal(EventItem condition, ObjectRecord* trigger);      // -15
bool CndPickObjectInZoneRandom(EventItem condition, ObjectRecord* trigger);  // -16
bool CndPickObjectRandom(EventItem condition, ObjectRecord* trigger);        // -17
bool CndPickObjectsInZone(EventItem condition, ObjectRecord* trigger);       // -18
bool CndPickObjectsByValue(EventItem condition, ObjectRecord* trigger);      // -20
bool CndPickObjectsFlagOn(EventItem condition, ObjectRecord* trigger);       // -21
bool CndPickObjectsFlagOff(EventItem condition, ObjectRecord* trigger);      // -22
bool CndPickObjectsOnLine(EventItem condition, ObjectRecord* trigger);       // -23

// The value and flag filters: over the active objects (type 2) or over every
// type, the objects for which test(object, value) fails leave the selection;
// the value is the first parameter's expression, read once when it is a
// single constant, else evaluated for each object. True when one passed.
using ObjectTest = bool (*)(ObjectRecord* object, int32_t value);
bool FilterActivesByTest(EventItem condition, ObjectTest test);
bool FilterObjectsByTest(EventItem condition, ObjectTest test);
// Alterable flag (value & 31) on: the object has values and the bit is set;
// off: it has none, or the bit is clear.
bool AlterableFlagIsOn(ObjectRecord* object, int32_t value);
bool AlterableFlagIsOff(ObjectRecord* object, int32_t value);

// A physics-family extension object meets the physics engines of its number
// (it joins the engine's list of its kind) and the inner physics objects of
// the active objects; any other object is left alone, and an engine or
// object whose record is too short for the named blocks is passed over.
void IntroduceToPhysicsEngines(ObjectRecord* object);
// What follows a creation while the frame runs: the new object meets the
// physics engines, then its physics movement is told it was installed, or
// else the run's physics engine is told of the new object.
void RunCreationHooks(ObjectRecord* object);

} // namespace quillrun
