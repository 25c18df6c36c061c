#include "quillrun/events/action_objects.h"

#include "quillrun/app/base/run_globals.h"

namespace quillrun {

namespace {

constexpr uint16_t kQualifierBit = 0x8000;

ObjectInfoRecord* InfoOf(RunHeader* rh, int16_t list) {
    if (!rh || !rh->objectInfos || list < 0 || (static_cast<uint16_t>(list) & kQualifierBit) ||
        list >= rh->objectInfoCount)
        return nullptr;
    return &rh->objectInfos[list];
}

// The live object in a slot, or null (an empty slot ends a chain).
ObjectRecord* ObjectAt(RunHeader* rh, int32_t number) {
    if (number < 0 || number >= rh->objectCapacity || !rh->objectList) return nullptr;
    return rh->objectList[number].object;
}

// The next object of the chain the iterator follows, -1 at its end.
int32_t Following(RunHeader* rh, const ObjectInfoRecord& info, int32_t number) {
    const ObjectRecord* o = ObjectAt(rh, number);
    if (!o) return -1;
    const int16_t link = info.iterator == kIterateSelection ? o->header.selectionLink : o->header.olderLink;
    return link < 0 ? -1 : link;
}

int32_t FirstLive(const ObjectInfoRecord& info) { return info.firstInstance < 0 ? -1 : info.firstInstance; }

// Before the first group the counter is 0, as every record's stamp is.
bool SelectionCurrent(const RunHeader* rh, const ObjectInfoRecord& info) {
    return rh->eventCounter != 0 && info.selectionStamp == rh->eventCounter;
}

void NoteMore(RunHeader* rh, EventItem item, int32_t more) {
    if (!more) return;
    item.setFlags(item.flags() | kItemRepeat);
    rh->repeatCount = static_cast<uint8_t>(rh->repeatCount + 1);
}

} // namespace

ObjectRecord* FirstActionObjectOfType(int16_t list, int32_t* more) {
    RunHeader* rh = CurrentRunHeader();
    if (more) *more = 0;
    ObjectInfoRecord* info = InfoOf(rh, list);
    if (!info) return nullptr;
    // A list that a strict use found empty still gives an expression (lenient)
    // its objects: the iteration starts again in the lenient mode.
    const bool restart = info->actionStamp == rh->actionCounter && info->iterator == kIterateNone && !rh->strictSelection;
    if (info->actionStamp == rh->actionCounter && !restart) {
        if (info->loopStamp != rh->loopCounter) {
            info->loopStamp = rh->loopCounter;
            switch (info->iterator) {
            case kIterateSelection:
            case kIterateAllObjects:
                if (info->nextObject >= 0 && ObjectAt(rh, info->nextObject)) {
                    info->currentObject = info->nextObject;
                } else {
                    info->currentObject = info->iterator == kIterateSelection ? info->selectionHead : FirstLive(*info);
                    info->moreObjects = 0;
                    info->nextObject = Following(rh, *info, info->currentObject);
                    break;
                }
                info->nextObject = Following(rh, *info, info->currentObject);
                info->moreObjects = info->nextObject >= 0 ? 1 : 0;
                break;
            case kIterateSameObject: break;
            default: info->currentObject = -1; break;
            }
        }
        if (more) *more = info->moreObjects;
        return ObjectAt(rh, info->currentObject);
    }
    info->actionStamp = rh->actionCounter;
    info->loopStamp = rh->loopCounter;
    if (SelectionCurrent(rh, *info) && info->selectionHead >= 0) {
        info->iterator = kIterateSelection;
        info->currentObject = info->selectionHead;
    } else if (rh->strictSelection && SelectionCurrent(rh, *info)) {
        info->iterator = kIterateNone;
        info->currentObject = -1;
        info->moreObjects = 0;
        return nullptr;
    } else {
        info->iterator = kIterateAllObjects;
        info->currentObject = FirstLive(*info);
    }
    if (!ObjectAt(rh, info->currentObject)) {
        info->iterator = kIterateNone;
        info->currentObject = -1;
        info->moreObjects = 0;
        return nullptr;
    }
    info->nextObject = Following(rh, *info, info->currentObject);
    if (info->nextObject < 0) info->iterator = kIterateSameObject;
    info->moreObjects = info->nextObject >= 0 ? 1 : 0;
    if (more) *more = info->moreObjects;
    return ObjectAt(rh, info->currentObject);
}

ObjectRecord* ActionObject(EventItem action) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh) return nullptr;
    rh->strictSelection = 1;
    int32_t more = 0;
    ObjectRecord* object = FirstActionObjectOfType(action.objectList(), &more);
    if (!object) {
        action.setFlags(action.flags() | kItemNoObject);
        return nullptr;
    }
    action.setFlags(action.flags() & static_cast<uint8_t>(~kItemNoObject));
    NoteMore(rh, action, more);
    return object;
}

ObjectRecord* GetParameterObject(EventParameter parameter, EventItem action) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh) return nullptr;
    rh->strictSelection = 1;
    int32_t more = 0;
    ObjectRecord* object = FirstActionObjectOfType(static_cast<int16_t>(LoadLE16(parameter.data())), &more);
    if (!object) {
        action.setFlags(action.flags() | kItemNoObject);
        return nullptr;
    }
    NoteMore(rh, action, more);
    return object;
}

ObjectRecord* GetExpressionObject(const uint8_t* token) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh) return nullptr;
    const int16_t list = static_cast<int16_t>(LoadLE16(token + kTokenHeadSize + 2));
    if (rh->actionLoop) {
        rh->strictSelection = 0;
        return FirstActionObjectOfType(list, nullptr);
    }
    ObjectInfoRecord* info = InfoOf(rh, list);
    if (!info) return nullptr;
    if (SelectionCurrent(rh, *info) && info->selectionHead >= 0) return ObjectAt(rh, info->selectionHead);
    return ObjectAt(rh, FirstLive(*info));
}

} // namespace quillrun
