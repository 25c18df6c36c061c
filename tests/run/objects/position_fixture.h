// Position files over real objects: the objects' fixture with a run header
// made, released and made again by the frame start's own routines (a loaded
// position restarts the frame), a fifth definition moved by a test movement
// module, an effect table, global values and the extension stand-in saving
// its own word through SaveRunObject and LoadRunObject.
#pragma once

#include <cstdio>
#include <sstream>

#include "platform/base/time.h"
#include "platform/base/utf.h"
#include "platform/window/dialogs.h"
#include "platform/window/window_msgbox.h"
#include "quillcore/core/base/byte_order.h"
#include "quillcore/core/streams/files.h"
#include "quillcore/core/surfaces/effects.h"
#include "quillrun/app/data/application.h"
#include "quillrun/app/data/effects.h"
#include "quillrun/app/data/event_tables.h"
#include "quillrun/app/data/globals.h"
#include "quillrun/app/data/named_arrays.h"
#include "quillrun/app/base/global_store.h"
#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/base/shell_services.h"
#include "tests/support/seam_log.h"
#include "quillrun/app/base/startup_values.h"
#include "quillrun/app/run/frame_pass.h"
#include "quillrun/app/run/frame_surface.h"
#include "quillrun/app/run/position_file.h"
#include "quillrun/app/run/run_header.h"
#include "quillrun/objects/animations.h"
#include "quillrun/objects/object_positions.h"
#include "tests/run/objects/object_fixture.h"
#include "tests/support/scratch_dir.h"
#include "quillrun/app/writers/app_data_writer.h"
#include "quillrun/app/writers/position_writer.h"

