// The conversion under -a (the tolerant reader) of arbitrary bytes, in memory.
// The first byte picks the options, the CRC repair and the second run on
// several threads as in animpress_fuzz; -a is always on.
//
// Checked after every run that succeeds, beyond the sanitizers: the output
// counts the bytes it holds and plays in the product's player (which shares
// no code with animpress); and where the player plays the input too and its
// images all have the MHDR's frame size, the output shows exactly the input's
// pictures.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <zlib.h>

#include "animpress/encode/conversion_pass.h"
#include "animpress/options/run_options.h"
#include "animpress/scroll/analysis_pass.h"
#include "fuzz/crc_repair.h"
#include "fuzz/memory_convert.h"
#include "fuzz/memory_file.h"
#include "tests/support/mng_builder.h"
#include "tests/support/test_player.h"

namespace {

[[noreturn]] void finding(const char* what, size_t frame)
{
    std::fprintf(stderr, "animpress_any_fuzz: %s (frame %zu)\n", what, frame);
    std::abort();
}

struct shown {
    bool ok = false;
    std::string error;
    std::vector<uint64_t> digests;  // of every picture, in order
};

// Plays a file in the player, keeping a digest of each picture only (a file
// of large frames does not fit in memory whole).
shown show(const std::vector<uint8_t>& file)
{
    shown s;
    const mngtest::frame_sink sink = [&](const mngtest::played_frame& f) {
        const uInt n = uInt(f.rgb.size());
        s.digests.push_back(uint64_t(crc32(0L, f.rgb.data(), n)) << 32 | adler32(1L, f.rgb.data(), n));
        return true;
    };
    const mngtest::play_result r = mngtest::play_mng(file, sink);
    s.ok = r.ok;
    s.error = r.error;
    return s;
}

// True when every image has the MHDR's frame size. Otherwise what the rest of
// the canvas shows beside a smaller frame is -a's own choice (what the frame
// before left there), and a player that clears it or draws BACK there shows
// another picture, as the README says.
bool same_size_frames(const std::vector<uint8_t>& file)
{
    uint32_t w = 0, h = 0;
    bool header = false;
    for (const mngtest::parsed_chunk& c : mngtest::parse_chunks(file)) {
        if (c.data.size() < 8 || (c.type != "MHDR" && c.type != "IHDR"))
            continue;
        const uint32_t cw = uint32_t(c.data[0]) << 24 | uint32_t(c.data[1]) << 16 | uint32_t(c.data[2]) << 8 | c.data[3];
        const uint32_t ch = uint32_t(c.data[4]) << 24 | uint32_t(c.data[5]) << 16 | uint32_t(c.data[6]) << 8 | c.data[7];
        if (c.type == "MHDR" && !header) {
            header = true;
            w = cw;
            h = ch;
        } else if (cw != w || ch != h) {
            return false;
        }
    }
    return header;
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
    std::vector<uint8_t> output;
    uint64_t written = 0;
    uint32_t frames = 0;
    if (memory_convert_both(options, input, fuzz_threads(data, size), output, written, frames) != 0)
        return 0;
    if (output.size() != written)
        finding("the byte count differs from the bytes written", frames);
    // The player takes frames of 1 to 2^26 pixels; an output of no frame
    // keeps the input's MHDR, whatever size it names.
    const uint64_t width = uint64_t(output[16]) << 24 | uint64_t(output[17]) << 16 | uint64_t(output[18]) << 8 | output[19];
    const uint64_t height = uint64_t(output[20]) << 24 | uint64_t(output[21]) << 16 | uint64_t(output[22]) << 8 | output[23];
    if (frames == 0 || width * height == 0 || width * height > (uint64_t(1) << 26))
        return 0;
    const shown after = show(output);
    // FRAM chunks reach the output as they are: one the player does not take
    // is the input's.
    if (!after.ok && after.error.find("FRAM") == std::string::npos)
        finding(("the output does not play: " + after.error).c_str(), after.digests.size());
    if (!after.ok || !same_size_frames(input))
        return 0;
    const shown before = show(input);
    if (!before.ok)
        return 0;  // a form the player does not take: it cannot say what the input shows
    if (before.digests.size() != after.digests.size())
        finding("the output shows another number of pictures than the input", after.digests.size());
    for (size_t i = 0; i < before.digests.size(); ++i)
        if (before.digests[i] != after.digests[i])
            finding("an output picture differs from the input's", i);
    return 0;
}
