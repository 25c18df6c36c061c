/*
 * Exercises the bridge through which an extension object reaches its runtime, and the object
 * selection the bridge carries, on the fixture's fake host. The first fixture loads a small
 * description, makes one object from it and keeps that object's bridge; its tests call the bridge
 * and read back what the host recorded. The second adds five plain objects and a set of qualifier
 * lists, and reads selections by following the links from object to object. Objects are numbered
 * in the order they are made, so the order of the set-up steps fixes the numbers the tests expect.
 */
#include <vector>

#include "tests/modules/extensions/vaporhub/vaporhub_fixture.h"

namespace {

using namespace vaporhub;
using vaporhubtest::VaporhubTest;

// Objects of other types: the runtime's header alone.
constexpr uint32_t kPlainSize = sizeof(quillrun::ObjectRecord);

class BridgeTest : public VaporhubTest {
protected:
    void SetUp() override {
        VaporhubTest::SetUp();
        // Three empty conditions give the numbers 0 to 2, which is enough for the 2 raised and the
        // 1 queued below.
        ASSERT_NE(UseDescription(R"({"Conditions": [{}, {}, {}]})", &host.services), nullptr);
        object = MakeObject(3);
        ASSERT_NE(object, nullptr);
        // Points into the extension object, so it is good only while that object lives.
        bridge = &ExtensionOf(object)->bridge;
    }
    quillrun::ObjectRecord* object = nullptr;
    RuntimeBridge* bridge = nullptr;
};

// Each operation passes the object record first to its service word.
TEST_F(BridgeTest, ServicesTakeTheRecordFirst) {
    std::vector<int32_t> handled;
    host.onCondition = [&](int32_t n) { handled.push_back(n); };
    const auto record = reinterpret_cast<intptr_t>(object);
    // The request is in characters and the service takes bytes: 10 UTF-16 units arrive as 20 in
    // the first expected row.
    char16_t* text = bridge->AllocRuntimeString(10);
    ASSERT_NE(text, nullptr);
    bridge->RaiseConditionNow(2);
    EXPECT_EQ(handled, std::vector<int32_t>{2}); // run before the call returned
    bridge->QueueCondition(1);
    EXPECT_EQ(host.queued, std::vector<int32_t>{1});
    // A queued condition is only noted by the host, so the handler has still seen nothing but the
    // 2.
    EXPECT_EQ(handled, std::vector<int32_t>{2});
    // Only its address matters: the calls that take a pointer must pass it on unchanged.
    int buffer = 0;
    bridge->SetObjectRoutine();
    bridge->Pause();
    bridge->Resume();
    bridge->RequestBackgroundRedraw();
    bridge->GetApplicationPath(3, &buffer);
    bridge->CallObjectRoutine();
    bridge->PushObjectEvent();
    bridge->RunProgram(&buffer);
    bridge->Service235(5);
    bridge->Service236(6);
    bridge->MovementRequest(7, 8);
    bridge->SetObjectPosition(9, 10);
    bridge->CreateRoutineTablesObject();
    const struct {
        int slot;
        intptr_t b, c;
    } expected[] = {
        {218, 0, 20}, {216, 2, 0}, {217, 1, 0}, {215, 0, 0}, {222, 0, 0}, {223, 0, 0}, {224, 0, 0},
        {225, 3, reinterpret_cast<intptr_t>(&buffer)}, {227, 0, 0}, {228, 0, 0}, {230, 0, reinterpret_cast<intptr_t>(&buffer)},
        {235, 0, 5}, {236, 0, 6}, {237, 7, 8}, {238, 9, 10}, {239, 0, 0},
    };
    // An assertion, because the loop indexes both lists and a missing call would take it past the
    // end of the recorded ones.
    ASSERT_EQ(host.calls.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(host.calls[i].slot, expected[i].slot);
        EXPECT_EQ(host.calls[i].a, record) << expected[i].slot;
        EXPECT_EQ(host.calls[i].b, expected[i].b) << expected[i].slot;
        EXPECT_EQ(host.calls[i].c, expected[i].c) << expected[i].slot;
    }
    EXPECT_EQ(host.liveStrings(), 1u);
    // Runtime strings last until the end of the tick. A caller that needs the text longer has to
    // copy it.
    host.EndTick();
    EXPECT_EQ(host.liveStrings(), 0u);
}

// The values live in the top application's module user word, whichever
// application's object sets them; names compare without regard to case.
TEST_F(BridgeTest, NamedValuesOfTheTopApplication) {
    EXPECT_EQ(bridge->GetNamedValue(u"score"), 0);
    bridge->SetNamedValue(u"Score", 5);
    bridge->SetNamedValue(u"lives", 3);
    // Finds the entry made as "Score" and replaces its 5 with 6. The entry keeps its first
    // spelling and its place, as the walk through the list below shows.
    bridge->SetNamedValue(u"SCORE", 6);
    EXPECT_EQ(bridge->GetNamedValue(u"score"), 6);
    EXPECT_EQ(bridge->GetNamedValue(u"Lives"), 3);
    // A name has to match over its full length; "score" is not found as the beginning of "scores".
    EXPECT_EQ(bridge->GetNamedValue(u"scores"), 0);
    const auto head = host.userWords.find({&host.top, Module().instance});
    ASSERT_NE(head, host.userWords.end());
    const auto* first = reinterpret_cast<const NamedValue*>(head->second);
    EXPECT_EQ(std::u16string(first->name), u"Score");
    ASSERT_NE(first->next, nullptr);
    EXPECT_EQ(std::u16string(first->next->name), u"lives");
    EXPECT_EQ(host.userWords.count({&host.child, Module().instance}), 0u);
    // Names keep 255 characters.
    const std::u16string longName(300, u'x');
    bridge->SetNamedValue(longName, 9);
    // The 300 characters were cut to 255 when stored, so a lookup with just those 255 finds the
    // entry.
    EXPECT_EQ(bridge->GetNamedValue(longName.substr(0, 255)), 9);
}

TEST_F(BridgeTest, ObjectFromFixedValue) {
    quillrun::ObjectRecord* other = host.AddObject(1, kPlainSize);
    ASSERT_NE(other, nullptr);
    // The number is in the low 16 bits and the creation id in the high 16: number 1 with creation
    // id 2 gives 0x20001. The cast to uint16_t keeps a negative number from spreading into the
    // upper half.
    const auto fixed = [](quillrun::ObjectRecord* o) {
        return static_cast<uint32_t>(static_cast<uint16_t>(o->header.number)) | uint32_t{o->header.creationId} << 16;
    };
    // Adding 0x10000 keeps the number but raises the creation id by one, as for an object that has
    // since been replaced, so the answer is null. The values 15, 16 and 0xFFFF name places with no
    // object.
    const struct {
        uint32_t value;
        quillrun::ObjectRecord* expected;
    } cases[] = {
        {fixed(object), object}, {fixed(other), other}, {fixed(other) + 0x10000, nullptr},
        {15, nullptr}, {0xFFFF, nullptr}, {16, nullptr},
    };
    for (const auto& c : cases) EXPECT_EQ(bridge->ObjectFromFixedValue(c.value), c.expected) << c.value;
    // The angle is in the extended part of the record, and this flag marks that part as present.
    other->header.flags = quillrun::kObjectExtendedHeader;
    bridge->SetAngle(other, 45.5f);
    EXPECT_EQ(other->extended.angle, 45.5f);
}

// Selections over object infos 0 and 1 (three and two objects), and the
// qualifier at position 0 listing both.
class SelectionTest : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        // The fixture's own object has number 0, so these three become 1, 2 and 3 and the two of
        // object info 1 become 4 and 5.
        for (int i = 0; i < 3; ++i) zeros.push_back(host.AddObject(0, kPlainSize));
        for (int i = 0; i < 2; ++i) ones.push_back(host.AddObject(1, kPlainSize));
        // Each pair has an object info as its second value, and -1, -1 ends a list. The first list
        // starts at position 0 and names infos 0 and 1; the second starts at position 3 and names
        // info 3, so the qualifiers are 0x8000 and 0x8003.
        host.SetQualifierLists({{10, 0}, {11, 1}, {-1, -1}, {12, 3}, {-1, -1}});
        selection = &bridge->selection;
    }
    // Follows the selection from the object info's head through each object's link until a
    // negative number. The limit of 20 ends the walk if a broken chain runs in a circle.
    std::vector<int16_t> Chain(int info) const {
        std::vector<int16_t> numbers;
        const quillrun::ObjectInfoRecord& record = host.objectInfos[static_cast<size_t>(info)];
        for (int16_t n = record.selectionHead; n >= 0 && numbers.size() < 20;
             n = host.objectList[static_cast<size_t>(n)].object->header.selectionLink)
            numbers.push_back(n);
        return numbers;
    }
    std::vector<quillrun::ObjectRecord*> zeros, ones;
    ObjectSelection* selection = nullptr;
};

