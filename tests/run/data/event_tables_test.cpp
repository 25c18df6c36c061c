// The frame's event tables built at frame start, the list operations of the
// engine, and the walks of the program for media, file names and options.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "quillcore/core/base/byte_order.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/data/event_program.h"
#include "quillrun/app/data/event_tables.h"
#include "quillrun/app/writers/event_writer.h"

namespace {

using namespace quillrun;
using quillwriters::Bytes;
using quillwriters::EventGroupFields;
using quillwriters::EventHeaderFields;
using quillwriters::EventItemFields;
using quillwriters::EventParameterFields;

constexpr uint8_t kPolled = 0x20;

EventItemFields Item(int16_t type, int16_t number, uint16_t objectInfo = 0, std::vector<EventParameterFields> parameters = {},
                     uint8_t flags = 0) {
    EventItemFields i;
    i.type = type;
    i.number = number;
    i.objectInfo = objectInfo;
    i.parameters = std::move(parameters);
    i.flags = flags;
    return i;
}

EventGroupFields Group(std::vector<EventItemFields> conditions, std::vector<EventItemFields> actions = {}, uint16_t flags = 0) {
    EventGroupFields g;
    g.conditions = std::move(conditions);
    g.actions = std::move(actions);
    g.flags = flags;
    return g;
}

EventParameterFields Object(uint16_t objectInfo, int16_t type) { return {1, quillwriters::ObjectParameterData(objectInfo, type)}; }
EventParameterFields Expression(std::vector<Bytes> tokens) { return {45, quillwriters::ExpressionData(tokens)}; }
EventParameterFields Word(uint32_t value) {
    Bytes d(4);
    StoreLE32(d.data(), value);
    return {2, d};
}

class EventTablesTest : public ::testing::Test {
protected:
    void SetUp() override {
        app_.currentFrame = &frame_;
        app_.utf16 = 1;
        frame_.runHeader = &rh_;
        rh_.frame = &frame_;
        rh_.objectInfos = infos_;
        rh_.objectInfoCount = 5;
        std::memset(infos_, 0xFF, sizeof infos_);
        previous_ = SetCurrentApplication(&app_);
    }
    void TearDown() override {
        FreeEventTables(&frame_);
        FreeNamedLoops();
        FreeEventProgram(&frame_);
        EventTableAllocationFailure() = 0;
        SetCurrentApplication(previous_);
    }
    void Info(int i, int16_t number, int16_t type, std::vector<int16_t> qualifiers = {}, uint32_t flags = 0) {
        ObjectInfoRecord& info = infos_[i];
        info.definition = number;
        info.type = type;
        for (int16_t& q : info.qualifiers) q = -1;
        for (size_t k = 0; k < qualifiers.size(); ++k) info.qualifiers[k] = qualifiers[k];
        info.flags = flags;
        info.instanceCount = 0;
    }
    void Load(const EventHeaderFields& header, const std::vector<EventGroupFields>& groups) {
        const Bytes block = quillwriters::EventProgramBlock(header, groups);
        ASSERT_EQ(ReadEventProgram(&frame_, block.data(), static_cast<uint32_t>(block.size())), 0);
    }
    EventGroup GroupAt(int g) const {
        EventGroup group{frame_.eventProgram};
        for (int i = 0; i < g; ++i) group = group.next();
        return group;
    }
    EventItem ItemAt(int g, int i) const {
        const EventGroup group = GroupAt(g);
        EventItem item = group.firstItem();
        for (int k = 0; k < i; ++k) item = NextItem(group, item, k);
        return item;
    }
    std::pair<uint32_t, uint32_t> Pair(int g, int c) const {
        return {static_cast<uint32_t>(GroupAt(g).at - frame_.eventProgram), static_cast<uint32_t>(ItemAt(g, c).at - frame_.eventProgram)};
    }
    // The list at a byte offset of the list buffer, up to its end mark.
    std::vector<std::pair<uint32_t, uint32_t>> ListAt(uint32_t offset) const {
        std::vector<std::pair<uint32_t, uint32_t>> pairs;
        for (const uint8_t* p = frame_.eventLists + offset; LoadLE32(p) != 0xFFFFFFFF; p += 8) pairs.push_back({LoadLE32(p), LoadLE32(p + 4)});
        return pairs;
    }

