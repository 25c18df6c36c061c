// Object selection: for each object info (and through its members, each
// qualifier) the objects that made the current event's conditions true. A
// selection is a chain of object numbers on the objects' selection links,
// headed by the object info's selection head; it is current while its stamp
// equals the run header's event counter, which every group and OR branch
// raises, so that a stale selection means "this event selected nothing of
// this list" (all its objects). Conditions walk a selection and remove the
// objects that fail; OR branches flag the objects they selected and the
// flags are merged before the group's actions run.
//
// A list index (in items, tokens and parameters) is an object info's index,
// or with bit 15 set a qualifier list's position; -1 is none.
#pragma once

#include <cstdint>

#include "quillrun/app/base/module_api.h"

namespace quillrun {

inline constexpr uint16_t kQualifierListBit = 0x8000;
// ObjectInfoRecord types count up to here in the group's type mask.
inline constexpr int32_t kTypeMaskBits = 128;

// --- records ---

// The object info of a list index, null for a qualifier, none or out of range.
ObjectInfoRecord* ObjectInfoOfList(RunHeader* rh, int16_t list);
// The qualifier record of a list index with bit 15, null when none.
QualifierRecord* QualifierOfList(RunHeader* rh, int16_t list);
// The object info of a qualifier member, null at the list's end.
ObjectInfoRecord* MemberInfo(RunHeader* rh, const QualifierMember* member);
// The live object in a slot, null for an empty slot or a number outside the list.
ObjectRecord* ObjectOfNumber(RunHeader* rh, int32_t number);
// Whether the object info's selection was made by the current event.
bool SelectionIsCurrent(const RunHeader* rh, const ObjectInfoRecord& info);

// Visits the object infos of the frame, in list order.
template <typename Visit> void ForEachInfo(RunHeader* rh, Visit&& visit) {
    for (int32_t i = 0; rh->objectInfos && i < rh->objectInfoCount && rh->objectInfos[i].definition != -1; ++i)
        visit(rh->objectInfos[i]);
}
// Visits the object infos of a list: the one of a type list, or a qualifier's
// members in order.
template <typename Visit> void ForEachInfoOfList(RunHeader* rh, int16_t list, Visit&& visit) {
    if (QualifierRecord* q = QualifierOfList(rh, list)) {
        for (const QualifierMember* m = q->members; m && m->objectInfo >= 0; ++m)
            if (ObjectInfoRecord* info = MemberInfo(rh, m)) visit(*info);
        return;
    }
    if (ObjectInfoRecord* info = ObjectInfoOfList(rh, list)) visit(*info);
}

// --- the condition side ---

// The first object of the list's selection (made now when stale: all its live
// objects, or none after a failed condition of a filtered-OR branch), null
// when empty; *count (may be null) the number selected (for a qualifier the
// total over its members).
ObjectRecord* FirstSelectedObject(int16_t list, int32_t* count);
// The next object of the walk FirstSelectedObject began, null at its end.
ObjectRecord* NextSelectedObject();
// Removes the walk's current object from its selection: the walk's next step
// gives the object that followed it.
void RemoveCurrentSelectedObject();
// Adds the object to its object info's selection (the selection becomes the
// object alone when stale; an object already in the chain stays where it is).
void AddObjectToSelection(ObjectRecord* object);
// Run-header service 242: adds the object to the selection; answers 0.
intptr_t SelectObjectService(intptr_t ignored, intptr_t ignored2, void* object);

// A walk over the objects of a type (-1: every type): the stale selections of
// the type are made current first (all live objects, or none after a failed
// OR condition) and the type marked in the group's type mask; then the
// selections of its object infos, in list order.
ObjectRecord* FirstObjectOfType(int16_t type);
ObjectRecord* NextObjectOfType();
// Makes every stale selection of the type's object infos current (as above);
// with wantFirst, answers the first selected object of the type.
ObjectRecord* SelectAllOfType(int16_t type, bool wantFirst);

// The list's selection (every member's for a qualifier) emptied, then the
// object alone selected in its own object info.
void SelectOnlyObject(int16_t list, ObjectRecord* object);
// Every member of the qualifier whose selection is stale gets an empty one.
void ClearQualifierSelections(int16_t list);
// Every object info of the active type (2) / of every type gets an empty
// selection, the type(s) marked in the type mask.
void DeselectAllActives();
void DeselectAllObjects();

// Whether the type's bit is set in the group's type mask.
bool TypeMaskHas(const RunHeader* rh, int32_t type);

// --- OR groups ---

// Flags the objects the branch selected (clearing an object info's flags the
// first time the OR group touches it).
void SaveOrBranchSelection();
// Rebuilds the selection of every object info an OR branch touched from its
// flagged objects, in chain order (newest first).
void MergeOrSelections();

} // namespace quillrun
