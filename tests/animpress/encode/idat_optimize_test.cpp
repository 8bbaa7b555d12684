/*
 * Exercises idat_optimize, which takes packed rows, tries PNG filters on them and returns one zlib
 * stream. Test pictures come from pack, sometimes through pattern_pixel or predicted_by; the
 * result goes through inflate_all and then unfilter, which must give the packed bytes back, or
 * through filter_types, which shows the filter chosen for each row. zlib9_size supplies the size
 * to beat or match. Further tests compare streams across repeated calls, thread counts and
 * concurrent searches, and the last one feeds malformed rows that must be refused with -1 and one
 * line on stderr.
 */
#include "animpress/encode/idat_optimize.h"
#include "common/threads/worker_pool.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

// h rows of row_len bytes, each led by filter byte 0, as the row packers lay them out.
bytes pack(size_t row_len, uint32_t h, const std::function<uint8_t(size_t x, uint32_t y)>& pixel)
{
    // The result holds h * (row_len + 1) bytes, and a row_len of 0 still gives one filter byte per
    // row. The callback runs left to right and top to bottom, so a generator drawn on inside it
    // gives the same picture for the same seed.
    bytes p;
    for (uint32_t y = 0; y < h; ++y) {
        p.push_back(0);
        for (size_t x = 0; x < row_len; ++x)
            p.push_back(pixel(x, y));
    }
    return p;
}

bytes inflate_all(const bytes& z, size_t expected)
{
    // The spare byte makes a stream one byte too long show as a wrong size instead of passing as
    // expected. A longer one runs out of room and fails the Z_OK check.
    bytes out(expected + 1);
    uLongf n = uLongf(out.size());
    const int rc = uncompress(out.data(), &n, z.data(), uLong(z.size()));
    EXPECT_EQ(rc, Z_OK);
    // A failed inflate gives an empty vector, so a caller's size check stops the test before
    // unfilter indexes into it.
    out.resize(rc == Z_OK ? size_t(n) : 0);
    return out;
}

// Standard PNG unfiltering, written apart from the encoder so that a filter
// fault on either side shows.
bytes unfilter(const bytes& f, size_t row_len, uint32_t h, size_t bpp)
{
    bytes rows;
    // The row above the first counts as zeros, as PNG prescribes, so Up leaves row 0 unchanged and
    // Average uses half the left byte there.
    bytes prev(row_len, 0);
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* src = &f[size_t(y) * (row_len + 1)];
        const uint8_t type = src[0];
        // A type above 4 is reported but not fatal: the switch falls to its default, predicts 0
        // and the loop goes on.
        EXPECT_LE(type, 4) << "row " << y;
        bytes cur(row_len, 0);
        for (size_t i = 0; i < row_len; ++i) {
            // The left neighbour is one whole pixel back and comes from the bytes already rebuilt,
            // not from the filtered ones. With bpp 3, byte 2 has no left neighbour and byte 3 uses
            // cur[0].
            const int a = i >= bpp ? cur[i - bpp] : 0;
            const int b = prev[i];
            const int c = i >= bpp ? prev[i - bpp] : 0;
            int pred = 0;
            switch (type) {
            case 1: pred = a; break;
            case 2: pred = b; break;
            // The sum is taken in int, so it keeps its ninth bit: 200 and 100 give 150, not 22.
            case 3: pred = (a + b) / 2; break;
            case 4: {
                const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                // Paeth ties go to a, then b, then c, and another order would rebuild other bytes.
                // With a = 30, b = 0, c = 20, p is 10 and the distances are 20, 10 and 10, so b
                // wins over c.
                pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
                break;
            }
            default: break;
            }
            // Addition wraps modulo 256, which undoes the encoder's wrapped subtraction: 250 plus
            // a prediction of 10 gives 4.
            cur[i] = uint8_t(src[1 + i] + pred);
        }
        // A zero filter byte goes back in front of each row, so the result compares directly with
        // what pack made.
        rows.push_back(0);
        rows.insert(rows.end(), cur.begin(), cur.end());
        prev = cur;
    }
    return rows;
}

// Picks the leading byte of each row, at a stride of row_len + 1, from rows that are inflated but
// still filtered.
bytes filter_types(const bytes& f, size_t row_len, uint32_t h)
{
    bytes t;
    for (uint32_t y = 0; y < h; ++y)
        t.push_back(f[size_t(y) * (row_len + 1)]);
    return t;
}

