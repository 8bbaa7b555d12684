// Small generated animations that need no corpus, each built to reach one
// path of animpress (scroll in all directions, pauses, palette changes that
// PPLT or PLTE carry, a palette that grows or shrinks, colours beyond 256),
// round-tripped through animpress with every option that applies.
#include <gtest/gtest.h>

#include <ostream>

#include "tests/support/libmng_roundtrip.h"
#include "tests/support/mng_builder.h"
#include "tests/support/process.h"

using namespace mngtest;

namespace {

// A window of a 64-colour texture, moved by a list of offsets in turn, with a
// small square that moves on its own: horizontal, vertical, diagonal,
// backwards, and a pause (an identical frame).
std::vector<test_frame> scrolling_rgb()
{
    const uint32_t w = 40, h = 28;
    const int steps[][2] = {{0, 0}, {3, 0}, {3, 0}, {0, 2}, {0, 0}, {-2, -1}, {4, 4}, {0, -3}, {-4, 0}, {1, 1}};
    std::vector<test_frame> frames;
    int ox = 8, oy = 8;
    for (size_t k = 0; k < std::size(steps); ++k) {
        ox += steps[k][0];
        oy += steps[k][1];
        test_frame f{w, h, 3, bytes(w * h * 3), {}};
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const uint32_t tx = uint32_t(int(x) + ox), ty = uint32_t(int(y) + oy);
                const uint32_t c = ((tx * 7) ^ (ty * 13) ^ (tx * ty)) & 63;
                uint8_t* p = &f.pixels[(y * w + x) * 3];
                p[0] = uint8_t((c & 3) * 85);
                p[1] = uint8_t(((c >> 2) & 3) * 85);
                p[2] = uint8_t((c >> 4) * 85);
                if (k != 4 && x >= 2 * k && x < 2 * k + 5 && y >= 20 && y < 25)
                    p[0] = p[1] = p[2] = 7;
            }
        frames.push_back(f);
    }
    frames[4] = frames[3];
    return frames;
}

// Palette frames: pixel changes in a box, a palette-only change of a few
// entries (PPLT), a change of every entry (PLTE), a frame equal to the one
// before, a palette that shrinks and then grows again with black entries.
std::vector<test_frame> palette_changes()
{
    const uint32_t w = 24, h = 18;
    bytes palette(32 * 3);
    for (size_t i = 0; i < palette.size(); ++i)
        palette[i] = uint8_t(i * 8 + 1);
    test_frame f{w, h, 1, bytes(w * h), palette};
    for (uint32_t i = 0; i < w * h; ++i)
        f.pixels[i] = uint8_t((i * 5 + i / w) % 32);
    std::vector<test_frame> frames{f};
    for (uint32_t y = 3; y < 9; ++y)  // pixels only
        for (uint32_t x = 5; x < 12; ++x)
            f.pixels[y * w + x] = uint8_t((x + y) % 32);
    frames.push_back(f);
    f.palette[3 * 4] = 250, f.palette[3 * 5 + 1] = 251, f.palette[3 * 20 + 2] = 252;  // a few entries
    frames.push_back(f);
    frames.push_back(f);                      // unchanged
    for (auto& b : f.palette)                 // every entry
        b = uint8_t(255 - b);
    f.pixels[0] = 31;
    frames.push_back(f);
    test_frame small{w, h, 1, bytes(w * h), bytes(f.palette.begin(), f.palette.begin() + 8 * 3)};
    for (uint32_t i = 0; i < w * h; ++i)      // fewer entries
        small.pixels[i] = uint8_t(f.pixels[i] % 8);
    frames.push_back(small);
    // Grown back to 16 entries, the new ones black: the player still holds
    // the old, non-black entries 8 to 15 from the frames before.
    test_frame grown = small;
    grown.palette.resize(16 * 3, 0);
    grown.pixels[w * 2 + 3] = 10;
    grown.pixels[w * 5 + 7] = 15;
    frames.push_back(grown);
    return frames;
}

