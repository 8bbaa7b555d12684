// libmng 1.0.10 on palette objects with transparent entries drawn over the
// picture: minimal files that show what -z's one-time objects rely on before
// it writes them, on palette canvases (the canvas's palette, one index made
// transparent) and on RGB canvases (a palette of the box's own colours).
#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/libmng_decode.h"
#include "tests/support/libmng_fixtures.h"
#include "tests/support/test_player.h"

using namespace mngtest;
using namespace mngtest::fixture;

namespace {

bytes defi_at(uint16_t id, int32_t x, int32_t y)
{
    return chunk("DEFI", cat({be16(id), {0, 1}, be32(uint32_t(x)), be32(uint32_t(y))}));
}

// A palette object of w x 1 indices at `depth` bits, its PLTE (empty: the
// top-level one) and tRNS (none when empty) as given.
bytes palette_object(uint32_t w, uint32_t depth, const bytes& plte, const bytes& trns, const bytes& indices)
{
    return cat({chunk("IHDR", ihdr_data(w, 1, 3, uint8_t(depth))), chunk("PLTE", plte),
                trns.empty() ? bytes{} : chunk("tRNS", trns),
                chunk("IDAT", zlib_compress(packed_rows(indices, w, 1, depth))), iend()});
}

// One letter per pixel: a for grey 0, b for 10, and so on.
std::string pixels_of(const played_frame& f)
{
    std::string s;
    for (size_t i = 0; i < f.rgb.size(); i += 3)
        s += char('a' + f.rgb[i] / 10);
    return s;
}

// Every frame's pixels as libmng shows them in both modes, and as the test
// player does; a failure names who differs.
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

}  // namespace

// A palette canvas (4x1, greys 0 to 30 as indices 0 to 3, 2 bits): a one-time
// object that takes the top-level PLTE through an empty one and makes one
// index transparent with its own tRNS (opaque entries before it, those after
// it opaque too) leaves the picture showing there; the next object of the
// same id, without tRNS, is opaque again; one with a palette of its own whose
// extra last entry is the transparent one, at more bits than the canvas, too,
// and leaves the top-level PLTE in force for the next; a delta on object 1
// still covers every drawing.
TEST(LibmngTransparentObjects, PaletteObjectOverAPaletteCanvasShowsThePictureAtItsTransparentIndex)
{
    const bytes plte = {0, 0, 0, 10, 10, 10, 20, 20, 20, 30, 30, 30};
    bytes f = cat({head(4, 1), defi_short(), palette_object(4, 2, plte, {}, {0, 1, 2, 3}), chunk("PLTE", plte)});
    // Index 1 transparent: 3, 1, 3 over b c d.
    f = cat({f, defi_at(2, 1, 0), palette_object(3, 2, {}, {255, 0}, {3, 1, 3})});
    // Index 0 transparent, 8 bits: 0, 2 over a d.
    f = cat({f, defi_at(2, 0, 0), palette_object(4, 8, {}, {0}, {0, 0, 0, 2})});
    // No tRNS: index 1 is grey 10.
    f = cat({f, defi_at(2, 0, 0), palette_object(1, 2, {}, {}, {1})});
    // Every entry taken: a palette of its own, one entry longer, the last
    // one transparent, at 4 bits. Its colours are not the top-level ones
    // here, to show whose are drawn.
    const bytes longer = {90, 90, 90, 80, 80, 80, 70, 70, 70, 60, 60, 60, 0, 0, 0};
    f = cat({f, defi_at(2, 0, 0), palette_object(4, 4, longer, {255, 255, 255, 255, 0}, {3, 4, 0, 4})});
    // After it, an empty PLTE is the top-level one again, without its tRNS.
    f = cat({f, defi_at(2, 0, 0), palette_object(1, 2, {}, {}, {1})});
    f = cat({f, dhdr_block(4, 1, 1, 2, 0), chunk("IDAT", zlib_compress(packed_rows({0}, 1, 1, 2))), iend(), mend()});
    expect_pictures(f, "abcd adcd adcc bdcc gdjc bdjc abad");
}

// An RGB canvas (4x1, greys 0 to 30): a palette object of its own PLTE at
// 1, 2, 4 or 8 bits whose entry 0 a one-byte tRNS makes transparent is drawn
// over the picture exactly: its other entries in their colours, the picture
// where it has entry 0.
TEST(LibmngTransparentObjects, PaletteObjectOverAnRgbCanvasShowsThePictureAtEntryZero)
{
    const test_frame key{4, 1, 3, {0, 0, 0, 10, 10, 10, 20, 20, 20, 30, 30, 30}, {}};
    for (const uint32_t depth : {1u, 2u, 4u, 8u}) {
        SCOPED_TRACE(depth);
        // Entry 0 is a colour the picture has (grey 20): transparency, not
        // the colour, decides what shows.
        bytes plte = {20, 20, 20, 70, 70, 70};
        bytes indices = {1, 0, 1, 0};
        std::string want = "abcd hbhd";
        if (depth >= 2) {
            plte.insert(plte.end(), {50, 50, 50, 90, 90, 90});
            indices = {3, 0, 2, 1};
            want = "abcd jbfh";
        }
        const bytes f = cat({head(4, 1), defi_short(), png_group(key), defi_at(2, 0, 0),
                             palette_object(4, depth, plte, {0}, indices), mend()});
        expect_pictures(f, want);
    }
}
