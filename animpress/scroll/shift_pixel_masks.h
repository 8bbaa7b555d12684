// Bit tricks shared by the counting kernels: a row of equal-byte flags, one bit
// per byte, becomes one bit per wholly equal pixel; and a population count for
// builds that cannot assume the POPCNT instruction.
#pragma once
#include <cstdint>

// Without POPCNT the compiler's builtin becomes a library call; this stays inline.
inline uint32_t popcount_swar(uint64_t x)
{
    x = x - ((x >> 1) & 0x5555555555555555ull);
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return uint32_t((x * 0x0101010101010101ull) >> 56);
}

// Bits 0, 3, 6, ...: the first byte of each pixel in a run of bytes that starts
// on a pixel.
constexpr uint64_t pixel_starts(unsigned first, unsigned end)
{
    uint64_t bits = 0;
    for (unsigned bit = first; bit < end; bit += 3)
        bits |= uint64_t(1) << bit;
    return bits;
}

// 16 pixels in bits 0..47: the bit of a pixel's first byte stays set when all
// three of its bytes are equal.
inline uint64_t whole_pixels48(uint64_t bits)
{
    return bits & (bits >> 1) & (bits >> 2) & pixel_starts(0, 48);
}

// 32 pixels in 96 bits, `low` bits 0..63 and `high` bits 64..95 (in its bits
// 0..31). The pixel starting at bit 63 takes its green and blue from `high`.
inline uint64_t whole_pixels96_low(uint64_t low, uint64_t high)
{
    return low & ((low >> 1) | (high << 63)) & ((low >> 2) | (high << 62)) & pixel_starts(0, 64);
}

inline uint64_t whole_pixels96_high(uint64_t high)
{
    // Bit 64 + k starts a pixel when k is 2, 5, ... 29.
    return high & (high >> 1) & (high >> 2) & pixel_starts(2, 32);
}
