#include <gtest/gtest.h>

#include <cstring>

#include "quillcore/core/quillcore.h"

namespace {

// Ends any pending allocation failures, whatever the test did.
struct MemoryTest : ::testing::Test {
    void TearDown() override { MemTest_FailAllocations(0); }
};

TEST_F(MemoryTest, AllocationsRetryOnceAfterCompacting) {
    using AllocFn = int (*)(size_t, void**);
    struct Case {
        const char* name;
        AllocFn alloc;
        int failures;
        bool allocated;
    };
    const AllocFn plain = Mem_Alloc, zeroed = Mem_AllocZero;
    const Case cases[] = {
        {"plain, no failure", plain, 0, true},     {"plain, one failure", plain, 1, true},
        {"plain, two failures", plain, 2, false},  {"zeroed, no failure", zeroed, 0, true},
        {"zeroed, one failure", zeroed, 1, true},  {"zeroed, two failures", zeroed, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        void* block = reinterpret_cast<void*>(0x1234); // a stale value the call must overwrite
        const int compactions = MemTest_CompactCount();
        MemTest_FailAllocations(c.failures);
        EXPECT_EQ(c.alloc(100, &block), c.allocated ? 1 : 0);
        MemTest_FailAllocations(0);
        EXPECT_EQ(MemTest_CompactCount() - compactions, c.failures > 0 ? 1 : 0) << "one compaction per retry";
        if (!c.allocated) {
            EXPECT_EQ(block, nullptr);
            continue;
        }
        ASSERT_NE(block, nullptr);
        EXPECT_GE(Mem_Size(block), 100u);
        if (c.alloc == zeroed) {
            char zeros[100] = {};
            EXPECT_EQ(std::memcmp(block, zeros, sizeof zeros), 0);
        }
        EXPECT_EQ(Mem_Free(&block), 1);
        EXPECT_EQ(block, nullptr);
    }
}

TEST_F(MemoryTest, ReallocKeepsTheOldBlockWhenBothAttemptsFail) {
    char* block = nullptr;
    ASSERT_EQ(Mem_Realloc(8, &block), 1); // a null slot gets a new block
    std::memcpy(block, "1234567", 8);

    char* before = block;
    MemTest_FailAllocations(2);
    EXPECT_EQ(Mem_Realloc(1 << 20, &block), 0);
    EXPECT_EQ(block, before);
    EXPECT_STREQ(block, "1234567");

    MemTest_FailAllocations(1);
    EXPECT_EQ(Mem_Realloc(1 << 20, &block), 1);
    EXPECT_GE(Mem_Size(block), size_t(1) << 20);
    EXPECT_STREQ(block, "1234567");
    EXPECT_EQ(Mem_Free(&block), 1);
}

TEST_F(MemoryTest, FreeCompactAndUpdateCounter) {
    void* block = nullptr;
    EXPECT_EQ(Mem_Free(&block), 0);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(Mem_Free(static_cast<void**>(nullptr)), 0);
    EXPECT_EQ(Mem_Size(nullptr), 0u);
    EXPECT_EQ(Mem_Compact(), 0);

    int start = MemTest_UpdateCount();
    Mem_BeginUpdate();
    Mem_BeginUpdate();
    EXPECT_EQ(MemTest_UpdateCount(), start + 2);
    EXPECT_EQ(Mem_EndUpdate(), 0);
    EXPECT_EQ(Mem_EndUpdate(), 0);
    EXPECT_EQ(MemTest_UpdateCount(), start);
    while (MemTest_UpdateCount() > 0) Mem_EndUpdate();
    const int compactions = MemTest_CompactCount();
    EXPECT_EQ(Mem_EndUpdate(), 0); // at 0 it stays 0 and still compacts
    EXPECT_EQ(MemTest_UpdateCount(), 0);
    EXPECT_EQ(MemTest_CompactCount(), compactions + 1);
}

TEST_F(MemoryTest, ConversionsAnswerNullWhenTheBlockCannotBeAllocated) {
    MemTest_FailAllocations(2);
    EXPECT_EQ(ToNarrow(u"abc", 1252), nullptr);
    MemTest_FailAllocations(2);
    EXPECT_EQ(ToWide("abc", 1252), nullptr);
}

} // namespace
