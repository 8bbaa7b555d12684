// libmng 1.0.10 on stored image objects shown again: minimal files that show
// what the box dictionary of -z relies on before it writes it.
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

// One letter per pixel: a for grey 0, b for 10, c for 20, d for 30.
std::string pixels_of(const played_frame& f)
{
    std::string s;
    for (size_t i = 0; i < f.rgb.size(); i += 3)
        s += char('a' + f.rgb[i] / 10);
    return s;
}

// libmng's pictures of `f` in `mode`, each as its pixels and its span in ticks.
std::string libmng_timeline(const bytes& f, libmng_mode mode)
{
    const libmng_result r = libmng_play(f, mode);
    if (!r.ok)
        return "error: " + r.error;
    std::ostringstream shown;
    for (size_t i = 0; i < r.frames.size(); ++i)
        shown << (i ? " " : "") << pixels_of(r.frames[i]) << '+' << r.spans[i].length;
    return shown.str();
}

}  // namespace

// 4x3 frame, 2-bit objects: the key frame (object 1, all index 0), then:
// a new visible object 2 at (1, 1) is drawn over the picture; MOVE of 2 to
// (2, 0) and SHOW draw it there and leave the first drawing; SHOW again is a
// frame of the same picture; DEFI of id 2 once more replaces object 2 (at
// (0, 2) now); a delta on object 1 redraws all of object 1, covering every
// drawing; a FRAM delay before a SHOW lengthens that frame. An empty PLTE in
// an object takes the top-level PLTE; every object may carry its own instead.
TEST(LibmngStoredObjects, ShownOverThePictureUntilObjectOneIsRedrawn)
{
    const bytes plte = {0, 0, 0, 10, 10, 10, 20, 20, 20, 30, 30, 30};
    for (const bool global : {true, false}) {
        SCOPED_TRACE(global ? "top-level PLTE" : "a PLTE in every object");
        auto img = [&](uint32_t w, uint32_t h, const bytes& ix) {
            return cat({chunk("IHDR", ihdr_data(w, h, 3, 2)), chunk("PLTE", global ? bytes{} : plte),
                        chunk("IDAT", zlib_compress(packed_rows(ix, w, h, 2))), iend()});
        };
        bytes f = head(4, 3);
        f = cat({f, global ? chunk("PLTE", plte) : bytes{}, defi_short(), img(4, 3, bytes(12, 0))});
        f = cat({f, defi_at(2, 1, 1), img(2, 1, {1, 2})});
        f = cat({f, chunk("MOVE", cat({be16(2), be16(2), {0}, be32(2), be32(0)})), chunk("SHOW", be16(2))});
        f = cat({f, chunk("FRAM", {0, 0, 1, 0, 0, 0, 0, 0, 0, 3}), chunk("SHOW", be16(2)), chunk("FRAM", {})});
        f = cat({f, defi_at(2, 0, 2), img(1, 1, {3})});
        f = cat({f, dhdr_block(4, 1, 1, 3, 2), chunk("IDAT", zlib_compress(packed_rows({2}, 1, 1, 2))), iend()});
        f = cat({f, chunk("SHOW", be16(2)), mend()});
        for (const auto mode : {libmng_mode::read_display, libmng_mode::read_then_display})
            EXPECT_EQ(libmng_timeline(f, mode), "aaaaaaaaaaaa+33 aaaaabcaaaaa+33 aabcabcaaaaa+33 aabcabcaaaaa+100 "
                                                "aabcabcadaaa+33 aaaaaaaaaaac+33 aaaaaaaadaac+1");
    }
}

// An object of colour type 3 with no PLTE at all is refused, top-level PLTE or not.
TEST(LibmngStoredObjects, AnObjectWithoutPlteIsRefused)
{
    const bytes plte = {0, 0, 0, 10, 10, 10, 20, 20, 20, 30, 30, 30};
    const bytes f = cat({head(4, 3), chunk("PLTE", plte), defi_short(), chunk("IHDR", ihdr_data(4, 3, 3, 2)),
                         chunk("IDAT", zlib_compress(packed_rows(bytes(12, 0), 4, 3, 2))), iend(), mend()});
    const libmng_result r = libmng_play(f);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error_code, 1032) << r.error;
}

