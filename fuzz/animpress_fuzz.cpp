// The whole conversion of arbitrary bytes, in memory. The first byte picks the
// options, so one target covers the plain run, the scroll analysis (-s 2x2),
// both colour conversions (-r, -e) and -z with what it chooses (merged
// repeats, low bit depths, stored boxes, frames of several blocks); another
// sets every CRC right first, and the top one converts on 2 to 4 threads too,
// which must give the same.
//
// Beyond the sanitizers, every run that succeeds is checked for what the
// program promises: the output, played by the independent test player, shows
// exactly the frames the input shows (under -z: at the middle of every input
// frame's time span). A conversion that quietly changed a pixel would pass
// every memory check and still be wrong.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "animpress/encode/conversion_pass.h"
#include "animpress/options/run_options.h"
#include "animpress/plan/option_choice.h"
#include "animpress/scroll/analysis_pass.h"
#include "fuzz/crc_repair.h"
#include "fuzz/memory_convert.h"
#include "fuzz/memory_file.h"
#include "tests/support/test_player.h"

namespace {

[[noreturn]] void finding(const char* what, size_t frame)
{
    std::fprintf(stderr, "animpress_fuzz: %s (frame %zu)\n", what, frame);
    std::abort();
}

// The input's frames, as a viewer shows them, must be the output's.
void expect_same_frames(const std::vector<uint8_t>& input, const std::vector<uint8_t>& output)
{
    const mngtest::play_result before = mngtest::play_mng(input);
    if (!before.ok)
        return;  // the player is stricter than animpress (0x0 frames, for one): nothing to compare
    const mngtest::play_result after = mngtest::play_mng(output);
    if (!after.ok)
        finding("the output does not play", after.frame_count);
    if (before.frames.size() != after.frames.size())
        finding("the output shows another number of frames", after.frames.size());
    for (size_t i = 0; i < before.frames.size(); ++i)
        if (before.frames[i].rgb != after.frames[i].rgb)
            finding("an output frame differs from its input frame", i);
}

// Under -z frames may be merged: at the middle of every input frame's time
// span the output shows the same picture, and both run equally long.
void expect_same_timeline(const std::vector<uint8_t>& input, const std::vector<uint8_t>& output)
{
    const mngtest::play_result before = mngtest::play_mng(input);
    if (!before.ok || before.frames.empty())
        return;  // the player is stricter than animpress (0x0 frames, for one): nothing to compare
    const mngtest::play_result after = mngtest::play_mng(output);
    if (!after.ok || after.frames.empty())
        finding("the output does not play", after.frame_count);
    // The last picture of each is timed as libmng times it: it ends the play.
    const uint64_t want_end = before.frames.back().start_ticks + 1;
    const uint64_t got_end = after.frames.back().start_ticks + 1;
    if (want_end != got_end)
        finding("the output runs for another time", after.frames.size());
    size_t j = 0;
    for (size_t i = 0; i < before.frames.size(); ++i) {
        const auto& f = before.frames[i];
        const uint64_t length = i + 1 == before.frames.size() ? 1 : f.duration_ticks;
        if (length == 0)
            continue;
        const uint64_t middle2 = 2 * f.start_ticks + length;
        while (j + 1 < after.frames.size() && 2 * after.frames[j + 1].start_ticks <= middle2)
            ++j;
        if (after.frames[j].rgb != f.rgb)
            finding("the output shows another picture during an input frame", i);
    }
}

input_survey survey_of(std::vector<uint8_t>& input, bool any, unsigned threads)
{
    file_ptr in(fmemopen(input.data(), input.size(), "rb"));
    if (!in)
        std::abort();
    return input_survey_take(in.get(), any, threads);
}

bool same_survey(const input_survey& a, const input_survey& b)
{
    return a.readable == b.readable && a.rgb_frames == b.rgb_frames && a.palette_frames == b.palette_frames &&
           a.rgb_reducible == b.rgb_reducible && a.rgb_colours == b.rgb_colours && a.index_bound == b.index_bound &&
           a.scrolls == b.scrolls && a.step_x == b.step_x && a.step_y == b.step_y &&
           a.stepped_frames == b.stepped_frames && a.change_keys == b.change_keys;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Progress lines are of no interest here.
    if (!std::freopen("/dev/null", "w", stdout))
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    run_options options;
    options.level = data[0] >> 5 & 1 ? 0 : 1;  // keep deflate cheap
    options.scroll = data[0] & 1;
    options.scroll_x = options.scroll_y = options.scroll ? 2 : 0;
    options.reduce = data[0] >> 1 & 1;
    options.expand = !options.reduce && (data[0] >> 2 & 1);
    options.verbose = data[0] >> 3 & 1;
    options.smallest = data[0] >> 6 & 1;

    std::vector<uint8_t> input(data + 1, data + size);
    if (data[0] >> 4 & 1)
        crc_repair(input);
    const unsigned threads = fuzz_threads(data, size);
    if (options.smallest) {
        // What -z chooses from its first reading: low bit depths, stored
        // boxes. The reading on several threads must find the same.
        const input_survey survey = survey_of(input, options.any, 1);
        if (threads > 1 && !same_survey(survey, survey_of(input, options.any, threads)))
            finding("the survey on several threads differs from the one on one thread", 0);
        options_choose(options, survey);
    }
    std::vector<uint8_t> output;
    uint64_t written = 0;
    uint32_t frames = 0;
    if (memory_convert_both(options, input, threads, output, written, frames) != 0)
        return 0;
    if (output.size() != written)
        finding("the byte count differs from the bytes written", frames);
    if (!options.smallest)
        expect_same_frames(input, output);
    else
        expect_same_timeline(input, output);
    return 0;
}
