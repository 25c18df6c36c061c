// An animation with a repeat count that finishes raises its object's
// condition -2 ("animation finished") in a frame read from application data
// and run by the state machine, with the objects and the event engine.
#include "quillcore/media/banks/bank_tables.h"
#include "quillrun/app/data/globals.h"
#include "quillrun/app/run/run_control.h"
#include "quillrun/events/dispatch.h"
#include "quillrun/events/events.h"
#include "quillrun/objects/animations.h"
#include "quillrun/objects/object_routines.h"
#include "tests/run/run/run_fixture.h"
#include "quillrun/app/writers/bank_writer.h"
#include "quillrun/app/writers/definition_writer.h"
#include "quillrun/app/writers/event_writer.h"

namespace runtest {
namespace {

using quillwriters::Bytes;

class AnimationEventsTest : public RunTest {
protected:
    void TearDown() override {
        if (started_) EndApplicationRun(app_);
        // The images the run drew were added to the library's own table.
        if (app_) Bank_FreeTable(app_->libraryContext, BANK_IMAGES);
        ClearRoutines();
        RunTest::TearDown();
    }

    // One frame holding one active object (handle 0) whose stopped animation
    // plays two images twice, a frame a tick, and the events: when animation
    // 0 of the object finishes, global value 0 gains 1; when its animation 1
    // does (it has none), 10.
    void Start() {
        quillwriters::AppDataWriter w;
        quillwriters::AppHeaderFields h;
        h.frameRate = 50;
        w.AppHeader(h);
        w.Name(u"Animated");
        w.FrameWindow();
        quillwriters::DefinitionData data;
        data.Long(kDefDataFlags, 0x234);   // movement and animation blocks, a sprite: static
        for (size_t k = 0; k < 8; ++k) data.Word(20 + 2 * k, 0xFFFF);   // no qualifiers
        data.Word(42, 0x8);
        const std::vector<quillwriters::AnimationFields> animations{{quillwriters::DirectionFields{100, 100, 2, 0, {0, 1}}}};
        data.Block(kDefAnimationsOffset, quillwriters::AnimationsBlock(std::span<const quillwriters::AnimationFields>(animations)));
        const quillwriters::DefinitionFields definition{.handle = 0, .type = 2, .name = u"Signal", .data = data.bytes};
        quillwriters::WriteDefinitions(w, {&definition, 1});

        quillwriters::FrameWriter f = w.NewFrame();
        f.Header({64, 48, 0, 0});
        const quillwriters::LayerFields layer{u"Layer 1", 0, 1.0f, 1.0f, 1, 0};
        f.Layers({&layer, 1});
        const quillwriters::FrameItemFields item{1, 0, 20, 20};
        f.Items({&item, 1});
        auto finished = [](int16_t animation, int32_t added) {
            quillwriters::EventItemFields condition;
            condition.type = 2;
            condition.number = -2;
            condition.objectInfo = 0;
            condition.parameters = {{10, Bytes{static_cast<uint8_t>(animation), 0}}};
            quillwriters::EventItemFields action;
            action.type = -1;
            action.number = 31;   // add a constant to a global value
            action.parameters = {{3, Bytes{0, 0}}, {22, quillwriters::InfixExpression(std::to_string(added))}};
            quillwriters::EventGroupFields group;
            group.conditions = {condition};
            group.actions = {action};
            return group;
        };
        const quillwriters::EventGroupFields groups[] = {finished(0, 1), finished(1, 10)};
        quillwriters::EventHeaderFields header;
        header.objectInfos = 1;
        const uint16_t systemConditions[7] = {6, 12, 23, 8, 10, 9, 40};   // types -7 to -1
        for (size_t t = 0; t < 7; ++t) header.conditionCounts[t] = systemConditions[t];
        header.conditionCounts[7 + 2] = 1;
        f.EventProgram(quillwriters::EventProgramBlock(header, groups));
        f.End();
        w.Frame(f);
        // Two 2 x 2 images.
        std::vector<std::optional<Bytes>> images;
        for (uint8_t shade : {0x40, 0x80}) {
            quillwriters::ImageRecordFields image;
            image.width = image.height = 2;
            image.format = 8;
            for (int i = 0; i < 4; ++i) image.data.insert(image.data.end(), {shade, shade, shade, 0});
            images.emplace_back(quillwriters::ImageRecord(image, {}));
        }
        w.Bank(0, images);
        w.End();
        OpenWrittenApplication("animated.qla", w.bytes());
        InstallObjects();
        InstallEvents();
        ASSERT_EQ(StartApplicationRun(app_), 1);
        started_ = true;
    }

    ObjectRecord* Signal() {
        RunHeader* rh = CurrentRunHeader();
        for (int32_t i = 0; rh && i < rh->objectCapacity; ++i)
            if (ObjectRecord* o = rh->objectList[i].object) return o;
        return nullptr;
    }

    bool started_ = false;
};

TEST_F(AnimationEventsTest, AFiniteAnimationRaisesItsEventOnceWhenItEnds) {
    Start();
    // The frame starts with its first tick.
    ASSERT_EQ(StepApplication(app_, 0), 1);
    ASSERT_EQ(app_->state, kStateRunning);
    ObjectRecord* signal = Signal();
    ASSERT_NE(signal, nullptr);
    const AnimationBlock* block = AnimationBlockOf(signal);
    ASSERT_NE(block, nullptr);
    // Four frames shown (0, 1, 0, 1), a frame a tick after the first: done
    // within eight ticks, and nothing more happens after it.
    int32_t endedAt = -1;
    for (int32_t tick = 2; tick <= 12; ++tick) {
        ASSERT_EQ(StepApplication(app_, 0), 1);
        if (endedAt < 0 && block->frameCount == 0) endedAt = tick;
        SCOPED_TRACE("tick " + std::to_string(tick));
        EXPECT_EQ(GetGlobalValue(app_, 0)->integer, endedAt < 0 ? 0 : 1);
    }
    EXPECT_GT(endedAt, 0);
    EXPECT_LE(endedAt, 8);
    EXPECT_EQ(block->currentAnimation, 0);
    EXPECT_EQ(block->frame, 1);
}

} // namespace
} // namespace runtest
