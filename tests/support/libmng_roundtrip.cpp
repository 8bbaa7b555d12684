#include "tests/support/libmng_roundtrip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cctype>
#include <sstream>

#include "tests/support/libmng_decode.h"
#include "tests/support/mng_builder.h"
#include "tests/support/process.h"
#include "tests/support/test_player.h"

namespace mngtest {

namespace {

uint64_t digest(const played_frame& f)
{
    const uInt n = uInt(f.rgb.size());
    const uint64_t crc = crc32(0L, f.rgb.data(), n);
    const uint64_t adler = adler32(1L, f.rgb.data(), n);
    return (crc << 32) | adler;
}

enum class decoder { player, libmng };

// Keeps frame `wanted` of a decode, to show how two frames differ.
played_frame frame_at(const std::vector<uint8_t>& file, decoder d, size_t wanted)
{
    played_frame kept;
    size_t index = 0;
    const frame_sink sink = [&](const played_frame& f) {
        if (index++ == wanted) {
            kept = f;
            return false;
        }
        return true;
    };
    if (d == decoder::player)
        play_mng(file, sink);
    else
        libmng_play(file, libmng_mode::read_display, &sink);
    return kept;
}


void compare(const std::string& what, const std::vector<uint8_t>& input, const std::vector<uint64_t>& want,
             const std::vector<uint8_t>& output, decoder d, const std::vector<uint64_t>& got)
{
    EXPECT_EQ(got.size(), want.size()) << what << ": frame count";
    for (size_t i = 0; i < want.size() && i < got.size(); ++i)
        if (want[i] != got[i]) {
            ADD_FAILURE() << what << ": frame " << i << " differs from the input, "
                          << first_difference(frame_at(input, decoder::player, i), frame_at(output, d, i));
            return;
        }
}

std::vector<uint64_t> digests_of(const std::vector<uint8_t>& file, decoder d, std::string& error)
{
    std::vector<uint64_t> out;
    const frame_sink sink = [&](const played_frame& f) {
        out.push_back(digest(f));
        return true;
    };
    if (d == decoder::player) {
        const play_result r = play_mng(file, sink);
        error = r.ok ? "" : r.error;
    } else {
        const libmng_result r = libmng_play(file, libmng_mode::read_display, &sink);
        error = r.ok ? "" : r.error;
    }
    return out;
}

// pngcheck reads the rows of a delta image's IDAT as if they had the width of
// the whole object, not of the block, so for any block narrower than the
// object it reports made-up filter bytes, and then a zlib buffering error
// when it stops inflating early. The test player and libmng check those rows
// for real; every other complaint counts.
std::string pngcheck_complaints(const std::string& text, const std::string& path)
{
    std::istringstream lines(text);
    std::string line, kept;
    while (std::getline(lines, line)) {
        if (line.find("row-filter type") != std::string::npos ||
            line.find("inflate error = -5 (buffering error)") != std::string::npos ||
            line == "ERROR: " + path || line.rfind("WARN: " + path, 0) == 0)
            continue;
        kept += line + "\n";
    }
    return kept;
}

struct shown {
    uint64_t digest = 0;
    uint64_t start = 0;   // ticks
    uint64_t length = 0;
};

// libmng gives each picture's span in whole milliseconds, its delay in ticks
// times 1000 / ticks per second rounded down; for up to 1000 ticks per second
// that gives the ticks back exactly (the timing test pins the rounding).
uint64_t ticks_of(uint32_t ms, uint32_t ticks_per_second)
{
    if (ticks_per_second == 0 || ticks_per_second > 1000)
        return ms;
    return (uint64_t(ms) * ticks_per_second + 999) / 1000;
}

std::vector<shown> libmng_timeline(const std::vector<uint8_t>& file, std::string& error)
{
    std::vector<uint64_t> digests;
    const frame_sink sink = [&](const played_frame& f) {
        digests.push_back(digest(f));
        return true;
    };
    const libmng_result r = libmng_play(file, libmng_mode::read_display, &sink);
    error = r.ok ? "" : r.error;
    // The MHDR's ticks per second, right after the signature and the chunk's length and type.
    const uint32_t tps = file.size() >= 28 ? uint32_t(file[24]) << 24 | uint32_t(file[25]) << 16 |
                                                 uint32_t(file[26]) << 8 | file[27]
                                           : 0;
    std::vector<shown> out;
    uint64_t at = 0;
    for (size_t i = 0; i < digests.size() && i < r.spans.size(); ++i) {
        const uint64_t length = ticks_of(r.spans[i].length, tps);
        out.push_back({digests[i], at, length});
        at += length;
    }
    return out;
}

std::vector<shown> player_timeline(const std::vector<uint8_t>& file, std::string& error)
{
    std::vector<shown> out;
    const frame_sink sink = [&](const played_frame& f) {
        out.push_back({digest(f), f.start_ticks, f.duration_ticks});
        return true;
    };
    const play_result r = play_mng(file, sink);
    error = r.ok ? "" : r.error;
    // libmng ends the play as it draws the last picture; the player gives it
    // the delay its frame asked for. Both sides are timed alike, but merged
    // repeats at the end would count twice: time the last picture as libmng does.
    if (!out.empty())
        out.back().length = 1;
    return out;
}

// For every input frame that is on screen at all, the output shows the same
// picture at the middle of its span; and both run equally long.
void compare_timelines(const std::string& what, const std::vector<shown>& want, const std::vector<shown>& got)
{
    const uint64_t want_end = want.empty() ? 0 : want.back().start + want.back().length;
    const uint64_t got_end = got.empty() ? 0 : got.back().start + got.back().length;
    EXPECT_EQ(got_end, want_end) << what << ": running time in ticks";
    size_t j = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        if (want[i].length == 0)
            continue;
        const uint64_t middle2 = 2 * want[i].start + want[i].length;  // twice the middle, in whole ticks
        while (j < got.size() && 2 * (got[j].start + got[j].length) <= middle2)
            ++j;
        if (j == got.size()) {
            ADD_FAILURE() << what << ": nothing on screen in the middle of input frame " << i;
            return;
        }
        if (got[j].digest != want[i].digest) {
            ADD_FAILURE() << what << ": in the middle of input frame " << i << " output frame " << j
                          << " is on screen, with another picture";
            return;
        }
    }
}

}  // namespace

