// -z on 24-bit input of at most 256 colours in all: one palette for the whole
// run, chosen from the look at the input, so that colours arriving late
// change no palette entry and the stored objects stay in use (a palette
// change that recolours their entries ends their use: they keep the palette
// they were made with).
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <sstream>

#include "animpress/decode/colour_scan.h"
#include "animpress/encode/colour_convert.h"
#include "animpress/plan/option_choice.h"
#include "tests/support/arcade_recording.h"
#include "tests/support/libmng_decode.h"
#include "tests/support/libmng_fixtures.h"
#include "tests/support/libmng_roundtrip.h"
#include "tests/support/process.h"
#include "tests/support/stdio_file.h"

using namespace mngtest;
using namespace mngtest::fixture;

namespace {

// One letter per pixel: a for grey 0, b for 10, c for 20, d for 30.
std::string timeline(const bytes& f, libmng_mode mode)
{
    const libmng_result r = libmng_play(f, mode);
    if (!r.ok)
        return "error: " + r.error;
    std::ostringstream shown;
    for (size_t i = 0; i < r.frames.size(); ++i) {
        shown << (i ? " " : "");
        for (size_t p = 0; p < r.frames[i].rgb.size(); p += 3)
            shown << char('a' + r.frames[i].rgb[p] / 10);
    }
    return shown.str();
}

bytes img8(uint32_t w, const bytes& indices)
{
    test_frame f{w, 1, 1, indices, {}};
    return cat({chunk("IHDR", ihdr_data(w, 1, 3)), chunk("PLTE", {}), chunk("IDAT", zlib_compress(raw_rows(f))),
                iend()});
}

std::map<std::string, size_t> chunk_counts(const bytes& file)
{
    std::map<std::string, size_t> n;
    for (const auto& c : parse_chunks(file))
        ++n[c.type];
    return n;
}

input_survey survey_of(const bytes& file, unsigned threads = 1)
{
    const file_ptr in = memory_input(file);
    return input_survey_take(in.get(), false, threads);
}

// A 32 x 16 RGB frame that shows `colours` (0xRRGGBB) in bands, in order.
test_frame banded(const std::vector<uint32_t>& colours)
{
    test_frame f{32, 16, 3, bytes(32 * 16 * 3), {}};
    for (uint32_t i = 0; i < 32 * 16; ++i) {
        const uint32_t c = colours[i * colours.size() / 512];
        f.pixels[i * 3] = uint8_t(c >> 16);
        f.pixels[i * 3 + 1] = uint8_t(c >> 8);
        f.pixels[i * 3 + 2] = uint8_t(c);
    }
    return f;
}

// The palette as a list of 0xRRGGBB, its first `entries` entries.
std::vector<uint32_t> entries_of(const std::array<uint8_t, 768>& palette, uint32_t entries)
{
    std::vector<uint32_t> v;
    for (uint32_t s = 0; s < entries; ++s)
        v.push_back(uint32_t(palette[3 * s]) << 16 | uint32_t(palette[3 * s + 1]) << 8 | palette[3 * s + 2]);
    return v;
}

run_palette_growth grown(const std::vector<std::vector<uint32_t>>& frames)
{
    run_palette_growth g;
    for (const auto& colours : frames) {
        std::array<uint32_t, 256> list{};
        std::copy(colours.begin(), colours.end(), list.begin());
        run_palette_grow(g, list, uint32_t(colours.size()));
    }
    return g;
}

}  // namespace

