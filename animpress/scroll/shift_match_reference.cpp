// The counting loops in their first, plain form: running positions, no vector
// unit. They are what the faster kernels are checked and measured against.
#include <cstring>

#include "animpress/scroll/shift_kernels.h"

namespace {

uint32_t load32(const uint8_t* p)
{
    uint32_t word;
    std::memcpy(&word, p, sizeof word);  // unaligned load
    return word;
}

// Four bytes at a time: a whole equal word adds 4, a differing one the number of
// its bytes that agree; the last 0 to 3 bytes of each row one at a time.
uint32_t reference_bytes(const overlap_block& block)
{
    uint32_t count = 0;
    const uint8_t* previous_row = block.previous;
    const uint8_t* current_row = block.current;
    for (uint32_t row = 0; row < block.rows; ++row) {
        const uint8_t* p = previous_row;
        const uint8_t* c = current_row;
        uint32_t left = block.length;
        while (left >= 4) {
            const uint32_t a = load32(p);
            const uint32_t b = load32(c);
            if (a == b) {
                count += 4;
            } else {
                const uint32_t differ = a ^ b;
                for (int shift = 0; shift < 32; shift += 8)
                    if (((differ >> shift) & 0xFFu) == 0)
                        ++count;
            }
            p += 4;
            c += 4;
            left -= 4;
        }
        while (left > 0) {
            if (*p == *c)
                ++count;
            ++p;
            ++c;
            --left;
        }
        previous_row += block.row_step;
        current_row += block.row_step;
    }
    return count;
}

// Red first; green and blue are looked at only when red agrees.
uint32_t reference_pixels3(const overlap_block& block)
{
    uint32_t count = 0;
    const uint8_t* previous_row = block.previous;
    const uint8_t* current_row = block.current;
    for (uint32_t row = 0; row < block.rows; ++row) {
        const uint8_t* p = previous_row;
        const uint8_t* c = current_row;
        for (uint32_t i = 0; i < block.length; ++i) {
            if (p[0] == c[0] && p[1] == c[1] && p[2] == c[2])
                ++count;
            p += 3;
            c += 3;
        }
        previous_row += block.row_step;
        current_row += block.row_step;
    }
    return count;
}

}  // namespace

const count_kernels& kernels_reference()
{
    static const count_kernels kernels{"reference", reference_bytes, reference_pixels3};
    return kernels;
}

uint32_t count_pixels_any(const overlap_block& block, uint32_t pixel_size)
{
    const uint32_t compared = pixel_size < 3 ? pixel_size : 3;
    uint32_t count = 0;
    const uint8_t* previous_row = block.previous;
    const uint8_t* current_row = block.current;
    for (uint32_t row = 0; row < block.rows; ++row) {
        const uint8_t* p = previous_row;
        const uint8_t* c = current_row;
        for (uint32_t i = 0; i < block.length; ++i) {
            if (std::memcmp(p, c, compared) == 0)
                ++count;
            p += pixel_size;
            c += pixel_size;
        }
        previous_row += block.row_step;
        current_row += block.row_step;
    }
    return count;
}