// The yardstick for size: a single level 9 call on the rows as given, filter bytes 0 included.
// compressBound gives enough room for incompressible input as well.
size_t zlib9_size(const bytes& in)
{
    uLongf n = compressBound(uLong(in.size()));
    bytes out(n);
    EXPECT_EQ(compress2(out.data(), &n, in.data(), uLong(in.size()), 9), Z_OK);
    return size_t(n);
}

// Random bytes, flat, a gradient, and a smooth picture with grain (what photos look like to the filters).
uint8_t pattern_pixel(int kind, size_t x, uint32_t y, std::mt19937& rng)
{
    // Kinds 0 and 3 draw from rng, the other two leave it untouched. Sums wrap to a byte: the
    // photo's largest, 128 + 120 + 10 + 12 + 3 = 273, becomes 17.
    switch (kind) {
    case 0: return uint8_t(rng());
    case 1: return 0x5a;
    case 2: return uint8_t(x * 3 + y * 2);
    default: return uint8_t(128 + 60 * ((x / 7 + y / 5) % 3) + x % 11 + y % 13 + rng() % 4);
    }
}

// Indexed by the kind given to pattern_pixel, so the order must follow its cases.
const char* const pattern_names[] = {"random", "flat", "gradient", "photo"};

// row_len counts bytes, not pixels, and leaves out the filter byte.
struct shape {
    size_t row_len;
    uint32_t h;
    uint32_t bpp;
};

// Returns void because ASSERT needs it. A failed ASSERT leaves just this helper, so the caller's
// loops go on to the next combination.
void expect_round_trip(const bytes& packed, size_t row_len, uint32_t h, uint32_t bpp, int effort,
                       const std::string& what)
{
    bytes out;
    ASSERT_EQ(idat_optimize(out, packed, row_len, h, bpp, effort), 0) << what;
    const bytes filtered = inflate_all(out, packed.size());
    ASSERT_EQ(filtered.size(), packed.size()) << what;
    EXPECT_EQ(unfilter(filtered, row_len, h, bpp), packed) << what;
}

TEST(IdatOptimize, RoundTripsEveryPatternShapeAndEffort)
{
    // The edge shapes matter: {0, 3, 1} has rows of nothing but a filter byte, {3, 1, 3} is a
    // single pixel with no neighbours, and {7, 2, 3} has a row length that is no multiple of the
    // pixel size.
    const shape shapes[] = {{1, 1, 1}, {3, 1, 3}, {1, 9, 1}, {2, 5, 1}, {3, 4, 3}, {4, 6, 1}, {5, 3, 3},
                            {6, 7, 3}, {7, 8, 1}, {7, 2, 3}, {0, 3, 1}, {37 * 3, 23, 3}, {61, 17, 1}};
    for (int kind = 0; kind < 4; ++kind)
        for (const shape& s : shapes)
            for (const int effort : {0, 2, 4, 9}) {
                // The seed leaves out the effort, so the four efforts see the same picture.
                std::mt19937 rng(unsigned(kind * 1000 + s.row_len * 31 + s.h));
                const bytes packed = pack(s.row_len, s.h, [&](size_t x, uint32_t y) {
                    return pattern_pixel(kind, x, y, rng);
                });
                expect_round_trip(packed, s.row_len, s.h, s.bpp, effort,
                                  std::string(pattern_names[kind]) + " " + std::to_string(s.row_len) + "x" +
                                      std::to_string(s.h) + " bpp " + std::to_string(s.bpp) + " effort " +
                                      std::to_string(effort));
            }
}

// Above the screening size only the best-ranked candidates get the strong
// trial: a picture that large still round-trips and beats filter 0 alone.
TEST(IdatOptimize, LargeFrameRoundTripsAndBeatsUnfilteredZlib)
{
    // 200 rows of 961 bytes make 192200 packed bytes.
    const size_t row_len = 320 * 3;
    const uint32_t h = 200;
    for (const int kind : {0, 3}) {
        std::mt19937 rng(7);
        const bytes packed = pack(row_len, h, [&](size_t x, uint32_t y) { return pattern_pixel(kind, x, y, rng); });
        for (const int effort : {0, 3, 6}) {
            bytes out;
            ASSERT_EQ(idat_optimize(out, packed, row_len, h, 3, effort), 0);
            const bytes filtered = inflate_all(out, packed.size());
            ASSERT_EQ(filtered.size(), packed.size());
            EXPECT_EQ(unfilter(filtered, row_len, h, 3), packed) << pattern_names[kind] << " effort " << effort;
            // Just the photo has to win by a tenth, since filtering cannot make random bytes
            // compressible.
            if (kind == 3) {
                EXPECT_LT(out.size(), zlib9_size(packed) * 9 / 10) << "effort " << effort;
            }
        }
    }
}

