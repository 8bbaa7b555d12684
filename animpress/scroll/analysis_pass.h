// The first pass under -s NxN: decodes every frame, finds its displacement and
// lays all frames out on one canvas.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

#include "animpress/decode/any_input.h"
#include "animpress/decode/frame_image.h"
#include "animpress/options/run_options.h"
#include "animpress/scroll/scroll_plan.h"

// Input positioned at the first byte of the file. 0, or -1 after a message.
int analyze_file(const run_options& options, std::FILE* in, scroll_plan& plan);

// What the pass keeps from one frame to the next: never more than two frames.
struct analysis_state {
    frame_image image;                 // the MHDR's geometry; the frame being decoded
    std::vector<uint8_t> previous;     // pixels of the frame before the current one
    std::vector<uint8_t> current;      // pixels of the last frame decoded
    uint32_t previous_pixel_size = 0;  // 0 while there is no such frame
    uint32_t current_pixel_size = 0;
    // Where the view lies against the first frame's, and how far it has gone
    // each way: kept to refuse a canvas whose size would not fit in 32 bits.
    int64_t sum_x = 0;
    int64_t sum_y = 0;
    int64_t min_x = 0;
    int64_t max_x = 0;
    int64_t min_y = 0;
    int64_t max_y = 0;
    any_input* any = nullptr;          // the tolerant reader under -a
};

// One frame, called with the stream just after its IHDR chunk: decodes it,
// searches its displacement against the frame before and appends it to the
// plan. 0, or -1 after a message.
int analyze_frame(const run_options& options, std::FILE* in, scroll_plan& plan, analysis_state& state,
                  const uint8_t* ihdr, uint32_t length);
