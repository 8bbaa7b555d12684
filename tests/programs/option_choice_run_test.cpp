// -z turns on palette reduction by itself exactly when the reduction runs to
// the end of the input; options the user gives win over its choice.
#include <gtest/gtest.h>

#include "tests/support/libmng_any_timeline.h"
#include "tests/support/libmng_roundtrip.h"
#include "tests/support/mng_builder.h"
#include "tests/support/process.h"
#include "tests/support/text_window.h"

using namespace mngtest;

namespace {

// A 20x16 RGB frame of `colours` distinct colours, moved by `shift`.
test_frame rgb_frame(uint32_t colours, uint32_t shift)
{
    test_frame f{20, 16, 3, bytes(20 * 16 * 3), {}};
    for (uint32_t i = 0; i < 20 * 16; ++i) {
        const uint32_t c = (i + shift) % colours;
        f.pixels[i * 3] = uint8_t(c);
        f.pixels[i * 3 + 1] = uint8_t(c >> 8);
        f.pixels[i * 3 + 2] = 9;
    }
    return f;
}

bytes output_of(const bytes& input, const std::vector<std::string>& options)
{
    scratch_dir dir;
    const std::string in = dir.file("in.mng"), out = dir.file("out.mng");
    write_file(in, input);
    std::vector<std::string> argv = {ANIMPRESS_BIN};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {in, out});
    const run_result r = run_program(argv);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return read_file(out);
}

// A 32x24 window of a 300-colour texture (too many for -r), moved by (step, 0)
// a frame, or standing with one pixel changing when step is 0.
std::vector<test_frame> panning(int step)
{
    std::vector<test_frame> frames;
    for (int k = 0; k < 6; ++k) {
        test_frame f{32, 24, 3, bytes(32 * 24 * 3), {}};
        for (uint32_t y = 0; y < 24; ++y)
            for (uint32_t x = 0; x < 32; ++x) {
                const uint32_t tx = uint32_t(int(x) + k * step + 20), c = (tx * 7 + y * 131 + tx * y) % 300;
                uint8_t* p = &f.pixels[(y * 32 + x) * 3];
                p[0] = uint8_t(c), p[1] = uint8_t(c >> 8), p[2] = uint8_t(tx);
            }
        if (step == 0)
            f.pixels[size_t(k) * 3] = uint8_t(k);
        frames.push_back(f);
    }
    return frames;
}

size_t moves_in(const bytes& file)
{
    size_t n = 0;
    for (const auto& c : parse_chunks(file))
        n += c.type == "MOVE";
    return n;
}

// A palette frame of w x h whose pixels cycle through `colours` (RGB triples),
// with that PLTE of its own.
test_frame palette_frame(uint32_t w, uint32_t h, const bytes& colours)
{
    test_frame f{w, h, 1, bytes(size_t(w) * h), colours};
    for (uint32_t i = 0; i < w * h; ++i)
        f.pixels[i] = uint8_t((i + i / w) % (colours.size() / 3));
    return f;
}

// A FRAM of a framing mode that sets a delay of 4 ticks.
bytes fram_mode(uint8_t mode)
{
    return chunk("FRAM", cat({{mode, 0, 2, 0, 0, 0}, be32(4)}));
}

// A DEFI of object 0 that places the images after it at x, y.
bytes defi_at(uint32_t x, uint32_t y)
{
    return chunk("DEFI", cat({{0, 0, 0, 0}, be32(x), be32(y)}));
}

}  // namespace

// As a GIF comes out in MNG: palette frames of several sizes, each with its
// own PLTE, placed by DEFI under framing mode 3 or 4, so the tolerant reader
// lays them over the picture on 24 bits and -z reduces them again. The first
// picture holds three colours, none black; the second is black and one new
// colour, so -r's black finds the slot past the first picture's colours (its
// empty slots hold black): slot 3, though no picture holds more than three
// colours. -z chose 3 entries from the colour counts, and the conversion
// stopped at "Internal error at line 1290" on every thread count.
TEST(OptionChoice, PaletteBoundOfFramesLaidOverThePicture)
{
    for (const uint8_t mode : {uint8_t(3), uint8_t(4)}) {
        SCOPED_TRACE(int(mode));
        const bytes file =
            cat({signature(), chunk("MHDR", mhdr_data(24, 16, 100, 0)), fram_mode(mode), defi_at(0, 0),
                 png_group(palette_frame(24, 16, {200, 10, 10, 10, 200, 10, 10, 10, 200})), fram_mode(mode),
                 png_group(palette_frame(24, 16, {0, 0, 0, 240, 240, 0})), fram_mode(mode), defi_at(5, 4),
                 png_group(palette_frame(8, 6, {0, 240, 240, 90, 90, 90})), fram_mode(mode), defi_at(12, 2),
                 png_group(palette_frame(6, 9, {0, 0, 0, 200, 10, 10})), chunk("MEND", {})});
        const bytes one = output_of(file, {"-a", "-z", "-0", "-j", "1"});
        EXPECT_FALSE(one.empty());
        EXPECT_EQ(output_of(file, {"-a", "-z", "-0", "-j", "8"}), one);
        scratch_dir dir;
        write_file(dir.file("in.mng"), file);
        for (const char* threads : {"1", "8"}) {
            SCOPED_TRACE(threads);
            check_any_timeline(dir.file("in.mng"), {"-z", "-0", "-j", threads});
        }
    }
}

