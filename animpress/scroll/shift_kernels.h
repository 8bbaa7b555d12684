// The counting loops behind shift_match, in several builds of one contract: a
// plain scalar one kept as the yardstick, and vector ones chosen by what the
// processor offers. Every kernel returns exactly the same count.
#pragma once
#include <cstddef>
#include <cstdint>

// The overlap of two frames under one displacement: `rows` rows of `length`
// units (bytes for pixel size 1, pixels for pixel size 3), both frames stepping
// `row_step` bytes from one overlap row to the next.
struct overlap_block {
    const uint8_t* previous = nullptr;
    const uint8_t* current = nullptr;
    size_t row_step = 0;
    uint32_t length = 0;
    uint32_t rows = 0;
};

using count_function = uint32_t (*)(const overlap_block& block);

struct count_kernels {
    const char* name;
    count_function bytes;    // equal bytes
    count_function pixels3;  // equal red, green, blue triples
};

// Word-at-a-time bytes and red-first pixels: the loops as first written.
const count_kernels& kernels_reference();
// Plain C++ for processors without a vector unit we know.
const count_kernels& kernels_portable();
// 16-byte vectors; null where the build has no SSE2.
const count_kernels* kernels_sse2();
// 32-byte vectors; null unless built for x86 and the processor has AVX2 and POPCNT.
const count_kernels* kernels_avx2();
// The fastest of the above on this processor, chosen once.
const count_kernels& kernels_best();

// Cuts the overlap of (dx, dy) out of the two frames. False when nothing overlaps.
bool overlap_of(int32_t dx, int32_t dy, uint32_t width, uint32_t height, const uint8_t* previous,
                const uint8_t* current, uint32_t pixel_size, uint32_t row_bytes, overlap_block& block);

// Counts one overlap with the kernels given; pixel sizes other than 1 and 3 use
// the reference's three-byte loop.
uint32_t count_overlap(const count_kernels& kernels, const overlap_block& block, uint32_t pixel_size);

// Pixels of a size other than 1 and 3: the first three bytes decide (all of them
// when the pixel is smaller), so no compare reaches past a pixel.
uint32_t count_pixels_any(const overlap_block& block, uint32_t pixel_size);

// shift_match through the kernels given.
uint32_t shift_match_with(const count_kernels& kernels, int32_t dx, int32_t dy, uint32_t width, uint32_t height,
                          const uint8_t* previous, const uint8_t* current, uint32_t pixel_size, uint32_t row_bytes);
