// libmng 1.0.10 on stored image objects shown again: minimal files that show
// what -z relies on before it writes them.
#include <gtest/gtest.h>

#include "tests/support/libmng_decode.h"
#include "tests/support/libmng_fixtures.h"

using namespace mngtest;
using namespace mngtest::fixture;

namespace {

// Packs one index per pixel into 2-bit PNG rows, leftmost pixel in the top bits: indices 1 and 2
// in a row of two give 1 << 6 | 2 << 4 = 0x60. Indices must stay below 4, or their bits run into
// the pixel to the left.
bytes packed2(const bytes& indices, uint32_t w, uint32_t h)
{
    const size_t row = (size_t(w) * 2 + 7) / 8;
    bytes out;
    for (uint32_t y = 0; y < h; ++y) {
        bytes packed(row, 0);
        for (uint32_t x = 0; x < w; ++x)
            packed[x / 4] |= uint8_t(indices[y * w + x] << (6 - 2 * (x % 4)));
        // Filter byte 0, so the packed bytes stand for themselves.
        out.push_back(0);
        out.insert(out.end(), packed.begin(), packed.end());
    }
    return out;
}

bytes defi_at(uint16_t id, int32_t x, int32_t y)
{
    return chunk("DEFI", cat({be16(id), {0, 1}, be32(uint32_t(x)), be32(uint32_t(y))}));
}

bytes image2(uint32_t w, uint32_t h, const bytes& indices, const bytes& plte)
{
    bytes out = chunk("IHDR", ihdr_data(w, h, 3, 2));
    if (!plte.empty() || plte.data() == nullptr)
        out = cat({out, chunk("PLTE", plte)});
    return cat({out, chunk("IDAT", zlib_compress(packed2(indices, w, h))), iend()});
}

// Turns a picture into letters by its red byte alone, which is enough because the test's palette
// is grey in steps of 10: 0, 10, 20 and 30 print as a, b, c and d.
std::string pixels_of(const played_frame& f)
{
    std::string s;
    for (size_t i = 0; i < f.rgb.size(); i += 3)
        s += char('a' + f.rgb[i] / 10);
    return s;
}

}  // namespace

TEST(LibmngStoredObjects, Explore)
{
    const bytes plte = {0, 0, 0, 10, 10, 10, 20, 20, 20, 30, 30, 30};
    const bytes key = bytes(12, 0);
    for (int variant = 0; variant < 3; ++variant) {
        bytes f = head(4, 3);
        bytes local;
        if (variant == 0)
            local = plte;  // every image its own PLTE
        else
            f = cat({f, chunk("PLTE", plte)});
        auto img = [&](uint32_t w, uint32_t h, const bytes& ix) {
            if (variant == 0)
                return image2(w, h, ix, plte);
            if (variant == 1) {  // no PLTE in the image
                bytes out = chunk("IHDR", ihdr_data(w, h, 3, 2));
                return cat({out, chunk("IDAT", zlib_compress(packed2(ix, w, h))), iend()});
            }
            bytes out = cat({chunk("IHDR", ihdr_data(w, h, 3, 2)), chunk("PLTE", {})});  // empty PLTE
            return cat({out, chunk("IDAT", zlib_compress(packed2(ix, w, h))), iend()});
        };
        f = cat({f, defi_short(), img(4, 3, key)});
        f = cat({f, defi_at(2, 1, 1), img(2, 1, {1, 2})});
        // Object 2 goes from (1, 1) to (2, 0), so its two pixels now cover the right half of the
        // top row.
        f = cat({f, chunk("MOVE", cat({be16(2), be16(2), {0}, be32(2), be32(0)})), chunk("SHOW", be16(2))});
        // Nothing changed since the last SHOW, so any picture this adds repeats the one before.
        f = cat({f, chunk("SHOW", be16(2))});
        f = cat({f, defi_at(3, 0, 2), img(1, 1, {3})});
        // The one-pixel block at (3, 2) is the bottom right corner of the 4x3 image, the only
        // image here large enough to hold it; its index becomes 2.
        f = cat({f, dhdr_block(4, 1, 1, 3, 2), chunk("IDAT", zlib_compress(packed2({2}, 1, 1))), iend()});
        f = cat({f, chunk("SHOW", cat({be16(2), be16(3)}))});
        f = cat({f, mend()});
        for (auto mode : {libmng_mode::read_display, libmng_mode::read_then_display}) {
            const libmng_result r = libmng_play(f, mode);
            std::printf("variant %d ok=%d %s:", variant, r.ok, r.error.c_str());
            for (size_t i = 0; i < r.frames.size(); ++i)
                std::printf(" %s+%u", pixels_of(r.frames[i]).c_str(), r.spans[i].length);
            std::printf("\n");
        }
    }
}
