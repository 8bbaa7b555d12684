// The offset array's growth and the canvas layout made from its running sums.
#include <gtest/gtest.h>

#include <vector>

#include "animpress/scroll/scroll_plan.h"

namespace {

// The extents are taken once, after the last append, because they depend on the running sums of
// all entries.
scroll_plan plan_of(const std::vector<frame_offset>& entries)
{
    scroll_plan plan;
    for (const frame_offset& e : entries)
        EXPECT_EQ(plan_append(plan, e.dx, e.dy), 0);
    plan_extents(plan);
    return plan;
}

}  // namespace

// The offsets are steps between frames, and their sums are the view's positions. In "mixed" x goes
// 0, 3, 6, -4, so the extent is 6 - (-4) = 10 and pos_x is 4, the distance from the leftmost view
// to the first one. The first position counts too: "only left" has pos_x 4, not 0.
TEST(ScrollPlan, ExtentsSpanEveryRunningSum)
{
    struct layout_case {
        const char* name;
        std::vector<frame_offset> entries;
        int32_t pos_x, pos_y, extent_x, extent_y;
    };
    const layout_case cases[] = {
        {"mixed", {{0, 0}, {3, 0}, {3, 0}, {-10, 2}}, 4, 0, 10, 2},
        {"only right", {{0, 0}, {2, 0}, {2, 0}}, 0, 0, 4, 0},
        {"only left", {{0, 0}, {-2, 0}, {-2, 0}}, 4, 0, 4, 0},
        {"out and back", {{0, 0}, {5, 0}, {-5, 0}}, 0, 0, 5, 0},
        {"up and down", {{0, 0}, {0, -3}, {1, 7}}, 0, 3, 1, 7},
        {"still", {{0, 0}, {0, 0}}, 0, 0, 0, 0},
        {"empty", {}, 0, 0, 0, 0},
    };
    for (const layout_case& c : cases) {
        const scroll_plan plan = plan_of(c.entries);
        EXPECT_EQ(plan.pos_x, c.pos_x) << c.name;
        EXPECT_EQ(plan.pos_y, c.pos_y) << c.name;
        EXPECT_EQ(plan.extent_x, c.extent_x) << c.name;
        EXPECT_EQ(plan.extent_y, c.extent_y) << c.name;
    }
}

TEST(ScrollPlan, GrowsBy64ThenDoublesKeepingEntries)
{
    scroll_plan plan;
    EXPECT_EQ(plan.capacity, 0u);
    ASSERT_EQ(plan_append(plan, 0, 0), 0);
    EXPECT_EQ(plan.capacity, 64u);
    // Each entry differs from the others and dx from dy, so a lost, moved or swapped entry shows
    // after the growth.
    for (int32_t k = 1; k < 64; ++k)
        ASSERT_EQ(plan_append(plan, k, -k), 0);
    EXPECT_EQ(plan.capacity, 64u);
    EXPECT_EQ(plan.count, 64u);

    ASSERT_EQ(plan_append(plan, 1000, -1000), 0);  // the 65th
    EXPECT_EQ(plan.capacity, 128u);
    EXPECT_EQ(plan.count, 65u);
    // Must hold before the entries are indexed below.
    ASSERT_GE(plan.offsets.size(), 65u);
    for (int32_t k = 1; k < 64; ++k) {
        EXPECT_EQ(plan.offsets[size_t(k)].dx, k);
        EXPECT_EQ(plan.offsets[size_t(k)].dy, -k);
    }
    EXPECT_EQ(plan.offsets[64].dx, 1000);

    // 64 more entries make 129, one past the capacity of 128, which forces the second doubling.
    for (int32_t k = 65; k < 129; ++k)
        ASSERT_EQ(plan_append(plan, 0, 0), 0);
    EXPECT_EQ(plan.capacity, 256u);
}
