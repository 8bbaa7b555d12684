// Drawing on a 24-bit test frame for the generated recordings: pixels,
// filled rectangles, the mix of two colours by an integer weight, and the
// seeded random numbers that choose what a recording shows. Everything is
// integer arithmetic, so a seed gives the same bytes on every machine.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>

#include "tests/support/mng_builder.h"

namespace mngtest {

using rgb = std::array<uint8_t, 3>;

inline test_frame blank_frame(uint32_t w, uint32_t h, const rgb& c)
{
    test_frame f{w, h, 3, bytes(size_t(w) * h * 3), {}};
    for (size_t p = 0; p < f.pixels.size(); p += 3) {
        f.pixels[p] = c[0];
        f.pixels[p + 1] = c[1];
        f.pixels[p + 2] = c[2];
    }
    return f;
}

// Points outside the frame are left alone, so shapes may run over its edges.
inline void put(test_frame& f, int64_t x, int64_t y, const rgb& c)
{
    if (x < 0 || y < 0 || x >= int64_t(f.width) || y >= int64_t(f.height))
        return;
    uint8_t* p = &f.pixels[(size_t(y) * f.width + size_t(x)) * 3];
    p[0] = c[0];
    p[1] = c[1];
    p[2] = c[2];
}

inline rgb get(const test_frame& f, uint32_t x, uint32_t y)
{
    const uint8_t* p = &f.pixels[(size_t(y) * f.width + x) * 3];
    return {p[0], p[1], p[2]};
}

inline void fill_rect(test_frame& f, int64_t x0, int64_t y0, int64_t w, int64_t h, const rgb& c)
{
    for (int64_t y = y0; y < y0 + h; ++y)
        for (int64_t x = x0; x < x0 + w; ++x)
            put(f, x, y, c);
}

// A one-pixel outline just inside the rectangle.
inline void frame_rect(test_frame& f, int64_t x0, int64_t y0, int64_t w, int64_t h, const rgb& c)
{
    fill_rect(f, x0, y0, w, 1, c);
    fill_rect(f, x0, y0 + h - 1, w, 1, c);
    fill_rect(f, x0, y0, 1, h, c);
    fill_rect(f, x0 + w - 1, y0, 1, h, c);
}

// a and b mixed with b's weight w out of `of`, rounded to nearest.
inline rgb mix(const rgb& a, const rgb& b, uint32_t w, uint32_t of)
{
    rgb c;
    for (int i = 0; i < 3; ++i)
        c[size_t(i)] = uint8_t((uint32_t(a[size_t(i)]) * (of - w) + uint32_t(b[size_t(i)]) * w + of / 2) / of);
    return c;
}

// Copies a w x h block of `from` at (sx, sy) to (dx, dy) of `to`; the parts
// off either frame are left out.
inline void copy_rect(test_frame& to, int64_t dx, int64_t dy, const test_frame& from, int64_t sx, int64_t sy,
                      int64_t w, int64_t h)
{
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x)
            if (sx + x >= 0 && sy + y >= 0 && sx + x < int64_t(from.width) && sy + y < int64_t(from.height))
                put(to, dx + x, dy + y, get(from, uint32_t(sx + x), uint32_t(sy + y)));
}

// Darkens a rectangle towards black by w out of `of`: a drop shadow.
inline void shade_rect(test_frame& f, int64_t x0, int64_t y0, int64_t w, int64_t h, uint32_t weight, uint32_t of)
{
    for (int64_t y = std::max<int64_t>(y0, 0); y < std::min<int64_t>(y0 + h, f.height); ++y)
        for (int64_t x = std::max<int64_t>(x0, 0); x < std::min<int64_t>(x0 + w, f.width); ++x)
            put(f, x, y, mix(get(f, uint32_t(x), uint32_t(y)), {0, 0, 0}, weight, of));
}


// splitmix64: small, fast, and the same sequence everywhere for a seed.
struct seeded_random {
    uint64_t state;
};

inline uint64_t next_random(seeded_random& r)
{
    uint64_t z = (r.state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// A number from lo to hi, both included.
inline uint32_t random_in(seeded_random& r, uint32_t lo, uint32_t hi)
{
    return lo + uint32_t(next_random(r) % (uint64_t(hi) - lo + 1));
}

// A hash of a point and a seed, for textures that are a function of place.
inline uint32_t point_hash(uint32_t x, uint32_t y, uint32_t seed)
{
    uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return h ^ (h >> 15);
}

// The arrow of a mouse pointer, 12 x 19, its tip at (x, y): black outline,
// white inside, the rest left as it was.
inline void draw_pointer(test_frame& f, int64_t x, int64_t y)
{
    static constexpr const char* arrow[19] = {
        "X...........", "XX..........", "XoX.........", "XooX........", "XoooX.......",
        "XooooX......", "XoooooX.....", "XooooooX....", "XoooooooX...", "XooooooooX..",
        "XoooooooooX.", "XooooooXXXXX", "XoooXooX....", "XooXXooX....", "XoX.XooX....",
        "XX...XooX...", "X....XooX...", "......XooX..", "......XXX...",
    };
    for (int64_t r = 0; r < 19; ++r)
        for (int64_t c = 0; c < 12; ++c) {
            const char d = arrow[r][c];
            if (d != '.')
                put(f, x + c, y + r, d == 'X' ? rgb{0, 0, 0} : rgb{255, 255, 255});
        }
}

}  // namespace mngtest
