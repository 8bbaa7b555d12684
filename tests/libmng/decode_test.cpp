// libmng, an independent MNG decoder, on hand-made delta files whose frames
// are known. These pin how its callbacks map to frames, and three behaviours
// of libmng that decide what animpress output may contain.
#include <gtest/gtest.h>

#include "tests/support/libmng_decode.h"
#include "tests/support/libmng_fixtures.h"

using namespace mngtest;
using namespace mngtest::fixture;

namespace {

void expect_frames(const libmng_result& r, const known_file& k)
{
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.frames.size(), k.frames.size());
    for (size_t i = 0; i < k.frames.size(); ++i)
        EXPECT_EQ(r.frames[i].rgb, k.frames[i]) << "frame " << i;
}

// A 1x1 palette animation: key frame with entry 0 = (1, 2, 3); then a
// no-change delta carrying `palette_chunk` (entry 0 becomes (7, 8, 9)); then a
// plain no-change delta.
bytes palette_change_file(const bytes& palette_chunk)
{
    const test_frame obj{1, 1, 1, {0}, {1, 2, 3}};
    return cat({head(1, 1), defi_short(), png_group(obj), dhdr_no_change(), palette_chunk, iend(), dhdr_no_change(),
                iend(), mend()});
}

}  // namespace

TEST(LibmngDecode, OneFramePerTimerInReadDisplay)
{
    const known_file k = palette_deltas();
    const libmng_result r = libmng_play(k.file, libmng_mode::read_display, nullptr, true);
    expect_frames(r, k);
    size_t timers = 0;
    for (const auto& line : r.trace)
        timers += line.rfind("settimer", 0) == 0;
    EXPECT_EQ(timers, k.frames.size());
    expect_frames(libmng_play(rgb_deltas().file), rgb_deltas());
}

TEST(LibmngDecode, StreamsFramesToASink)
{
    const known_file k = rgb_deltas();
    size_t seen = 0;
    const frame_sink sink = [&](const played_frame& f) {
        EXPECT_EQ(f.rgb, k.frames[seen]);
        ++seen;
        return true;
    };
    const libmng_result r = libmng_play(k.file, libmng_mode::read_display, &sink);
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(seen, k.frames.size());
    EXPECT_TRUE(r.frames.empty());
}

// Reading and displaying at once, libmng keeps a delta's palette change; when
// it plays the stored copy (read first, then display, which is also how it
// replays a loop) the change shows in its own frame and is gone in the next.
TEST(LibmngDecode, StoredCopyForgetsDeltaPaletteChanges)
{
    const bytes old_colour = {1, 2, 3}, new_colour = {7, 8, 9};
    for (const bytes& change : {chunk("PPLT", {0, 0, 0, 7, 8, 9}), chunk("PLTE", {7, 8, 9})}) {
        const bytes file = palette_change_file(change);
        const libmng_result live = libmng_play(file, libmng_mode::read_display);
        ASSERT_TRUE(live.ok) << live.error;
        ASSERT_EQ(live.frames.size(), 3u);
        EXPECT_EQ(live.frames[0].rgb, old_colour);
        EXPECT_EQ(live.frames[1].rgb, new_colour);
        EXPECT_EQ(live.frames[2].rgb, new_colour);

        const libmng_result stored = libmng_play(file, libmng_mode::read_then_display);
        ASSERT_TRUE(stored.ok) << stored.error;
        ASSERT_EQ(stored.frames.size(), 3u);
        EXPECT_EQ(stored.frames[0].rgb, old_colour);
        EXPECT_EQ(stored.frames[1].rgb, new_colour);
        EXPECT_EQ(stored.frames[2].rgb, old_colour);  // reverted
    }
    // Pixel changes of delta images survive in the stored copy.
    const known_file k = rgb_deltas();
    expect_frames(libmng_play(k.file, libmng_mode::read_then_display), k);
}

