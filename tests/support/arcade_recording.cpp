#include "tests/support/arcade_recording.h"

#include <algorithm>
#include <array>

namespace mngtest {

namespace {

using rgb = std::array<uint8_t, 3>;

constexpr rgb white = {255, 255, 255};
constexpr rgb green = {40, 200, 60};

// Late colour i (0 to 76): all distinct, none an early colour.
rgb late_colour(uint32_t i)
{
    return {uint8_t(60 + i * 2), uint8_t(250 - i * 3), uint8_t((i * 37 + 11) % 200 + 30)};
}

void put(test_frame& f, uint32_t x, uint32_t y, const rgb& c)
{
    if (x >= f.width || y >= f.height)
        return;
    uint8_t* p = &f.pixels[(size_t(y) * f.width + x) * 3];
    p[0] = c[0];
    p[1] = c[1];
    p[2] = c[2];
}

// A flickering object of 40 x 64 at (x0, y0) in look `look`: stripes and a
// frame whose pattern depends on the look; before the late colours it is
// white and green, after them each look has colours of its own from `base`.
void object_draw(test_frame& f, uint32_t x0, uint32_t y0, uint32_t look, bool late, uint32_t base)
{
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 40; ++x) {
            const bool edge = x < 2 || x >= 38 || y < 2 || y >= 62;
            const bool stripe = ((y + look * 5) / 4 + x / 10) % (look + 2) == 0;
            if (!edge && !stripe)
                continue;
            rgb c = edge ? white : green;
            if (late)
                c = late_colour(base + (edge ? look * 7 : (look * 7 + 1 + y / 8) % 36) % 36);
            put(f, x0 + x, y0 + y, c);
        }
}

// Position t of a bounce between lo and hi (inclusive) in steps of one.
uint32_t bounce(uint32_t t, uint32_t lo, uint32_t hi)
{
    const uint32_t span = hi - lo;
    const uint32_t p = t % (2 * span);
    return lo + (p <= span ? p : 2 * span - p);
}

}  // namespace

test_frame arcade_frame(const arcade_shape& shape, uint32_t k)
{
    if (shape.pan_frames != 0) {
        // The court as wide as the pan reaches, seen through the frame.
        arcade_shape court = shape;
        court.pan_frames = 0;
        court.width += shape.pan_frames * shape.pan_step;
        const test_frame whole = arcade_frame(court, k);
        const uint32_t steps = k < shape.pan_from ? 0 : std::min(k - shape.pan_from, shape.pan_frames);
        const size_t at = size_t(steps) * shape.pan_step * 3;
        test_frame f{shape.width, shape.height, 3, bytes(size_t(shape.width) * shape.height * 3, 0), {}};
        for (uint32_t y = 0; y < shape.height; ++y)
            std::copy_n(&whole.pixels[size_t(y) * court.width * 3 + at], size_t(shape.width) * 3,
                        &f.pixels[size_t(y) * shape.width * 3]);
        return f;
    }
    const uint32_t w = shape.width;
    const uint32_t h = shape.height;
    test_frame f{w, h, 3, bytes(size_t(w) * h * 3, 0), {}};
    const bool late = k >= shape.late_frame;
    if (shape.many_colours)
        for (uint32_t x = 0; x < w; ++x)
            for (uint32_t y = h - 4; y < h; ++y)
                put(f, x, y, {uint8_t(x % 300 / 2), uint8_t(x % 300 % 2 * 100 + y), 200});
    // The court's lines, top and bottom.
    for (uint32_t x = 0; x < w; ++x)
        for (uint32_t y : {4u, 5u, h - 6, h - 5})
            put(f, x, y, white);
    // Left object: three looks, right: four, one step every frame.
    object_draw(f, 8, h / 2 - 32, k % 3, late, 0);
    object_draw(f, w - 48, h / 2 - 32, k % 4, late, 36);
    // The score panel: a band of all 77 late colours, and a bar that grows
    // by a step every 128 frames.
    if (late) {
        const uint32_t x0 = w / 2 - 77;
        for (uint32_t i = 0; i < arcade_late_colours; ++i)
            for (uint32_t y = 12; y < 20; ++y) {
                put(f, x0 + 2 * i, y, late_colour(i));
                put(f, x0 + 2 * i + 1, y, late_colour(i));
            }
        const uint32_t bar = ((k - shape.late_frame) / 128 + 1) * 6;
        for (uint32_t x = 0; x < bar && x < 154; ++x)
            for (uint32_t y = 22; y < 26; ++y)
                put(f, x0 + x, y, white);
    }
    // The ball, 6 x 6, 4 pixels a frame across and 2 up or down, between the
    // objects and below the panel.
    const uint32_t bx = bounce(k, 14, (w - 120) / 4) * 4;
    const uint32_t by = bounce(k, 20, (h - 50) / 2) * 2;
    for (uint32_t y = 0; y < 6; ++y)
        for (uint32_t x = 0; x < 6; ++x)
            put(f, bx + x, by + y, late ? late_colour(76) : green);
    return f;
}

bytes arcade_file(const arcade_shape& shape)
{
    bytes file = cat({signature(), chunk("MHDR", mhdr_data(shape.width, shape.height, 60))});
    for (uint32_t k = 0; k < shape.frames; ++k) {
        const bytes group = png_group(arcade_frame(shape, k));
        file.insert(file.end(), group.begin(), group.end());
    }
    const bytes mend = chunk("MEND", {});
    file.insert(file.end(), mend.begin(), mend.end());
    return file;
}

}  // namespace mngtest