// What the dictionary's old rule rests on, and why the palette must be known
// before the first frame. 2 x 1, top-level PLTE a b c d: object 1 of a a; a
// stored object 2 of b at (0, 0); a delta on object 1 whose PPLT makes entry 1
// d; SHOW 2; a new object 3 of index 1 at (1, 0) with an empty PLTE. libmng
// shows object 2 with the colour its index had when it was made (b, not d),
// and object 3 takes the top-level PLTE, which no PPLT changes (b again): a
// stored object or a new one shows the run's first palette, whatever the
// deltas did to object 1's.
TEST(RunPalette, LibmngObjectsKeepThePaletteTheyWereMadeWith)
{
    const bytes plte = {0, 0, 0, 10, 10, 10, 20, 20, 20, 30, 30, 30};
    bytes f = cat({head(2, 1), chunk("PLTE", plte), defi_short(), img8(2, {0, 0})});
    f = cat({f, chunk("DEFI", cat({be16(2), {0, 1}, be32(0), be32(0)})), img8(1, {1})});
    f = cat({f, dhdr_no_change(), chunk("PPLT", {0, 1, 1, 30, 30, 30}), iend()});
    f = cat({f, chunk("SHOW", be16(2))});
    f = cat({f, chunk("DEFI", cat({be16(3), {0, 1}, be32(1), be32(0)})), img8(1, {1}), mend()});
    EXPECT_EQ(timeline(f, libmng_mode::read_display), "aa ba aa ba bb");
}

// The palette grows as -r gives slots, but a slot once given never goes to
// another colour: -r gives a new colour the lowest slot the frame does not
// use, which may hold a colour of the frames before.
TEST(RunPalette, GrowsAsReductionWouldButNeverGivesASlotAway)
{
    const uint32_t r = 0xC00000, g = 0x00C000, b = 0x0000C0, w = 0xFFFFFF, k = 0;
    struct row {
        const char* what;
        std::vector<std::vector<uint32_t>> frames;
        std::vector<uint32_t> palette;
        bool fits;
    } rows[] = {
        {"one frame: -r's first palette", {{r, g, b}}, {r, g, b}, true},
        {"black keeps slot 0, where -r starts", {{w, k, r}}, {k, w, r}, true},
        {"known colours change nothing", {{r, g}, {g}, {g, r}}, {r, g}, true},
        {"a late colour takes the next slot, not a slot its frame lacks", {{r, g}, {g, b}}, {r, g, b}, true},
        {"black arriving late takes a slot of its own", {{r, g}, {g, k}}, {r, g, k}, true},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.what);
        const run_palette_growth grow = grown(c.frames);
        EXPECT_EQ(grow.fits, c.fits);
        EXPECT_EQ(entries_of(grow.palette, grow.entries), c.palette);
    }
    // 257 colours over the run, at most 200 in a frame: no palette holds them.
    std::vector<uint32_t> first, second;
    for (uint32_t i = 0; i < 200; ++i)
        first.push_back(i + 1);
    for (uint32_t i = 0; i < 57; ++i)
        second.push_back(1000 + i);
    second.push_back(1);
    EXPECT_FALSE(grown({first, second}).fits);
    EXPECT_TRUE(grown({first, {second.begin(), second.begin() + 56}}).fits);
}

// The first frame's slots are those palette_reduce gives it from black.
TEST(RunPalette, FirstFrameSlotsAreThoseOfTheReduction)
{
    const test_frame f = banded({0x102030, 0, 0xFFFFFF, 0x405060});
    encoder_state state;
    std::array<uint8_t, 768> working{};
    std::vector<uint8_t> indices;
    ASSERT_EQ(palette_reduce(state, f.pixels.data(), f.width, f.height, size_t(f.width) * 3, working, indices), 0);
    std::array<uint32_t, 256> colours{};
    uint32_t count = 0;
    ASSERT_EQ(frame_colours(f.pixels.data(), f.width, f.height, size_t(f.width) * 3, colours, count), 0);
    run_palette_growth grow;
    run_palette_grow(grow, colours, count);
    EXPECT_EQ(entries_of(grow.palette, grow.entries), entries_of(working, 4));
}

