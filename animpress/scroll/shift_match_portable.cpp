// Counting without a vector unit: eight bytes at a time in one 64-bit word.
#include <cstring>

#include "animpress/scroll/shift_kernels.h"

namespace {

uint64_t load64(const uint8_t* p)
{
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// The number of zero bytes in x. The first step leaves 0x80 in every zero byte
// and 0 elsewhere, exactly, with no carries between bytes; the multiply then
// adds the eight flags up in the top byte.
uint32_t zero_bytes(uint64_t x)
{
    constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    const uint64_t flags = ~(((x & low7) + low7) | x | low7) >> 7;
    return uint32_t((flags * 0x0101010101010101ull) >> 56);
}

uint32_t portable_bytes(const overlap_block& block)
{
    uint64_t count = 0;
    const uint8_t* p = block.previous;
    const uint8_t* c = block.current;
    for (uint32_t row = 0; row < block.rows; ++row, p += block.row_step, c += block.row_step) {
        uint32_t i = 0;
        for (; block.length - i >= 8; i += 8)
            count += zero_bytes(load64(p + i) ^ load64(c + i));
        for (; i < block.length; ++i)
            count += p[i] == c[i];
    }
    return uint32_t(count);
}

uint32_t portable_pixels3(const overlap_block& block)
{
    uint64_t count = 0;
    const uint8_t* p = block.previous;
    const uint8_t* c = block.current;
    for (uint32_t row = 0; row < block.rows; ++row, p += block.row_step, c += block.row_step) {
        const uint8_t* q = p;
        const uint8_t* r = c;
        for (uint32_t i = 0; i < block.length; ++i, q += 3, r += 3)
            count += unsigned(q[0] == r[0]) & unsigned(q[1] == r[1]) & unsigned(q[2] == r[2]);
    }
    return uint32_t(count);
}

}  // namespace

const count_kernels& kernels_portable()
{
    static const count_kernels kernels{"portable", portable_bytes, portable_pixels3};
    return kernels;
}
