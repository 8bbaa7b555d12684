// Hand-made delta-PNG files whose every frame is known, shared by the tests of
// the test player and of the libmng decoder: each step is written out as the
// object it leaves behind, and frames are drawn from those objects here.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tests/support/mng_builder.h"
#include "tests/support/test_player.h"

namespace mngtest::fixture {

inline bytes defi(int32_t x, int32_t y)
{
    return chunk("DEFI", cat({{0, 1, 0, 1}, be32(uint32_t(x)), be32(uint32_t(y))}));
}

inline bytes defi_short()
{
    return chunk("DEFI", {0, 1, 0, 1});
}

inline bytes move(uint8_t type, int32_t x, int32_t y)
{
    return chunk("MOVE", cat({{0, 1, 0, 1, type}, be32(uint32_t(x)), be32(uint32_t(y))}));
}

inline bytes dhdr_block(uint8_t delta_type, uint32_t w, uint32_t h, uint32_t x, uint32_t y)
{
    return chunk("DHDR", cat({{0, 1, 1, delta_type}, be32(w), be32(h), be32(x), be32(y)}));
}

inline bytes dhdr_whole(uint32_t w, uint32_t h)
{
    return chunk("DHDR", cat({{0, 1, 1, 0}, be32(w), be32(h)}));
}

inline bytes dhdr_no_change()
{
    return chunk("DHDR", {0, 1, 1, 7});
}

inline uint8_t paeth_predictor(uint8_t a, uint8_t b, uint8_t c)
{
    const int p = int(a) + int(b) - int(c);
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
}

// Rows of w * pixel_size bytes, each led by its filter byte and filtered with
// that PNG filter (0 None, 1 Sub, 2 Up, 3 Average, 4 Paeth). filter 5 cycles
// through all five from row to row.
inline bytes filtered_rows(const bytes& block, uint32_t w, uint32_t h, uint32_t pixel_size, uint8_t filter)
{
    const size_t row = size_t(w) * pixel_size;
    bytes out;
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t f = filter == 5 ? uint8_t(y % 5) : filter;
        out.push_back(f);
        const uint8_t* cur = &block[y * row];
        const uint8_t* prev = y ? cur - row : nullptr;
        for (size_t i = 0; i < row; ++i) {
            const uint8_t a = i >= pixel_size ? cur[i - pixel_size] : 0;
            const uint8_t b = prev ? prev[i] : 0;
            const uint8_t c = prev && i >= pixel_size ? prev[i - pixel_size] : 0;
            const uint8_t predicted = f == 1 ? a : f == 2 ? b : f == 3 ? uint8_t((a + b) / 2)
                                    : f == 4 ? paeth_predictor(a, b, c) : 0;
            out.push_back(uint8_t(cur[i] - predicted));
        }
    }
    return out;
}

// The IDAT of a block (rows of w * pixel_size bytes), filtered as above.
inline bytes idat_rows(const bytes& block, uint32_t w, uint32_t h, uint32_t pixel_size, uint8_t filter = 0)
{
    return chunk("IDAT", zlib_compress(filtered_rows(block, w, h, pixel_size, filter)));
}

inline bytes iend()
{
    return chunk("IEND", {});
}

inline bytes head(uint32_t w, uint32_t h, uint32_t profile = 0x267)
{
    return cat({signature(), chunk("MHDR", mhdr_data(w, h, 30, profile))});
}

inline bytes mend()
{
    return chunk("MEND", {});
}

// What a player shows for an object at (ox, oy) in a w x h frame.
inline std::vector<uint8_t> render(const test_frame& object, int32_t ox, int32_t oy, uint32_t w, uint32_t h)
{
    std::vector<uint8_t> rgb(size_t(w) * h * 3, 0);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const int64_t sx = int64_t(x) - ox, sy = int64_t(y) - oy;
            if (sx < 0 || sy < 0 || sx >= int64_t(object.width) || sy >= int64_t(object.height))
                continue;
            const size_t at = size_t(sy) * object.width + size_t(sx);
            for (int c = 0; c < 3; ++c)
                rgb[(size_t(y) * w + x) * 3 + size_t(c)] =
                    object.pixel_size == 3 ? object.pixels[at * 3 + size_t(c)]
                                           : object.palette[size_t(object.pixels[at]) * 3 + size_t(c)];
        }
    return rgb;
}

struct known_file {
    bytes file;
    std::vector<std::vector<uint8_t>> frames;  // expected RGB of each displayed frame
};

