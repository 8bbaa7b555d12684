/*
 * Runs the built program on an input, then compares what the output shows with what libmng shows
 * for a reference made from the input. Each play is reduced to one digest per frame, and only when
 * two digests differ are both files played again to fetch that frame and describe the difference.
 * Options that reshape the output take another path, which compares timelines instead of frame
 * numbers.
 */
#include "tests/support/libmng_any_roundtrip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "tests/support/libmng_decode.h"
#include "tests/support/libmng_roundtrip.h"
#include "tests/support/process.h"
#include "tests/support/test_player.h"

namespace mngtest {

namespace {

uint32_t be32_at(const bytes& b, size_t at)
{
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

struct digested {
    std::string error;
    std::vector<uint64_t> frames;
    uint32_t width = 0, height = 0;
};

enum class decoder { libmng, player };

// Plays the whole file but keeps only 64 bits of each frame, CRC-32 in the upper half and Adler-32
// in the lower, so a long recording does not hold all its pixels in memory. After a play error the
// frames digested before it are still there.
digested digest_of(const bytes& file, decoder by)
{
    digested d;
    const frame_sink sink = [&](const played_frame& f) {
        const uInt n = uInt(f.rgb.size());
        d.frames.push_back(uint64_t(crc32(0L, f.rgb.data(), n)) << 32 | adler32(1L, f.rgb.data(), n));
        d.width = f.width;
        d.height = f.height;
        return true;
    };
    if (by == decoder::libmng) {
        const libmng_result r = libmng_play(file, libmng_mode::read_display, &sink);
        d.error = r.ok ? "" : r.error;
    } else {
        const play_result r = play_mng(file, sink);
        d.error = r.ok ? "" : r.error;
    }
    return d;
}

// Frame `wanted` as libmng or the player shows it, to say where two frames differ.
played_frame frame_of(const bytes& file, size_t wanted, decoder by)
{
    played_frame kept;
    size_t index = 0;
    const frame_sink sink = [&](const played_frame& f) {
        if (index++ != wanted)
            return true;
        kept = f;
        // Returning false stops the play once the wanted frame is copied. If the play ends before
        // that frame, the result stays an empty played_frame.
        return false;
    };
    if (by == decoder::libmng)
        libmng_play(file, libmng_mode::read_display, &sink);
    else
        play_mng(file, sink);
    return kept;
}


}  // namespace

bytes any_reference_input(const bytes& input, uint32_t width, uint32_t height)
{
    bytes out(input.begin(), input.begin() + long(std::min<size_t>(8, input.size())));
    for (const parsed_chunk& c : parse_chunks(input)) {
        if (c.type == "TERM")
            continue;
        bytes data = c.data;
        // Width and height are the first two 4-byte fields of MHDR. An MHDR of another length goes
        // through unchanged.
        if (c.type == "MHDR" && data.size() == 28) {
            const bytes w = be32(width), h = be32(height);
            std::copy(w.begin(), w.end(), data.begin());
            std::copy(h.begin(), h.end(), data.begin() + 4);
        }
        // The chunk is framed anew from its data, so that its length and CRC fit an edited MHDR.
        const bytes framed = chunk(c.type, data);
        out.insert(out.end(), framed.begin(), framed.end());
    }
    return out;
}

void check_any_round_trip(const std::string& input_path, const std::vector<std::string>& options,
                          const std::string& reference_path)
{
    scratch_dir dir;
    const std::string out_path = dir.file("out.mng");
    std::vector<std::string> argv = {ANIMPRESS_BIN, "-a"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(input_path);
    argv.push_back(out_path);
    const run_result run = run_program(argv);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");

    const bytes output = read_file(out_path);
    // Signature (8), chunk length and type (8) and MHDR data (28) must be there before the canvas
    // size is read at offsets 16 and 20.
    ASSERT_GE(output.size(), size_t(8 + 8 + 28));
    const bytes reference = any_reference_input(read_file(reference_path.empty() ? input_path : reference_path),
                                                be32_at(output, 16), be32_at(output, 20));

    // -z merges repeated frames: its output is judged by what is on screen when.
    if (reshapes_output(options)) {
        check_timelines(reference, output);
        return pngcheck_check(out_path);
    }
    const digested want = digest_of(reference, decoder::libmng);
    ASSERT_EQ(want.error, "") << "libmng cannot play the input";
    ASSERT_FALSE(want.frames.empty());
    // The output in libmng, and in the product's player, which shares no code
    // with animpress or libmng.
    for (decoder by : {decoder::libmng, decoder::player}) {
        const char* const name = by == decoder::libmng ? "libmng" : "player";
        const digested got = digest_of(output, by);
        EXPECT_EQ(got.error, "") << name << " on the output";
        EXPECT_EQ(got.frames.size(), want.frames.size()) << name << ": frame count";
        // Stops at the shorter list, as a differing count is already reported above, and at the
        // first difference, since each report replays both files.
        for (size_t i = 0; i < want.frames.size() && i < got.frames.size(); ++i)
            if (want.frames[i] != got.frames[i]) {
                ADD_FAILURE() << name << ": frame " << i << " differs from the input, "
                              << first_difference(frame_of(reference, i, decoder::libmng), frame_of(output, i, by));
                break;
            }
    }

    pngcheck_check(out_path);
}

}  // namespace mngtest
