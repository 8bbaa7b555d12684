// How libmng 1.0.10 times frames, found on minimal files and pinned here: the
// -z round trips compare timelines (what is on screen when, and for how long)
// and the repeat merging of -z writes exactly the FRAMs these cases show.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/test_player.h"
#include "tests/support/libmng_decode.h"
#include "tests/support/libmng_fixtures.h"

using namespace mngtest;
using namespace mngtest::fixture;

namespace {

// 60 ticks per second: a tick is 16.67 ms, which shows how libmng rounds.
constexpr uint32_t tps = 60;

// FRAM: framing mode, empty name, a change of the interframe delay (0 none,
// 1 up to the next FRAM, 2 the default too) and the delay in ticks.
bytes fram_delay(uint8_t mode, uint8_t change, uint32_t delay)
{
    return chunk("FRAM", cat({{mode, 0, change, 0, 0, 0}, be32(delay)}));
}

bytes fram_mode(uint8_t mode)
{
    return chunk("FRAM", {mode});
}

const bytes fram_empty = chunk("FRAM", {});

test_frame grey(uint8_t v)
{
    return {1, 1, 3, {v, v, v}, {}};
}

// A 1x1 frame as a block replacement of grey v.
bytes to_grey(uint8_t v)
{
    return cat({dhdr_block(4, 1, 1, 0, 0), idat_rows({v, v, v}, 1, 1, 3), iend()});
}

bytes vlc(std::initializer_list<bytes> body)
{
    bytes f = cat({signature(), chunk("MHDR", mhdr_data(1, 1, tps, 65))});
    for (const auto& b : body)
        f = cat({f, b});
    return cat({f, mend()});
}

// Key frame grey 1, then the body.
bytes delta(std::initializer_list<bytes> body, const bytes& before_key = {})
{
    bytes f = cat({signature(), chunk("MHDR", mhdr_data(1, 1, tps, 0x267)), before_key, defi_short(),
                   png_group(grey(1))});
    for (const auto& b : body)
        f = cat({f, b});
    return cat({f, mend()});
}

// "grey@start+length ..." in milliseconds, as libmng shows the file.
std::string timeline(const bytes& file, libmng_mode mode)
{
    const libmng_result r = libmng_play(file, mode);
    if (!r.ok)
        return r.error;
    std::ostringstream s;
    for (size_t i = 0; i < r.spans.size(); ++i)
        s << (i ? " " : "") << int(r.frames[i].rgb[0]) << '@' << r.spans[i].start << '+' << r.spans[i].length;
    return s.str();
}

// The same from the player, the last picture's 1 ms as libmng gives it.
std::string player_timeline(const bytes& file)
{
    const play_result r = play_mng(file);
    if (!r.ok)
        return r.error;
    std::ostringstream s;
    for (size_t i = 0; i < r.frames.size(); ++i)
        s << (i ? " " : "") << int(r.frames[i].rgb[0]) << '@' << r.frames[i].start_ms << '+'
          << (i + 1 == r.frames.size() ? 1 : r.frames[i].duration_ms);
    return s.str();
}

struct timing_case {
    const char* what;
    bytes file;
    const char* shown;  // libmng's timeline, which the player must show too
};

}  // namespace

