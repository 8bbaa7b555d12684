// What the player does where libmng cannot be the judge: block deltas on
// grey objects of 1, 2 and 4 bits (libmng 1.0.10 adds and replaces their
// samples as if they were 8-bit, so animpress must not write them), rows of
// interlaced images with the Up filter (libmng 1.0.10 gets some wrong; libpng
// agrees with the player), CLON renumbering (libmng loses the object), the
// time of each picture in ticks, and the files it refuses.
#include <gtest/gtest.h>

#include "tests/support/object_chunks.h"
#include "tests/support/test_player.h"

using namespace mngtest;
using namespace mngtest::objects;

namespace {

// The rows must already carry their filter bytes; nothing is added here but compression.
bytes idat(const bytes& rows)
{
    return chunk("IDAT", zlib_compress(rows));
}

std::vector<uint8_t> grey(std::initializer_list<uint8_t> levels)
{
    std::vector<uint8_t> rgb;
    for (uint8_t v : levels)
        rgb.insert(rgb.end(), 3, v);
    return rgb;
}

}  // namespace

TEST(PlayerObjects, LowDepthGreyDeltasWorkOnSamples)
{
    struct grey_case {
        const char* name;
        bytes file;
        std::vector<uint8_t> last;
    };
    // Each expected value is the sample after the delta, scaled to 8 bits: times 17 for 4-bit, 85
    // for 2-bit, 255 for 1-bit. So 4-bit 2 and 1 show as 34 and 17, and the replacements 5 and 3
    // as 85 and 51. In the 2-bit and 1-bit cases the block starts at pixel 1, so the delta's
    // samples sit at other bit positions than the object's. The 1-bit sums are 1 + 1 = 0 and 0 + 1
    // = 1, with pixel 3 left at 1.
    const grey_case cases[] = {
        // 4-bit 1, 14 plus 1, 3: 2, 1 (wrapping at 16).
        {"4-bit addition", cat({mhdr_file(2, 1), defi(1, 0, 0, 0), png_rows(2, 1, 0, 4, {0, 0x1E}),
                                dhdr(1, 1, 2, 1, 0, 0), idat({0, 0x13}), iend(), mend()}),
         grey({34, 17})},
        {"4-bit replacement", cat({mhdr_file(2, 1), defi(1, 0, 0, 0), png_rows(2, 1, 0, 4, {0, 0x1E}),
                                   dhdr(1, 4, 2, 1, 0, 0), idat({0, 0x53}), iend(), mend()}),
         grey({85, 51})},
        // 2-bit 0 1 2 3, pixels 1 and 2 replaced by 3 and 3.
        {"2-bit replacement", cat({mhdr_file(4, 1), defi(1, 0, 0, 0), png_rows(4, 1, 0, 2, {0, 0x1B}),
                                   dhdr(1, 4, 2, 1, 1, 0), idat({0, 0xF0}), iend(), mend()}),
         grey({0, 255, 255, 255})},
        // 1-bit 0 1 0 1, pixels 1 and 2 plus 1 and 1.
        {"1-bit addition", cat({mhdr_file(4, 1), defi(1, 0, 0, 0), png_rows(4, 1, 0, 1, {0, 0x50}),
                                dhdr(1, 1, 2, 1, 1, 0), idat({0, 0xC0}), iend(), mend()}),
         grey({0, 0, 255, 255})},
    };
    for (const grey_case& c : cases) {
        SCOPED_TRACE(c.name);
        const play_result r = play_mng(c.file);
        ASSERT_TRUE(r.ok) << r.error;
        // One picture for the object as sent and one after its delta.
        ASSERT_EQ(r.frames.size(), 2u);
        EXPECT_EQ(r.frames[1].rgb, c.last);
    }
}

TEST(PlayerObjects, InterlacedRowsWithTheUpFilter)
{
    // At 11x9 all seven Adam7 passes have pixels. Each pass is filtered as an image of its own, so
    // the Up filter of its first row must see zeros above it, not the last row of the pass before.
    bytes rgb(11 * 9 * 3);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = uint8_t(i * 37 + i / 7);
    const play_result r = play_mng(cat({mhdr_file(11, 9), interlaced(11, 9, 2, 8, adam7_rows(rgb, 11, 9, 3, 8, 2)),
                                        mend()}));
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.frames.size(), 1u);
    EXPECT_EQ(r.frames[0].rgb, rgb);
}

TEST(PlayerObjects, ClonRenumbersAnObject)
{
    // The object is hidden when defined and renumbered to 2, still hidden, at (1, 0), so nothing
    // is drawn until the SHOW. That SHOW spans ids 1 and 2 under framing mode 3, where each object
    // drawn would give its own picture; a single picture means only one object is left.
    const bytes file = cat({mhdr_file(2, 1), defi(1, 1, 0, 0), dot(1, 1, 1), clon(1, 2, 2, 1, 1, 0), fram(3),
                            show(1, 2, 0), mend()});
    const play_result r = play_mng(file);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.frames.size(), 1u);
    EXPECT_EQ(r.frames[0].rgb, (bytes{0, 0, 0, 1, 1, 1}));  // object 2 at (1, 0); object 1 is gone
    // A delta needs an existing object, so naming the old id must now fail.
    const bytes delta_on_old_id = cat({mhdr_file(2, 1), defi(1, 1, 0, 0), dot(1, 1, 1), clon(1, 2, 2, 1, 1, 0),
                                       dhdr_same(1), iend(), mend()});
    EXPECT_FALSE(play_mng(delta_on_old_id).ok);
}

