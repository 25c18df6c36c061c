// Position files over real objects: a round trip of every block, the bytes
// of a small object's file, refusals and the damage table.
#include "tests/run/objects/position_fixture.h"

#include "quillrun/events/collisions.h"
#include "quillrun/events/frame_routines.h"
#include "quillrun/events/routines.h"
#include "quillrun/objects/backdrops.h"
#include "quillrun/objects/background_collisions.h"
#include "quillrun/objects/movement.h"
#include "platform/window/window.h"
#include "platform/window/window_constants.h"
#include "quillrun/app/writers/event_writer.h"

namespace objtest {
namespace {

using quillwriters::Bytes;

// The application's and the frame's state that a position holds besides the objects.
std::string DescribeState(ApplicationRecord* app, FrameRecord* frame, RunHeader* rh, int32_t values = 2) {
    std::ostringstream s;
    s << "run " << int{rh->playerCount} << "," << rh->runFlags << "," << rh->scrollX << "," << rh->tickCounter << ","
      << rh->frameClock << "," << rh->inputMask << "," << rh->creationCounter << "," << rh->randomSeed << ","
      << rh->previousScrollX << "," << rh->visibleWidth << "," << rh->windowBorders.right << ","
      << rh->activityArea.bottom << "," << rh->ticksToRun << "," << rh->catchUpTarget << "," << rh->passCounter << ","
      << rh->scrollStepY << "," << rh->deltaTotal;
    s << "\nframe " << frame->scrollX << "," << frame->backgroundScrollY << "," << frame->width << "," << frame->virtualRect.right
      << "," << frame->background << " layer " << frame->layers[0].values.flags << ","
      << frame->layers[0].values.xCoefficient << "," << frame->layers[0].pendingDy;
    s << "\nplayers";
    for (int i = 0; i < 4; ++i) s << " " << app->scores[i] << "/" << app->lives[i];
    s << "\nglobals";
    for (int32_t i = 0; i < std::min(app->globalValueCount, values); ++i) {
        const ValueRecord& v = app->globalValues[i];
        s << " " << v.type << ":" << (v.type == kValueDouble ? v.real : v.integer);
    }
    for (int32_t i = 0; i < app->globalStringCount; ++i) s << " '" << plat::Utf16ToUtf8(GetGlobalString(app, i)) << "'";
    s << "\narrays " << app->namedArrayCount;
    for (int32_t i = 0; i < app->namedArrayCount; ++i) {
        const NamedValueArray* a = app->namedArrays[i];
        if (!a) {
            s << " [empty]";
            continue;
        }
        s << " [" << plat::Utf16ToUtf8(a->name) << " " << a->count << "x" << a->elementSize << " " << a->flags;
        for (uint32_t e = 0; e < a->count; ++e) {
            if (a->elementSize == kNamedArrayStrings)
                s << " '" << (a->strings && a->strings[e] ? plat::Utf16ToUtf8(a->strings[e]) : "") << "'";
            else
                s << " " << LoadLE32(a->elements + e * a->elementSize);
        }
        s << "]";
    }
    s << "\nframe effect " << (frame->frameEffect ? LoadLE32(frame->frameEffect) : 0);
    if (CEffectEx* e = frame->effect) s << " " << e->effectId << " " << e->GetRGBA() << " " << e->GetParamInt(0);
    return s.str();
}

NamedValueArray* MakeArray(const char16_t* name, uint32_t size, const std::vector<uint32_t>& ints,
                           const std::vector<const char16_t*>& strings) {
    auto* a = static_cast<NamedValueArray*>(std::calloc(1, sizeof(NamedValueArray)));
    a->name = static_cast<char16_t*>(std::calloc(std::char_traits<char16_t>::length(name) + 1, 2));
    std::memcpy(a->name, name, std::char_traits<char16_t>::length(name) * 2);
    a->elementSize = size;
    a->flags = 0x31;
    if (size == kNamedArrayStrings) {
        a->count = static_cast<uint32_t>(strings.size());
        a->strings = static_cast<char16_t**>(std::calloc(a->count, sizeof(char16_t*)));
        for (uint32_t i = 0; i < a->count; ++i) {
            if (!strings[i]) continue;
            const size_t n = std::char_traits<char16_t>::length(strings[i]);
            a->strings[i] = static_cast<char16_t*>(std::calloc(n + 1, 2));
            std::memcpy(a->strings[i], strings[i], n * 2);
        }
    } else {
        a->count = static_cast<uint32_t>(ints.size());
        a->elements = static_cast<uint8_t*>(std::calloc(a->count, size));
        for (uint32_t i = 0; i < a->count; ++i) StoreLE32(a->elements + i * size, ints[i]);
    }
    return a;
}

class PositionRoundTrip : public PositionTest {
protected:
    void SetUp() override {
        PositionTest::SetUp();
        Script().size = 1;
        // The frame's effect: effect object 1 with its one parameter.
        StoreLE32(frameEffect_, 13);
        StoreLE32(frameEffect_ + 4, 0x80FFFFFF);
        StoreLE32(frameEffect_ + 8, 1);
        StoreLE32(frameEffect_ + 12, 1);
        StoreLE32(frameEffect_ + 16, 6);
        frame_.frameEffect = frameEffect_;
        frame_.frameEffectSize = sizeof frameEffect_;
    }
    void TearDown() override {
        PositionTest::TearDown();
        frame_.frameEffect = nullptr;
        frame_.eventProgram = nullptr;
        frame_.eventProgramSize = 0;
    }

    // Objects with every block, and the application's state around them.
    void BuildScene() {
        ASSERT_EQ(MakeObject(kActive, 100, 50), 0);
        ASSERT_EQ(MakeObject(kActive, 200, 60), 1);
        ASSERT_EQ(MakeObject(kOwnerDrawn, 30, 40), 2);
        ASSERT_EQ(MakeObject(kMover, 300, 70), 3);
        ASSERT_EQ(MakeObject(kBackdrop, 5, 6), 4);
        ObjectRecord* a = Object(0);
        a->header.xFraction = 0x1234;
        a->header.hotSpotX = 3;
        a->header.flags2 |= 0x4000;
        a->extended.speed = 7;
        a->extended.scaleX = 1.5f;
        a->extended.angle = 12.25f;
        a->extended.previousRect[3] = 77;
        a->extended.animationRoutine = AppearingAnimationRoutine;
        AnimationBlockOf(a)->forcedSpeed = 4;
        AnimationBlockOf(a)->frame = 2;
        AlterableValuesBlock* values = ValuesBlockOf(a);
        values->values[0].type = kValueDouble;
        values->values[0].real = -0.75;
        values->values[25].integer = 123456;
        values->flags = 0x80000001u;
        SetAlterableString(a, 0, u"alpha");
        SetAlterableString(a, 9, u"omega");
        // Ink effect 13 with an integer, a float and an image parameter.
        SpriteBlock* s = SpriteBlockOf(a);
        CEffectEx* effect = CreateEffectObject(app_, 0);
        ASSERT_NE(effect, nullptr);
        effect->SetRGBA(0x80112233);
        effect->SetParamInt(0, 9);
        effect->SetParamFloat(1, 2.5f);
        s->inkEffect = 13;
        s->inkParameter = reinterpret_cast<uintptr_t>(effect);
        s->state |= kSpriteStateOwnsEffect;
        s->flashInterval = 250;
        HideObjectSprite(Object(1));
        Sprite_MoveToFront(window_, SpriteOf(a));
        ObjectRecord* m = Object(3);
        MovementBlock* b = MovementBlockOf(m);
        b->acceleration = 11;
        b->borderFlags = 5;
        b->typeWord2 = -4;
        m->extended.direction = 6;
        m->extended.maxSpeed = 50;
        Modules().moverWord = 77;
        Modules().extensionWord = 0x5151;
        Object(4)->header.layer = 0;
        // The application and the frame.
        ValueRecord v{};
        v.integer = 5;
        SetGlobalValue(app_, 0, &v);
        v.type = kValueDouble;
        v.real = 2.5;
        SetGlobalValue(app_, 1, &v);
        SetGlobalString(app_, 0, u"one");
        SetGlobalString(app_, 1, u"two");
        app_->namedArrayCount = 3;
        app_->namedArrayCapacity = 256;
        app_->namedArrays = static_cast<NamedValueArray**>(std::calloc(256, sizeof(NamedValueArray*)));
        app_->namedArrays[0] = MakeArray(u"numbers", 4, {1, 2, 3}, {});
        app_->namedArrays[2] = MakeArray(u"words", kNamedArrayStrings, {}, {u"x", nullptr, u"zz"});
        RunHeader* rh = Rh();
        rh->tickCounter = 42;
        rh->scrollStepY = -2;
        rh->passCounter = 41;
        rh->deltaTotal = 840;
        frame_.backgroundScrollY = 9;
        frame_.background = 0x00ABCDEF;
        layer_.values.xCoefficient = 0.5f;
        layer_.pendingDy = 0x7E000000;
        ASSERT_NE(GetFrameShaderEffect(&frame_), nullptr);
        frame_.effect->SetParamInt(0, 33);
        // One event group holding the restart condition (-6, -1): its first
        // word is the tick counter once loaded.
        StoreLE16(program_, static_cast<uint16_t>(-32));
        program_[2] = 1;
        StoreLE16(program_ + 16, 16);
        StoreLE32(program_ + 18, 0xFFFFFFFAu);
        StoreLE16(program_ + 34, 0xFFFF);   // the program's end mark
        frame_.eventProgram = program_;
        frame_.eventProgramSize = sizeof program_;
        StoreLE16(program_ + 4, 0x0100);
        StoreLE32(program_ + 8, 42);
        StoreLE32(program_ + 12, 0x12345678);
        program_[16 + 10] = 0x81;
        program_[16 + 11] = 0x02;
    }
    std::string Groups() const { return std::string(program_, program_ + sizeof program_); }

