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
        // There are 320 pixels, so each of up to 320 colours really occurs, and shift only moves
        // where the sequence starts. Colour 256 becomes (0, 1, 9), still apart from colour 0 at
        // (0, 0, 9).
        const uint32_t c = (i + shift) % colours;
        f.pixels[i * 3] = uint8_t(c);
        f.pixels[i * 3 + 1] = uint8_t(c >> 8);
        f.pixels[i * 3 + 2] = 9;
    }
    return f;
}

// Options go before the two file names. The checks are EXPECT because ASSERT macros cannot be used
// in a function that returns a value, so a failed run still goes on to read_file.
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

}  // namespace

TEST(OptionChoice, ReductionWhereEveryFrameFitsAPalette)
{
    struct choice_case {
        const char* what;
        std::vector<test_frame> frames;
        std::vector<std::string> options;
        std::vector<std::string> same_as;
    };
    // 256 colours is the last count that fits one-byte indices and 257 the first that does not.
    // The frame of 257 stands between two that fit, so a single frame is enough to change the
    // choice for the whole file.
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
    // The two outputs must differ, which also shows that -r has an effect on such frames and that
    // the equal outputs above mean something.
    EXPECT_NE(output_of(input, {"-0"}), output_of(input, {"-0", "-r"}));
}
