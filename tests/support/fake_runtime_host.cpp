/*
 * Stands in for the runtime by wiring its records to one another and filling the service words
 * with functions that log their calls in the host's lists. The constructor does the wiring, after
 * which a test adds objects, queues parameters, lets the code under test call the services and
 * reads the lists. The service words carry no host pointer, so they find the host through two
 * statics that the constructor sets and the destructor clears. The records hold raw pointers into
 * the host's own members, which is why those must keep their place while the host lives.
 */
#include "tests/support/fake_runtime_host.h"

#include <cstring>

#include "quillcore/media/pictures/filter_manager.h"

namespace quilltest {

using namespace quillrun;

FakeRuntimeHost* FakeRuntimeHost::current_ = nullptr;

namespace {

intptr_t GetUserWord(ApplicationRecord* app, void* instance);
intptr_t SetUserWord(ApplicationRecord* app, void* instance, intptr_t value);
intptr_t CallFunction(RuntimeServices* object, int32_t code, intptr_t a, intptr_t b, intptr_t c);

// The functions in this unnamed namespace cannot reach the private current_, so the same host is
// kept here a second time.
FakeRuntimeHost*& Host() {
    static FakeRuntimeHost* host = nullptr;
    return host;
}

// Looks up with find so that reading an unknown word answers 0 without adding an entry to
// userWords.
intptr_t GetUserWord(ApplicationRecord* app, void* instance) {
    auto& words = Host()->userWords;
    const auto found = words.find({app, instance});
    return found == words.end() ? 0 : found->second;
}

// The first write for a pair creates its word as 0, so it returns 0 as the previous value.
intptr_t SetUserWord(ApplicationRecord* app, void* instance, intptr_t value) {
    intptr_t& word = Host()->userWords[{app, instance}];
    const intptr_t previous = word;
    word = value;
    return previous;
}

// Code 7 (an object's property) and code 18 (the edit data as object) answer
// 0, as the runtime's do, unless the test answers; every call is recorded.
intptr_t CallFunction(RuntimeServices* object, int32_t code, intptr_t a, intptr_t b, intptr_t c) {
    // Logged before the test's handler runs, so the handler already finds its own call in
    // runtimeCalls.
    Host()->runtimeCalls.emplace_back(code, reinterpret_cast<intptr_t>(object));
    return Host()->onCallFunction ? Host()->onCallFunction(object, code, a, b, c) : 0;
}

} // namespace

// The constant 0 lets a service word return this call directly as its answer.
intptr_t FakeRuntimeHost::Record(int slot, intptr_t a, intptr_t b, intptr_t c) {
    current_->calls.push_back({slot, a, b, c});
    return 0;
}

// The fetch is logged even when the queue is empty. With 5 and 9 queued, three fetches get 5, 9
// and 0, whichever of the slots they come through.
intptr_t FakeRuntimeHost::Serve(int slot, intptr_t kind) {
    current_->fetched.push_back({slot, kind});
    if (current_->parameters.empty()) return 0;
    const intptr_t value = current_->parameters.front();
    current_->parameters.pop_front();
    return value;
}

// The run header keeps the data pointers of objectInfos and objectList, so neither vector may be
// resized afterwards.
FakeRuntimeHost::FakeRuntimeHost(int32_t objectInfoCount, int32_t objectCapacity)
    : objectInfos(static_cast<size_t>(objectInfoCount)), objectList(static_cast<size_t>(objectCapacity)) {
    current_ = this;
    Host() = this;
    top.aboutText = aboutText_.data();
    child.parent = &top;
    services.currentApplication = &child;
    services.getModuleUserWord = GetUserWord;
    services.setModuleUserWord = SetUserWord;
    services.callFunction = CallFunction;

    runHeader = new RunHeader{};
    runHeader->application = &child;
    runHeader->frame = &frame;
    runHeader->services = &services;
    runHeader->objectInfos = objectInfos.data();
    runHeader->objectInfoCount = objectInfoCount;
    runHeader->objectList = objectList.data();
    runHeader->objectCapacity = objectCapacity;
    runHeader->eventCounter = 1;
    frame.runHeader = runHeader;
    services.currentFrame = &frame;
    services.currentRunHeader = runHeader;
    // As int16_t, 0x8000 is -32768, and a negative firstInstance means that no object of this info
    // exists yet. AddObject relies on that sign.
    for (size_t i = 0; i < objectInfos.size(); ++i) {
        ObjectInfoRecord& info = objectInfos[i];
        info.definition = static_cast<int16_t>(i);
        info.firstInstance = static_cast<int16_t>(0x8000);
        info.selectionHead = -1;
    }

    // The lambdas capture nothing and go through current_. The number each passes to Record is the
    // slot that tests look for in calls.
    RunHeaderServiceTable& s = runHeader->serviceTable;
    s.SetObjectRoutine = [](ObjectRecord* o, intptr_t a, intptr_t b) { return Record(215, reinterpret_cast<intptr_t>(o), a, b); };
    s.RaiseModuleCondition = [](void* o, intptr_t n, intptr_t p) {
        Record(216, reinterpret_cast<intptr_t>(o), n, p);
        // Logged before the handler runs, so the handler sees n in raised. It runs inside this
        // call, and services it uses appear in calls after this entry.
        current_->raised.push_back(static_cast<int32_t>(n));
        if (current_->onCondition) current_->onCondition(static_cast<int32_t>(n));
        return intptr_t{0};
    };
    s.QueueModuleCondition = [](void* o, intptr_t n, intptr_t p) {
        Record(217, reinterpret_cast<intptr_t>(o), n, p);
        current_->queued.push_back(static_cast<int32_t>(n));
        return intptr_t{0};
    };
    s.ServiceAllocString = [](intptr_t a, intptr_t b, intptr_t size) -> void* {
        Record(218, a, b, size);
        if (size < 0) return nullptr;
        // The size is in bytes and a char16_t takes 2, with one unit added for the terminator: 10
        // bytes give 6 units and 0 bytes give 1. The units start as zeros. Each string has its own
        // allocation, so earlier pointers stay valid as strings_ grows.
        const size_t units = static_cast<size_t>(size) / 2 + 1;
        current_->strings_.emplace_back(new char16_t[units]());
        return current_->strings_.back().get();
    };
    // A fetch shows up in two lists: Record adds the whole call to calls, and Serve adds slot and
    // kind to fetched.
    s.GetFirstExpressionParameter = [](void* o, intptr_t kind, intptr_t p) {
        Record(219, reinterpret_cast<intptr_t>(o), kind, p);
        return Serve(219, kind);
    };
    s.GetNextExpressionParameter = [](void* o, intptr_t kind, intptr_t p) {
        Record(220, reinterpret_cast<intptr_t>(o), kind, p);
        return Serve(220, kind);
    };
    s.GetNextRoutineParameter = [](void* o, intptr_t kind, intptr_t p) {
        Record(232, reinterpret_cast<intptr_t>(o), kind, p);
        return Serve(232, kind);
    };
    s.ServicePause = [](intptr_t a, intptr_t b, intptr_t c) { return Record(222, a, b, c); };
    s.ServiceResume = [](intptr_t a, intptr_t b, intptr_t c) { return Record(223, a, b, c); };
    s.RequestBackgroundRedraw = [](ObjectRecord* o, intptr_t a, intptr_t b) { return Record(224, reinterpret_cast<intptr_t>(o), a, b); };
    s.ServiceGetApplicationPath = [](ObjectRecord* o, intptr_t kind, void* text) {
        return Record(225, reinterpret_cast<intptr_t>(o), kind, reinterpret_cast<intptr_t>(text));
    };
    s.ServiceCallObjectRoutine = [](ObjectRecord* o, intptr_t a, intptr_t b) { return Record(227, reinterpret_cast<intptr_t>(o), a, b); };
    s.PushObjectEvent = [](ObjectRecord* o, intptr_t a, intptr_t b) { return Record(228, reinterpret_cast<intptr_t>(o), a, b); };
    s.RunProgramCallback = [](intptr_t a, intptr_t b, const void* r) { return Record(230, a, b, reinterpret_cast<intptr_t>(r)); };
    s.RunServiceReturnZero235 = [](intptr_t a, intptr_t b, intptr_t c) { return Record(235, a, b, c); };
    s.RunServiceReturnZero236 = [](intptr_t a, intptr_t b, intptr_t c) { return Record(236, a, b, c); };
    s.MovementRequestService = [](ObjectRecord* o, intptr_t a, intptr_t b) { return Record(237, reinterpret_cast<intptr_t>(o), a, b); };
    s.SetObjectPositionService = [](ObjectRecord* o, intptr_t a, intptr_t b) { return Record(238, reinterpret_cast<intptr_t>(o), a, b); };
    s.CreateRoutineTablesObject = [](intptr_t a, intptr_t b, intptr_t c) { return Record(239, a, b, c); };
}

FakeRuntimeHost::~FakeRuntimeHost() {
    // Covers any filter manager found in the services, whether LoadImageFilters created it or a
    // test put it there. The filters are freed while the manager is still held.
    if (services.imageFilters) {
        services.imageFilters->FreeFilters();
        services.imageFilters->ReleaseObject();
    }
    delete runHeader;
    current_ = nullptr;
    Host() = nullptr;
}

// Takes the lowest free number in the object list. Besides a full list, a size below
// sizeof(ObjectRecord) or an object info out of range also gives null, before anything has been
// changed.
ObjectRecord* FakeRuntimeHost::AddObject(int16_t objectInfo, uint32_t size) {
    int32_t number = 0;
    while (number < static_cast<int32_t>(objectList.size()) && objectList[static_cast<size_t>(number)].object) ++number;
    if (number == static_cast<int32_t>(objectList.size()) || size < sizeof(ObjectRecord) || objectInfo < 0 ||
        objectInfo >= static_cast<int16_t>(objectInfos.size()))
        return nullptr;
    // records_ owns the memory, so an object stays readable until the host is destroyed, even if
    // its list entry is cleared.
    records_.emplace_back(new uint8_t[size]());
    auto* object = reinterpret_cast<ObjectRecord*>(records_.back().get());
    ObjectInfoRecord& info = objectInfos[static_cast<size_t>(objectInfo)];
    ObjectHeader& h = object->header;
    h.number = static_cast<int16_t>(number);
    h.selectionLink = -1;
    h.recordSize = size;
    h.runHeader = runHeader;
    h.self = object;
    h.creationId = ++creationCounter_;
    h.objectInfo = &info;
    h.typeDataOffset = sizeof(ObjectRecord);
    // Links the object in as the newest of its info. For info 2, object 0 gets olderLink -32768
    // and newerLink 0x8002, the info's number with the top bit set to mark the end. When object 1
    // follows, its olderLink is 0, and object 0's newerLink becomes 1.
    h.olderLink = info.firstInstance;
    h.newerLink = static_cast<int16_t>(objectInfo | 0x8000);
    if (ObjectRecord* newest = info.firstInstance >= 0 ? objectList[static_cast<size_t>(info.firstInstance)].object : nullptr)
        newest->header.newerLink = h.number;
    // Must come after the links above, which still need the previous newest number.
    info.firstInstance = h.number;
    ++info.instanceCount;
    objectList[static_cast<size_t>(number)].object = object;
    ++runHeader->objectCount;
    return object;
}

// The frame's size counts entries, including the ones that end a list. A second call replaces the
// storage, so pointers into the earlier lists become invalid.
void FakeRuntimeHost::SetQualifierLists(std::vector<QualifierMember> members) {
    qualifiers_ = std::move(members);
    runHeader->qualifierLists = qualifiers_.data();
    frame.qualifierListsSize = static_cast<int32_t>(qualifiers_.size());
}

bool FakeRuntimeHost::LoadImageFilters(const std::u16string& folder) {
    // Later calls reuse the manager. True means that a manager exists; it does not tell whether
    // the folder held any filters.
    if (!services.imageFilters) services.imageFilters = CreateImageFilterMgr();
    if (!services.imageFilters) return false;
    services.imageFilters->LoadImageFilters(folder.c_str(), 0);
    return true;
}

// Pointers handed out by slot 218 are invalid from here on, and liveStrings() is 0 again.
void FakeRuntimeHost::EndTick() { strings_.clear(); }

} // namespace quilltest
