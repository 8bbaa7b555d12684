// The project's own stand-in for a recording of sprites moving over a still
// background, on a palette, for -z's coding of small moving objects whose
// background is shown again rather than coded again: a pixel-art landscape
// (sky in bands, clouds, two rows of hills, a brick ground) and seven
// sprites of a few looks each that walk, fly, bounce, spin and drift,
// crossing one another. Fewer than 256 colours in all, written as palette
// images.
#pragma once
#include <cstdint>

#include "tests/support/mng_builder.h"

namespace mngtest {

struct sprite_shape {
    uint32_t width = 400;
    uint32_t height = 300;
    uint32_t frames = 400;
};

// The palette's entries: the background's, then the sprites'.
inline constexpr uint32_t sprite_background_colours = 72;
inline constexpr uint32_t sprite_palette_size = 144;

// Frame k (from 0) as a palette image.
test_frame sprite_frame(const sprite_shape& shape, uint32_t k);

// The whole recording as an MNG-VLC file as the corpus's recordings are: no
// FRAM, 30 ticks a second, rows unfiltered.
bytes sprite_file(const sprite_shape& shape);

}  // namespace mngtest