std::string first_difference(const played_frame& want, const played_frame& got)
{
    if (want.rgb.size() != got.rgb.size())
        return "frame sizes differ";
    for (size_t i = 0; i < want.rgb.size(); i += 3)
        if (want.rgb[i] != got.rgb[i] || want.rgb[i + 1] != got.rgb[i + 1] || want.rgb[i + 2] != got.rgb[i + 2]) {
            std::ostringstream s;
            const size_t p = i / 3;
            s << "first at pixel (" << p % want.width << ", " << p / want.width << "): want " << int(want.rgb[i])
              << "," << int(want.rgb[i + 1]) << "," << int(want.rgb[i + 2]) << " got " << int(got.rgb[i]) << ","
              << int(got.rgb[i + 1]) << "," << int(got.rgb[i + 2]);
            return s.str();
        }
    return "digests differ but pixels agree";
}

std::vector<uint64_t> player_digests(const std::string& path, std::string& error)
{
    return digests_of(read_file(path), decoder::player, error);
}

std::vector<uint64_t> libmng_digests(const std::string& path, std::string& error)
{
    return digests_of(read_file(path), decoder::libmng, error);
}

void check_round_trip(const std::string& input_path, const std::vector<std::string>& options)
{
    scratch_dir dir;
    const std::string out_path = dir.file("out.mng");
    std::vector<std::string> argv = {ANIMPRESS_BIN};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(input_path);
    argv.push_back(out_path);
    const run_result run = run_program(argv);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");

    const std::vector<uint8_t> input = read_file(input_path), output = read_file(out_path);
    std::string error;
    if (reshapes_output(options))
        check_timelines(input, output);
    pngcheck_check(out_path);
    if (reshapes_output(options))
        return;
    const std::vector<uint64_t> want = digests_of(input, decoder::player, error);
    ASSERT_EQ(error, "") << "the test player cannot play the input";
    ASSERT_FALSE(want.empty());

    const std::vector<uint64_t> by_player = digests_of(output, decoder::player, error);
    EXPECT_EQ(error, "") << "test player on the output";
    compare("test player", input, want, output, decoder::player, by_player);

    const std::vector<uint64_t> by_libmng = digests_of(output, decoder::libmng, error);
    EXPECT_EQ(error, "") << "libmng on the output";
    compare("libmng", input, want, output, decoder::libmng, by_libmng);
}