// -z takes the run's palette where every colour fits and it needs no more bits
// per index than the colours of one frame; the survey finds it alike on any
// number of threads.
TEST(RunPalette, ChosenWhereItFitsAndCostsNoBits)
{
    const uint32_t r = 0xC00000, g = 0x00C000, b = 0x0000C0, y = 0xC0C000, m = 0xC000C0;
    std::vector<uint32_t> many;
    for (uint32_t i = 0; i < 150; ++i)
        many.push_back(i * 3 + 1);
    std::vector<uint32_t> other_many;
    for (uint32_t i = 0; i < 150; ++i)
        other_many.push_back(i * 3 + 2);
    struct row {
        const char* what;
        std::vector<test_frame> frames;
        std::vector<std::string> options;
        uint32_t run_entries;  // 0: no run palette
        uint32_t palette_entries;
    } rows[] = {
        {"colours arriving late", {banded({r, g}), banded({r, g}), banded({r, g, b, y, m})}, {"-z"}, 5, 5},
        {"one colour leaving for another", {banded({r, g, b}), banded({r, g, y})}, {"-z"}, 4, 4},
        {"more bits per index than any frame", {banded({r, g}), banded({b, y}), banded({m, r})}, {"-z"}, 0, 2},
        {"more than 256 in all", {banded(many), banded(other_many)}, {"-z"}, 0, 150},
        {"-e keeps 24 bits", {banded({r, g}), banded({r, g, b, y, m})}, {"-z", "-e"}, 0, 0},
        {"-r given", {banded({r, g}), banded({r, g, b, y, m})}, {"-z", "-r"}, 5, 5},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.what);
        const bytes file = mng_file(c.frames, false);
        const input_survey one = survey_of(file);
        for (const unsigned threads : {2u, 8u}) {
            const input_survey many_threads = survey_of(file, threads);
            EXPECT_EQ(many_threads.run_palette.fits, one.run_palette.fits);
            EXPECT_EQ(many_threads.run_palette.entries, one.run_palette.entries);
            EXPECT_EQ(many_threads.run_palette.palette, one.run_palette.palette);
        }
        run_options options;
        options.smallest = true;
        options.expand = std::find(c.options.begin(), c.options.end(), "-e") != c.options.end();
        options.reduce = std::find(c.options.begin(), c.options.end(), "-r") != c.options.end();
        options_choose(options, one);
        EXPECT_EQ(options.run_palette.size(), size_t(c.run_entries) * 3);
        EXPECT_EQ(options.palette_entries, c.palette_entries);
        if (c.run_entries != 0) {
            EXPECT_EQ(options.run_palette, bytes(one.run_palette.palette.begin(),
                                                 one.run_palette.palette.begin() + c.run_entries * 3));
        }
    }
}

// The arcade-like recording, narrow enough that its whole change boxes come
// again every 60 frames: 77 colours arrive at frame 20. Before, the frame
// that brought them changed palette entries (a PPLT) and no box was shown
// again after it (149 deltas, no SHOW); with the run's palette no entry
// changes, the boxes of frame 20 on are stored and shown again (more SHOWs
// than the 20 frames before the late colours could hold), and libmng and the
// player show every input frame.
TEST(RunPalette, LateColoursKeepStoredObjectsInUse)
{
    const bytes input = arcade_file(arcade_shape{200, 120, 150, 20});
    scratch_dir dir;
    const std::string in = dir.file("in.mng"), out = dir.file("out.mng");
    write_file(in, input);
    const run_result run = run_program({ANIMPRESS_BIN, "-z", "-0", in, out});
    ASSERT_EQ(run.status, 0) << run.err;
    const bytes output = read_file(out);
    auto n = chunk_counts(output);
    EXPECT_EQ(n["PPLT"], 0u);
    EXPECT_EQ(n["PLTE"], n["DEFI"] + 1) << "the key frame's PLTE, the top-level one, an empty one per object";
    EXPECT_GE(n["SHOW"], 60u);
    check_timelines(input, output);
    pngcheck_check(out);
}

// The run's palette is chosen from the survey, which several threads make
// alike: the output is byte for byte that of one thread.
TEST(RunPalette, SameOutputOnEveryThreadCount)
{
    const bytes input = arcade_file(arcade_shape{200, 120, 100, 12});
    scratch_dir dir;
    const std::string in = dir.file("in.mng");
    write_file(in, input);
    bytes one;
    for (const char* threads : {"1", "3", "8"}) {
        SCOPED_TRACE(threads);
        const std::string out = dir.file(std::string("out") + threads + ".mng");
        const run_result run = run_program({ANIMPRESS_BIN, "-z", "-0", "-j", threads, in, out});
        ASSERT_EQ(run.status, 0) << run.err;
        if (one.empty())
            one = read_file(out);
        else
            EXPECT_TRUE(read_file(out) == one) << "output differs from -j 1";
    }
}
