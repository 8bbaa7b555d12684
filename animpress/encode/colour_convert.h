// Colour conversion on the way from the decoder to frame placement: -r reduces
// 24-bit frames to palette frames sharing one evolving palette, -e expands
// palette frames to 24-bit.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "animpress/decode/colour_scan.h"
#include "animpress/decode/frame_image.h"
#include "animpress/encode/encoder_state.h"
#include "animpress/options/run_options.h"

// Converts the decoded frame as the options say and hands it to frame_place;
// `ahead`, when given, holds what colour_ahead_take did for it.
int frame_convert(encoder_state& state, const run_options& options, std::FILE* out, uint64_t& written,
                  const frame_image& frame, int32_t dx, int32_t dy, colour_ahead* ahead = nullptr);

// RGB frame to indices into `working`, which starts as a copy of state.palette.
// 0 with index_image (width bytes per row), or -1 (no message) for more than 256 colours.
int palette_reduce(const encoder_state& state, const uint8_t* pixels, uint32_t width, uint32_t height,
                   size_t row_bytes, std::array<uint8_t, 768>& working, std::vector<uint8_t>& index_image);
