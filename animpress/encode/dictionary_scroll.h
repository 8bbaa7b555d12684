// Under -z, on a canvas wider or taller than the frame: the stored boxes stay
// in use across the frames that scroll. A scrolled frame is a MOVE of object 1
// and a delta on it, which redraws all of object 1 at its new place; every
// other object keeps its pixels and its place on the frame
// (libmng_stored_objects_test), so the frames that do not scroll show stored
// boxes again as on a still canvas, and the models follow the scroll: the
// screen is the window object 1 shows after it.
#pragma once
#include <cstddef>
#include <cstdint>

struct deferred_frame;
struct encoder_state;

// Plans a frame that scrolls by (dx, dy) (the window moved already) while the
// dictionary is on: a delta on object 1 after its MOVE, the screen taken from
// the frame. A palette change retires the stored boxes it recolours, as on a
// still canvas (box_palette).
// 0, or -1 after a message.
int dictionary_scroll_plan(encoder_state& state, deferred_frame& frame, const uint8_t* pixels, size_t row_step,
                           const uint8_t* palette, uint32_t palette_size, int32_t dx, int32_t dy);
