// The canvas under a scroll plan is the one buffer whose size the frames do
// not prove directly: the frames' size times how far the view wandered. Its
// geometry must neither wrap nor take memory it cannot get without saying so.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "animpress/decode/frame_image.h"
#include "animpress/encode/encoder_state.h"
#include "animpress/encode/frame_place.h"
#include "animpress/scroll/scroll_plan.h"
#include "tests/support/mng_builder.h"
#include "tests/support/stdio_file.h"

using namespace mngtest;

namespace {

// Places one 2x2 RGB first frame on a canvas laid out by a plan with the given
// extents; returns the result and what was printed on standard error.
std::pair<int, std::string> place_on(int32_t pos_x, int32_t pos_y, int32_t extent_x, int32_t extent_y)
{
    scroll_plan plan;
    plan.pos_x = pos_x;
    plan.pos_y = pos_y;
    plan.extent_x = extent_x;
    plan.extent_y = extent_y;
    encoder_state state;
    frame_image image;
    file_ptr out(std::tmpfile());
    uint64_t written = 0;
    const bytes mhdr = mhdr_data(2, 2);
    EXPECT_EQ(mhdr_write(state, image, out.get(), written, mhdr.data(), uint32_t(mhdr.size()), &plan), 0);
    const bytes pixels(12, 0x40);
    testing::internal::CaptureStderr();
    const int result = frame_place(state, out.get(), written, 2, 2, 3, pixels.data(), 6, nullptr, 0, 0, 0);
    return {result, testing::internal::GetCapturedStderr()};
}

}  // namespace

TEST(HostileLimits, CanvasWiderThanPngAllowsIsRefused)
{
    // 2 + INT32_MAX columns: the sum must not wrap into a small canvas.
    const auto [result, err] = place_on(0, 0, INT32_MAX, 0);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(err, "The frame size is too large\n");
    const auto [result_y, err_y] = place_on(0, 0, 0, INT32_MAX - 1);
    EXPECT_EQ(result_y, -1);
    EXPECT_EQ(err_y, "The frame size is too large\n");
}

TEST(HostileLimits, CanvasThatCannotBeHadIsLowMemory)
{
    // About 3 * 2^60 bytes: the sides fit, the product is more than any
    // machine has. Refused before it is asked for, so this holds under the
    // sanitizers too, whose allocators end the process instead of failing.
    const auto [result, err] = place_on(0, 0, 1 << 30, 1 << 30);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(err, "Low memory\n");
}

TEST(HostileLimits, LargeButRealCanvasIsPlaced)
{
    // 1002 x 502 RGB: big for two pixels, but what the plan asks for.
    const auto [result, err] = place_on(1000, 0, 1000, 500);
    EXPECT_EQ(result, 0) << err;
    EXPECT_EQ(err, "");
}

TEST(HostileLimits, PlanExtentsAtTheEdgeOf32Bits)
{
    // Offsets that run to the end of the signed range and back: the sums are
    // 64-bit, so the extent is the true span, not a wrapped one.
    scroll_plan plan;
    for (const auto& [dx, dy] : {std::pair{0, 0}, {INT32_MAX, 0}, {-INT32_MAX, 0}, {0, -5}})
        ASSERT_EQ(plan_append(plan, dx, dy), 0);
    plan_extents(plan);
    EXPECT_EQ(plan.pos_x, 0);
    EXPECT_EQ(plan.extent_x, INT32_MAX);
    EXPECT_EQ(plan.pos_y, 5);
    EXPECT_EQ(plan.extent_y, 5);
}