    // Changes every part of the scene.
    void ChangeScene() {
        DestroyObjectInstance(0, 1);
        DestroyObjectInstance(2, 1);
        ASSERT_EQ(MakeObject(kMover, 1, 1), 0);
        Object(1)->header.x = 999;
        ShowObjectSprite(Object(1));
        ValuesBlockOf(Object(3))->values[4].integer = -1;
        Modules().moverWord = 0;
        Modules().extensionWord = 0;
        ValueRecord v{};
        v.integer = -8;
        SetGlobalValue(app_, 0, &v);
        SetGlobalValue(app_, 4, &v);
        SetGlobalString(app_, 1, u"changed");
        FreeNamedValueArrays(app_);
        frame_.effect->SetParamInt(0, 1);
        scores_[2] = 0;
        StoreLE32(program_ + 12, 0);
        program_[16 + 10] = 0;
        StoreLE16(program_ + 4, 0x4000);
        Rh()->tickCounter = 99;
        layer_.values.xCoefficient = 2.0f;
    }

    uint8_t frameEffect_[20] = {};
    uint8_t program_[36] = {};
};

// An object's current key list comes back whole, however many contacts it
// holds, and into the object's own key list (not the event buffer).
TEST_F(PositionRoundTrip, LongKeyListsComeBack) {
    BuildScene();
    std::vector<uint32_t> keys;
    for (uint32_t k = 1; k <= 300; ++k) keys.push_back(k << 16 | 7);
    keys.push_back(0);
    Object(0)->header.currentTickList = keys.data();
    const std::string objects = DescribeAll();
    ASSERT_EQ(Save("keys.qls"), 1);
    Object(0)->header.currentTickList = nullptr;
    ChangeScene();
    EXPECT_EQ(Load("keys.qls"), 1);
    EXPECT_EQ(DescribeAll(), objects);
    const auto list = reinterpret_cast<uintptr_t>(Object(0)->header.currentTickList);
    EXPECT_NE(list, reinterpret_cast<uintptr_t>(keys.data()));
    const auto buffer = reinterpret_cast<uintptr_t>(Rh()->eventBuffer);
    EXPECT_FALSE(list >= buffer && list < buffer + 2 * uintptr_t(Rh()->eventBufferHalf));
}

TEST_F(PositionRoundTrip, EveryRecordComesBack) {
    BuildScene();
    uint32_t ticks[3] = {5, 6, 0};
    Object(0)->header.currentTickList = ticks;
    const std::string objects = DescribeAll();
    const std::string state = DescribeState(app_, &frame_, Rh());
    const std::string groups = Groups();
    ASSERT_EQ(Save("round.qls"), 1);
    EXPECT_EQ(Rh()->lastSaveTick, 42);
    Object(0)->header.currentTickList = nullptr;
    ChangeScene();
    ASSERT_NE(DescribeAll(), objects);

    EXPECT_EQ(Load("round.qls"), 1);
    EXPECT_TRUE(plat::MessageBoxLog().empty());
    EXPECT_EQ(DescribeAll(), objects);
    EXPECT_EQ(DescribeState(app_, &frame_, Rh()), state);
    EXPECT_EQ(Groups(), groups);
    // The global values made after the save are integer 0.
    ASSERT_EQ(app_->globalValueCount, 5);
    for (int32_t i = 2; i < 5; ++i) {
        EXPECT_EQ(app_->globalValues[i].type, kValueInteger);
        EXPECT_EQ(app_->globalValues[i].integer, 0);
    }
    EXPECT_EQ(Rh()->lastLoadTick, 42);
    EXPECT_EQ(Modules().moverWord, 77);
    EXPECT_EQ(Modules().extensionWord, 0x5151);
    // Each module saved once and loaded once: the load's.
    EXPECT_EQ(Modules().log, (std::vector<std::string>{"save", "load"}));
    EXPECT_EQ(Modules().extensionLoads, std::vector<int32_t>{0x5151});
    // The instance made at the object's creation went for the loaded one.
    EXPECT_EQ(Modules().instances, 1);
}

// Only a frame-effect flag of 1 is followed by an effect: any other flag is a
// file without one, and the frame's effect object goes.
TEST_F(PositionRoundTrip, AFrameEffectFlagOtherThanOneReadsNoEffect) {
    for (const uint32_t flag : {0u, 2u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(flag);
        ASSERT_NE(GetFrameShaderEffect(&frame_), nullptr);
        quillwriters::Bytes file = quillwriters::BuildPositionFile(FileOfFrame());
        quillwriters::PatchU32(file, file.size() - 4, flag);
        plat::ClearMessageBoxLog();
        EXPECT_EQ(LoadBytes(file), 1);
        EXPECT_TRUE(plat::MessageBoxLog().empty());
        EXPECT_EQ(frame_.effect, nullptr);
    }
}

// A frame without an effect block takes the effect a file holds (the
// frame's routines give a frame an effect it did not start with).
TEST_F(PositionTest, FrameWithoutEffectBlockTakesTheFilesEffect) {
    quillwriters::PositionFile file = FileOfFrame();
    quillwriters::PositionFrameEffect tint;
    tint.ink = 0x1000;
    tint.parameter = 0x80FF0000;
    file.frameEffect = tint;
    ASSERT_EQ(frame_.frameEffect, nullptr);
    EXPECT_EQ(LoadBytes(quillwriters::BuildPositionFile(file)), 1);
    EXPECT_TRUE(plat::MessageBoxLog().empty());
    ASSERT_NE(frame_.frameEffect, nullptr);
    EXPECT_EQ(LoadLE32(frame_.frameEffect), 0x1000u);
    EXPECT_EQ(LoadLE32(frame_.frameEffect + 4), 0x80FF0000u);
    EXPECT_EQ(GetFrameShaderEffect(&frame_), nullptr);
    std::free(frame_.frameEffect);
    frame_.frameEffect = nullptr;
    frame_.frameEffectSize = 0;
}

// --- bytes ---

// The common header of an object as the writers build it.
quillwriters::PositionObject StoredHeader(ObjectRecord* o) {
    const ObjectHeader& h = o->header;
    quillwriters::PositionObject p;
    p.number = static_cast<uint16_t>(h.number);
    p.frameItem = static_cast<uint16_t>(h.frameItem);
    p.definition = static_cast<uint16_t>(h.definitionHandle);
    p.creationId = h.creationId;
    p.words = {h.xFraction, h.x, h.yFraction, h.y, h.hotSpotX, h.hotSpotY, h.width, h.height,
               h.rectX1, h.rectY1, h.rectX2, h.rectY2};
    p.flags = h.flags;
    p.flags2 = h.flags2;
    p.layer = h.layer;
    p.identifier = h.identifier;
    return p;
}

TEST_F(PositionTest, SmallObjectFileEqualsTheWritersBytes) {
    // One group of one condition, then the program's end mark: the groups'
    // size is 32.
    uint8_t program[36] = {};
    StoreLE16(program, static_cast<uint16_t>(-32));
    program[2] = 1;
    StoreLE16(program + 4, 0x0100);
    StoreLE32(program + 8, 3);
    StoreLE32(program + 12, 4);
    StoreLE16(program + 16, 16);
    program[16 + 10] = 0x81;
    program[16 + 11] = 0x02;
    StoreLE16(program + 34, 0xFFFF);
    frame_.eventProgram = program;
    frame_.eventProgramSize = sizeof program;
    ASSERT_EQ(MakeObject(kBackdrop, 5, 6), 0);
    ObjectRecord* o = Object(0);
    o->header.width = 32;
    o->header.rectX2 = 37;
    Rh()->tickCounter = 12;
    Rh()->clockBase = plat::NowMs() - 240;
    ASSERT_EQ(Save("small.qls"), 1);
    const Bytes file = quilltest::ReadWholeFile(dir_.File("small.qls"));
    ASSERT_GE(file.size(), 15u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 15),
              (Bytes{'Q', 'L', 'W', '2', 'P', 'o', 's', 'i', 't', 'i', 'o', 'n', ':', 0x0C, 0x80}));

    quillwriters::PositionFile p = FileOfFrame();
    EXPECT_EQ(p.run.clockBaseMinusNow, -240);
    quillwriters::PositionObject object = StoredHeader(o);
    // Type 7: its counter block, made without limits or display data: the
    // value 0 (complemented), a display of 1 x 1, not measured.
    object.rest = Bytes(80, 0);
    StoreLE32(object.rest.data() + 24, 0xFFFFFFFF);
    StoreLE32(object.rest.data() + 32, 1);
    StoreLE32(object.rest.data() + 36, 1);
    StoreLE16(object.rest.data() + 56, 0xFFFF);
    p.objects = {object};
    p.chains[1] = {0};
    p.eventGroupsSize = 32;
    p.eventGroups = {{0x0100, 3, 4, {{0x81, 0x02}}}};
    EXPECT_EQ(file, quillwriters::BuildPositionFile(p));
    frame_.eventProgram = nullptr;
    frame_.eventProgramSize = 0;
}

// The event groups' size counts the groups without the program's end mark: a
// file written so loads; one that counts the end mark does not.
TEST_F(PositionTest, TheEventGroupsSizeLeavesOutTheEndMark) {
    uint8_t oneGroup[36] = {};
    StoreLE16(oneGroup, static_cast<uint16_t>(-32));
    oneGroup[2] = 1;
    StoreLE16(oneGroup + 16, 16);
    StoreLE32(oneGroup + 18, 0xFFFFFFFAu);
    StoreLE16(oneGroup + 34, 0xFFFF);
    uint8_t endOnly[4] = {0, 0, 0xFF, 0xFF};
    const quillwriters::PositionEventGroup group{0x0100, 5, 6, {{0xA1, 0xB2}}};
    const struct {
        const char* what;
        uint8_t* program;
        uint32_t programSize, stored;
        bool loads;
    } cases[] = {
        {"one group", oneGroup, sizeof oneGroup, 32, true},
        {"one group and the end mark", oneGroup, sizeof oneGroup, 36, false},
        {"no group", endOnly, sizeof endOnly, 0, true},
        {"no group but the end mark", endOnly, sizeof endOnly, 4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        frame_.eventProgram = c.program;
        frame_.eventProgramSize = c.programSize;
        StoreLE16(oneGroup + 4, 0);
        quillwriters::PositionFile p = FileOfFrame();
        p.eventGroupsSize = c.stored;
        if (c.stored) p.eventGroups = {group};
        plat::ClearMessageBoxLog();
        EXPECT_EQ(LoadBytes(quillwriters::BuildPositionFile(p)), c.loads ? 1 : 0);
        if (c.loads) {
            EXPECT_TRUE(plat::MessageBoxLog().empty());
        } else {
            ASSERT_EQ(plat::MessageBoxLog().size(), 1u);
            EXPECT_EQ(plat::MessageBoxLog()[0].text, u"This file was saved by a incompatible version of the application.");
        }
        EXPECT_EQ(LoadLE16(oneGroup + 4), c.loads && c.stored ? 0x0100 : 0);
        FreeEventTables(&frame_);
    }
    frame_.eventProgram = nullptr;
    frame_.eventProgramSize = 0;
}

// --- refusals before the restart ---

struct Refusal {
    const char* what;
    std::function<void(quillwriters::PositionFile&)> change;
    size_t cut;             // 0: whole
    const char16_t* text;
};

TEST_F(PositionTest, RefusedFilesLeaveTheFrameAsItWas) {
    const Refusal cases[] = {
        {"magic", [](quillwriters::PositionFile& p) { p.magic = "QLW2Position;"; }, 0,
         u"This file is not a QLW application position file."},
        {"short magic", [](quillwriters::PositionFile&) {}, 9, u"An error has occured while reading the file."},
        {"version 13", [](quillwriters::PositionFile& p) { p.version = 0x000D; }, 0,
         u"This file was saved with an incompatible version of QLW runtime."},
        {"version 9", [](quillwriters::PositionFile& p) { p.version = 0x8009; }, 0,
         u"This file was saved with an incompatible version of QLW runtime."},
        {"name", [](quillwriters::PositionFile& p) { p.appName = u"Other"; }, 0,
         u"This file was not saved by this application."},
        {"no name", [](quillwriters::PositionFile& p) { p.appName.reset(); }, 0,
         u"This file was not saved by this application."},
        {"key", [](quillwriters::PositionFile& p) { p.key = 7; }, 0, u"This file was not saved by this application."},
        {"frame", [](quillwriters::PositionFile& p) { p.frameIndex = 1; }, 0,
         u"The current frame is not the same as the saved one."},
    };
    ASSERT_EQ(MakeObject(kActive, 1, 2), 0);
    Rh()->tickCounter = 42;
    RunHeader* before = Rh();
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        plat::ClearMessageBoxLog();
        quillwriters::PositionFile p = FileOfFrame();
        c.change(p);
        Bytes bytes = quillwriters::BuildPositionFile(p);
        if (c.cut) bytes.resize(c.cut);
        EXPECT_EQ(LoadBytes(bytes), 1);
        EXPECT_EQ(Rh(), before);
        EXPECT_EQ(Rh()->tickCounter, 42);
        EXPECT_NE(Object(0), nullptr);
        const auto boxes = plat::MessageBoxLog();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.text);
        EXPECT_EQ(boxes[0].caption, kAppName);
        EXPECT_EQ(boxes[0].flags, plat::mb::IconWarning);
    }
    // Asked for its frame, the other frame's file answers its index.
    quillwriters::PositionFile p = FileOfFrame();
    p.frameIndex = 1;
    quilltest::WriteWholeFile(dir_.File("other.qls"), quillwriters::BuildPositionFile(p));
    plat::ClearMessageBoxLog();
    plat::ScriptFileDialogAnswer({plat::Utf8ToUtf16(dir_.File("other.qls"))});
    EXPECT_EQ(QueryPositionFileFrame(), 1);
    EXPECT_TRUE(plat::MessageBoxLog().empty());
    ASSERT_NE(app_->queriedPositionFile, nullptr);
    EXPECT_EQ(plat::Utf16ToUtf8(app_->queriedPositionFile), dir_.File("other.qls"));
    // A refused file answers -1.
    p.key = 3;
    quilltest::WriteWholeFile(dir_.File("key.qls"), quillwriters::BuildPositionFile(p));
    plat::ScriptFileDialogAnswer({plat::Utf8ToUtf16(dir_.File("key.qls"))});
    std::free(app_->queriedPositionFile);
    app_->queriedPositionFile = nullptr;
    EXPECT_EQ(QueryPositionFileFrame(), -1);
    EXPECT_EQ(app_->queriedPositionFile, nullptr);
    EXPECT_EQ(plat::MessageBoxLog().size(), 1u);
}

// --- older versions ---

// A whole active object (extended, animation, sprite and values blocks).
quillwriters::PositionObject StoredActive(uint16_t number, std::vector<quillwriters::PositionValue> values, bool counted) {
    quillwriters::PositionObject o;
    o.number = number;
    o.definition = static_cast<uint16_t>(kActive);
    o.creationId = 9;
    o.words[1] = 70;
    o.words[3] = 80;
    o.flags = 0x20 | 0x200 | 0x100 | 0x40;
    o.identifier = 0x1000;
    o.extended = Bytes(92, 0);
    o.animation = Bytes(80, 0);
    o.sprite = Bytes(36, 0);
    o.values = quillwriters::PositionValuesBlock(values, {u"kept", std::nullopt, u"third"}, 0x11, counted);
    return o;
}

// An animation block's words come back held to what the animation data and
// the routines give them (forced values of 0 and up, speeds of a byte, the
// rest 16-bit numbers), so that showing and stepping it cannot pass the
// 32-bit range, whatever the file holds.
TEST_F(PositionTest, AnimationWordsComeBackHeld) {
    ObjectDefinition* def = app_->definitions[kActive];
    const quillwriters::AnimationFields stopped = {{.minSpeed = 20, .maxSpeed = 20, .repeat = 3, .frames = {1, 2, 3}}};
    quillwriters::Bytes data(def->data, def->data + def->dataSize);
    const size_t table = data.size();
    const quillwriters::Bytes animations = quillwriters::AnimationsBlock(std::span(&stopped, 1));
    data.insert(data.end(), animations.begin(), animations.end());
    StoreLE16(data.data() + kDefAnimationsOffset, static_cast<uint16_t>(table));
    std::free(def->data);
    def->dataSize = static_cast<uint32_t>(data.size());
    def->data = static_cast<uint8_t*>(std::malloc(def->dataSize));
    std::memcpy(def->data, data.data(), def->dataSize);
    PrepareAnimationTable(def);
    const uint32_t animation = LoadLE16(def->data + table + 4);
    const uint32_t direction = LoadLE16(def->data + table + animation);

    quillwriters::PositionFile p = FileOfFrame();
    quillwriters::PositionObject o = StoredActive(0, {}, true);
    quillwriters::ByteSink block;
    for (int32_t v : {INT32_MIN, INT32_MIN, INT32_MAX, 0, 0}) block.U32(static_cast<uint32_t>(v));
    block.U32(animation);
    block.U32(0);
    block.U32(static_cast<uint32_t>(INT32_MIN));  // the last defined direction
    block.U32(direction);
    // Last speed, minimum, maximum, range, counter, animation speed, repeat
    // count, loop-back frame, frame, frame count, forced frame.
    for (int32_t v : {5, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MAX,
                      INT32_MIN})
        block.U32(static_cast<uint32_t>(v));
    o.animation = block.Take();
    p.objects = {o};
    p.chains[0] = {0};
    ASSERT_EQ(LoadBytes(quillwriters::BuildPositionFile(p)), 1);
    EXPECT_TRUE(plat::MessageBoxLog().empty());
    ASSERT_NE(Object(0), nullptr);
    const AnimationBlock& a = *AnimationBlockOf(Object(0));
    EXPECT_EQ(a.forcedAnimation, 0);
    EXPECT_EQ(a.forcedDirection, 0);
    EXPECT_EQ(a.forcedSpeed, 251);
    EXPECT_EQ(a.lastDefinedDirection, -1);
    EXPECT_EQ(a.minSpeed, 255);
    EXPECT_EQ(a.maxSpeed, 0);
    EXPECT_EQ(a.speedRange, 255);
    EXPECT_EQ(a.counter, 32767);
    EXPECT_EQ(a.animationSpeed, 32767);
    EXPECT_EQ(a.repeatCount, -32768);
    EXPECT_EQ(a.loopBackFrame, 32767);
    EXPECT_EQ(a.frame, 32767);
    EXPECT_EQ(a.frameCount, 32767);
    EXPECT_EQ(a.forcedFrame, 0);
    // Stepping it runs inside the range.
    for (int i = 0; i < 4; ++i) AnimateObject(Object(0), 1);
}

TEST_F(PositionTest, OlderVersionsLoad) {
    // Version 10: 26 values without their count.
    quillwriters::PositionFile p = FileOfFrame();
    p.version = 0x000A;
    std::vector<quillwriters::PositionValue> values(26);
    values[0] = {2, 0, 4.5};
    values[25] = {0, -6, 0};
    p.objects = {StoredActive(3, values, false)};
    p.chains[0] = {3};
    EXPECT_EQ(LoadBytes(quillwriters::BuildPositionFile(p)), 1);
    EXPECT_TRUE(plat::MessageBoxLog().empty());
    ObjectRecord* o = Object(3);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->header.creationId, 9);
    AlterableValuesBlock* v = ValuesBlockOf(o);
    EXPECT_EQ(v->values[0].type, kValueDouble);
    EXPECT_EQ(v->values[0].real, 4.5);
    EXPECT_EQ(v->values[25].integer, -6);
    EXPECT_EQ(plat::Utf16ToUtf8(v->strings[0]), "kept");
    EXPECT_EQ(v->strings[1], nullptr);
    EXPECT_EQ(v->flags, 0x11u);