namespace objtest {

// The mover takes the index just past the object fixture's own definitions. The same number serves
// as its handle, its slot in the definition table and its entry in the map, so these must change
// together.
inline constexpr int32_t kMover = kDefinitions;      // type 2 moved by the test module
inline constexpr int32_t kAllDefinitions = kDefinitions + 1;
// Packed with the first letter in the lowest byte, giving 0x54534554, so that stored little-endian
// its bytes read in the order T, E, S, T.
inline constexpr uint32_t kExtensionId = 'T' | 'E' << 8 | 'S' << 16 | uint32_t{'T'} << 24;
// Used both for the running application's name and for the files FileOfFrame builds, so that the
// two agree.
inline constexpr char16_t kAppName[] = u"Positions";

// The state the test movement module and the extension keep outside the
// records, saved and loaded through the file.
struct ModuleState {
    int32_t moverWord = 0;             // the module's instance state
    // Makes the save request answer 0 before a byte is written; the request is still logged.
    bool refuseSave = false;
    // Must not exceed 4, the size of the buffer Request reads into. Below 4, the bytes not read
    // count as zero.
    int32_t loadBytes = 4;             // bytes its load reads back; -1: it refuses
    int32_t extensionWord = 0;         // what SaveRunObject writes
    std::vector<int32_t> extensionLoads; // each word LoadRunObject read, appended
    // Raised by the instance's constructor and lowered by its Release, so a count other than 0
    // after the objects are gone means an instance was not released.
    int32_t instances = 0;             // the module's instances alive
    // One "save" or "load" for each request, added before the outcome is known, so refused and
    // failed requests appear too.
    std::vector<std::string> log;
};
// An inline function's static is one object for the whole program, so the movement module, the
// extension routines and the tests see the same state. It outlives a test, which is why SetUp
// assigns a new one.
inline ModuleState& Modules() {
    static ModuleState s;
    return s;
}

// An instance that never moves its object and keeps its word in Modules() rather than in itself. A
// word loaded through one instance can therefore be checked after the objects were destroyed and
// made again.
class PositionInstance final : public MovementInstance {
public:
    PositionInstance() { ++Modules().instances; }
    void Initialise(MovementDefinitionObject*, ObjectRecord*) override {}
    void Release() override {
        --Modules().instances;
        // The instance frees itself, so it must come from new and the caller must not use it after
        // Release.
        delete this;
    }
    intptr_t Move(ObjectRecord*) override { return 0; }
    // The open file's number arrives as the last argument. The answer is 1 when the word was
    // written or read and 0 for a refusal, a file error or another request code.
    intptr_t Request(ObjectRecord*, int32_t code, intptr_t file) override {
        uint8_t word[4];
        if (code == kMovementRequestSave) {
            Modules().log.push_back("save");
            if (Modules().refuseSave) return 0;
            StoreLE32(word, static_cast<uint32_t>(Modules().moverWord));
            // File_Write gives 0 for success, so the comparison turns it into the 1 that reports a
            // successful save.
            return File_Write(static_cast<int>(file), word, 4) == 0;
        }
        if (code == kMovementRequestLoad) {
            Modules().log.push_back("load");
            const int32_t n = Modules().loadBytes;
            // Cleared first so that a short read gives a definite number: with loadBytes 2 and the
            // file bytes 78 56 34 12, moverWord becomes 0x5678 and the file stays two bytes before
            // the end of the word.
            std::memset(word, 0, sizeof word);
            // The sign is tested before the cast, which would turn -1 into a length of 4294967295.
            // On refusal or a failed read moverWord keeps its old value.
            if (n < 0 || File_Read(static_cast<int>(file), word, static_cast<uint32_t>(n)) != 0) return 0;
            Modules().moverWord = static_cast<int32_t>(LoadLE32(word));
            return 1;
        }
        return 0;
    }
};
class PositionMovementObject final : public MovementDefinitionObject {
public:
    // Does nothing because the object is a member of the fixture and is not on the heap; deleting
    // it here would corrupt memory.
    void Release() override {}
    intptr_t LoadPrivateData(const void*, uint32_t, uint32_t) override { return 0; }
    MovementInstance* CreateInstance() override { return new PositionInstance; }
};

inline intptr_t ExtSave(ObjectRecord*, intptr_t file) {
    uint8_t word[4];
    StoreLE32(word, static_cast<uint32_t>(Modules().extensionWord));
    return File_Write(static_cast<int>(file), word, 4) == 0;
}
inline intptr_t ExtLoad(ObjectRecord*, intptr_t file) {
    uint8_t word[4];
    // A failed read returns before anything is changed, so extensionLoads lists successful loads
    // only, in the order they happened.
    if (File_Read(static_cast<int>(file), word, 4) != 0) return 0;
    Modules().extensionWord = static_cast<int32_t>(LoadLE32(word));
    // A load that changes its object beyond what it reads (as a list that
    // grows, or windows and timers made again).
    Modules().extensionLoads.push_back(Modules().extensionWord);
    return 1;
}

// Definition data with one movement of type 14 (26 bytes of movement data).
inline void AddModuleMovement(quillwriters::DefinitionData& data) {
    // The block is appended, so its offset is the size of the data before it grows. Take it before
    // the resize below.
    const uint32_t list = static_cast<uint32_t>(data.bytes.size());
    // The offset is kept in 16 bits, so the data before the block must be shorter than 65536
    // bytes.
    data.Word(kDefMovementsOffset, static_cast<uint16_t>(list));
    // The block is 46 bytes: a count of 4, one entry of 16 and the movement data of 26. Fields not
    // stored below stay zero.
    data.bytes.resize(list + 4 + 16 + 26, 0);
    StoreLE32(data.bytes.data() + list, 1);
    // The entry begins at byte 4 of the block. Its field at 8 holds where the movement data
    // starts, counted from the block's start: 4 + 16 = 20. The next field holds the data's length.
    StoreLE32(data.bytes.data() + list + 4 + 8, 20);
    StoreLE32(data.bytes.data() + list + 4 + 12, 26);
    // The type is the word at byte 2 of the movement data, which is byte 22 of the block.
    StoreLE16(data.bytes.data() + list + 20 + 2, kMovementTypeModule);
}

class PositionTest : public ObjectsTest {
public:
    void SetUp() override {
        // The base goes first, because the steps below extend the application, definition tables
        // and extension it set up.
        ObjectsTest::SetUp();
        Modules() = ModuleState{};
        plat::ResetDialogs();
        plat::ClearMessageBoxLog();
        OpenWindow();
        // The mover.
        quillwriters::DefinitionData data;
        data.Long(kDefDataFlags, 0x10 | 0x20 | 0x200 | 0x100);
        data.Word(kDefObstacleWord, 0x8 | 0x80);
        data.Long(46, 0x1000 + kMover);
        AddModuleMovement(data);
        // Zeroed, so fields not set here are 0 or null. The record and its data are both heap
        // blocks that TearDown frees; movementObjects points into the fixture and must not be
        // freed.
        auto* def = static_cast<ObjectDefinition*>(std::calloc(1, sizeof(ObjectDefinition)));
        def->handle = static_cast<uint16_t>(kMover);
        def->type = kObjectActive;
        def->dataSize = static_cast<uint32_t>(data.bytes.size());
        def->data = static_cast<uint8_t*>(std::malloc(def->dataSize));
        std::memcpy(def->data, data.bytes.data(), def->dataSize);
        def->loadFlags = kDefinitionLoaded;
        def->movementObjects = movementObjects_;
        def->movementCount = 1;
        // Grows the base fixture's tables by one entry. Both may move, so the new addresses are
        // stored back, and the counts below are raised only once the new slots are filled.
        app_->definitions = static_cast<ObjectDefinition**>(std::realloc(app_->definitions, sizeof(void*) * kAllDefinitions));
        app_->definitionMap = static_cast<uint16_t*>(std::realloc(app_->definitionMap, 2 * kAllDefinitions));
        app_->definitions[kMover] = def;
        app_->definitionMap[kMover] = static_cast<uint16_t>(kMover);
        app_->definitionCount = app_->definitionHandleCount = kAllDefinitions;
        // The frame's definitions sit in a fixed array that cannot grow, so they are copied to a
        // longer one that the frame then points at.
        for (int32_t d = 0; d < kDefinitions; ++d) definitions_[d] = frameDefinitions_[d];
        definitions_[kMover] = FrameDefinition{};
        definitions_[kMover].handle = static_cast<int16_t>(kMover);
        definitions_[kMover].type = kObjectActive;
        frame_.definitions = definitions_;
        frame_.definitionCount = kAllDefinitions;
        // The extension saves a word of its own.
        ext_.SaveRunObject = ExtSave;
        ext_.LoadRunObject = ExtLoad;
        ext_.runInfos.identifier = kExtensionId;
        // An effect table: integer, float and image parameters.
        const quillwriters::EffectRecord effects[] = {{"first", "a", 0, true, {0, 1, 3}, {"i", "f", "t"}},
                                                   {"second", "b", 0, true, {0}, {"n"}}};
        // The application keeps only a pointer to these bytes, so effects_ is a member and must
        // not be changed while a test runs.
        effects_ = quillwriters::EffectsBlock(effects);
        app_->effects = effects_.data();
        app_->effectsSize = static_cast<uint32_t>(effects_.size());
        // Players, globals, the frame.
        app_->name = const_cast<char16_t*>(kAppName);
        app_->scores = scores_;
        app_->lives = lives_;
        // Puts the base fixture's own run header aside before CreateRunHeader makes one; TearDown
        // sets it back.
        frame_.runHeader = nullptr;
        frame_.maximumObjectCount = kCapacity;
        frame_.objectInfoCount = kAllDefinitions + 1;
        frame_.playerCount = 1;
        frame_.randomSeed = 0;
        frame_.virtualRect = {0, 0, 640, 480};
        app_->currentFrameIndex = 0;
        // The steps depend on this order: the header exists before the object list is cleared and
        // the frame is started. A failed ASSERT leaves SetUp at once, yet TearDown still runs, so
        // it must cope with a half-made frame.
        ASSERT_EQ(CreateRunHeader(), 0);
        ClearObjectList();
        ASSERT_EQ(PrepareFrameStart(), 0);
        ASSERT_EQ(PrepareFrameEvents(), 0);
        ResetRunHeader();
    }

