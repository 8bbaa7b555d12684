// The step by which a frame moved against the frame before, found over the
// whole input without the cost of the shift search: a scrolled document or
// terminal moves by a line of text (15 to 60 pixels, 17, 34 or 51 at once),
// far beyond the displacements the shift search can afford to try on every
// frame, so -z must find the steps before it sets the search's range.
#pragma once
#include <cstddef>
#include <cstdint>

#include "animpress/plan/box_survey.h"

// The largest step looked for, either way along either axis.
inline constexpr int32_t step_reach = 64;

// A step along one axis: (dx, 0) or (0, dy), with the convention of the shift
// search (current (x, y) equals previous (x + dx, y + dy)); (0, 0) when the
// frame did not move.
struct frame_step {
    int32_t dx = 0;
    int32_t dy = 0;
};

// Only the changed box is looked at: what moved lies in it. Pieces of its rows
// (columns) in `current` are matched with those of `previous` by their hashes
// under the steps up to step_reach along each axis that a sample of them
// votes for, rows first. A step is kept when it matches at least half of the
// changed pieces and 1/64 of all pieces of the box, and beats standing still
// pixel for pixel over the whole frame (so that the shift search takes it
// too). A box below 1/64 of the frame
// is a pointer, a cursor or a sprite, not a scroll, and costs nothing more.
// Both frames are height rows of row_bytes, pixel_size bytes a pixel; `box` is
// change_box_find's for them. Throws std::bad_alloc.
frame_step step_find(const uint8_t* previous, const uint8_t* current, uint32_t width, uint32_t height,
                     uint32_t pixel_size, size_t row_bytes, const change_box& box);
