/*
 * Plays small MNG files built in memory and compares each picture's RGB bytes with known values. A
 * typical file defines an object with an image, then changes it with delta images, each a DHDR,
 * optional data chunks and an IEND, and the object as changed gives the next picture. Expected
 * pictures come from a known_file, which pairs a file with its frames, or are written out in the
 * test. Malformed files must come back with ok false and, in the table of bad cases, an error
 * text.
 */
#include <gtest/gtest.h>

#include "tests/support/libmng_fixtures.h"
#include "tests/support/test_player.h"

using namespace mngtest;
using namespace mngtest::fixture;

namespace {

// The count is asserted first so that the loop cannot index past r.frames. A failed ASSERT leaves
// only this helper, and the calling test goes on.
void expect_frames(const play_result& r, const known_file& k)
{
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.frames.size(), k.frames.size());
    for (size_t i = 0; i < k.frames.size(); ++i)
        EXPECT_EQ(r.frames[i].rgb, k.frames[i]) << "frame " << i;
}

}  // namespace

TEST(PlayerDelta, PaletteObjectThroughEveryDeltaKind)
{
    const known_file k = palette_deltas();
    expect_frames(play_mng(k.file), k);
}

// PNG defines filters 0 to 4. The value 5 needs a meaning of its own in rgb_deltas, because
// RefusesBadInput expects a row whose filter byte is 5 to fail.
TEST(PlayerDelta, RgbObjectWithEveryRowFilter)
{
    for (uint8_t filter = 0; filter <= 5; ++filter) {
        SCOPED_TRACE("filter " + std::to_string(filter));
        const known_file k = rgb_deltas(filter);
        expect_frames(play_mng(k.file), k);
    }
}

// The first picture is the object as sent and the second the replacement, so only frames[1] has to
// equal next.
TEST(PlayerDelta, WholeImageReplacement)
{
    const test_frame obj{2, 1, 3, {1, 2, 3, 4, 5, 6}, {}};
    const bytes next = {9, 9, 9, 8, 8, 8};
    const bytes file = cat({head(2, 1), defi_short(), png_group(obj), dhdr_whole(2, 1), idat_rows(next, 2, 1, 3),
                            iend(), mend()});
    const play_result r = play_mng(file);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.frames.size(), 2u);
    EXPECT_EQ(r.frames[1].rgb, next);
}

TEST(PlayerDelta, MngVlcInputFramesWithAndWithoutFram)
{
    const test_frame rgb1{2, 2, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {}};
    const test_frame rgb2{2, 2, 3, {0, 0, 0, 255, 255, 255, 1, 1, 1, 2, 2, 2}, {}};
    // Indices 1 0 0 1 pick the second colour for the corners at top left and bottom right; the
    // player returns them as RGB like the other frames.
    const test_frame pal{2, 2, 1, {1, 0, 0, 1}, {10, 20, 30, 40, 50, 60}};
    for (bool fram : {true, false}) {
        const play_result r = play_mng(mng_file({rgb1, rgb2, pal}, fram));
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(r.frames.size(), 3u);
        EXPECT_EQ(r.frames[0].rgb, rgb1.pixels);
        EXPECT_EQ(r.frames[1].rgb, rgb2.pixels);
        EXPECT_EQ(r.frames[2].rgb, (bytes{40, 50, 60, 10, 20, 30, 10, 20, 30, 40, 50, 60}));
    }
}

TEST(PlayerDelta, BlackOutsideTheObjectAndPastThePalette)
{
    // A 2x2 palette object at (1, 1) in a 3x3 frame; index 3 is past the
    // two-entry palette until a PPLT run lengthens the palette to reach it.
    const test_frame obj{2, 2, 1, {0, 1, 3, 0}, {10, 20, 30, 40, 50, 60}};
    // The PPLT bytes are type 0 (replace colours), first entry 3, last entry 3, then the colour 7,
    // 8, 9.
    const bytes file = cat({head(3, 3), defi(1, 1), png_group(obj), dhdr_no_change(),
                            chunk("PPLT", {0, 3, 3, 7, 8, 9}), iend(), mend()});
    const play_result r = play_mng(file);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.frames.size(), 2u);
    const bytes k = {0, 0, 0}, a = {10, 20, 30}, b = {40, 50, 60}, c = {7, 8, 9};
    // Row by row: the top row and left column lie outside the object, and index 3 in the last row
    // has no palette entry yet, so it is black. After the PPLT only that pixel changes.
    EXPECT_EQ(r.frames[0].rgb, cat({k, k, k, k, a, b, k, k, a}));
    EXPECT_EQ(r.frames[1].rgb, cat({k, k, k, k, a, b, k, c, a}));
}

TEST(PlayerDelta, StreamsFramesToASinkThatCanStopIt)
{
    const known_file k = palette_deltas();
    size_t seen = 0;
    // The sink returns true to go on. On the third picture ++seen < 3 is false and the play stops,
    // which counts as success: ok stays true, the stopping picture is in frame_count, and r.frames
    // is empty because the pictures went to the sink.
    const frame_sink sink = [&](const played_frame& f) {
        EXPECT_EQ(f.rgb, k.frames[seen]);
        return ++seen < 3;
    };
    const play_result r = play_mng(k.file, sink);
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.frames.empty());
    EXPECT_EQ(seen, 3u);
    EXPECT_EQ(r.frame_count, 3u);
}

