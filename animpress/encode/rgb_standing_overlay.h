// Under -z on a 24-bit canvas: the standing overlay of standing_overlay.h
// for RGB pixels. A frame that goes as an object over the picture (an
// overlay whose tRNS colour shows the picture through, a palette overlay or
// a plain object) becomes a block delta on one RGB object that stays defined
// over the whole picture, its tRNS colour the transparent one: 35 bytes of
// chunks fewer than an overlay defined anew, more than 60 fewer than a
// palette overlay. libmng keeps the colour transparent through the deltas
// and draws the whole object again with each (libmng_transparent_deltas_test).
//
// Over object 1 as BACK's background image (framing mode 3) the object is
// transparent wherever the frame shows object 1: a pointer that moves on
// over text leaves the text showing again without coding it.
#pragma once
#include <cstdint>
#include <vector>

#include "animpress/encode/standing_overlay.h"

struct rgb_standing_overlay {
    bool defined = false;
    uint32_t key = 0;               // its tRNS colour, 0xRRGGBB
    // What the object holds, one a pixel of the frame: 0 transparent, else
    // opaque_bit with the colour.
    std::vector<uint32_t> pixels;
    uint32_t tries = 0;             // definitions sized and not taken
    standing_mode mode;

    bool operator==(const rgb_standing_overlay&) const = default;

    static constexpr uint32_t opaque_bit = 1u << 24;
    // The palette canvas's standing overlay is never defined on this canvas.
    static constexpr uint16_t id = standing_overlay::id;
};

// `chosen`, the frame's form over the change box when it goes as an object
// (its size at the quick settings `chosen_quick`), becomes a delta on the
// standing object, or the object's definition where the frames to come
// (`frames_left`) repay what it costs beyond the chosen form; left as it is
// where neither is smaller. `taken` says which. `over_object1_only`: the
// chosen form is a delta on object 1, which only a frame over object 1 as
// the background image may stand for (no chunks to save, and the object
// defined already). 0, or -1 after a message.
int rgb_standing_overlay_offer(rgb_standing_overlay& s, const encoder_state& state, const standing_change& c,
                               uint64_t chosen_quick, uint32_t frames_left, deferred_frame& chosen, bool& taken,
                               bool over_object1_only = false);

// Before a frame that draws anything but the standing object: framing mode 1
// again where mode 3 is in force (the frame's plan gets the FRAM).
void rgb_standing_overlay_leave(rgb_standing_overlay& s, frame_plan& plan);