    // Version 11: counted values, u16 group words; a group holding the
    // restart condition (-6, -1) takes the tick counter as its first word.
    uint8_t program[36] = {};
    StoreLE16(program, static_cast<uint16_t>(-32));
    program[2] = 1;
    StoreLE16(program + 16, 16);
    StoreLE32(program + 18, 0xFFFFFFFAu);
    StoreLE16(program + 34, 0xFFFF);
    frame_.eventProgram = program;
    frame_.eventProgramSize = sizeof program;
    p = FileOfFrame();
    p.version = 0x000B;
    p.run.tickCounter = 77;
    p.objects = {StoredActive(2, {{0, 5, 0}}, true)};
    p.chains[0] = {2};
    p.eventGroupsSize = 32;
    p.eventGroups = {{0x0100, 0x1234, 0x5678, {{0xA1, 0xB2}}}};
    EXPECT_EQ(LoadBytes(quillwriters::BuildPositionFile(p)), 1);
    EXPECT_TRUE(plat::MessageBoxLog().empty());
    EXPECT_EQ(Object(3), nullptr);
    ASSERT_NE(Object(2), nullptr);
    EXPECT_EQ(ValuesBlockOf(Object(2))->values[0].integer, 5);
    EXPECT_EQ(LoadLE16(program + 4), 0x0100);
    EXPECT_EQ(LoadLE32(program + 8), 77u);
    EXPECT_EQ(LoadLE32(program + 12), 0x5678u);
    EXPECT_EQ(program[16 + 10], 0xA1);
    EXPECT_EQ(program[16 + 11], 0xB2);
    // The program's size unlike the file's: the frame is restarted (134).
    p.eventGroupsSize = 40;
    EXPECT_EQ(LoadBytes(quillwriters::BuildPositionFile(p)), 0);
    ASSERT_EQ(plat::MessageBoxLog().size(), 1u);
    EXPECT_EQ(plat::MessageBoxLog()[0].text, u"This file was saved by a incompatible version of the application.");
    FreeEventTables(&frame_);
    frame_.eventProgram = nullptr;
    frame_.eventProgramSize = 0;
}

