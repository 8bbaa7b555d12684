// libmng 1.0.10 on sprites' looks stored once as small objects of their own
// and shown again by position, over object 1 as BACK's background image: what
// -z relies on before it shows a frame's sprites as stored looks beside the
// standing overlay. Such a frame has several layers, so it needs framing mode
// 4 (the background before the first layer of a subframe, the delay after the
// last), not mode 3 (a background before every layer).
#include <gtest/gtest.h>

#include <algorithm>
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

std::string shown(const std::vector<played_frame>& frames)
{
    std::ostringstream s;
    for (size_t i = 0; i < frames.size(); ++i)
        s << (i ? " " : "") << pixels_of(frames[i]);
    return s.str();
}

bytes palette_image(uint32_t w, const bytes& plte, const bytes& trns, const bytes& indices)
{
    return cat({chunk("IHDR", ihdr_data(w, 1, 3, 8)), chunk("PLTE", plte), trns.empty() ? bytes{} : chunk("tRNS", trns),
                chunk("IDAT", zlib_compress(packed_rows(indices, w, 1, 8))), objects::iend()});
}

}  // namespace

// A palette canvas of 6 x 1 (greys 0 to 50 as indices 0 to 5), object 1
// "abcdef" as the first frame, then BACK naming object 1. Object 20 is a look
// of 3 x 1 with a palette of its own (0 transparent, 1 grey 50, 2 grey 40);
// object 9 a standing object over the whole picture (0 transparent, k + 1 the
// canvas's k). In framing mode 4 each subframe starts from object 1, and its
// layers pile up:
//   1. the look defined at x 1, then object 9 defined: one picture.
//   2. MOVE of the look to x 2 and SHOW of it: object 1 shows again where it
//      was and under its transparent pixel; object 9, not named, is not drawn.
//   3. SHOW of the look alone (where it stands) and a delta on object 9.
//   4. The same look twice: SHOW, MOVE, SHOW draws it at both places.
// Each subframe is one frame of the default delay. Mode 4 has to be in force
// from the first frame on: a FRAM that takes mode 4 straight after a frame of
// mode 1 leaves that frame unshown, in libmng as in the player.
TEST(LibmngLayeredLooks, InFramingMode4StoredLooksAndTheStandingObjectPileUpOverTheBackgroundImage)
{
    using namespace mngtest::objects;
    const bytes plte = {0, 0, 0, 10, 10, 10, 20, 20, 20, 30, 30, 30, 40, 40, 40, 50, 50, 50};
    const bytes look_plte = {99, 99, 99, 50, 50, 50, 40, 40, 40};
    const bytes standing_plte = cat({{99, 99, 99}, plte});
    const bytes key = cat({defi(1, 0, 0, 0), palette_image(6, {}, {}, {0, 1, 2, 3, 4, 5})});
    const bytes back_image = chunk("BACK", cat({be16(0), be16(0), be16(0), {2}, be16(1), {0}}));
    const bytes next = chunk("FRAM", {});
    bytes layers = cat({defi(20, 0, 1, 0), palette_image(3, look_plte, {0}, {1, 0, 2})});
    layers = cat({layers, defi(9, 0, 0, 0), palette_image(6, standing_plte, {0}, {0, 0, 0, 0, 0, 1})});
    layers = cat({layers, next, move(20, 20, 0, 2, 0), show(20, 20, 0)});
    layers = cat({layers, next, show(20, 20, 0), dhdr(9, 4, 1, 1, 0, 0),
                  chunk("IDAT", zlib_compress(packed_rows({2}, 1, 1, 8))), iend()});
    layers = cat({layers, next, move(20, 20, 0, 0, 0), show(20, 20, 0), move(20, 20, 0, 3, 0), show(20, 20, 0), mend()});
    const std::string after_key = "afceea abfdef bbfdea fbefee";
    const struct {
        const char* name;
        bytes file;
        std::string want;
    } cases[] = {
        {"mode 4 from the first frame", cat({mhdr_file(6, 1), chunk("PLTE", plte), fram(4), key, back_image, next, layers}),
         "abcdef " + after_key},
        {"mode 4 taken after a frame of mode 1", cat({mhdr_file(6, 1), chunk("PLTE", plte), key, back_image, fram(4), layers}),
         after_key},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t frames = size_t(std::count(c.want.begin(), c.want.end(), ' ')) + 1;
        for (const auto mode : {libmng_mode::read_display, libmng_mode::read_then_display}) {
            SCOPED_TRACE(mode == libmng_mode::read_display ? "libmng" : "libmng, stored copy");
            const libmng_result r = libmng_play(c.file, mode);
            ASSERT_TRUE(r.ok) << r.error;
            EXPECT_EQ(shown(r.frames), c.want);
            ASSERT_EQ(r.spans.size(), frames);
            for (size_t i = 0; i + 1 < r.spans.size(); ++i)
                EXPECT_EQ(r.spans[i].length, 33u) << i;
        }
        const play_result p = play_mng(c.file);
        ASSERT_TRUE(p.ok) << p.error;
        EXPECT_EQ(shown(p.frames), c.want) << "test player";
    }
}

