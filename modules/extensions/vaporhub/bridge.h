// How an object's routines reach the runtime: its run header's service words,
// the named values shared by the objects of the top application, and the
// selection of objects for the events being evaluated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "quillrun/app/base/extension_api.h"
#include "quillrun/app/base/runtime_services.h"

namespace vaporhub {

using namespace quillrun;

class Extension;

// The selection of objects, over the run header's object list, object infos
// and qualifier lists. An object-info number with bit 15 set names a
// qualifier: its members' list at that position (bit 15 cleared) of the
// qualifier lists, ended by a negative object-info number.
class ObjectSelection {
public:
    using Test = bool (*)(void* context, ObjectRecord* object);

    void Attach(Extension* owner, RunHeader* runHeader);

    Extension* owner = nullptr;
    RunHeader* runHeader = nullptr;
    ObjectListEntry* objectList = nullptr;
    ObjectInfoRecord* objectInfos = nullptr;
    const QualifierMember* qualifierLists = nullptr;
    size_t entrySize = sizeof(ObjectInfoRecord);

    // The object-info entry of a number; null outside the run header's list.
    ObjectInfoRecord* Entry(int32_t number) const;
    // The selection becomes every live object of the entry.
    void SelectAll(int32_t number) const;
    void SelectNone(int32_t number) const;
    void SelectOne(ObjectRecord* object) const;
    // The objects, chained in list order (each must be of one entry: the first's).
    void SelectList(ObjectRecord* const* objects, size_t count) const;
    // Selected objects of an entry, or summed over a qualifier's entries.
    int32_t NumberSelected(int32_t number) const;
    // Whether the object is of the entry, or of one of the qualifier's.
    bool IsOfType(const ObjectRecord* object, int32_t number) const;
    // Keeps the selected objects that pass the test (each answer inverted
    // when asked); whether any was kept, inverted again when asked.
    bool Filter(int32_t number, bool inverted, Test test, void* context) const;

private:
    ObjectRecord* ObjectOf(int32_t number) const;
    const QualifierMember* Members(int32_t number) const;
    int32_t InfoIndex(const ObjectRecord* object) const;
};

// One named value of the top application (a list in its module user word).
struct NamedValue {
    char16_t name[256];
    int32_t value;
    NamedValue* next;
};
inline constexpr size_t kNamedValueNameLength = 255;

struct RuntimeBridge {
    ObjectRecord* record = nullptr;
    intptr_t param1 = 0;            // the raw parameters of the routine call in progress
    intptr_t param2 = 0;            // 0 for an expression
    ObjectSelection selection;

    // A UTF-16 buffer of n characters the runtime owns (service 218).
    char16_t* AllocRuntimeString(size_t n) const;
    // The runtime runs the object's events for condition n before it returns
    // (service 216), or queues it for later in the frame (service 217).
    intptr_t RaiseConditionNow(int32_t n) const;
    intptr_t QueueCondition(int32_t n) const;

    // Forwarders of the other services.
    intptr_t SetObjectRoutine() const;                          // 215
    intptr_t Pause() const;                                     // 222
    intptr_t Resume() const;                                    // 223
    intptr_t RequestBackgroundRedraw() const;                   // 224
    intptr_t GetApplicationPath(int32_t kind, void* buffer) const; // 225, kinds 1 to 5
    intptr_t CallObjectRoutine() const;                         // 227
    intptr_t PushObjectEvent() const;                           // 228
    intptr_t RunProgram(const void* request) const;             // 230
    intptr_t Service235(intptr_t word) const;                   // 235
    intptr_t Service236(intptr_t word) const;                   // 236
    intptr_t MovementRequest(intptr_t code, intptr_t argument) const; // 237
    intptr_t SetObjectPosition(intptr_t x, intptr_t y) const;   // 238
    intptr_t CreateRoutineTablesObject() const;                 // 239

    // Named values shared by every object of the top application; names
    // compare without regard to case (0 for a name never set).
    int32_t GetNamedValue(const std::u16string& name) const;
    void SetNamedValue(const std::u16string& name, int32_t value) const;

    // The object whose fixed value (number in the low 16 bits, creation count
    // in the high 16 bits) is the value; null when none.
    ObjectRecord* ObjectFromFixedValue(uint32_t value) const;
    // Stores the angle of an object with the extended header.
    void SetAngle(ObjectRecord* object, float angle) const;

private:
    RunHeaderServiceTable* Services() const;
    ApplicationRecord* TopApplication() const;
};

// Frees every named-value list the module made (the module is unloaded).
void FreeNamedValues();

} // namespace vaporhub
