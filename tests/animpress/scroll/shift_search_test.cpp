// Match counts and the offset search: every fast kernel and every thread count
// must give exactly what the plain scan gives, on frames built to hit the
// awkward spots (row tails, short rows, whole-width displacements, ties).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "animpress/scroll/shift_kernels.h"
#include "animpress/scroll/shift_search.h"

namespace {

using bytes = std::vector<uint8_t>;

struct frame_pair {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pixel_size = 1;
    bytes previous;
    bytes current;
    uint32_t row_bytes() const { return width * pixel_size; }
};

// Values drawn from a small alphabet, so that equal bytes, equal words and
// partly equal pixels all occur often.
bytes noise(size_t size, unsigned alphabet, uint32_t seed)
{
    std::mt19937 random(seed);
    bytes out(size);
    for (uint8_t& b : out)
        b = uint8_t(random() % alphabet);
    return out;
}

frame_pair noise_pair(uint32_t width, uint32_t height, uint32_t pixel_size, unsigned alphabet, uint32_t seed)
{
    frame_pair f{width, height, pixel_size, {}, {}};
    f.previous = noise(size_t(width) * height * pixel_size, alphabet, seed);
    f.current = noise(f.previous.size(), alphabet, seed + 1);
    return f;
}

// The current frame is the previous one seen through a view moved by (dx, dy):
// current (x, y) = previous (x + dx, y + dy) where that exists, new noise elsewhere.
frame_pair shifted_pair(uint32_t width, uint32_t height, uint32_t pixel_size, int32_t dx, int32_t dy, uint32_t seed)
{
    frame_pair f{width, height, pixel_size, {}, {}};
    f.previous = noise(size_t(width) * height * pixel_size, 256, seed);
    f.current = noise(f.previous.size(), 256, seed + 7);
    for (int64_t y = 0; y < height; ++y)
        for (int64_t x = 0; x < width; ++x) {
            const int64_t px = x + dx, py = y + dy;
            if (px < 0 || py < 0 || px >= width || py >= height)
                continue;
            for (uint32_t b = 0; b < pixel_size; ++b)
                f.current[size_t((y * width + x) * pixel_size + b)] =
                    f.previous[size_t((py * width + px) * pixel_size + b)];
        }
    return f;
}

// Every byte (or pixel) of the current frame with its partner, one at a time.
uint32_t naive_count(const frame_pair& f, int32_t dx, int32_t dy)
{
    uint32_t count = 0;
    for (int64_t y = 0; y < f.height; ++y)
        for (int64_t x = 0; x < f.width; ++x) {
            const int64_t px = x + dx, py = y + dy;
            if (px < 0 || py < 0 || px >= f.width || py >= f.height)
                continue;
            bool equal = true;
            for (uint32_t b = 0; b < f.pixel_size; ++b)
                equal = equal && f.current[size_t((y * f.width + x) * f.pixel_size + b)] ==
                                     f.previous[size_t((py * f.width + px) * f.pixel_size + b)];
            count += equal;
        }
    return count;
}

std::vector<const count_kernels*> all_kernels()
{
    std::vector<const count_kernels*> out{&kernels_portable(), &kernels_best()};
    if (kernels_sse2())
        out.push_back(kernels_sse2());
    if (kernels_avx2())
        out.push_back(kernels_avx2());
    return out;
}

void expect_same(const shift_outcome& got, const shift_outcome& want, const std::string& where)
{
    EXPECT_EQ(got.best, want.best) << where;
    EXPECT_EQ(got.best_dx, want.best_dx) << where;
    EXPECT_EQ(got.best_dy, want.best_dy) << where;
    EXPECT_EQ(got.second, want.second) << where;
    EXPECT_EQ(got.second_dx, want.second_dx) << where;
    EXPECT_EQ(got.second_dy, want.second_dy) << where;
    EXPECT_EQ(got.fix, want.fix) << where;
    EXPECT_EQ(got.rejected, want.rejected) << where;
}

shift_outcome evaluate(const frame_pair& f, int32_t rx, int32_t ry, unsigned threads)
{
    return shift_evaluate(rx, ry, f.width, f.height, f.previous.data(), f.current.data(), f.pixel_size,
                          f.row_bytes(), threads);
}

shift_outcome evaluate_reference(const frame_pair& f, int32_t rx, int32_t ry)
{
    return shift_evaluate_reference(rx, ry, f.width, f.height, f.previous.data(), f.current.data(), f.pixel_size,
                                    f.row_bytes());
}

}  // namespace

