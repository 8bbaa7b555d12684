// Chunks of MNG files with several image objects, framing modes and delays,
// for the tests that play one small file in libmng and in the player.
#pragma once
#include <cstdint>

#include "tests/support/mng_builder.h"

namespace mngtest::objects {

inline bytes mhdr_file(uint32_t w, uint32_t h, uint32_t ticks = 30)
{
    return cat({signature(), chunk("MHDR", mhdr_data(w, h, ticks, 0x267))});
}

// FRAM with a framing mode and, when `change` is 1 or 2, a new delay (for the
// next subframe only, or as the new default too).
inline bytes fram(uint8_t mode, uint8_t change = 0, uint32_t delay = 0)
{
    if (change == 0)
        return chunk("FRAM", {mode});
    return chunk("FRAM", cat({{mode, 0, change, 0, 0, 0}, be32(delay)}));
}

inline bytes fram_clip(uint8_t mode, uint8_t change, uint8_t relative, int32_t l, int32_t r, int32_t t, int32_t b)
{
    return chunk("FRAM", cat({{mode, 0, 0, 0, change, 0, relative}, be32(uint32_t(l)), be32(uint32_t(r)),
                              be32(uint32_t(t)), be32(uint32_t(b))}));
}

inline bytes defi(uint16_t id, uint8_t do_not_show, int32_t x, int32_t y)
{
    return chunk("DEFI", cat({be16(id), {do_not_show, 1}, be32(uint32_t(x)), be32(uint32_t(y))}));
}

inline bytes defi_clip(uint16_t id, int32_t x, int32_t y, int32_t l, int32_t r, int32_t t, int32_t b)
{
    return chunk("DEFI", cat({be16(id), {0, 1}, be32(uint32_t(x)), be32(uint32_t(y)), be32(uint32_t(l)),
                              be32(uint32_t(r)), be32(uint32_t(t)), be32(uint32_t(b))}));
}

inline bytes move(uint16_t first, uint16_t last, uint8_t relative, int32_t x, int32_t y)
{
    return chunk("MOVE", cat({be16(first), be16(last), {relative}, be32(uint32_t(x)), be32(uint32_t(y))}));
}

inline bytes show(uint16_t first, uint16_t last, uint8_t mode)
{
    return chunk("SHOW", cat({be16(first), be16(last), {mode}}));
}

inline bytes clon(uint16_t source, uint16_t clone, uint8_t type, uint8_t do_not_show, int32_t x, int32_t y)
{
    return chunk("CLON", cat({be16(source), be16(clone), {type, do_not_show, 1, 0}, be32(uint32_t(x)),
                              be32(uint32_t(y))}));
}

inline bytes back(uint16_t r, uint16_t g, uint16_t b, uint8_t mandatory)
{
    return chunk("BACK", cat({be16(r), be16(g), be16(b), {mandatory}}));
}

inline bytes dhdr(uint16_t id, uint8_t type, uint32_t w, uint32_t h, uint32_t x, uint32_t y)
{
    return chunk("DHDR", cat({be16(id), {1, type}, be32(w), be32(h), be32(x), be32(y)}));
}

inline bytes dhdr_same(uint16_t id)
{
    return chunk("DHDR", cat({be16(id), {1, 7}}));
}

inline bytes iend()
{
    return chunk("IEND", {});
}

inline bytes mend()
{
    return chunk("MEND", {});
}

// An image of any colour type and depth from its filtered rows (each led by
// its filter byte), with chunks between IHDR and IDAT.
inline bytes png_rows(uint32_t w, uint32_t h, uint8_t colour, uint8_t depth, const bytes& rows,
                      std::initializer_list<bytes> before_idat = {})
{
    bytes out = chunk("IHDR", ihdr_data(w, h, colour, depth));
    for (const bytes& c : before_idat)
        out = cat({out, c});
    return cat({out, chunk("IDAT", zlib_compress(rows)), iend()});
}

// A 1 x 1 RGB image of one colour.
inline bytes dot(uint8_t r, uint8_t g, uint8_t b)
{
    return png_rows(1, 1, 2, 8, {0, r, g, b});
}

// A w x 1 RGB image of one colour.
inline bytes bar(uint32_t w, uint8_t r, uint8_t g, uint8_t b)
{
    bytes rows(size_t(w) * 3 + 1, 0);
    for (size_t i = 0; i < w; ++i) {
        rows[1 + 3 * i] = r;
        rows[2 + 3 * i] = g;
        rows[3 + 3 * i] = b;
    }
    return png_rows(w, 1, 2, 8, rows);
}

// The filtered rows of an Adam7-interlaced image of one sample per channel
// byte (samples below 8 bits packed here): its seven passes one after the
// other, each row led by `filter` (0 or 2, Up, which needs no neighbour).
inline bytes adam7_rows(const bytes& samples, uint32_t w, uint32_t h, uint32_t channels, uint32_t depth, uint8_t filter)
{
    static const uint32_t grid[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                        {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    bytes out;
    for (const auto& g : grid) {
        bytes prev;
        for (uint32_t y = g[1]; y < h; y += g[3]) {
            bytes row;
            uint32_t bits = 0, acc = 0;
            for (uint32_t x = g[0]; x < w; x += g[2])
                for (uint32_t c = 0; c < channels; ++c) {
                    acc = (acc << depth) | samples[(size_t(y) * w + x) * channels + c];
                    bits += depth;
                    if (bits == 8) {
                        row.push_back(uint8_t(acc));
                        bits = acc = 0;
                    }
                }
            if (bits != 0)
                row.push_back(uint8_t(acc << (8 - bits)));
            if (row.empty())
                break;
            out.push_back(filter);
            for (size_t i = 0; i < row.size(); ++i)
                out.push_back(uint8_t(row[i] - (filter == 2 && !prev.empty() ? prev[i] : 0)));
            prev = row;
        }
    }
    return out;
}

// An Adam7-interlaced image from the rows adam7_rows makes.
inline bytes interlaced(uint32_t w, uint32_t h, uint8_t colour, uint8_t depth, const bytes& rows, const bytes& plte = {})
{
    return cat({chunk("IHDR", ihdr_data(w, h, colour, depth, 0, 0, 1)), plte, chunk("IDAT", zlib_compress(rows)),
                iend()});
}

}  // namespace mngtest::objects
