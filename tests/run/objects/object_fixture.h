// The objects' tests: a current application with hand-made definitions (an
// active object, a background counter, extension objects drawn by sprite and
// by the redraw chain), a frame of one shown layer with an item per
// definition, its run header with an object list, and a library window whose
// logical screen the display draws into. The extension type's entry points
// log their calls.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "quillcore/core/windows/update_rects.h"
#include "quillcore/core/windows/window.h"
#include "quillcore/media/sprites/sprite.h"
#include "quillrun/app/base/event_services.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/objects/object_display.h"
#include "quillrun/objects/object_list.h"
#include "quillrun/objects/object_routines.h"
#include "tests/core/windows/library_window_fixture.h"
#include "quillrun/app/writers/definition_writer.h"
#include "quillrun/app/writers/transition_writer.h"

namespace objtest {

using namespace quillrun;

// Definition handles of the fixture.
enum : int32_t {
    // The value serves as definition handle, frame item number and index into infos_, items_ and
    // frameDefinitions_ alike, so the flags and types arrays in SetUp must keep this order.
    kActive = 0,      // type 2: animation, sprite, values; visible
    kBackdrop = 1,    // type 7: background object
    kOwnerDrawn = 2,  // extension: sprite block, owner-drawn sprite
    kQuick = 3,       // extension: quick display through the redraw chain, saves its background
    kDefinitions = 4,
};
// Slot n is bit n of the destroy queue, and queue_ is a single 32-bit word, so a capacity above 32
// needs more words there and in pushedEventWords.
inline constexpr int32_t kCapacity = 8;
// Pattern multiplies both coordinates by 4 and gives each one byte: the largest x, 63, becomes
// 252. A wider screen would spill into the byte that holds y.
inline constexpr int32_t kScreenW = 64, kScreenH = 48;

// What the extension's entry points do and what they saw.
struct ExtensionScript {
    std::vector<std::string> calls;
    intptr_t createResult = 0;
    intptr_t size = 0;              // 0: the record's blocks
    // The tick reads this as bits: 1 stops further calls, 2 asks for display, 3 does both, as
    // HandleResultsStopTheCallsOrDisplay checks.
    intptr_t handleResult = 0;
    uint32_t boxColour = 0x00FF00;  // drawn by DisplayRunObject at the object's rectangle
    cSurfaceHandle* surface = nullptr;  // answered by GetRunObjectSurface
};
// The entry points are plain functions with no link to the running test, so what they read and log
// lives in this static. SetUp replaces it, so values set before SetUp are lost.
inline ExtensionScript& Script() {
    static ExtensionScript s;
    return s;
}
inline std::string Num(ObjectRecord* o) { return std::to_string(o->header.number); }

// Logs before it answers, so a creation refused through a nonzero createResult still leaves its
// "create" line.
inline intptr_t ExtCreate(ObjectRecord* o, void*, void* info) {
    Script().calls.push_back("create " + Num(o) + " z" + std::to_string(static_cast<CreateObjectInfo*>(info)->zOrder));
    return Script().createResult;
}
inline intptr_t ExtDestroy(ObjectRecord* o, intptr_t fast) {
    Script().calls.push_back("destroy " + Num(o) + " " + std::to_string(fast));
    return 0;
}
inline intptr_t ExtHandle(ObjectRecord* o) {
    Script().calls.push_back("handle " + Num(o));
    return Script().handleResult;
}
inline intptr_t ExtDisplay(ObjectRecord* o) {
    Script().calls.push_back("display " + Num(o));
    const ObjectHeader& h = o->header;
    // Without OpenWindow the window record is null; the call is then logged and nothing is drawn.
    if (WindowContext* w = h.runHeader->frameWindowRecord)
        Window_FillRect(w, h.rectX1, h.rectY1, h.rectX2 - 1, h.rectY2 - 1, Script().boxColour);
    return 0;
}
inline void* ExtSurface(ObjectRecord*) { return Script().surface; }
inline intptr_t ExtPause(ObjectRecord* o) {
    Script().calls.push_back("pause " + Num(o));
    return 0;
}
inline intptr_t ExtContinue(ObjectRecord* o) {
    Script().calls.push_back("continue " + Num(o));
    return 0;
}
// An answer of 0 gives a record size of 0, so tests that create extension objects first set
// Script().size to 2048 or 4096.
inline intptr_t ExtSize(RunHeader*, void*) { return Script().size; }

inline std::vector<std::string>& EventLog() {
    static std::vector<std::string> log;
    return log;
}

// Gives a definition an appearing and a disappearing transition of the
// stand-in wipe ("TSTW", 1000 ms) in the given colours.
inline void AddObjectFades(ObjectDefinition* def, const uint32_t colours[2]) {
    // Works on a copy of the data: each transition block is appended at the end, and its offset
    // from the start of the data goes into the field for its direction, 0 for appearing and 1 for
    // disappearing.
    std::vector<uint8_t> data(def->data, def->data + def->dataSize);
    for (int direction = 0; direction < 2; ++direction) {
        quillwriters::TransitionFields fade;
        fade.id = quillwriters::TransitionId("TSTW");
        fade.flags = 1;
        fade.colour = colours[direction];
        fade.duration = 1000;
        const quillwriters::Bytes block = quillwriters::TransitionBlock(fade, true);
        const auto at = static_cast<uint32_t>(data.size());
        data.insert(data.end(), block.begin(), block.end());
        // The base pointer is taken again here because the insert may have moved the vector's
        // storage; "at" was read before the insert, so it is where the block begins.
        std::memcpy(data.data() + (direction ? kDefDisappearing : kDefAppearing), &at, 4);
    }
    // TearDown releases def->data with std::free, so the larger replacement has to come from
    // malloc as well.
    std::free(def->data);
    def->dataSize = static_cast<uint32_t>(data.size());
    def->data = static_cast<uint8_t*>(std::malloc(data.size()));
    std::memcpy(def->data, data.data(), data.size());
}

// SetUp links hand-made records into a current application; tests then make objects with Create
// and step them with Walk or the entry's tick. The records point at members of this class, so they
// are valid for one test only. Anything that draws needs OpenWindow first.
class ObjectsTest : public wintest::LibraryWindowTest {
public:
    void SetUp() override {
        LibraryWindowTest::SetUp();
        Script() = ExtensionScript{};
        EventLog().clear();
        // The service tables are global to the process; these copies are taken before
        // InstallObjects and the logging replacements change them, and TearDown puts them back.
        savedObjects_ = Objects();
        savedEvents_ = Events();
        InstallObjects();
        Objects().RedrawBackground = [](uint32_t mode) { EventLog().push_back("redraw " + std::to_string(mode)); };
        // Logs the list as its offset from eventLists and splits the event code into its upper and
        // lower 16 bits, both printed unsigned.
        Events().EvaluateEventList = [](void* list, intptr_t trigger) {
            RunHeader* rh = CurrentRunHeader();
            EventLog().push_back("list " + std::to_string(static_cast<uint8_t*>(list) - rh->eventLists) + " " +
                                 std::to_string(trigger) + " code " + std::to_string(rh->currentEventCode >> 16) + ":" +
                                 std::to_string(rh->currentEventCode & 0xFFFF));
        };
        Events().RaiseObjectEvent = [](ObjectRecord* object, uint32_t code) {
            EventLog().push_back("raise " + std::to_string(object->header.number) + " code " + std::to_string(code >> 16) +
                                 ":" + std::to_string(code & 0xFFFF));
        };

        app_ = static_cast<ApplicationRecord*>(std::calloc(1, sizeof(ApplicationRecord)));
        app_->file = -1;
        app_->utf16 = 1;
        // Definitions.
        const uint32_t flags[kDefinitions] = {0x20 | 0x200 | 0x100 | 0x40, 0x2, 0x200, 0x1000 | 0x200 | 0x4};
        const uint16_t types[kDefinitions] = {2, 7, 32, 32};
        app_->definitionCount = kDefinitions;
        app_->definitionHandleCount = kDefinitions;
        app_->definitions = static_cast<ObjectDefinition**>(std::calloc(kDefinitions, sizeof(ObjectDefinition*)));
        app_->definitionMap = static_cast<uint16_t*>(std::calloc(kDefinitions, sizeof(uint16_t)));
        for (int32_t d = 0; d < kDefinitions; ++d) {
            quillwriters::DefinitionData data;
            data.Long(kDefDataFlags, flags[d]);
            data.Word(kDefObstacleWord, 0x8 | 0x80);
            // This long becomes the object's identifier: the creation test expects 0x1000 for
            // kActive, whose d is 0.
            data.Long(46, 0x1000 + d);
            if (d == kActive) {
                // Four more values than the 26 a record keeps, which lets a test tell whether the
                // flags word is read after the whole stored list or after the 26th value.
                const int32_t values[30] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                                            16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30};
                data.Block(kDefAlterableValues, quillwriters::AlterableValuesList(values, 0xA5A5F00F));
                std::vector<std::u16string> strings;
                // Twelve strings, "sa" to "sl", with number 3 empty: two more than a record keeps,
                // and one that must come out as null.
                for (int s = 0; s < 12; ++s) strings.push_back(s == 3 ? u"" : u"s" + std::u16string(1, u'a' + s));
                data.Block(kDefAlterableStrings, quillwriters::AlterableStringsList(strings));
            }
            auto* def = static_cast<ObjectDefinition*>(std::calloc(1, sizeof(ObjectDefinition)));
            def->handle = static_cast<uint16_t>(d);
            def->type = types[d];
            def->dataSize = static_cast<uint32_t>(data.bytes.size());
            def->data = static_cast<uint8_t*>(std::malloc(def->dataSize));
            std::memcpy(def->data, data.bytes.data(), def->dataSize);
            def->loadFlags = kDefinitionLoaded;
            app_->definitions[d] = def;
            app_->definitionMap[d] = static_cast<uint16_t>(d);
        }
        // The extension type (slot 0: type 32).
        ext_ = ExtensionTypeRecord{};
        // GetRunObjectSurface stays null here; a test that wants a surface drawn assigns
        // ExtSurface itself.
        ext_.CreateRunObject = ExtCreate;
        ext_.DestroyRunObject = ExtDestroy;
        ext_.HandleRunObject = ExtHandle;
        ext_.DisplayRunObject = ExtDisplay;
        ext_.PauseRunObject = ExtPause;
        ext_.ContinueRunObject = ExtContinue;
        ext_.GetRunObjectDataSize = ExtSize;
        // A table of one entry, the member ext_, so a test can change an entry point after SetUp.
        // Type 33 would be slot 1 and has no module.
        app_->extensionTypes = &ext_;
        app_->extensionCount = 1;
        // The frame: one shown layer, an item per definition.
        frame_.width = 640;
        frame_.height = 480;
        layer_.values.flags = 0x10;
        frame_.layers = &layer_;
        frame_.layerCount = 1;
        for (int32_t d = 0; d < kDefinitions; ++d) {
            items_[d] = FrameItem{};
            items_[d].number = static_cast<uint16_t>(d);
            items_[d].definition = static_cast<uint16_t>(d);
            // The items stand at x 10, 20, 30 and 40, all inside the 64 x 48 screen.
            items_[d].x = 10 + 10 * d;
            items_[d].y = 20;
            frameDefinitions_[d] = FrameDefinition{};
            frameDefinitions_[d].handle = static_cast<int16_t>(d);
            frameDefinitions_[d].type = static_cast<int16_t>(types[d]);
        }
        frame_.items = items_;
        frame_.itemCount = kDefinitions;
        frame_.definitions = frameDefinitions_;
        frame_.definitionCount = kDefinitions;
        frame_.runHeader = &rh_;
        app_->currentFrame = &frame_;
        // The run header.
        rh_.application = app_;
        rh_.frame = &frame_;
        rh_.objectCapacity = kCapacity;
        rh_.objectList = list_;
        rh_.objectInfos = infos_;
        rh_.objectInfoCount = kDefinitions + 1;
        // The loop below resets the first four infos; the extra fifth, which objectInfoCount
        // includes, keeps all bits set.
        std::memset(infos_, 0xFF, sizeof infos_);
        for (int32_t d = 0; d < kDefinitions; ++d) {
            ObjectInfoRecord& info = infos_[d];
            info = ObjectInfoRecord{};
            info.definition = static_cast<int16_t>(d);
            info.type = static_cast<int16_t>(types[d]);
            // 0x8000 marks an empty chain; the first object created replaces it with its slot
            // number.
            info.firstInstance = static_cast<int16_t>(0x8000);
            info.conditionTable = 0xFFFFFFFFu;
            info.firstFrameItem = -1;
            // With the overlap flag preset, objects made before any event tables are prepared
            // count as tested against others.
            info.eventFlags = kEventFlagOverlap;
        }
        rh_.pushedEventBits = queue_;
        rh_.pushedEventWords = 1;
        rh_.redrawChainHead = rh_.redrawChainTail = kRedrawChainEmpty;
        rh_.frameWidth = 640;
        rh_.frameHeight = 480;
        rh_.activityArea = {-480, -300, 640 + 480, 480 + 300};
        rh_.windowBorders = {-64, -16, kScreenW + 64, kScreenH + 16};
        rh_.randomSeed = 0;
        // Comes last, when the records are complete. The returned application is kept for
        // TearDown.
        previous_ = SetCurrentApplication(app_);
    }