// The reference loops themselves against a byte-by-byte count, and every kernel
// against the reference, over widths around the word and vector sizes (row
// tails of every length, rows shorter than a word) and displacements up to and
// beyond the frame's size.
TEST(ShiftMatch, EveryKernelCountsExactlyAsTheReference)
{
    const uint32_t widths[] = {1, 2, 3, 4, 5, 7, 8, 15, 16, 17, 31, 32, 33, 47, 48, 49, 63, 64, 65, 97, 127, 128, 129, 161};
    uint32_t seed = 1;
    for (uint32_t pixel_size : {1u, 3u})
        for (uint32_t width : widths)
            for (uint32_t height : {1u, 3u}) {
                // Alphabet 2 makes long runs of equal bytes and partly equal
                // pixels; the shifted pair makes whole-row matches.
                const frame_pair pairs[] = {noise_pair(width, height, pixel_size, 2, seed),
                                            shifted_pair(width, height, pixel_size, int32_t(width / 3), 1, seed)};
                seed += 2;
                for (const frame_pair& f : pairs)
                    for (int32_t dx : {-int32_t(width) - 2, -int32_t(width), -int32_t(width) + 1, -1, 0, 1,
                                       int32_t(width / 3), int32_t(width) - 1, int32_t(width), int32_t(width) + 5})
                        for (int32_t dy : {-int32_t(height), -1, 0, 1, int32_t(height) + 1}) {
                            const uint32_t want = naive_count(f, dx, dy);
                            const std::string where = "size " + std::to_string(pixel_size) + " width " +
                                                      std::to_string(width) + " height " + std::to_string(height) +
                                                      " at " + std::to_string(dx) + "," + std::to_string(dy);
                            ASSERT_EQ(shift_match_reference(dx, dy, width, height, f.previous.data(),
                                                            f.current.data(), pixel_size, f.row_bytes()),
                                      want)
                                << where;
                            for (const count_kernels* k : all_kernels())
                                ASSERT_EQ(shift_match_with(*k, dx, dy, width, height, f.previous.data(),
                                                           f.current.data(), pixel_size, f.row_bytes()),
                                          want)
                                    << where << " kernel " << k->name;
                        }
            }
}

// Only the first three bytes of a wider pixel decide, and no compare reaches
// past the frame (checked under the address sanitizer).
TEST(ShiftMatch, OddPixelSizesCompareAtMostThreeBytesOfEachPixel)
{
    const bytes previous = {1, 2, 3, 9, 4, 5, 6, 9};
    const bytes current = {1, 2, 3, 0, 4, 5, 7, 9};
    EXPECT_EQ(shift_match(0, 0, 2, 1, previous.data(), current.data(), 4, 8), 1u);
    EXPECT_EQ(shift_match(0, 0, 4, 1, previous.data(), current.data(), 2, 8), 2u);
}

TEST(ShiftMatch, ScrollByKnownOffsetsMatchesTheWholeOverlap)
{
    const int32_t moves[][2] = {{3, 0}, {-3, 0}, {0, 2}, {0, -2}, {3, 2}, {-3, 2}, {3, -2}, {-3, -2}};
    for (uint32_t pixel_size : {1u, 3u})
        for (const auto& m : moves) {
            const frame_pair f = shifted_pair(41, 29, pixel_size, m[0], m[1], 5);
            const uint32_t overlap = uint32_t(41 - std::abs(m[0])) * uint32_t(29 - std::abs(m[1]));
            EXPECT_EQ(shift_match(m[0], m[1], 41, 29, f.previous.data(), f.current.data(), pixel_size, f.row_bytes()),
                      overlap);
        }
}