// Images that one filter type predicts exactly (first row and column random,
// every other byte the filter's prediction): the search must pick that type,
// so a fault in any one filter shows as a failed round trip.
bytes predicted_by(int type, size_t row_len, uint32_t h, size_t bpp, std::mt19937& rng)
{
    std::vector<bytes> img(h, bytes(row_len, 0));
    for (uint32_t y = 0; y < h; ++y)
        for (size_t i = 0; i < row_len; ++i) {
            // These bytes lack a neighbour to predict from, so they are random and seed the rest.
            // The loops must run in reading order because each later byte is built from its left,
            // upper and upper-left ones.
            if (y == 0 || i < bpp) {
                img[y][i] = uint8_t(rng());
                continue;
            }
            const int a = img[y][i - bpp], b = img[y - 1][i], c = img[y - 1][i - bpp];
            int v = 0;
            // Sub leaves the row number as its residual along the whole row, and Up leaves 1, 2, 3
            // repeating. Without the Up offset the rows would be near copies of each other, which
            // deflate matches without any filter. Average and Paeth leave zeros.
            switch (type) {
            case 1: v = a + int(y); break;
            case 2: v = b + int(i % 3) + 1; break;
            case 3: v = (a + b) / 2; break;
            default: {
                const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                v = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
                break;
            }
            }
            img[y][i] = uint8_t(v);
        }
    return pack(row_len, h, [&](size_t x, uint32_t y) { return img[y][x]; });
}

TEST(IdatOptimize, PicksTheFilterThatPredictsTheImage)
{
    for (int type = 1; type <= 4; ++type)
        for (const uint32_t bpp : {1u, 3u})
            for (const int effort : {0, 6}) {
                std::mt19937 rng(unsigned(type * 10 + bpp));
                const size_t row_len = 64 * bpp;
                const uint32_t h = 48;
                const bytes packed = predicted_by(type, row_len, h, bpp, rng);
                bytes out;
                ASSERT_EQ(idat_optimize(out, packed, row_len, h, bpp, effort), 0);
                const bytes filtered = inflate_all(out, packed.size());
                ASSERT_EQ(filtered.size(), packed.size());
                EXPECT_EQ(unfilter(filtered, row_len, h, bpp), packed) << "type " << type << " bpp " << bpp;
                const bytes types = filter_types(filtered, row_len, h);
                // Half the rows, 24 of 48, is enough: row 0 is random and fits no filter, and the
                // search is free to pick another type here and there.
                EXPECT_GE(std::count(types.begin(), types.end(), uint8_t(type)), h / 2)
                    << "type " << type << " bpp " << bpp << " effort " << effort;
            }
}

TEST(IdatOptimize, GradientIsFiltered)
{
    const size_t row_len = 60 * 3;
    const uint32_t h = 40;
    // The left neighbour is three bytes away, so Sub leaves a constant 15 and Up a constant 3,
    // even where the byte wraps.
    const bytes packed = pack(row_len, h, [](size_t x, uint32_t y) { return uint8_t(x * 5 + y * 3); });
    bytes out;
    ASSERT_EQ(idat_optimize(out, packed, row_len, h, 3, 6), 0);
    const bytes types = filter_types(inflate_all(out, packed.size()), row_len, h);
    EXPECT_NE(types, bytes(h, 0));
    EXPECT_LT(out.size(), zlib9_size(packed));
}

// Where every filter yields the same bytes, the stream keeps filter 0.
TEST(IdatOptimize, TiesKeepFilterZero)
{
    // In the two one-pixel shapes the neighbours are all outside the picture and count as zero, so
    // each filter leaves 0x33 unchanged.
    const shape shapes[] = {{48, 16, 3}, {3, 1, 3}, {1, 1, 1}, {400, 40, 1}};
    for (const shape& s : shapes)
        for (const int effort : {0, 3, 6, 9}) {
            const bytes packed = pack(s.row_len, s.h, [](size_t, uint32_t) { return uint8_t(0x33); });
            bytes out;
            ASSERT_EQ(idat_optimize(out, packed, s.row_len, s.h, s.bpp, effort), 0);
            EXPECT_EQ(filter_types(inflate_all(out, packed.size()), s.row_len, s.h), bytes(s.h, 0))
                << s.row_len << "x" << s.h << " effort " << effort;
        }
}

