// shift_match: one displacement's count with the fastest kernels, on the
// calling thread; and the same count through the reference loops.
#include "animpress/scroll/shift_kernels.h"
#include "animpress/scroll/shift_search.h"

// A positive dx pairs column x + dx of previous with column x of current; a negative one pairs
// column x with x - dx. With width 10, dx 3 starts previous at column 3 and current at 0, length
// 7; dx -3 swaps the starts. Rows follow dy alike. On false, block is left untouched.
bool overlap_of(int32_t dx, int32_t dy, uint32_t width, uint32_t height, const uint8_t* previous,
                const uint8_t* current, uint32_t pixel_size, uint32_t row_bytes, overlap_block& block)
{
    // 64-bit, so that the magnitude of INT32_MIN is no overflow.
    const int64_t mx = dx < 0 ? -int64_t(dx) : int64_t(dx);
    const int64_t my = dy < 0 ? -int64_t(dy) : int64_t(dy);
    // Must come before the subtractions below: it keeps length and rows at least 1 and both starts
    // inside the frame.
    if (mx >= int64_t(width) || my >= int64_t(height))
        return false;
    const size_t previous_x = dx > 0 ? size_t(dx) : 0;
    const size_t previous_y = dy > 0 ? size_t(dy) : 0;
    const size_t current_x = dx < 0 ? size_t(mx) : 0;
    const size_t current_y = dy < 0 ? size_t(my) : 0;
    // The offsets are size_t, so the products are not cut to 32 bits where size_t is wider.
    block.previous = previous + previous_y * row_bytes + previous_x * pixel_size;
    block.current = current + current_y * row_bytes + current_x * pixel_size;
    block.row_step = row_bytes;
    block.length = uint32_t(int64_t(width) - mx);
    block.rows = uint32_t(int64_t(height) - my);
    return true;
}

uint32_t count_overlap(const count_kernels& kernels, const overlap_block& block, uint32_t pixel_size)
{
    if (pixel_size == 1)
        return kernels.bytes(block);
    if (pixel_size == 3)
        return kernels.pixels3(block);
    return count_pixels_any(block, pixel_size);
}

uint32_t shift_match_with(const count_kernels& kernels, int32_t dx, int32_t dy, uint32_t width, uint32_t height,
                          const uint8_t* previous, const uint8_t* current, uint32_t pixel_size, uint32_t row_bytes)
{
    overlap_block block;
    // No overlap counts as 0, the same result as an overlap without one equal pixel.
    if (!overlap_of(dx, dy, width, height, previous, current, pixel_size, row_bytes, block))
        return 0;
    return count_overlap(kernels, block, pixel_size);
}

uint32_t shift_match(int32_t dx, int32_t dy, uint32_t width, uint32_t height, const uint8_t* previous,
                     const uint8_t* current, uint32_t pixel_size, uint32_t row_bytes)
{
    return shift_match_with(kernels_best(), dx, dy, width, height, previous, current, pixel_size, row_bytes);
}

uint32_t shift_match_reference(int32_t dx, int32_t dy, uint32_t width, uint32_t height, const uint8_t* previous,
                               const uint8_t* current, uint32_t pixel_size, uint32_t row_bytes)
{
    // Differs from shift_match only in the kernels, so unequal counts for the same arguments point
    // to a kernel, not to the overlap.
    return shift_match_with(kernels_reference(), dx, dy, width, height, previous, current, pixel_size, row_bytes);
}
