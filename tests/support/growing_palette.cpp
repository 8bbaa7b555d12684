/*
 * Draws an animation whose frames depend only on the shape and the frame number, so nothing
 * carries over and frames can be made in any order. A frame is first drawn as palette slot
 * numbers, where later drawing covers earlier. It then becomes either a one-byte indexed image
 * with its palette or RGB looked up through that palette. The file builder strings these frames
 * together as complete images.
 */
#include "tests/support/growing_palette.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace mngtest {

namespace {

// Does no bounds check: the palette must already have room for the slot.
void colour_put(bytes& palette, uint32_t slot, uint8_t r, uint8_t g, uint8_t b)
{
    palette[size_t(slot) * 3] = r;
    palette[size_t(slot) * 3 + 1] = g;
    palette[size_t(slot) * 3 + 2] = b;
}

// The frame as slots of its palette, which may hold more than 256 entries on 24-bit.
struct slot_picture {
    uint32_t width;
    uint32_t height;
    std::vector<uint16_t> slots;
};

void put(slot_picture& f, uint32_t x, uint32_t y, uint32_t slot)
{
    // Clips at the right and bottom edges; a coordinate that wrapped below zero is huge, so it is
    // dropped too.
    if (x < f.width && y < f.height)
        f.slots[size_t(y) * f.width + x] = uint16_t(slot);
}

// Thing t in look `look`, 28 x 28 at (x0, y0): a ring of its first colour,
// and inside it stripes and a square whose places depend on the look, in its
// other colours over the background (two stripe colours in bands, more in
// diagonals).
void thing_draw(slot_picture& f, const growing_palette_shape& shape, uint32_t t, uint32_t look, uint32_t x0,
                uint32_t y0)
{
    const uint32_t n = shape.stripe_colours;
    // Must agree with the palette layout in growing_palette_frame: with two stripe colours, thing
    // 2 starts at slot 3 + 2 * 5 = 13.
    const uint32_t base = growing_palette_fixed + t * (3 + n);
    for (uint32_t y = 0; y < 28; ++y)
        for (uint32_t x = 0; x < 28; ++x) {
            const bool ring = x < 2 || x >= 26 || y < 2 || y >= 26;
            const bool stripe = (x + y + look * 3) % (4 + t % 3) == 0;
            // Looks run to 3 at most, so the square's columns go from 6-11 to 18-23 and stay
            // inside the ring.
            const bool square = x >= 6 + look * 4 && x < 12 + look * 4 && y >= 10 && y < 18;
            if (ring)
                put(f, x0 + x, y0 + y, base);
            else if (square)
                put(f, x0 + x, y0 + y, base + 1 + look % 2);
            else if (stripe)
                put(f, x0 + x, y0 + y, base + 3 + (n == 2 ? (y / 7) % 2 : (x + y / 7 * 5) % n));
        }
}

// Runs from lo to hi and back, one step per t: lo 2 and hi 5 give 2, 3, 4, 5, 4, 3, 2. Needs hi >
// lo, or the modulo divides by zero.
uint32_t bounce(uint32_t t, uint32_t lo, uint32_t hi)
{
    const uint32_t span = hi - lo;
    const uint32_t p = t % (2 * span);
    return lo + (p <= span ? p : 2 * span - p);
}

}  // namespace

