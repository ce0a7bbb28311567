// The allocator's failure switch and its counts, which every fault-injection test uses.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "PLINT/src/Mem.h"
#include "PLINT/src/Plat.h"

namespace {

// MemFailAt counts from the call after it: with 2, the first allocation works, the second gives
// null and the third works again.
TEST(Mem, FailAtMakesExactlyTheNthCallFail) {
    long live = MemLiveCount();
    MemFailAt(2);
    void* first = MemAlloc(8);
    void* second = MemAlloc(8);
    void* third = MemAlloc(8);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(third, nullptr);
    // Counts are compared with the starting value, since other blocks may be live in the process.
    // The failed call adds nothing, so three calls leave two more.
    EXPECT_EQ(MemLiveCount(), live + 2);
    MemFree(first);
    MemFree(third);
    EXPECT_EQ(MemLiveCount(), live);
}

TEST(Mem, FailFromMakesThatCallAndAllLaterOnesFail) {
    MemFailFrom(2);
    void* first = MemAlloc(1);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(MemAlloc(1), nullptr);
    EXPECT_EQ(MemAlloc(1), nullptr);
    // MemRealloc counts as a call too, the fourth here, and fails under the same switch. The block
    // stays owned by first and is freed below.
    EXPECT_EQ(MemRealloc(first, 64), nullptr);
    // Zero also ends a MemFailFrom; otherwise the next allocation would return null.
    MemFailAt(0);
    void* again = MemAlloc(1);
    EXPECT_NE(again, nullptr);
    MemFree(first);
    MemFree(again);
}

TEST(Mem, FailedReallocKeepsTheOldBlock) {
    long live = MemLiveCount();
    char* block = static_cast<char*>(MemAlloc(4));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, "abc", 4);
    MemFailAt(1);
    // The result is not assigned to block, which still owns the old bytes after a failure. The
    // switch has then been used up, so the same request succeeds below.
    EXPECT_EQ(MemRealloc(block, 1 << 20), nullptr);
    EXPECT_STREQ(block, "abc");
    char* grown = static_cast<char*>(MemRealloc(block, 1 << 20));
    ASSERT_NE(grown, nullptr);
    EXPECT_STREQ(grown, "abc");
    EXPECT_EQ(MemLiveCount(), live + 1);
    MemFree(grown);
    EXPECT_EQ(MemLiveCount(), live);
}

TEST(Mem, CountsCallsFailedOrNotAndAcceptsNull) {
    long calls = MemCallCount();
    long live = MemLiveCount();
    MemFailAt(1);
    EXPECT_EQ(MemAlloc(1), nullptr);
    void* fresh = MemRealloc(nullptr, 3);  // realloc of null allocates
    // The failed allocation and the MemRealloc of null both count as calls, but one block came out
    // of them.
    EXPECT_EQ(MemCallCount(), calls + 2);
    EXPECT_EQ(MemLiveCount(), live + 1);
    MemFree(fresh);
    MemFree(nullptr);
    EXPECT_EQ(MemLiveCount(), live);
}

// Frame-sized blocks come from the platform's own allocation: they must fail on demand,
// count, keep their bytes through MemRealloc either way and go back through MemFree.
TEST(Mem, LargeBlocksBehaveAsSmallOnes) {
    const long live = MemLiveCount();
    // Over two large blocks and not a whole multiple, so a part-filled tail is tested as well.
    const size_t bytes = 2 * kPlatLargeBlock + 12345;
    MemFailAt(1);
    EXPECT_EQ(MemAlloc(bytes), nullptr);
    auto* block = static_cast<unsigned char*>(MemAlloc(bytes));
    ASSERT_NE(block, nullptr);
#ifdef __linux__
    // Whole huge pages from its first byte.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % kPlatLargeBlock, 0u);
#endif
    // Multiplying by 7 alone repeats every 256 bytes. The shifted term changes every 8192 bytes,
    // so data moved by one such stretch is noticed: byte 0 holds 0 and byte 8192 holds 1.
    for (size_t i = 0; i < bytes; ++i) block[i] = static_cast<unsigned char>(i * 7 + (i >> 13));
    auto* grown = static_cast<unsigned char*>(MemRealloc(block, 2 * bytes));
    ASSERT_NE(grown, nullptr);
    size_t differ = 0;
    for (size_t i = 0; i < bytes; ++i)
        differ += grown[i] != static_cast<unsigned char>(i * 7 + (i >> 13));
    EXPECT_EQ(differ, 0u);
    auto* shrunk = static_cast<unsigned char*>(MemRealloc(grown, 100));
    ASSERT_NE(shrunk, nullptr);
    // Below 8192 the shifted term is 0, so the pattern reduces to i * 7.
    for (size_t i = 0; i < 100; ++i) differ += shrunk[i] != static_cast<unsigned char>(i * 7);
    EXPECT_EQ(differ, 0u);
    EXPECT_EQ(MemLiveCount(), live + 1);
    MemFree(shrunk);
    EXPECT_EQ(MemLiveCount(), live);
}

}  // namespace
