// Under -z: a change box as a one-time palette object drawn over the picture,
// its unchanged pixels in an entry its tRNS makes transparent so that the
// picture below shows there (libmng_transparent_objects_test). On a palette
// canvas the object takes the canvas's palette and one index no changed pixel
// has; on an RGB canvas whose box holds few colours it has a palette of its
// own, entry 0 the transparent one, at the fewest bits per index those
// colours need.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// The box of a frame and of the picture on screen it is drawn over, both of
// the canvas's pixel size.
struct box_over_screen {
    const uint8_t* pixels;  // the frame
    size_t row_step;
    const uint8_t* screen;  // what is on screen
    size_t screen_step;
    uint32_t x, y, w, h;
};

struct palette_overlay {
    uint32_t depth = 8;            // bits per index
    std::vector<uint8_t> palette;  // its own PLTE, RGB triples; empty: the top-level PLTE
    std::vector<uint8_t> trns;     // its tRNS
    std::vector<uint8_t> rows;     // h rows of w indices packed at depth, each led by filter byte 0
};

// On a palette canvas of `entries` palette entries (`palette`, RGB triples)
// and indices of `depth` bits: the box with its unchanged pixels at the
// lowest index that no changed pixel has (tRNS then lists that many opaque
// entries before it). That index may lie past the palette: the object then
// carries the palette and one more entry. Leaves `out.rows` empty when all
// 256 indices are taken. 0, or -1 after "Low memory".
int index_overlay_make(const box_over_screen& b, uint32_t depth, const uint8_t* palette, uint32_t entries,
                       palette_overlay& out);

// On an RGB canvas: the box as indices into a palette of its changed pixels'
// colours, entry 0 transparent where any pixel stays as it was. Leaves
// `out.rows` empty when those colours do not fit 256 entries. 0, or -1 after
// "Low memory".
int rgb_overlay_make(const box_over_screen& b, palette_overlay& out);
