// The player against libmng (reading and displaying at once) on small files
// that each pin one reading of the MNG rules: when a picture is timed and for
// how long, what lies under the layers, how objects are shown, moved, cloned
// and discarded, and how samples of every depth and alpha become 8-bit RGB.
// Each file is played by both; pictures and time spans must agree.
#include <gtest/gtest.h>

#include "tests/support/libmng_decode.h"
#include "tests/support/object_chunks.h"
#include "tests/support/test_player.h"

using namespace mngtest;
using namespace mngtest::objects;

namespace {

// libmng's timer after each picture, from its trace.
std::vector<uint64_t> libmng_timers(const libmng_result& r)
{
    std::vector<uint64_t> timers;
    // A line counts only if it begins with the word; rfind from position 0 tests just that. The
    // number starts after the nine characters of the prefix, so "settimer 33" gives 33.
    for (const std::string& line : r.trace)
        if (line.rfind("settimer ", 0) == 0)
            timers.push_back(std::stoull(line.substr(9)));
    return timers;
}

// Plays `file` in both. libmng ends the play as soon as it has drawn the last
// picture (a timer of 1 ms), so the last duration is the player's own: the
// delay the file gives it, which `durations` (the player's, in ms) pins.
void expect_as_libmng(const bytes& file, const std::vector<uint64_t>& durations = {})
{
    // Every ASSERT here returns from this helper alone, so the table loops that call it go on with
    // their next case.
    const libmng_result lib = libmng_play(file, libmng_mode::read_display, nullptr, true);
    ASSERT_TRUE(lib.ok) << lib.error;
    const std::vector<uint64_t> timers = libmng_timers(lib);
    const play_result ours = play_mng(file);
    ASSERT_TRUE(ours.ok) << ours.error;
    ASSERT_EQ(ours.frames.size(), lib.frames.size());
    // The expected start is the sum of libmng's timers, not of the player's own durations. A wrong
    // duration in the player is therefore reported once, at its picture, and does not spread into
    // the starts expected after it.
    uint64_t start = 0;
    for (size_t i = 0; i < ours.frames.size(); ++i) {
        const played_frame& f = ours.frames[i];
        EXPECT_EQ(f.rgb, lib.frames[i].rgb) << "picture " << i;
        EXPECT_EQ(f.start_ms, start) << "picture " << i;
        // The last picture is left out because libmng's timer there is not the file's delay. For
        // the others there must be a timer at the same index, which is checked before it is read.
        if (i + 1 < ours.frames.size()) {
            ASSERT_LT(i, timers.size());
            EXPECT_EQ(f.duration_ms, timers[i]) << "picture " << i;
            start += timers[i];
        }
    }
    // An empty list means the case does not pin durations; spans before the last picture have
    // still been compared with libmng. A case that does pin them must list every picture, so its
    // length also fixes the number of pictures.
    if (!durations.empty()) {
        std::vector<uint64_t> got;
        for (const played_frame& f : ours.frames)
            got.push_back(f.duration_ms);
        EXPECT_EQ(got, durations);
    }
}

struct timed_case {
    const char* name;
    bytes file;
    std::vector<uint64_t> durations;  // ms, the last one the file's own delay
};

// For cases about what is drawn. They go to expect_as_libmng without durations, so the length of
// the last picture is not checked.
struct picture_case {
    const char* name;
    bytes file;
};

}  // namespace

// Delays: a FRAM's delay holds for the subframe it opens (change 1) or from
// then on (change 2); milliseconds are ticks * 1000 / ticks per second,
// truncated but never below 1, and ticks themselves at 0 ticks per second. A
// picture whose delay is 0 is never on screen: what follows draws over it.
TEST(PlayerLibmng, DelaysOfFramAndMhdr)
{
    const bytes a = dot(1, 1, 1), b = dot(2, 2, 2), c = dot(3, 3, 3), d = dot(4, 4, 4);
    // The arguments of fram are mode, kind of delay change and delay in ticks; mode 0 keeps the
    // mode in force. At 100 ticks per second, fram(1, 2, 5) sets a lasting 50 ms, fram(0, 1, 7)
    // gives 70 ms once, and the next subframe is back at 50. At 3000 ticks, 1 * 1000 / 3000 is 0
    // and is raised to 1, while 4 ticks truncate to 1. With a delay of 0, a and b never become
    // pictures and only c remains, at 3 ticks; but as the last picture, a delay of 0 is still
    // listed, with length 0.
    const timed_case cases[] = {
        {"one tick each without FRAM", cat({mhdr_file(1, 1, 30), a, b, c, mend()}), {33, 33, 33}},
        {"FRAM without changes", cat({mhdr_file(1, 1, 30), fram(1), a, fram(1), b, mend()}), {33, 33}},
        {"next subframe only, then the default again",
         cat({mhdr_file(1, 1, 100), fram(1, 2, 5), a, fram(0, 1, 7), b, fram(0), c, fram(0), d, mend()}),
         {50, 70, 50, 50}},
        {"ms of ticks are truncated", cat({mhdr_file(1, 1, 30), fram(1, 2, 3), a, fram(1, 2, 2), b, c, mend()}),
         {100, 66, 66}},
        {"0 ticks per second", cat({mhdr_file(1, 1, 0), fram(1, 2, 5), a, b, mend()}), {5, 5}},
        {"at least 1 ms", cat({mhdr_file(1, 1, 3000), fram(1, 2, 1), a, b, fram(1, 2, 4), c, mend()}), {1, 1, 1}},
        {"delay 0 is never shown", cat({mhdr_file(1, 1, 30), fram(1, 2, 0), a, b, fram(1, 2, 3), c, mend()}), {100}},
        {"delay 0 last", cat({mhdr_file(1, 1, 30), a, fram(1, 2, 0), b, mend()}), {33, 0}},
    };
    for (const timed_case& t : cases) {
        SCOPED_TRACE(t.name);
        expect_as_libmng(t.file, t.durations);
    }
}