    ApplicationRecord app_{};
    FrameRecord frame_{};
    RunHeader rh_{};
    ObjectInfoRecord infos_[5];
    ApplicationRecord* previous_ = nullptr;
};

// The frame of the tables test: object infos 10 and 11 (type 2, both with
// qualifier 1), 12 and 13 (type 3), and ten groups.
class PreparedFrame : public EventTablesTest {
protected:
    void SetUp() override {
        EventTablesTest::SetUp();
        Info(0, 10, 2, {1}, kObjectInfoMoving);
        Info(1, 11, 2, {5, 1});
        Info(2, 12, 3);
        Info(3, 13, 3);
        static FrameItem items[1] = {};
        items[0].number = 7;
        items[0].definition = 12;
        frame_.items = items;
        frame_.itemCount = 1;

        EventHeaderFields h;
        h.conditionCounts[3] = 5;    // type -4
        h.conditionCounts[6] = 30;   // type -1
        h.conditionCounts[9] = 3;    // type 2
        h.conditionCounts[10] = 1;   // type 3
        h.qualifiers = {{0x8001, 2}};
        Bytes cleared(4);
        StoreLE32(cleared.data(), 0xDEADBEEF);
        const std::vector<EventGroupFields> groups = {
            // 0: background condition, polled; a bounce.
            Group({Item(3, -13, 12, {}, kPolled)}, {Item(3, 9, 12)}),
            // 1: an OR group of -12, -11 on the qualifier, the timer's -3; stop and movement actions.
            Group({Item(2, -12, 10, {Word(0x30)}), Item(-1, -24), Item(2, -11, 0x8001), Item(-1, -25), Item(-4, -3)},
                  {Item(2, 4, 10), Item(2, 8, 10)}),
            // 2: a collision of 10 with 12, a swap; stored flags to be cleared.
            Group({Item(2, -14, 10, {Object(12, 3)})}, {Item(2, 25, 11)}, 0x5),
            // 3: the same collision again, then a logical OR.
            Group({Item(2, -14, 10, {Object(12, 3)}), Item(-1, -25), Item(2, -11, 11)}),
            // 4: nothing counted twice: an action-only group.
            Group({}, {Item(-1, 1)}),
            // 5: -4 of 11 with 12 as its second object.
            Group({Item(2, -4, 11, {Object(12, 3)})}),
            // 6: a loop with a constant name; a loop action.
            Group({Item(-1, -16, 0, {Expression({quillwriters::StringToken(u"Loop1", true)})})},
                  {Item(-1, 14, 0, {Expression({quillwriters::StringToken(u"Loop2", true)})})}),
            // 7: a loop with a computed name.
            Group({Item(-1, -16, 0, {Expression({quillwriters::StringToken(u"A", true), quillwriters::OperatorToken(2),
                                                  quillwriters::StringToken(u"B", true)})})}),
            // 8: start of frame keeps its once flag.
            Group({Item(-1, -5)}, {}, 0x1 | 0x2 | 0x8),
            // 9: the keyboard-mouse condition "mouse over an object" (outside
            // its block), on object 13.
            Group({Item(-6, -4, 0, {Object(13, 3)})}),
            // 10: object references in parameters.
            Group({Item(-1, -1)},
                  {Item(2, 5, 11,
                        {Object(10, 2), {9, quillwriters::CreateData(11, 0, 12)}, {16, quillwriters::PositionData(static_cast<int16_t>(0x8001))},
                         {21, quillwriters::CreateData(-1, 0, 12)}, {25, cleared},
                         {22, quillwriters::ExpressionData(std::vector<Bytes>{quillwriters::ObjectToken(2, 3, 0x8001), quillwriters::OperatorToken(2),
                                                                          quillwriters::ObjectToken(3, 1, 13)})}},
                        0x81),
                   Item(2, 5, 99)}),
        };
        Load(h, groups);
    }
};

TEST_F(PreparedFrame, ObjectListsQualifiersAndParameters) {
    ASSERT_EQ(PrepareFrameEvents(), 0);
    EXPECT_EQ(frame_.eventTablesBuilt, 1);
    // The qualifier's members.
    ASSERT_EQ(frame_.qualifierListsSize, 3);
    EXPECT_EQ(frame_.qualifierLists[0].objectInfo, 10);
    EXPECT_EQ(frame_.qualifierLists[0].index, 0);
    EXPECT_EQ(frame_.qualifierLists[1].objectInfo, 11);
    EXPECT_EQ(frame_.qualifierLists[1].index, 1);
    EXPECT_EQ(frame_.qualifierLists[2].objectInfo, -1);
    EXPECT_EQ(frame_.eventQualifiers[0].listOffset, 0);
    // Items: their lists, flag 0x80 cleared.
    EXPECT_EQ(ItemAt(1, 0).objectList(), 0);
    EXPECT_EQ(ItemAt(1, 2).objectList(), static_cast<int16_t>(0x8000));
    EXPECT_EQ(ItemAt(0, 0).objectList(), 2);
    const EventItem action = ItemAt(10, 1);
    EXPECT_EQ(action.objectList(), 1);
    EXPECT_EQ(action.flags(), 0x01);
    EXPECT_EQ(ItemAt(10, 2).objectList(), -1);   // no object info 99
    // Parameters 1, 9, 16, 21, 25 and the tokens.
    EventParameter p = action.firstParameter();
    EXPECT_EQ(static_cast<int16_t>(LoadLE16(p.data())), 0);
    p = p.next();
    EXPECT_EQ(static_cast<int16_t>(LoadLE16(p.data() + 18)), 1);
    p = p.next();
    EXPECT_EQ(LoadLE16(p.data() + 18), 0x8000);
    p = p.next();
    EXPECT_EQ(LoadLE16(p.data() + 22), 7);        // the frame item of object info 12
    EXPECT_EQ(static_cast<int16_t>(LoadLE16(p.data() + 18)), -1);
    p = p.next();
    EXPECT_EQ(LoadLE32(p.data()), 0u);
    p = p.next();
    const ExpressionToken first{p.data() + 2};
    EXPECT_EQ(LoadLE16(first.data() + 2), 0x8000);
    EXPECT_EQ(LoadLE16(first.next().next().data() + 2), 3);
}

TEST_F(PreparedFrame, GroupAndEventFlagsAndCollisions) {
    ASSERT_EQ(PrepareFrameEvents(), 0);
    const struct {
        int group;
        uint16_t flags;
    } groups[] = {{0, 0x800}, {1, 0x400 | 0x800}, {2, 0x10}, {3, 0x400 | 0x1000}, {8, 0x1}, {9, 0}};
    for (const auto& g : groups) EXPECT_EQ(GroupAt(g.group).flags(), g.flags) << "group " << g.group;
    // The second marker of group 1 takes the first one's number.
    EXPECT_EQ(ItemAt(1, 3).number(), -24);
    // 10: -12, -11, -14 with a box test (its type's first object info lacks
    // 0x200); 11: -11, -4 with a box test; 12: -13, -14 and -4 as the second
    // object, no box test; 13: the keyboard-mouse condition's object.
    const uint16_t flags[] = {0x1580, 0x1500, 0x380, 0x100};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(infos_[i].eventFlags, flags[i]) << "object info " << i;
    // Collision lists: each once, ended by -1.
    ASSERT_EQ(frame_.collisionListsSize, 4);
    EXPECT_EQ(infos_[0].collisionList, 0);
    EXPECT_EQ(infos_[1].collisionList, -1);
    EXPECT_EQ(infos_[2].collisionList, 2);
    EXPECT_EQ(infos_[3].collisionList, -1);
    const int16_t lists[] = {12, -1, 10, -1};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(frame_.collisionLists[i], lists[i]);
    // The movement word: -12 of object info 10 in a group with its action 8.
    EXPECT_EQ(infos_[0].movementEventWord, 0x30u);
}

TEST_F(PreparedFrame, EntryTableAndLists) {
    ASSERT_EQ(PrepareFrameEvents(), 0);
    // System blocks: -4 at 0 (5 entries), -1 at 5 (30); object infos at 35
    // (84), 119 (84), 203 (82), 285 (82); one spare entry.
    ASSERT_EQ(frame_.conditionTableSize, 368);
    const uint32_t blocks[] = {35, 119, 203, 285};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(infos_[i].conditionTable, blocks[i] * 4) << i;
    const struct {
        int entry;
        std::vector<std::pair<uint32_t, uint32_t>> pairs;
    } lists[] = {
        {3, {Pair(1, 4)}},                              // timer -3 after the second marker
        {5 + 1, {Pair(10, 0)}},
        {5 + 5, {Pair(8, 0)}},
        {5 + 16, {Pair(6, 0), Pair(7, 0)}},
        {35 + 11, {Pair(1, 2)}},                        // -11 on the qualifier: object info 10
        {35 + 12, {Pair(1, 0)}},
        {35 + 14, {Pair(2, 0), Pair(3, 0)}},
        {119 + 4, {Pair(5, 0)}},
        {119 + 11, {Pair(1, 2), Pair(3, 2)}},           // and object info 11
        {203 + 13, {Pair(0, 0)}},
        {203 + 14, {Pair(2, 0), Pair(3, 0)}},           // the collision's second object
    };
    uint32_t previous = 0;
    int listed = 0;
    for (const auto& l : lists) {
        SCOPED_TRACE(l.entry);
        const uint32_t offset = frame_.conditionTable[l.entry];
        ASSERT_GT(offset, previous);   // in entry order, after the main list
        previous = offset;
        EXPECT_EQ(ListAt(offset), l.pairs);
        ++listed;
    }
    int nonZero = 0;
    for (int e = 0; e < frame_.conditionTableSize; ++e) nonZero += frame_.conditionTable[e] != 0;
    EXPECT_EQ(nonZero, listed);
    // The main list holds the polled condition and comes first.
    EXPECT_EQ(frame_.conditionTable[3], 12u);
    EXPECT_EQ(ListAt(0), (std::vector<std::pair<uint32_t, uint32_t>>{Pair(0, 0)}));
    EXPECT_EQ(frame_.eventListsSize, 12u + 11 * 4 + 15 * 8);

    // Handed to the run header.
    EXPECT_EQ(rh_.conditionTable, frame_.conditionTable);
    EXPECT_EQ(rh_.eventLists, frame_.eventLists);
    EXPECT_EQ(rh_.qualifierLists, frame_.qualifierLists);
    EXPECT_EQ(rh_.collisionLists, frame_.collisionLists);
    EXPECT_EQ(rh_.eventProgram, frame_.eventProgram);
    EXPECT_EQ(rh_.mainList, frame_.eventLists);
    EXPECT_EQ(rh_.timerList, frame_.eventLists + 12);
    EXPECT_EQ(rh_.systemConditionTables[0], frame_.conditionTable + 5);   // type -1
    EXPECT_EQ(rh_.systemConditionTables[3], frame_.conditionTable + 0);   // type -4
    EXPECT_EQ(rh_.systemConditionTables[6], frame_.conditionTable + 0);   // type -7
    EXPECT_EQ(rh_.eventTablesMissing, 0);
}

TEST_F(PreparedFrame, NamedLoops) {
    ASSERT_EQ(PrepareFrameEvents(), 0);
    ASSERT_NE(rh_.namedLoops, nullptr);
    ASSERT_EQ(rh_.namedLoops->count, 2);
    const NamedLoop& loop1 = rh_.namedLoops->entries[0];
    EXPECT_EQ(std::u16string(loop1.name), u"Loop1");
    ASSERT_EQ(loop1.groupCount, 1);
    EXPECT_EQ(static_cast<uint32_t>(loop1.groups[0].group), Pair(6, 0).first);
    EXPECT_EQ(loop1.groups[0].hasOr, 0);
    EXPECT_EQ(std::u16string(rh_.namedLoops->entries[1].name), u"Loop2");
    EXPECT_EQ(rh_.namedLoops->entries[1].groupCount, 0);
    EXPECT_EQ(rh_.computedLoopNames, 1);
    // Found again whatever the case; a new one is added at the end.
    int32_t position = -1;
    EXPECT_EQ(FindOrAddNamedLoop(u"LOOP2", &position), &rh_.namedLoops->entries[1]);
    EXPECT_EQ(position, 1);
    ASSERT_NE(FindOrAddNamedLoop(u"Other", &position), nullptr);
    EXPECT_EQ(position, 2);
    // A second build (the end of a fade-in) lists the groups once.
    ASSERT_EQ(PrepareFrameEvents(), 0);
    EXPECT_EQ(rh_.namedLoops->count, 3);
    EXPECT_EQ(rh_.namedLoops->entries[0].groupCount, 1);
}

TEST_F(PreparedFrame, ObjectsOfTheObjectInfosAreWired) {
    ObjectRecord objects[3] = {};
    objects[0].header.objectInfo = &infos_[0];
    objects[0].header.flags = kObjectMovement;
    objects[1].header.objectInfo = &infos_[2];
    objects[1].header.flags = kObjectKeepCollisions;
    objects[2].header.objectInfo = &infos_[3];
    objects[2].header.flags = kObjectNeedsCollisions;
    ObjectListEntry list[4] = {{&objects[0], nullptr}, {nullptr, nullptr}, {&objects[1], nullptr},
                               {&objects[2], nullptr}};
    rh_.objectList = list;
    rh_.objectCapacity = 4;
    ASSERT_EQ(PrepareFrameEvents(), 0);
    EXPECT_EQ(objects[0].header.conditionBlock, frame_.conditionTable + 35);
    EXPECT_EQ(objects[0].header.eventFlags, 0x1580);
    EXPECT_EQ(objects[0].header.movementEventWord, 0x30u);
    EXPECT_EQ(objects[0].header.flags, kObjectMovement | kObjectNeedsCollisions);
    EXPECT_EQ(objects[1].header.flags, kObjectKeepCollisions);       // kept as it was
    EXPECT_EQ(objects[2].header.flags, kObjectNeedsCollisions);      // 0x100
    EXPECT_EQ(infos_[0].instanceCount, 1);
    EXPECT_EQ(infos_[1].instanceCount, 0);
    EXPECT_EQ(infos_[2].instanceCount, 1);
    rh_.objectList = nullptr;
}

TEST_F(PreparedFrame, ListOperations) {
    ASSERT_EQ(PrepareFrameEvents(), 0);
    const struct {
        uint16_t objectInfo;
        int16_t type;
        int32_t index;
    } indexes[] = {{10, 2, 0}, {13, 3, 3}, {99, 2, -1}, {0x8001, 2, 0x8000}, {0x8001, 3, -1}, {0x8002, 2, -1}};
    for (const auto& c : indexes) EXPECT_EQ(ObjectInfoIndex(c.objectInfo, c.type), c.index) << c.objectInfo;
    EXPECT_EQ(ObjectTypeFlagTest(2), 0);   // object info 10 lacks 0x200
    EXPECT_EQ(ObjectTypeFlagTest(3), 1);   // 12 has 0x200 without 0x1000
    EXPECT_EQ(ObjectTypeFlagTest(7), 1);   // no object info of the type
    infos_[2].eventFlags |= kEventFlagBoxOnly;
    EXPECT_EQ(ObjectTypeFlagTest(3), 0);

    EXPECT_EQ(FirstListObject(static_cast<int16_t>(0x8000)), 0);
    EXPECT_EQ(FirstListObjectB(2), 2);
    EXPECT_EQ(NextListObject(), 1);
    EXPECT_EQ(NextListObjectB(), -1);
    EXPECT_EQ(NextListObject(), -1);
    EXPECT_EQ(NextListObject(), -1);
    EXPECT_EQ(FirstListObject(-1), -1);
    EXPECT_EQ(FirstListObjectB(static_cast<int16_t>(0x8000 | 2)), -1);   // the qualifier's end
    EXPECT_EQ(FirstListObjectB(static_cast<int16_t>(0x8000 | 50)), -1);  // past the lists
}

// Every allocation of the builder failing in turn: -1, nothing kept, the
// run header told; then the tables build whole.
TEST_F(PreparedFrame, AllocationFailureInEachStep) {
    int failures = 0;
    for (int n = 1;; ++n) {
        EventTableAllocationFailure() = n;
        const int32_t result = PrepareFrameEvents();
        if (EventTableAllocationFailure() != 0) {   // the nth allocation was not reached
            EXPECT_EQ(result, 0);
            break;
        }
        SCOPED_TRACE(n);
        EXPECT_EQ(result, -1);
        EXPECT_EQ(frame_.eventTablesBuilt, 0);
        EXPECT_EQ(rh_.eventTablesMissing, 1);
        EXPECT_EQ(frame_.qualifierLists, nullptr);
        EXPECT_EQ(frame_.conditionTable, nullptr);
        EXPECT_EQ(frame_.eventLists, nullptr);
        EXPECT_EQ(frame_.collisionLists, nullptr);
        EXPECT_EQ(rh_.mainList, nullptr);
        ++failures;
        FreeNamedLoops();
    }
    EXPECT_GE(failures, 6);
    EXPECT_EQ(frame_.eventTablesBuilt, 1);
    EXPECT_EQ(rh_.eventTablesMissing, 0);
    EXPECT_EQ(frame_.conditionTableSize, 368);
}

// A frame without object infos whose condition is the last of type -1's
// block: it lands in the spare entry past the blocks; one beyond its block
// is in no list.
TEST_F(EventTablesTest, LastSystemConditionUsesTheSpareEntry) {
    EventHeaderFields h;
    h.conditionCounts[6] = 5;   // type -1
    Load(h, {Group({Item(-1, -5)}), Group({Item(-1, -6)}), Group({Item(-1, -1)})});
    ASSERT_EQ(PrepareFrameEvents(), 0);
    ASSERT_EQ(frame_.conditionTableSize, 6);
    EXPECT_EQ(ListAt(frame_.conditionTable[5]), (std::vector<std::pair<uint32_t, uint32_t>>{Pair(0, 0)}));
    EXPECT_EQ(ListAt(frame_.conditionTable[1]), (std::vector<std::pair<uint32_t, uint32_t>>{Pair(2, 0)}));
    int nonZero = 0;
    for (int e = 0; e < 6; ++e) nonZero += frame_.conditionTable[e] != 0;
    EXPECT_EQ(nonZero, 2);
    EXPECT_EQ(rh_.mainList, nullptr);   // no polled condition
    EXPECT_EQ(rh_.timerList, nullptr);
}

// Extension types take their condition counts from the module's run infos.
TEST_F(EventTablesTest, ExtensionTypeBlocks) {
    ExtensionTypeRecord types[2] = {};
    types[1].runInfos.conditionCount = 4;
    app_.extensionTypes = types;
    app_.extensionCount = 2;
    Info(0, 1, 33);
    Info(1, 2, 40);   // no module
    Load({}, {Group({Item(33, -84, 1)}), Group({Item(33, -85, 1)})});
    ASSERT_EQ(PrepareFrameEvents(), 0);
    EXPECT_EQ(infos_[1].conditionTable, (85u) * 4);
    EXPECT_EQ(frame_.conditionTableSize, 85 + 81 + 1);
    EXPECT_NE(frame_.conditionTable[84], 0u);
    EXPECT_EQ(frame_.conditionTable[85], 0u);   // -85 lies outside the block
    app_.extensionTypes = nullptr;
}

TEST_F(EventTablesTest, FreeingAndTheWalksOfTheProgram) {
    Load({}, {Group({Item(-1, -1)})});
    ASSERT_EQ(PrepareFrameEvents(), 0);
    FreeEventTablesIfBuilt(&frame_);
    EXPECT_EQ(frame_.conditionTable, nullptr);
    EXPECT_EQ(rh_.conditionTable, nullptr);
    EXPECT_EQ(rh_.eventLists, nullptr);
    EXPECT_EQ(frame_.eventTablesBuilt, 0);
    FreeEventTablesIfBuilt(&frame_);   // nothing left: nothing done
}

// --- walks of the program ---

std::vector<std::pair<uint16_t, intptr_t>>& Seen() {
    static std::vector<std::pair<uint16_t, intptr_t>> seen;
    return seen;
}

intptr_t NoteItem(uint16_t* slot, intptr_t type, const uint32_t*, uint32_t* const*) {
    Seen().push_back({*slot, type});
    *slot = static_cast<uint16_t>(*slot + 100);
    return 0;
}

void Prefix(void*, char16_t* path) {
    std::u16string p = path;
    if (p.rfind(u"old/", 0) != 0) return;
    p = u"new/longer/" + p.substr(4);
    std::memcpy(path, p.c_str(), (p.size() + 1) * sizeof(char16_t));
}

TEST_F(EventTablesTest, MediaFileNamesAndObstacleTests) {
    auto media = [](int16_t code, uint16_t bank) {
        Bytes d{static_cast<uint8_t>(bank), 0, 0, 0};
        const Bytes n = quillwriters::StoredText(u"Name", true);
        d.insert(d.end(), n.begin(), n.end());
        return EventParameterFields{code, d};
    };
    auto file = [](int16_t code, std::u16string_view name, size_t chars) {
        Bytes d = code == 33 ? Bytes{0, 0} : Bytes{};
        const Bytes f = quillwriters::StoredField(name, true, chars);
        d.insert(d.end(), f.begin(), f.end());
        return EventParameterFields{code, d};
    };
    auto obstacle = [](uint16_t v) { return EventParameterFields{43, Bytes{static_cast<uint8_t>(v), 0}}; };
    Load({}, {Group({Item(2, -1, 1, {media(6, 1), obstacle(3)})},
                    {Item(-2, 1, 0, {media(35, 2), media(7, 3), media(36, 4), {10, Bytes{6, 0, 0, 0}}})}),
              Group({}, {Item(-1, 2, 0,
                              {file(33, u"old/a.txt", 260), file(40, u"old/b.wav", 260), file(63, u"old/c", 10),
                               file(40, u"other/d", 260), obstacle(1), obstacle(2)})})});
    Seen().clear();
    EnumEventMedia(&frame_, NoteItem, nullptr, nullptr);
    const std::vector<std::pair<uint16_t, intptr_t>> expected = {{1, kBankSounds}, {2, kBankSounds}, {3, kBankMusic}, {4, kBankMusic}};
    EXPECT_EQ(Seen(), expected);
    EXPECT_EQ(LoadLE16(ItemAt(0, 0).firstParameter().data()), 101);   // the slot written back

    RelocateEventFileNames(frame_.eventProgram, Prefix);
    EventParameter p = ItemAt(1, 0).firstParameter();
    auto text = [](const uint8_t* at, size_t chars) {
        std::u16string s;
        for (size_t i = 0; i < chars && LoadLE16(at + 2 * i); ++i) s.push_back(static_cast<char16_t>(LoadLE16(at + 2 * i)));
        return s;
    };
    EXPECT_EQ(text(p.data() + 2, 260), u"new/longer/a.txt");
    p = p.next();
    EXPECT_EQ(text(p.data(), 260), u"new/longer/b.wav");
    p = p.next();
    EXPECT_EQ(text(p.data(), 10), u"old/c");   // its field is too small for the new name
    p = p.next();
    EXPECT_EQ(text(p.data(), 260), u"other/d");

    ScanFrameOptionEvents(&frame_);
    EXPECT_EQ(frame_.obstacleEventFlags, 0x3u);   // 1 and 2; 3 is neither
    frame_.obstacleEventFlags = 0xF0;
    FreeEventProgram(&frame_);
    ScanFrameOptionEvents(&frame_);
    EXPECT_EQ(frame_.obstacleEventFlags, 0u);
}

TEST_F(EventTablesTest, PointerListsGrowByTen) {
    EventPointerList list{nullptr, 0, 0};
    int values[21];
    for (int& v : values) ASSERT_TRUE(PointerListPush(&list, &v));
    EXPECT_EQ(list.capacity, 30);
    EXPECT_EQ(PointerListGet(&list, 20), &values[20]);
    EventTableAllocationFailure() = 1;
    for (int i = 0; i < 9; ++i) EXPECT_TRUE(PointerListPush(&list, &values[0]));   // room left
    EXPECT_FALSE(PointerListPush(&list, &values[0]));
    EXPECT_EQ(list.count, 30);
    PointerListFree(&list);
    EXPECT_EQ(list.entries, nullptr);
}

// Only the items pushed count: an index at the count answers null even where
// the array still holds an item (a list whose count was lowered by its owner).
TEST_F(EventTablesTest, PointerListGetIsBoundedByTheCount) {
    EventPointerList list{nullptr, 0, 0};
    int values[3];
    for (int& v : values) ASSERT_TRUE(PointerListPush(&list, &v));
    list.count = 1;
    EXPECT_EQ(PointerListGet(&list, 0), &values[0]);
    EXPECT_EQ(PointerListGet(&list, 1), nullptr);
    EXPECT_EQ(PointerListGet(&list, 2), nullptr);
    EXPECT_EQ(PointerListGet(&list, list.capacity - 1), nullptr);
    PointerListFree(&list);
}

} // namespace