// Tiny boxes and images of a few repeated rows are where zlib's own stream can
// be the smallest; the result must never be larger than it.
TEST(IdatOptimize, NeverLargerThanZlibOnTinyAndRepetitiveImages)
{
    std::mt19937 rng(3);
    std::vector<bytes> row_patterns(12);
    for (bytes& r : row_patterns)
        for (size_t i = 0; i < 228 * 3; ++i)
            r.push_back(uint8_t(rng() % 3 == 0 ? 0xff : 0));
    struct item {
        size_t row_len;
        uint32_t h;
        uint32_t bpp;
        bytes packed;
    };
    std::vector<item> items;
    items.push_back({3, 1, 3, pack(3, 1, [](size_t x, uint32_t) { return uint8_t(x + 1); })});
    items.push_back({1, 4, 1, pack(1, 4, [](size_t, uint32_t y) { return uint8_t(y == 2 ? 9 : 0); })});
    // Each pattern is held for 37 rows, so a row repeats the one 685 bytes before it. Pattern 0
    // comes back at row 444, about 304000 bytes later, beyond deflate's 32 KiB window.
    items.push_back({228 * 3, 600, 3, pack(228 * 3, 600, [&](size_t x, uint32_t y) {
                         return row_patterns[(y / 37) % row_patterns.size()][x];
                     })});
    for (const item& it : items)
        for (const int effort : {0, 6}) {
            bytes out;
            ASSERT_EQ(idat_optimize(out, it.packed, it.row_len, it.h, it.bpp, effort), 0);
            EXPECT_LE(out.size(), zlib9_size(it.packed)) << it.row_len << "x" << it.h << " effort " << effort;
            EXPECT_EQ(unfilter(inflate_all(out, it.packed.size()), it.row_len, it.h, it.bpp), it.packed);
        }
}

TEST(IdatOptimize, SameInputGivesSameStream)
{
    std::mt19937 rng(11);
    const bytes packed = pack(90, 30, [&](size_t x, uint32_t y) { return pattern_pixel(3, x, y, rng); });
    const bytes other = pack(5, 5, [](size_t x, uint32_t y) { return uint8_t(x ^ y); });
    // Efforts -1 and 12 lie outside the 0 to 9 used by the other tests and must still succeed. The
    // search of another picture in between would expose state carried from one call to the next.
    for (const int effort : {-1, 0, 5, 9, 12}) {
        bytes first;
        bytes second;
        bytes between;
        ASSERT_EQ(idat_optimize(first, packed, 90, 30, 3, effort), 0);
        ASSERT_EQ(idat_optimize(between, other, 5, 5, 1, effort), 0);
        ASSERT_EQ(idat_optimize(second, packed, 90, 30, 3, effort), 0);
        EXPECT_EQ(first, second) << "effort " << effort;
    }
}

// The trials of one image are spread over the run's threads, and pipeline
// workers search images at the same time: the stream must be the one the
// single thread makes, whatever the thread count and whoever else runs.
TEST(IdatOptimize, StreamDoesNotDependOnThreadsOrConcurrentSearches)
{
    std::mt19937 rng(5);
    struct item {
        const char* what;
        size_t row_len;
        uint32_t h;
        uint32_t bpp;
        bytes packed;
    };
    // The packed sizes are 52, 6040, 72060 and 144150 bytes, so just the last exceeds 128 KiB,
    // which is 131072. For the repetitive rows, 1/64 is about 1125 bytes.
    const std::vector<item> items = {
        // zlib beside the strong trials; zopfli at effort 6
        {"tiny box", 12, 4, 3, pack(12, 4, [](size_t x, uint32_t y) { return uint8_t(x * y); })},
        // zopfli at effort 6, no zlib
        {"small photo", 150, 40, 3, pack(150, 40, [&](size_t x, uint32_t y) { return pattern_pixel(3, x, y, rng); })},
        // zlib after the strong trials: its stream is under 1/64 of the rows
        {"repetitive rows", 1200, 60, 1, pack(1200, 60, [](size_t x, uint32_t y) { return uint8_t(x % 97 == y % 5); })},
        // over 128 KiB: one strong trial
        {"large gradient", 960, 150, 3, pack(960, 150, [&](size_t x, uint32_t y) { return pattern_pixel(2, x, y, rng); })},
    };
    const int efforts[] = {0, 6, 9};
    // The destructor also runs when an ASSERT returns early, so a count chosen here does not stay
    // in force for later tests.
    struct scope {
        ~scope() { thread_count_choose(0); }
    } restore;
    thread_count_choose(1);
    std::vector<bytes> alone;
    for (const item& it : items)
        for (const int effort : efforts) {
            alone.emplace_back();
            ASSERT_EQ(idat_optimize(alone.back(), it.packed, it.row_len, it.h, it.bpp, effort), 0);
        }
    const auto all_searched = [&](std::vector<bytes>& streams) {
        for (const item& it : items)
            for (const int effort : efforts) {
                streams.emplace_back();
                // A failed search leaves an empty entry, not a missing one: it cannot equal the
                // baseline stream, and later entries keep their index.
                if (idat_optimize(streams.back(), it.packed, it.row_len, it.h, it.bpp, effort) != 0)
                    streams.back().clear();
            }
    };
    for (const unsigned threads : {2u, 8u}) {
        thread_count_choose(threads);
        // Sized before the threads start, so the references they hold stay valid, and each thread
        // fills its own vector without a lock.
        std::vector<std::vector<bytes>> results(3);
        std::vector<std::thread> searches;
        for (std::vector<bytes>& r : results)
            searches.emplace_back([&all_searched, &r] { all_searched(r); });
        for (std::thread& t : searches)
            t.join();
        for (const std::vector<bytes>& r : results)
            for (size_t i = 0; i < alone.size(); ++i)
                EXPECT_EQ(r[i], alone[i]) << items[i / 3].what << " effort " << efforts[i % 3] << ", "
                                          << threads << " threads";
    }
}