    void TearDown() override {
        // Objects go first, while the run header that lists them still exists. The check covers a
        // SetUp that stopped before making one.
        if (CurrentRunHeader()) DestroyFrameObjects();
        FreeEventTables(&frame_);
        ReleaseRunHeader();
        ReleaseFrameEffect(&frame_);
        frame_.runHeader = &rh_;
        FreeNamedValueArrays(app_);
        // These point at arrays inside the fixture, so they are cleared before the base tears down
        // the application.
        app_->scores = app_->lives = nullptr;
        FreeSharedGlobalData(app_, 0);
        std::free(app_->queriedPositionFile);
        app_->queriedPositionFile = nullptr;
        std::free(app_->definitions[kMover]->data);
        std::free(app_->definitions[kMover]);
        // The mover's slot still holds the address just freed. Lowering both counts leaves only
        // the base fixture's definitions within the counted part of the tables.
        app_->definitionCount = app_->definitionHandleCount = kDefinitions;
        app_->name = nullptr;
        plat::ResetDialogs();
        ObjectsTest::TearDown();
    }

    // Asked anew on each call, because a load may replace the run header. A pointer to it or to an
    // object kept from before Load must not be used afterwards.
    RunHeader* Rh() { return CurrentRunHeader(); }
    ObjectRecord* Object(int32_t n) {
        RunHeader* rh = Rh();
        // Null when there is no run header, when the number is out of range or when the slot is
        // empty.
        return rh && n >= 0 && n < rh->objectCapacity ? rh->objectList[n].object : nullptr;
    }
    int32_t MakeObject(int32_t definition, int32_t x, int32_t y) {
        return CreateObjectInstance(-1, definition, x, y, -1, 0, 0, -1);
    }