TEST_F(SelectionTest, SelectsAllNoneOneAndLists) {
    EXPECT_EQ(selection->owner, ExtensionOf(object));
    host.runHeader->eventCounter = 7;
    selection->SelectAll(0);
    // Newest first, as the object info's chain runs.
    EXPECT_EQ(Chain(0), (std::vector<int16_t>{3, 2, 1}));
    EXPECT_EQ(host.objectInfos[0].selectedCount, 3);
    // The selection is stamped with the current event counter, which tells later calls that it
    // belongs to this event.
    EXPECT_EQ(host.objectInfos[0].selectionStamp, 7);
    EXPECT_EQ(selection->NumberSelected(0), 3);
    selection->SelectOne(zeros[1]);
    EXPECT_EQ(Chain(0), (std::vector<int16_t>{2}));
    EXPECT_EQ(selection->NumberSelected(0), 1);
    {
        quillrun::ObjectRecord* list[] = {zeros[0], zeros[2]};
        selection->SelectList(list, 2);
        // The chain follows the order of the list given, 1 before 3, unlike the newest-first order
        // of SelectAll.
        EXPECT_EQ(Chain(0), (std::vector<int16_t>{1, 3}));
        EXPECT_EQ(selection->NumberSelected(0), 2);
    }
    selection->SelectNone(0);
    EXPECT_EQ(Chain(0), std::vector<int16_t>{});
    EXPECT_EQ(selection->NumberSelected(0), 0);
    EXPECT_EQ(host.objectInfos[0].selectionHead, -1);
    // Entries outside the list change nothing.
    selection->SelectAll(99);
    selection->SelectNone(-1);
    EXPECT_EQ(selection->Entry(4), nullptr);
    EXPECT_EQ(selection->Entry(1), &host.objectInfos[1]);
}

