// Output header and frame placement on the canvas: the key frame first, then
// every later frame after the window moved as the scroll plan says.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "animpress/decode/frame_image.h"
#include "animpress/encode/canvas_model.h"
#include "animpress/encode/frame_write.h"
#include "animpress/encode/encoder_state.h"
#include "animpress/scroll/scroll_plan.h"

// Checks the input MHDR (setting the geometry in `image`), writes the output
// signature and MHDR, and starts a fresh encoder state. plan may be null.
int mhdr_write(encoder_state& state, frame_image& image, std::FILE* out, uint64_t& written,
               const uint8_t* data, uint32_t length, const scroll_plan* plan);

// Places one (colour-converted) frame: the first as the key frame, every later
// one after an optional MOVE as a delta frame. Under -z (state.merge.active)
// the frame may be held back and merged with its repeats. 0, or -1 after a message.
int frame_place(encoder_state& state, std::FILE* out, uint64_t& written, uint32_t width, uint32_t height,
                uint32_t pixel_size, const uint8_t* pixels, size_t row_step, const uint8_t* palette,
                uint32_t palette_size, int32_t dx, int32_t dy);

// frame_place without the frames planned ahead (plan_ahead), which plans
// with it: the frame planned in its turn.
int frame_place_in_turn(encoder_state& state, std::FILE* out, uint64_t& written, uint32_t width, uint32_t height,
                        uint32_t pixel_size, const uint8_t* pixels, size_t row_step, const uint8_t* palette,
                        uint32_t palette_size, int32_t dx, int32_t dy);
