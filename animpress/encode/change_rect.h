// The box of a frame's pixels that differ from the canvas, or one block of
// it, as the delta frame and the -z box split both take it.
#pragma once
#include <cstdint>

struct change_rect {
    uint32_t left = 0;
    uint32_t top = 0;
    uint32_t width = 0;   // 0 when nothing changed
    uint32_t height = 0;
};
