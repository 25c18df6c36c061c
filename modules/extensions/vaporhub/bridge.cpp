/*
 * Threads per-entry selection chains through the objects' own headers, forwards calls to the
 * runtime's service table, and keeps a linked list of named values in the top application's module
 * user word. The selection calls depend on Attach having supplied a run header; without one they
 * change nothing and report nothing selected. A selection is a head number and count in the
 * object-info entry plus a link in each chosen object, stamped with the event counter so that
 * Filter can tell a current selection from an outdated one. Missing services, records or
 * applications lead to 0 or null rather than a failure.
 */
#include "modules/extensions/vaporhub/bridge.h"

#include <algorithm>
#include <utility>

#include "modules/extensions/vaporhub/kit.h"
#include "modules/extensions/vaporhub/module_state.h"

namespace vaporhub {

namespace {

constexpr int32_t kQualifierBit = 0x8000;
// As a signed 16-bit number this is -32768, so the walks' tests for a negative number also stop on
// it.
constexpr int16_t kNoInstance = static_cast<int16_t>(0x8000);

// Folds only A to Z, so accented or non-Latin letters must match exactly.
char16_t Fold(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// Both names must end at the same place: "Score" equals "score", but "score" does not equal
// "score2".
bool SameName(const char16_t* stored, const std::u16string& name) {
    size_t i = 0;
    for (; stored[i] && i < name.size(); ++i)
        if (Fold(stored[i]) != Fold(name[i])) return false;
    return !stored[i] && i == name.size();
}

// A name as an entry keeps it: at most 255 characters.
std::u16string Kept(const std::u16string& name) {
    // Setting and looking up both cut the name here, so a 300-character name is still found, and
    // two names that differ only after character 255 share one value.
    return name.substr(0, std::min(name.size(), kNamedValueNameLength));
}

} // namespace

// --- the selection ---

void ObjectSelection::Attach(Extension* extension, RunHeader* rh) {
    // These are borrowed pointers. The methods below read the lists through runHeader on each
    // call, while the copied list pointers stay as they were at this moment.
    owner = extension;
    runHeader = rh;
    objectList = rh ? rh->objectList : nullptr;
    objectInfos = rh ? rh->objectInfos : nullptr;
    qualifierLists = rh ? rh->qualifierLists : nullptr;
}

ObjectInfoRecord* ObjectSelection::Entry(int32_t number) const {
    if (!runHeader || !runHeader->objectInfos || number < 0 || number >= runHeader->objectInfoCount) return nullptr;
    return &runHeader->objectInfos[number];
}

ObjectRecord* ObjectSelection::ObjectOf(int32_t number) const {
    if (!runHeader || !runHeader->objectList || number < 0 || number >= runHeader->objectCapacity) return nullptr;
    return runHeader->objectList[number].object;
}

const QualifierMember* ObjectSelection::Members(int32_t number) const {
    if (!runHeader || !runHeader->qualifierLists || !(number & kQualifierBit)) return nullptr;
    // 0x8004, for example, means position 4. The result points into the middle of the shared
    // array, so callers walk on until a negative objectInfo.
    const int32_t position = number & 0x7FFF;
    if (runHeader->frame && position >= runHeader->frame->qualifierListsSize) return nullptr;
    return runHeader->qualifierLists + position;
}

int32_t ObjectSelection::InfoIndex(const ObjectRecord* object) const {
    if (!object || !runHeader || !runHeader->objectInfos || !object->header.objectInfo) return -1;
    // The entry number is recovered from the pointer's distance to the start of the array. The -1
    // given for anything outside it is rejected by Entry, so callers can pass the result straight
    // on.
    const ptrdiff_t index = object->header.objectInfo - runHeader->objectInfos;
    return index >= 0 && index < runHeader->objectInfoCount ? static_cast<int32_t>(index) : -1;
}

void ObjectSelection::SelectAll(int32_t number) const {
    ObjectInfoRecord* info = Entry(number);
    if (!info) return;
    // link holds the place where the next number goes: first the entry's head, then the link of
    // the object just added. For live objects 7 and then 3, the head becomes 7, object 7 links to
    // 3, object 3 to -1, and the count is 2.
    int16_t* link = &info->selectionHead;
    int32_t count = 0;
    // The chain of live objects, newest first; never longer than the list.
    for (int16_t n = info->firstInstance; n != kNoInstance && n >= 0 && count < runHeader->objectCapacity;) {
        ObjectRecord* o = ObjectOf(n);
        if (!o) break;
        *link = o->header.number;
        link = &o->header.selectionLink;
        ++count;
        n = o->header.olderLink;
    }
    *link = -1;
    info->selectedCount = count;
    // Marks the selection as made for the current event, so Filter narrows it instead of selecting
    // everything again.
    info->selectionStamp = runHeader->eventCounter;
}

void ObjectSelection::SelectNone(int32_t number) const {
    if (ObjectInfoRecord* info = Entry(number)) {
        info->selectedCount = 0;
        info->selectionHead = -1;
        // The stamp matters even for an empty selection: with an old one, the next Filter would
        // call SelectAll and bring every object back.
        info->selectionStamp = runHeader->eventCounter;
    }
}

void ObjectSelection::SelectOne(ObjectRecord* object) const { SelectList(&object, 1); }

void ObjectSelection::SelectList(ObjectRecord* const* objects, size_t count) const {
    // The first object decides the entry, so a null there leaves the selection untouched; later
    // nulls are merely skipped.
    if (!objects || !count || !objects[0]) return;
    ObjectInfoRecord* info = Entry(InfoIndex(objects[0]));
    if (!info) return;
    int16_t* link = &info->selectionHead;
    int32_t selected = 0;
    // Each object has a single selection link, so it may appear only once in the array; a repeat
    // would be counted twice and could cut the chain short.
    for (size_t i = 0; i < count; ++i) {
        if (!objects[i]) continue;
        *link = objects[i]->header.number;
        link = &objects[i]->header.selectionLink;
        ++selected;
    }
    *link = -1;
    info->selectedCount = selected;
    info->selectionStamp = runHeader->eventCounter;
}

int32_t ObjectSelection::NumberSelected(int32_t number) const {
    if (number & kQualifierBit) {
        int32_t sum = 0;
        // The member's index, not its objectInfo, is the entry number; objectInfo serves here only
        // as the end mark.
        for (const QualifierMember* m = Members(number); m && m->objectInfo >= 0; ++m)
            if (const ObjectInfoRecord* info = Entry(m->index)) sum += info->selectedCount;
        return sum;
    }
    const ObjectInfoRecord* info = Entry(number);
    return info ? info->selectedCount : 0;
}

bool ObjectSelection::IsOfType(const ObjectRecord* object, int32_t number) const {
    const int32_t index = InfoIndex(object);
    if (index < 0) return false;
    if (!(number & kQualifierBit)) return index == number;
    for (const QualifierMember* m = Members(number); m && m->objectInfo >= 0; ++m)
        if (m->index == index) return true;
    return false;
}

bool ObjectSelection::Filter(int32_t number, bool inverted, Test test, void* context) const {
    if (number & kQualifierBit) return inverted;  // left unchanged: as if none was kept
    ObjectInfoRecord* info = Entry(number);
    if (!info || !test) return false;
    // The first filter of an event starts from all live objects, and later ones narrow what the
    // earlier ones kept.
    if (info->selectionStamp != runHeader->eventCounter) SelectAll(number);
    if (info->selectedCount <= 0 || info->selectionHead < 0) return false;
    int16_t* link = &info->selectionHead;
    int32_t kept = 0;
    // Bounds the walk by the list's capacity, so a chain that loops back on itself still ends.
    int32_t guard = runHeader->objectCapacity;
    for (int16_t n = info->selectionHead; n >= 0 && guard-- > 0;) {
        ObjectRecord* o = ObjectOf(n);
        if (!o) break;
        // The next number is read before the test runs and before this object's link can be
        // rewritten, so relinking does not disturb the walk.
        n = o->header.selectionLink;
        if (test(context, o) != inverted) {
            *link = o->header.number;
            link = &o->header.selectionLink;
            ++kept;
        }
    }
    *link = -1;
    info->selectedCount = kept;
    // With five selected and two passing, a plain call keeps two and returns true; an inverted
    // call keeps the other three and returns false. Past the early exits, inverted is therefore
    // true only when every object passed.
    return (kept > 0) != inverted;
}

// --- the services ---

RunHeaderServiceTable* RuntimeBridge::Services() const {
    return record && record->header.runHeader ? &record->header.runHeader->serviceTable : nullptr;
}

char16_t* RuntimeBridge::AllocRuntimeString(size_t n) const {
    RunHeaderServiceTable* s = Services();
    if (!s || !s->ServiceAllocString) return nullptr;
    // The service takes bytes, two per UTF-16 character: 10 characters ask for 20. A caller that
    // needs a terminator must count it in n.
    return static_cast<char16_t*>(
        s->ServiceAllocString(reinterpret_cast<intptr_t>(record), 0, static_cast<intptr_t>(2 * n)));
}

// The events run inside this call, so whatever they read must be stored beforehand. A 0 may also
// mean that the service is absent.
intptr_t RuntimeBridge::RaiseConditionNow(int32_t n) const {
    RunHeaderServiceTable* s = Services();
    return s && s->RaiseModuleCondition ? s->RaiseModuleCondition(record, n, 0) : 0;
}

intptr_t RuntimeBridge::QueueCondition(int32_t n) const {
    RunHeaderServiceTable* s = Services();
    return s && s->QueueModuleCondition ? s->QueueModuleCondition(record, n, 0) : 0;
}

// Expands to a whole function body. The call argument is unused and left empty; an absent table or
// slot gives 0, which callers cannot tell from a service that returned 0.
#define VAPORHUB_FORWARD(call, slot, ...)                                  \
    RunHeaderServiceTable* s = Services();                                 \
    return s && s->slot ? s->slot(__VA_ARGS__) : 0;

intptr_t RuntimeBridge::SetObjectRoutine() const { VAPORHUB_FORWARD(, SetObjectRoutine, record, 0, 0) }
intptr_t RuntimeBridge::Pause() const { VAPORHUB_FORWARD(, ServicePause, reinterpret_cast<intptr_t>(record), 0, 0) }
intptr_t RuntimeBridge::Resume() const { VAPORHUB_FORWARD(, ServiceResume, reinterpret_cast<intptr_t>(record), 0, 0) }
intptr_t RuntimeBridge::RequestBackgroundRedraw() const { VAPORHUB_FORWARD(, RequestBackgroundRedraw, record, 0, 0) }
// The kind and buffer go to the service unchecked, so the caller must supply both correctly.
intptr_t RuntimeBridge::GetApplicationPath(int32_t kind, void* buffer) const {
    VAPORHUB_FORWARD(, ServiceGetApplicationPath, record, kind, buffer)
}
intptr_t RuntimeBridge::CallObjectRoutine() const { VAPORHUB_FORWARD(, ServiceCallObjectRoutine, record, 0, 0) }
intptr_t RuntimeBridge::PushObjectEvent() const { VAPORHUB_FORWARD(, PushObjectEvent, record, 0, 0) }
intptr_t RuntimeBridge::RunProgram(const void* request) const {
    VAPORHUB_FORWARD(, RunProgramCallback, reinterpret_cast<intptr_t>(record), 0, request)
}
intptr_t RuntimeBridge::Service235(intptr_t word) const {
    VAPORHUB_FORWARD(, RunServiceReturnZero235, reinterpret_cast<intptr_t>(record), 0, word)
}
intptr_t RuntimeBridge::Service236(intptr_t word) const {
    VAPORHUB_FORWARD(, RunServiceReturnZero236, reinterpret_cast<intptr_t>(record), 0, word)
}
intptr_t RuntimeBridge::MovementRequest(intptr_t code, intptr_t argument) const {
    VAPORHUB_FORWARD(, MovementRequestService, record, code, argument)
}
intptr_t RuntimeBridge::SetObjectPosition(intptr_t x, intptr_t y) const {
    VAPORHUB_FORWARD(, SetObjectPositionService, record, x, y)
}
intptr_t RuntimeBridge::CreateRoutineTablesObject() const {
    VAPORHUB_FORWARD(, CreateRoutineTablesObject, reinterpret_cast<intptr_t>(record), 0, 0)
}
#undef VAPORHUB_FORWARD

// --- named values ---

ApplicationRecord* RuntimeBridge::TopApplication() const {
    // The object's own run header comes first; the kit's current application is used only when
    // there is no record or header to ask.
    ApplicationRecord* app = record && record->header.runHeader ? record->header.runHeader->application : nullptr;
    if (!app) {
        ExtensionKit* kit = Kit();
        app = kit && kit->services ? kit->services->currentApplication : nullptr;
    }
    // Each application's parent, to the top; never more steps than a chain
    // of distinct applications could take.
    for (int guard = 0; app && app->parent && guard < 4096; ++guard) app = app->parent;
    return app;
}

namespace {

RuntimeServices* ServicesOf(ObjectRecord* record) {
    if (record && record->header.runHeader && record->header.runHeader->services) return record->header.runHeader->services;
    ExtensionKit* kit = Kit();
    return kit ? kit->services : nullptr;
}

} // namespace

int32_t RuntimeBridge::GetNamedValue(const std::u16string& name) const {
    RuntimeServices* services = ServicesOf(record);
    ApplicationRecord* top = TopApplication();
    if (!services || !services->getModuleUserWord || !top) return 0;
    const std::u16string kept = Kept(name);
    // The user word holds the list's head as an integer, and 0 means that no name was set yet. An
    // unknown name and a stored 0 both read as 0.
    auto* entry = reinterpret_cast<NamedValue*>(services->getModuleUserWord(top, Module().instance));
    for (; entry; entry = entry->next)
        if (SameName(entry->name, kept)) return entry->value;
    return 0;
}

void RuntimeBridge::SetNamedValue(const std::u16string& name, int32_t value) const {
    RuntimeServices* services = ServicesOf(record);
    ApplicationRecord* top = TopApplication();
    if (!services || !services->getModuleUserWord || !services->setModuleUserWord || !top) return;
    const std::u16string kept = Kept(name);
    auto* head = reinterpret_cast<NamedValue*>(services->getModuleUserWord(top, Module().instance));
    NamedValue* last = nullptr;
    for (NamedValue* entry = head; entry; entry = entry->next) {
        if (SameName(entry->name, kept)) {
            entry->value = value;
            return;
        }
        last = entry;
    }
    // Zero-initialising leaves next null and the name terminated, since at most 255 of its 256
    // characters are copied over.
    auto* added = new NamedValue{};
    std::copy(kept.begin(), kept.end(), added->name);
    added->value = value;
    // New entries go at the tail, so the head never changes and the user word is written only for
    // the first name.
    if (last) {
        last->next = added;
        return;
    }
    services->setModuleUserWord(top, Module().instance, reinterpret_cast<intptr_t>(added));
    // Only heads are recorded, once per list, because FreeNamedValues reaches the remaining
    // entries through next.
    Module().namedValueLists.push_back(added);
}

void FreeNamedValues() {
    for (NamedValue* head : Module().namedValueLists)
        while (head) delete std::exchange(head, head->next);
    Module().namedValueLists.clear();
}

ObjectRecord* RuntimeBridge::ObjectFromFixedValue(uint32_t value) const {
    RunHeader* rh = record ? record->header.runHeader : nullptr;
    const int32_t number = static_cast<int32_t>(value & 0xFFFF);
    if (!rh || !rh->objectList || number >= rh->objectCapacity) return nullptr;
    ObjectRecord* object = rh->objectList[number].object;
    if (!object) return nullptr;
    // The creation count guards against a reused slot: 0x00030005 means object 5 with count 3, and
    // if slot 5 now holds an object with count 4, the result is null.
    const uint32_t fixed = static_cast<uint16_t>(object->header.number) | static_cast<uint32_t>(object->header.creationId) << 16;
    return fixed == value ? object : nullptr;
}

void RuntimeBridge::SetAngle(ObjectRecord* object, float angle) const {
    // The angle lives in the extended part, so an object without that flag is left as it is.
    if (object && (object->header.flags & kObjectExtendedHeader)) object->extended.angle = angle;
}

} // namespace vaporhub
