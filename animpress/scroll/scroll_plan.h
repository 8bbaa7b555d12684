// The result of the analysis pass: one displacement per input frame and the
// layout of the canvas on which every frame has its place.
#pragma once
#include <cstdint>
#include <vector>

struct frame_offset {
    int32_t dx = 0;
    int32_t dy = 0;
};

struct scroll_plan {
    std::vector<frame_offset> offsets;  // one per input frame, in file order
    uint32_t count = 0;                 // entries in use
    uint32_t capacity = 0;              // entries allocated: 0 or 64 * 2^k
    int32_t pos_x = 0;                  // canvas column of the first frame's top-left corner
    int32_t pos_y = 0;
    int32_t extent_x = 0;               // how many columns wider the canvas is than a frame
    int32_t extent_y = 0;
};

// Appends (dx, dy), growing the array 64, 128, 256, ... 0, or -1 after "Low memory".
int plan_append(scroll_plan& plan, int32_t dx, int32_t dy);

// Sets pos_x, pos_y, extent_x, extent_y from the running sums of the entries.
void plan_extents(scroll_plan& plan);
