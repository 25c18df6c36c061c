#include <gtest/gtest.h>

#include <memory>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/sound/audio.h"
#include "quillrun/app/data/event_tables.h"
#include "quillrun/app/base/event_services.h"
#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/placeholders.h"
#include "quillrun/app/base/startup_values.h"
#include "quillrun/app/data/event_program.h"
#include "quillrun/events/stand_in_events.h"
#include "quillcore/media/pictures/filter_manager.h"
#include "quillcore/media/sound/sound.h"
#include "quillcore/media/sound/sound_exports.h"
#include "tests/support/library_fixture.h"

namespace {

using namespace quillrun;

class StandInEventsTest : public quilltest::LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        plat::AudioForceHeadless(true);
        ResetStandInEvents();
        InstallStandInEvents();
        Placeholders() = {};
        PlaceholderCalls().clear();
    }
    void TearDown() override {
        ResetStandInEvents();
        Placeholders() = {};
        plat::AudioForceHeadless(false);
        LibraryFixture::TearDown();
    }
};

// The pool is the current run header's; releasing the run header's engine
// state frees what is left and the array.
TEST_F(StandInEventsTest, TempStringPoolGrowsBy64AndFreesEveryBlock) {
    RunHeader rh{};
    RunHeader* previous = Services().currentRunHeader;
    Services().currentRunHeader = &rh;
    for (int i = 0; i < 65; ++i) {
        void* block = std::malloc(8);
        EXPECT_EQ(Events().RegisterTempString(block), block);
    }
    EXPECT_EQ(TempStringCount(), 65);
    EXPECT_EQ(TempStringCapacity(), 128);
    Events().FreeTempStrings(); // the sanitizer sees a block left or freed twice
    EXPECT_EQ(TempStringCount(), 0);
    Events().FreeTempStrings();
    EXPECT_EQ(TempStringCount(), 0);
    Events().RegisterTempString(std::malloc(8));
    Events().ReleaseFrameEvents(&rh);
    EXPECT_EQ(rh.tempStrings, nullptr);
    EXPECT_EQ(TempStringCapacity(), 0);
    Services().currentRunHeader = previous;
}

// A scripted end code ends the frame at its pass, on the current run header.
TEST_F(StandInEventsTest, ScriptedEndCodeEndsTheRunAtItsPass) {
    struct Case {
        int32_t endAtPass, endCode, passLimit;
        int32_t steps, finalCode;
    };
    const Case cases[] = {
        {3, 101, 100, 3, 101},
        {1, -2, 100, 1, -2},
        {0, 0, 4, 4, kEndCodeWindowClosed}, // no script: the pass limit
    };
    auto rh = std::make_unique<RunHeader>();
    RunHeader* const saved = Services().currentRunHeader;
    Services().currentRunHeader = rh.get();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.endAtPass);
        ResetStandInEvents();
        rh->endCode = 0;
        StandInEvents().endAtPass = c.endAtPass;
        StandInEvents().endCode = c.endCode;
        StandInEvents().passLimit = c.passLimit;
        int32_t steps = 0;
        while (rh->endCode == 0 && steps < 1000) {
            Events().EvaluateFrameTimerEvents();
            ++steps;
        }
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(rh->endCode, c.finalCode);
        EXPECT_EQ(StandInPasses(), c.steps);
    }
    Services().currentRunHeader = saved;
}

TEST_F(StandInEventsTest, RequestsAreTakenAsScripted) {
    EXPECT_EQ(Events().RaiseCloseRequestEvent(), 0);
    EXPECT_EQ(Events().RaiseMenuCommandEvent(2000, 0), 0);
    StandInEvents().closeRequestTaken = true;
    StandInEvents().menuCommandTaken = true;
    EXPECT_EQ(Events().RaiseCloseRequestEvent(), 1);
    EXPECT_EQ(Events().RaiseMenuCommandEvent(2000, 0), 1);
    EXPECT_EQ(PlaceholderCalls(), (std::vector<std::string>{"RaiseCloseRequestEvent", "RaiseMenuCommandEvent",
                                                     "RaiseCloseRequestEvent", "RaiseMenuCommandEvent"}));
}

TEST_F(StandInEventsTest, PointerListGrowsBy10AndAnswersNullBeyondItsCapacity) {
    EventPointerList list{nullptr, 0, 0};
    int values[11];
    for (int& v : values) PointerListPush(&list, &v);
    EXPECT_EQ(list.count, 11);
    EXPECT_EQ(list.capacity, 20);
    EXPECT_EQ(PointerListGet(&list, 10), &values[10]);
    EXPECT_EQ(PointerListGet(&list, 15), nullptr); // within the capacity, never pushed
    EXPECT_EQ(PointerListGet(&list, 20), nullptr);
    EXPECT_EQ(PointerListGet(&list, -1), nullptr);
    std::free(list.entries);
}

// The speaker's sound manager is made once, kept in the services record, and
// released with the sound filters at exit.
TEST_F(StandInEventsTest, SoundPlayerIsMadeOnceAndReleased) {
    RuntimeServices& services = Services();
    services.soundFilters = CreateSoundFilterMgr();
    ASSERT_NE(services.soundFilters, nullptr);
    services.soundFilters->LoadSoundFilters(u"", 0); // the sound start-up, without modules
    CSoundManager* player = Events().GetSoundPlayer();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(services.soundManager, player);
    EXPECT_EQ(Events().GetSoundPlayer(), player);
    Events().ReleaseSoundPlayer();
    EXPECT_EQ(services.soundManager, nullptr);
    Events().ReleaseSoundPlayer(); // nothing held: nothing happens

    ASSERT_NE(Events().GetSoundPlayer(), nullptr);
    Events().FreeSoundObjects();
    EXPECT_EQ(services.soundManager, nullptr);
    EXPECT_EQ(services.soundFilters, nullptr);
    EXPECT_EQ(GetSoundAPI(), nullptr); // the sound start-up ended with its last filter manager
}

// Until the event engine builds it, the frame's definition table comes from
// its items: indexed by handle, only the used definitions typed, their flags
// from the data; the program's own counts stay when they are larger; a table
// the frame already has is neither replaced nor freed.
TEST_F(StandInEventsTest, FrameObjectListComesFromTheItems) {
    struct Def {
        uint16_t handle, type;
        uint32_t objectFlags;
    };
    // Handle 4 names no definition; 3 has no item.
    const Def defs[] = {{0, 32, 0x200}, {1, 2, 0x20000 | 0x10}, {2, 1, 0}, {3, 2, 0}, {5, 2, 0}};
    std::vector<std::vector<uint8_t>> data;
    std::vector<ObjectDefinition> records(std::size(defs));
    std::vector<ObjectDefinition*> pointers;
    uint16_t map[6] = {0, 1, 2, 3, 0xFFFF, 4};
    for (size_t i = 0; i < std::size(defs); ++i) {
        data.emplace_back(kDefCommonSize, 0);
        for (int b = 0; b < 4; ++b) data.back()[kDefDataFlags + b] = static_cast<uint8_t>(defs[i].objectFlags >> (8 * b));
        records[i] = ObjectDefinition{};
        records[i].handle = defs[i].handle;
        records[i].type = defs[i].type;
        records[i].name = const_cast<char16_t*>(u"Named");
        records[i].data = data.back().data();
        records[i].dataSize = kDefCommonSize;
        pointers.push_back(&records[i]);
    }
    ApplicationRecord app{};
    app.definitions = pointers.data();
    app.definitionCount = static_cast<int32_t>(pointers.size());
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

} // namespace