    // Writes the running frame to a file of the scratch folder; 1 saved.
    int32_t Save(const std::string& name) {
        const int file = File_CreateA(dir_.File(name).c_str());
        // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_GE(file, 0);
        const int32_t saved = WritePositionFile(file);
        // Closed before returning, so that a Load that follows finds the whole file.
        File_Close(file);
        return saved;
    }
    int32_t Load(const std::string& name) {
        const int file = File_OpenA(dir_.File(name).c_str(), 0);
        EXPECT_GE(file, 0);
        int32_t query = 0;
        const int32_t loaded = ReadPositionFile(file, &query);
        File_Close(file);
        return loaded;
    }
    int32_t LoadBytes(const quillwriters::Bytes& bytes) {
        // The bytes go through a real file so that they take the same path as a saved position.
        // The name is fixed, so each call uses the same file.
        quilltest::WriteWholeFile(dir_.File("bytes.qls"), bytes);
        return Load("bytes.qls");
    }

    // A file of the running frame as the writers build it, without objects:
    // its run state, frame, layer and players, every object info's chain empty.
    quillwriters::PositionFile FileOfFrame() {
        RunHeader* rh = Rh();
        quillwriters::PositionFile p;
        p.appName = kAppName;
        quillwriters::PositionRunState& r = p.run;
        r.playerCount = rh->playerCount;
        r.mousePlayers = rh->mousePlayers;
        r.runFlags = rh->runFlags;
        r.scrollX = rh->scrollX;
        r.scrollY = rh->scrollY;
        r.tickCounter = static_cast<uint32_t>(rh->tickCounter);
        r.frameClock = rh->frameClock;
        // Kept as a distance from the present time, which does not depend on the clock at loading:
        // a base of 4000 with the clock at 5000 gives -1000.
        r.clockBaseMinusNow = static_cast<int32_t>(rh->clockBase - plat::NowMs());
        r.inputMask = rh->inputMask;
        r.creationCounter = rh->creationCounter;
        r.randomSeed = rh->randomSeed;
        r.visibleWidth = rh->visibleWidth;
        r.visibleHeight = rh->visibleHeight;
        r.windowBorders = {rh->windowBorders.left, rh->windowBorders.top, rh->windowBorders.right, rh->windowBorders.bottom};
        r.activityArea = {rh->activityArea.left, rh->activityArea.top, rh->activityArea.right, rh->activityArea.bottom};
        r.deltaTotal = static_cast<uint32_t>(rh->deltaTotal);
        p.frame.runWords = {frame_.scrollX, frame_.scrollY, frame_.backgroundScrollX, frame_.backgroundScrollY};
        p.frame.width = frame_.width;
        p.frame.height = frame_.height;
        p.frame.virtualRect = {frame_.virtualRect.left, frame_.virtualRect.top, frame_.virtualRect.right,
                               frame_.virtualRect.bottom};
        p.frame.background = frame_.background;
        p.layers[0].flags = layer_.values.flags;
        p.layers[0].xCoefficient = layer_.values.xCoefficient;
        p.layers[0].yCoefficient = layer_.values.yCoefficient;
        for (int i = 0; i < 4; ++i) {
            // The cast keeps the bits, so the starting score ~10, which is -11, becomes
            // 0xFFFFFFF5.
            p.scores[i] = static_cast<uint32_t>(scores_[i]);
            p.lives[i] = static_cast<uint32_t>(lives_[i]);
        }
        p.definitionCount = kAllDefinitions;
        // The number of chains must equal definitionCount above; a test that adds objects fills
        // the chain of their definition.
        p.chains.assign(kAllDefinitions, {});
        return p;
    }

