#include "tests/support/libmng_any_timeline.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/libmng_any_roundtrip.h"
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

struct picture_span {
    played_frame picture;
    uint64_t start = 0;   // in ticks
    uint64_t length = 0;
    bool brief = false;   // on screen for less than half a tick (libmng's subframes of no delay)
};

// libmng gives each picture's span in whole milliseconds, its delay in ticks
// times 1000 / ticks per second rounded down; for up to 1000 ticks per second
// that gives the ticks back exactly. A subframe of no delay gets 1 ms.
uint64_t ticks_of(uint64_t ms, uint32_t ticks_per_second)
{
    if (ticks_per_second == 0 || ticks_per_second > 1000)
        return ms;
    return (ms * ticks_per_second + 999) / 1000;
}

std::vector<picture_span> libmng_spans(const bytes& file, std::string& error)
{
    const libmng_result r = libmng_play(file);
    error = r.ok ? "" : r.error;
    const uint32_t tps = file.size() >= 28 ? be32_at(file, 24) : 0;
    std::vector<picture_span> out;
    uint64_t at = 0;
    for (size_t i = 0; i < r.frames.size() && i < r.spans.size(); ++i) {
        const uint64_t length = ticks_of(r.spans[i].length, tps);
        out.push_back({r.frames[i], at, length, 2 * uint64_t(r.spans[i].length) * tps < 1000});
        at += length;
    }
    return out;
}

std::vector<picture_span> player_spans(const bytes& file, std::string& error)
{
    std::vector<picture_span> out;
    const frame_sink sink = [&](const played_frame& f) {
        out.push_back({f, f.start_ticks, f.duration_ticks, f.duration_ticks == 0});
        return true;
    };
    const play_result r = play_mng(file, sink);
    error = r.ok ? "" : r.error;
    // libmng ends its play on the last picture, the player gives it its delay.
    if (!out.empty())
        out.back().length = 1;
    return out;
}

void compare(const std::string& what, const std::vector<picture_span>& want, const std::vector<picture_span>& got)
{
    const uint64_t want_end = want.empty() ? 0 : want.back().start + want.back().length;
    const uint64_t got_end = got.empty() ? 0 : got.back().start + got.back().length;
    EXPECT_EQ(got_end, want_end) << what << ": running time in ticks";
    size_t j = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        if (want[i].length == 0)
            continue;
        const uint64_t middle2 = 2 * want[i].start + want[i].length;
        while (j < got.size() && 2 * (got[j].start + got[j].length) <= middle2)
            ++j;
        if (j == got.size()) {
            ADD_FAILURE() << what << ": nothing on screen in the middle of input picture " << i;
            return;
        }
        const played_frame& a = want[i].picture;
        const played_frame& b = got[j].picture;
        if (a.width != b.width || a.height != b.height) {
            ADD_FAILURE() << what << ": the input shows " << a.width << " x " << a.height << ", the output "
                          << b.width << " x " << b.height;
            return;
        }
        if (a.rgb != b.rgb) {
            ADD_FAILURE() << what << ": in the middle of input picture " << i << " output picture " << j
                          << " differs, " << first_difference(a, b);
            return;
        }
    }
}

// No image of the file is wider or taller than its MHDR's frame size.
bool mhdr_holds_every_image(const bytes& file)
{
    const uint32_t width = be32_at(file, 16), height = be32_at(file, 20);
    for (const parsed_chunk& c : parse_chunks(file))
        if (c.type == "IHDR" && c.data.size() == 13 && (be32_at(c.data, 0) > width || be32_at(c.data, 4) > height))
            return false;
    return true;
}

// The pictures that stay on screen for a while, and the last one, in order,
// each once where it stays for several spans.
std::vector<played_frame> lasting(const std::vector<picture_span>& spans)
{
    std::vector<played_frame> out;
    for (size_t i = 0; i < spans.size(); ++i)
        if ((!spans[i].brief || i + 1 == spans.size()) && (out.empty() || out.back().rgb != spans[i].picture.rgb))
            out.push_back(spans[i].picture);
    return out;
}

}  // namespace

void check_any_timeline(const std::string& input_path, const std::vector<std::string>& options)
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

    const bytes input = read_file(input_path);
    ASSERT_GE(input.size(), size_t(8 + 8 + 28));
    const bytes output = read_file(out_path);
    ASSERT_GE(output.size(), size_t(8 + 8 + 28));
    // The input on its own canvas where that holds every frame; else on the
    // frames' extent, which the output declares (a recorder's MHDR can be
    // smaller than its frames, and no pixel of them is to be lost). Only TERM
    // goes, as the output plays once.
    const bool mhdr_holds = mhdr_holds_every_image(input);
    const bytes reference = any_reference_input(input, be32_at(mhdr_holds ? input : output, 16),
                                                be32_at(mhdr_holds ? input : output, 20));
    std::string error;
    const std::vector<picture_span> want = libmng_spans(reference, error);
    ASSERT_EQ(error, "") << "libmng cannot play the input";
    ASSERT_FALSE(want.empty());
    const std::vector<picture_span> by_libmng = libmng_spans(output, error);
    EXPECT_EQ(error, "") << "libmng on the output";
    compare("libmng", want, by_libmng);
    // The player times subframes of no delay and framing mode 4 in its own
    // way (the running times differ by a few ticks on ImageMagick's
    // -dispose files), so it is held to libmng's pictures of the output in
    // their order.
    const std::vector<picture_span> by_player = player_spans(output, error);
    EXPECT_EQ(error, "") << "test player on the output";
    std::vector<played_frame> seen = lasting(by_libmng);
    const std::vector<played_frame> shown = lasting(by_player);
    // libmng shows the clearing of a framing mode 4 subframe that ends the
    // file, for no time; the player ends with the last image.
    if (seen.size() == shown.size() + 1 && !by_libmng.empty() && by_libmng.back().brief)
        seen.pop_back();
    auto spans_text = [](const std::vector<picture_span>& v) {
        std::ostringstream t;
        for (const picture_span& p : v)
            t << ' ' << p.start << '+' << p.length;
        return t.str();
    };
    EXPECT_EQ(shown.size(), seen.size()) << "test player: pictures; libmng's spans" << spans_text(by_libmng)
                                         << ", the player's" << spans_text(by_player);
    for (size_t i = 0; i < seen.size() && i < shown.size(); ++i)
        if (seen[i].rgb != shown[i].rgb) {
            ADD_FAILURE() << "test player: picture " << i << " differs from libmng's, "
                          << first_difference(seen[i], shown[i]);
            break;
        }
    pngcheck_check(out_path);
}

}  // namespace mngtest
