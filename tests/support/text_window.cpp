/*
 * Builds scrolling test frames by computing every pixel from its position, with no stored page or
 * random state. The frame loop picks title bar, status bar, scrollbar or text by position, and
 * text pixels add the scroll offset before asking for ink. Glyph shapes come from hashing page
 * coordinates, so they move intact with their line.
 */
#include "tests/support/text_window.h"

namespace mngtest {

namespace {

uint32_t mix(uint32_t a, uint32_t b, uint32_t c)
{
    uint32_t h = a * 0x9e3779b1u ^ b * 0x85ebca77u ^ c * 0xc2b2ae3du;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    return h ^ (h >> 12);
}

// How much ink covers page pixel (x, y): 0 to 3, anti-aliased glyphs of 5 x 9
// cells in lines of varying length.
uint32_t ink(uint32_t x, uint32_t y, uint32_t pitch)
{
    const uint32_t line = y / pitch, row = y % pitch;
    // Centres the 9 glyph rows in the line: pitch 19 gives top 5, so rows 5 to 13 can hold ink.
    const uint32_t top = pitch > 12 ? (pitch - 9) / 2 : 1;
    if (row < top || row >= top + 9 || x < 4)
        return 0;
    const uint32_t column = (x - 4) / 7, cell_x = (x - 4) % 7;
    const uint32_t length = 6 + mix(line, 0, 1) % 30;
    if (column >= length || cell_x >= 5 || mix(line, column, 2) % 6 == 0)  // a space
        return 0;
    return mix(line * 64 + column, cell_x, row - top) % 4 == 0 ? 0 : mix(line, column, cell_x * 16 + row) % 3 + 1;
}

}  // namespace

std::vector<test_frame> text_window_frames(const text_window& w, const std::vector<uint32_t>& offsets)
{
    const uint32_t title = w.chrome ? 12 : 0, status = w.chrome ? 10 : 0, bar = w.chrome ? 8 : 0;
    // Unsigned, so with chrome the height must be at least 22.
    const uint32_t text_rows = w.height - title - status;
    std::vector<test_frame> frames;
    for (const uint32_t offset : offsets) {
        // The thumb drops one row per four scrolled and wraps before leaving its track: at height
        // 120 with chrome, offset 40 puts it at 12 + 40 / 4 % 78 = 22.
        const uint32_t thumb = title + offset / 4 % (text_rows > 20 ? text_rows - 20 : 1);
        test_frame f{w.width, w.height, 3, bytes(size_t(w.width) * w.height * 3), {}};
        for (uint32_t y = 0; y < w.height; ++y)
            for (uint32_t x = 0; x < w.width; ++x) {
                uint8_t* p = &f.pixels[(size_t(y) * w.width + x) * 3];
                uint32_t r, g, b;
                if (y < title) {
                    r = 40 + y * 6, g = 60 + y * 5, b = 150;
                } else if (y >= w.height - status) {
                    r = g = b = (x / 9) % 4 == 0 ? 150 : 205;
                } else if (x >= w.width - bar) {
                    r = g = b = y >= thumb && y < thumb + 20 ? 120 : 232;
                } else {
                    const uint32_t level = ink(x, y - title + offset, w.line_pitch);
                    // Level 3, the heaviest, gives 210 on dark and 15 on light, so the value stays
                    // within a byte.
                    const uint32_t v = w.dark ? level * 70 : 255 - level * 80;
                    r = v, g = v, b = w.dark ? v : v / 2 + 120;
                }
                p[0] = uint8_t(r), p[1] = uint8_t(g), p[2] = uint8_t(b);
            }
        // The pointer, over the text.
        if (w.chrome)
            for (uint32_t dy = 0; dy < 10 && 40 + dy < w.height; ++dy)
                for (uint32_t dx = 0; dx <= dy / 2 && 60 + dx < w.width; ++dx) {
                    uint8_t* p = &f.pixels[(size_t(40 + dy) * w.width + 60 + dx) * 3];
                    p[0] = p[1] = p[2] = dx == dy / 2 ? 0 : 255;
                }
        frames.push_back(std::move(f));
    }
    return frames;
}

}  // namespace mngtest