// Found by the fuzzer: positions and scroll positions far apart made the
// sprite's window coordinates overflow.
TEST_F(PositionTest, FarPositionsWrapInTheWindow) {
    quillwriters::PositionFile p = FileOfFrame();
    quillwriters::PositionObject o = StoredActive(0, {}, true);
    o.words[1] = -2147473152;
    o.words[3] = 2147473152;
    o.words[4] = 2147473000;
    o.words[6] = 2147473000;
    p.objects = {o};
    p.chains[0] = {0};
    p.run.scrollX = 73924608;
    p.run.scrollY = -73924608;
    EXPECT_EQ(LoadBytes(quillwriters::BuildPositionFile(p)), 1);
    EXPECT_TRUE(plat::MessageBoxLog().empty());
    ASSERT_NE(Object(0), nullptr);
    ASSERT_NE(SpriteOf(Object(0)), nullptr);
    UpdateSpriteImage(Object(0));
    UpdateObjectRect(Object(0));
    EXPECT_EQ(Object(0)->header.rectX1, static_cast<int32_t>(uint32_t{2147494144u} - 73924608u - 2147473000u));
}

// Found by the fuzzer: an object that a file places near the ends of the
// 32-bit range (its position, hot spot and size from the file), in a scrolled
// frame. Its previous box, its background and border tests and the frame's
// scrolling work their sums without overflow: edges kept in 32 bits and
// window coordinates wrap, the border test sees the box in 64 bits.
TEST_F(PositionTest, AnObjectNearTheLimitsWorksItsEdgesWithoutOverflow) {
    const auto wrap = [](int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); };
    quillwriters::PositionFile p = FileOfFrame();
    quillwriters::PositionObject stored = StoredActive(0, {}, true);
    stored.words[1] = INT32_MIN + 10;   // x
    stored.words[3] = INT32_MAX - 10;   // y
    stored.words[4] = 100;              // hot spot
    stored.words[5] = -100;
    stored.words[6] = INT32_MAX;        // size
    stored.words[7] = 50;
    p.objects = {stored};
    p.chains[0] = {0};
    p.run.scrollX = 200;
    p.run.scrollY = -200;
    ASSERT_EQ(LoadBytes(quillwriters::BuildPositionFile(p)), 1);
    ASSERT_TRUE(plat::MessageBoxLog().empty());
    ObjectRecord* o = Object(0);
    ASSERT_NE(o, nullptr);
    ASSERT_NE(ExtendedOf(o), nullptr);
    const ObjectHeader& h = o->header;

    // The previous box, kept for the collision tests, wraps.
    NoAnimationRoutine(o);
    const int32_t left = wrap(int64_t{INT32_MIN} + 10 - 100), top = wrap(int64_t{INT32_MAX} - 10 + 100);
    const int32_t expected[4] = {left, top, wrap(int64_t{left} + INT32_MAX), wrap(int64_t{top} + 50)};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ExtendedOf(o)->previousRect[i], expected[i]) << i;

    // The border test: the box reaches past the left and the bottom edges.
    o->header.eventFlags = 0xF;
    EXPECT_EQ(TestObstacleAt(o, h.x, h.y, h.width, h.height, 0), 0);
    o->header.eventFlags = 0;
    EXPECT_EQ(TestObstacleAt(o, h.x, h.y, h.width, h.height, 0), 1);

    // The background tests at the object's place in window coordinates.
    EXPECT_EQ(TestBackdropCollision(o, 0, 0.0f, 1.0f, 1.0f, h.x, h.y, 0, kPlaneObstacle), 0u);
    EXPECT_EQ(TestBackdropCollision(o, 0, 0.0f, 1.0f, 1.0f, h.x, h.y, 20, kPlanePlatform), 0u);
    EXPECT_EQ(TestRectAgainstBackgroundService(o, h.x, h.y, 10, 10, 0, kPlaneObstacle), 1);
    EXPECT_EQ(TestPointAgainstBackgroundService(o, h.x, h.y, 0, kPlaneObstacle), 1);

    // Scrolling the frame: the object keeps its place in the frame.
    ScrollObjects(300, -300);
    EXPECT_EQ(Rh()->scrollX, 300);
    EXPECT_EQ(h.x, INT32_MIN + 10);
    EXPECT_EQ(h.y, INT32_MAX - 10);
    ScrollObjects(-5, 7);
    EXPECT_EQ(h.x, INT32_MIN + 10);
    EXPECT_EQ(h.y, INT32_MAX - 10);
}