test_frame growing_palette_frame(const growing_palette_shape& shape, uint32_t k)
{
    const uint32_t w = shape.width;
    const uint32_t h = shape.height;
    const uint32_t per_thing = 3 + shape.stripe_colours;
    // With appear_every 60, frame 59 has one thing and frame 60 two; 0 brings all at once.
    const uint32_t appeared =
        std::min(shape.things, shape.appear_every == 0 ? shape.things : k / shape.appear_every + 1);
    // Things whose life is over still count, so the palette never shrinks and slots keep their
    // meaning.
    const uint32_t entries = growing_palette_fixed + appeared * per_thing;
    bytes palette(size_t(entries) * 3, 0);
    slot_picture f{w, h, std::vector<uint16_t>(size_t(w) * h, 0)};
    colour_put(palette, 0, 16, 24, 48);
    const uint32_t lamp = shape.recolour_every == 0 ? 0 : k / shape.recolour_every % 4;
    colour_put(palette, growing_palette_lamp, uint8_t(200 - lamp * 40), uint8_t(60 + lamp * 50), 40);
    colour_put(palette, 2, 230, 230, 220);
    for (uint32_t t = 0; t < appeared; ++t)
        for (uint32_t c = 0; c < per_thing; ++c) {
            const uint32_t slot = growing_palette_fixed + t * per_thing + c;
            if (c < 5)
                colour_put(palette, slot, uint8_t(40 + t * 35 + c * 9), uint8_t(220 - t * 20 - c * 30),
                           uint8_t(60 + (t * 53 + c * 41) % 180));
            else
                colour_put(palette, slot, uint8_t(t * 20 + 10), uint8_t(c * 2 + 5), uint8_t(128 + t));
        }
    for (uint32_t y = 0; y < 12; ++y)
        for (uint32_t x = 0; x < 12; ++x)
            put(f, 4 + x, 4 + y, growing_palette_lamp);
    for (uint32_t x = 0; x < w; ++x)
        for (uint32_t y : {20u, h - 6})
            put(f, x, y, 2);
    // Things in a grid of three a row, each flickering at a pace of its own.
    for (uint32_t t = 0; t < appeared; ++t) {
        // With life 100 and appear_every 60, thing 1 shows in frames 60 to 159.
        if (shape.life != 0 && k >= t * shape.appear_every + shape.life)
            continue;
        const uint32_t looks = 3 + t % 2;
        const uint32_t look = k / (1 + t % 3) % looks;
        // At width 320 the columns start at 24, 146 and 268; rows alternate between 30 and 70, so
        // thing 6 lands on thing 0's place.
        thing_draw(f, shape, t, look, 24 + (t % 3) * (w - 76) / 2, 30 + (t / 3 % 2) * 40);
    }
    // The ball, 6 x 6, 4 pixels a frame across and 2 up or down, below the
    // things.
    const uint32_t by_lo = 30 + ((std::min(shape.things, 6u) + 2) / 3) * 40;
    const uint32_t bx = bounce(k, 2, (w - 16) / 4) * 4;
    // At height 200 with six things, the top edge moves between 110 and 186, which keeps the ball
    // above the line at row 194.
    const uint32_t by = by_lo + bounce(k, 0, (h - 14 - by_lo) / 2) * 2;
    for (uint32_t y = 0; y < 6; ++y)
        for (uint32_t x = 0; x < 6; ++x)
            put(f, bx + x, by + y, 2);
    // Slots are cut to one byte here, so an indexed frame can have at most 256 entries.
    if (!shape.rgb) {
        test_frame indexed{w, h, 1, bytes(f.slots.begin(), f.slots.end()), std::move(palette)};
        return indexed;
    }
    test_frame rgb{w, h, 3, bytes(size_t(w) * h * 3), {}};
    for (size_t i = 0; i < f.slots.size(); ++i)
        std::copy_n(palette.begin() + std::ptrdiff_t(f.slots[i]) * 3, 3, rgb.pixels.begin() + std::ptrdiff_t(i) * 3);
    return rgb;
}

// With zero frames the result is just the signature, MHDR and MEND.
bytes growing_palette_file(const growing_palette_shape& shape)
{
    bytes file = cat({signature(), chunk("MHDR", mhdr_data(shape.width, shape.height, 30))});
    for (uint32_t k = 0; k < shape.frames; ++k) {
        const bytes group = png_group(growing_palette_frame(shape, k));
        file.insert(file.end(), group.begin(), group.end());
    }
    const bytes mend = chunk("MEND", {});
    file.insert(file.end(), mend.begin(), mend.end());
    return file;
}

}  // namespace mngtest
