#include "animpress/encode/colour_convert.h"

#include "animpress/encode/frame_place.h"

// Pass-through until reduction and expansion exist.
int frame_convert(encoder_state& state, const run_options&, std::FILE* out, uint64_t& written,
                  const frame_image& frame, int32_t dx, int32_t dy)
{
    return frame_place(state, out, written, frame.width, frame.height, frame.pixel_size, frame.pixels.data(),
                       frame.row_bytes, frame.palette_size ? frame.palette.data() : nullptr, frame.palette_size,
                       dx, dy);
}
int palette_reduce(const encoder_state&, const uint8_t*, uint32_t, uint32_t, size_t, std::array<uint8_t, 768>&,
                   std::vector<uint8_t>&) { return -1; }
void palette_expand(const uint8_t*, uint32_t, uint32_t, size_t, const uint8_t*, uint32_t, std::vector<uint8_t>&) {}
