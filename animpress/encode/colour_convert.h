// Colour conversion on the way from the decoder to frame placement: -r reduces
// 24-bit frames to palette frames sharing one evolving palette, -e expands
// palette frames to 24-bit.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "animpress/decode/frame_image.h"
#include "animpress/encode/encoder_state.h"
#include "animpress/run_options.h"

// Converts the decoded frame as the options say and hands it to frame_place.
int frame_convert(encoder_state& state, const run_options& options, std::FILE* out, uint64_t& written,
                  const frame_image& frame, int32_t dx, int32_t dy);

// RGB frame to indices into `working`, which starts as a copy of state.palette.
// 0 with index_image (width bytes per row), or -1 (no message) for more than 256 colours.
int palette_reduce(const encoder_state& state, const uint8_t* pixels, uint32_t width, uint32_t height,
                   size_t row_bytes, std::array<uint8_t, 768>& working, std::vector<uint8_t>& index_image);

// Index frame to RGB (3 * width bytes per row); an index beyond the palette gives black.
void palette_expand(const uint8_t* pixels, uint32_t width, uint32_t height, size_t row_bytes,
                    const uint8_t* palette, uint32_t palette_size, std::vector<uint8_t>& rgb_image);
