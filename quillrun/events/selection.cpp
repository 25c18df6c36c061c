/*
 * Keeps, for each object info, the list of objects the current event works on, and lets conditions
 * walk and thin it. A list is a chain of object numbers from selectionHead through each
 * selectionLink to -1, and it counts only while its stamp equals the event counter; a stale one is
 * built from the live objects when a walk first needs it. The First functions start a walk, the
 * Next functions continue it, and RemoveCurrentSelectedObject drops the object just returned. The
 * walk's state sits in the run header, so starting a second walk ends the first. For OR groups,
 * SaveOrBranchSelection flags each branch's objects and MergeOrSelections rebuilds the lists from
 * the flags.
 */
#include "quillrun/events/selection.h"

#include "quillrun/app/base/run_globals.h"

namespace quillrun {

namespace {

// The live objects of an object info, newest first; an empty slot ends the
// chain, and a chain never runs longer than the list holds objects.
template <typename Visit> void ForEachLive(RunHeader* rh, const ObjectInfoRecord& info, Visit&& visit) {
    // Bounds the loop, so links that form a ring cannot hang it.
    int32_t guard = rh->objectCapacity;
    for (int16_t n = info.firstInstance; n >= 0 && guard-- > 0;) {
        ObjectRecord* o = ObjectOfNumber(rh, n);
        if (!o) return;
        // Read before the visit, so the visitor may alter the object's links without derailing the
        // loop.
        n = o->header.olderLink;
        visit(o);
    }
}

// The list is stamped as current as well as emptied. Without the stamp it would look stale, and
// the next walk would fill it with all live objects again.
void SetEmpty(RunHeader* rh, ObjectInfoRecord& info) {
    info.selectionStamp = rh->eventCounter;
    info.selectionHead = -1;
    info.selectedCount = 0;
}

// A new selection for the event: all live objects, or none after a failed
// condition of the filtered-OR branch.
void MakeSelection(RunHeader* rh, ObjectInfoRecord& info) {
    SetEmpty(rh, info);
    if (rh->branchFailed) return;
    // Points at the link still to be filled, first the head and then the last object's own link,
    // so an empty list needs no special case. Live objects 7, 4 and 2 give head 7, links 4, 2 and
    // -1, and a count of 3.
    int16_t* tail = &info.selectionHead;
    ForEachLive(rh, info, [&](ObjectRecord* o) {
        *tail = o->header.number;
        tail = &o->header.selectionLink;
        ++info.selectedCount;
    });
    *tail = -1;
}

void MarkType(RunHeader* rh, int32_t type) {
    // Each word holds 32 types: type 2 is bit 2 of word 0. The shift is done unsigned because bit
    // 31 is the sign bit of the stored word.
    if (type >= 0 && type < kTypeMaskBits)
        rh->groupScratch[type >> 5] = static_cast<int32_t>(static_cast<uint32_t>(rh->groupScratch[type >> 5]) | (1u << (type & 31)));
}

void ClearWalk(RunHeader* rh) {
    // With currentLink null, the Next functions return null and a removal does nothing until a new
    // walk begins.
    rh->conditionInfo = nullptr;
    rh->predecessorLink = nullptr;
    rh->currentLink = nullptr;
    rh->conditionMember = nullptr;
}

// The walk enters the selection of the object info at its head.
ObjectRecord* Enter(RunHeader* rh, ObjectInfoRecord& info) {
    rh->conditionInfo = &info;
    // predecessorLink is the address of the link that leads to the current object, and currentLink
    // the address of the object's own link. Holding addresses lets a removal treat the head like
    // any other link.
    rh->predecessorLink = &info.selectionHead;
    ObjectRecord* o = ObjectOfNumber(rh, info.selectionHead);
    rh->currentLink = o ? &o->header.selectionLink : nullptr;
    return o;
}

// The object after the walk's current one in its chain, null at the chain's end.
ObjectRecord* FollowChain(RunHeader* rh) {
    if (!rh->currentLink || *rh->currentLink < 0) return nullptr;
    ObjectRecord* o = ObjectOfNumber(rh, *rh->currentLink);
    if (!o) {
        rh->currentLink = nullptr;
        return nullptr;
    }
    // After a removal currentLink is already the predecessor's link, so this step leaves the
    // predecessor right in that case too.
    rh->predecessorLink = rh->currentLink;
    rh->currentLink = &o->header.selectionLink;
    return o;
}

// Does not build anything: a stale list counts as having nothing selected.
bool HasSelected(const RunHeader* rh, const ObjectInfoRecord& info) {
    return SelectionIsCurrent(rh, info) && info.selectionHead >= 0;
}

// Type -1 stands for every type.
bool OfType(const ObjectInfoRecord& info, int16_t type) { return type == -1 || info.type == type; }

} // namespace

// --- records ---

ObjectInfoRecord* ObjectInfoOfList(RunHeader* rh, int16_t list) {
    if (!rh || !rh->objectInfos || list < 0 || list >= rh->objectInfoCount) return nullptr;
    ObjectInfoRecord* info = &rh->objectInfos[list];
    // A definition of -1 marks a slot that holds no object info; NextObjectOfType also stops at
    // one.
    return info->definition == -1 ? nullptr : info;
}

QualifierRecord* QualifierOfList(RunHeader* rh, int16_t list) {
    // List -1 has every bit set, the qualifier bit included, so it must be ruled out separately.
    if (!rh || list == -1 || !(static_cast<uint16_t>(list) & kQualifierListBit) || !rh->qualifierRecords) return nullptr;
    // The low 15 bits are the position: list 0x8003 looks for position 3. The binary search below
    // relies on the records being sorted by it.
    const int32_t position = static_cast<uint16_t>(list) & 0x7FFF;
    // The records are in list order.
    int32_t low = 0, high = rh->qualifierRecordCount - 1;
    while (low <= high) {
        const int32_t mid = low + (high - low) / 2;
        QualifierRecord& r = rh->qualifierRecords[mid];
        if (r.listPosition == position) return &r;
        if (r.listPosition < position)
            low = mid + 1;
        else
            high = mid - 1;
    }
    return nullptr;
}

ObjectInfoRecord* MemberInfo(RunHeader* rh, const QualifierMember* member) {
    // A negative objectInfo marks the end of a member list; index is the slot in the object infos.
    if (!member || member->objectInfo < 0) return nullptr;
    return ObjectInfoOfList(rh, member->index);
}

ObjectRecord* ObjectOfNumber(RunHeader* rh, int32_t number) {
    if (!rh || number < 0 || number >= rh->objectCapacity || !rh->objectList) return nullptr;
    return rh->objectList[number].object;
}

// Before the first group the counter is 0, as every record's stamp is.
bool SelectionIsCurrent(const RunHeader* rh, const ObjectInfoRecord& info) {
    return rh->eventCounter != 0 && info.selectionStamp == rh->eventCounter;
}

bool TypeMaskHas(const RunHeader* rh, int32_t type) {
    if (type < 0 || type >= kTypeMaskBits) return false;
    return (static_cast<uint32_t>(rh->groupScratch[type >> 5]) >> (type & 31)) & 1u;
}

// --- the condition side ---

ObjectRecord* FirstSelectedObject(int16_t list, int32_t* count) {
    RunHeader* rh = CurrentRunHeader();
    if (count) *count = 0;
    if (!rh) return nullptr;
    // Done before the lookups, so a list that cannot be found leaves no earlier walk to continue.
    ClearWalk(rh);
    if (QualifierRecord* q = QualifierOfList(rh, list)) {
        int32_t total = 0;
        const QualifierMember* first = nullptr;
        for (const QualifierMember* m = q->members; m && m->objectInfo >= 0; ++m) {
            ObjectInfoRecord* info = MemberInfo(rh, m);
            if (!info) continue;
            // Goes on past the first member with objects, because NextSelectedObject skips stale
            // lists instead of building them, and the total needs all counts: members with 3, 0
            // and 2 objects give 5.
            if (!SelectionIsCurrent(rh, *info)) MakeSelection(rh, *info);
            total += info->selectedCount;
            if (!first && info->selectionHead >= 0) first = m;
        }
        if (count) *count = total;
        if (!first) return nullptr;
        // Marks the walk as one over a qualifier; for a plain list it stays null and the walk ends
        // with the chain.
        rh->conditionMember = first;
        return Enter(rh, *MemberInfo(rh, first));
    }
    ObjectInfoRecord* info = ObjectInfoOfList(rh, list);
    if (!info) return nullptr;
    if (!SelectionIsCurrent(rh, *info)) MakeSelection(rh, *info);
    if (count) *count = info->selectedCount;
    return Enter(rh, *info);
}

ObjectRecord* NextSelectedObject() {
    RunHeader* rh = CurrentRunHeader();
    if (!rh || !rh->currentLink) return nullptr;
    // Also right after a removal: currentLink is then the predecessor's link, which already names
    // the following object.
    if (*rh->currentLink >= 0) return FollowChain(rh);
    if (rh->conditionMember) {
        // The chain is used up, so the walk moves to the next member with a current, non-empty
        // list and remembers it for the next change.
        for (const QualifierMember* m = rh->conditionMember + 1; m->objectInfo >= 0; ++m) {
            ObjectInfoRecord* info = MemberInfo(rh, m);
            if (!info || !HasSelected(rh, *info)) continue;
            rh->conditionMember = m;
            return Enter(rh, *info);
        }
    }
    rh->currentLink = nullptr;
    return nullptr;
}

void RemoveCurrentSelectedObject() {
    RunHeader* rh = CurrentRunHeader();
    // Equal links mean the current object was removed already; a second call must not take out its
    // successor.
    if (!rh || !rh->predecessorLink || !rh->currentLink || rh->currentLink == rh->predecessorLink) return;
    *rh->predecessorLink = *rh->currentLink;
    if (rh->conditionInfo && rh->conditionInfo->selectedCount > 0) --rh->conditionInfo->selectedCount;
    // In the chain 7, 4, 2 with 4 current, 7's link now holds 2, and currentLink becomes 7's link,
    // so the next step returns 2. The removed object's own link is left alone.
    rh->currentLink = rh->predecessorLink;
}

void AddObjectToSelection(ObjectRecord* object) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh || !object || !object->header.objectInfo) return;
    ObjectInfoRecord& info = *object->header.objectInfo;
    const int16_t n = object->header.number;
    // A stale list is not filled with all live objects first: the selection starts with this
    // object alone.
    if (!SelectionIsCurrent(rh, info)) {
        info.selectionStamp = rh->eventCounter;
        info.selectionHead = n;
        info.selectedCount = 1;
        object->header.selectionLink = -1;
        return;
    }
    // To the chain's end (an empty slot ends it), unless the object is in it.
    int16_t* link = &info.selectionHead;
    for (int32_t guard = rh->objectCapacity; *link >= 0 && guard-- > 0;) {
        // An object already in the chain is not added twice; doing so would cut the chain after
        // it, since its link is set to -1 below.
        if (*link == n) return;
        ObjectRecord* o = ObjectOfNumber(rh, *link);
        if (!o) break;
        link = &o->header.selectionLink;
    }
    *link = n;
    ++info.selectedCount;
    object->header.selectionLink = -1;
}

