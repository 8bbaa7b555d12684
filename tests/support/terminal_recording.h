// The project's own stand-in for a screen recording of a terminal session,
// for -z's scroll search and its coding of text: a prompt, commands typed a
// letter at a time with a cursor, their output coming a few lines a frame,
// the screen scrolling by whole text lines (17 px: jumps of 17, 34 or 51 px
// as one, two or three lines arrive), a pager that fills the whole screen
// and gives the old one back, and clear screens. The letters are
// anti-aliased in several colours, so a full screen holds far more than 256
// colours, while one typed word holds a few dozen.
#pragma once
#include <cstdint>

#include "tests/support/mng_builder.h"

namespace mngtest {

struct terminal_shape {
    uint32_t width = 640;   // 8 px a column
    uint32_t height = 400;  // 17 px a line
    uint32_t frames = 600;
    uint32_t seed = 1;
};

// The height of a text line, the unit the screen scrolls by.
inline constexpr uint32_t terminal_line_height = 17;

// Frame k (from 0) on 24-bit. Each call plays the session from its start.
test_frame terminal_frame(const terminal_shape& shape, uint32_t k);

// The whole session as an MNG-VLC file as the corpus's recordings are: no
// FRAM, 30 ticks a second, rows unfiltered.
bytes terminal_file(const terminal_shape& shape);

}  // namespace mngtest