TEST(PlayerObjects, EveryPictureHasItsSpanInTicksAndMilliseconds)
{
    // 30 ticks per second: 1, 1, 3 (one subframe), 1 and the last of 2.
    const bytes file = cat({mhdr_file(1, 1, 30), dot(1, 1, 1), dot(2, 2, 2), fram(1, 1, 3), dot(3, 3, 3), fram(1),
                            dot(4, 4, 4), fram(1, 2, 2), dot(5, 5, 5), mend()});
    const play_result r = play_mng(file);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.ticks_per_second, 30u);
    ASSERT_EQ(r.frames.size(), 5u);
    // Start times in ms are sums of the truncated durations, not converted from ticks: the last
    // picture starts at tick 6, which is 200 ms exactly, but at 33 + 33 + 100 + 33 = 199 ms.
    const uint64_t ticks[] = {1, 1, 3, 1, 2}, ms[] = {33, 33, 100, 33, 66};
    uint64_t start_ticks = 0, start_ms = 0;
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE("picture " + std::to_string(i));
        EXPECT_EQ(r.frames[i].rgb, grey({uint8_t(i + 1)}));
        EXPECT_EQ(r.frames[i].start_ticks, start_ticks);
        EXPECT_EQ(r.frames[i].duration_ticks, ticks[i]);
        EXPECT_EQ(r.frames[i].start_ms, start_ms);
        EXPECT_EQ(r.frames[i].duration_ms, ms[i]);
        start_ticks += ticks[i];
        start_ms += ms[i];
    }
}

TEST(PlayerObjects, RefusesWhatItCannotShow)
{
    const bytes object = cat({mhdr_file(2, 1), defi(1, 0, 0, 0), bar(2, 1, 2, 3)});
    // A 1024 x 1024 grey image of one level deflates to about 1 KiB; a
    // hundred full clones of it are far more than such a small file can describe.
    bytes big_rows;
    for (int y = 0; y < 1024; ++y) {
        big_rows.push_back(0);
        big_rows.insert(big_rows.end(), 1024, 7);
    }
    bytes clones = cat({mhdr_file(1, 1), defi(1, 1, 0, 0), png_rows(1024, 1024, 0, 8, big_rows)});
    for (uint16_t id = 2; id < 102; ++id)
        clones = cat({clones, chunk("CLON", cat({be16(1), be16(id)}))});
    struct bad_case {
        const char* name;
        bytes file;
    };
    const bad_case cases[] = {
        {"framing mode 5", cat({object, chunk("FRAM", {5}), mend()})},
        {"FRAM cut in its delay", cat({object, chunk("FRAM", {1, 0, 2, 0, 0, 0, 0, 0}), mend()})},
        {"FRAM with an unknown change", cat({object, chunk("FRAM", {1, 0, 3, 0, 0, 0}), mend()})},
        {"FRAM with bytes left over", cat({object, chunk("FRAM", {1, 0, 0, 0, 0, 0, 9}), mend()})},
        {"SHOW of mode 8", cat({object, show(1, 1, 8), mend()})},
        {"SHOW of bad length", cat({object, chunk("SHOW", {0, 1, 0}), mend()})},
        {"CLON of a missing object", cat({object, chunk("CLON", cat({be16(5), be16(6)})), mend()})},
        {"CLON of bad length", cat({object, chunk("CLON", cat({be16(1), be16(2), {0, 0, 1, 0, 0}})), mend()})},
        {"DISC of odd length", cat({object, chunk("DISC", {0, 1, 0}), mend()})},
        {"MOVE of bad type", cat({object, move(1, 1, 2, 0, 0), mend()})},
        {"tiled background image",
         cat({object, chunk("BACK", cat({be16(0), be16(0), be16(0), {2}, be16(1), {1}})), fram(3), show(1, 1, 0),
              mend()})},
        {"background image of no object",
         cat({object, chunk("BACK", cat({be16(0), be16(0), be16(0), {2}, be16(7)})), fram(3), show(1, 1, 0), mend()})},
        {"alpha delta on RGB", cat({object, dhdr(1, 5, 1, 1, 0, 0), idat({0, 0}), iend(), mend()})},
        {"PLTE in a grey image", cat({mhdr_file(1, 1), png_rows(1, 1, 0, 8, {0, 0}, {chunk("PLTE", {1, 2, 3})}), mend()})},
        {"empty PLTE without a global one", cat({mhdr_file(1, 1), png_rows(1, 1, 3, 8, {0, 0}, {chunk("PLTE", {})}), mend()})},
        {"tRNS on RGBA", cat({mhdr_file(1, 1), png_rows(1, 1, 6, 8, {0, 1, 2, 3, 4}, {chunk("tRNS", be16(0))}), mend()})},
        {"palette at 16 bits", cat({mhdr_file(1, 1), png_rows(1, 1, 3, 16, {0, 0, 0}), mend()})},
        {"JNG", cat({mhdr_file(1, 1), chunk("JHDR", bytes(16, 0)), mend()})},
        {"interlace method 2", cat({mhdr_file(1, 1), chunk("IHDR", ihdr_data(1, 1, 2, 8, 0, 0, 2)),
                                    idat({0, 1, 2, 3}), iend(), mend()})},
        {"delta data on an interlaced object",
         cat({mhdr_file(1, 1), defi(1, 0, 0, 0), chunk("IHDR", ihdr_data(1, 1, 2, 8, 0, 0, 1)), idat({0, 1, 2, 3}),
              iend(), dhdr(1, 4, 1, 1, 0, 0), idat({0, 1, 2, 3}), iend(), mend()})},
        {"clones past the memory the file describes", cat({clones, mend()})},
    };
    for (const bad_case& c : cases) {
        const play_result r = play_mng(c.file);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_FALSE(r.error.empty()) << c.name;
    }
}