intptr_t SelectObjectService(intptr_t, intptr_t, void* object) {
    AddObjectToSelection(static_cast<ObjectRecord*>(object));
    return 0;
}

ObjectRecord* SelectAllOfType(int16_t type, bool wantFirst) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh) return nullptr;
    ForEachInfo(rh, [&](ObjectInfoRecord& info) {
        // Lists that are already current keep what earlier conditions left in them.
        if (OfType(info, type) && !SelectionIsCurrent(rh, info)) MakeSelection(rh, info);
    });
    if (!wantFirst) return nullptr;
    ObjectRecord* first = nullptr;
    ForEachInfo(rh, [&](ObjectInfoRecord& info) {
        // Found without entering the list, so the walk state is untouched and the returned object
        // is not the current one of a walk.
        if (!first && OfType(info, type) && HasSelected(rh, info)) first = ObjectOfNumber(rh, info.selectionHead);
    });
    return first;
}

ObjectRecord* FirstObjectOfType(int16_t type) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh) return nullptr;
    ClearWalk(rh);
    // Remembered for NextObjectOfType, which has no parameter to tell it the type.
    rh->iteratedType = type;
    ForEachInfo(rh, [&](ObjectInfoRecord& info) {
        if (OfType(info, type)) MarkType(rh, info.type);
    });
    // Marks the type even when no object info has it, which the loop above would miss.
    if (type >= 0) MarkType(rh, type);
    SelectAllOfType(type, false);
    ObjectInfoRecord* first = nullptr;
    ForEachInfo(rh, [&](ObjectInfoRecord& info) {
        if (!first && OfType(info, type) && HasSelected(rh, info)) first = &info;
    });
    return first ? Enter(rh, *first) : nullptr;
}

