// Exhaustive search for the displacement under which a frame best repeats the
// frame before it. Convention: current (x, y) equals previous (x + dx, y + dy).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "animpress/options/run_options.h"

// Pixels that agree between the two frames under (dx, dy).
uint32_t shift_match(int32_t dx, int32_t dy, uint32_t width, uint32_t height, const uint8_t* previous,
                     const uint8_t* current, uint32_t pixel_size, uint32_t row_bytes);

// The same count through the plain scalar loops the fast ones must agree with.
uint32_t shift_match_reference(int32_t dx, int32_t dy, uint32_t width, uint32_t height, const uint8_t* previous,
                               const uint8_t* current, uint32_t pixel_size, uint32_t row_bytes);

// Stores the chosen displacement; with options.verbose prints one line on standard output.
void shift_search(const run_options& options, int32_t& dx, int32_t& dy, uint32_t width, uint32_t height,
                  const uint8_t* previous, const uint8_t* current, uint32_t pixel_size, uint32_t row_bytes);

// The same on at most `threads` threads (0: one per core). The result does not
// depend on the number of threads.
void shift_search(const run_options& options, int32_t& dx, int32_t& dy, uint32_t width, uint32_t height,
                  const uint8_t* previous, const uint8_t* current, uint32_t pixel_size, uint32_t row_bytes,
                  unsigned threads);

// What a search found: the two top counts with their displacements (first met
// in scan order on equal counts), the undisplaced count, and whether the best
// fell below a third of the frame. The result is (0, 0) when rejected, else best.
struct shift_outcome {
    int32_t best_dx = 0;
    int32_t best_dy = 0;
    uint32_t best = 0;
    int32_t second_dx = 0;
    int32_t second_dy = 0;
    uint32_t second = 0;
    uint32_t fix = 0;
    bool rejected = false;
};

// Scans dx in -range_x..range_x (outer) and dy in -range_y..range_y (inner).
shift_outcome shift_evaluate(int32_t range_x, int32_t range_y, uint32_t width, uint32_t height,
                             const uint8_t* previous, const uint8_t* current, uint32_t pixel_size,
                             uint32_t row_bytes, unsigned threads);

// The scan done literally: every displacement of the range, one after the
// other, through shift_match_reference. For tests and measurements.
shift_outcome shift_evaluate_reference(int32_t range_x, int32_t range_y, uint32_t width, uint32_t height,
                                       const uint8_t* previous, const uint8_t* current, uint32_t pixel_size,
                                       uint32_t row_bytes);

// The -v line of an outcome, newline included. area is width * height.
std::string shift_line(const shift_outcome& outcome, uint32_t area);

// Every count of the range in scan order, (0, 0) included, all computed (no
// shortcut) on at most `threads` threads. For measurements.
void shift_counts(int32_t range_x, int32_t range_y, uint32_t width, uint32_t height, const uint8_t* previous,
                  const uint8_t* current, uint32_t pixel_size, uint32_t row_bytes, unsigned threads,
                  std::vector<uint32_t>& counts);