TEST_F(PositionTest, FewerGlobalsLoadAndEmptyStringsKeepTheirs) {
    ValueRecord v{};
    v.type = kValueDouble;
    v.real = 8.0;
    for (int32_t i = 0; i < 3; ++i) SetGlobalValue(app_, i, &v);
    for (int32_t i = 0; i < 3; ++i) SetGlobalString(app_, i, u"before");
    quillwriters::PositionFile p = FileOfFrame();
    p.globalValues = {{0, 4, 0}};
    p.globalStrings = {std::nullopt, u"new"};
    EXPECT_EQ(LoadBytes(quillwriters::BuildPositionFile(p)), 1);
    EXPECT_TRUE(plat::MessageBoxLog().empty());
    ASSERT_EQ(app_->globalValueCount, 3);
    EXPECT_EQ(app_->globalValues[0].integer, 4);
    for (int32_t i = 1; i < 3; ++i) {
        EXPECT_EQ(app_->globalValues[i].type, kValueInteger);
        EXPECT_EQ(app_->globalValues[i].integer, 0);
    }
    EXPECT_EQ(plat::Utf16ToUtf8(GetGlobalString(app_, 0)), "before");
    EXPECT_EQ(plat::Utf16ToUtf8(GetGlobalString(app_, 1)), "new");
    EXPECT_EQ(plat::Utf16ToUtf8(GetGlobalString(app_, 2)), "");
}

// --- damage ---

// A file with every kind of block the fixture's objects have.
quillwriters::PositionFile RichFile(quillwriters::PositionFile p) {
    p.globalValues = {{0, 1, 0}, {2, 0, 1.5}};
    p.globalStrings = {u"g", std::nullopt};
    quillwriters::PositionObject active = StoredActive(0, {{0, 5, 0}, {2, 0, 2.0}}, true);
    active.tickList = {4, 8};
    active.flags2 = 0x4;
    quillwriters::PositionObject extension;
    extension.number = 1;
    extension.definition = static_cast<uint16_t>(kOwnerDrawn);
    extension.flags = 0x200;
    extension.extended = Bytes(92, 0);
    quillwriters::ByteSink sprite;
    sprite.Zeros(24);
    sprite.U32(13);  // ink 13: effect 0's head and three parameters follow
    sprite.Zeros(8);
    sprite.U32(0);
    sprite.U32(0x80FFFFFF);
    sprite.U32(3);
    sprite.U32(7);
    sprite.F32(1.5f);
    sprite.U32(0);
    extension.sprite = sprite.Take();
    quillwriters::ByteSink own;
    own.U32(kExtensionId);
    own.U8(1);
    own.U32(0xCAFE);
    extension.rest = own.Take();
    quillwriters::PositionObject mover;
    mover.number = 2;
    mover.definition = static_cast<uint16_t>(kMover);
    mover.flags = 0x10 | 0x20 | 0x200 | 0x100;
    mover.extended = Bytes(92, 0);
    quillwriters::ByteSink movement;
    movement.Zeros(32);
    movement.U32(0);  // movement 0: the module's
    movement.Zeros(80);
    movement.U32(0x1234);  // the module's own block
    mover.movement = movement.Take();
    mover.animation = Bytes(80, 0);
    mover.sprite = Bytes(36, 0);
    mover.values = quillwriters::PositionValuesBlock({}, {}, 0);
    quillwriters::PositionObject backdrop;
    backdrop.number = 3;
    backdrop.definition = static_cast<uint16_t>(kBackdrop);
    backdrop.flags = 0x2;
    backdrop.rest = Bytes(80, 0);
    p.objects = {active, extension, mover, backdrop};
    p.displayOrder = {{2, 0, 1}};
    p.chains = {{0}, {3}, {1}, {}, {2}};
    const Bytes numbers = {10, 0, 0, 0, 20, 0, 0, 0};
    p.namedArrays = {{quillwriters::PositionArrayRecord(2, 4, 0, u"n", numbers), {}},
                     {Bytes{}, {}},
                     {quillwriters::PositionArrayRecord(2, 12, 0, u"w", Bytes(24, 0)), {u"ab", u""}}};
    return p;
}

