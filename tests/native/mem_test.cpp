// The allocator's failure switch and its counts, which every fault-injection test uses.
#include <gtest/gtest.h>

#include <cstring>

#include "PLINT/src/Mem.h"

namespace {

TEST(Mem, FailAtMakesExactlyTheNthCallFail) {
    long live = MemLiveCount();
    MemFailAt(2);
    void* first = MemAlloc(8);
    void* second = MemAlloc(8);
    void* third = MemAlloc(8);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(third, nullptr);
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
    EXPECT_EQ(MemRealloc(first, 64), nullptr);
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
    EXPECT_EQ(MemCallCount(), calls + 2);
    EXPECT_EQ(MemLiveCount(), live + 1);
    MemFree(fresh);
    MemFree(nullptr);
    EXPECT_EQ(MemLiveCount(), live);
}

}  // namespace
