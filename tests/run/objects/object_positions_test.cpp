// Position files over real objects: a round trip of every block, the bytes
// of a small object's file, refusals and the damage table.
#include "tests/run/objects/position_fixture.h"

namespace objtest {
namespace {

using quilltest::Bytes;

// The application's and the frame's state that a position holds besides the objects.
std::string DescribeState(ApplicationRecord* app, FrameRecord* frame, RunHeader* rh, int32_t values = 2) {
    std::ostringstream s;
    s << "run " << int{rh->playerCount} << "," << rh->runFlags << "," << rh->scrollX << "," << rh->tickCounter << ","
      << rh->frameClock << "," << rh->inputMask << "," << rh->creationCounter << "," << rh->randomSeed << ","
      << rh->previousScrollX << "," << rh->visibleWidth << "," << rh->windowBorders.right << ","
      << rh->activityArea.bottom << "," << rh->ticksToRun << "," << rh->catchUpTarget << "," << rh->passCounter << ","
      << rh->scrollStepY << "," << rh->deltaTotal;
    s << "\nframe " << frame->scrollX << "," << frame->runWord3 << "," << frame->width << "," << frame->virtualRect.right
      << "," << frame->background << " layer " << frame->layers[0].values.flags << ","
      << frame->layers[0].values.xCoefficient << "," << int{frame->layers[0].scrollState[15]};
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
        frame_.runWord3 = 9;
        frame_.background = 0x00ABCDEF;
        layer_.values.xCoefficient = 0.5f;
        layer_.scrollState[15] = 0x7E;
        ASSERT_NE(GetFrameShaderEffect(&frame_), nullptr);
        frame_.effect->SetParamInt(0, 33);
    }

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
        Rh()->tickCounter = 99;
        layer_.values.xCoefficient = 2.0f;
    }

    uint8_t frameEffect_[20] = {};
};

TEST_F(PositionRoundTrip, EveryRecordComesBack) {
    BuildScene();
    uint32_t ticks[3] = {5, 6, 0};
    Object(0)->header.currentTickList = ticks;
    const std::string objects = DescribeAll();
    const std::string state = DescribeState(app_, &frame_, Rh());
    ASSERT_EQ(Save("round.qls"), 1);
    EXPECT_EQ(Rh()->lastSaveTick, 42);
    Object(0)->header.currentTickList = nullptr;
    ChangeScene();
    ASSERT_NE(DescribeAll(), objects);

    EXPECT_EQ(Load("round.qls"), 1);
    EXPECT_TRUE(plat::MessageBoxLog().empty());
    EXPECT_EQ(DescribeAll(), objects);
    EXPECT_EQ(DescribeState(app_, &frame_, Rh()), state);
    // The global values made after the save are integer 0.
    ASSERT_EQ(app_->globalValueCount, 5);
    for (int32_t i = 2; i < 5; ++i) {
        EXPECT_EQ(app_->globalValues[i].type, kValueInteger);
        EXPECT_EQ(app_->globalValues[i].integer, 0);
    }
    EXPECT_EQ(Rh()->lastLoadTick, 42);
    EXPECT_EQ(Modules().moverWord, 77);
    EXPECT_EQ(Modules().extensionWord, 0x5151);
    EXPECT_EQ(Modules().log, (std::vector<std::string>{"save", "load"}));
}

} // namespace
} // namespace objtest