TEST_F(SelectionTest, QualifiersCountAndMatchTheirMembers) {
    selection->SelectAll(0);
    selection->SelectAll(1);
    // The qualifier adds up its members: three objects of info 0 and two of info 1.
    EXPECT_EQ(selection->NumberSelected(0x8000), 5);
    EXPECT_EQ(selection->NumberSelected(0x8003), 0);   // its member's object info 3 has none selected
    EXPECT_EQ(selection->NumberSelected(0x8000 | 50), 0); // past the lists
    // The fixture's own object belongs to info 3, so it matches 0x8003 but not 0x8000, and the
    // plain objects the other way round.
    const struct {
        quillrun::ObjectRecord* object;
        int32_t number;
        bool expected;
    } cases[] = {
        {zeros[0], 0, true}, {zeros[0], 1, false}, {ones[1], 1, true}, {zeros[2], 0x8000, true},
        {ones[0], 0x8000, true}, {object, 0x8000, false}, {object, 0x8003, true}, {zeros[0], 0x8003, false},
    };
    for (const auto& c : cases) EXPECT_EQ(selection->IsOfType(c.object, c.number), c.expected) << c.number;
}

// Counts its calls through the context, so a test can tell an object that was rejected from one
// that was never tried.
bool EvenNumber(void* context, quillrun::ObjectRecord* object) {
    ++*static_cast<int*>(context);
    return object->header.number % 2 == 0;
}

TEST_F(SelectionTest, FilterKeepsWhatPasses) {
    // Moves the event on without selecting anything, so info 0 holds no selection for this event
    // and the filter has to start from all three objects.
    host.runHeader->eventCounter = 3;
    int tests = 0;
    // A stale selection is made whole first.
    EXPECT_TRUE(selection->Filter(0, false, EvenNumber, &tests));
    EXPECT_EQ(tests, 3);
    EXPECT_EQ(Chain(0), (std::vector<int16_t>{2}));
    EXPECT_EQ(host.objectInfos[0].selectedCount, 1);
    // Inverted: keeps the objects that fail, and answers whether none passed.
    selection->SelectAll(0);
    // Of 3, 2 and 1 only the 2 passes the test. It is dropped and the other two are kept, yet the
    // answer is false because one object passed.
    EXPECT_FALSE(selection->Filter(0, true, EvenNumber, &tests));
    EXPECT_EQ(Chain(0), (std::vector<int16_t>{3, 1}));
    // Nothing kept.
    selection->SelectOne(zeros[0]);
    EXPECT_FALSE(selection->Filter(0, false, EvenNumber, &tests));
    EXPECT_EQ(Chain(0), std::vector<int16_t>{});
    EXPECT_EQ(host.objectInfos[0].selectedCount, 0);
    // No object selected: false without a test.
    tests = 0;
    // Even inverted the answer is false when nothing is selected, although no object passed the
    // test.
    EXPECT_FALSE(selection->Filter(0, true, EvenNumber, &tests));
    EXPECT_EQ(tests, 0);
    // A qualifier stays as it was.
    selection->SelectAll(1);
    EXPECT_FALSE(selection->Filter(0x8000, false, EvenNumber, &tests));
    EXPECT_EQ(tests, 0);
    EXPECT_EQ(Chain(1), (std::vector<int16_t>{5, 4}));
}

} // namespace