    void TearDown() override {
        // Objects go first, while their definitions, services and window still exist. The 1 asks
        // for the fast kind of destruction, which does not wait for a sprite to be erased.
        for (int32_t i = 0; i < kCapacity; ++i)
            if (list_[i].object) DestroyObjectInstance(i, 1);
        if (window_) Sprite_DeleteAll(window_);
        // Done before app_ is freed, so that the current application never points at released
        // memory.
        SetCurrentApplication(previous_);
        for (int32_t d = 0; d < kDefinitions; ++d) {
            std::free(app_->definitions[d]->data);
            std::free(app_->definitions[d]);
        }
        std::free(app_->definitions);
        std::free(app_->definitionMap);
        std::free(app_);
        if (window_) {
            // The window must let go of the screen before the surface is freed.
            Window_DetachScreen(window_);
            FreeSurfaceHandle(screen_);
        }
        Objects() = savedObjects_;
        Events() = savedEvents_;
        LibraryWindowTest::TearDown();
    }

    // Gives the run header a frame window whose logical screen is filled with
    // a pattern (colour = (x * 4) | (y * 4) << 8).
    void OpenWindow() {
        // A failed ASSERT leaves only this helper, not the calling test, which would go on with a
        // null window_.
        window_ = Make(Describe(kScreenW, kScreenH));
        ASSERT_NE(window_, nullptr);
        Pump();
        screen_ = MakeScreen(kScreenW, kScreenH);
        ASSERT_EQ(Window_SetLogicalScreen(window_, screen_), 1);
        for (int32_t y = 0; y < kScreenH; ++y)
            for (int32_t x = 0; x < kScreenW; ++x) screen_->SetPixel(x, y, Pattern(x, y));
        rh_.frameWindowRecord = window_;
        app_->frameWindowRecord = window_;
    }
    // For example (5, 3) gives 20 | 12 << 8 = 0x0C14, so a pixel that was not drawn over tells its
    // own position.
    static uint32_t Pattern(int32_t x, int32_t y) { return static_cast<uint32_t>((x * 4) | ((y * 4) << 8)); }
    uint32_t ScreenPixel(int32_t x, int32_t y) {
        uint32_t c = 0;
        screen_->GetPixel(x, y, &c);
        return c & 0xFFFFFF;
    }

