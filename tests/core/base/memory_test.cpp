#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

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

// Pages of [begin, end) that are in memory, of those wholly inside it.
size_t ResidentPages(const uint8_t* begin, const uint8_t* end, size_t* pages) {
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t first = (reinterpret_cast<uintptr_t>(begin) + page - 1) / page * page;
    const uintptr_t last = reinterpret_cast<uintptr_t>(end) / page * page;
    *pages = last > first ? (last - first) / page : 0;
    if (!*pages) return 0;
    std::vector<unsigned char> in(*pages);
    if (mincore(reinterpret_cast<void*>(first), last - first, in.data()) != 0) return 0;
    size_t resident = 0;
    for (unsigned char b : in) resident += b & 1;
    return resident;
}

// Closing an application and every bank update end compact the heap; a few
// megabytes just freed stay in it for the next allocations (handing them back
// made every page a fault when they were used again). Far more unused memory
// than that goes back to the system.
TEST_F(MemoryTest, RoutineCompactionKeepsAFewFreedMegabytes) {
    ASSERT_LT(mallinfo2().fordblks, (size_t(32) << 20)) << "the test's heap must start with little unused memory";
    // 48 blocks of 64 KiB (below the size the allocator maps apart), a guard
    // after them, all touched, then the 48 freed.
    std::vector<uint8_t*> blocks;
    for (int i = 0; i < 48; ++i) {
        blocks.push_back(static_cast<uint8_t*>(std::malloc(64 << 10)));
        ASSERT_NE(blocks.back(), nullptr);
        std::memset(blocks.back(), 0x5A, 64 << 10);
    }
    // Guards until one lies above every block: freed, the blocks cannot then
    // join the heap's top, which the allocator trims by itself.
    uintptr_t highest = 0;
    for (uint8_t* b : blocks) highest = std::max(highest, reinterpret_cast<uintptr_t>(b));
    std::vector<void*> guards;
    while (guards.size() < 64 && (guards.empty() || reinterpret_cast<uintptr_t>(guards.back()) < highest))
        guards.push_back(std::malloc(64 << 10));
    ASSERT_GT(reinterpret_cast<uintptr_t>(guards.back()), highest);
    std::vector<uintptr_t> where;
    for (uint8_t* b : blocks) {
        where.push_back(reinterpret_cast<uintptr_t>(b));
        std::free(b);
    }

    Mem_BeginUpdate();
    EXPECT_EQ(Mem_EndUpdate(), 0);
    EXPECT_EQ(Mem_Compact(), 0);
    size_t pages = 0, resident = 0;
    for (uintptr_t at : where) {
        size_t n = 0;
        // The first page holds the allocator's own words: only whole pages after it.
        const auto* b = reinterpret_cast<const uint8_t*>(at);
        resident += ResidentPages(b + 4096, b + (64 << 10), &n);
        pages += n;
    }
    for (void* g : guards) std::free(g);
    ASSERT_GT(pages, 0u);
    EXPECT_EQ(resident, pages) << "the freed pages were handed back to the system";
}

TEST_F(MemoryTest, ConversionsAnswerNullWhenTheBlockCannotBeAllocated) {
    MemTest_FailAllocations(2);
    EXPECT_EQ(ToNarrow(u"abc", 1252), nullptr);
    MemTest_FailAllocations(2);
    EXPECT_EQ(ToWide("abc", 1252), nullptr);
}

} // namespace