// Framing modes: in 1 and 3 a picture is timed when the next layer comes, in
// 2 and 4 when the next FRAM comes (an empty subframe too). A mode 1 or 3
// picture still untimed when a FRAM turns to mode 2 or 4 is drawn over.
TEST(PlayerLibmng, FramingModesTimeLayersAndSubframes)
{
    // Each dot has its own grey level and covers the whole 1x1 frame, so a picture's value tells
    // which layer was drawn last when it was timed.
    const bytes a = dot(1, 1, 1), b = dot(2, 2, 2), c = dot(3, 3, 3), d = dot(4, 4, 4);
    // At 30 ticks per second a delay of 3 is 100 ms, and the 1-tick default is 33. In mode 2, a
    // and b end up in one picture, timed by the following fram(0), and only b is seen. In the case
    // that drops a picture, a is still untimed when fram(2) arrives, so c and d are the two
    // pictures. If fram(1) comes between a and b, a is timed when b is drawn, and b is the one
    // lost under c and d. A closing FRAM with no layer after it adds no picture, as the
    // one-subframe delay case shows with its three durations.
    const timed_case cases[] = {
        {"mode 2: one picture per subframe",
         cat({mhdr_file(1, 1, 30), fram(2, 2, 3), a, b, fram(0), c, d, mend()}), {100, 100}},
        {"mode 4 likewise", cat({mhdr_file(1, 1, 30), fram(4, 2, 3), a, b, fram(0), c, d, mend()}), {100, 100}},
        {"mode 3: every layer", cat({mhdr_file(1, 1, 30), fram(3, 2, 3), a, b, fram(0), c, d, mend()}),
         {100, 100, 100, 100}},
        {"mode 1 to 2 drops the untimed picture",
         cat({mhdr_file(1, 1, 30), fram(1, 2, 3), a, fram(2), b, c, fram(2), d, mend()}), {100, 100}},
        {"mode 1 to 2 after a timed picture",
         cat({mhdr_file(1, 1, 30), fram(1, 2, 3), a, fram(1), b, fram(2), c, d, mend()}), {100, 100}},
        {"mode 2 to 1", cat({mhdr_file(1, 1, 30), fram(2, 2, 3), a, fram(1), b, fram(0), c, mend()}),
         {100, 100, 100}},
        {"mode 2, a one-subframe delay", cat({mhdr_file(1, 1, 30), fram(2, 2, 3), a, fram(0, 1, 6), b, fram(0), c,
                                              fram(0), mend()}),
         {100, 200, 100}},
        {"mode 2, empty subframes repeat the picture",
         cat({mhdr_file(1, 1, 30), fram(2, 2, 3), a, fram(0), fram(0), b, mend()}), {100, 100, 100}},
        {"mode 1, empty subframes do not", cat({mhdr_file(1, 1, 30), fram(1, 2, 3), a, fram(0), fram(0), b, mend()}),
         {100, 100}},
        {"mode 2 to the end", cat({mhdr_file(1, 1, 30), fram(2, 2, 3), a, b, mend()}), {100}},
        // Before the first layer, and in every subframe without one, the
        // timer runs for the delay of the subframe before.
        {"empty subframes first", cat({mhdr_file(1, 1, 30), fram(2, 2, 3), fram(0), fram(0), fram(0), a, mend()}),
         {33, 100, 100, 100}},
        {"empty, then a one-subframe delay",
         cat({mhdr_file(1, 1, 30), fram(2, 2, 3), fram(0, 1, 6), fram(0), a, mend()}), {33, 100, 100}},
        {"empty after a layer of mode 1",
         cat({mhdr_file(1, 1, 30), a, fram(2, 2, 3), fram(0), b, mend()}), {33, 100}},
        {"empty mode 1 subframe, then mode 2",
         cat({mhdr_file(1, 1, 30), fram(1, 2, 3), fram(2), fram(0), a, mend()}), {33, 100}},
        {"empty and full mode 2 subframes",
         cat({mhdr_file(1, 1, 30), fram(2, 2, 3), fram(0), fram(0), a, fram(0), fram(0), b, mend()}),
         {33, 100, 100, 100, 100}},
    };
    for (const timed_case& t : cases) {
        SCOPED_TRACE(t.name);
        // These durations matter more than elsewhere: they are what separates a dropped picture
        // from a repeated one when the values on screen are the same.
        expect_as_libmng(t.file, t.durations);
    }
}

