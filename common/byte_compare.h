// Where two rows of pixels differ, found a word at a time: every change box
// (the delta's, the dictionary's, the survey's) is made of these scans, and a
// call of memcmp per pixel costs far more than the comparison itself.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

// Index of the first byte where a and b differ, or n when they are equal.
inline size_t first_difference(const uint8_t* a, const uint8_t* b, size_t n)
{
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t wa;
        uint64_t wb;
        std::memcpy(&wa, a + i, 8);
        std::memcpy(&wb, b + i, 8);
        if (wa != wb)
            break;
    }
    while (i < n && a[i] == b[i])
        ++i;
    return i;
}

// One past the last byte where a and b differ, or 0 when they are equal.
inline size_t last_difference(const uint8_t* a, const uint8_t* b, size_t n)
{
    size_t i = n;
    for (; i >= 8; i -= 8) {
        uint64_t wa;
        uint64_t wb;
        std::memcpy(&wa, a + i - 8, 8);
        std::memcpy(&wb, b + i - 8, 8);
        if (wa != wb)
            break;
    }
    while (i > 0 && a[i - 1] == b[i - 1])
        --i;
    return i;
}

namespace byte_compare_detail {
template <size_t pixel_size>
void differing_pixels_mark_of(const uint8_t* a, const uint8_t* b, size_t pixels, uint8_t* flags)
{
    for (size_t x = 0; x < pixels; ++x) {
        uint8_t d = 0;
        for (size_t k = 0; k < pixel_size; ++k)
            d = uint8_t(d | (a[x * pixel_size + k] ^ b[x * pixel_size + k]));
        flags[x] = uint8_t(flags[x] | (d != 0));
    }
}
}  // namespace byte_compare_detail

// Sets flags[x] to 1 for every one of the `pixels` pixels where a and b
// differ, and leaves the other flags as they are.
inline void differing_pixels_mark(const uint8_t* a, const uint8_t* b, size_t pixels, size_t pixel_size,
                                  uint8_t* flags)
{
    if (pixel_size == 1) {
        byte_compare_detail::differing_pixels_mark_of<1>(a, b, pixels, flags);
    } else if (pixel_size == 3) {
        byte_compare_detail::differing_pixels_mark_of<3>(a, b, pixels, flags);
    } else {
        for (size_t x = 0; x < pixels; ++x)
            if (std::memcmp(a + x * pixel_size, b + x * pixel_size, pixel_size) != 0)
                flags[x] = 1;
    }
}