ObjectRecord* NextObjectOfType() {
    RunHeader* rh = CurrentRunHeader();
    if (!rh || !rh->currentLink || !rh->conditionInfo) return nullptr;
    if (*rh->currentLink >= 0) return FollowChain(rh);
    // The slot after the current one, by pointer difference, so conditionInfo has to point into
    // objectInfos.
    const int32_t from = static_cast<int32_t>(rh->conditionInfo - rh->objectInfos) + 1;
    for (int32_t i = from; i < rh->objectInfoCount && rh->objectInfos[i].definition != -1; ++i) {
        ObjectInfoRecord& info = rh->objectInfos[i];
        if (OfType(info, rh->iteratedType) && HasSelected(rh, info)) return Enter(rh, info);
    }
    rh->currentLink = nullptr;
    return nullptr;
}

void SelectOnlyObject(int16_t list, ObjectRecord* object) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh) return;
    // Empties the whole list first, because the object's own info may be in it and is filled again
    // below. With a null object everything in the list stays empty.
    ForEachInfoOfList(rh, list, [&](ObjectInfoRecord& info) { SetEmpty(rh, info); });
    if (!object || !object->header.objectInfo) return;
    ObjectInfoRecord& own = *object->header.objectInfo;
    own.selectionStamp = rh->eventCounter;
    own.selectionHead = object->header.number;
    own.selectedCount = 1;
    object->header.selectionLink = -1;
}

