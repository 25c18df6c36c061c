// The frame's event tables wired into real objects at frame start: the event
// flags copied, a sprite's collision bit cleared when no condition tests the
// object against others, and the needs-collisions flag set by its rule.
#include "quillrun/app/data/event_program.h"
#include "quillrun/app/data/event_tables.h"
#include "tests/run/objects/object_fixture.h"
#include "quillrun/app/writers/event_writer.h"

namespace {

using namespace objtest;

TEST_F(ObjectsTest, FrameEventTablesReachTheObjects) {
    OpenWindow();
    Script().size = 4096;
    const int32_t active = Create(kActive);
    const int32_t drawn = Create(kOwnerDrawn);
    const int32_t kept = Create(kOwnerDrawn);
    ASSERT_GE(kept, 0);
    // Made before the tables: tested against others for now.
    ASSERT_NE(SpriteOf(At(drawn)), nullptr);
    EXPECT_TRUE(SpriteOf(At(drawn))->flags & SPRITE_COLLIDES);
    At(kept)->header.flags |= kObjectKeepCollisions;
    // One group: condition -4 (overlap) of the active object's info.
    quillwriters::EventHeaderFields header;
    header.objectInfos = kDefinitions;
    header.conditionCounts[7 + 2] = 10;
    quillwriters::EventGroupFields group;
    quillwriters::EventItemFields condition;
    condition.type = 2;
    condition.number = -4;
    condition.objectInfo = kActive;
    condition.flags = 0x20;
    group.conditions.push_back(condition);
    const quillwriters::Bytes block = quillwriters::EventProgramBlock(header, std::vector<quillwriters::EventGroupFields>{group});
    ASSERT_EQ(ReadEventProgram(&frame_, block.data(), static_cast<uint32_t>(block.size())), 0);
    ASSERT_EQ(PrepareFrameEvents(), 0);

    EXPECT_TRUE(At(active)->header.eventFlags & kEventFlagOverlap);
    EXPECT_TRUE(At(active)->header.flags & kObjectNeedsCollisions);
    EXPECT_NE(At(active)->header.conditionBlock, nullptr);
    EXPECT_EQ(At(drawn)->header.eventFlags & kEventFlagOverlap, 0);
    EXPECT_FALSE(At(drawn)->header.flags & kObjectNeedsCollisions);
    EXPECT_FALSE(SpriteOf(At(drawn))->flags & SPRITE_COLLIDES);
    EXPECT_TRUE(At(kept)->header.flags & kObjectNeedsCollisions);  // kept as made
    EXPECT_EQ(infos_[kActive].instanceCount, 1);
    EXPECT_EQ(infos_[kOwnerDrawn].instanceCount, 2);
    FreeEventTables(&frame_);
    FreeEventProgram(&frame_);
}

} // namespace