// Rows searched a moment ago are not searched again; the same bytes read as
// another shape, another pixel size or at another effort are other images,
// and each must get a stream of its own rows.
TEST(IdatOptimize, SameBytesAsAnotherImageGetTheirOwnStream)
{
    // Valid as 4 rows of 5 bytes and as 2 rows of 11: a zero every 6 and every 12 bytes.
    bytes packed(24);
    for (size_t i = 0; i < packed.size(); ++i)
        packed[i] = i % 6 == 0 ? 0 : uint8_t(i * 37 + 11);
    struct reading {
        size_t row_len;
        uint32_t h;
        uint32_t bpp;
        int effort;
    };
    // The third and fourth readings change just the pixel size or the effort of the first; the
    // last two repeat the first two after others have come between.
    const reading readings[] = {{5, 4, 1, 6}, {11, 2, 1, 6}, {5, 4, 3, 6}, {5, 4, 1, 0}, {5, 4, 1, 6}, {11, 2, 1, 6}};
    for (const reading& r : readings) {
        bytes out;
        ASSERT_EQ(idat_optimize(out, packed, r.row_len, r.h, r.bpp, r.effort), 0);
        EXPECT_EQ(unfilter(inflate_all(out, packed.size()), r.row_len, r.h, r.bpp), packed)
            << r.row_len << "x" << r.h << " bpp " << r.bpp << " effort " << r.effort;
    }
}

TEST(IdatOptimize, RefusesRowsThatAreNotPackedRows)
{
    const bytes good = pack(6, 3, [](size_t x, uint32_t) { return uint8_t(x); });
    bytes prefiltered = good;
    prefiltered[7] = 1;  // the second row's filter byte
    struct bad_case {
        const char* what;
        bytes packed;
        size_t row_len;
        uint32_t h;
        uint32_t bpp;
    };
    // The good buffer is 3 * 7 = 21 bytes, while four rows would need 28. With SIZE_MAX, row_len +
    // 1 wraps to 0, so the size cannot be had by plain multiplication.
    const bad_case cases[] = {
        {"short buffer", bytes(good.begin(), good.end() - 1), 6, 3, 3},
        {"rows miscounted", good, 6, 4, 3},
        {"non-zero filter byte", prefiltered, 6, 3, 3},
        {"zero bytes per pixel", good, 6, 3, 0},
        {"row length overflowing", good, SIZE_MAX, 3, 3},
    };
    for (const bad_case& c : cases) {
        bytes out;
        testing::internal::CaptureStderr();
        EXPECT_EQ(idat_optimize(out, c.packed, c.row_len, c.h, c.bpp, 6), -1) << c.what;
        const std::string err = testing::internal::GetCapturedStderr();
        // Searching backwards from position 0 can match just at the start, so this tests the
        // prefix. The newline count then holds each refusal to a single message.
        EXPECT_EQ(err.rfind("Internal error at line ", 0), 0u) << c.what << ": " << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.what;
    }
}

}  // namespace
