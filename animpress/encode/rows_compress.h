// The row packer: a rectangle of an image as the zlib stream of a PNG IDAT,
// every row led by filter type 0.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "animpress/encode/encoder_state.h"

// Packs rows y..y+h-1, columns x..x+w-1 (canvas pixel size) of the image at
// base with rows row_step bytes apart, and deflates them at state.level.
// 0, or -1 after a message.
int rows_compress(const encoder_state& state, std::vector<uint8_t>& out, const uint8_t* base, size_t row_step,
                  uint32_t x, uint32_t y, uint32_t w, uint32_t h);