void ClearQualifierSelections(int16_t list) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh) return;
    ForEachInfoOfList(rh, list, [&](ObjectInfoRecord& info) {
        // Only stale lists are emptied; those already current for this event keep their objects.
        if (!SelectionIsCurrent(rh, info)) SetEmpty(rh, info);
    });
}

void DeselectAllActives() {
    RunHeader* rh = CurrentRunHeader();
    if (!rh) return;
    constexpr int16_t kActiveType = 2;
    MarkType(rh, kActiveType);
    ForEachInfo(rh, [&](ObjectInfoRecord& info) {
        if (info.type == kActiveType) SetEmpty(rh, info);
    });
}

void DeselectAllObjects() {
    RunHeader* rh = CurrentRunHeader();
    if (!rh) return;
    // Sets all 32 bits of each word, so TypeMaskHas is true for every type in its range.
    for (int32_t& word : rh->groupScratch) word = -1;
    ForEachInfo(rh, [&](ObjectInfoRecord& info) { SetEmpty(rh, info); });
}

// --- OR groups ---

void SaveOrBranchSelection() {
    RunHeader* rh = CurrentRunHeader();
    if (!rh) return;
    ForEachInfo(rh, [&](ObjectInfoRecord& info) {
        // An info without a current selection is left out of this branch, and its flags do not
        // change.
        if (!SelectionIsCurrent(rh, info)) return;
        // The first branch to save this info in the OR group clears the old flags. Later branches
        // find the stamp equal and only add theirs, which forms the union.
        if (info.orStamp != rh->orCounter) {
            info.orStamp = rh->orCounter;
            ForEachLive(rh, info, [](ObjectRecord* o) { o->header.orFlag = 0; });
        }
        int32_t guard = rh->objectCapacity;
        for (int16_t n = info.selectionHead; n >= 0 && guard-- > 0;) {
            ObjectRecord* o = ObjectOfNumber(rh, n);
            if (!o) break;
            o->header.orFlag = 1;
            n = o->header.selectionLink;
        }
    });
}

void MergeOrSelections() {
    RunHeader* rh = CurrentRunHeader();
    if (!rh) return;
    ForEachInfo(rh, [&](ObjectInfoRecord& info) {
        // An info that no branch saved keeps its selection as it is.
        if (info.orStamp != rh->orCounter) return;
        SetEmpty(rh, info);
        int16_t* tail = &info.selectionHead;
        // Goes through the live chain, so an object picked by several branches appears once and
        // the order is that of the chain. With live objects 7, 4 and 2, branches holding 7, 2 and
        // 4, 2 merge to 7, 4, 2 with a count of 3.
        ForEachLive(rh, info, [&](ObjectRecord* o) {
            if (!o->header.orFlag) return;
            *tail = o->header.number;
            tail = &o->header.selectionLink;
            ++info.selectedCount;
        });
        *tail = -1;
    });
}

} // namespace quillrun