TEST(PlayerDelta, RefusesBadInput)
{
    const test_frame rgb{2, 2, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {}};
    const bytes start = cat({head(2, 2), defi_short(), png_group(rgb)});
    const bytes rows_4 = bytes(12, 1);
    struct bad_case {
        const char* name;
        bytes file;
    };
    // Where a size matters, the rest of the file is well formed. A 2x2 RGB image needs 2 * (1 + 6)
    // = 14 row bytes, so 7 is one row short and 15 one byte over. A block 2 wide at x 1 ends at 3
    // in an object 2 wide; at x 0xffffffff, x + 1 would wrap to 0 in 32 bits, as would the pixel
    // count of a 0x10000 x 0x10000 frame. Adam7 turns a 2x2 RGB image into passes of 4, 4 and 7
    // bytes, so the 14 bytes of the interlaced case are one short.
    const bad_case cases[] = {
        {"PNG signature", cat({{0x89, 'P', 'N', 'G', 13, 10, 26, 10}, chunk("MHDR", mhdr_data(2, 2)), mend()})},
        {"no MHDR first", cat({signature(), png_group(rgb), mend()})},
        {"huge frame", cat({signature(), chunk("MHDR", mhdr_data(0x10000, 0x10000)), mend()})},
        {"no MEND", start},
        {"bad CRC", cat({head(2, 2), chunk_bad_crc("FRAM", {1}), mend()})},
        {"delta before any object", cat({head(2, 2), dhdr_no_change(), iend(), mend()})},
        {"block outside the object", cat({start, dhdr_block(4, 2, 1, 1, 0), idat_rows(bytes(6, 0), 2, 1, 3), iend(), mend()})},
        {"block location overflows", cat({start, dhdr_block(4, 1, 1, 0xffffffffu, 0), idat_rows(bytes(3, 0), 1, 1, 3), iend(), mend()})},
        {"IDAT in a no-change delta", cat({start, dhdr_no_change(), idat_rows(rows_4, 2, 2, 3), iend(), mend()})},
        {"delta without IDAT", cat({start, dhdr_block(1, 1, 1, 0, 0), iend(), mend()})},
        {"PPLT on an RGB object", cat({start, dhdr_no_change(), chunk("PPLT", {0, 0, 0, 1, 2, 3}), iend(), mend()})},
        {"delta type 2", cat({start, chunk("DHDR", cat({{0, 1, 1, 2}, be32(1), be32(1), be32(0), be32(0)})), iend(), mend()})},
        {"unknown critical chunk", cat({start, chunk("LOOP", {0, 0, 0, 0, 2}), mend()})},
        {"filter byte 5", cat({head(2, 2), defi_short(), chunk("IHDR", ihdr_data(2, 2, 2)),
                               chunk("IDAT", zlib_compress(cat({{5}, bytes(6, 0), {0}, bytes(6, 0)}))), iend(), mend()})},
        {"rows cut short", cat({head(2, 2), chunk("IHDR", ihdr_data(2, 2, 2)),
                                chunk("IDAT", zlib_compress(bytes(7, 0))), iend(), mend()})},
        {"rows too long", cat({head(2, 2), chunk("IHDR", ihdr_data(2, 2, 2)),
                               chunk("IDAT", zlib_compress(bytes(15, 0))), iend(), mend()})},
        {"not deflate data", cat({head(2, 2), chunk("IHDR", ihdr_data(2, 2, 2)), chunk("IDAT", bytes(20, 7)), iend(), mend()})},
        {"RGB at 4 bits", cat({head(2, 2), chunk("IHDR", ihdr_data(2, 2, 2, 4)), chunk("IDAT", zlib_compress(bytes(8, 0))),
                               iend(), mend()})},
        {"interlaced image", cat({head(2, 2), chunk("IHDR", ihdr_data(2, 2, 2, 8, 0, 0, 1)),
                                  chunk("IDAT", zlib_compress(bytes(14, 0))), iend(), mend()})},
        {"palette image without PLTE", cat({head(2, 2), chunk("IHDR", ihdr_data(2, 2, 3)),
                                            chunk("IDAT", zlib_compress(bytes(6, 0))), iend(), mend()})},
    };
    for (const auto& c : cases) {
        const play_result r = play_mng(c.file);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_FALSE(r.error.empty()) << c.name;
    }
}

TEST(PlayerDelta, EveryCutOfAFileIsRefused)
{
    // A file cut anywhere lacks its MEND, so it must fail, and fail cleanly.
    const bytes file = palette_deltas().file;
    // Starts with an empty input; the ASSERT stops at the shortest cut that is wrongly accepted.
    for (size_t n = 0; n + 1 < file.size(); ++n) {
        const play_result r = play_mng(bytes(file.begin(), file.begin() + long(n)));
        ASSERT_FALSE(r.ok) << "cut at " << n;
    }
}