    // Every stored field of an object, pointers as what they point at.
    static std::string Fields(ObjectRecord* o) {
        // Text lets two states be compared with one string comparison, and a mismatch shows the
        // field. A block the object lacks adds no line, so a lost or extra block shows as well.
        std::ostringstream s;
        const ObjectHeader& h = o->header;
        s << "#" << h.number << " item " << h.frameItem << " def " << h.definitionHandle << " id " << h.creationId
          << " at " << h.xFraction << "," << h.x << "," << h.yFraction << "," << h.y << " hot " << h.hotSpotX << ","
          << h.hotSpotY << " size " << h.width << "x" << h.height << " rect " << h.rectX1 << "," << h.rectY1 << ","
          << h.rectX2 << "," << h.rectY2 << " flags " << h.flags << "/" << h.flags2 << " layer " << h.layer
          << " ident " << h.identifier;
        // The list ends at its first zero entry; an object without a list prints no "ticks" at
        // all.
        if (const uint32_t* list = h.currentTickList)
            for (s << " ticks"; *list; ++list) s << " " << *list;
        if (ObjectExtendedHeader* e = ExtendedOf(o)) {
            // Addresses say little in a comparison, so the routines are printed as 1 or 0 for
            // being one of the known appearing or disappearing ones.
            s << "\n ext " << (e->movementRoutine == DisappearingAnimationRoutine) << (e->animationRoutine == AppearingAnimationRoutine)
              << (e->animationRoutine == DisappearingAnimationRoutine) << " player " << e->player << " type " << e->movementType
              << " anim " << e->requestedAnimation << " image " << e->image << " scale " << e->scaleX << "," << e->scaleY
              << " angle " << e->angle << " dir " << e->direction << " speed " << e->speed << "," << e->minSpeed << ","
              << e->maxSpeed << " prev " << e->previousX << "," << e->previousY << "," << e->previousImage << ","
              << e->previousAngle << "," << e->previousDirection;
            for (int32_t v : e->previousRect) s << "," << v;
            // Only the presence of each transition is recorded, not its contents.
            for (TransitionRecord* t : e->transitions) s << (t ? " fade" : " -");
        }
        if (MovementBlock* b = MovementBlockOf(o)) {
            s << "\n move " << b->acceleration << "," << b->deceleration << "," << b->bounceCounter << ","
              << b->accelerationStep << "," << b->decelerationStep << "," << b->borderFlags << "," << b->typeWord1 << ","
              << b->typeWord2 << "," << b->movementIndex;
        }
        if (AnimationBlock* a = AnimationBlockOf(o)) {
            s << "\n anim " << a->forcedAnimation << "," << a->forcedDirection << "," << a->forcedSpeed << "," << a->stopped
              << "," << a->currentAnimation << "," << a->animationData << "," << a->currentDirection << ","
              << a->lastDefinedDirection << "," << a->directionData << "," << a->lastSpeed << "," << a->frame << ","
              << a->frameCount << "," << a->forcedFrame;
        }
        if (SpriteBlock* sb = SpriteBlockOf(o)) {
            s << "\n sprite " << sb->flashInterval << "," << sb->flashCountdown << "," << sb->layer << "," << sb->zOrder
              << "," << sb->spriteFlags << "," << sb->backgroundColour << "," << sb->inkEffect << "," << sb->state << ","
              << sb->initialFlags;
            // The low 16 bits select the ink effect. For 13 the parameter is the address of an
            // effect object, which can differ after a load, so its identifier, colour and
            // parameters are printed instead; otherwise the parameter is a plain number.
            if ((sb->inkEffect & 0xFFFF) == 13) {
                auto* effect = reinterpret_cast<CEffectEx*>(sb->inkParameter);
                s << " effect ";
                if (effect) {
                    s << effect->effectId << " " << effect->GetRGBA();
                    for (int32_t i = 0; i < effect->GetParamCount(); ++i)
                        s << " " << (effect->GetParamType(i) == 1 ? effect->GetParamFloat(i) : effect->GetParamInt(i));
                }
            } else {
                s << " param " << sb->inkParameter;
            }
        }
        if (AlterableValuesBlock* v = ValuesBlockOf(o)) {
            s << "\n values " << v->count << " flags " << v->flags;
            // The type is printed before each value, so an integer 5 and a real 5 remain distinct.
            // A count without an array prints the count alone.
            for (int32_t i = 0; v->values && i < v->count; ++i)
                s << " " << v->values[i].type << ":" << (v->values[i].type == kValueDouble ? v->values[i].real : v->values[i].integer);
            // A null string prints the same as an empty one, so the two compare equal here.
            for (const char16_t* text : v->strings) s << " '" << (text ? plat::Utf16ToUtf8(text) : "") << "'";
        }
        return s.str();
    }
    // Every live object, the chains and the display order.
    std::string DescribeAll() {
        // Taken before a save and again after the load, equal texts mean that the objects, their
        // links and their order came back.
        std::ostringstream s;
        RunHeader* rh = Rh();
        for (int32_t n = 0; n < rh->objectCapacity; ++n)
            if (ObjectRecord* o = Object(n)) s << Fields(o) << "\n";
        // The walk ends at the first entry whose definition is -1, or at the count if there is
        // none.
        for (int32_t i = 0; i < rh->objectInfoCount && rh->objectInfos[i].definition != -1; ++i) {
            s << "chain " << i << ":";
            // Follows the links from the newest object to the oldest until a negative number. The
            // backward link is printed in brackets, so a chain mended in one direction only still
            // shows. Each number met must belong to a live object.
            for (int16_t n = rh->objectInfos[i].firstInstance; n >= 0; n = Object(n)->header.olderLink)
                s << " " << n << "(" << Object(n)->header.newerLink << ")";
            s << "\n";
        }
        s << "order:";
        // Follows the window's own sprite list rather than the object list, so it shows the actual
        // stacking. It needs each sprite's user data to be its object record.
        for (Sprite* sprite = Sprite_GetFirstInLayer(window_, 0, 0); sprite;
             sprite = Sprite_GetNext(window_, sprite, SPRITE_NEXT_ADJACENT))
            s << " " << reinterpret_cast<ObjectRecord*>(Sprite_GetUserData(window_, sprite))->header.number;
        return s.str();
    }

    // Declared before scoped_, which holds its address: members are destroyed in reverse order, so
    // the scoped clock goes first.
    plat::FakeClock clock_{5000};
    plat::ScopedClock scoped_{&clock_};
    quilltest::ScratchDir dir_;
    PositionMovementObject movementObject_;
    MovementDefinitionObject* movementObjects_[1] = {&movementObject_};
    FrameDefinition definitions_[kAllDefinitions]{};
    quillwriters::Bytes effects_;
    // Written as complements, so the stored numbers are -11, -21, -31 and -41.
    int32_t scores_[4] = {~10, ~20, ~30, ~40};
    int32_t lives_[4] = {~3, ~3, ~3, ~3};
};

} // namespace objtest
