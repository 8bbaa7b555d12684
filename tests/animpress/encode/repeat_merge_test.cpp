// -z merges a frame's repeats into one longer frame: the output's chunks are
// as planned, and libmng and the test player show every input frame at the
// middle of its time span (check_round_trip compares the timelines).
#include <gtest/gtest.h>

#include <string>

#include "animpress/encode/repeat_merge.h"
#include "tests/support/libmng_roundtrip.h"
#include "tests/support/mng_builder.h"
#include "tests/support/process.h"

using namespace mngtest;

namespace {

// Frames of a 6x4 RGB picture named by letters: the same letter is the same picture.
std::vector<test_frame> frames_of(const std::string& letters)
{
    std::vector<test_frame> frames;
    for (const char c : letters) {
        test_frame f{6, 4, 3, bytes(6 * 4 * 3, 20), {}};
        const uint32_t at = uint32_t(c - 'A') % 24;
        f.pixels[at * 3] = uint8_t(c * 3);
        f.pixels[at * 3 + 1] = uint8_t(c);
        frames.push_back(f);
    }
    return frames;
}

struct merge_case {
    const char* what;
    bytes input;
    std::string chunks;   // the -z output's chunks
};

const std::string k = "DEFI IHDR IDAT IEND";

bytes with_fram_at(const std::vector<test_frame>& frames, size_t before, const bytes& fram)
{
    bytes out = cat({signature(), chunk("MHDR", mhdr_data(frames[0].width, frames[0].height, 30))});
    for (size_t i = 0; i < frames.size(); ++i)
        out = cat({out, i == before ? fram : bytes{}, png_group(frames[i])});
    return cat({out, chunk("MEND", {})});
}

}  // namespace

TEST(MergeRepeats, RepeatsBecomeOneLongerFrame)
{
    const std::string d = "DHDR IDAT IEND", same = "DHDR IEND";
    const std::vector<merge_case> cases = {
        {"no repeats", mng_file(frames_of("ABC"), false), "MHDR " + k + " " + d + " " + d + " MEND"},
        {"one repeat stays a frame", mng_file(frames_of("ABBC"), false),
         "MHDR " + k + " " + d + " " + same + " " + d + " MEND"},
        {"two repeats merge, the next frame ends the delay", mng_file(frames_of("ABBBC"), false),
         "MHDR " + k + " FRAM3 " + d + " FRAM " + d + " MEND"},
        {"key frame repeats, one delay after another", mng_file(frames_of("AAAABBBC"), false),
         "MHDR FRAM4 " + k + " FRAM3 " + d + " FRAM " + d + " MEND"},
        {"repeats up to the end keep the last frame apart", mng_file(frames_of("ABBBB"), false),
         "MHDR " + k + " FRAM3 " + d + " FRAM " + same + " MEND"},
        {"two repeats at the end stay frames", mng_file(frames_of("ABBB"), false),
         "MHDR " + k + " " + d + " " + same + " " + same + " MEND"},
        {"one-tick FRAMs of the input are left out", mng_file(frames_of("ABBBC"), true),
         "MHDR " + k + " FRAM3 " + d + " FRAM " + d + " MEND"},
        {"a FRAM with another delay stops the merging",
         with_fram_at(frames_of("ABBBCCCC"), 4, chunk("FRAM", {0, 0, 1, 0, 0, 0, 0, 0, 0, 5})),
         "MHDR " + k + " FRAM3 " + d + " FRAM5 " + d + " " + same + " " + same + " " + same + " MEND"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        const std::string in = dir.file("in.mng"), out = dir.file("out.mng");
        write_file(in, c.input);
        // -e keeps -z from choosing -r for these few colours, so the frames stay RGB.
        const run_result r = run_program({ANIMPRESS_BIN, "-z", "-0", "-e", in, out});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(chunk_line(read_file(out)), c.chunks);
        check_round_trip(in, {"-z", "-0", "-e"});
    }
}

TEST(MergeRepeats, OnlyFramsThatKeepOneTickPerFrameAreLeftOut)
{
    struct fram_case {
        bytes data;
        bool kept_timing;
    };
    const std::vector<fram_case> cases = {
        {{}, true},
        {{1}, true},
        {{0}, true},
        {{1, 'n', 0}, true},
        {{1, 0, 2, 0, 0, 0, 0, 0, 0, 1}, true},   // default delay set to one tick
        {{1, 0, 1, 0, 0, 0, 0, 0, 0, 2}, false},  // two ticks
        {{1, 0, 0, 0, 0, 0}, true},
        {{1, 0, 0, 1, 0, 0}, false},              // timeout change
        {{2}, false},
        {{3}, false},
        {{1, 0, 1, 0, 0, 0, 0, 0, 1}, false},     // delay cut short
        {{1, 0, 1}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fram_keeps_default_timing(c.data.data(), uint32_t(c.data.size())), c.kept_timing)
            << testing::PrintToString(c.data);
}