// What lies under the layers: black, or the BACK colour when the file says
// it is mandatory; before the first layer, before each layer in mode 3 and
// before each subframe's first layer in mode 4; elsewhere what earlier
// layers left. Layers are clipped by FRAM and by DEFI.
TEST(PlayerLibmng, BackgroundAndClipping)
{
    // 16-bit components that show as 16, 32 and 48, unlike any dot used here, so background left
    // visible cannot be taken for a layer. The last argument makes the colour mandatory.
    const bytes grey_back = back(0x1000, 0x2000, 0x3000, 1);
    // Each layer covers one pixel of the frame and leaves the other to what lies beneath. With the
    // mandatory BACK, drawing right and then left gives (background, 5) and then (6, 5) where
    // earlier layers are kept, but (6, background) where the frame is cleared in between.
    const bytes right = cat({defi(0, 0, 1, 0), dot(5, 5, 5)}), left = cat({defi(0, 0, 0, 0), dot(6, 6, 6)});
    // In the mode 4 case the clearing comes once per subframe: the second picture is 6,
    // background, 7, because the layer at x 2 joins the one at x 0 without a new clearing. Clips
    // are given as left, right, top, bottom with right and bottom excluded, so 1, 2, 0, 1 keeps
    // only x 1. The last case puts a bar 3 wide at x 1 with a clip from 1 to 3: measured on the
    // frame it leaves x 1 and 2, measured on the object it would leave x 2 and 3. In the 16-bit
    // BACK case the dot lies outside the frame, so only the background shows.
    const picture_case cases[] = {
        {"BACK not mandatory", cat({mhdr_file(2, 1), back(0x1000, 0x2000, 0x3000, 0), right, left, mend()})},
        {"BACK mandatory", cat({mhdr_file(2, 1), grey_back, right, left, mend()})},
        {"mode 1 keeps what was there", cat({mhdr_file(2, 1), grey_back, fram(1), right, left, mend()})},
        {"mode 2 keeps it", cat({mhdr_file(2, 1), grey_back, fram(2), right, fram(0), left, mend()})},
        {"mode 3 clears for each layer", cat({mhdr_file(2, 1), grey_back, fram(3), right, left, mend()})},
        {"a FRAM before any layer paints the background",
         cat({mhdr_file(1, 1), grey_back, fram(1, 2, 3), fram(1), fram(2), fram(0), dot(1, 1, 1), mend()})},
        {"which shows even when no layer comes", cat({mhdr_file(1, 1), grey_back, fram(2, 2, 3), fram(0), fram(0),
                                                      mend()})},
        {"nor a visible object", cat({mhdr_file(1, 1), defi(1, 1, 0, 0), dot(1, 1, 1), fram(1), fram(1), mend()})},
        {"mode 4 clears for each subframe",
         cat({mhdr_file(3, 1), grey_back, fram(4), right, fram(0), left, defi(0, 0, 2, 0), dot(7, 7, 7), mend()})},
        {"BACK 16-bit", cat({mhdr_file(1, 1), back(0x12ff, 0x8000, 0x7fff, 1), fram(3), defi(0, 0, 1, 0),
                             dot(1, 1, 1), mend()})},
        {"FRAM clip", cat({mhdr_file(3, 1), fram_clip(1, 2, 0, 1, 2, 0, 1), bar(3, 5, 5, 5), mend()})},
        {"FRAM clip for one subframe",
         cat({mhdr_file(3, 1), fram_clip(3, 1, 0, 1, 2, 0, 1), bar(3, 5, 5, 5), fram(0), bar(3, 6, 6, 6), mend()})},
        {"DEFI clip", cat({mhdr_file(3, 1), defi_clip(1, 0, 0, 1, 2, 0, 1), bar(3, 5, 5, 5), mend()})},
        {"DEFI clip on the frame, not the object",
         cat({mhdr_file(4, 1), defi_clip(1, 1, 0, 1, 3, 0, 1), bar(3, 5, 5, 5), mend()})},
    };
    for (const picture_case& t : cases) {
        SCOPED_TRACE(t.name);
        expect_as_libmng(t.file);
    }
}

