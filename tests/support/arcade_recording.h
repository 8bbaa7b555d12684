// The project's own stand-in for a screen recording of an arcade game, for
// -z's palette and stored-box work: a few colours at first and many more from
// a late frame on (a score panel and coloured sprites appear), two objects at
// the far left and right that flicker between a few looks every frame, and a
// small ball that bounces between them. No frame repeats the one before and
// the one change box spans nearly the whole width, but the changed regions
// (each object's step, the ball's step) come again and again. It may pan
// once, briefly: a canvas that scrolls for a few frames of a still run.
#pragma once
#include <cstdint>
#include <string>

#include "tests/support/mng_builder.h"

namespace mngtest {

struct arcade_shape {
    uint32_t width = 776;
    uint32_t height = 240;
    uint32_t frames = 1201;
    uint32_t late_frame = 60;  // the first frame with the late colours
    bool many_colours = false; // a still band of 300 colours at the bottom: too many for a palette
    // A short pan in a game that otherwise stands still: from frame
    // pan_from, for pan_frames frames, the view moves right over the court
    // by pan_step pixels a frame, then stays there. 0 frames: no pan.
    uint32_t pan_from = 0;
    uint32_t pan_frames = 0;
    uint32_t pan_step = 0;
};

// The colours of the first frames, and the ones that arrive at late_frame.
inline constexpr uint32_t arcade_early_colours = 3;
inline constexpr uint32_t arcade_late_colours = 77;

// Frame k (from 0) on 24-bit.
test_frame arcade_frame(const arcade_shape& shape, uint32_t k);

// The whole recording as an MNG-VLC file as the corpus's recordings are: no
// FRAM, 60 ticks a second, rows unfiltered.
bytes arcade_file(const arcade_shape& shape);

}  // namespace mngtest