TEST(OptionChoice, ScrollSearchWhereTheFirstFramesScroll)
{
    const bytes pan = mng_file(panning(3), false), still = mng_file(panning(0), false);
    EXPECT_EQ(output_of(pan, {"-z", "-0"}), output_of(pan, {"-z", "-0", "-s", "16x16"}));
    EXPECT_EQ(moves_in(output_of(pan, {"-z", "-0"})), 5u);
    EXPECT_EQ(moves_in(output_of(pan, {"-0"})), 0u);
    EXPECT_EQ(moves_in(output_of(still, {"-z", "-0"})), 0u);
    // A range given by the user wins: a step of 3 lies outside -s 2x2.
    EXPECT_EQ(moves_in(output_of(pan, {"-z", "-0", "-s", "2x2"})), 0u);
    scratch_dir dir;
    write_file(dir.file("in.mng"), pan);
    check_round_trip(dir.file("in.mng"), {"-z", "-0"});
}

// Text scrolled by whole lines after a still start beyond the first frames:
// -z runs the search as far as the steps went, on any thread count, and the
// output plays the input back.
TEST(OptionChoice, ScrollSearchReachesTheLinesTextMovesBy)
{
    // 20 still frames, then each step held for 2 frames.
    const auto offsets = [](const std::vector<uint32_t>& steps) {
        std::vector<uint32_t> at(20, 0);
        for (const uint32_t step : steps)
            at.insert(at.end(), 2, at.back() + step);
        return at;
    };
    const struct {
        const char* what;
        bytes file;
        const char* range;
        size_t moves;
    } cases[] = {
        {"a document", mng_file(text_window_frames({}, offsets({19, 19, 19, 19}))), "0x19", 4},
        {"a terminal", mng_file(text_window_frames({160, 300, 17, true, false}, offsets({17, 51, 34}))), "0x51",
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bytes out = output_of(c.file, {"-z", "-0", "-j", "1"});
        EXPECT_EQ(out, output_of(c.file, {"-z", "-0", "-s", c.range}));
        EXPECT_EQ(out, output_of(c.file, {"-z", "-0", "-j", "8"}));
        EXPECT_EQ(moves_in(out), c.moves);
        scratch_dir dir;
        write_file(dir.file("in.mng"), c.file);
        check_round_trip(dir.file("in.mng"), {"-z", "-0"});
    }
}

TEST(OptionChoice, ReductionWhereEveryFrameFitsAPalette)
{
    struct choice_case {
        const char* what;
        std::vector<test_frame> frames;
        std::vector<std::string> options;
        std::vector<std::string> same_as;
    };
    const std::vector<choice_case> cases = {
        {"every frame of 256 colours or fewer", {rgb_frame(200, 0), rgb_frame(256, 3), rgb_frame(40, 1)},
         {"-z", "-0"}, {"-z", "-0", "-r"}},
        {"a later frame of 257 colours", {rgb_frame(200, 0), rgb_frame(257, 3), rgb_frame(40, 1)},
         {"-z", "-0"}, {"-z", "-0", "-e"}},
        {"a first frame of 300 colours", {rgb_frame(300, 0), rgb_frame(20, 3)}, {"-z", "-0"}, {"-z", "-0", "-e"}},
        {"-e given wins", {rgb_frame(200, 0), rgb_frame(20, 3)}, {"-z", "-0", "-e"}, {"-0", "-z", "-e"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bytes input = mng_file(c.frames, false);
        const bytes got = output_of(input, c.options);
        EXPECT_EQ(got, output_of(input, c.same_as));
        scratch_dir dir;
        write_file(dir.file("in.mng"), input);
        check_round_trip(dir.file("in.mng"), c.options);
    }
    // Without -z nothing is chosen.
    const bytes input = mng_file({rgb_frame(200, 0), rgb_frame(20, 3)}, false);
    EXPECT_NE(output_of(input, {"-0"}), output_of(input, {"-0", "-r"}));
}
