// Under -z on a palette canvas: a frame's palette overlay (colour_forms) as a
// delta on an object that stays defined over the whole picture, rather than
// as an object defined anew. On a recording of sprites over a background
// nearly every frame is such an overlay, and a block delta (DHDR, IDAT, IEND)
// takes 42 bytes fewer than a new object (DEFI, IHDR, PLTE, tRNS, IDAT,
// IEND): a tenth of what such a frame costs.
//
// What libmng 1.0.10 does (libmng_transparent_deltas_test): a delta on the
// object draws all of it again over the picture, its transparent index
// showing the picture below. So every opaque pixel it keeps from before must
// be what the frame shows there: the model holds the object's indices, and
// the delta's block covers every pixel where that is no longer so (after a
// delta on object 1, say), besides the frame's change.
//
// Where the picture is object 1 with sprites over it, framing mode 3 with
// object 1 as BACK's background image does better still: each layer is then
// drawn over object 1, so the object is transparent wherever the frame shows
// object 1, and a sprite that moves on leaves object 1 showing again without
// its background coded (libmng_transparent_deltas_test). A frame goes so
// where that is smaller; any other form goes back to mode 1 first.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "animpress/encode/standing_mode.h"

struct deferred_frame;
struct encoder_state;
struct frame_plan;

struct standing_overlay {
    bool defined = false;
    uint32_t depth = 0;             // bits per index
    uint32_t entries = 0;           // the canvas's palette entries when it was defined
    // Its own PLTE: entry 0 the transparent one, then the canvas's, so that
    // canvas index i is its i + 1. With 0 transparent, a run of unchanged
    // pixels continues through the filter byte 0 of the next row: on the
    // sprites, the deltas' streams came out a quarter smaller than with the
    // transparent entry past the canvas's palette.
    std::vector<uint8_t> palette;
    std::vector<uint8_t> indices;   // what the object holds (its own indices), one a pixel of the frame
    uint32_t tries = 0;             // definitions sized and not taken
    standing_mode mode;

    bool operator==(const standing_overlay&) const = default;

    // Past every stored box's id (box_dictionary::max_boxes bounds them).
    static constexpr uint16_t id = 65535;
};

// The frame's change box and the pictures it lies between.
struct standing_change {
    const uint8_t* pixels;   // the frame, in the canvas's pixels
    size_t row_step;
    const uint8_t* screen;   // what is on screen before it, width x height pixels
    uint32_t x, y, w, h;     // where the frame differs from the screen
};

// `overlay`, the frame's palette overlay over the change box and chosen for
// it (its size at the quick settings `overlay_quick`), becomes a delta on the
// standing object, or the object's definition where the frames to come
// (`frames_left`) repay what it costs beyond the overlay; left as it is where
// neither is smaller. `taken` says which. 0, or -1 after a message.
int standing_overlay_offer(standing_overlay& s, const encoder_state& state, const standing_change& c,
                           uint64_t overlay_quick, uint32_t frames_left, deferred_frame& overlay, bool& taken);

// What the standing overlays of either canvas share: a frame's chunks
// without its image data; its size with its rows deflated at zlib's level 9,
// as the dictionary sizes its forms (0, or -1 after a message); a delta of
// block pixel replacement on the object over a block, its rows to deflate.
uint64_t standing_structure_size(const frame_plan& plan);
int standing_quick_size(const deferred_frame& frame, uint64_t& size);
void standing_delta_plan(frame_plan& plan, uint32_t x, uint32_t y, uint32_t w, uint32_t h);
// The object `id` defined over the whole picture at (0, 0), visible; its
// depth, colour type and palette are the overlay's own.
void standing_definition_plan(frame_plan& plan, const encoder_state& state, uint16_t id);

// A box on the picture, w 0 for none; the smallest box over two; the box
// over every pixel of the picture where `differs(x, y)` holds.
struct standing_area {
    uint32_t x = 0, y = 0, w = 0, h = 0;
};
standing_area standing_area_union(const standing_area& a, const standing_area& b);
template <typename Differs>
standing_area standing_area_where(uint32_t width, uint32_t height, Differs differs)
{
    uint32_t left = width, right = 0, top = height, bottom = 0;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            if (differs(x, y)) {
                left = std::min(left, x);
                right = std::max(right, x + 1);
                top = std::min(top, y);
                bottom = y + 1;
            }
    if (right == 0)
        return {};
    return {left, top, right - left, bottom - top};
}

// Before a frame that draws anything but the standing object: framing mode 1
// again where mode 3 is in force (the frame's plan gets the FRAM).
void standing_overlay_leave(standing_overlay& s, frame_plan& plan);