// Frame 4x3, palette object 6x3 that starts at (-1, 0) and always covers the
// frame (libmng does not clear what an object uncovers). One frame per step:
// key frame, block addition, block replacement, PPLT alone, MOVE (add),
// PLTE with a block replacement, MOVE (replace) with no change.
inline known_file palette_deltas()
{
    const uint32_t fw = 4, fh = 3;
    test_frame obj{6, 3, 1, {0, 1, 2, 3, 0, 1,  //
                             1, 2, 3, 0, 1, 2,  //
                             2, 3, 0, 1, 2, 3},
                   {10, 10, 10, 200, 0, 0, 0, 200, 0, 0, 0, 200, 50, 60, 70, 90, 90, 0, 0, 90, 90, 255, 255, 255}};
    known_file k;
    k.file = cat({head(fw, fh), defi(-1, 0), chunk("IHDR", ihdr_data(6, 3, 3)), chunk("PLTE", obj.palette),
                  chunk("IDAT", zlib_compress(raw_rows(obj))), iend()});
    k.frames.push_back(render(obj, -1, 0, fw, fh));

    // Block addition at (2, 1), 3 x 2: add 1, 2, 3 to each row (mod 256, so
    // 255-style wrap is tested by the RGB file).
    k.file = cat({k.file, dhdr_block(1, 3, 2, 2, 1), idat_rows({1, 2, 3, 4, 4, 4}, 3, 2, 1), iend()});
    obj.pixels = {0, 1, 2, 3, 0, 1,  //
                  1, 2, 4, 2, 4, 2,  //
                  2, 3, 4, 5, 6, 3};
    k.frames.push_back(render(obj, -1, 0, fw, fh));

    // Block replacement at (1, 0), 2 x 1.
    k.file = cat({k.file, dhdr_block(4, 2, 1, 1, 0), idat_rows({7, 6}, 2, 1, 1), iend()});
    obj.pixels[1] = 7;
    obj.pixels[2] = 6;
    k.frames.push_back(render(obj, -1, 0, fw, fh));

    // Palette only: entries 2 and 3 and entry 6 replaced.
    k.file = cat({k.file, dhdr_no_change(),
                  chunk("PPLT", {0, 2, 3, 1, 2, 3, 4, 5, 6, 6, 6, 9, 8, 7}), iend()});
    obj.palette[6] = 1, obj.palette[7] = 2, obj.palette[8] = 3;
    obj.palette[9] = 4, obj.palette[10] = 5, obj.palette[11] = 6;
    obj.palette[18] = 9, obj.palette[19] = 8, obj.palette[20] = 7;
    k.frames.push_back(render(obj, -1, 0, fw, fh));

    // Move by (-1, 0): the object now stands at (-2, 0).
    k.file = cat({k.file, move(1, -1, 0), dhdr_no_change(), iend()});
    k.frames.push_back(render(obj, -2, 0, fw, fh));

    // A whole new palette (8 entries) and a block replacement in one delta.
    const bytes plte = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6, 7, 7, 7};
    k.file = cat({k.file, dhdr_block(4, 1, 1, 5, 2), chunk("PLTE", plte), idat_rows({0}, 1, 1, 1), iend()});
    obj.palette = plte;
    obj.pixels[17] = 0;
    k.frames.push_back(render(obj, -2, 0, fw, fh));

    // Move to (0, 0) outright.
    k.file = cat({k.file, move(0, 0, 0), dhdr_no_change(), iend(), mend()});
    k.frames.push_back(render(obj, 0, 0, fw, fh));
    return k;
}

// Frame 3x2, RGB object of the frame's size at (0, 0): key frame, block
// addition that wraps past 255, whole-frame block replacement (type 4), no
// change. `filter` is the row filter of every delta IDAT (5: all five, cycling).
inline known_file rgb_deltas(uint8_t filter = 0)
{
    const uint32_t fw = 3, fh = 2;
    test_frame obj{3, 2, 3, {10, 20, 30, 40, 50, 60, 70, 80, 90,  //
                             250, 251, 252, 1, 2, 3, 4, 5, 6},
                   {}};
    known_file k;
    k.file = cat({head(fw, fh), defi_short(), png_group(obj)});
    k.frames.push_back(render(obj, 0, 0, fw, fh));

    k.file = cat({k.file, dhdr_block(1, 2, 2, 1, 0),
                  idat_rows({1, 1, 1, 255, 0, 10, 9, 8, 7, 100, 200, 0}, 2, 2, 3, filter), iend()});
    obj.pixels = {10, 20, 30, 41, 51, 61, 69, 80, 100,  //
                  250, 251, 252, 10, 10, 10, 104, 205, 6};
    k.frames.push_back(render(obj, 0, 0, fw, fh));

    const bytes whole = {1, 2, 3, 4, 5, 6, 7, 8, 9, 200, 100, 0, 13, 14, 15, 16, 17, 18};
    k.file = cat({k.file, dhdr_block(4, 3, 2, 0, 0), idat_rows(whole, 3, 2, 3, filter), iend()});
    obj.pixels = whole;
    k.frames.push_back(render(obj, 0, 0, fw, fh));

    k.file = cat({k.file, dhdr_no_change(), iend(), mend()});
    k.frames.push_back(render(obj, 0, 0, fw, fh));
    return k;
}

}  // namespace mngtest::fixture
