// Object instances and the object list: creation and its failures, the walk,
// the destroy queue with the last-instance event, chains, alterable data,
// random numbers, deferred calls and calls over all objects.
#include "tests/run/objects/object_fixture.h"
#include "quillrun/objects/object_types.h"
#include "platform/window/window_constants.h"
#include "platform/window/window_input.h"
#include "quillrun/app/base/extension_api.h"
#include "quillrun/app/run/control_windows.h"
#include "quillrun/app/run/run_control.h"

namespace {

using namespace objtest;
namespace msg = plat::msg;

TEST_F(ObjectsTest, CreationFillsTheRecordFromItsDefinitionAndItem) {
    const int32_t n = Create(kActive);
    // With an empty list the first free slot is 0, and the creation counter starts at 0, so the
    // first id below is 1.
    ASSERT_EQ(n, 0);
    ObjectRecord* o = At(0);
    const ObjectHeader& h = o->header;
    EXPECT_EQ(h.self, o);
    EXPECT_EQ(h.runHeader, &rh_);
    EXPECT_EQ(h.type, 2);
    EXPECT_EQ(h.creationId, 1);
    EXPECT_EQ(h.identifier, 0x1000u);
    EXPECT_EQ(h.x, 10);
    EXPECT_EQ(h.y, 20);
    EXPECT_EQ(h.frameItem, 0);
    EXPECT_EQ(h.objectInfo, &infos_[kActive]);
    // kObjectNeedsCollisions is set on this record, as the last check shows, but has no part in
    // the layout, so it is masked out before the size is worked out again from the flags.
    EXPECT_EQ(h.recordSize, ObjectBlocksEnd(h.flags & ~kObjectNeedsCollisions));
    EXPECT_EQ(h.recordSize % 8, 0u);
    EXPECT_EQ(o->extended.scaleX, 1.0f);
    EXPECT_EQ(o->extended.movementType, -1);
    // Blocks in order, each after the last.
    EXPECT_GE(o->extended.animationOffset, sizeof(ObjectRecord));
    // Compared with "at least" because the blocks may be padded for alignment; what must hold is
    // that no block starts inside the one before it.
    EXPECT_GE(o->extended.spriteOffset, o->extended.animationOffset + sizeof(AnimationBlock));
    EXPECT_GE(h.valuesOffset, o->extended.spriteOffset + sizeof(SpriteBlock));
    EXPECT_LE(h.valuesOffset + sizeof(AlterableValuesBlock), h.recordSize);
    EXPECT_EQ(SpriteBlockOf(o)->zOrder, 1);
    EXPECT_EQ(layer_.objectCount, 1);
    EXPECT_EQ(rh_.objectCount, 1);
    EXPECT_EQ(rh_.tabStopCount, 1u);  // flag 0x40
    // Type 2 is built in and has no module whose HandleRunObject could be called, hence the tick
    // without a handler.
    EXPECT_EQ(list_[0].tick, &TickObjectNoHandler);
    // The info's preference word 0x100 keeps it active and tested.
    EXPECT_TRUE(h.flags & kObjectNeedsCollisions);
}

// A record's size by its type: a built-in type's size routine, the module's
// answer in 16 bits (never less than the runtime's blocks take), 0 for a type
// that has none.
TEST_F(ObjectsTest, RecordSizeByType) {
    // Must equal the flags SetUp gives kActive, since the expected size is worked out from this
    // copy.
    constexpr uint32_t kActiveFlags = 0x20 | 0x200 | 0x100 | 0x40;
    struct Case {
        const char* what;
        int16_t type;
        int16_t definition;
        intptr_t moduleSize;
        uint32_t size;
    };
    // The module's answer is cut to 16 bits: 0x10000 + 4096 becomes 4096. An answer of 8 is below
    // what the runtime's blocks take and is raised to their end, while 0 is not raised and means
    // no size at all. Type 33 finds no module because the fixture registers only slot 0, type 32.
    const Case cases[] = {
        {"active object", 2, kActive, 0, ObjectBlocksEnd(kActiveFlags)},
        {"counter", 7, kBackdrop, 0, ObjectBlocksEnd(0x2) + kStaticTypeDataSize},
        {"backdrop", 1, kBackdrop, 0, 0},
        {"module's size", 32, kOwnerDrawn, 4096, 4096},
        {"module's size in 16 bits", 32, kOwnerDrawn, 0x10000 + 4096, 4096},
        {"module's size below the blocks", 32, kOwnerDrawn, 8, ObjectBlocksEnd(0x200)},
        {"module without a size", 32, kOwnerDrawn, 0, 0},
        {"type without a module", 33, kOwnerDrawn, 4096, 0},
    };
    for (const Case& c : cases) {
        Script().size = c.moduleSize;
        EXPECT_EQ(GetObjectRecordSize(c.type, c.definition), static_cast<int32_t>(c.size)) << c.what;
    }
}

TEST_F(ObjectsTest, FailedCreationsLeaveNothing) {
    // The arrange step is a plain function pointer, so its lambdas capture nothing and get the
    // fixture as a parameter.
    struct Case {
        const char* what;
        void (*arrange)(ObjectsTest&);
        int32_t definition;
        int32_t slot;
    };
    const Case cases[] = {
        {"unknown definition", [](ObjectsTest&) {}, 9, -1},
        {"backdrop type has no size", [](ObjectsTest& t) { t.app_->definitions[kBackdrop]->type = 0; }, kBackdrop, -1},
        {"module size 0", [](ObjectsTest& t) { t.ext_.GetRunObjectDataSize = nullptr; }, kOwnerDrawn, -1},
        {"no CreateRunObject", [](ObjectsTest& t) { t.ext_.CreateRunObject = nullptr; }, kOwnerDrawn, -1},
        {"occupied slot", [](ObjectsTest& t) { t.Create(kActive, 5); }, kActive, 5},
        {"slot beyond the list", [](ObjectsTest&) {}, kActive, kCapacity},
        {"full list", [](ObjectsTest& t) { for (int i = 0; i < kCapacity; ++i) t.Create(kActive); }, kActive, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case spoils something different, such as an entry point, a definition's type or the
        // free slots, so the fixture is rebuilt in between. The framework's own SetUp and TearDown
        // calls still pair up around the loop.
        TearDown();
        SetUp();
        // Has to follow SetUp, which resets the script and with it the size.
        Script().size = 4096;
        c.arrange(*this);
        // Taken after the arrange step, which may create objects itself: the full-list case starts
        // from eight. SetUp also leaves the layer's object count and the creation counter as they
        // are, so only a comparison with these values is meaningful.
        const int32_t count = rh_.objectCount, occupied = Occupied(), z = layer_.objectCount;
        const uint16_t counter = rh_.creationCounter;
        EXPECT_EQ(Create(c.definition, c.slot), -1);
        EXPECT_EQ(rh_.objectCount, count);
        EXPECT_EQ(Occupied(), occupied);
        EXPECT_EQ(layer_.objectCount, z);
        // A failed creation must not use up an id either.
        EXPECT_EQ(rh_.creationCounter, counter);
    }
}

TEST_F(ObjectsTest, AFailingCreateRoutineUndoesOnlyItsOwnWalkCount) {
    Script().size = 2048;
    // A nonzero answer from CreateRunObject makes the creation fail after the record is already in
    // the list. The active object in slot 3 is a built-in type and is not affected.
    Script().createResult = 1;
    Create(kActive, 3);
    for (int32_t walkSlot : {1, 5}) {  // the new object goes behind the walk's slot, then before it
        SCOPED_TRACE(walkSlot);
        // With the walk at slot 1, a new object in slot 4 is still ahead and gets counted in
        // countAdjustment, so the failure must take that count back. With the walk at slot 5, slot
        // 2 has been passed and nothing was counted; taking one back there would leave -1 and end
        // the walk early.
        rh_.currentEntry = &list_[walkSlot];
        rh_.countAdjustment = 0;
        Script().calls.clear();
        EXPECT_EQ(Create(kOwnerDrawn, walkSlot == 1 ? 4 : 2), -1);
        EXPECT_EQ(rh_.countAdjustment, 0);
        // The half-made object is killed fast and its slot is free again.
        ASSERT_EQ(Script().calls.size(), 2u);
        // The last character of the "destroy" line is the fast argument.
        EXPECT_EQ(Script().calls[1].substr(Script().calls[1].size() - 1), "1");
        EXPECT_EQ(Occupied(), 1);
        EXPECT_EQ(rh_.objectCount, 1);
        EXPECT_EQ(infos_[kOwnerDrawn].instanceCount, 0);
    }
    rh_.currentEntry = nullptr;
}

TEST_F(ObjectsTest, CreationIdsSkipZeroOnWrap) {
    // Two steps from the wrap: the first object gets 65535, and the second would get 0 but gets 1.
    // Zero is kept free because a destroyed object that still holds its slot carries creation id
    // 0.
    rh_.creationCounter = 65534;
    Create(kActive);
    Create(kActive);
    EXPECT_EQ(At(0)->header.creationId, 65535);
    EXPECT_EQ(At(1)->header.creationId, 1);
}

TEST_F(ObjectsTest, ChainsHoldTheNewestFirst) {
    // The slots fill in order, so the chain reads 2, 1, 0 from newest to oldest. olderLink leads
    // towards the tail and newerLink towards the head.
    for (int i = 0; i < 3; ++i) Create(kActive);
    ObjectInfoRecord& info = infos_[kActive];
    EXPECT_EQ(info.firstInstance, 2);
    EXPECT_EQ(info.instanceCount, 3);
    EXPECT_EQ(At(2)->header.olderLink, 1);
    EXPECT_EQ(At(1)->header.olderLink, 0);
    EXPECT_EQ(At(0)->header.olderLink, static_cast<int16_t>(0x8000));
    // The head has no newer neighbour, so its link names the object info with the top bit set,
    // which tells it apart from a slot number.
    EXPECT_EQ(At(2)->header.newerLink, static_cast<int16_t>(kActive | 0x8000));  // the head's tag
    EXPECT_EQ(At(1)->header.newerLink, 2);
    // The first object's item becomes the info's; objects made without an item take it.
    EXPECT_EQ(info.firstFrameItem, 0);
    // 0xFFFF stands for no frame item; position and object info are then given by the caller, and
    // the new object leads the chain from slot 3.
    EXPECT_EQ(CreateObjectInstance(0xFFFF, kActive, 1, 2, -1, 0, 0, -1), 3);
    EXPECT_EQ(At(3)->header.frameItem, 0);
    // All four objects now carry item 0, and the search must give the one in slot 0.
    EXPECT_EQ(FindObjectByFrameItem(0), At(0));

    // The removals cover each position: 3 and then 2 leave from the head, 0 from the tail, and 1
    // is the only one left, which empties the chain.
    DestroyObjectInstance(3, 1);
    DestroyObjectInstance(2, 1);  // the head goes: the next older one leads
    EXPECT_EQ(info.firstInstance, 1);
    EXPECT_EQ(info.instanceCount, 2);
    DestroyObjectInstance(0, 1);  // the tail goes
    EXPECT_EQ(At(1)->header.olderLink, static_cast<int16_t>(0x8000));
    DestroyObjectInstance(1, 1);
    EXPECT_EQ(info.firstInstance, static_cast<int16_t>(0x8000));
    EXPECT_EQ(info.instanceCount, 0);
}

TEST_F(ObjectsTest, TheWalkMeetsObjectsMadeBehindItInTheSameTick) {
    Script().size = 2048;
    // The handle routine of the object in slot 2 makes one object into slot 5
    // (visited this tick) and one into slot 0 (next tick).
    static ObjectsTest* self;
    // The entry point is a plain function pointer, so the lambda cannot capture the fixture and
    // reaches it through this static.
    self = this;
    ext_.HandleRunObject = [](ObjectRecord* o) -> intptr_t {
        Script().calls.push_back("handle " + Num(o));
        // Limits the creations to the first walk; Walk does not advance tickCounter, so the test
        // sets it to 1 before the second.
        if (o->header.number == 2 && self->rh_.tickCounter == 0) {
            self->Create(kOwnerDrawn, 5);
            self->Create(kOwnerDrawn, 0);
        }
        return 0;
    };
    Create(kOwnerDrawn, 2);
    Script().calls.clear();
    Walk();
    std::vector<std::string> handled;
    // The two creations log their own "create" lines in between, so only the handle calls are
    // compared. The second walk creates nothing and needs no filter.
    for (const std::string& c : Script().calls)
        if (c.rfind("handle", 0) == 0) handled.push_back(c);
    EXPECT_EQ(handled, (std::vector<std::string>{"handle 2", "handle 5"}));
    rh_.tickCounter = 1;
    Script().calls.clear();
    Walk();
    EXPECT_EQ(Script().calls, (std::vector<std::string>{"handle 0", "handle 2", "handle 5"}));
}

TEST_F(ObjectsTest, HandleResultsStopTheCallsOrDisplay) {
    Script().size = 2048;
    struct Case {
        intptr_t result;
        bool changed;
        bool stopped;
        int displays;
    };
    // The columns are result, changed, stopped and displays. Bit 1 of the result stops the calls
    // and bit 2 displays; a set changed flag displays even when the result is 0. Result 3 still
    // displays in the tick that stops the object.
    const Case cases[] = {{0, false, false, 0}, {1, false, true, 0}, {2, false, false, 1}, {0, true, false, 1}, {3, false, true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        const int32_t n = Create(kQuick);
        ASSERT_GE(n, 0);
        ObjectRecord* o = At(n);
        o->extended.changed = c.changed;
        Script().handleResult = c.result;
        Script().calls.clear();
        int displays = 0;
        // Put in place of the object's own routine, so that displays are counted without a window.
        o->header.displayRoutine = [](ObjectRecord*) -> intptr_t {
            Script().calls.push_back("shown");
            return 0;
        };
        list_[n].tick(o);
        for (const std::string& s : Script().calls) displays += s == "shown";
        EXPECT_EQ(displays, c.displays);
        EXPECT_EQ(list_[n].tick == nullptr, c.stopped);
        // The tick clears the flag in every case, so one change leads to one display.
        EXPECT_EQ(o->extended.changed, 0);
        DestroyObjectInstance(n, 1);
    }
}

TEST_F(ObjectsTest, TheDestroyQueueDestroysOnceAndRaisesTheLastInstancesEvent) {
    Script().size = 2048;
    Create(kOwnerDrawn);
    Create(kOwnerDrawn);
    // One of two: no event.
    DestroyObjectService(At(0), 0, 0);
    // Queueing the same object again sets a bit that is already set, so it is destroyed once and
    // the count falls from 2 to 1.
    DestroyObjectService(At(0), 0, 0);
    QueueObjectDestruction(6);  // a free slot: nothing
    RunDestroyQueue();
    EXPECT_TRUE(EventLog().empty());
    EXPECT_EQ(rh_.objectCount, 1);
    EXPECT_EQ(queue_[0], 0u);
    EXPECT_EQ(rh_.pushedEventsPending, 0);
    // The last one: the event before it goes.
    Script().calls.clear();
    QueueObjectDestruction(1);
    RunDestroyQueue();
    // The upper half, 65503, is -33 as a signed 16-bit number; the lower half, 32, matches the
    // object's type. The event is raised while the record still exists, since the logger reads the
    // number 1 from it.
    EXPECT_EQ(EventLog(), (std::vector<std::string>{"raise 1 code 65503:32"}));
    ASSERT_EQ(Script().calls.size(), 1u);
    // The queue destroys with fast 0, unlike the direct calls with 1 elsewhere in these tests.
    EXPECT_EQ(Script().calls[0], "destroy 1 0");
    EXPECT_EQ(Occupied(), 0);
}

TEST_F(ObjectsTest, AlterableDataComesFromTheDefinition) {
    Create(kActive);
    AlterableValuesBlock* v = ValuesBlockOf(At(0));
    ASSERT_NE(v, nullptr);
    // The definition stores 30 values; the block has room for 26 and the rest are dropped.
    ASSERT_EQ(v->count, 26);
    for (int i = 0; i < 26; ++i) {
        EXPECT_EQ(v->values[i].type, kValueInteger);
        EXPECT_EQ(v->values[i].integer, i + 1);
    }
    // The flags word after the whole stored list of 30.
    EXPECT_EQ(v->flags, 0xA5A5F00Fu);
    // The first ten strings, the empty one absent.
    EXPECT_EQ(std::u16string(v->strings[0]), u"sa");
    EXPECT_EQ(v->strings[3], nullptr);
    EXPECT_EQ(std::u16string(v->strings[9]), u"sj");

    // The strings are numbered 0 to 9, so 10 is the first index out of range.
    SetAlterableString(At(0), 10, u"never");
    SetAlterableString(At(0), 2, u"new");
    EXPECT_EQ(std::u16string(v->strings[2]), u"new");
    // Setting an empty string leaves null, just as an empty string in the definition does, so
    // readers have one form of "no text" to handle.
    SetAlterableString(At(0), 2, u"");
    EXPECT_EQ(v->strings[2], nullptr);
    SetAlterableString(At(0), 1, nullptr);
    EXPECT_EQ(v->strings[1], nullptr);
}

TEST_F(ObjectsTest, RandomNumbersFromAFixedSeed) {
    // seed = seed * 31415 + 1: 1, 31416, 27017, 47856; result (n & 0xFFFF) * seed >> 16.
    struct Case {
        intptr_t n;
        int32_t expected;
    };
    // Every call advances the seed, also for n = 0 and for 65536, whose low 16 bits are 0. The
    // third call, n = 100, uses 27017: 2701700 >> 16 = 41. The fifth seed is 401, and 65535 * 401
    // >> 16 = 400, so the order of the cases matters.
    const Case cases[] = {{0, 0}, {1, 0}, {100, 41}, {65536, 0}, {65535, 400}};
    rh_.randomSeed = 0;
    for (const Case& c : cases) EXPECT_EQ(RandomBelow(nullptr, c.n, 0), c.expected) << c.n;
    EXPECT_EQ(RandomBelowInternal(10), (10 * ((rh_.randomSeed * 31415u + 1u) & 0xFFFF)) >> 16);
}

TEST_F(ObjectsTest, DeferredCallsRunInOrderOnce) {
    static std::vector<intptr_t> ran;
    ran.clear();
    // Packs both inputs into one number: the first call has argument 1 and values 0, 0, 0, 5, 0,
    // which gives 1 * 10 + 5 = 15. The results show the order as well as the parameters.
    const DeferredRoutine note = [](DeferredCall* c) { ran.push_back(c->argument * 10 + c->values[3]); };
    AddDeferredCall(note, 1, 0, 0, 0, 5, 0);
    AddDeferredCall(note, 2, 0, 0, 0, 6, 0);
    AddDeferredCall(note, 3, 0, 0, 0, 7, 0);
    EXPECT_EQ(rh_.deferredCallCount, 3);
    RunDeferredCalls();
    EXPECT_EQ(ran, (std::vector<intptr_t>{15, 26, 37}));
    RunDeferredCalls();
    EXPECT_EQ(ran.size(), 3u);
    AddDeferredCall(note, 4, 0, 0, 0, 0, 0);
    // The pending call is discarded, so the run that follows finds nothing and the list pointer is
    // null again.
    FreeDeferredCalls();  // dropped unrun
    RunDeferredCalls();
    EXPECT_EQ(ran.size(), 3u);
    EXPECT_EQ(rh_.deferredCalls, nullptr);
}

TEST_F(ObjectsTest, CallsOverAllObjectsPauseAndResumeExtensions) {
    Script().size = 2048;
    Create(kActive);
    Create(kOwnerDrawn);
    Create(kQuick);
    static std::vector<std::string> masked;
    masked.clear();
    // Each entry's routine runs for objects whose flags contain its bit: 0x100 is set for the
    // active object alone, 0x1000 for the quick one alone. The end entry is required, as no length
    // is passed.
    const ObjectMaskEntry masks[] = {{0x100, [](ObjectRecord* o, intptr_t) { masked.push_back("values " + Num(o)); }},
                                     {0x1000, [](ObjectRecord* o, intptr_t) { masked.push_back("quick " + Num(o)); }},
                                     {kMaskListEnd, nullptr}};
    ObjectTypeTable types{};
    types.routines[2] = [](ObjectRecord* o) -> intptr_t {
        masked.push_back("active " + Num(o));
        return 0;
    };
    Script().calls.clear();
    ForEachObjectCall(&types, kCallPause, masks);
    // Objects are taken in slot order, and for each one the mask routines run before the routine
    // of its type.
    EXPECT_EQ(masked, (std::vector<std::string>{"values 0", "active 0", "quick 2"}));
    // The extension calls go to a separate log, so their order relative to the mask routines is
    // not checked.
    EXPECT_EQ(Script().calls, (std::vector<std::string>{"pause 1", "pause 2"}));
    Script().calls.clear();
    ForEachObjectCall(&types, kCallResume, masks);
    EXPECT_EQ(Script().calls, (std::vector<std::string>{"continue 1", "continue 2"}));
    Script().calls.clear();
    // With no type table and call 0, only the mask routines run; the extensions are neither paused
    // nor resumed.
    ForEachObjectCall(nullptr, 0, masks);  // mask lists alone
    EXPECT_TRUE(Script().calls.empty());
}

} // namespace

namespace {

using namespace objtest;

// An object destroyed during the walk keeps its slot until its sprite lets it
// go, and is not called again.
TEST_F(ObjectsTest, AnObjectDestroyedInTheWalkIsNotCalledAgain) {
    // The window is needed here: only with it does the object get a sprite that holds on to the
    // record after destruction.
    OpenWindow();
    Script().size = 2048;
    ext_.HandleRunObject = [](ObjectRecord* o) -> intptr_t {
        Script().calls.push_back("handle " + Num(o));
        // The 0 asks for the normal destruction. The object in slot 4 is still ahead of the walk
        // at this point, so the walk meets its slot later in the same tick and must pass over it.
        if (o->header.number == 1) DestroyObjectInstance(4, 0);
        return 0;
    };
    Create(kOwnerDrawn, 1);
    Create(kOwnerDrawn, 4);
    Script().calls.clear();
    Walk();
    EXPECT_EQ(Script().calls, (std::vector<std::string>{"handle 1", "destroy 4 0"}));
    EXPECT_NE(At(4), nullptr);
    EXPECT_EQ(At(4)->header.creationId, 0);
    Script().calls.clear();
    Walk();
    EXPECT_EQ(Script().calls, (std::vector<std::string>{"handle 1"}));
    // Erases the sprite, and only then is the record released and slot 4 free.
    ProcessRedrawRequests();
    EXPECT_EQ(At(4), nullptr);
}

// A control window outlives its object only as a plain window: destroying
// the object gives every window still subclassed for it its own procedure
// back, so that no later message (during the frame or after it, as the
// window's end) reaches the freed record. Another object's window stays
// subclassed.
std::vector<uint32_t> controlMessages;
// Stands for a control's own procedure: the test compares against its address to see whether a
// window is subclassed, and its log shows which messages got through.
intptr_t ControlOwnProc(plat::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    controlMessages.push_back(message);
    return plat::DefWindowProc(window, message, wParam, lParam);
}
intptr_t ControlFilter(RunHeader*, plat::WindowTag*, uint32_t, uintptr_t, intptr_t) { return 0; }

TEST_F(ObjectsTest, DestroyingAnObjectUnhooksItsControlWindows) {
    plat::WindowClass cls;
    cls.name = u"QuillTestObjectControl";
    cls.procedure = &ControlOwnProc;
    ASSERT_TRUE(plat::RegisterWindowClass(cls));
    plat::CreateWindowParams params;
    params.className = u"QuillTestObjectControl";
    params.style = plat::style::Visible;
    params.width = 20;
    params.height = 10;
    plat::WindowHandle windows[2] = {plat::CreateWindow(params), plat::CreateWindow(params)};
    ASSERT_TRUE(windows[0] && windows[1]);
    app_->state = kStateRunning;
    rh_.frameWindow = windows[1];
    ASSERT_EQ(CurrentRunHeader(), &rh_);
    Script().size = 2048;
    // The list is placed inside the record itself, so it has to lie beyond the runtime's blocks
    // and, with its one entry, within the 2048 bytes asked for above.
    constexpr uint32_t kListAt = 1024;
    for (int n = 0; n < 2; ++n) {
        ASSERT_EQ(Create(kOwnerDrawn), n);
        ObjectRecord* o = At(n);
        // The header holds an offset from the start of the record, not a pointer.
        o->header.controlWindows = kListAt;
        auto* list = reinterpret_cast<ControlWindowList*>(reinterpret_cast<char*>(o) + kListAt);
        list->count = 1;
        list->windows[0] = windows[n];
        SubclassControlWindows(o, n, &ControlFilter);
    }
    ASSERT_EQ(rh_.controlFilterCount, 2);
    ObjectRecord* kept = At(1);

    // Only the first object goes. Its window must lose the replaced procedure, the four properties
    // and its filter count, while the second window keeps all of them.
    DestroyObjectInstance(0, 1);
    ASSERT_EQ(At(0), nullptr);
    EXPECT_EQ(plat::GetWindowProc(windows[0]), &ControlOwnProc);
    for (const char16_t* property : {u"krdp", u"kprc", u"kspc", u"knum"}) EXPECT_FALSE(plat::HasProp(windows[0], property));
    EXPECT_EQ(ControlWindowOwner(windows[0]), nullptr);
    EXPECT_EQ(rh_.controlFilterCount, 1);
    controlMessages.clear();
    plat::SendMessage(windows[0], msg::KeyDown, plat::vk::Tab, 0);  // no longer taken for the Tab focus
    // Exactly one entry: the key reaches the window's own procedure directly, without a stop at
    // the runtime's.
    EXPECT_EQ(controlMessages, (std::vector<uint32_t>{msg::KeyDown}));
    // The other object's window is still its own.
    EXPECT_EQ(plat::GetWindowProc(windows[1]), &ControlWindowProc);
    EXPECT_EQ(ControlWindowOwner(windows[1]), kept);

    // The frame ends; the window's end message comes after the record went.
    app_->state = kStateEndFrame;
    controlMessages.clear();
    plat::DestroyWindow(windows[0]);
    EXPECT_FALSE(controlMessages.empty());
    // Unhooking has to work in the end-of-frame state too, not just while the frame runs.
    DestroyObjectInstance(1, 1);
    EXPECT_EQ(plat::GetWindowProc(windows[1]), &ControlOwnProc);
    EXPECT_EQ(rh_.controlFilterCount, 0);
    plat::DestroyWindow(windows[1]);
    // Comes after both windows are destroyed, because a class cannot be unregistered while windows
    // of it exist.
    plat::UnregisterWindowClass(u"QuillTestObjectControl");
}

} // namespace
