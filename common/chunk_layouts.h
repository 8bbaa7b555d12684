// Byte layouts of the chunk types this system reads, writes or decodes:
// lengths and field offsets within the chunk data.
#pragma once
#include <cstdint>

namespace mhdr_layout {
constexpr uint32_t length = 28;
constexpr uint32_t frame_width = 0, frame_height = 4, ticks_per_second = 8;
constexpr uint32_t layer_count = 12, frame_count = 16, play_time = 20, simplicity = 24;
}  // namespace mhdr_layout

namespace ihdr_layout {
constexpr uint32_t length = 13;
constexpr uint32_t width = 0, height = 4, bit_depth = 8, colour_type = 9;
constexpr uint32_t compression = 10, filter = 11, interlace = 12;
constexpr uint8_t colour_rgb = 2, colour_palette = 3;
}  // namespace ihdr_layout

namespace plte_layout {
constexpr uint32_t max_length = 768;  // 256 entries of red, green, blue
}

namespace defi_layout {
constexpr uint32_t object_id = 0, do_not_show = 2, concrete = 3;
constexpr uint32_t x_location = 4, y_location = 8;
constexpr uint32_t left_cb = 12, right_cb = 16, top_cb = 20, bottom_cb = 24;
constexpr uint32_t length_short = 4, length_located = 12, length_clipped = 28;
}  // namespace defi_layout

namespace dhdr_layout {
constexpr uint32_t object_id = 0, image_type = 2, delta_type = 3;
constexpr uint32_t block_width = 4, block_height = 8, block_x = 12, block_y = 16;
constexpr uint32_t length_no_block = 4, length_size = 12, length_located = 20;
constexpr uint8_t image_png = 1;
constexpr uint8_t delta_entire = 0, delta_block_addition = 1, delta_block_replacement = 4,
                  delta_no_change = 7;
}  // namespace dhdr_layout

namespace pplt_layout {
constexpr uint8_t replacement_rgb = 0;
}

namespace move_layout {
constexpr uint32_t length = 13;
constexpr uint32_t first_id = 0, last_id = 2, move_type = 4, x_location = 5, y_location = 9;
constexpr uint8_t type_replace = 0, type_add = 1;
}  // namespace move_layout
