// -z turns on palette reduction by itself exactly when the reduction runs to
// the end of the input; options the user gives win over its choice.
#include <gtest/gtest.h>

#include "tests/support/libmng_roundtrip.h"
#include "tests/support/mng_builder.h"
#include "tests/support/process.h"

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

}  // namespace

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
