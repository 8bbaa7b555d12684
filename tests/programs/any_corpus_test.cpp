// The recorder's own files, which the strict reader refuses, convert with -a
// and play back in libmng exactly as libmng shows them on the frames' canvas.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>

#include "tests/support/libmng_any_roundtrip.h"
#include "tests/support/libmng_roundtrip.h"

using namespace mngtest;

namespace {

struct raw_case {
    std::string item;
    std::vector<std::string> options;
};

// One run each (they are 1200 frames long); between them both the default and -r.
const std::vector<raw_case> cases = {
    {"rec_pong", {}},
    {"rec_pongd", {"-r"}},
    {"rec_breakout", {"-r"}},
    // -z merges the unchanged frames and shows stored boxes again: judged on the timeline.
    {"rec_pongd", {"-z"}},
};

void PrintTo(const raw_case& c, std::ostream* os)
{
    *os << round_trip_label(c.item + ".raw.mng", c.options);
}

std::string case_name(const testing::TestParamInfo<raw_case>& param)
{
    return round_trip_name(param.param.item, param.param.options);
}

}  // namespace

class AnyCorpusRoundTrip : public testing::TestWithParam<raw_case> {};

TEST_P(AnyCorpusRoundTrip, PlaysBackToTheInput)
{
    const std::string input = std::string(CORPUS_DIR) + "/" + GetParam().item + ".raw.mng";
    if (!std::filesystem::exists(input))
        GTEST_SKIP() << "corpus file " << input << " is missing";
    check_any_round_trip(input, GetParam().options);
}

INSTANTIATE_TEST_SUITE_P(Raw, AnyCorpusRoundTrip, testing::ValuesIn(cases), case_name);