// An RGB object whose tRNS makes one colour transparent, drawn over the
// picture, leaves the picture showing where its pixels have that colour.
TEST(LibmngStoredObjects, TransparentColourOfAnRgbObjectShowsThePictureBelow)
{
    const test_frame key{4, 1, 3, {10, 10, 10, 20, 20, 20, 30, 30, 30, 40, 40, 40}, {}};
    const test_frame over{3, 1, 3, {7, 7, 7, 50, 50, 50, 7, 7, 7}, {}};
    bytes f = cat({head(4, 1), defi_short(), png_group(key), defi_at(2, 1, 0),
                   chunk("IHDR", ihdr_data(3, 1, 2)), chunk("tRNS", {0, 7, 0, 7, 0, 7}),
                   chunk("IDAT", zlib_compress(raw_rows(over))), iend()});
    f = cat({f, defi_at(2, 0, 0), chunk("IHDR", ihdr_data(3, 1, 2)), chunk("tRNS", {0, 7, 0, 7, 0, 7}),
             chunk("IDAT", zlib_compress(raw_rows(over))), iend(), mend()});
    for (const auto mode : {libmng_mode::read_display, libmng_mode::read_then_display}) {
        const libmng_result r = libmng_play(f, mode);
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(r.frames.size(), 3u);
        std::ostringstream shown;
        for (const auto& fr : r.frames)
            shown << ' ' << pixels_of(fr);
        EXPECT_EQ(shown.str(), " bcde bcfe bffe");
    }
    const play_result p = play_mng(f);
    ASSERT_TRUE(p.ok) << p.error;
    ASSERT_EQ(p.frames.size(), 3u);
    EXPECT_EQ(pixels_of(p.frames[2]), "bffe");
}

// Frames of several layers: the layers before the last in a subframe of delay
// 0 are never shown, so two SHOWs, or a new object and a SHOW (as -z writes
// them), make one picture, and so do a delta on object 1 and a SHOW after it.
// 4x3, 2-bit: the key frame, objects 2 and 3 defined at two corners, then both
// moved and shown in one frame, then a delta on object 1 (which covers every
// drawing) and a SHOW of object 2 in one frame, then a new object 4 and a SHOW
// of object 2 elsewhere in one frame.
TEST(LibmngStoredObjects, LayersInADelayZeroSubframeMakeOnePicture)
{
    const bytes plte = {0, 0, 0, 10, 10, 10, 20, 20, 20, 30, 30, 30};
    auto img = [&](uint32_t w, uint32_t h, const bytes& ix) {
        return cat({chunk("IHDR", ihdr_data(w, h, 3, 2)), chunk("PLTE", {}),
                    chunk("IDAT", zlib_compress(packed_rows(ix, w, h, 2))), iend()});
    };
    auto move = [](uint16_t id, int32_t x, int32_t y) {
        return chunk("MOVE", cat({be16(id), be16(id), {0}, be32(uint32_t(x)), be32(uint32_t(y))}));
    };
    const bytes fram0 = chunk("FRAM", {0, 0, 1, 0, 0, 0, 0, 0, 0, 0});
    bytes f = cat({head(4, 3), chunk("PLTE", plte), defi_short(), img(4, 3, bytes(12, 0))});
    f = cat({f, defi_at(2, 0, 0), img(1, 1, {1}), defi_at(3, 3, 2), img(1, 1, {2})});
    f = cat({f, fram0, move(2, 1, 0), chunk("SHOW", be16(2)), chunk("FRAM", {}), move(3, 2, 2),
             chunk("SHOW", be16(3))});
    f = cat({f, fram0, dhdr_block(4, 1, 1, 0, 1), chunk("IDAT", zlib_compress(packed_rows({3}, 1, 1, 2))), iend(),
             chunk("FRAM", {}), chunk("SHOW", be16(2))});
    f = cat({f, chunk("SHOW", be16(3))});
    f = cat({f, fram0, defi_at(4, 0, 2), img(1, 1, {1}), chunk("FRAM", {}), move(2, 3, 0), chunk("SHOW", be16(2)),
             mend()});
    const std::string want = "aaaaaaaaaaaa+33 baaaaaaaaaaa+33 baaaaaaaaaac+33 bbaaaaaaaacc+33 abaadaaaaaaa+33 "
                             "abaadaaaaaca+33 ababdaaabaca+1";
    for (const auto mode : {libmng_mode::read_display, libmng_mode::read_then_display})
        EXPECT_EQ(libmng_timeline(f, mode), want);
    const play_result p = play_mng(f);
    ASSERT_TRUE(p.ok) << p.error;
    std::ostringstream shown;
    for (size_t i = 0; i < p.frames.size(); ++i)
        shown << (i ? " " : "") << pixels_of(p.frames[i]) << '+' << (i + 1 == p.frames.size() ? 1 : p.frames[i].duration_ms);
    EXPECT_EQ(shown.str(), want);
}