TEST_F(PositionTest, DamagedFilesRestartTheFrameWithOneBox) {
    Script().size = 1;
    quillwriters::PositionLayout layout;
    const Bytes good = quillwriters::BuildPositionFile(RichFile(FileOfFrame()), &layout);
    ASSERT_EQ(LoadBytes(good), 1);
    ASSERT_TRUE(plat::MessageBoxLog().empty());
    EXPECT_EQ(Modules().moverWord, 0x1234);
    EXPECT_EQ(Modules().extensionWord, 0xCAFE);
    // A movement type stored unlike the definition's: the module's instance is still the only one.
    EXPECT_EQ(Modules().instances, 1);
    ASSERT_EQ(app_->namedArrayCount, 3);
    EXPECT_EQ(plat::Utf16ToUtf8(app_->namedArrays[2]->strings[0]), "ab");
    EXPECT_EQ(DescribeAll().find("order: 2 0 1"), DescribeAll().size() - 12);

    const size_t header = 13 + 2 + 2 + 2 * (std::char_traits<char16_t>::length(kAppName) + 1) + 4 + 2;
    const auto check = [&](const Bytes& bytes, const std::string& what) {
        SCOPED_TRACE(what);
        plat::ClearMessageBoxLog();
        const int32_t answer = LoadBytes(bytes);
        const auto boxes = plat::MessageBoxLog();
        ASSERT_EQ(boxes.size(), 1u);
        if (answer == 0) {
            EXPECT_TRUE(boxes[0].text == u"An error has occured while reading the file." ||
                        boxes[0].text == u"This file was saved by a incompatible version of the application.")
                << plat::Utf16ToUtf8(boxes[0].text);
        }
    };
    for (size_t cut = header; cut < good.size(); ++cut) {
        check(quillwriters::CutAt(good, cut), "cut at " + std::to_string(cut));
        if (::testing::Test::HasFailure()) return;
    }
    for (const auto& [at, width] : layout.counts) {
        for (uint32_t value : {0xFFFFFFFFu, 0x7FFFFFF1u}) {
            Bytes bytes = good;
            if (width == 2)
                quillwriters::PatchU16(bytes, at, static_cast<uint16_t>(value));
            else
                quillwriters::PatchU32(bytes, at, value);
            check(bytes, "count at " + std::to_string(at) + " = " + std::to_string(value));
            if (::testing::Test::HasFailure()) return;
        }
    }
    for (size_t at : layout.objectFlags)
        for (uint32_t bit : {0x10u, 0x20u, 0x100u, 0x200u}) {
            Bytes bytes = good;
            quillwriters::PatchU32(bytes, at, LoadLE32(bytes.data() + at) ^ bit);
            plat::ClearMessageBoxLog();
            EXPECT_EQ(LoadBytes(bytes), 0) << at << " " << bit;
            EXPECT_EQ(plat::MessageBoxLog().size(), 1u);
        }
}

// Mismatches found after the restart: answer 0, the frame restarted, one box.
TEST_F(PositionTest, MismatchesAfterTheRestart) {
    Script().size = 1;
    const struct {
        const char* what;
        std::function<void(quillwriters::PositionFile&)> change;
        const char16_t* text;
    } cases[] = {
        {"another extension", [](quillwriters::PositionFile& p) { p.objects[1].rest[0] ^= 1; },
         u"This file was not saved by this application."},
        {"definitions", [](quillwriters::PositionFile& p) { p.definitionCount = 4; },
         u"This file was saved by a incompatible version of the application."},
        {"an object twice", [](quillwriters::PositionFile& p) { p.objects[3].number = 0; },
         u"An error has occured while reading the file."},
        // Found by the fuzzer: such an object was freed without its blocks.
        {"creation id 0", [](quillwriters::PositionFile& p) { p.objects[0].creationId = 0; },
         u"An error has occured while reading the file."},
        {"another layer", [](quillwriters::PositionFile& p) { p.objects[3].layer = 1; },
         u"An error has occured while reading the file."},
        {"another frame item", [](quillwriters::PositionFile& p) { p.objects[3].frameItem = 40; },
         u"An error has occured while reading the file."},
        {"a sprite in another layer", [](quillwriters::PositionFile& p) { (*p.objects[1].sprite)[8] = 2; },
         u"An error has occured while reading the file."},
        {"a chain of another info", [](quillwriters::PositionFile& p) { std::swap(p.chains[0], p.chains[1]); },
         u"An error has occured while reading the file."},
        {"a chain short of an object", [](quillwriters::PositionFile& p) { p.chains[4].clear(); },
         u"An error has occured while reading the file."},
        {"display order twice", [](quillwriters::PositionFile& p) { p.displayOrder[0] = {2, 2}; },
         u"An error has occured while reading the file."},
        {"a value of type 1", [](quillwriters::PositionFile& p) { p.globalValues[0].type = 1; },
         u"An error has occured while reading the file."},
        {"an odd array record", [](quillwriters::PositionFile& p) { p.namedArrays[0].record.push_back(0); },
         u"An error has occured while reading the file."},
        // Sizes, scrolls and virtual rectangles beyond the frame's limits,
        // which margins summed in 32 bits would take past the range.
        {"a frame width near 2^31", [](quillwriters::PositionFile& p) { p.frame.width = INT32_MAX; },
         u"An error has occured while reading the file."},
        {"a negative frame height", [](quillwriters::PositionFile& p) { p.frame.height = -1; },
         u"An error has occured while reading the file."},
        {"a frame scroll near -2^31", [](quillwriters::PositionFile& p) { p.frame.runWords[0] = INT32_MIN + 5; },
         u"An error has occured while reading the file."},
        {"a background scroll near 2^31", [](quillwriters::PositionFile& p) { p.frame.runWords[3] = INT32_MAX; },
         u"An error has occured while reading the file."},
        {"a virtual rectangle of every value",
         [](quillwriters::PositionFile& p) { p.frame.virtualRect = {INT32_MIN, 0, INT32_MAX, 240}; },
         u"An error has occured while reading the file."},
        {"a run scroll near 2^31", [](quillwriters::PositionFile& p) { p.run.scrollY = INT32_MAX - 3; },
         u"An error has occured while reading the file."},
        {"a visible width near 2^31", [](quillwriters::PositionFile& p) { p.run.visibleWidth = INT32_MAX; },
         u"An error has occured while reading the file."},
    };
    const int32_t width = frame_.width, height = frame_.height;
    const FrameRect virtualRect = frame_.virtualRect;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        quillwriters::PositionFile p = RichFile(FileOfFrame());
        c.change(p);
        plat::ClearMessageBoxLog();
        Rh()->tickCounter = 42;
        EXPECT_EQ(LoadBytes(quillwriters::BuildPositionFile(p)), 0);
        EXPECT_EQ(Rh()->tickCounter, 0);
        ASSERT_EQ(plat::MessageBoxLog().size(), 1u);
        EXPECT_EQ(plat::MessageBoxLog()[0].text, c.text);
        // The refused frame block stays out of the frame.
        EXPECT_EQ(frame_.width, width);
        EXPECT_EQ(frame_.height, height);
        EXPECT_EQ(frame_.virtualRect.left, virtualRect.left);
        EXPECT_EQ(frame_.virtualRect.right, virtualRect.right);
    }
}

// --- writing ---

TEST_F(PositionTest, WriteFailuresShowTheirBox) {
    Script().size = 1;
    ASSERT_EQ(MakeObject(kMover, 3, 4), 0);
    const int full = File_OpenA("/dev/full", 1);
    ASSERT_GE(full, 0);
    EXPECT_EQ(WritePositionFile(full), 0);
    ASSERT_EQ(plat::MessageBoxLog().size(), 1u);
    EXPECT_EQ(plat::MessageBoxLog()[0].text, u"An error has occured while writing the file.");
    EXPECT_EQ(plat::MessageBoxLog()[0].caption, kAppName);
    // The caller's handle stays open.
    EXPECT_NE(File_Tell(full), 0xFFFFFFFFu);
    File_Close(full);
    // A module that cannot write its block fails the save.
    plat::ClearMessageBoxLog();
    Modules().refuseSave = true;
    EXPECT_EQ(Save("refused.qls"), 0);
    EXPECT_EQ(plat::MessageBoxLog().size(), 1u);
    EXPECT_EQ(Modules().log, (std::vector<std::string>{"save"}));
    // Saved, the caller's handle still takes more bytes.
    Modules().refuseSave = false;
    const int file = File_CreateA(dir_.File("open.qls").c_str());
    EXPECT_EQ(WritePositionFile(file), 1);
    const uint8_t more[2] = {1, 2};
    EXPECT_EQ(File_Write(file, more, 2), 0u);
    File_Close(file);
}

// A save never calls a module's load: a module whose load changes its object
// (the extension's appends to a list) is left as it was by every save, and a
// movement module's load is asked only by a load. What each module wrote is
// its block in the file, and the load reads it back.
TEST_F(PositionTest, ASaveLeavesItsModulesAsTheyWere) {
    Script().size = 1;
    ASSERT_EQ(MakeObject(kMover, 3, 4), 0);
    ASSERT_EQ(MakeObject(kOwnerDrawn, 5, 6), 1);
    Modules().moverWord = 31;
    Modules().extensionWord = 0x4242;
    Modules().loadBytes = -1; // the movement module refuses any load
    Modules().log.clear();
    for (const char* name : {"first.qls", "second.qls"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Save(name), 1);
        EXPECT_TRUE(plat::MessageBoxLog().empty());
    }
    EXPECT_EQ(Modules().log, (std::vector<std::string>{"save", "save"}));
    EXPECT_TRUE(Modules().extensionLoads.empty());
    EXPECT_EQ(Modules().moverWord, 31);
    EXPECT_EQ(Modules().extensionWord, 0x4242);

    Modules().loadBytes = 4;
    Modules().moverWord = 0;
    Modules().extensionWord = 0;
    EXPECT_EQ(Load("second.qls"), 1);
    EXPECT_EQ(Modules().moverWord, 31);
    EXPECT_EQ(Modules().extensionLoads, std::vector<int32_t>{0x4242});
}

