#include "animpress/encode/sliced_deflate.h"
#include "common/threads/worker_pool.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

bytes inflated(const bytes& z, size_t expected)
{
    bytes out(expected + 1);
    uLongf n = uLongf(out.size());
    EXPECT_EQ(uncompress(out.data(), &n, z.data(), uLong(z.size())), Z_OK);
    out.resize(size_t(n));
    return out;
}

bytes one_stream(const bytes& in, int level)
{
    uLongf n = compressBound(uLong(in.size()));
    bytes out(n);
    EXPECT_EQ(compress2(out.data(), &n, in.data(), uLong(in.size()), level), Z_OK);
    out.resize(size_t(n));
    return out;
}

// Rows of a scene with long repeats (which reach back across slice ends)
// and noise (which does not).
bytes scene(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = (i / 700) % 3 == 0 ? uint8_t(rng() & 0x0F) : uint8_t((i % 1500) / 7);
    return b;
}

}  // namespace

// The stream must hold the rows exactly (slices of every length, one slice
// or many, the last one longer), be the same bytes on any number of
// threads, and come out near one deflate call's size, since -z ranks forms
// by it.
TEST(SlicedDeflate, HoldsTheRowsOnAnyThreadsNearOneStreamsSize)
{
    struct scope {
        ~scope() { thread_count_choose(0); }
    } restore;
    const size_t sizes[] = {0, 1, deflate_slice_bytes - 1, 2 * deflate_slice_bytes,
                            5 * deflate_slice_bytes + 12345, 9 * deflate_slice_bytes - 1};
    for (const size_t n : sizes) {
        const bytes in = scene(n, unsigned(n));
        thread_count_choose(1);
        bytes alone;
        ASSERT_EQ(sliced_deflate(9, in, alone), 0);
        EXPECT_EQ(inflated(alone, n), in) << n << " bytes";
        thread_count_choose(8);
        bytes many;
        ASSERT_EQ(sliced_deflate(9, in, many), 0);
        EXPECT_EQ(many, alone) << n << " bytes";
        const double whole = double(one_stream(in, 9).size());
        EXPECT_LT(double(alone.size()), whole * 1.03 + 64) << n << " bytes";
        EXPECT_GT(double(alone.size()), whole * 0.97 - 64) << n << " bytes";
    }
}

// The header is the one compress2 writes at each level, which zlib checks.
TEST(SlicedDeflate, EveryLevelInflates)
{
    const bytes in = scene(3 * deflate_slice_bytes, 7);
    for (int level = 0; level <= 9; ++level) {
        bytes out;
        ASSERT_EQ(sliced_deflate(level, in, out), 0);
        EXPECT_EQ(inflated(out, in.size()), in) << "level " << level;
        EXPECT_EQ(out[0], one_stream(in, level)[0]) << "level " << level;
        EXPECT_EQ(out[1], one_stream(in, level)[1]) << "level " << level;
    }
}