// A top-level PLTE after objects exist: the objects made before keep the
// palette they took, objects made after take the new one (an empty PLTE),
// and a PPLT in a delta on object 1 may add entries past its palette. So a
// palette that grows, or that recolours only entries no stored object uses,
// leaves every stored object valid. 4x1, 8 bits: the key frame (two entries,
// all index 0), object 3 (index 1) drawn at 0; a delta on object 1 adds
// entries 2 and 3 and puts index 2 at 3; a new top-level PLTE that also
// recolours entry 1 (10 to 30); object 4 (index 1, the new colour) at 1;
// SHOW of object 3 (still its old colour); object 5 (index 3) at 2.
TEST(LibmngStoredObjects, ANewTopLevelPaletteReachesOnlyTheObjectsMadeAfterIt)
{
    auto img = [](const bytes& ix) {
        const test_frame f{uint32_t(ix.size()), 1, 1, ix, {}};
        return cat({chunk("IHDR", ihdr_data(f.width, 1, 3)), chunk("PLTE", {}),
                    chunk("IDAT", zlib_compress(raw_rows(f))), iend()});
    };
    bytes f = cat({head(4, 1), chunk("PLTE", {0, 0, 0, 10, 10, 10}), defi_short(), img({0, 0, 0, 0})});
    f = cat({f, defi_at(3, 0, 0), img({1})});
    f = cat({f, dhdr_block(4, 1, 1, 3, 0), chunk("PPLT", {0, 2, 3, 20, 20, 20, 30, 30, 30}),
             chunk("IDAT", zlib_compress({0, 2})), iend()});
    f = cat({f, chunk("PLTE", {0, 0, 0, 30, 30, 30, 20, 20, 20, 30, 30, 30}), defi_at(4, 1, 0), img({1})});
    f = cat({f, chunk("SHOW", be16(3)), defi_at(5, 2, 0), img({3}), mend()});
    const std::string want = "aaaa baaa aaac adac bdac bddc";
    for (const auto mode : {libmng_mode::read_display, libmng_mode::read_then_display}) {
        const libmng_result r = libmng_play(f, mode);
        ASSERT_TRUE(r.ok) << r.error;
        std::ostringstream shown;
        for (size_t i = 0; i < r.frames.size(); ++i)
            shown << (i ? " " : "") << pixels_of(r.frames[i]);
        EXPECT_EQ(shown.str(), want);
    }
    const play_result p = play_mng(f);
    ASSERT_TRUE(p.ok) << p.error;
    std::ostringstream shown;
    for (size_t i = 0; i < p.frames.size(); ++i)
        shown << (i ? " " : "") << pixels_of(p.frames[i]);
    EXPECT_EQ(shown.str(), want);
}

// Stored objects in a run whose canvas is wider than the frame: a MOVE of
// object 1 (by -1, 0) and a delta on it redraw all of object 1 at its new
// place, covering every drawing, and leave the other objects where they
// stood, valid as they were: a SHOW draws them over the moved picture, a MOVE
// of one of them and a SHOW draw it elsewhere, and a delta on object 1 that
// does not move it covers them again. (The last delta puts index 1 at
// object 1's (2, 0), the window's (0, 0).)
// 4x3 frame, 2-bit: object 1 is 6x3 (column x holds index x % 4 in row 0,
// else 0), object 3 a 1x1 of index 3 at (1, 1).
TEST(LibmngStoredObjects, OtherObjectsStayValidAcrossAMoveOfObjectOne)
{
    const bytes plte = {0, 0, 0, 10, 10, 10, 20, 20, 20, 30, 30, 30};
    auto img = [&](uint32_t w, uint32_t h, const bytes& ix) {
        return cat({chunk("IHDR", ihdr_data(w, h, 3, 2)), chunk("PLTE", {}),
                    chunk("IDAT", zlib_compress(packed_rows(ix, w, h, 2))), iend()});
    };
    const bytes canvas = {0, 1, 2, 3, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    bytes f = cat({head(4, 3), chunk("PLTE", plte), defi_short(), img(6, 3, canvas)});
    f = cat({f, defi_at(3, 1, 1), img(1, 1, {3})});
    // The scroll with no pixel change, as a scrolled frame goes when nothing else changed.
    f = cat({f, move(1, -1, 0), dhdr_no_change(), iend()});
    f = cat({f, chunk("SHOW", be16(3))});
    f = cat({f, chunk("MOVE", cat({be16(3), be16(3), {0}, be32(2), be32(2)})), chunk("SHOW", be16(3))});
    // A block on object 1 at its columns 4 and 5 of row 2 (the window's 3 and 4).
    f = cat({f, move(1, -1, 0), dhdr_block(4, 2, 1, 4, 2), chunk("IDAT", zlib_compress(packed_rows({2, 1}, 2, 1, 2))),
             iend()});
    f = cat({f, chunk("SHOW", be16(3))});
    f = cat({f, dhdr_block(4, 1, 1, 2, 0), chunk("IDAT", zlib_compress(packed_rows({1}, 1, 1, 2))), iend(), mend()});
    const std::string want = "abcdaaaaaaaa+33 abcdadaaaaaa+33 bcdaaaaaaaaa+33 bcdaadaaaaaa+33 bcdaadaaaada+33 "
                             "cdabaaaaaacb+33 cdabaaaaaadb+33 bdabaaaaaacb+1";
    for (const auto mode : {libmng_mode::read_display, libmng_mode::read_then_display})
        EXPECT_EQ(libmng_timeline(f, mode), want);
    const play_result p = play_mng(f);
    ASSERT_TRUE(p.ok) << p.error;
    std::ostringstream shown;
    for (size_t i = 0; i < p.frames.size(); ++i)
        shown << (i ? " " : "") << pixels_of(p.frames[i]) << '+' << (i + 1 == p.frames.size() ? 1 : p.frames[i].duration_ms);
    EXPECT_EQ(shown.str(), want);
}
