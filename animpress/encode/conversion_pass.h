// The conversion pass: reads the input MNG-VLC datastream once and writes the output.
#pragma once
#include <cstdint>
#include <cstdio>

#include "animpress/encode/encoder_state.h"
#include "animpress/options/run_options.h"
#include "animpress/scroll/scroll_plan.h"

// plan is null without a scroll range. 0 with frame_count set, or -1 after a message.
int convert_file(const run_options& options, std::FILE* in, std::FILE* out, uint64_t& written,
                 uint32_t& frame_count, const scroll_plan* plan);

// Releases the canvas, then ends the output with an empty MEND. 0, or -1 after a message.
int mend_write(encoder_state& state, std::FILE* out, uint64_t& written);