// Objects: a DEFI holds for every later image until the next DEFI; SHOW
// draws the objects of its range in id order, one layer each; MOVE places a
// range, outright or by an offset; a CLON is drawn at once when visible; DISC
// forgets objects.
TEST(PlayerLibmng, ObjectsShownMovedClonedAndDiscarded)
{
    // Both are hidden, so they draw nothing when defined and appear only if a later chunk shows
    // them. They sit side by side, at x 0 and x 1, so one picture can show both.
    const bytes one = cat({defi(1, 1, 0, 0), dot(1, 1, 1)}), two = cat({defi(2, 1, 1, 0), dot(2, 2, 2)});
    const bytes both_visible = cat({defi(1, 0, 0, 0), dot(1, 1, 1), defi(2, 0, 1, 0), dot(2, 2, 2)});
    // All three cover the same pixel, so its value is the id of the object drawn last. That makes
    // the order within a SHOW and the steps of a cycle visible.
    const bytes three = cat({defi(1, 0, 0, 0), dot(1, 1, 1), defi(2, 0, 0, 0), dot(2, 2, 2), defi(3, 0, 0, 0),
                             dot(3, 3, 3)});
    // Many cases switch to fram(3) before the chunk under test: each layer then starts on a
    // cleared frame, and pixels left by the definitions cannot hide a layer that is missing. MOVE
    // by itself draws nothing, so its result is made visible by a delta without changes or by a
    // SHOW. For the partial CLON the delta goes to object 1 alone, yet both pixels must turn to 9
    // because the clone shares its samples. The CLON placed by an offset counts from its source: 1
    // + 1 puts it at x 2. A CLON of two ids alone is played from a hidden and from a visible
    // source, since it has no visibility field.
    const picture_case cases[] = {
        {"DEFI holds for the next image", cat({mhdr_file(2, 1), defi(1, 0, 1, 0), dot(1, 1, 1), dot(2, 2, 2),
                                               show(1, 1, 0), mend()})},
        {"visible objects are drawn as they come", cat({mhdr_file(2, 1), both_visible, mend()})},
        {"SHOW 0 of hidden objects", cat({mhdr_file(2, 1), one, two, show(1, 2, 0), mend()})},
        {"SHOW without fields is object 1", cat({mhdr_file(2, 1), both_visible, defi(1, 0, 1, 0), dot(3, 3, 3),
                                                 fram(3), chunk("SHOW", {}), mend()})},
        {"SHOW of one id", cat({mhdr_file(2, 1), both_visible, fram(3), chunk("SHOW", be16(2)), mend()})},
        {"SHOW 6 cycles", cat({mhdr_file(1, 1), three, fram(3), show(1, 3, 6), show(1, 3, 6), show(1, 3, 6),
                               show(1, 3, 2), mend()})},
        {"SHOW 6 from none visible", cat({mhdr_file(1, 1), three, show(1, 3, 1), fram(3), show(1, 3, 6), mend()})},
        {"SHOW 7 cycles quietly", cat({mhdr_file(1, 1), three, fram(3), show(1, 3, 7), show(1, 3, 2), mend()})},
        {"SHOW in id order", cat({mhdr_file(1, 1), fram(2), defi(2, 0, 0, 0), dot(2, 2, 2), defi(1, 0, 0, 0),
                                  dot(1, 1, 1), fram(0), show(1, 2, 0), mend()})},
        {"SHOW 1 hides", cat({mhdr_file(2, 1), both_visible, show(1, 1, 1), fram(3), show(1, 2, 2), mend()})},
        {"SHOW 2 draws the visible", cat({mhdr_file(2, 1), one, both_visible, fram(3), show(1, 2, 2), mend()})},
        {"SHOW 3 shows later", cat({mhdr_file(2, 1), one, two, show(2, 2, 3), fram(3), show(1, 2, 2), mend()})},
        {"SHOW 4 toggles", cat({mhdr_file(2, 1), defi(1, 0, 0, 0), dot(1, 1, 1), two, fram(3), show(1, 2, 4), mend()})},
        {"SHOW 5 toggles quietly", cat({mhdr_file(2, 1), defi(1, 0, 0, 0), dot(1, 1, 1), two, show(1, 2, 5), fram(3),
                                        show(1, 2, 2), mend()})},
        {"MOVE outright, then drawn", cat({mhdr_file(2, 1), defi(1, 0, 0, 0), dot(1, 1, 1), move(1, 1, 0, 1, 0),
                                           dhdr_same(1), iend(), mend()})},
        {"MOVE a range by an offset", cat({mhdr_file(3, 1), both_visible, move(1, 2, 1, 1, 0), fram(3),
                                           chunk("SHOW", {}), mend()})},
        {"MOVE alone draws nothing", cat({mhdr_file(2, 1), defi(1, 0, 0, 0), dot(1, 1, 1), move(1, 1, 0, 1, 0), mend()})},
        {"full CLON drawn at once", cat({mhdr_file(2, 1), one, clon(1, 2, 0, 0, 1, 0), show(1, 2, 0), mend()})},
        {"partial CLON shares pixels", cat({mhdr_file(2, 1), defi(1, 1, 0, 0), dot(1, 1, 1), clon(1, 2, 1, 1, 1, 0),
                                            dhdr(1, 4, 1, 1, 0, 0), chunk("IDAT", zlib_compress({0, 9, 9, 9})), iend(),
                                            show(1, 2, 0), mend()})},
        {"CLON placed by an offset", cat({mhdr_file(3, 1), defi(1, 1, 1, 0), dot(1, 1, 1),
                                          chunk("CLON", cat({be16(1), be16(2), {0, 0, 1, 1}, be32(1), be32(0)})),
                                          mend()})},
        {"short CLON of a hidden object", cat({mhdr_file(2, 1), one, chunk("CLON", cat({be16(1), be16(2)})), fram(3),
                                               show(1, 2, 2), mend()})},
        {"short CLON of a visible object", cat({mhdr_file(2, 1), defi(1, 0, 1, 0), dot(1, 1, 1), fram(3),
                                                chunk("CLON", cat({be16(1), be16(2)})), mend()})},
        {"DISC listed", cat({mhdr_file(2, 1), one, two, chunk("DISC", be16(1)), show(1, 2, 0), mend()})},
        {"DISC all, then an image", cat({mhdr_file(2, 1), defi(1, 0, 0, 0), dot(1, 1, 1), chunk("DISC", {}),
                                         defi(0, 0, 1, 0), dot(3, 3, 3), mend()})},
        {"hidden object's delta draws nothing", cat({mhdr_file(2, 1), defi(1, 0, 0, 0), dot(1, 1, 1), defi(2, 1, 1, 0),
                                                     dot(2, 2, 2), dhdr_same(2), iend(), mend()})},
    };
    for (const picture_case& t : cases) {
        SCOPED_TRACE(t.name);
        // Pictures are compared one by one and so is their number, so a layer drawn when it should
        // stay quiet fails the case even if it changes no pixel.
        expect_as_libmng(t.file);
    }
}

