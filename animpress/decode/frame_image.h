// The decoder's record: the stream's frame geometry and the last decoded frame.
#pragma once
#include <cstdint>
#include <vector>

struct frame_image {
    uint32_t width = 0;             // from the input MHDR
    uint32_t height = 0;
    uint32_t ticks_per_second = 0;
    uint32_t pixel_size = 0;        // 1: palette index, 3: red, green, blue
    uint32_t row_bytes = 0;         // width * pixel_size
    std::vector<uint8_t> pixels;    // height rows of row_bytes, top first, no filter bytes
    std::vector<uint8_t> palette;   // PLTE data as read; empty for RGB frames
    uint32_t palette_size = 0;      // bytes in palette
};
