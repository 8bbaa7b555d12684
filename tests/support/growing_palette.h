// The project's own stand-in for a palette recording whose palette changes
// later, for -z's stored objects across palette changes: every frame is a
// palette image with a PLTE of its own, and the PLTE grows as new things
// appear (each thing brings colours of its own, appended). The things stand
// in a grid and flicker between a few looks, at different paces, while a
// ball bounces below them, so changed regions come again and again. With
// `recolour_every`, a lamp in the top-left corner changes colour every so
// many frames through its palette entry alone: an entry that only still
// pixels of the first frame use is recoloured.
#pragma once
#include <cstdint>

#include "tests/support/mng_builder.h"

namespace mngtest {

struct growing_palette_shape {
    uint32_t width = 320;
    uint32_t height = 200;
    uint32_t frames = 480;
    uint32_t things = 6;          // thing t appears at frame t * appear_every (thing 0 in the first frame)
    uint32_t appear_every = 60;
    uint32_t recolour_every = 0;  // 0: the lamp keeps its colour
    // Things with more colours that come and go, on 24-bit: more colours over
    // the run than a palette holds, so -r's palette changes as they come.
    uint32_t stripe_colours = 2;  // a thing's colours: 3 and these
    uint32_t life = 0;            // frames a thing stays; 0: to the end (things past 6 take the places of the first)
    bool rgb = false;
};

// The palette's entries: background, lamp, lines; then each thing's.
inline constexpr uint32_t growing_palette_fixed = 3;
inline constexpr uint32_t growing_palette_lamp = 1;

// Frame k (from 0) as a palette image, its PLTE as long as the things that
// have appeared need; on 24-bit with `rgb`.
test_frame growing_palette_frame(const growing_palette_shape& shape, uint32_t k);

// The whole recording as an MNG-VLC file as the corpus's recordings are: no
// FRAM, 30 ticks a second, rows unfiltered.
bytes growing_palette_file(const growing_palette_shape& shape);

}  // namespace mngtest