// Every picture stays on screen for its delay, rounded down to whole
// milliseconds; the last one gets 1 ms whatever its delay. A FRAM's delay
// holds for every image up to the next FRAM (even "for the next subframe
// only"), and any next FRAM, an empty one too, brings the default back.
// Playing the stored copy times frames the same way.
TEST(LibmngTiming, DelaysAsTheFramChunksSay)
{
    const bytes same = cat({dhdr_no_change(), iend()});
    const std::vector<timing_case> cases = {
        {"no FRAM: one tick each", vlc({png_group(grey(1)), png_group(grey(2)), png_group(grey(3))}),
         "1@0+16 2@16+16 3@32+1"},
        {"FRAM mode 1 before each frame changes nothing",
         vlc({fram_mode(1), png_group(grey(1)), fram_mode(1), png_group(grey(2)), fram_mode(1), png_group(grey(3))}),
         "1@0+16 2@16+16 3@32+1"},
        {"a no-change delta is a frame of its own", delta({same, to_grey(3)}), "1@0+16 1@16+16 3@32+1"},
        {"one-shot delay holds up to the next FRAM",
         delta({fram_delay(0, 1, 3), to_grey(2), to_grey(3), fram_empty, to_grey(4), to_grey(5)}),
         "1@0+16 2@16+50 3@66+50 4@116+16 5@132+1"},
        {"an empty FRAM and a mode 0 FRAM both end it",
         delta({fram_delay(0, 1, 5), to_grey(2), fram_mode(0), to_grey(3), fram_delay(0, 1, 7), to_grey(4),
                fram_empty, to_grey(5)}),
         "1@0+16 2@16+83 3@99+16 4@115+116 5@231+1"},
        {"a default change outlives the next FRAM",
         delta({fram_delay(0, 2, 3), to_grey(2), fram_empty, to_grey(3), to_grey(4)}),
         "1@0+16 2@16+50 3@66+50 4@116+1"},
        {"a delay before the key frame lengthens it", delta({fram_empty, to_grey(2), to_grey(3)}, fram_delay(0, 1, 3)),
         "1@0+50 2@50+16 3@66+1"},
        {"the last frame's delay is not shown", delta({fram_delay(0, 1, 4), to_grey(2)}), "1@0+16 2@16+1"},
        {"a delay of 0 hides the frame", delta({fram_delay(0, 1, 0), to_grey(2), fram_empty, to_grey(3)}),
         "1@0+16 3@16+1"},
        // -z's frame of several blocks: the blocks before the last in a
        // delay-0 subframe, the last with the frame's delay.
        {"blocks in a delay-0 subframe make one picture with the block after them",
         delta({fram_delay(0, 1, 0), to_grey(2), to_grey(3), fram_empty, to_grey(4), to_grey(5)}),
         "1@0+16 4@16+16 5@32+1"},
        {"the last block's FRAM gives the picture its delay",
         delta({fram_delay(0, 1, 0), to_grey(2), fram_delay(0, 1, 3), to_grey(3), fram_delay(0, 1, 0), to_grey(4),
                fram_empty, to_grey(5), to_grey(6)}),
         "1@0+16 3@16+50 5@66+16 6@82+1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(timeline(c.file, libmng_mode::read_display), c.shown);
        EXPECT_EQ(timeline(c.file, libmng_mode::read_then_display), c.shown);
        EXPECT_EQ(player_timeline(c.file), c.shown);
    }
}

// Framing modes 2 and 4 draw several images as one frame, but a switch to
// them drops the picture before it (to mode 4 only at the file's first FRAM,
// as the next test shows); the player knows.
TEST(LibmngTiming, FramingModeTwoAndFourMergeImagesAndDropTheFrameBefore)
{
    for (const uint8_t mode : {uint8_t(2), uint8_t(4)}) {
        SCOPED_TRACE(int(mode));
        const bytes f = delta({fram_delay(mode, 1, 3), to_grey(2), to_grey(3), fram_mode(1), to_grey(4)});
        EXPECT_EQ(timeline(f, libmng_mode::read_display), "3@0+50 4@50+1");
        EXPECT_EQ(player_timeline(f), "3@0+50 4@50+1");
    }
}

// Going into framing mode 4, and its subframes: a FRAM that turns to mode 4
// times the picture a layer of mode 1 or 3 left, unless it is the file's
// first FRAM; and a subframe of mode 4 without a layer shows the background
// (one of mode 2 the picture before it), as does the end of the file after a
// FRAM of mode 4. A file in mode 4 keeps clear of both by taking the mode
// before its first frame (libmng_layered_looks_test) and by giving repeats
// longer delays rather than empty subframes.
TEST(LibmngTiming, GoingIntoFramingMode4AndItsEmptySubframes)
{
    const std::vector<timing_case> cases = {
        {"mode 4 at the first FRAM: the key frame is dropped",
         delta({fram_mode(4), to_grey(2), fram_empty, to_grey(3)}), "2@0+16 3@16+1"},
        {"mode 4 at a later FRAM: the picture before it is kept",
         delta({fram_empty, to_grey(2), fram_mode(4), to_grey(3), fram_empty, to_grey(4)}),
         "1@0+16 2@16+16 3@32+16 4@48+1"},
        {"from mode 3 likewise", delta({fram_empty, to_grey(2), fram_mode(4), to_grey(3), fram_empty, to_grey(4)},
                                       fram_mode(3)),
         "1@0+16 2@16+16 3@32+16 4@48+1"},
        {"an empty subframe of mode 4 shows the background",
         delta({fram_empty, fram_empty, to_grey(2), fram_empty, to_grey(3)}, fram_mode(4)),
         "1@0+16 0@16+16 2@32+16 3@48+1"},
        {"an empty subframe of mode 2 shows the picture before it",
         delta({fram_empty, fram_empty, to_grey(2), fram_empty, to_grey(3)}, fram_mode(2)),
         "1@0+16 1@16+16 2@32+16 3@48+1"},
        {"a FRAM of mode 4 last: the background at the end", delta({fram_empty}, fram_mode(4)), "1@0+16 0@16+1"},
        {"mode 4 left for mode 1 after a layer", delta({fram_empty, to_grey(2), fram_mode(1), to_grey(3)}, fram_mode(4)),
         "1@0+16 2@16+16 3@32+1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(timeline(c.file, libmng_mode::read_display), c.shown);
        EXPECT_EQ(timeline(c.file, libmng_mode::read_then_display), c.shown);
        EXPECT_EQ(player_timeline(c.file), c.shown);
    }
}
