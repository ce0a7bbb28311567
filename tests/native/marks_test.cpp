// Row marks against a column-by-column model of what a row holds.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "saver/Marks.h"

namespace {

// Every column the marks call clean holds the value.
::testing::AssertionResult NeverKnowsTooMuch(const MarksRow& m, const std::vector<bool>& clean) {
    for (int32_t x = m.cleanLeft; x <= m.cleanRight; ++x) {
        const bool stale = x >= m.staleLeft && x <= m.staleRight;
        if (!stale && !clean[x]) return ::testing::AssertionFailure() << "column " << x;
    }
    return ::testing::AssertionSuccess();
}

// The parts are disjoint, left to right, inside from .. to, and cover every column there
// that does not hold the value.
::testing::AssertionResult PartsCoverTheUnknown(const MarksParts& p, int32_t from, int32_t to,
                                                const std::vector<bool>& clean) {
    std::vector<bool> covered(clean.size());
    int32_t last = from - 1;
    for (int32_t i = 0; i < p.count; ++i) {
        if (p.from[i] <= last || p.to[i] < p.from[i] || p.to[i] > to)
            return ::testing::AssertionFailure() << "part " << i << " out of order or place";
        for (int32_t x = p.from[i]; x <= p.to[i]; ++x) covered[x] = true;
        last = p.to[i];
    }
    for (int32_t x = from; x <= to; ++x)
        if (!clean[x] && !covered[x]) return ::testing::AssertionFailure() << "column " << x;
    return ::testing::AssertionSuccess();
}

TEST(Marks, RandomWritesAndDrawsNeverLeaveADifferingColumnUnknown) {
    constexpr int32_t kWidth = 40;
    std::mt19937 random(7);
    auto column = [&] { return static_cast<int32_t>(random() % kWidth); };
    int64_t skipped = 0;
    for (int run = 0; run < 2000; ++run) {
        MarksRow m = kMarksUnknown;
        std::vector<bool> clean(kWidth, false);
        for (int step = 0; step < 30; ++step) {
            int32_t from = column(), to = column();
            if (from > to) std::swap(from, to);
            if (random() % 2) {
                // A copy of from .. to that writes only the parts the marks name.
                const MarksParts parts = MarksUnknownParts(m, from, to);
                ASSERT_TRUE(PartsCoverTheUnknown(parts, from, to, clean)) << run << "/" << step;
                int32_t written = 0;
                for (int32_t i = 0; i < parts.count; ++i)
                    written += parts.to[i] - parts.from[i] + 1;
                skipped += (to - from + 1) - written;
                for (int32_t x = from; x <= to; ++x) clean[x] = true;
                MarksCleaned(&m, from, to);
            } else {
                // A draw changes some of the columns it may write.
                for (int32_t x = from; x <= to; ++x)
                    if (random() % 3) clean[x] = false;
                MarksDrawn(&m, from, to);
            }
            ASSERT_TRUE(NeverKnowsTooMuch(m, clean)) << run << "/" << step;
        }
    }
    EXPECT_GT(skipped, 0) << "the marks never spared a column";
}

// What a frame of a flag at rest costs: after the first whole copy, only what was drawn.
TEST(Marks, ARowAtRestRewritesOnlyWhatWasDrawn) {
    struct Case {
        const char* name;
        int32_t drawFrom, drawTo;  // then the copy of 10 .. 50 again
        int32_t count, from0, to0, from1, to1;
    } cases[] = {
        {"inside", 20, 30, 1, 20, 30, 0, 0},
        {"over the left end", 5, 15, 1, 10, 15, 0, 0},
        {"beyond the row's window", 60, 70, 0, 0, 0, 0, 0},
        {"all of it", 0, 60, 1, 10, 50, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MarksRow m = kMarksUnknown;
        MarksParts first = MarksUnknownParts(m, 10, 50);
        ASSERT_EQ(first.count, 1);
        EXPECT_EQ(first.from[0], 10);
        EXPECT_EQ(first.to[0], 50);
        MarksCleaned(&m, 10, 50);
        MarksDrawn(&m, c.drawFrom, c.drawTo);
        const MarksParts again = MarksUnknownParts(m, 10, 50);
        ASSERT_EQ(again.count, c.count);
        if (c.count > 0) {
            EXPECT_EQ(again.from[0], c.from0);
            EXPECT_EQ(again.to[0], c.to0);
        }
        MarksCleaned(&m, 10, 50);
        EXPECT_EQ(MarksUnknownParts(m, 10, 50).count, 0) << "clean after the copy";
    }
    // A wider copy adds its new columns on both sides of the window.
    MarksRow m = kMarksUnknown;
    MarksCleaned(&m, 10, 50);
    MarksDrawn(&m, 20, 30);
    const MarksParts wider = MarksUnknownParts(m, 5, 55);
    ASSERT_EQ(wider.count, 3);
    EXPECT_EQ(wider.from[0], 5);
    EXPECT_EQ(wider.to[0], 9);
    EXPECT_EQ(wider.from[1], 20);
    EXPECT_EQ(wider.to[1], 30);
    EXPECT_EQ(wider.from[2], 51);
    EXPECT_EQ(wider.to[2], 55);
}

}  // namespace
