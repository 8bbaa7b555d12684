// The conversion under -a (the tolerant reader) of arbitrary bytes, in memory.
// The first byte picks the options and the CRC repair as in animpress_fuzz;
// -a is always on.
//
// Checked after every run that succeeds, beyond the sanitizers: the output
// counts the bytes it holds and plays in the independent test player; and
// where the test player can play the input too (MNG-VLC) on the same frame
// size, the output shows exactly its frames.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "animpress/encode/conversion_pass.h"
#include "animpress/run_options.h"
#include "animpress/scroll/analysis_pass.h"
#include "fuzz/crc_repair.h"
#include "tests/support/test_player.h"

namespace {

struct file_closer {
    void operator()(std::FILE* f) const
    {
        if (f)
            std::fclose(f);
    }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

std::vector<uint8_t> file_contents(std::FILE* f)
{
    std::vector<uint8_t> bytes;
    std::fflush(f);
    std::rewind(f);
    for (int c; (c = std::fgetc(f)) != EOF;)
        bytes.push_back(uint8_t(c));
    return bytes;
}

[[noreturn]] void finding(const char* what, size_t frame)
{
    std::fprintf(stderr, "animpress_any_fuzz: %s (frame %zu)\n", what, frame);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!std::freopen("/dev/null", "w", stdout))
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    run_options options;
    options.any = true;
    options.level = data[0] >> 5 & 1 ? 0 : 1;  // keep deflate cheap
    options.scroll = data[0] & 1;
    options.scroll_x = options.scroll_y = options.scroll ? 2 : 0;
    options.reduce = data[0] >> 1 & 1;
    options.expand = !options.reduce && (data[0] >> 2 & 1);
    options.verbose = data[0] >> 3 & 1;

    std::vector<uint8_t> input(data + 1, data + size);
    if (data[0] >> 4 & 1)
        crc_repair(input);
    file_ptr out(std::tmpfile());
    if (!out)
        std::abort();

    scroll_plan plan;
    if (options.scroll) {
        file_ptr in(fmemopen(input.data(), input.size(), "rb"));
        if (!in)
            std::abort();
        if (analyze_file(options, in.get(), plan) != 0)
            return 0;
    }
    file_ptr in(fmemopen(input.data(), input.size(), "rb"));
    if (!in)
        std::abort();
    uint64_t written = 0;
    uint32_t frames = 0;
    if (convert_file(options, in.get(), out.get(), written, frames, options.scroll ? &plan : nullptr) != 0)
        return 0;

    const std::vector<uint8_t> output = file_contents(out.get());
    if (output.size() != written)
        finding("the byte count differs from the bytes written", frames);
    // The test player takes frames of 1 to 2^26 pixels; an output of no frame
    // keeps the input's MHDR, whatever size it names.
    const uint64_t width = uint64_t(output[16]) << 24 | uint64_t(output[17]) << 16 | uint64_t(output[18]) << 8 | output[19];
    const uint64_t height = uint64_t(output[20]) << 24 | uint64_t(output[21]) << 16 | uint64_t(output[22]) << 8 | output[23];
    if (frames == 0 || width * height == 0 || width * height > (uint64_t(1) << 26))
        return 0;
    const mngtest::play_result after = mngtest::play_mng(output);
    if (!after.ok)
        finding("the output does not play", after.frame_count);
    if (after.frame_count != frames)
        finding("the output shows another number of frames than were converted", after.frame_count);
    const mngtest::play_result before = mngtest::play_mng(input);
    if (!before.ok)
        return 0;  // not MNG-VLC: the test player cannot say what the input shows
    // Where the MHDR names another frame size than the images have, the test
    // player shows the input through that size and -a the frames on a canvas
    // of their own: the two views are not comparable.
    if (!before.frames.empty() && !after.frames.empty() &&
        (before.frames[0].width != after.frames[0].width || before.frames[0].height != after.frames[0].height))
        return 0;
    if (before.frames.size() != after.frames.size())
        finding("the output shows another number of frames than the input", after.frames.size());
    for (size_t i = 0; i < before.frames.size(); ++i)
        if (before.frames[i].rgb != after.frames[i].rgb)
            finding("an output frame differs from its input frame", i);
    return 0;
}
