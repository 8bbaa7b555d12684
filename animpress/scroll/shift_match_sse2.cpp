// Counting with 16-byte vectors: SSE2, which every x86-64 processor has.
#include "animpress/scroll/shift_kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include "animpress/scroll/shift_pixel_masks.h"

namespace {

__m128i equal16(const uint8_t* p, const uint8_t* c)
{
    return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(c)));
}

uint32_t mask16(const uint8_t* p, const uint8_t* c)
{
    return uint32_t(_mm_movemask_epi8(equal16(p, c)));
}

uint32_t sse2_bytes(const overlap_block& block)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i sums = zero;  // two 64-bit lanes
    uint64_t count = 0;
    const uint8_t* p = block.previous;
    const uint8_t* c = block.current;
    const uint32_t n = block.length;
    for (uint32_t row = 0; row < block.rows; ++row, p += block.row_step, c += block.row_step) {
        uint32_t i = 0;
        // An equal byte compares as 0xFF, that is -1: subtracting four compares
        // leaves 0 to 4 per byte, which one sum of absolute differences adds up.
        for (; n - i >= 64; i += 64) {
            __m128i t = _mm_sub_epi8(zero, equal16(p + i, c + i));
            t = _mm_sub_epi8(t, equal16(p + i + 16, c + i + 16));
            t = _mm_sub_epi8(t, equal16(p + i + 32, c + i + 32));
            t = _mm_sub_epi8(t, equal16(p + i + 48, c + i + 48));
            sums = _mm_add_epi64(sums, _mm_sad_epu8(t, zero));
        }
        for (; n - i >= 16; i += 16)
            sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_sub_epi8(zero, equal16(p + i, c + i)), zero));
        if (i == n)
            continue;
        if (n >= 16) {
            // The last 16 bytes of the row again, keeping only the ones not yet counted.
            count += popcount_swar(mask16(p + n - 16, c + n - 16) >> (16 - (n - i)));
        } else {
            for (; i < n; ++i)
                count += p[i] == c[i];
        }
    }
    alignas(16) uint64_t lanes[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sums);
    return uint32_t(count + lanes[0] + lanes[1]);
}

// Equal-byte flags of 16 pixels (48 bytes), one bit per byte.
uint64_t pixel_bits16(const uint8_t* p, const uint8_t* c)
{
    return uint64_t(mask16(p, c)) | uint64_t(mask16(p + 16, c + 16)) << 16 |
           uint64_t(mask16(p + 32, c + 32)) << 32;
}

uint32_t sse2_pixels3(const overlap_block& block)
{
    uint64_t count = 0;
    const uint8_t* p = block.previous;
    const uint8_t* c = block.current;
    const uint32_t n = block.length;
    for (uint32_t row = 0; row < block.rows; ++row, p += block.row_step, c += block.row_step) {
        uint32_t i = 0;
        for (; n - i >= 16; i += 16)
            count += popcount_swar(whole_pixels48(pixel_bits16(p + 3 * size_t(i), c + 3 * size_t(i))));
        if (i == n)
            continue;
        if (n >= 16) {
            // The last 16 pixels again, keeping only the ones not yet counted.
            const uint32_t skip = 16 - (n - i);
            const size_t at = 3 * size_t(n - 16);
            count += popcount_swar(whole_pixels48(pixel_bits16(p + at, c + at)) >> (3 * skip));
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

const count_kernels* kernels_sse2()
{
    static const count_kernels kernels{"sse2", sse2_bytes, sse2_pixels3};
    return &kernels;
}

#else

const count_kernels* kernels_sse2()
{
    return nullptr;
}

#endif