// The search against the literal scan, on pairs of several kinds and with one
// to many threads: counts, displacements, ties and rejection all identical.
TEST(ShiftSearch, FastSearchEqualsTheLiteralScanForAnyThreadCount)
{
    struct search_case {
        const char* name;
        frame_pair frames;
        int32_t range_x;
        int32_t range_y;
    };
    std::vector<search_case> cases;
    const int32_t moves[][2] = {{4, 0}, {-4, 0}, {0, 3}, {0, -3}, {2, 1}, {-2, 1}, {2, -1}, {-2, -1}};
    for (const auto& m : moves)
        for (uint32_t pixel_size : {1u, 3u})
            cases.push_back({"shifted", shifted_pair(67, 45, pixel_size, m[0], m[1], 11), 4, 3});
    for (uint32_t pixel_size : {1u, 3u}) {
        cases.push_back({"noise", noise_pair(53, 31, pixel_size, 3, 21), 3, 3});
        frame_pair flat = noise_pair(37, 23, pixel_size, 1, 0);
        cases.push_back({"flat", flat, 3, 2});
        cases.push_back({"identical", {37, 23, pixel_size, flat.previous, flat.previous}, 2, 2});
        // The range runs past the frame both ways, including |dx| = width.
        cases.push_back({"beyond", shifted_pair(9, 5, pixel_size, 2, 1, 31), 12, 7});
        cases.push_back({"one direction x", shifted_pair(40, 20, pixel_size, 3, 0, 41), 5, 0});
        cases.push_back({"one direction y", shifted_pair(40, 20, pixel_size, 0, -2, 43), 0, 4});
        // Big enough to be split over the threads, by displacement and by bands
        // of rows, and with whole overlaps too small to beat the second.
        cases.push_back({"large", shifted_pair(320, 120, pixel_size, -5, 2, 51), 6, 3});
        cases.push_back({"large few", shifted_pair(320, 240, pixel_size, 1, 0, 53), 1, 0});
        frame_pair big_flat = noise_pair(160, 90, pixel_size, 1, 0);
        cases.push_back({"large flat", {160, 90, pixel_size, big_flat.previous, big_flat.previous}, 40, 30});
    }
    for (const search_case& c : cases) {
        const shift_outcome want = evaluate_reference(c.frames, c.range_x, c.range_y);
        for (unsigned threads : {1u, 2u, 3u, 8u, 0u})
            expect_same(evaluate(c.frames, c.range_x, c.range_y, threads), want,
                        std::string(c.name) + " size " + std::to_string(c.frames.pixel_size) + " threads " +
                            std::to_string(threads));
    }
}

TEST(ShiftSearch, FindsTheScrollInAllEightDirections)
{
    const int32_t moves[][2] = {{3, 0}, {-3, 0}, {0, 3}, {0, -3}, {3, 3}, {-3, 3}, {3, -3}, {-3, -3}};
    run_options options;
    options.scroll = true;
    options.scroll_x = 4;
    options.scroll_y = 4;
    for (uint32_t pixel_size : {1u, 3u})
        for (const auto& m : moves) {
            const frame_pair f = shifted_pair(60, 40, pixel_size, m[0], m[1], 3);
            int32_t dx = 99, dy = 99;
            shift_search(options, dx, dy, f.width, f.height, f.previous.data(), f.current.data(), pixel_size,
                         f.row_bytes());
            EXPECT_EQ(dx, m[0]);
            EXPECT_EQ(dy, m[1]);
        }
}

// A range far beyond the frame gives what a range just past it gives, at once.
TEST(ShiftSearch, HugeRangeIsClampedToTheFrame)
{
    const frame_pair f = shifted_pair(11, 7, 3, -2, 1, 61);
    const shift_outcome want = evaluate_reference(f, 14, 10);
    expect_same(evaluate(f, 100000, 100000, 0), want, "100000x100000");
    expect_same(evaluate(f, INT32_MAX, INT32_MAX, 2), want, "INT32_MAX");
}