// A palette image that scrolls up one row per frame, new rows at the bottom.
std::vector<test_frame> scrolling_palette()
{
    const uint32_t w = 20, h = 16;
    const bytes palette = {0, 0, 0, 255, 255, 255, 200, 30, 30, 30, 200, 30};
    std::vector<test_frame> frames;
    for (uint32_t k = 0; k < 8; ++k) {
        test_frame f{w, h, 1, bytes(w * h), palette};
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                f.pixels[y * w + x] = uint8_t(((x * 3) ^ ((y + k) * 5)) % 4);
        frames.push_back(f);
    }
    return frames;
}

// Every pixel its own colour, so no frame reduces to a palette.
std::vector<test_frame> many_colours()
{
    const uint32_t w = 24, h = 16;
    std::vector<test_frame> frames;
    for (uint32_t k = 0; k < 4; ++k) {
        test_frame f{w, h, 3, bytes(w * h * 3), {}};
        for (uint32_t i = 0; i < w * h; ++i) {
            f.pixels[i * 3] = uint8_t(i);
            f.pixels[i * 3 + 1] = uint8_t(i >> 8);
            f.pixels[i * 3 + 2] = uint8_t(k == 2 && i > 100 && i < 130 ? 99 : 0);
        }
        frames.push_back(f);
    }
    return frames;
}

struct generated_case {
    std::string name;
    std::vector<test_frame> (*make)();
    bool with_fram;
    std::vector<std::string> options;
};

void PrintTo(const generated_case& c, std::ostream* os)
{
    *os << round_trip_label(c.name, c.options);
}

std::string case_name(const testing::TestParamInfo<generated_case>& info)
{
    return round_trip_name(info.param.name, info.param.options);
}

const std::vector<generated_case> cases = {
    {"scrolling_rgb", scrolling_rgb, true, {}},
    {"scrolling_rgb", scrolling_rgb, true, {"-0"}},
    {"scrolling_rgb", scrolling_rgb, true, {"-9"}},
    {"scrolling_rgb", scrolling_rgb, true, {"-s", "4x4"}},
    {"scrolling_rgb", scrolling_rgb, false, {"-s", "8x8"}},
    {"scrolling_rgb", scrolling_rgb, true, {"-s", "5x0"}},
    {"scrolling_rgb", scrolling_rgb, true, {"-r"}},
    {"scrolling_rgb", scrolling_rgb, true, {"-s", "4x4", "-r"}},
    {"scrolling_rgb", scrolling_rgb, true, {"-e"}},
    {"palette_changes", palette_changes, true, {}},
    {"palette_changes", palette_changes, false, {"-9"}},
    {"palette_changes", palette_changes, true, {"-e"}},
    {"palette_changes", palette_changes, true, {"-s", "2x2"}},
    {"palette_changes", palette_changes, true, {"-r"}},
    {"scrolling_palette", scrolling_palette, true, {}},
    {"scrolling_palette", scrolling_palette, true, {"-s", "4x4"}},
    {"scrolling_palette", scrolling_palette, true, {"-s", "4x4", "-e"}},
    {"many_colours", many_colours, true, {}},
    {"many_colours", many_colours, true, {"-0"}},
};

}  // namespace

class GeneratedRoundTrip : public testing::TestWithParam<generated_case> {};

TEST_P(GeneratedRoundTrip, PlaysBackToTheInput)
{
    scratch_dir dir;
    const std::string input = dir.file("in.mng");
    write_file(input, mng_file(GetParam().make(), GetParam().with_fram));
    check_round_trip(input, GetParam().options);
}

INSTANTIATE_TEST_SUITE_P(Generated, GeneratedRoundTrip, testing::ValuesIn(cases), case_name);

TEST(GeneratedRoundTrip, SingleFrame)
{
    scratch_dir dir;
    const std::string input = dir.file("in.mng");
    write_file(input, mng_file({test_frame{3, 2, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}, {}}}));
    check_round_trip(input, {});
}