namespace {

// pngcheck takes an object's empty PLTE for a palette of no entries, not for
// the top-level PLTE it stands for, so it calls that object's tRNS too long
// and reads no further. It is given a copy in which every such PLTE is the
// top-level one, which means what the output means; false when there is none.
bool palettes_resolved(const std::vector<uint8_t>& file, std::vector<uint8_t>& copy)
{
    if (file.size() < 8)
        return false;
    copy.assign(file.begin(), file.begin() + 8);
    bytes top_level;
    bool in_image = false, resolved = false;
    for (const parsed_chunk& c : parse_chunks(file)) {
        bytes data = c.data;
        if (c.type == "IHDR") {
            in_image = true;
        } else if (c.type == "IEND") {
            in_image = false;
        } else if (c.type == "PLTE" && !in_image) {
            top_level = c.data;
        } else if (c.type == "PLTE" && in_image && c.data.empty() && !top_level.empty()) {
            data = top_level;
            resolved = true;
        }
        const bytes whole = chunk(c.type, data);
        copy.insert(copy.end(), whole.begin(), whole.end());
    }
    return resolved;
}

}  // namespace

// pngcheck accepts the output, up to its known false alarm.
void pngcheck_check(const std::string& out_path)
{
    const std::string pngcheck = PNGCHECK_BIN;
    ASSERT_EQ(pngcheck.find("NOTFOUND"), std::string::npos) << "pngcheck is not installed";
    std::vector<uint8_t> copy;
    if (palettes_resolved(read_file(out_path), copy)) {
        scratch_dir dir;
        const std::string resolved = dir.file("palettes_resolved.mng");
        write_file(resolved, copy);
        const run_result check = run_program({pngcheck, "-q", resolved});
        const std::string complaints = pngcheck_complaints(check.out + check.err, resolved);
        EXPECT_TRUE(check.status == 0 || complaints.empty()) << "pngcheck (empty PLTEs resolved): " << complaints;
        return;
    }
    const run_result check = run_program({pngcheck, "-q", out_path});
    const std::string complaints = pngcheck_complaints(check.out + check.err, out_path);
    EXPECT_TRUE(check.status == 0 || complaints.empty()) << "pngcheck: " << complaints;
}

void check_timelines(const std::vector<uint8_t>& input, const std::vector<uint8_t>& output)
{
    std::string error;
    const std::vector<shown> want = libmng_timeline(input, error);
    ASSERT_EQ(error, "") << "libmng cannot play the input";
    ASSERT_FALSE(want.empty());
    const std::vector<shown> by_libmng = libmng_timeline(output, error);
    EXPECT_EQ(error, "") << "libmng on the output";
    compare_timelines("libmng", want, by_libmng);
    const std::vector<shown> want_player = player_timeline(input, error);
    ASSERT_EQ(error, "") << "the test player cannot play the input";
    const std::vector<shown> by_player = player_timeline(output, error);
    EXPECT_EQ(error, "") << "test player on the output";
    compare_timelines("test player", want_player, by_player);
}

bool reshapes_output(const std::vector<std::string>& options)
{
    for (const auto& o : options)
        if (o == "-z")
            return true;
    return false;
}

std::string round_trip_name(const std::string& item, const std::vector<std::string>& options)
{
    std::string name = item;
    if (options.empty())
        name += "_default";
    for (const auto& o : options)
        for (char c : o)
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

std::string round_trip_label(const std::string& item, const std::vector<std::string>& options)
{
    std::string label = item;
    for (const auto& o : options)
        label += ' ' + o;
    return label;
}

}  // namespace mngtest