// A save of an extension object whose module saves it but cannot load it
// (SaveRunObject without LoadRunObject) is no save: it answers 0 with the
// write box, and the file of its name stays as it was (the new file never
// takes its place, nor stays beside it). Once the module loads, the file is
// replaced.
TEST_F(PositionTest, ASaveOfABlockNoModuleLoadsIsNoSave) {
    Script().size = 1;
    ASSERT_EQ(MakeObject(kMover, 3, 4), 0);
    ASSERT_EQ(MakeObject(kOwnerDrawn, 5, 6), 1);
    const std::string path = dir_.File("kept.qls");
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    auto saveByName = [&](const std::string& named) {
        const std::u16string name = plat::Utf8ToUtf16(named);
        Rh()->positionFileName = static_cast<char16_t*>(std::calloc(name.size() + 1, sizeof(char16_t)));
        std::memcpy(Rh()->positionFileName, name.data(), name.size() * sizeof(char16_t));
        return WritePositionFile(-1);
    };
    quilltest::WriteWholeFile(path, old);
    plat::ClearMessageBoxLog();
    Modules().log.clear();
    ext_.LoadRunObject = nullptr;
    EXPECT_EQ(saveByName(path), 0);
    ASSERT_EQ(plat::MessageBoxLog().size(), 1u);
    EXPECT_EQ(plat::MessageBoxLog()[0].text, u"An error has occured while writing the file.");
    EXPECT_EQ(Modules().log, (std::vector<std::string>{"save"}));
    EXPECT_EQ(quilltest::ReadWholeFile(path), old);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1);

    ext_.LoadRunObject = ExtLoad;
    plat::ClearMessageBoxLog();
    EXPECT_EQ(saveByName(path), 1);
    EXPECT_TRUE(plat::MessageBoxLog().empty());
    const std::vector<uint8_t> saved = quilltest::ReadWholeFile(path);
    ASSERT_GE(saved.size(), kPositionMagicSize);
    EXPECT_EQ(std::memcmp(saved.data(), kPositionMagic, kPositionMagicSize), 0);
    // A name that is a link to a private file: both stay what they were.
    namespace fs = std::filesystem;
    fs::permissions(path, fs::perms(0600));
    fs::create_symlink(path, dir_.File("link.qls"));
    EXPECT_EQ(saveByName(dir_.File("link.qls")), 1);
    EXPECT_TRUE(fs::is_symlink(dir_.File("link.qls")));
    EXPECT_EQ(static_cast<int>(fs::status(path).permissions()), 0600);
    EXPECT_EQ(quilltest::ReadWholeFile(path).size(), saved.size());
}

// --- the dialogs ---

TEST_F(PositionTest, DialogsNameTheFileAndPauseTheRun) {
    Script().size = 1;
    ASSERT_EQ(MakeObject(kOwnerDrawn, 3, 4), 0);
    Script().calls.clear();
    Startup().osVersion = 0x0310; // an old system: plain dialogs (a start-up in the same process may have set it)
    // A name typed without extension gets "qlp".
    plat::ScriptFileDialogAnswer({plat::Utf8ToUtf16(dir_.File("pos"))});
    EXPECT_EQ(WritePositionFile(-1), 1);
    EXPECT_FALSE(quilltest::ReadWholeFile(dir_.File("pos.qlp")).empty());
    std::vector<plat::FileDialogRequest> asked = plat::RecordedFileDialogs();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_FALSE(asked[0].open);
    EXPECT_EQ(asked[0].filter, (std::vector<std::u16string>{u"Application Position", u"*.qls"}));
    EXPECT_EQ(asked[0].flags, 0x802u);
    EXPECT_EQ(asked[0].defaultExtension, u"qlp");
    EXPECT_GT(asked[0].fileCapacity, 260u);
    // The run is paused around the dialog.
    EXPECT_EQ(Script().calls, (std::vector<std::string>{"pause 0", "continue 0"}));
    EXPECT_EQ(Rh()->pauseDepth, 0);
    // Loading through the open dialog, which lists what was saved: its
    // folder is opened, its files walked with the keys, then the file chosen.
    std::vector<std::u16string> listed;
    plat::FileDialogAnswer look{u"", 0, true, [&](plat::WindowTag* dialog) {
        plat::SendMessage(dialog, plat::msg::KeyDown, plat::vk::Home, 0);
        for (int i = 0; i < 20; ++i) {
            char16_t path[1024] = {};
            plat::SendMessage(dialog, plat::kFileDialogGetFilePath, 1024, reinterpret_cast<intptr_t>(path));
            const std::u16string name = std::u16string(path).substr(std::u16string(path).find_last_of(u'/') + 1);
            if (!name.empty() && std::find(listed.begin(), listed.end(), name) == listed.end()) listed.push_back(name);
            plat::SendMessage(dialog, plat::msg::KeyDown, plat::vk::Down, 0);
        }
    }};
    plat::ScriptFileDialogAnswer({plat::Utf8ToUtf16(dir_.File(""))});
    plat::ScriptFileDialogAnswer(look);
    plat::ScriptFileDialogAnswer({plat::Utf8ToUtf16(dir_.File("pos.qlp"))});
    int32_t query = 0;
    EXPECT_EQ(ReadPositionFile(-1, &query), 1);
    EXPECT_TRUE(plat::MessageBoxLog().empty());
    EXPECT_NE(std::find(listed.begin(), listed.end(), u"pos.qlp"), listed.end());
    asked = plat::RecordedFileDialogs();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_TRUE(asked[1].open);
    EXPECT_EQ(asked[1].filter, (std::vector<std::u16string>{u"Application Position", u"*.qls;*.qlp"}));
    EXPECT_EQ(asked[1].flags, 0x1800u);
    // From system 4 on, the dialogs ask for the newer look.
    Startup().osVersion = 0x0400;
    plat::ScriptFileDialogAnswer({plat::Utf8ToUtf16(dir_.File("pos.qlp"))});
    EXPECT_EQ(ReadPositionFile(-1, &query), 1);
    asked = plat::RecordedFileDialogs();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[2].flags, 0x81800u);
    Startup().osVersion = 0x0310;
    // Cancelled: nothing saved, nothing loaded, no box.
    EXPECT_EQ(WritePositionFile(-1), 0);
    EXPECT_EQ(ReadPositionFile(-1, &query), 0);
    EXPECT_TRUE(plat::MessageBoxLog().empty());
    // Full screen on a display module: no dialog at all.
    Services().fullScreen = 1;
    Services().screenModeWord = kScreenModeDisplayModule;
    plat::ScriptFileDialogAnswer({plat::Utf8ToUtf16(dir_.File("again"))});
    EXPECT_EQ(WritePositionFile(-1), 0);
    EXPECT_EQ(plat::RecordedFileDialogs().size(), 5u);
    Services().fullScreen = 0;
    Services().screenModeWord = 0;
    // A name a system action left is used once, without a dialog.
    const std::u16string named = plat::Utf8ToUtf16(dir_.File("action"));
    Rh()->positionFileName = static_cast<char16_t*>(std::calloc(named.size() + 1, 2));
    std::memcpy(Rh()->positionFileName, named.data(), named.size() * 2);
    EXPECT_EQ(WritePositionFile(-1), 1);
    EXPECT_EQ(Rh()->positionFileName, nullptr);
    EXPECT_FALSE(quilltest::ReadWholeFile(dir_.File("action.qlp")).empty());
    EXPECT_EQ(plat::RecordedFileDialogs().size(), 5u);
}

