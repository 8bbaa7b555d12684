// libmng 1.0.10 on deltas to a palette object with a transparent entry that
// stays defined over the whole picture: what -z's standing overlay relies on
// before it writes one. A delta frame of a block costs fewer chunks than an
// object defined anew (no DEFI, IHDR, PLTE, tRNS), and the object keeps its
// palette and transparency through the deltas.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/libmng_decode.h"
#include "tests/support/libmng_fixtures.h"
#include "tests/support/object_chunks.h"
#include "tests/support/test_player.h"

using namespace mngtest;

namespace {

// One letter per pixel: a for grey 0, b for 10, and so on.
std::string pixels_of(const played_frame& f)
{
    std::string s;
    for (size_t i = 0; i < f.rgb.size(); i += 3)
        s += char('a' + f.rgb[i] / 10);
    return s;
}

void expect_pictures(const bytes& f, const std::string& want)
{
    for (const auto mode : {libmng_mode::read_display, libmng_mode::read_then_display}) {
        const libmng_result r = libmng_play(f, mode);
        ASSERT_TRUE(r.ok) << r.error;
        std::ostringstream shown;
        for (size_t i = 0; i < r.frames.size(); ++i)
            shown << (i ? " " : "") << pixels_of(r.frames[i]);
        EXPECT_EQ(shown.str(), want) << (mode == libmng_mode::read_display ? "libmng" : "libmng, stored copy");
    }
    const play_result p = play_mng(f);
    ASSERT_TRUE(p.ok) << p.error;
    std::ostringstream shown;
    for (size_t i = 0; i < p.frames.size(); ++i)
        shown << (i ? " " : "") << pixels_of(p.frames[i]);
    EXPECT_EQ(shown.str(), want) << "test player";
}

bytes block(uint16_t id, uint32_t w, uint32_t x, uint32_t depth, const bytes& indices)
{
    using namespace mngtest::objects;
    return cat({dhdr(id, 4, w, 1, x, 0), chunk("IDAT", zlib_compress(packed_rows(indices, w, 1, depth))), iend()});
}

}  // namespace

// A palette canvas of 4 x 1 (greys 0 to 30 as indices 0 to 3, 8 bits). Object
// 9 covers it all, with a palette of its own one entry longer whose last
// entry (4) its tRNS makes transparent. Every delta on object 9 (block pixel
// replacement) draws all of object 9 again over the picture: its opaque
// pixels in their colours, the picture where it holds index 4. So an opaque
// pixel it keeps from before must be what the picture shows there, and
// writing index 4 over a pixel leaves the picture as it is there (it does
// not bring object 1 back). A delta on object 1 draws all of object 1 over
// object 9's pixels; the next delta on object 9 draws them again. A SHOW of
// object 9 draws it too, and the tRNS of object 9 does not leak to object 1.
TEST(LibmngTransparentDeltas, DeltaOnATransparentPaletteObjectDrawsAllOfItOverThePicture)
{
    using namespace mngtest::objects;
    const bytes plte = {0, 0, 0, 10, 10, 10, 20, 20, 20, 30, 30, 30};
    const bytes own = cat({plte, {99, 99, 99}});
    const auto image = [](uint32_t depth, const bytes& p, const bytes& trns, const bytes& indices) {
        return cat({chunk("IHDR", ihdr_data(4, 1, 3, uint8_t(depth))), chunk("PLTE", p),
                    trns.empty() ? bytes{} : chunk("tRNS", trns),
                    chunk("IDAT", zlib_compress(packed_rows(indices, 4, 1, depth))), iend()});
    };
    for (const uint32_t depth : {4u, 8u}) {
        SCOPED_TRACE(depth);
        bytes f = cat({mhdr_file(4, 1), chunk("PLTE", plte), defi(1, 0, 0, 0), image(depth, {}, {}, {0, 1, 2, 3})});
        f = cat({f, defi(9, 0, 0, 0), image(depth, own, {255, 255, 255, 255, 0}, {4, 3, 4, 4})});
        f = cat({f, block(9, 2, 2, depth, {0, 4})});
        f = cat({f, block(9, 1, 1, depth, {4})});
        f = cat({f, dhdr(1, 4, 1, 1, 3, 0), chunk("IDAT", zlib_compress(packed_rows({1}, 1, 1, depth))), iend()});
        f = cat({f, block(9, 1, 3, depth, {4})});
        f = cat({f, block(9, 1, 1, depth, {2})});
        f = cat({f, show(9, 9, 0), mend()});
        expect_pictures(f, "abcd adcd adad adad abcb abab acab acab");
    }
}

