// The steps the survey finds: text scrolled by a line or a few at once, in a
// window whose bars stay, and nothing where a frame changed without moving.
#include <gtest/gtest.h>

#include <vector>

#include "animpress/plan/step_survey.h"
#include "tests/support/text_window.h"

using namespace mngtest;

namespace {

frame_step step_of(const test_frame& previous, const test_frame& current)
{
    const size_t row_bytes = size_t(current.width) * current.pixel_size;
    const change_box box = change_box_find(previous.pixels.data(), current.pixels.data(), current.width,
                                           current.height, current.pixel_size, row_bytes);
    return step_find(previous.pixels.data(), current.pixels.data(), current.width, current.height,
                     current.pixel_size, row_bytes, box);
}

// A 160 x 120 texture of many colours shown from column `left` on.
test_frame texture_from(uint32_t left)
{
    test_frame f{160, 120, 3, bytes(160 * 120 * 3), {}};
    for (uint32_t y = 0; y < 120; ++y)
        for (uint32_t x = 0; x < 160; ++x) {
            const uint32_t u = x + left, v = (u * 131 + y * 71 + u * y * 7) % 997;
            uint8_t* p = &f.pixels[(y * 160 + x) * 3];
            p[0] = uint8_t(v), p[1] = uint8_t(v >> 2), p[2] = uint8_t(u);
        }
    return f;
}

// A plain frame with a 12 x 12 square at row `top`.
test_frame square_at(uint32_t top)
{
    test_frame f{160, 120, 3, bytes(160 * 120 * 3, 30), {}};
    for (uint32_t y = top; y < top + 12; ++y)
        for (uint32_t x = 70; x < 82; ++x)
            f.pixels[(y * 160 + x) * 3] = 250;
    return f;
}

}  // namespace

TEST(StepFind, FindsTheStepTextMovesByAndNothingElse)
{
    const text_window document{};
    const text_window terminal{160, 400, 17, true, false};
    const text_window framed{160, 360, 19, false, true};
    std::vector<test_frame> typed = text_window_frames(terminal, {0, 0});
    // One line typed: its glyphs change where it stands.
    for (uint32_t y = 4 * 17; y < 5 * 17; ++y)
        for (uint32_t x = 0; x < 100; ++x)
            typed[1].pixels[(y * 160 + x) * 3 + 1] ^= 0x40;
    struct row {
        const char* name;
        test_frame previous, current;
        int32_t dx, dy;
    } rows[] = {
        {"a document scrolled down a line", text_window_frames(document, {0})[0],
         text_window_frames(document, {19})[0], 0, 19},
        {"and back up", text_window_frames(document, {38})[0], text_window_frames(document, {19})[0], 0, -19},
        {"a terminal jumping one line", text_window_frames(terminal, {0})[0], text_window_frames(terminal, {17})[0],
         0, 17},
        {"two lines", text_window_frames(terminal, {17})[0], text_window_frames(terminal, {51})[0], 0, 34},
        {"three lines", text_window_frames(terminal, {0})[0], text_window_frames(terminal, {51})[0], 0, 51},
        // Whole rows never match here: the thumb moves, the pointer stays.
        {"text scrolled under still bars and a pointer", text_window_frames(framed, {0})[0],
         text_window_frames(framed, {19})[0], 0, 19},
        {"a pan to the left", texture_from(0), texture_from(23), 23, 0},
        {"a pan to the right, one pixel", texture_from(23), texture_from(22), -1, 0},
        {"beyond the reach", texture_from(0), texture_from(step_reach + 1), 0, 0},
        {"a page replaced by another", text_window_frames(document, {0})[0],
         text_window_frames(document, {19 * 40})[0], 0, 0},
        {"a line typed", typed[0], typed[1], 0, 0},
        // Its own step, but too small a part of the frame to be a scroll.
        {"a square moved down on a plain frame", square_at(10), square_at(30), 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const frame_step s = step_of(r.previous, r.current);
        EXPECT_EQ(s.dx, r.dx);
        EXPECT_EQ(s.dy, r.dy);
    }
}
