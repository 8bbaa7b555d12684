#include "tests/support/libmng_roundtrip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cctype>
#include <sstream>

#include "tests/support/libmng_decode.h"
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

}  // namespace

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
    const std::vector<uint64_t> want = digests_of(input, decoder::player, error);
    ASSERT_EQ(error, "") << "the test player cannot play the input";
    ASSERT_FALSE(want.empty());

    const std::vector<uint64_t> by_player = digests_of(output, decoder::player, error);
    EXPECT_EQ(error, "") << "test player on the output";
    compare("test player", input, want, output, decoder::player, by_player);

    const std::vector<uint64_t> by_libmng = digests_of(output, decoder::libmng, error);
    EXPECT_EQ(error, "") << "libmng on the output";
    compare("libmng", input, want, output, decoder::libmng, by_libmng);

    const std::string pngcheck = PNGCHECK_BIN;
    ASSERT_EQ(pngcheck.find("NOTFOUND"), std::string::npos) << "pngcheck is not installed";
    const run_result check = run_program({pngcheck, "-q", out_path});
    const std::string complaints = pngcheck_complaints(check.out + check.err, out_path);
    EXPECT_TRUE(check.status == 0 || complaints.empty()) << "pngcheck: " << complaints;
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