// Samples to 8-bit RGB: grey of 1, 2 and 4 bits scaled by repeating bits,
// 16-bit samples cut to their high byte, palettes of every depth, a global
// PLTE taken by an empty one, tRNS keys; alpha composed over the background
// with libmng's rounding, in 8 bits for 8-bit images and in 16 bits for
// 16-bit ones (every alpha value, over two backgrounds).
TEST(PlayerLibmng, SamplesOfEveryDepthAndAlpha)
{
    // Both bytes are 0x64, so the background is 100 in 8 bits and the same shade in 16, and the
    // 8-bit and 16-bit alpha cases blend over one colour.
    const bytes grey_back = back(0x6464, 0x6464, 0x6464, 1);
    // Each starts with the filter byte of its single row.
    bytes rgba8 = {0}, grey_alpha8 = {0}, rgba16 = {0};
    for (uint32_t a = 0; a < 256; ++a) {
        // Pixel number and alpha are the same here, so a mismatch at pixel n points at alpha n.
        // Red and green stay fixed while blue wraps through many values.
        rgba8.insert(rgba8.end(), {200, 10, uint8_t(a * 7), uint8_t(a)});
        grey_alpha8.insert(grey_alpha8.end(), {uint8_t(255 - a), uint8_t(a)});
        const uint8_t hi = uint8_t(a * 5), lo = uint8_t(a * 3 + 1);
        // 16-bit red, green, blue and alpha, high byte first. For a = 1 green is 0x0504 and alpha
        // 0x01FE. The low bytes are seldom zero, so blending after cutting the samples to 8 bits
        // can give other results than blending in 16.
        rgba16.insert(rgba16.end(), {200, 7, hi, lo, 3, 250, uint8_t(a), uint8_t(255 - a)});
    }
    const bytes grey_levels = {0, 0x1B, 0xE4};  // 2-bit: 0 1 2 3, 3 2 1 0
    bytes interlaced_rgb(11 * 9 * 3), interlaced_index(11 * 9);
    // The step of 37, with a further 1 after every seven bytes, makes nearby bytes differ, so a
    // pixel put in the wrong place by the interlacing shows up.
    for (size_t i = 0; i < interlaced_rgb.size(); ++i)
        interlaced_rgb[i] = uint8_t(i * 37 + i / 7);
    for (size_t i = 0; i < interlaced_index.size(); ++i)
        interlaced_index[i] = uint8_t((i * 5 + i / 11) % 4);
    // 4-bit grey 0, 5, 10, 15 must show as 0, 85, 170, 255; 16-bit 0x1280 and 0x7fff as 0x12 and
    // 0x7f, where rounding would give 0x13 and 0x80. The palette tRNS has two values for three
    // entries: the first is clear, the second half covered, the third opaque. The 16-bit tRNS
    // pixels differ only in their last low byte, 0x0506 against 0x0507, so the key has to be
    // compared before samples are cut. The 3x2 interlaced image leaves Adam7 passes 2, 3 and 5
    // empty, and an empty pass has no filter bytes either.
    const picture_case cases[] = {
        {"grey 1-bit", cat({mhdr_file(8, 1), png_rows(8, 1, 0, 1, {0, 0xB2}), mend()})},
        {"grey 2-bit", cat({mhdr_file(8, 1), png_rows(8, 1, 0, 2, grey_levels), mend()})},
        {"grey 4-bit", cat({mhdr_file(4, 1), png_rows(4, 1, 0, 4, {0, 0x05, 0xAF}), mend()})},
        {"grey 16-bit", cat({mhdr_file(2, 1), png_rows(2, 1, 0, 16, {0, 0x12, 0x80, 0x7f, 0xff}), mend()})},
        {"RGB 16-bit", cat({mhdr_file(2, 1), png_rows(2, 1, 2, 16, {0, 0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xff,
                                                                   0x80, 0x7f, 0xff, 0x00, 0x80}),
                            mend()})},
        {"palette 1-bit", cat({mhdr_file(8, 1), png_rows(8, 1, 3, 1, {0, 0xB2}, {chunk("PLTE", {1, 2, 3, 4, 5, 6})}),
                               mend()})},
        {"palette 2-bit", cat({mhdr_file(8, 1), png_rows(8, 1, 3, 2, grey_levels,
                                                         {chunk("PLTE", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})}),
                               mend()})},
        {"palette 4-bit", cat({mhdr_file(3, 1), png_rows(3, 1, 3, 4, {0, 0x21, 0x00},
                                                         {chunk("PLTE", {1, 2, 3, 4, 5, 6, 7, 8, 9})}),
                               mend()})},
        {"global PLTE", cat({mhdr_file(2, 1), chunk("PLTE", {1, 2, 3, 4, 5, 6}),
                             png_rows(2, 1, 3, 8, {0, 0, 1}, {chunk("PLTE", {})}), mend()})},
        {"RGBA over BACK", cat({mhdr_file(256, 1), grey_back, png_rows(256, 1, 6, 8, rgba8), mend()})},
        {"RGBA over black", cat({mhdr_file(256, 1), png_rows(256, 1, 6, 8, rgba8), mend()})},
        {"grey and alpha", cat({mhdr_file(256, 1), grey_back, png_rows(256, 1, 4, 8, grey_alpha8), mend()})},
        {"RGBA 16-bit over BACK", cat({mhdr_file(256, 1), grey_back, png_rows(256, 1, 6, 16, rgba16), mend()})},
        {"RGBA 16-bit over black", cat({mhdr_file(256, 1), png_rows(256, 1, 6, 16, rgba16), mend()})},
        {"palette tRNS", cat({mhdr_file(3, 1), grey_back,
                              png_rows(3, 1, 3, 8, {0, 0, 1, 2}, {chunk("PLTE", {200, 10, 99, 200, 10, 99, 9, 9, 9}),
                                                                  chunk("tRNS", {0, 128})}),
                              mend()})},
        {"RGB tRNS", cat({mhdr_file(2, 1), grey_back,
                          png_rows(2, 1, 2, 8, {0, 1, 2, 3, 4, 5, 6}, {chunk("tRNS", cat({be16(1), be16(2), be16(3)}))}),
                          mend()})},
        {"grey 4-bit tRNS", cat({mhdr_file(2, 1), grey_back, png_rows(2, 1, 0, 4, {0, 0x3F}, {chunk("tRNS", be16(3))}),
                                 mend()})},
        {"RGB 16-bit tRNS", cat({mhdr_file(2, 1), grey_back,
                                 png_rows(2, 1, 2, 16, {0, 1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 7},
                                          {chunk("tRNS", cat({be16(0x102), be16(0x304), be16(0x506)}))}),
                                 mend()})},
        {"interlaced RGB", cat({mhdr_file(11, 9), interlaced(11, 9, 2, 8, adam7_rows(interlaced_rgb, 11, 9, 3, 8, 0)),
                                mend()})},
        {"interlaced 2-bit palette",
         cat({mhdr_file(11, 9), interlaced(11, 9, 3, 2, adam7_rows(interlaced_index, 11, 9, 1, 2, 0),
                                           chunk("PLTE", {9, 8, 7, 50, 60, 70, 1, 2, 3, 200, 100, 0})),
              mend()})},
        {"interlaced, smaller than a pass",
         cat({mhdr_file(3, 2), interlaced(3, 2, 2, 8, adam7_rows(bytes(18, 77), 3, 2, 3, 8, 0)), mend()})},
        {"ancillary chunks skipped",
         cat({mhdr_file(1, 1), chunk("tEXt", {'a', 0, 'b'}), chunk("gAMA", be32(100000)),
              png_rows(1, 1, 2, 8, {0, 1, 2, 3}, {chunk("sRGB", {0}), chunk("pHYs", bytes(9, 1))}), mend()})},
    };
    for (const picture_case& t : cases) {
        SCOPED_TRACE(t.name);
        expect_as_libmng(t.file);
    }
}