// Fewer chunks a frame where many looks stand: with each sprite's looks in a
// range of ids, SHOW mode 2 over every look draws the visible ones only (in
// id order, one layer each), SHOW modes 1 and 3 hide and reveal a look
// without drawing it, and a relative MOVE of a range moves all of a sprite's
// looks together. A canvas of 6 x 1 in mode 4 over object 1 "abcdef"; looks
// 20 and 21 of 1 x 1 (greys 50 and 40), 20 defined visible at x 0, 21
// defined hidden at x 0, and 30 (grey 30) visible at x 5.
//   1. the definitions: 20 and 30 drawn, not 21.
//   2. SHOW 20..30 mode 2: the same picture.
//   3. MOVE 20..21 by 2, SHOW 20 mode 1, SHOW 21 mode 3, SHOW 20..30 mode 2:
//      21 at x 2 and 30.
TEST(LibmngLayeredLooks, RangesOfLooksMovedTogetherAndShownByVisibility)
{
    using namespace mngtest::objects;
    const bytes plte = {0, 0, 0, 10, 10, 10, 20, 20, 20, 30, 30, 30, 40, 40, 40, 50, 50, 50};
    const auto look = [](uint16_t id, uint8_t hidden, int32_t x, uint8_t grey) {
        return cat({defi(id, hidden, x, 0), palette_image(1, {99, 99, 99, grey, grey, grey}, {0}, {1})});
    };
    bytes f = cat({mhdr_file(6, 1), chunk("PLTE", plte), fram(4), defi(1, 0, 0, 0),
                   palette_image(6, {}, {}, {0, 1, 2, 3, 4, 5})});
    f = cat({f, chunk("BACK", cat({be16(0), be16(0), be16(0), {2}, be16(1), {0}})), chunk("FRAM", {})});
    f = cat({f, look(20, 0, 0, 50), look(21, 1, 0, 40), look(30, 0, 5, 30)});
    f = cat({f, chunk("FRAM", {}), show(20, 30, 2)});
    f = cat({f, chunk("FRAM", {}), move(20, 21, 1, 2, 0), show(20, 20, 1), show(21, 21, 3), show(20, 30, 2), mend()});
    const std::string want = "abcdef fbcded fbcded abeded";
    for (const auto mode : {libmng_mode::read_display, libmng_mode::read_then_display}) {
        SCOPED_TRACE(mode == libmng_mode::read_display ? "libmng" : "libmng, stored copy");
        const libmng_result r = libmng_play(f, mode);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(shown(r.frames), want);
    }
    const play_result p = play_mng(f);
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(shown(p.frames), want) << "test player";
}
