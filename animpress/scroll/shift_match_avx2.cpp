// Counting with 32-byte vectors. Built with AVX2 and POPCNT enabled for this
// file alone; kernels_avx2 hands it out only when the processor has both.
#include "animpress/scroll/shift_kernels.h"

#if defined(__AVX2__) && defined(__POPCNT__)
#include <immintrin.h>

#include "animpress/scroll/shift_pixel_masks.h"

namespace {

// One POPCNT instruction here (the file is built with it), also on 32-bit x86.
uint64_t popcount(uint64_t bits)
{
    return uint64_t(__builtin_popcountll(bits));
}

__m256i equal32(const uint8_t* p, const uint8_t* c)
{
    return _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
                             _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c)));
}

uint64_t mask32(const uint8_t* p, const uint8_t* c)
{
    return uint32_t(_mm256_movemask_epi8(equal32(p, c)));
}

uint32_t avx2_bytes(const overlap_block& block)
{
    const __m256i zero = _mm256_setzero_si256();
    __m256i sums = zero;  // four 64-bit lanes
    uint64_t count = 0;
    const uint8_t* p = block.previous;
    const uint8_t* c = block.current;
    const uint32_t n = block.length;
    for (uint32_t row = 0; row < block.rows; ++row, p += block.row_step, c += block.row_step) {
        uint32_t i = 0;
        // An equal byte compares as 0xFF, that is -1: subtracting four compares
        // leaves 0 to 4 per byte, which one sum of absolute differences adds up.
        for (; n - i >= 128; i += 128) {
            __m256i t = _mm256_sub_epi8(zero, equal32(p + i, c + i));
            t = _mm256_sub_epi8(t, equal32(p + i + 32, c + i + 32));
            t = _mm256_sub_epi8(t, equal32(p + i + 64, c + i + 64));
            t = _mm256_sub_epi8(t, equal32(p + i + 96, c + i + 96));
            sums = _mm256_add_epi64(sums, _mm256_sad_epu8(t, zero));
        }
        for (; n - i >= 32; i += 32)
            count += popcount(mask32(p + i, c + i));
        if (i == n)
            continue;
        if (n >= 32) {
            // The last 32 bytes of the row again, keeping only the ones not yet counted.
            count += popcount(mask32(p + n - 32, c + n - 32) >> (32 - (n - i)));
        } else {
            for (; i < n; ++i)
                count += p[i] == c[i];
        }
    }
    alignas(32) uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sums);
    return uint32_t(count + lanes[0] + lanes[1] + lanes[2] + lanes[3]);
}

// Wholly equal pixels among the 32 (96 bytes) at p and c, one bit per pixel start.
struct pixel_bits32 {
    uint64_t low;
    uint64_t high;
};

pixel_bits32 whole_pixels32(const uint8_t* p, const uint8_t* c)
{
    const uint64_t low = mask32(p, c) | mask32(p + 32, c + 32) << 32;
    const uint64_t high = mask32(p + 64, c + 64);
    return {whole_pixels96_low(low, high), whole_pixels96_high(high)};
}

uint32_t avx2_pixels3(const overlap_block& block)
{
    uint64_t count = 0;
    const uint8_t* p = block.previous;
    const uint8_t* c = block.current;
    const uint32_t n = block.length;
    for (uint32_t row = 0; row < block.rows; ++row, p += block.row_step, c += block.row_step) {
        uint32_t i = 0;
        for (; n - i >= 32; i += 32) {
            const pixel_bits32 bits = whole_pixels32(p + 3 * size_t(i), c + 3 * size_t(i));
            count += popcount(bits.low) + popcount(bits.high);
        }
        if (i == n)
            continue;
        if (n >= 32) {
            // The last 32 pixels again, keeping only the ones not yet counted:
            // those whose first byte lies at bit 3 * skip or above.
            const uint32_t skip = 3 * (32 - (n - i));
            const size_t at = 3 * size_t(n - 32);
            pixel_bits32 bits = whole_pixels32(p + at, c + at);
            if (skip >= 64) {
                bits.low = 0;
                bits.high >>= skip - 64;
            } else {
                bits.low >>= skip;
            }
            count += popcount(bits.low) + popcount(bits.high);
        } else {
            const uint8_t* q = p + 3 * size_t(i);
            const uint8_t* r = c + 3 * size_t(i);
            for (; i < n; ++i, q += 3, r += 3)
                count += unsigned(q[0] == r[0]) & unsigned(q[1] == r[1]) & unsigned(q[2] == r[2]);
        }
    }
    return uint32_t(count);
}

}  // namespace

const count_kernels* kernels_avx2()
{
    static const count_kernels kernels{"avx2", avx2_bytes, avx2_pixels3};
    static const bool usable = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    return usable ? &kernels : nullptr;
}

#else

const count_kernels* kernels_avx2()
{
    return nullptr;
}

#endif
