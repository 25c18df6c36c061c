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
#include "quillrun/events/current_run_header.h"

namespace quillrun {

inline constexpr uint16_t kQualifierListBit = 0x8000;
// ObjectInfoRecord types count up to here in the group's type mask.
inline constexpr int32_t kTypeMaskBits = 128;

// --- records ---

// These accessors are on the path of every object operand and object action:
// they are defined here so that they compile in line.

// The object info of a list index, null for a qualifier, none or out of range.
inline ObjectInfoRecord* ObjectInfoOfList(RunHeader* rh, int16_t list) {
    if (!rh || !rh->objectInfos || list < 0 || list >= rh->objectInfoCount) return nullptr;
    ObjectInfoRecord* info = &rh->objectInfos[list];
    return info->definition == -1 ? nullptr : info;
}
// The qualifier record of a qualifier list's position, null when none.
QualifierRecord* QualifierAtPosition(RunHeader* rh, int32_t position);
// The qualifier record of a list index with bit 15, null when none.
inline QualifierRecord* QualifierOfList(RunHeader* rh, int16_t list) {
    if (!rh || list == -1 || !(static_cast<uint16_t>(list) & kQualifierListBit) || !rh->qualifierRecords) return nullptr;
    return QualifierAtPosition(rh, static_cast<uint16_t>(list) & 0x7FFF);
}
// The object info of a qualifier member, null at the list's end.
inline ObjectInfoRecord* MemberInfo(RunHeader* rh, const QualifierMember* member) {
    if (!member || member->objectInfo < 0) return nullptr;
    return ObjectInfoOfList(rh, member->index);
}
// The live object in a slot, null for an empty slot or a number outside the list.
inline ObjectRecord* ObjectOfNumber(RunHeader* rh, int32_t number) {
    if (!rh || number < 0 || number >= rh->objectCapacity || !rh->objectList) return nullptr;
    return rh->objectList[number].object;
}
// Whether the object info's selection was made by the current event. Before
// the first group the counter is 0, as every record's stamp is.
inline bool SelectionIsCurrent(const RunHeader* rh, const ObjectInfoRecord& info) {
    return rh->eventCounter != 0 && info.selectionStamp == rh->eventCounter;
}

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
ObjectRecord* NextSelectedObjectOfChains();
// The same, in line while the walk stays in its chain.
inline ObjectRecord* NextSelectedObject() {
    RunHeader* rh = EngineRunHeader();
    if (rh && rh->currentLink && *rh->currentLink >= 0)
        if (ObjectRecord* o = ObjectOfNumber(rh, *rh->currentLink)) {
            rh->predecessorLink = rh->currentLink;
            rh->currentLink = &o->header.selectionLink;
            return o;
        }
    return NextSelectedObjectOfChains();
}
// Removes the walk's current object from its selection: the walk's next step
// gives the object that followed it.
void RemoveCurrentSelectedObject();
// The walk from its current object (`current`) to the end of its chain, as
// the loop of NextSelectedObject and RemoveCurrentSelectedObject does it: an
// object for which keep(object) is false leaves the selection. The walk's
// places stay in locals on the way (keep must not walk selections, evaluate
// or run routines) and the walk is left at the chain's last object: the
// next NextSelectedObject goes on from there (to a qualifier's next member,
// or ends). Answers the number kept.
template <typename Keep> int32_t FilterRestOfChain(ObjectRecord* current, Keep keep) {
    RunHeader* rh = EngineRunHeader();
    if (!rh || !current) return 0;
    int16_t* predecessor = rh->predecessorLink;
    int16_t* link = rh->currentLink;
    ObjectInfoRecord* info = rh->conditionInfo;
    int32_t kept = 0;
    for (ObjectRecord* o = current;;) {
        if (keep(o)) {
            ++kept;
        } else if (predecessor && link && link != predecessor) {
            *predecessor = *link;
            if (info && info->selectedCount > 0) --info->selectedCount;
            link = predecessor;
        }
        if (!link || *link < 0) break;
        o = ObjectOfNumber(rh, *link);
        if (!o) break;
        predecessor = link;
        link = &o->header.selectionLink;
    }
    rh->predecessorLink = predecessor;
    rh->currentLink = link;
    return kept;
}
// Whether the common shapes of a group run in their single walks (a field's
// comparison with one value over a type list, the chain's end handed to the
// group's action, the repeat passes of set x / y, an iteration's common step
// in line). Off, every group takes the general walks: the tests compare the
// two.
inline bool singleWalks = true;

// Where a condition's walk left the chain it has just made in whole
// (SelectAndCompare): the object info, the condition item, the event, and the
// chain's last object (-1: empty). Good only while nothing has touched the
// chain since, which the reader makes sure of: the group's actions start
// right after its last condition.
struct ChainEnd {
    const RunHeader* rh = nullptr;
    const ObjectInfoRecord* info = nullptr;
    const uint8_t* condition = nullptr;
    int32_t event = 0;
    int32_t last = -1;
};
inline ChainEnd lastChainEnd{};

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
