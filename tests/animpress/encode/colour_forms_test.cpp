// A change box as a palette object over the picture: which index or entry is
// the transparent one, the palette and tRNS that go with it, and the bits per
// index, on boxes of one row whose unchanged pixels are marked.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "animpress/encode/colour_forms.h"

namespace {

using bytes = std::vector<uint8_t>;

// The rows' indices back from their packing: filter byte 0, then w indices
// of `depth` bits, the first in the high bits.
bytes unpacked(const palette_overlay& o, uint32_t w)
{
    bytes out;
    if (o.rows.empty() || o.rows[0] != 0)
        return out;
    for (uint32_t x = 0; x < w; ++x) {
        const size_t bit = size_t(x) * o.depth;
        out.push_back(uint8_t(o.rows[1 + bit / 8] >> (8 - o.depth - bit % 8) & ((1u << o.depth) - 1)));
    }
    return out;
}

// One row of indices: `now` over `before`.
palette_overlay index_overlay(const bytes& before, const bytes& now, uint32_t depth, const bytes& palette)
{
    const box_over_screen b{now.data(), now.size(), before.data(), before.size(), 0, 0, uint32_t(now.size()), 1};
    palette_overlay o;
    EXPECT_EQ(index_overlay_make(b, depth, palette.data(), uint32_t(palette.size() / 3), o), 0);
    return o;
}

bytes greys(uint32_t n)
{
    bytes p;
    for (uint32_t i = 0; i < n; ++i)
        p.insert(p.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
    return p;
}

}  // namespace

TEST(ColourForms, IndexOverlayTakesTheLowestIndexNoChangedPixelHas)
{
    struct index_case {
        const char* what;
        bytes before, now;
        uint32_t depth, entries;
        uint32_t want_depth;
        bytes want_indices, want_trns;
        size_t want_palette_entries;  // 0: the top-level PLTE
    };
    const std::vector<index_case> cases = {
        // Index 0 is free though the unchanged pixels hold it: a one-byte tRNS.
        {"index 0 free", {0, 0, 1, 2}, {0, 3, 1, 2}, 2, 4, 2, {0, 3, 0, 0}, {0}, 0},
        {"index 2 free", {5, 5, 5, 5}, {0, 1, 5, 3}, 4, 6, 4, {0, 1, 2, 3}, {255, 255, 0}, 0},
        // Every entry taken: one more, in a palette of its own, at more bits
        // than the canvas when its index needs them.
        {"every entry of 4 taken", {3, 3, 3, 0, 1}, {0, 1, 2, 3, 1}, 2, 4, 4, {0, 1, 2, 3, 4},
         {255, 255, 255, 255, 0}, 5},
        {"every entry of 2 taken at 1 bit", {1, 0, 0, 1}, {0, 1, 1, 1}, 1, 2, 2, {0, 1, 1, 2}, {255, 255, 0}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bytes palette = greys(c.entries);
        const palette_overlay o = index_overlay(c.before, c.now, c.depth, palette);
        EXPECT_EQ(o.depth, c.want_depth);
        EXPECT_EQ(unpacked(o, uint32_t(c.now.size())), c.want_indices);
        EXPECT_EQ(o.trns, c.want_trns);
        EXPECT_EQ(o.palette.size(), c.want_palette_entries * 3);
        // A palette of its own starts with the canvas's.
        if (!o.palette.empty()) {
            EXPECT_TRUE(std::equal(palette.begin(), palette.end(), o.palette.begin()));
        }
    }
    // All 256 indices changed to: no such form.
    bytes before(256, 0), now(256);
    for (uint32_t i = 0; i < 256; ++i)
        now[i] = uint8_t(i), before[i] = uint8_t(i + 1);
    EXPECT_TRUE(index_overlay(before, now, 8, greys(256)).rows.empty());
}

TEST(ColourForms, RgbOverlayHasThePaletteOfTheChangedColoursAtTheFewestBits)
{
    struct rgb_case {
        const char* what;
        uint32_t colours;    // changed pixels, each its own colour
        uint32_t unchanged;  // pixels after them that stay as they were
        uint32_t want_depth;
        bool want_trns;
    };
    const std::vector<rgb_case> cases = {
        {"one colour, no pixel unchanged", 1, 0, 1, false},
        {"one colour and the picture", 1, 3, 1, true},
        {"three colours and the picture", 3, 1, 2, true},
        {"four colours and the picture", 4, 1, 4, true},
        {"sixteen colours", 16, 0, 4, false},
        {"255 colours and the picture", 255, 1, 8, true},
        {"256 colours", 256, 0, 8, false},
        {"257 colours", 257, 0, 0, false},
        {"256 colours and the picture", 256, 1, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t w = c.colours + c.unchanged;
        // The picture below is a colour no changed pixel has.
        bytes before;
        for (uint32_t x = 0; x < w; ++x)
            before.insert(before.end(), {3, 200, 9});
        bytes now = before;
        // Greys, brightest first, so that the palette's order (by
        // brightness) shows; the 257th a dark red.
        for (uint32_t x = 0; x < c.colours; ++x) {
            const uint8_t v = uint8_t(x < 256 ? 255 - x : 0);
            now[x * 3] = x < 256 ? v : 1;
            now[x * 3 + 1] = v;
            now[x * 3 + 2] = v;
        }
        const box_over_screen b{now.data(), now.size(), before.data(), before.size(), 0, 0, w, 1};
        palette_overlay o;
        ASSERT_EQ(rgb_overlay_make(b, o), 0);
        if (c.want_depth == 0) {
            EXPECT_TRUE(o.rows.empty());
            continue;
        }
        EXPECT_EQ(o.depth, c.want_depth);
        EXPECT_EQ(o.trns, c.want_trns ? bytes{0} : bytes{});
        const uint32_t first = c.want_trns ? 1 : 0;
        ASSERT_EQ(o.palette.size(), size_t(c.colours + first) * 3);
        // Every pixel shows its own colour through the palette, the
        // unchanged ones entry 0.
        const bytes indices = unpacked(o, w);
        ASSERT_EQ(indices.size(), w);
        for (uint32_t x = 0; x < w; ++x) {
            if (x >= c.colours) {
                EXPECT_EQ(indices[x], 0) << x;
                continue;
            }
            ASSERT_GE(indices[x], first) << x;
            EXPECT_TRUE(std::equal(now.begin() + x * 3, now.begin() + x * 3 + 3, o.palette.begin() + indices[x] * 3))
                << x;
        }
        // The darkest changed colour is the first opaque entry.
        if (c.colours > 1) {
            EXPECT_EQ(indices[c.colours - 1], first);
        }
    }
}
