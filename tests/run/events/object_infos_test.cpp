// The frame's object-info list as the event engine builds it: the definition
// table indexed by handle, typed for the definitions the frame's items use,
// their flags and qualifiers from the definitions' data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quillrun/app/base/event_services.h"
#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/data/event_program.h"
#include "quillrun/events/events.h"
#include "quillrun/events/object_infos.h"

namespace {

using namespace quillrun;

class ObjectInfoListTest : public ::testing::Test {
protected:
    void SetUp() override {
        Events() = EventServices{};
        InstallEvents();
    }
    void TearDown() override { Events() = EventServices{}; }
};

struct Def {
    uint16_t handle, type;
    uint32_t objectFlags;
    std::vector<int16_t> qualifiers;   // the eight words from byte 20 (the rest 0xFFFF)
};

// Definition records over data of their own, as the application's table.
struct Definitions {
    explicit Definitions(std::vector<Def> defs) {
        data.reserve(defs.size());
        records.resize(defs.size());
        for (size_t i = 0; i < defs.size(); ++i) {
            data.emplace_back(kDefCommonSize, 0);
            StoreLE32(data.back().data() + kDefDataFlags, defs[i].objectFlags);
            for (int k = 0; k < 8; ++k) {
                const int16_t q = k < static_cast<int>(defs[i].qualifiers.size()) ? defs[i].qualifiers[static_cast<size_t>(k)] : -1;
                StoreLE16(data.back().data() + kDefQualifiers + 2 * k, static_cast<uint16_t>(q));
            }
            records[i] = ObjectDefinition{};
            records[i].handle = defs[i].handle;
            records[i].type = defs[i].type;
            records[i].name = const_cast<char16_t*>(u"Named");
            records[i].data = data.back().data();
            records[i].dataSize = kDefCommonSize;
            pointers.push_back(&records[i]);
        }
    }
    std::vector<std::vector<uint8_t>> data;
    std::vector<ObjectDefinition> records;
    std::vector<ObjectDefinition*> pointers;
};

// The table comes from the items: indexed by handle, only the used
// definitions typed, their flags from the data; the program's own counts
// stay when they are larger; a table the frame already has is neither
// replaced nor freed.
TEST_F(ObjectInfoListTest, FrameObjectListComesFromTheItems) {
    // Handle 4 names no definition; 3 has no item.
    Definitions defs({{0, 32, 0x200, {}}, {1, 2, 0x20000 | 0x10, {}}, {2, 1, 0, {}}, {3, 2, 0, {}}, {5, 2, 0, {}}});
    uint16_t map[6] = {0, 1, 2, 3, 0xFFFF, 4};
    ApplicationRecord app{};
    app.definitions = defs.pointers.data();
    app.definitionCount = static_cast<int32_t>(defs.pointers.size());
    app.definitionMap = map;
    app.definitionHandleCount = 6;
    // Items: handle 0 once inside another object's creation and once placed
    // directly, 1 only created by another, 2 a backdrop, 4 no definition.
    FrameItem items[6] = {};
    const uint16_t itemDefs[] = {0, 0, 1, 2, 4};
    const uint16_t references[] = {7, 0, 3, 0, 0};
    for (int i = 0; i < 5; ++i) {
        items[i].definition = itemDefs[i];
        items[i].creationReference = references[i];
    }
    ApplicationRecord* previous = SetCurrentApplication(&app);

    struct Case {
        const char* what;
        int32_t objectInfos, maximum;          // from the frame's program (0: none)
        int32_t wantInfos, wantMaximum;
    } cases[] = {
        {"no program", 0, 0, 2, kMinimumObjectCount},
        {"a program with larger counts", 5, 500, 5, 500},
        {"a program with smaller counts", 1, kMinimumObjectCount, 2, kMinimumObjectCount},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameRecord frame{};
        frame.items = items;
        frame.itemCount = 5;
        frame.objectInfoCount = c.objectInfos;
        frame.maximumObjectCount = c.maximum;
        ASSERT_EQ(Events().BuildFrameObjectList(&frame), 0);
        ASSERT_NE(frame.definitions, nullptr);
        ASSERT_EQ(frame.definitionCount, 6);
        EXPECT_EQ(frame.objectInfoCount, c.wantInfos);
        EXPECT_EQ(frame.maximumObjectCount, c.wantMaximum);
        const struct {
            int16_t type;
            uint32_t definitionFlags, objectFlags;
        } want[6] = {{32, kDefinitionCreateAtStart, 0x200}, {2, kDefinitionNotCreated, 0x20010}, {1, kDefinitionCreateAtStart, 0},
                     {-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}};
        for (int d = 0; d < 6; ++d) {
            SCOPED_TRACE(d);
            const FrameDefinition& def = frame.definitions[d];
            EXPECT_EQ(def.handle, d);
            EXPECT_EQ(def.type, want[d].type);
            EXPECT_EQ(def.definitionFlags, want[d].definitionFlags);
            EXPECT_EQ(def.objectFlags, want[d].objectFlags);
            EXPECT_EQ(def.sharedDefinition, -1);
            EXPECT_EQ(def.qualifiers[0], -1);
            EXPECT_EQ(def.qualifiers[7], -1);
        }
        EXPECT_EQ(std::u16string(frame.definitions[0].name), u"Named");
        // Built once: a second call keeps the table.
        FrameDefinition* table = frame.definitions;
        EXPECT_EQ(Events().BuildFrameObjectList(&frame), 0);
        EXPECT_EQ(frame.definitions, table);
        Events().FreeFrameObjectList(&frame); // the sanitizer sees a table left or freed twice
        EXPECT_EQ(frame.definitions, nullptr);
        EXPECT_EQ(frame.definitionCount, 0);
    }

    // A frame with a table of its own keeps it.
    FrameDefinition own[1] = {};
    FrameRecord frame{};
    frame.items = items;
    frame.itemCount = 5;
    frame.definitions = own;
    frame.definitionCount = 1;
    EXPECT_EQ(Events().BuildFrameObjectList(&frame), 0);
    EXPECT_EQ(frame.definitions, own);
    EXPECT_EQ(frame.objectInfoCount, 0);
    Events().FreeFrameObjectList(&frame);
    EXPECT_EQ(frame.definitions, own);
    SetCurrentApplication(previous);
}

// The qualifiers of the used definitions come from words 20 to 35 of their
// data, a negative word none; an unused definition carries none, and a frame
// without items uses no definition.
TEST_F(ObjectInfoListTest, QualifiersComeFromTheDefinitionsData) {
    Definitions defs({{0, 2, 0, {1, 3}},                      // in two qualifiers
                      {1, 2, 0, {5, -7, 0, 99}},              // one word negative
                      {2, 33, 0, {2}},                        // unused
                      {3, 2, 0, {-1, -1, -1, -1, -1, -1, -1, 4}}});
    uint16_t map[4] = {0, 1, 2, 3};
    ApplicationRecord app{};
    app.definitions = defs.pointers.data();
    app.definitionCount = 4;
    app.definitionMap = map;
    app.definitionHandleCount = 4;
    FrameItem items[3] = {};
    items[0].definition = 0;
    items[1].definition = 1;
    items[2].definition = 3;
    ApplicationRecord* previous = SetCurrentApplication(&app);
    FrameRecord frame{};
    frame.items = items;
    frame.itemCount = 3;
    ASSERT_EQ(Events().BuildFrameObjectList(&frame), 0);
    ASSERT_NE(frame.definitions, nullptr);
    const std::vector<int16_t> want[4] = {{1, 3, -1, -1, -1, -1, -1, -1},
                                          {5, -1, 0, 99, -1, -1, -1, -1},
                                          {-1, -1, -1, -1, -1, -1, -1, -1},
                                          {-1, -1, -1, -1, -1, -1, -1, 4}};
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE(d);
        EXPECT_EQ(std::vector<int16_t>(frame.definitions[d].qualifiers, frame.definitions[d].qualifiers + 8), want[d]);
    }
    EXPECT_EQ(frame.definitions[2].type, -1);
    EXPECT_EQ(frame.objectInfoCount, 3);
    Events().FreeFrameObjectList(&frame);

    // No items: every entry untyped, no object info.
    FrameRecord empty{};
    ASSERT_EQ(Events().BuildFrameObjectList(&empty), 0);
    ASSERT_NE(empty.definitions, nullptr);
    for (int d = 0; d < 4; ++d) {
        EXPECT_EQ(empty.definitions[d].type, -1);
        EXPECT_EQ(empty.definitions[d].qualifiers[0], -1);
    }
    EXPECT_EQ(empty.objectInfoCount, 0);
    EXPECT_EQ(empty.maximumObjectCount, kMinimumObjectCount);
    Events().FreeFrameObjectList(&empty);
    SetCurrentApplication(previous);
}

} // namespace
