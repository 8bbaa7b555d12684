// Palette reduction slot rules and palette expansion, called directly.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "animpress/encode/colour_convert.h"

namespace {

using rgb = std::array<uint8_t, 3>;

const rgb black{0, 0, 0};
const rgb red{255, 0, 0};
const rgb green{0, 255, 0};
const rgb blue{0, 0, 255};
const rgb white{255, 255, 255};

std::vector<uint8_t> rgb_pixels(const std::vector<rgb>& colours)
{
    std::vector<uint8_t> out;
    for (const rgb& c : colours)
        out.insert(out.end(), c.begin(), c.end());
    return out;
}

rgb slot(const std::array<uint8_t, 768>& palette, size_t s)
{
    return {palette[3 * s], palette[3 * s + 1], palette[3 * s + 2]};
}

void slot_set(std::array<uint8_t, 768>& palette, size_t s, const rgb& c)
{
    palette[3 * s] = c[0];
    palette[3 * s + 1] = c[1];
    palette[3 * s + 2] = c[2];
}

struct reduction {
    int result = 0;
    std::array<uint8_t, 768> working{};
    std::vector<uint8_t> indices;
};

reduction reduce_row(const encoder_state& state, const std::vector<rgb>& colours)
{
    reduction r;
    const std::vector<uint8_t> pixels = rgb_pixels(colours);
    r.result = palette_reduce(state, pixels.data(), uint32_t(colours.size()), 1, pixels.size(), r.working, r.indices);
    return r;
}

TEST(palette_reduce, first_frame_keeps_black_in_slot_zero_and_fills_the_lowest_slots)
{
    encoder_state state;  // palette all zero, as before the first frame
    const reduction r = reduce_row(state, {red, black, blue, red});
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(r.indices, (std::vector<uint8_t>{1, 0, 2, 1}));
    EXPECT_EQ(slot(r.working, 0), black);
    EXPECT_EQ(slot(r.working, 1), red);
    EXPECT_EQ(slot(r.working, 2), blue);
    for (size_t s = 3; s < 256; ++s)
        EXPECT_EQ(slot(r.working, s), black) << "slot " << s;
}

TEST(palette_reduce, first_frame_without_black_starts_at_slot_zero)
{
    encoder_state state;
    const reduction r = reduce_row(state, {red, green, green, red});
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(r.indices, (std::vector<uint8_t>{0, 1, 1, 0}));
    EXPECT_EQ(slot(r.working, 0), red);
    EXPECT_EQ(slot(r.working, 1), green);
}

TEST(palette_reduce, later_frame_overwrites_only_the_lowest_slot_it_does_not_use)
{
    encoder_state state;
    slot_set(state.palette, 1, red);
    slot_set(state.palette, 2, blue);  // slots 0 and 3..255 black
    const reduction r = reduce_row(state, {red, green});
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(r.indices, (std::vector<uint8_t>{1, 0}));
    std::array<uint8_t, 768> expected = state.palette;
    slot_set(expected, 0, green);
    EXPECT_EQ(r.working, expected);
}

TEST(palette_reduce, frame_of_known_colours_leaves_the_palette_unchanged)
{
    encoder_state state;
    slot_set(state.palette, 0, white);
    slot_set(state.palette, 5, red);
    slot_set(state.palette, 9, blue);
    const reduction r = reduce_row(state, {blue, red, blue, black});
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(r.indices, (std::vector<uint8_t>{9, 5, 9, 1}));
    EXPECT_EQ(r.working, state.palette);
}

TEST(palette_reduce, colour_in_two_slots_keeps_the_lower_and_frees_the_higher)
{
    encoder_state state;
    slot_set(state.palette, 0, white);
    slot_set(state.palette, 1, red);
    slot_set(state.palette, 2, red);
    slot_set(state.palette, 3, blue);
    for (size_t s = 4; s < 256; ++s)
        slot_set(state.palette, s, rgb{uint8_t(s), 1, 1});
    // 255 colours of the palette are in the frame (only slot 2's duplicate
    // red is not claimed), so the new green must land in slot 2.
    std::vector<rgb> colours{white, red, blue, green};
    for (size_t s = 4; s < 256; ++s)
        colours.push_back(rgb{uint8_t(s), 1, 1});
    const reduction r = reduce_row(state, colours);
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(r.indices[1], 1);
    EXPECT_EQ(r.indices[3], 2);
    EXPECT_EQ(slot(r.working, 1), red);
    EXPECT_EQ(slot(r.working, 2), green);
}

TEST(palette_reduce, exactly_256_colours_reduce_and_a_257th_fails_without_output)
{
    encoder_state state;
    std::vector<rgb> colours;
    for (int i = 0; i < 256; ++i)
        colours.push_back(rgb{uint8_t(i), uint8_t(255 - i), 7});
    const reduction r = reduce_row(state, colours);
    ASSERT_EQ(r.result, 0);
    ASSERT_EQ(r.indices.size(), 256u);
    for (size_t i = 0; i < 256; ++i) {
        EXPECT_EQ(r.indices[i], i);
        EXPECT_EQ(slot(r.working, i), colours[i]);
    }

    colours.push_back(rgb{1, 2, 3});
    reduction failed;
    const std::vector<uint8_t> pixels = rgb_pixels(colours);
    failed.indices = {42};
    failed.result =
        palette_reduce(state, pixels.data(), uint32_t(colours.size()), 1, pixels.size(), failed.working, failed.indices);
    EXPECT_EQ(failed.result, -1);
    EXPECT_EQ(failed.indices, (std::vector<uint8_t>{42}));
}

TEST(palette_reduce, reads_rows_by_row_bytes_and_ignores_the_padding)
{
    encoder_state state;
    // Two rows of 2 pixels, each row followed by one padding pixel of white.
    const std::vector<uint8_t> pixels = rgb_pixels({red, blue, white, blue, green, white});
    std::array<uint8_t, 768> working{};
    std::vector<uint8_t> indices;
    ASSERT_EQ(palette_reduce(state, pixels.data(), 2, 2, 9, working, indices), 0);
    EXPECT_EQ(indices, (std::vector<uint8_t>{0, 1, 1, 2}));
    EXPECT_EQ(slot(working, 3), black);
}

// The slot rules written out with the plain linear searches, to check the
// table-driven reduction on frames that evolve the palette over many frames.
int reference_reduce(const std::array<uint8_t, 768>& palette, const std::vector<rgb>& pixels,
                     std::array<uint8_t, 768>& working, std::vector<uint8_t>& indices)
{
    std::vector<rgb> distinct;
    for (const rgb& p : pixels) {
        bool seen = false;
        for (const rgb& d : distinct)
            seen = seen || d == p;
        if (!seen) {
            if (distinct.size() == 256)
                return -1;
            distinct.push_back(p);
        }
    }
    working = palette;
    std::array<bool, 256> taken{};
    std::vector<bool> found(distinct.size());
    for (size_t i = 0; i < distinct.size(); ++i)
        for (size_t s = 0; s < 256; ++s)
            if (!taken[s] && slot(working, s) == distinct[i]) {
                taken[s] = true;
                found[i] = true;
                break;
            }
    for (size_t i = 0; i < distinct.size(); ++i) {
        if (found[i])
            continue;
        size_t s = 0;
        while (taken[s])
            ++s;
        taken[s] = true;
        slot_set(working, s, distinct[i]);
    }
    indices.clear();
    for (const rgb& p : pixels) {
        size_t s = 0;
        while (slot(working, s) != p)
            ++s;
        indices.push_back(uint8_t(s));
    }
    return 0;
}

TEST(palette_reduce, matches_the_linear_rules_over_an_evolving_palette)
{
    // Runs of 1 to 4 pixels, and of 1 to 40, which the reduction skips 16
    // pixels at a time after a few of one colour and which break inside
    // those blocks.
    struct drawing {
        int runs;
        int longest;
    };
    for (const drawing d : {drawing{2000, 4}, drawing{300, 40}}) {
        SCOPED_TRACE(d.longest);
        std::mt19937 random(12345);
        // A pool of 300 colours, black among them; each frame draws from a moving
        // window of it, so colours stay, leave and come back between frames.
        std::vector<rgb> pool;
        for (int i = 0; i < 300; ++i)
            pool.push_back(i == 0 ? black : rgb{uint8_t(random()), uint8_t(random()), uint8_t(random() | 1)});
        encoder_state state;
        int refused = 0;
        for (int frame = 0; frame < 60; ++frame) {
            const size_t first = size_t(random() % 200);
            const size_t span = 1 + size_t(random() % (frame % 7 == 6 ? 100 : 260));
            std::vector<rgb> pixels;
            for (int n = 0; n < d.runs; ++n) {
                const rgb c = pool[(first + random() % span) % pool.size()];
                const int run = int(random() % unsigned(d.longest));
                for (int k = 0; k <= run; ++k)
                    pixels.push_back(c);
            }
            // Every tenth frame holds the whole pool: more than 256 colours.
            if (frame % 10 == 9)
                pixels.insert(pixels.end(), pool.begin(), pool.end());
            std::array<uint8_t, 768> expected_working{};
            std::vector<uint8_t> expected_indices;
            const int expected = reference_reduce(state.palette, pixels, expected_working, expected_indices);
            const reduction r = reduce_row(state, pixels);
            ASSERT_EQ(r.result, expected) << "frame " << frame;
            if (expected != 0) {
                ++refused;
                continue;
            }
            ASSERT_EQ(r.working, expected_working) << "frame " << frame;
            ASSERT_EQ(r.indices, expected_indices) << "frame " << frame;
            state.palette = r.working;
        }
        // Both outcomes must have been exercised for the comparison to mean much.
        EXPECT_GT(refused, 0);
        EXPECT_LT(refused, 30);
    }
}

// The -z survey's count: the distinct colours of a frame, 257 for any number
// past 256, through runs that the count skips 16 pixels at a time.
TEST(colour_count, counts_the_distinct_colours_and_caps_past_256)
{
    std::mt19937 random(99);
    std::vector<rgb> pool;
    for (int i = 0; i < 300; ++i)
        pool.push_back(rgb{uint8_t(i), uint8_t(random()), uint8_t(i >> 8)});
    for (const size_t span : {size_t(1), size_t(17), size_t(256), size_t(257), size_t(300)}) {
        SCOPED_TRACE(span);
        // Every colour of the span once in a long run, then runs of 1 to 40
        // of random ones among them, 97 pixels a row.
        std::vector<rgb> pixels;
        for (size_t c = 0; c < span; ++c)
            pixels.insert(pixels.end(), 1 + random() % 40, pool[c]);
        while (pixels.size() % 97 != 0 || pixels.size() < 4000)
            pixels.insert(pixels.end(), 1 + random() % 40, pool[random() % span]);
        const std::vector<uint8_t> bytes = rgb_pixels(pixels);
        const uint32_t height = uint32_t(pixels.size() / 97);
        EXPECT_EQ(colour_count(bytes.data(), 97, height, 97 * 3), span <= 256 ? span : 257u);
    }
}

std::vector<uint8_t> expand(const std::vector<uint8_t>& indices, uint32_t width, uint32_t height,
                            const std::vector<uint8_t>& palette)
{
    std::vector<uint8_t> out;
    palette_expand(indices.data(), width, height, width, palette.empty() ? nullptr : palette.data(),
                   uint32_t(palette.size()), out);
    return out;
}

TEST(palette_expand, looks_up_each_index)
{
    EXPECT_EQ(expand({1, 0}, 2, 1, {10, 20, 30, 40, 50, 60}), (std::vector<uint8_t>{40, 50, 60, 10, 20, 30}));
}

TEST(palette_expand, index_beyond_the_palette_is_black_without_reading_past_it)
{
    // The palette sits in a buffer of exactly its size, so a read past it
    // shows under the address sanitizer.
    EXPECT_EQ(expand({0, 2, 255, 1}, 2, 2, {10, 20, 30, 40, 50, 60}),
              (std::vector<uint8_t>{10, 20, 30, 0, 0, 0, 0, 0, 0, 40, 50, 60}));
    EXPECT_EQ(expand({0, 7}, 2, 1, {}), (std::vector<uint8_t>(6, 0)));
}

TEST(palette_expand, reads_rows_by_row_bytes)
{
    const std::vector<uint8_t> indices{1, 9, 0, 9};  // 1 pixel per row, 2 bytes apart
    std::vector<uint8_t> out;
    const std::vector<uint8_t> palette{1, 2, 3, 4, 5, 6};
    palette_expand(indices.data(), 1, 2, 2, palette.data(), uint32_t(palette.size()), out);
    EXPECT_EQ(out, (std::vector<uint8_t>{4, 5, 6, 1, 2, 3}));
}

}  // namespace
