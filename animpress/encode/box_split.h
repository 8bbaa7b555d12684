// Under -z: a frame's change box cut into a few smaller boxes along rows and
// columns that do not change, so that far-apart changes are coded as boxes of
// their own. Each box is a delta block of its own; the frame then pays for the
// extra blocks, so the encoder keeps the split only when it comes out smaller.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "animpress/encode/change_rect.h"

// The boxes that cover every pixel inside `box` where `pixels` differs from
// `before` (both pictures of pixel_size bytes per pixel, rows before_step and
// row_step bytes apart); `box` must be the bounding box of those pixels. A
// single box when no cut takes min_saving bytes away (pixels counted at
// bits_per_pixel as coded), or none at all. A box for which `keep` (when
// given) says true is not cut further. At most box_split_max boxes. Throws std::bad_alloc.
std::vector<change_rect> box_split(const uint8_t* before, size_t before_step, const uint8_t* pixels,
                                   size_t row_step, size_t pixel_size, size_t bits_per_pixel, const change_rect& box,
                                   size_t min_saving, const std::function<bool(const change_rect&)>& keep = {});

// Bounded: every block costs its chunks and a player redraws object 1 for each.
constexpr size_t box_split_max = 8;

// For blocks to deflate, a cut must take at least this many packed bytes
// (min_saving) out of the boxes: an extra block costs about 70 bytes of
// chunks and stream framing, and an unchanged pixel costs a difference block
// little.
constexpr size_t box_split_min_saving = 256;
