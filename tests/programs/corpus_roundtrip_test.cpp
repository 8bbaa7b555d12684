// Every corpus animation, compressed with each option it suits, plays back to
// its input's frames in libmng and in the test player, and passes pngcheck.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <ostream>

#include "tests/support/libmng_roundtrip.h"
#include "tests/support/process.h"

using namespace mngtest;

namespace {

struct corpus_case {
    std::string item;
    std::vector<std::string> options;
};

// The "suits" column of the corpus manifest.
const std::vector<corpus_case> cases = {
    {"rec_pong", {}}, {"rec_pong", {"-9"}}, {"rec_pong", {"-r"}},
    {"rec_pongd", {}}, {"rec_pongd", {"-9"}}, {"rec_pongd", {"-r"}},
    {"rec_breakout", {}}, {"rec_breakout", {"-9"}}, {"rec_breakout", {"-r"}},
    {"life_rgb", {}}, {"life_rgb", {"-9"}}, {"life_rgb", {"-r"}},
    {"mandelbrot_rgb", {}}, {"mandelbrot_rgb", {"-0"}}, {"mandelbrot_rgb", {"-9"}},
    {"cellauto_pal", {"-s", "4x4"}}, {"cellauto_pal", {"-e"}},
    {"testsrc2_rgb_640", {}}, {"testsrc2_rgb_640", {"-9"}},
    {"pan_h_rgb", {"-s", "4x4"}}, {"pan_h_rgb", {"-s", "8x8"}},
    {"pan_mixed_rgb", {"-s", "8x8"}}, {"pan_mixed_rgb", {"-s", "4x4"}},
    {"pan_v_pal_perframe", {}}, {"pan_v_pal_perframe", {"-s", "4x4"}}, {"pan_v_pal_perframe", {"-e"}},
    {"palette_cycle", {}}, {"palette_cycle", {"-e"}},
    // -z on the items where it runs in seconds, one of each kind of frame;
    // -z alone chooses -r, 2-bit indices and stored boxes on rec_pongd, -r
    // on life_rgb, the scroll search on pan_mixed_rgb, and objects with
    // transparent pixels on testsrc2_rgb_640.
    {"palette_cycle", {"-z"}}, {"cellauto_pal", {"-z", "-s", "4x4"}}, {"pan_v_pal_perframe", {"-z"}},
    {"pan_h_rgb", {"-z", "-s", "4x4"}}, {"rec_pongd", {"-z"}},
    {"life_rgb", {"-z", "-0"}}, {"pan_mixed_rgb", {"-z", "-0"}}, {"testsrc2_rgb_640", {"-z", "-0"}},
};

void PrintTo(const corpus_case& c, std::ostream* os)
{
    *os << round_trip_label(c.item, c.options);
}

std::string case_name(const testing::TestParamInfo<corpus_case>& info)
{
    return round_trip_name(info.param.item, info.param.options);
}

bool corpus_present(const std::string& file)
{
    return std::filesystem::is_directory(CORPUS_DIR) && std::filesystem::exists(file);
}

}  // namespace

class CorpusRoundTrip : public testing::TestWithParam<corpus_case> {};

TEST_P(CorpusRoundTrip, PlaysBackToTheInput)
{
    const std::string input = std::string(CORPUS_DIR) + "/" + GetParam().item + ".mng";
    if (!corpus_present(input))
        GTEST_SKIP() << "corpus file " << input << " is missing";
    check_round_trip(input, GetParam().options);
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusRoundTrip, testing::ValuesIn(cases), case_name);

// The recorder's own files are not MNG-VLC: refused with one message line,
// then the summary line.
class CorpusRawRefused : public testing::TestWithParam<std::string> {};

TEST_P(CorpusRawRefused, WithOneLineAndStatusOne)
{
    const std::string input = std::string(CORPUS_DIR) + "/" + GetParam() + ".raw.mng";
    if (!corpus_present(input))
        GTEST_SKIP() << "corpus file " << input << " is missing";
    scratch_dir dir;
    const std::string out = dir.file("out.mng");
    const run_result r = run_program({ANIMPRESS_BIN, input, out});
    EXPECT_EQ(r.status, 1);
    const size_t first_end = r.err.find('\n');
    ASSERT_NE(first_end, std::string::npos) << r.err;
    EXPECT_GT(first_end, 0u) << "empty message line";
    EXPECT_EQ(r.err.substr(first_end + 1), "Error converting " + input + " in " + out + "\n");
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusRawRefused, testing::Values("rec_pong", "rec_pongd", "rec_breakout"));