// Rows "ABAB.." against "BABA..": dx = -1 and dx = +1 both match 5 of 6. The
// one met first in the scan (smaller dx) is best, the other second; the same
// down a column decides by dy.
TEST(ShiftSearch, EqualCountsGoToTheFirstInScanOrder)
{
    const bytes a = {1, 2, 1, 2, 1, 2};
    const bytes b = {2, 1, 2, 1, 2, 1};
    for (unsigned threads : {1u, 4u}) {
        const shift_outcome across = shift_evaluate(3, 2, 6, 1, a.data(), b.data(), 1, 6, threads);
        EXPECT_EQ(across.fix, 0u);
        EXPECT_EQ(across.best, 5u);
        EXPECT_EQ(across.best_dx, -1);
        EXPECT_EQ(across.best_dy, 0);
        EXPECT_EQ(across.second, 5u);
        EXPECT_EQ(across.second_dx, 1);
        EXPECT_FALSE(across.rejected);

        const shift_outcome down = shift_evaluate(2, 3, 1, 6, a.data(), b.data(), 1, 1, threads);
        EXPECT_EQ(down.best_dx, 0);
        EXPECT_EQ(down.best_dy, -1);
        EXPECT_EQ(down.second_dx, 0);
        EXPECT_EQ(down.second_dy, 1);
        EXPECT_EQ(down.second, 5u);
    }
}

// 9 pixels: a best of exactly floor(9 / 3) = 3 is taken, 2 is rejected but still
// reported.
TEST(ShiftSearch, BestBelowAThirdOfTheFrameIsRejected)
{
    run_options options;
    options.scroll = true;
    options.scroll_x = 2;
    options.verbose = true;
    const bytes previous = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    const bytes three = {1, 2, 3, 100, 101, 102, 103, 104, 105};
    const bytes two = {1, 2, 100, 101, 102, 103, 104, 105, 106};

    int32_t dx = 0, dy = 0;
    testing::internal::CaptureStdout();
    shift_search(options, dx, dy, 9, 1, previous.data(), three.data(), 1, 9);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "best   1   0     33, 2'nd   0   0      0, fix      0\n");
    EXPECT_EQ(dx, 1);

    testing::internal::CaptureStdout();
    shift_search(options, dx, dy, 9, 1, previous.data(), two.data(), 1, 9);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "disable, best   1   0     22, 2'nd   0   0      0, fix      0\n");
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, 0);
}

TEST(ShiftSearch, VerboseLineHasTheFixedWidths)
{
    shift_outcome o;
    o.best_dx = 4;
    o.best = 9000;
    o.second_dx = 3;
    o.second = 7000;
    o.fix = 2000;
    EXPECT_EQ(shift_line(o, 100 * 100), "best   4   0     90, 2'nd   3   0     70, fix     20\n");

    // 45 million * 100 does not fit in 32 bits.
    o.best = 45000000;
    o.second = 44000000;
    o.fix = 43000000;
    o.best_dx = -12;
    o.best_dy = -3;
    EXPECT_EQ(shift_line(o, 50000000), "best -12  -3     90, 2'nd   3   0     88, fix     86\n");

    o.rejected = true;
    o.best = o.second = o.fix = 0;
    EXPECT_EQ(shift_line(o, 0), "disable, best -12  -3      0, 2'nd   3   0      0, fix      0\n");
}

// Identical flat frames: nothing beats fix, and the first displacement with the
// largest overlap, (-1, 0), is second.
TEST(ShiftSearch, IdenticalFramesStayInPlace)
{
    run_options options;
    options.scroll = true;
    options.scroll_x = 1;
    options.scroll_y = 1;
    options.verbose = true;
    const bytes flat(30 * 30 * 3, 77);
    int32_t dx = 5, dy = 5;
    testing::internal::CaptureStdout();
    shift_search(options, dx, dy, 30, 30, flat.data(), flat.data(), 3, 90);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "best   0   0    100, 2'nd  -1   0     96, fix    100\n");
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, 0);
}

// A frame without pixels: all counts 0, the line shows 0 per cent, no division.
TEST(ShiftSearch, EmptyFrameReportsZeroPercent)
{
    run_options options;
    options.scroll = true;
    options.scroll_x = 3;
    options.scroll_y = 3;
    options.verbose = true;
    const uint8_t none = 0;
    int32_t dx = 1, dy = 1;
    testing::internal::CaptureStdout();
    shift_search(options, dx, dy, 0, 5, &none, &none, 1, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "best   0   0      0, 2'nd   0   0      0, fix      0\n");
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, 0);
}