// Delta images on objects of every kind: pixel, alpha and colour additions
// and replacements (additions wrap at the sample's depth), on low-depth,
// 16-bit and alpha objects; PPLT of every type; a new tRNS. Mode 3 with a
// BACK shows what alpha changes do.
TEST(PlayerLibmng, DeltasOnObjectsOfEveryKind)
{
    const bytes grey_back = back(0x6464, 0x6464, 0x6464, 1);
    // Two pixels with different alpha, 255 and 200, so alpha changes can be told apart by
    // position. As the object is not hidden, it gives one picture when defined and another after
    // its delta.
    const bytes rgba = cat({defi(1, 0, 0, 0), png_rows(2, 1, 6, 8, {0, 10, 20, 30, 255, 40, 50, 60, 200})});
    const auto idat = [](const bytes& rows) { return chunk("IDAT", zlib_compress(rows)); };
    // Indices 0, 1, 2 in two bytes; the low half of the second byte is padding. The deltas below
    // start at pixel 1, so their first sample, in a high half byte, lands in a low one: adding 1
    // and 1 makes the indices 0, 2, 3.
    const bytes pal4 = cat({defi(1, 0, 0, 0), png_rows(3, 1, 3, 4, {0, 0x01, 0x20},
                                                       {chunk("PLTE", {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4})})});
    // The PPLT cases work on these two entries. Bytes are type, first entry, last entry, then
    // values. Type 0 sets entry 1 to 7, 8, 9; type 1 then adds 250 to each and wraps, 7 + 250 =
    // 257 giving 1. Type 2 sets alpha 0 to 128, and type 3 adds 10 and 200, so the alphas become
    // 138 and 300 - 256 = 44. Type 5 adds 1 to the opaque alpha of entry 0, which wraps to 0. The
    // one-byte tRNS replaces the first alpha and must leave the 100 of the second.
    const bytes pal8 = cat({defi(1, 0, 0, 0), png_rows(2, 1, 3, 8, {0, 0, 1},
                                                       {chunk("PLTE", {200, 100, 50, 10, 20, 30}),
                                                        chunk("tRNS", {255, 100})})});
    // Delta rows hold only the samples they change: one per pixel for alpha, three for colour.
    // Alpha addition gives 255 + 128 = 127 and 200 + 56 = 0, modulo 256. The colour addition uses
    // the Sub filter, whose step is the delta's 3 bytes, not the object's 4: the second pixel's
    // amounts are 9 + 250 = 3, 10 and 10. On 1-bit samples filters still work on whole bytes: Sub
    // turns 0x80, 0x80 into 0x80, 0x00. 16-bit sums carry across the bytes, 0x12ff + 1 = 0x1300,
    // so the displayed high byte changes.
    const picture_case cases[] = {
        {"alpha replacement", cat({mhdr_file(2, 1), grey_back, fram(3), rgba, dhdr(1, 5, 1, 1, 1, 0), idat({0, 0}),
                                   iend(), mend()})},
        {"alpha addition", cat({mhdr_file(2, 1), grey_back, fram(3), rgba, dhdr(1, 2, 2, 1, 0, 0), idat({0, 128, 56}),
                                iend(), mend()})},
        {"colour replacement", cat({mhdr_file(2, 1), grey_back, fram(3), rgba, dhdr(1, 6, 1, 1, 1, 0),
                                    idat({0, 7, 8, 9}), iend(), mend()})},
        {"colour addition", cat({mhdr_file(2, 1), grey_back, fram(3), rgba, dhdr(1, 3, 2, 1, 0, 0),
                                 idat({1, 250, 1, 1, 9, 9, 9}), iend(), mend()})},
        {"pixel addition on RGBA", cat({mhdr_file(2, 1), grey_back, fram(3), rgba, dhdr(1, 1, 1, 1, 0, 0),
                                        idat({0, 1, 1, 1, 56}), iend(), mend()})},
        {"4-bit palette addition", cat({mhdr_file(3, 1), pal4, dhdr(1, 1, 2, 1, 1, 0), idat({0, 0x11}), iend(),
                                        mend()})},
        {"4-bit palette replacement", cat({mhdr_file(3, 1), pal4, dhdr(1, 4, 2, 1, 1, 0), idat({0, 0x30}), iend(),
                                           mend()})},
        {"2-bit addition wraps", cat({mhdr_file(2, 1), defi(1, 0, 0, 0),
                                      png_rows(2, 1, 3, 2, {0, 0xC0}, {chunk("PLTE", {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4})}),
                                      dhdr(1, 1, 2, 1, 0, 0), idat({0, 0x50}), iend(), mend()})},
        {"1-bit palette, filtered",
         cat({mhdr_file(16, 2), defi(1, 0, 0, 0),
              png_rows(16, 2, 3, 1, {0, 0xF0, 0x0F, 0, 0x33, 0x55}, {chunk("PLTE", {1, 2, 3, 4, 5, 6})}),
              dhdr(1, 1, 9, 2, 3, 0), idat({1, 0x80, 0x80, 2, 0xFF, 0x00}), iend(), mend()})},
        {"8-bit grey addition", cat({mhdr_file(2, 1), defi(1, 0, 0, 0), png_rows(2, 1, 0, 8, {0, 10, 250}),
                                     dhdr(1, 1, 2, 1, 0, 0), idat({0, 5, 10}), iend(), mend()})},
        {"16-bit grey addition", cat({mhdr_file(1, 1), defi(1, 0, 0, 0), png_rows(1, 1, 0, 16, {0, 0x12, 0xff}),
                                      dhdr(1, 1, 1, 1, 0, 0), idat({0, 0, 1}), iend(), mend()})},
        {"4-bit grey whole replacement",
         cat({mhdr_file(2, 1), defi(1, 0, 0, 0), png_rows(2, 1, 0, 4, {0, 0x1E}),
              chunk("DHDR", cat({be16(1), {1, 0}, be32(2), be32(1)})), idat({0, 0x53}), iend(), mend()})},
        {"16-bit addition carries", cat({mhdr_file(1, 1), defi(1, 0, 0, 0), png_rows(1, 1, 2, 16, {0, 0x12, 0xff, 0, 0, 0, 0}),
                                         dhdr(1, 1, 1, 1, 0, 0), idat({0, 0x00, 0x01, 0x01, 0, 0, 0}), iend(), mend()})},
        {"whole replacement of a palette object",
         cat({mhdr_file(2, 1), defi(1, 0, 0, 0), png_rows(2, 1, 3, 8, {0, 0, 1}, {chunk("PLTE", {1, 2, 3, 4, 5, 6})}),
              chunk("DHDR", cat({be16(1), {1, 0}, be32(2), be32(1)})), idat({0, 1, 0}), iend(), mend()})},
        {"PPLT colour replacement and addition",
         cat({mhdr_file(2, 1), pal8, dhdr_same(1), chunk("PPLT", {0, 1, 1, 7, 8, 9}), iend(), dhdr_same(1),
              chunk("PPLT", {1, 0, 1, 1, 1, 1, 250, 250, 250}), iend(), mend()})},
        {"PPLT alpha replacement and addition",
         cat({mhdr_file(2, 1), grey_back, fram(3), pal8, dhdr_same(1), chunk("PPLT", {2, 0, 0, 128}), iend(),
              dhdr_same(1), chunk("PPLT", {3, 0, 1, 10, 200}), iend(), mend()})},
        {"PPLT RGBA replacement and addition",
         cat({mhdr_file(2, 1), grey_back, fram(3), pal8, dhdr_same(1), chunk("PPLT", {4, 1, 1, 1, 2, 3, 50}), iend(),
              dhdr_same(1), chunk("PPLT", {5, 0, 0, 1, 1, 1, 1}), iend(), mend()})},
        {"new tRNS in a delta keeps later entries", cat({mhdr_file(2, 1), grey_back, fram(3), pal8, dhdr_same(1), chunk("tRNS", {7}),
                                     iend(), mend()})},
        {"PLTE in a delta", cat({mhdr_file(2, 1), pal8, dhdr(1, 4, 1, 1, 0, 0), chunk("PLTE", {9, 9, 9, 8, 8, 8, 7, 7, 7}),
                                 idat({0, 2}), iend(), mend()})},
    };
    // Low-depth grey objects appear here only with a whole replacement; their block deltas are
    // checked against written-out values in image_object_test.cpp, because libmng cannot serve as
    // the reference for them.
    for (const picture_case& t : cases) {
        SCOPED_TRACE(t.name);
        expect_as_libmng(t.file);
    }
}