    // The definition number doubles as frame item and object info. 0x80000000 for x and y takes
    // the item's position, and slot -1 lets the list choose a free one. Returns the slot, or -1 on
    // failure.
    int32_t Create(int32_t definition, int32_t slot = -1, int32_t flags = 0) {
        return CreateObjectInstance(definition, definition, static_cast<int32_t>(0x80000000u),
                                    static_cast<int32_t>(0x80000000u), -1, flags, -1, slot);
    }
    // Null for a free slot. The index is not checked, so a -1 from a failed Create must not be
    // passed in.
    ObjectRecord* At(int32_t n) { return list_[n].object; }
    int32_t Occupied() const {
        int32_t n = 0;
        for (const ObjectListEntry& e : list_) n += e.object != nullptr;
        return n;
    }

    // The object walk of one tick, as the game tick runs it.
    void Walk() {
        // Counts down the objects still to be met, so the loop ends at the last one instead of
        // running through every free slot.
        int32_t remaining = rh_.objectCount;
        for (int32_t i = 0; remaining > 0 && i < rh_.objectCapacity; ++i) {
            ObjectListEntry& entry = list_[i];
            if (!entry.object) continue;
            rh_.countAdjustment = 0;
            rh_.currentEntry = &entry;
            // A stopped object has a null tick: it is not called but still counts as met.
            if (entry.tick) entry.tick(entry.object);
            // Creation and destruction during the tick report through countAdjustment. If the only
            // object, in slot 2, makes one in slot 5, remaining goes 1 + 1 - 1 = 1 and the walk
            // continues to slot 5; without the adjustment it would stop at 0.
            remaining += rh_.countAdjustment - 1;
        }
        rh_.currentEntry = nullptr;
    }

    ApplicationRecord* app_ = nullptr;
    ApplicationRecord* previous_ = nullptr;
    ExtensionTypeRecord ext_{};
    FrameRecord frame_{};
    LayerRecord layer_{};
    FrameItem items_[kDefinitions + 1]{};
    FrameDefinition frameDefinitions_[kDefinitions]{};
    RunHeader rh_{};
    ObjectListEntry list_[kCapacity]{};
    ObjectInfoRecord infos_[kDefinitions + 1]{};
    uint32_t queue_[1]{};
    WindowContext* window_ = nullptr;
    cSurfaceHandle* screen_ = nullptr;
    ObjectServices savedObjects_{};
    EventServices savedEvents_{};
};

} // namespace objtest
