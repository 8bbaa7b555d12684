// libmng 1.0.10 on palette objects of 1, 2 and 4 bits: the key frame and
// delta-PNG blocks (replacement and addition, at any column, rows filtered
// or not) show what the format says. -z writes such objects; these minimal
// files are the proof that libmng plays them.
#include <gtest/gtest.h>

#include "tests/support/libmng_decode.h"
#include "tests/support/libmng_fixtures.h"

using namespace mngtest;
using namespace mngtest::fixture;

namespace {

bytes ihdr_depth(uint32_t w, uint32_t h, uint32_t depth)
{
    return chunk("IHDR", ihdr_data(w, h, 3, uint8_t(depth)));
}

struct block {
    uint8_t type;   // 1 addition, 4 replacement
    uint32_t x, y, w, h;
    bytes values;   // indices (replacement) or index differences (addition)
    uint8_t filter;
};

known_file low_depth_file(uint32_t depth)
{
    const uint32_t w = 7, h = 3, colours = 1u << depth, mask = colours - 1;
    test_frame obj{w, h, 1, bytes(w * h), bytes(size_t(colours) * 3)};
    for (uint32_t i = 0; i < colours; ++i) {
        obj.palette[i * 3] = uint8_t(10 + i * 15);
        obj.palette[i * 3 + 1] = uint8_t(200 - i * 9);
        obj.palette[i * 3 + 2] = uint8_t(i * 7);
    }
    for (uint32_t i = 0; i < w * h; ++i)
        obj.pixels[i] = uint8_t((i * 3 + 1) & mask);
    known_file k;
    k.file = cat({head(w, h), defi_short(), ihdr_depth(w, h, depth), chunk("PLTE", obj.palette),
                  chunk("IDAT", zlib_compress(packed_rows(obj.pixels, w, h, depth, 0))), iend()});
    k.frames.push_back(render(obj, 0, 0, w, h));

    const std::vector<block> blocks = {
        {4, 1, 0, 3, 2, {uint8_t(mask), 0, 1, 1, uint8_t(mask), 0}, 0},
        {4, 3, 1, 4, 2, {1, 0, 1, 0, uint8_t(mask), uint8_t(mask), 0}, 1},
        {1, 2, 1, 3, 2, {1, uint8_t(mask), 0, 0, 1, 1}, 0},
        {1, 0, 0, 7, 3, bytes(21, 1), 1},
        {4, 5, 2, 1, 1, {uint8_t(mask)}, 0},
    };
    for (const auto& b : blocks) {
        bytes vals = b.values;
        vals.resize(size_t(b.w) * b.h, 0);
        k.file = cat({k.file, dhdr_block(b.type, b.w, b.h, b.x, b.y),
                      chunk("IDAT", zlib_compress(packed_rows(vals, b.w, b.h, depth, b.filter))), iend()});
        for (uint32_t y = 0; y < b.h; ++y)
            for (uint32_t x = 0; x < b.w; ++x) {
                uint8_t& p = obj.pixels[(b.y + y) * w + b.x + x];
                const uint8_t v = vals[y * b.w + x];
                p = b.type == 4 ? v : uint8_t((p + v) & mask);
            }
        k.frames.push_back(render(obj, 0, 0, w, h));
    }
    // A palette change on the low-depth object.
    k.file = cat({k.file, dhdr_no_change(), chunk("PPLT", {0, 1, 1, 9, 8, 7}), iend(), mend()});
    obj.palette[3] = 9, obj.palette[4] = 8, obj.palette[5] = 7;
    k.frames.push_back(render(obj, 0, 0, w, h));
    return k;
}

}  // namespace

TEST(LibmngLowDepth, BlocksOnOneTwoAndFourBitObjects)
{
    for (const uint32_t depth : {1u, 2u, 4u}) {
        SCOPED_TRACE("depth " + std::to_string(depth));
        const known_file k = low_depth_file(depth);
        for (const libmng_mode mode : {libmng_mode::read_display, libmng_mode::read_then_display}) {
            const libmng_result r = libmng_play(k.file, mode);
            ASSERT_TRUE(r.ok) << r.error;
            ASSERT_EQ(r.frames.size(), k.frames.size());
            // The stored copy keeps the object's first palette (see the
            // palette tests), so its last frame is not compared.
            const size_t compared = mode == libmng_mode::read_display ? k.frames.size() : k.frames.size() - 1;
            for (size_t i = 0; i < compared; ++i)
                EXPECT_EQ(r.frames[i].rgb, k.frames[i]) << "frame " << i;
        }
    }
}
