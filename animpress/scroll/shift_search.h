// Exhaustive search for the displacement under which a frame best repeats the
// frame before it. Convention: current (x, y) equals previous (x + dx, y + dy).
#pragma once
#include <cstdint>

#include "animpress/run_options.h"

// Pixels that agree between the two frames under (dx, dy).
uint32_t shift_match(int32_t dx, int32_t dy, uint32_t width, uint32_t height, const uint8_t* previous,
                     const uint8_t* current, uint32_t pixel_size, uint32_t row_bytes);

// Stores the chosen displacement; with options.verbose prints one line on standard output.
void shift_search(const run_options& options, int32_t& dx, int32_t& dy, uint32_t width, uint32_t height,
                  const uint8_t* previous, const uint8_t* current, uint32_t pixel_size, uint32_t row_bytes);
