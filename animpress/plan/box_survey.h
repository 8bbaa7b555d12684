// Which frames' changes happen again later: the changed box of a frame (its
// size and every pixel in it, against the frame before) keyed by a hash, so
// the first reading of the input can tell the encoder which boxes are worth
// storing as objects of their own.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// The box where `current` differs from `previous` (both height rows of
// row_bytes, pixel_size bytes a pixel), in pixels, right and bottom past the
// end; empty (all 0) when nothing differs.
struct change_box {
    uint32_t left = 0;
    uint32_t top = 0;
    uint32_t right = 0;
    uint32_t bottom = 0;
    bool empty() const { return right == left || bottom == top; }
};

change_box change_box_find(const uint8_t* previous, const uint8_t* current, uint32_t width, uint32_t height,
                           uint32_t pixel_size, size_t row_bytes);

// The key of that box (its size and every pixel of `current` in it); 0 when
// nothing differs.
uint64_t change_key(const uint8_t* current, const change_box& box, uint32_t pixel_size, size_t row_bytes);

// For each frame: whether a later frame has the same key (never for key 0).
std::vector<bool> repeats_later(const std::vector<uint64_t>& keys);