// The same object over a background layer: in framing mode 3 every layer is
// drawn over a fresh background, here the BACK image of object 1 (image
// mandatory, not tiled). So a delta on object 9 that makes a pixel
// transparent again shows object 1 there, not what was on screen: the
// background comes back without being coded. A FRAM back to mode 1 draws the
// next layers over the picture as it is (an object 2 over one pixel), and
// mode 3 again starts from object 1; a delta of block pixel addition adds to
// object 9's indices. Each layer is a frame of one tick.
TEST(LibmngTransparentDeltas, InFramingMode3TransparentPixelsShowTheBackgroundImage)
{
    using namespace mngtest::objects;
    const bytes plte = {0, 0, 0, 10, 10, 10, 20, 20, 20, 30, 30, 30};
    const bytes own = cat({{99, 99, 99}, plte});
    const auto image = [](uint32_t w, const bytes& p, const bytes& trns, const bytes& indices) {
        return cat({chunk("IHDR", ihdr_data(w, 1, 3, 8)), chunk("PLTE", p),
                    trns.empty() ? bytes{} : chunk("tRNS", trns),
                    chunk("IDAT", zlib_compress(packed_rows(indices, w, 1, 8))), iend()});
    };
    bytes f = cat({mhdr_file(4, 1), chunk("PLTE", plte), defi(1, 0, 0, 0), image(4, {}, {}, {0, 1, 2, 3})});
    f = cat({f, chunk("BACK", cat({be16(0), be16(0), be16(0), {2}, be16(1), {0}})), fram(3)});
    // Entry k + 1 of object 9 is the canvas's entry k; 0 is transparent.
    f = cat({f, defi(9, 0, 0, 0), image(4, own, {0}, {0, 4, 0, 0})});
    f = cat({f, block(9, 2, 1, 8, {0, 1})});
    f = cat({f, block(9, 1, 2, 8, {0})});
    f = cat({f, show(9, 9, 0)});
    f = cat({f, fram(1), defi(2, 0, 3, 0), image(1, {}, {}, {0})});
    f = cat({f, block(9, 1, 0, 8, {4})});
    f = cat({f, fram(3), block(9, 1, 0, 8, {4})});
    // Block pixel addition on object 9 adds to its indices, modulo 256.
    f = cat({f, dhdr(9, 1, 2, 1, 0, 0), chunk("IDAT", zlib_compress(packed_rows({254, 3}, 2, 1, 8))), iend(), mend()});
    const std::string want = "abcd adcd abad abcd abcd abca dbca dbcd bccd";
    expect_pictures(f, want);
    for (const auto mode : {libmng_mode::read_display, libmng_mode::read_then_display}) {
        const libmng_result r = libmng_play(f, mode);
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(r.spans.size(), 9u);
        for (size_t i = 0; i + 1 < r.spans.size(); ++i)
            EXPECT_EQ(r.spans[i].length, 33u) << i;
    }
}

// The same behaviours on an RGB canvas of 4 x 1 (greys 0 to 30), with
// object 9 an RGB object whose tRNS makes one colour (grey 99) transparent:
// the key stays the object's through deltas of block pixel replacement and
// addition, each delta draws all of object 9 again over the picture (mode 1)
// or over the BACK image of object 1 (mode 3), where the key shows object 1
// again.
TEST(LibmngTransparentDeltas, AnRgbObjectKeepsItsTransparentColourThroughDeltas)
{
    using namespace mngtest::objects;
    const auto rows = [](const bytes& greys) {
        bytes r = {0};
        for (const uint8_t g : greys)
            r.insert(r.end(), {g, g, g});
        return zlib_compress(r);
    };
    const auto image = [&](uint32_t w, bool keyed, const bytes& greys) {
        return cat({chunk("IHDR", ihdr_data(w, 1, 2, 8)), keyed ? chunk("tRNS", {0, 99, 0, 99, 0, 99}) : bytes{},
                    chunk("IDAT", rows(greys)), iend()});
    };
    const auto rgb_block = [&](uint16_t id, uint32_t x, const bytes& greys) {
        return cat({dhdr(id, 4, uint32_t(greys.size()), 1, x, 0), chunk("IDAT", rows(greys)), iend()});
    };
    const auto rgb_add = [&](uint16_t id, uint32_t x, const bytes& sums) {
        return cat({dhdr(id, 1, uint32_t(sums.size()), 1, x, 0), chunk("IDAT", rows(sums)), iend()});
    };
    const bytes start = cat({mhdr_file(4, 1), defi(1, 0, 0, 0), image(4, false, {0, 10, 20, 30})});
    struct {
        const char* what;
        bytes frames;
        const char* want;
    } const cases[] = {
        {"over the picture (mode 1)",
         cat({defi(9, 0, 0, 0), image(4, true, {99, 30, 99, 99}), rgb_block(9, 2, {0, 99}), rgb_block(9, 1, {99}),
              rgb_block(1, 3, {10}), rgb_block(9, 3, {99}), rgb_block(9, 1, {20}), show(9, 9, 0)}),
         "abcd adcd adad adad abcb abab acab acab"},
        {"over object 1 as the background image (mode 3)",
         cat({chunk("BACK", cat({be16(0), be16(0), be16(0), {2}, be16(1), {0}})), fram(3), defi(9, 0, 0, 0),
              image(4, true, {99, 30, 99, 99}), rgb_block(9, 1, {99, 0}), rgb_block(9, 2, {99}), show(9, 9, 0),
              fram(1), defi(2, 0, 3, 0), image(1, false, {0}), rgb_block(9, 0, {30}), fram(3),
              rgb_block(9, 0, {30})}),
         "abcd adcd abad abcd abcd abca dbca dbcd"},
        // Block pixel addition adds to each sample modulo 256; a sum that is
        // the tRNS colour is transparent, and adding 0 keeps a pixel.
        {"by block pixel addition (mode 3)",
         cat({chunk("BACK", cat({be16(0), be16(0), be16(0), {2}, be16(1), {0}})), fram(3), defi(9, 0, 0, 0),
              image(4, true, {99, 30, 99, 99}), rgb_add(9, 0, {177, 69}), rgb_add(9, 0, {0, 0, 0, 0}),
              rgb_add(9, 2, {157})}),
         "abcd adcd cbcd cbcd cbad"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expect_pictures(cat({start, c.frames, mend()}), c.want);
    }
}