// Frame action 28 records the file's name, the number as the position key
// and the save request; the file the frame pass writes carries that key
// after the magic, the version and the application's name.
TEST_F(PositionTest, FrameSaveActionKeyReachesTheFile) {
    const std::u16string named = plat::Utf8ToUtf16(dir_.File("keyed"));
    quillwriters::EventItemFields item;
    item.type = -3;
    item.number = 28;
    const std::string name(named.begin(), named.end());
    item.parameters = {{45, quillwriters::InfixExpression("\"" + name + "\""), {}},
                       {22, quillwriters::InfixExpression("4660.7"), {}}};
    quillwriters::EventGroupFields group;
    group.actions.push_back(item);
    const quillwriters::EventGroupFields groups[] = {group};
    Bytes program = quillwriters::EventGroups(groups);
    InstallEventRoutines();  // the constants of the parameters
    ASSERT_NE(Rh()->eventRecords, nullptr);
    ActSavePosition(EventItem{program.data() + kGroupHeadSize, false});
    ClearRoutines();
    EXPECT_EQ(Rh()->saveRequest, 8);
    EXPECT_EQ(Rh()->positionKey, 4660u);
    ASSERT_EQ(WritePositionFile(-1), 1);
    const Bytes file = quilltest::ReadWholeFile(dir_.File("keyed.qlp"));
    ASSERT_GE(file.size(), kPositionMagicSize + 4u);
    const size_t nameBytes = LoadLE16(file.data() + kPositionMagicSize + 2);
    const size_t keyAt = kPositionMagicSize + 4 + nameBytes;
    ASSERT_GE(file.size(), keyAt + 4);
    EXPECT_EQ(LoadLE32(file.data() + keyAt), 4660u);
}


// --- a load at the start of a frame with a fade-in ---

// A position loaded as a frame with a fade-in starts holds the frame's
// objects: the end of the fade-in makes none of them again, and an extension
// object destroyed before the save stays destroyed. Only a file saved in its
// own first pass before the fade-in lacks the extension objects left for
// after it, and the end of the fade-in makes those.
TEST_F(PositionTest, TheEndOfAFadeInAfterALoadMakesOnlyWhatTheFileLacks) {
    struct Case {
        const char* what;
        bool quickDestroyed;      // the second extension object gone before the save
        bool savedBeforeFadeIn;   // saved in the first pass: no extension object made yet
        int32_t ownerDrawn, quick;   // the objects of each extension item after the fade-in
    } cases[] = {
        {"both extension objects saved", false, false, 1, 1},
        {"one destroyed before the save", true, false, 1, 0},
        {"saved before the fade-in ended", false, true, 1, 1},
    };
    Script().size = 1;
    for (int32_t d : {kOwnerDrawn, kQuick}) definitions_[d].definitionFlags |= kDefinitionCreateAtStart;
    // The objects made from a frame item.
    auto madeFrom = [&](int32_t item) {
        int32_t n = 0;
        for (int32_t i = 0; i < Rh()->objectCapacity; ++i)
            if (ObjectRecord* o = Object(i); o && o->header.creationId && o->header.frameItem == item) ++n;
        return n;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DestroyFrameObjects();
        ClearObjectList();
        ASSERT_GE(Create(kActive), 0);
        if (c.savedBeforeFadeIn) {
            Rh()->runFlags |= kRunFirstPassBeforeFade;
        } else {
            ASSERT_GE(Create(kOwnerDrawn), 0);
            const int32_t quick = Create(kQuick);
            ASSERT_GE(quick, 0);
            if (c.quickDestroyed) DestroyObjectInstance(quick, 1);
        }
        ASSERT_EQ(Save("start.qls"), 1);
        Rh()->runFlags &= static_cast<uint16_t>(~kRunFirstPassBeforeFade);

        // The frame ends and starts again with its fade-in and the position to load.
        TakeFrameDown(app_, &frame_, false);
        app_->positionLoadPending = 1;
        plat::ScriptFileDialogAnswer({plat::Utf8ToUtf16(dir_.File("start.qls"))});
        ASSERT_EQ(StartFrameObjects(1), 0);
        EXPECT_TRUE(plat::MessageBoxLog().empty());
        ASSERT_NE(Rh(), nullptr);
        EXPECT_NE(Rh()->runFlags & kRunFirstPassBeforeFade, 0);
        EXPECT_EQ(madeFrom(kActive), 1);
        if (c.savedBeforeFadeIn) {
            EXPECT_EQ(madeFrom(kOwnerDrawn) + madeFrom(kQuick), 0);
        }
        FinishFrameStart();
        EXPECT_EQ(Rh()->runFlags & kRunFirstPassBeforeFade, 0);
        EXPECT_EQ(madeFrom(kActive), 1);
        EXPECT_EQ(madeFrom(kOwnerDrawn), c.ownerDrawn);
        EXPECT_EQ(madeFrom(kQuick), c.quick);
    }
}

// The main list's passes of the running frame.
int& MainListPasses() {
    static int passes = 0;
    return passes;
}

// A file saved in the first pass before a fade-in, loaded into a frame that
// runs (end code 9, a file its caller opened as a sub-application's saved
// state does, a frame start without a fade-in): the frame runs on, with the
// extension objects the file lacks; its main list runs on the next passes
// and its event tables stay.
TEST_F(PositionTest, AFileSavedBeforeTheFadeInLoadedIntoARunningFrameLeavesItRunning) {
    enum class Road { EndCode, CallersFile, StartWithoutFade };
    struct Case {
        const char* what;
        Road road;
    } cases[] = {
        {"end code 9", Road::EndCode},
        {"a file its caller opened", Road::CallersFile},
        {"a frame start without a fade-in", Road::StartWithoutFade},
    };
    Script().size = 1;
    for (int32_t d : {kOwnerDrawn, kQuick}) definitions_[d].definitionFlags |= kDefinitionCreateAtStart;
    Events().EvaluateEventList = [](void* list, intptr_t) {
        if (RunHeader* rh = CurrentRunHeader(); rh && list == rh->mainList) ++MainListPasses();
    };
    auto madeFrom = [&](int32_t item) {
        int32_t n = 0;
        for (int32_t i = 0; i < Rh()->objectCapacity; ++i)
            if (ObjectRecord* o = Object(i); o && o->header.creationId && o->header.frameItem == item) ++n;
        return n;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first pass before the fade-in: the extension objects wait for its end.
        DestroyFrameObjects();
        ClearObjectList();
        ASSERT_GE(Create(kActive), 0);
        Rh()->runFlags |= kRunFirstPassBeforeFade;
        ASSERT_EQ(Save("first.qls"), 1);
        // The fade-in ends: the frame runs.
        FinishFrameStart();
        ASSERT_EQ(Rh()->runFlags & kRunFirstPassBeforeFade, 0);
        ASSERT_EQ(madeFrom(kOwnerDrawn), 1);

        plat::ClearMessageBoxLog();
        switch (c.road) {
        case Road::EndCode:
            plat::ScriptFileDialogAnswer({plat::Utf8ToUtf16(dir_.File("first.qls"))});
            Rh()->endCode = kEndLoadPositionNow;
            ASSERT_EQ(RunFramePass(), 0);
            break;
        case Road::CallersFile:
            ASSERT_EQ(Load("first.qls"), 1);
            break;
        case Road::StartWithoutFade:
            TakeFrameDown(app_, &frame_, false);
            app_->positionLoadPending = 1;
            plat::ScriptFileDialogAnswer({plat::Utf8ToUtf16(dir_.File("first.qls"))});
            ASSERT_EQ(StartFrameObjects(0), 0);
            break;
        }
        EXPECT_TRUE(plat::MessageBoxLog().empty());
        ASSERT_NE(Rh(), nullptr);
        EXPECT_EQ(Rh()->runFlags & kRunFirstPassBeforeFade, 0);
        EXPECT_EQ(madeFrom(kActive), 1);
        EXPECT_EQ(madeFrom(kOwnerDrawn), 1);
        EXPECT_EQ(madeFrom(kQuick), 1);

        // The next passes run the frame's events.
        MainListPasses() = 0;
        for (int pass = 0; pass < 2; ++pass) ASSERT_EQ(RunFramePass(), 0);
        EXPECT_EQ(MainListPasses(), 2);
        EXPECT_NE(frame_.eventTablesBuilt, 0);
        EXPECT_EQ(madeFrom(kOwnerDrawn), 1);
        EXPECT_EQ(madeFrom(kQuick), 1);
    }
}

} // namespace
} // namespace objtest