TEST(LibmngDecode, FilteredRowsInDeltaImages)
{
    for (uint8_t filter = 1; filter <= 5; ++filter) {
        SCOPED_TRACE("filter " + std::to_string(filter));
        const known_file k = rgb_deltas(filter);
        expect_frames(libmng_play(k.file, libmng_mode::read_display), k);
        expect_frames(libmng_play(k.file, libmng_mode::read_then_display), k);
    }
    // A larger palette block, all five filters from row to row, added and replaced.
    const uint32_t w = 9, h = 7;
    test_frame obj{w, h, 1, bytes(w * h), bytes(256 * 3)};
    for (size_t i = 0; i < obj.palette.size(); ++i)
        obj.palette[i] = uint8_t(i * 7 + i / 3);
    for (size_t i = 0; i < obj.pixels.size(); ++i)
        obj.pixels[i] = uint8_t(i * 29 + 3);
    bytes add(6 * 5), put(6 * 5);
    for (size_t i = 0; i < add.size(); ++i) {
        add[i] = uint8_t(i * 41 + 200);
        put[i] = uint8_t(i * 13 + 5);
    }
    known_file k;
    k.file = cat({head(w, h), defi_short(), png_group(obj)});
    k.frames.push_back(render(obj, 0, 0, w, h));
    k.file = cat({k.file, dhdr_block(1, 6, 5, 2, 1), idat_rows(add, 6, 5, 1, 5), iend()});
    for (uint32_t y = 0; y < 5; ++y)
        for (uint32_t x = 0; x < 6; ++x)
            obj.pixels[(y + 1) * w + x + 2] = uint8_t(obj.pixels[(y + 1) * w + x + 2] + add[y * 6 + x]);
    k.frames.push_back(render(obj, 0, 0, w, h));
    k.file = cat({k.file, dhdr_block(4, 6, 5, 3, 2), idat_rows(put, 6, 5, 1, 5), iend(), mend()});
    for (uint32_t y = 0; y < 5; ++y)
        for (uint32_t x = 0; x < 6; ++x)
            obj.pixels[(y + 2) * w + x + 3] = put[y * 6 + x];
    k.frames.push_back(render(obj, 0, 0, w, h));
    expect_frames(libmng_play(k.file), k);
}

// libmng refuses a whole-image replacement (delta type 0) of an RGB object
// with error 1063, while a block replacement (type 4) of the whole frame
// plays; type 0 on a palette object plays.
TEST(LibmngDecode, WholeImageReplacementOfRgbObjectFails)
{
    const test_frame rgb{3, 2, 3, {10, 20, 30, 40, 50, 60, 70, 80, 90, 250, 251, 252, 1, 2, 3, 4, 5, 6}, {}};
    const bytes next = {1, 2, 3, 4, 5, 6, 7, 8, 9, 200, 100, 0, 13, 14, 15, 16, 17, 18};
    const bytes type0 = cat({head(3, 2), defi_short(), png_group(rgb), dhdr_whole(3, 2), idat_rows(next, 3, 2, 3),
                             iend(), mend()});
    const libmng_result r0 = libmng_play(type0);
    EXPECT_FALSE(r0.ok);
    EXPECT_EQ(r0.error_code, 1063) << r0.error;

    const bytes type4 = cat({head(3, 2), defi_short(), png_group(rgb), dhdr_block(4, 3, 2, 0, 0),
                             idat_rows(next, 3, 2, 3), iend(), mend()});
    const libmng_result r4 = libmng_play(type4);
    ASSERT_TRUE(r4.ok) << r4.error;
    ASSERT_EQ(r4.frames.size(), 2u);
    EXPECT_EQ(r4.frames[1].rgb, next);

    const test_frame pal{3, 2, 1, {0, 1, 2, 0, 1, 2}, {1, 1, 1, 2, 2, 2, 3, 3, 3}};
    const bytes pal0 = cat({head(3, 2), defi_short(), png_group(pal), dhdr_whole(3, 2),
                            idat_rows({2, 2, 2, 1, 0, 1}, 3, 2, 1), iend(), mend()});
    const libmng_result rp = libmng_play(pal0);
    ASSERT_TRUE(rp.ok) << rp.error;
    ASSERT_EQ(rp.frames.size(), 2u);
    EXPECT_EQ(rp.frames[1].rgb, (bytes{3, 3, 3, 3, 3, 3, 3, 3, 3, 2, 2, 2, 1, 1, 1, 2, 2, 2}));
}

TEST(LibmngDecode, DamagedFileFailsCleanly)
{
    bytes file = rgb_deltas().file;
    file.resize(file.size() / 2);
    const libmng_result r = libmng_play(file);
    EXPECT_FALSE(r.ok && r.frames.size() == rgb_deltas().frames.size());
}
