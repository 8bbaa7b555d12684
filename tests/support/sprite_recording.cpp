/*
 * Draws palette images of sprites moving over a generated landscape and strings them together into
 * one MNG file. The still background is painted from the shape alone; frame_on copies it and works
 * out every sprite's place and look from the frame number, so no state passes from one frame to
 * the next. The draw functions write palette slots through put_index, which cuts off what falls
 * outside the picture. The slot constants tie the palette to the painters, so a range that moves
 * or grows has to fit both.
 */
#include "tests/support/sprite_recording.h"

#include <algorithm>
#include <cstdlib>

#include "tests/support/frame_paint.h"

namespace mngtest {

namespace {

// Palette slots.
constexpr uint8_t sky = 0;           // 24 shades, darkest at the top
constexpr uint8_t cloud = 24;        // 4
constexpr uint8_t far_hill = 28;     // 8
constexpr uint8_t near_hill = 36;    // 12
constexpr uint8_t mortar = 48;       // then 15 bricks' shades
constexpr uint8_t grass = 64;        // 8
constexpr uint8_t walker_a = 96;     // each sprite 8 colours from here
constexpr uint8_t walker_b = 104;
constexpr uint8_t bird = 112;
constexpr uint8_t ball = 120;
constexpr uint8_t coin = 128;
constexpr uint8_t drifter = 136;

bytes palette()
{
    // Slots 72 to 95, between the grass and the first walker, are not set below and stay black.
    // The last slot written is drifter + 7 = 143, which just fits sprite_palette_size; a further
    // range needs a larger size, or set writes past the end.
    bytes p(size_t(sprite_palette_size) * 3, 0);
    auto set = [&](uint32_t i, const rgb& c) {
        p[i * 3] = c[0];
        p[i * 3 + 1] = c[1];
        p[i * 3 + 2] = c[2];
    };
    for (uint32_t i = 0; i < 24; ++i)
        set(sky + i, mix({40, 70, 160}, {190, 220, 250}, i, 23));
    for (uint32_t i = 0; i < 4; ++i)
        set(cloud + i, mix({255, 255, 255}, {170, 180, 200}, i, 3));
    for (uint32_t i = 0; i < 8; ++i)
        set(far_hill + i, mix({90, 140, 150}, {60, 100, 120}, i, 7));
    for (uint32_t i = 0; i < 12; ++i)
        set(near_hill + i, mix({70, 170, 60}, {30, 100, 40}, i, 11));
    set(mortar, {90, 80, 70});
    // Starts at 1 because slot 48 is the mortar itself; i - 1 then runs from 0 to 14 over the 15
    // brick shades.
    for (uint32_t i = 1; i < 16; ++i)
        set(mortar + i, mix({180, 90, 50}, {120, 60, 40}, i - 1, 14));
    for (uint32_t i = 0; i < 8; ++i)
        set(grass + i, mix({110, 200, 70}, {50, 130, 40}, i, 7));
    // Walkers: skin, hair, shirt, shirt's shadow, trousers, shoes, eye, outline.
    const rgb shirts[2][2] = {{{220, 40, 40}, {150, 20, 30}}, {{40, 90, 220}, {20, 50, 150}}};
    // Both walkers keep their eight colours in the same order, so draw_walker needs only the first
    // slot to dress either one.
    for (uint32_t w = 0; w < 2; ++w) {
        const uint32_t b = w == 0 ? walker_a : walker_b;
        set(b, {240, 190, 150});
        set(b + 1, w == 0 ? rgb{90, 50, 20} : rgb{230, 200, 80});
        set(b + 2, shirts[w][0]);
        set(b + 3, shirts[w][1]);
        set(b + 4, w == 0 ? rgb{50, 60, 120} : rgb{70, 70, 70});
        set(b + 5, {40, 30, 20});
        set(b + 6, {10, 10, 10});
        set(b + 7, {20, 20, 30});
    }
    // The order within these tables matters, since the draw functions pick colours by offset:
    // balls[1] is the stripe, balls[2] the stripe in shade.
    const rgb birds[8] = {{60, 60, 70}, {100, 100, 120}, {240, 180, 40}, {255, 255, 255},
                          {20, 20, 20}, {140, 140, 160}, {80, 80, 95}, {30, 30, 40}};
    const rgb balls[8] = {{250, 250, 250}, {230, 60, 160}, {160, 30, 110}, {255, 210, 240},
                          {40, 10, 30}, {200, 200, 210}, {120, 20, 80}, {250, 140, 200}};
    const rgb coins[8] = {{255, 220, 60}, {230, 170, 20}, {170, 110, 10}, {255, 250, 200},
                          {90, 60, 10}, {250, 200, 40}, {200, 140, 20}, {255, 240, 140}};
    for (uint32_t i = 0; i < 8; ++i) {
        set(bird + i, birds[i]);
        set(ball + i, balls[i]);
        set(coin + i, coins[i]);
        set(drifter + i, mix({255, 255, 255}, {200, 205, 225}, i, 7));
    }
    return p;
}

void put_index(test_frame& f, int64_t x, int64_t y, uint8_t i)
{
    // Sprites hang over the edges as they come and go. Comparing in signed 64 bits makes a
    // negative x fail here instead of turning into a huge index.
    if (x >= 0 && y >= 0 && x < int64_t(f.width) && y < int64_t(f.height))
        f.pixels[size_t(y) * f.width + size_t(x)] = i;
}

// A bump of height h and half width w at c: a parabola, zero beyond.
int64_t bump(int64_t x, int64_t c, int64_t w, int64_t h)
{
    const int64_t d = x - c;
    // Multiplies before dividing, or the integer quotient would be 0 nearly everywhere. With w =
    // 90 and h = 40, d = 45 gives 40 * 6075 / 8100 = 30.
    return std::abs(d) >= w ? 0 : h * (w * w - d * d) / (w * w);
}

bool in_ellipse(int64_t x, int64_t y, int64_t cx, int64_t cy, int64_t rx, int64_t ry)
{
    const int64_t dx = x - cx, dy = y - cy;
    // The ellipse equation multiplied out, so it needs no division and a radius of 0 still gives
    // an answer. Points on the edge count as inside.
    return dx * dx * ry * ry + dy * dy * rx * rx <= rx * rx * ry * ry;
}

test_frame background(const sprite_shape& shape)
{
    const int64_t w = shape.width, h = shape.height;
    const int64_t ground = h * 23 / 30;  // 230 of 300
    test_frame f{shape.width, shape.height, 1, bytes(size_t(w * h), 0), palette()};
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x) {
            const uint32_t noise = point_hash(uint32_t(x), uint32_t(y), 5) % 4;
            // At 400 x 300 the ground is at 230, the far hills peak at row 115 (x = 240) and the
            // near ones at row 170 (x = 160).
            const int64_t far_top = ground - 60 - std::max({bump(x, w / 5, 90, 40), bump(x, w * 3 / 5, 120, 55),
                                                            bump(x, w, 80, 30)});
            const int64_t near_top = ground - 20 - std::max(bump(x, w * 2 / 5, 110, 40), bump(x, w * 9 / 10, 70, 25));
            uint8_t i;
            // The tests run from front to back, and the first that matches decides the pixel, so
            // nearer ground hides what lies behind it.
            if (y >= ground + 4) {
                // Bricks of 16 x 8, every other row offset by half a brick.
                const int64_t row = (y - ground - 4) / 8, bx = (x + (row % 2) * 8) / 16;
                // The joint is the top row and left column of each 16 x 8 cell. The brick's hash
                // gives 0 to 11 for the whole brick and noise adds 0 to 3 a pixel, so the slots
                // stay within 49 to 63.
                const bool joint = (y - ground - 4) % 8 == 0 || (x + (row % 2) * 8) % 16 == 0;
                i = joint ? mortar
                          : uint8_t(mortar + 1 + (point_hash(uint32_t(bx), uint32_t(row), 9) % 12 + noise) % 15);
            } else if (y >= ground)
                i = uint8_t(grass + (y - ground) * 2 + noise % 2);
            else if (y >= near_top)
                i = uint8_t(near_hill + std::min<int64_t>(11, (y - near_top) / 6 + noise / 2));
            else if (y >= far_top)
                i = uint8_t(far_hill + std::min<int64_t>(7, (y - far_top) / 8 + noise / 3));
            else {
                // Here 0 <= y < far_top, so the divisor is above zero. In the clouds below, a
                // later ellipse paints over an earlier one, and the shade runs from 0 in its top
                // row to 3 in its bottom one: with c[3] = 10, 20 * 4 / 21 = 3.
                i = uint8_t(sky + std::min<int64_t>(23, y * 24 / far_top));
                // Still clouds, lighter at the top.
                for (const auto& c : {std::array<int64_t, 4>{w / 6, 40, 30, 10}, {w / 6 + 24, 34, 22, 12},
                                      {w * 2 / 3, 60, 40, 11}, {w * 2 / 3 - 28, 64, 24, 8}})
                    if (in_ellipse(x, y, c[0], c[1], c[2], c[3]))
                        i = uint8_t(cloud + std::clamp<int64_t>((y - c[1] + c[3]) * 4 / (2 * c[3] + 1), 0, 3));
            }
            f.pixels[size_t(y * w + x)] = i;
        }
    return f;
}

// A walker of 16 x 24 at (x, y), facing right or left, in step `look` of 4.
void draw_walker(test_frame& f, int64_t x0, int64_t y0, uint8_t b, uint32_t look, bool left)
{
    // Mirrors within the 16 px width (x = 13 becomes 2), so the shapes below are written for
    // facing right only.
    auto at = [&](int64_t x, int64_t y, uint8_t c) { put_index(f, x0 + (left ? 15 - x : x), y0 + y, c); };
    for (int64_t y = 0; y < 9; ++y)  // the head
        for (int64_t x = 3; x < 13; ++x)
            if (in_ellipse(x, y, 8, 4, 4, 4))
                at(x, y, y < 3 ? uint8_t(b + 1) : b);
    at(10, 4, uint8_t(b + 6));
    for (int64_t y = 9; y < 16; ++y)  // the shirt and arms
        for (int64_t x = 3; x < 13; ++x)
            at(x, y, x < 5 || y == 15 ? uint8_t(b + 3) : uint8_t(b + 2));
    // Steps 1 and 3 spread the legs alike; swing tells them apart by moving a hand and a leg one
    // pixel.
    const int64_t swing = look == 1 ? 2 : look == 3 ? -2 : 0;
    at(13, 10 + (swing > 0 ? 1 : 0), b);
    at(2, 10 + (swing < 0 ? 1 : 0), b);
    for (int64_t y = 16; y < 22; ++y) {  // the legs, apart in steps 1 and 3
        // In steps 1 and 3 this gives 0, 1, 1, 2, 2, 3 from hip to ankle; the shoes' spread of 3
        // has to match the last row.
        const int64_t spread = (look % 2) * (y - 15) / 2;
        for (int64_t x = 0; x < 3; ++x) {
            at(5 + x - spread + (swing > 0 ? 1 : 0), y, uint8_t(b + 4));
            at(9 + x + spread - (swing < 0 ? 1 : 0), y, uint8_t(b + 4));
        }
    }
    const int64_t spread = look % 2 * 3;
    for (int64_t x = 0; x < 4; ++x)
        for (int64_t y = 22; y < 24; ++y) {
            at(4 + x - spread, y, uint8_t(b + 5));
            at(9 + x + spread, y, uint8_t(b + 5));
        }
}

// A bird of 16 x 12, wings up (look 0) or down (look 1).
void draw_bird(test_frame& f, int64_t x0, int64_t y0, uint32_t look, bool left)
{
    auto at = [&](int64_t x, int64_t y, uint8_t c) { put_index(f, x0 + (left ? 15 - x : x), y0 + y, c); };
    for (int64_t y = 4; y < 10; ++y)
        for (int64_t x = 2; x < 14; ++x)
            if (in_ellipse(x, y, 8, 7, 6, 3))
                at(x, y, y < 6 ? uint8_t(bird + 1) : bird);
    at(14, 6, uint8_t(bird + 2));
    at(15, 7, uint8_t(bird + 2));
    at(11, 6, uint8_t(bird + 4));
    for (int64_t i = 0; i < 6; ++i) {
        // As i goes from 0 to 5 the wing climbs from row 5 to row 1, or drops from row 6 to row
        // 10.
        const int64_t y = look == 0 ? 5 - i * 5 / 6 : 6 + i * 5 / 6;
        at(5 + i, y, uint8_t(bird + 5));
        at(5 + i, y + (look == 0 ? 1 : -1), uint8_t(bird + 6));
    }
}

// A ball of 12 x 12 whose stripe turns through 4 looks.
void draw_ball(test_frame& f, int64_t x0, int64_t y0, uint32_t look)
{
    for (int64_t y = 0; y < 12; ++y)
        for (int64_t x = 0; x < 12; ++x) {
            // Doubled coordinates put pixel centres on odd numbers and the middle, 12, between
            // pixels 5 and 6, so an even width comes out symmetrical.
            if (!in_ellipse(2 * x + 1, 2 * y + 1, 12, 12, 11, 11))
                continue;
            // Diagonal bands 3 wide in x + y, one in four striped. Each look shifts them by one
            // band: look 0 stripes the sums 12 to 14, look 1 the sums 9 to 11, and after four
            // looks the pattern repeats.
            uint8_t c = (x + y + int64_t(look) * 3) / 3 % 4 == 0 ? uint8_t(ball + 1) : ball;
            if (!in_ellipse(2 * x + 1, 2 * y + 1, 12, 12, 9, 9))
                c = uint8_t(ball + 4);
            else if (x + y > 15)
                c = c == ball ? uint8_t(ball + 5) : uint8_t(ball + 2);
            else if (x < 5 && y < 5 && x + y > 3)
                c = uint8_t(ball + 3);
            put_index(f, x0 + x, y0 + y, c);
        }
}

// A coin of 10 x 14 spinning: 10, 6, 2 and 6 px wide.
void draw_coin(test_frame& f, int64_t x0, int64_t y0, uint32_t look)
{
    const int64_t half = look == 0 ? 5 : look == 2 ? 1 : 3;
    for (int64_t y = 0; y < 14; ++y)
        for (int64_t x = 5 - half; x < 5 + half; ++x) {
            if (!in_ellipse(2 * x + 1, 2 * y + 1, 10, 14, 2 * half, 14))
                continue;
            uint8_t c = coin;
            // In look 2 the inner radius is 0 and no odd coordinate meets the centre line, so the
            // 2 px coin is all rim.
            if (!in_ellipse(2 * x + 1, 2 * y + 1, 10, 14, 2 * half - 2, 12))
                c = uint8_t(coin + 2);
            else if (x < 5 && y < 5)
                c = uint8_t(coin + 3);
            else if (look == 0 && x == 5 && y > 3 && y < 10)
                c = uint8_t(coin + 1);
            put_index(f, x0 + x, y0 + y, c);
        }
}

// A cloud of 40 x 18 that drifts in front of the still ones.
void draw_drifter(test_frame& f, int64_t x0, int64_t y0)
{
    for (int64_t y = 0; y < 18; ++y)
        for (int64_t x = 0; x < 40; ++x)
            if (in_ellipse(x, y, 14, 10, 13, 8) || in_ellipse(x, y, 27, 8, 12, 8) || in_ellipse(x, y, 20, 12, 18, 6))
                put_index(f, x0 + x, y0 + y, uint8_t(drifter + y * 8 / 18));
}

// Position t of a back-and-forth between lo and hi in steps of one.
int64_t bounce(int64_t t, int64_t lo, int64_t hi)
{
    // bounce(t, 0, 3) runs 0, 1, 2, 3, 2, 1 and repeats. It needs hi above lo, or the modulus is
    // zero, and a t that is not negative.
    const int64_t span = hi - lo, p = t % (2 * span);
    return lo + (p <= span ? p : 2 * span - p);
}

test_frame frame_on(const test_frame& still, const sprite_shape& shape, uint32_t k)
{
    // Works on a copy, so the caller can use the still picture again. The order of the draws below
    // is depth, the drifting cloud at the back and the ball in front. The walkers' range needs a
    // width above 24.
    test_frame f = still;
    const int64_t w = shape.width, h = shape.height, t = k;
    const int64_t ground = h * 23 / 30;
    draw_drifter(f, w - 20 - (t / 3) % (w + 40), 22);
    // Two birds crossing the sky, rising and falling.
    const int64_t b1 = (t * 3) % (w + 40) - 20;
    draw_bird(f, b1, 50 + bounce(t, 0, 24), uint32_t(t / 5 % 2), false);
    // Wrapping at w + 40 takes the 16 px bird wholly out of sight before it comes back. At w = 400
    // it starts at x = 220.
    const int64_t b2 = w + 20 - (t * 2 + w / 2) % (w + 40);
    draw_bird(f, b2, 90 + bounce(t + 9, 0, 16), uint32_t((t + 2) / 4 % 2), true);
    // A coin floating up and down, spinning.
    draw_coin(f, w * 3 / 4, ground - 80 + bounce(t / 4, 0, 3), uint32_t(t / 6 % 4));
    // Two walkers on the grass, one a pixel a frame, one two, turning at the edges.
    const int64_t wa = bounce(t, 4, w - 20);
    // The last argument repeats bounce's own phase, so it has to change along with the bounds
    // above. At w = 400 the walker turns left at t = 376, where x = 380. The offset of 22 sets the
    // shoes in the first two rows of grass.
    draw_walker(f, wa, ground - 22, walker_a, uint32_t(t / 4 % 4), t % (2 * (w - 24)) >= w - 24);
    const int64_t wb = bounce(t * 2 + w, 4, w - 20);
    draw_walker(f, wb, ground - 22, walker_b, uint32_t(t / 3 % 4), (t * 2 + w) % (2 * (w - 24)) >= w - 24);
    // A ball bouncing across: 2 px a frame sideways, a hop every 40 frames.
    const int64_t hop = t % 40;
    // The hop's height is 0 on landing and 20 * 20 / 4 = 100 px halfway through.
    draw_ball(f, bounce(t * 2, 0, w - 12), ground - 10 - hop * (40 - hop) / 4, uint32_t(t / 2 % 4));
    return f;
}

}  // namespace

test_frame sprite_frame(const sprite_shape& shape, uint32_t k)
{
    return frame_on(background(shape), shape, k);
}

bytes sprite_file(const sprite_shape& shape)
{
    // Painted once and shared by all frames, where sprite_frame paints it again on every call.
    const test_frame still = background(shape);
    bytes file = cat({signature(), chunk("MHDR", mhdr_data(shape.width, shape.height, 30))});
    for (uint32_t k = 0; k < shape.frames; ++k) {
        const bytes group = png_group(frame_on(still, shape, k));
        file.insert(file.end(), group.begin(), group.end());
    }
    // MEND closes the file after the last frame; with no frames the file is just signature, MHDR
    // and MEND.
    const bytes mend = chunk("MEND", {});
    file.insert(file.end(), mend.begin(), mend.end());
    return file;
}

}  // namespace mngtest
