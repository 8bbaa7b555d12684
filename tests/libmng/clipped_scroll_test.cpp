// libmng 1.0.10 on a region that scrolls inside a still picture: the region
// as an image object of its own, taller than the window it is seen through,
// clipped to that window by its DEFI and moved by MOVE, so that a scroll
// codes neither the still bars around it nor the lines it still shows.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/libmng_decode.h"
#include "tests/support/libmng_fixtures.h"
#include "tests/support/object_chunks.h"
#include "tests/support/test_player.h"

using namespace mngtest;

namespace {

// One letter per pixel: a for grey 0, b for 10, c for 20, d for 30.
std::string pixels_of(const played_frame& f)
{
    std::string s;
    for (size_t i = 0; i < f.rgb.size(); i += 3)
        s += char('a' + f.rgb[i] / 10);
    return s;
}

// The pictures, rows split by '/'.
std::string timeline(const std::vector<played_frame>& frames, uint32_t width)
{
    std::ostringstream shown;
    for (size_t i = 0; i < frames.size(); ++i) {
        const std::string p = pixels_of(frames[i]);
        shown << (i ? " " : "");
        for (size_t at = 0; at < p.size(); at += width)
            shown << (at ? "/" : "") << p.substr(at, width);
    }
    return shown.str();
}

}  // namespace

// A 3x5 frame: a title row (d) and a status row (d) around a window of 3 rows
// on a page of 6 rows (page row r holds b in rows 0 to 2, c in rows 3 to 5, at
// x == r % 3; a elsewhere).
// Object 1 is the whole key frame; object 2 is the page, at (0, 1) and
// clipped by its DEFI to rows 1 to 3 of the frame. A MOVE of object 2 and a
// SHOW draw the page one row further on inside the window only: the clip
// stays on the frame where the DEFI put it while the object moves under it.
// A change of the status bar is a delta on object 1, which redraws all of it
// over the window; with framing mode 2 the SHOW of object 2 after it falls in
// the same frame, so no picture ever shows the old window.
TEST(LibmngClippedScroll, MovedObjectScrollsInsideItsClipOnly)
{
    using namespace mngtest::objects;
    const bytes plte = {0, 0, 0, 10, 10, 10, 20, 20, 20, 30, 30, 30};
    bytes page;
    for (uint32_t r = 0; r < 6; ++r)
        for (uint32_t x = 0; x < 3; ++x)
            page.push_back(uint8_t(x == r % 3 ? 1 + r / 3 : 0));
    const auto img = [](uint32_t w, uint32_t h, const bytes& ix) {
        return cat({chunk("IHDR", ihdr_data(w, h, 3, 2)), chunk("PLTE", {}),
                    chunk("IDAT", zlib_compress(packed_rows(ix, w, h, 2))), iend()});
    };
    const bytes key = cat({{3, 3, 3}, bytes(page.begin(), page.begin() + 9), {3, 3, 3}});
    // Framing mode 2: a frame ends at the next FRAM, whatever it draws.
    bytes f = cat({mhdr_file(3, 5), chunk("PLTE", plte), fram(2), defi(1, 0, 0, 0), img(3, 5, key)});
    // Object 2 drawn where object 1 shows the same: one picture.
    f = cat({f, defi_clip(2, 0, 1, 0, 3, 1, 4), img(3, 6, page)});
    f = cat({f, fram(2), move(2, 2, 0, 0, 0), show(2, 2, 0)});
    f = cat({f, fram(2), move(2, 2, 1, 0, -1), show(2, 2, 0)});
    // The status bar changes: object 1's delta, then object 2 over it again.
    f = cat({f, fram(2), chunk("DHDR", cat({be16(1), {1, 4}, be32(1), be32(1), be32(2), be32(4)})),
             chunk("IDAT", zlib_compress(packed_rows({1}, 1, 1, 2))), iend(), show(2, 2, 0)});
    f = cat({f, fram(2), move(2, 2, 1, 0, -1), show(2, 2, 0), mend()});

    const std::string want = "ddd/baa/aba/aab/ddd ddd/aba/aab/caa/ddd ddd/aab/caa/aca/ddd ddd/aab/caa/aca/ddb "
                             "ddd/caa/aca/aac/ddb";
    for (const auto mode : {libmng_mode::read_display, libmng_mode::read_then_display}) {
        const libmng_result r = libmng_play(f, mode);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(timeline(r.frames, 3), want);
        // A tick (33 ms) each; libmng gives the last picture its own 1 ms.
        ASSERT_EQ(r.spans.size(), 5u);
        for (size_t i = 0; i + 1 < r.spans.size(); ++i)
            EXPECT_EQ(r.spans[i].length, 33u) << i;
    }
    const play_result p = play_mng(f);
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(timeline(p.frames, 3), want);
    for (const played_frame& shown : p.frames)
        EXPECT_EQ(shown.duration_ticks, 1u);
}
