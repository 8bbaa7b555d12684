// The project's own stand-in for a screen recording of a text document read
// in a viewer window, for -z's search for scrolling that starts late, steps
// by a text line and moves only part of the screen: 1.7 s of stillness, then
// the text scrolls a line (19 px) at a time, now and then back up a line,
// with reading pauses, inside a title bar, a status bar, a scrollbar and a
// pointer that stay where they are (only the scrollbar's thumb creeps
// down). The text is anti-aliased on white, so a screen holds several
// hundred colours.
#pragma once
#include <cstdint>

#include "tests/support/mng_builder.h"

namespace mngtest {

struct document_shape {
    uint32_t width = 640;
    uint32_t height = 480;
    uint32_t frames = 480;
    uint32_t seed = 1;
    uint32_t still_frames = 51;  // 1.7 s at 30 frames a second before the first step
};

// The height of a text line, the step the text scrolls by.
inline constexpr uint32_t document_line_height = 19;
// The still bars: the title bar's height above the text, the status bar's
// below it, the scrollbar's width at the right.
inline constexpr uint32_t document_title_height = 28;
inline constexpr uint32_t document_status_height = 24;
inline constexpr uint32_t document_scrollbar_width = 14;

// Frame k (from 0) on 24-bit.
test_frame document_frame(const document_shape& shape, uint32_t k);

// How far the text has scrolled at frame k, in text lines.
uint32_t document_top_line(const document_shape& shape, uint32_t k);

// The whole recording as an MNG-VLC file as the corpus's recordings are: no
// FRAM, 30 ticks a second, rows unfiltered.
bytes document_file(const document_shape& shape);

}  // namespace mngtest
