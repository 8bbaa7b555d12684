// animpress against damaged and hostile files. Whatever is wrong with the
// input, a failed run prints exactly one message line, then the summary line,
// exits with status 1, leaves TO_FILE as it was and leaves no temporary file.
// The sweeps (every truncation point, every CRC bit) run the program's entry
// in this process, which is the same code as the binary and a hundred times
// quicker to start; the exit status of the real binary is checked separately.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "animpress/run_flow.h"
#include "tests/support/in_process_run.h"
#include "tests/support/mng_builder.h"
#include "tests/support/process.h"
#include "tests/support/test_player.h"

using namespace mngtest;
namespace fs = std::filesystem;

namespace {

const bytes old_output = {'o', 'l', 'd', '\n'};

test_frame rgb_frame(uint32_t width, uint32_t height, uint8_t seed)
{
    test_frame f{width, height, 3, bytes(size_t(width) * height * 3), {}};
    for (size_t i = 0; i < f.pixels.size(); ++i)
        f.pixels[i] = uint8_t(seed * 31 + i * 7);
    return f;
}

test_frame palette_frame(uint32_t width, uint32_t height, uint8_t seed)
{
    test_frame f{width, height, 1, bytes(size_t(width) * height), {}};
    for (size_t i = 0; i < f.pixels.size(); ++i)
        f.pixels[i] = uint8_t((seed + i) % 4);
    for (uint8_t i = 0; i < 4; ++i)
        f.palette.insert(f.palette.end(), {uint8_t(i * 60), uint8_t(seed), uint8_t(255 - i)});
    return f;
}

// Two frames of 2x2 pixels with FRAM chunks: ten chunks in 190-odd bytes.
bytes small_file()
{
    return mng_file({rgb_frame(2, 2, 1), rgb_frame(2, 2, 2)});
}

struct outcome {
    int status = -1;
    std::string out;
    std::string err;
    bool to_file_kept = false;    // TO_FILE holds exactly what it held before
    bool only_two_files = false;  // nothing but FROM_FILE and TO_FILE in the folder
};

// One run of the program's entry in this process, with a TO_FILE that exists.
outcome run_in_process(const bytes& input, const std::vector<std::string>& options)
{
    const in_process_outcome o = animpress_in_process(input, options, old_output);
    return {o.status, o.out, o.err, o.output == old_output, o.only_two_files};
}

bool scrolls(const std::vector<std::string>& options)
{
    return std::find(options.begin(), options.end(), "-s") != options.end();
}

// The failure contract, for a run with FROM_FILE in.mng and TO_FILE out.mng.
void expect_refused(const outcome& o, const std::vector<std::string>& options, const std::string& message)
{
    const std::string summary = scrolls(options) ? "Error analyzing " : "Error converting ";
    EXPECT_EQ(o.status, 1);
    ASSERT_EQ(o.err.rfind(message + "\n" + summary, 0), 0u) << o.err;
    const std::string rest = o.err.substr(message.size() + 1);
    EXPECT_EQ(rest.find('\n'), rest.size() - 1) << "more than one message line:\n" << o.err;
    EXPECT_NE(rest.find(scrolls(options) ? "in.mng\n" : "in.mng in "), std::string::npos) << o.err;
    EXPECT_TRUE(o.to_file_kept) << "TO_FILE was changed";
    EXPECT_TRUE(o.only_two_files) << "a temporary file was left behind";
}

const std::vector<std::vector<std::string>> option_sets = {{}, {"-s", "2x2"}, {"-r"}, {"-e"}};

// How far the largest resident size of the children this test waited for
// exceeds this process's own. A child started by posix_spawn counts the
// parent's pages in its peak until it execs, so only the excess is its own.
long children_excess_kib()
{
    rusage children{}, self{};
    getrusage(RUSAGE_CHILDREN, &children);
    getrusage(RUSAGE_SELF, &self);
    return children.ru_maxrss - self.ru_maxrss;
}

// A frame group whose IHDR claims width x height RGB, with IDAT data as given.
bytes claimed_frame(uint32_t width, uint32_t height, const bytes& idat)
{
    return cat({signature(), chunk("MHDR", mhdr_data(width, height)), chunk("IHDR", ihdr_data(width, height, 2)),
                chunk("IDAT", idat), chunk("IEND", {}), chunk("MEND", {})});
}

}  // namespace

TEST(HostileAnimpress, EveryTruncationFailsWithIoError)
{
    // At every chunk boundary and one byte into each field (length, type,
    // data, CRC) of every chunk: the file ends before its MEND.
    const bytes file = small_file();
    const std::vector<size_t> starts = chunk_starts(file);
    ASSERT_EQ(starts.back(), file.size());
    std::vector<size_t> cuts = {0, 3, 7};
    for (size_t i = 0; i + 1 < starts.size(); ++i) {
        const size_t at = starts[i], next = starts[i + 1];
        for (size_t cut : {at, at + 2, at + 6, at + 9, next - 2})
            if (cut < next && (cuts.empty() || cut > cuts.back()))
                cuts.push_back(cut);
    }
    for (const auto& options : option_sets)
        for (size_t cut : cuts) {
            SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(file.size()) +
                         (options.empty() ? "" : " with " + options[0]));
            expect_refused(run_in_process(bytes(file.begin(), file.begin() + long(cut)), options), options,
                           "IO error");
        }
}

TEST(HostileAnimpress, EveryFlippedCrcBitFailsWithInvalidCrc)
{
    const bytes file = small_file();
    const std::vector<size_t> starts = chunk_starts(file);
    for (size_t i = 0; i + 1 < starts.size(); ++i)
        for (int bit = 0; bit < 32; ++bit) {
            bytes damaged = file;
            damaged[starts[i + 1] - 4 + size_t(bit / 8)] ^= uint8_t(1 << (bit % 8));
            SCOPED_TRACE("chunk " + std::to_string(i) + ", CRC bit " + std::to_string(bit));
            expect_refused(run_in_process(damaged, {}), {}, "Invalid CRC");
        }
}

TEST(HostileAnimpress, FlippedTypeOrDataBitFailsWithInvalidCrc)
{
    // One bit in every byte the CRC covers, a different bit in each.
    const bytes file = small_file();
    const std::vector<size_t> starts = chunk_starts(file);
    for (size_t i = 0; i + 1 < starts.size(); ++i)
        for (size_t at = starts[i] + 4; at < starts[i + 1] - 4; ++at) {
            bytes damaged = file;
            damaged[at] ^= uint8_t(1 << (at % 8));
            SCOPED_TRACE("byte " + std::to_string(at) + " in chunk " + std::to_string(i));
            for (const auto& options : {std::vector<std::string>{}, std::vector<std::string>{"-s", "2x2"}})
                expect_refused(run_in_process(damaged, options), options, "Invalid CRC");
        }
}

TEST(HostileAnimpress, LengthOfAllOnesAtEveryChunkFailsWithIoError)
{
    const bytes file = small_file();
    const std::vector<size_t> starts = chunk_starts(file);
    for (size_t i = 0; i + 1 < starts.size(); ++i) {
        bytes damaged = file;
        for (size_t k = 0; k < 4; ++k)
            damaged[starts[i] + k] = 0xFF;
        SCOPED_TRACE("chunk " + std::to_string(i));
        for (const auto& options : option_sets)
            expect_refused(run_in_process(damaged, options), options, "IO error");
    }
}

struct hostile_case {
    const char* name;
    bytes input;
    std::vector<std::string> options;
    const char* message;
};

TEST(HostileAnimpress, HostileInputsGetTheirMessage)
{
    const bytes mend = chunk("MEND", {});
    const bytes two_by_two = mng_file({rgb_frame(2, 2, 1)});
    const bytes zero_header_then_frames =
        cat({signature(), chunk("MHDR", mhdr_data(0, 0)), png_group(rgb_frame(2, 2, 1)), mend});
    // A well-formed stream that inflates to 10 MB, for a frame of 30 KB.
    const bytes bomb = claimed_frame(100, 100, zlib_compress(bytes(10'000'000, 0), 9));
    // Exactly the frame's rows, plus one stray byte.
    const bytes one_over = claimed_frame(4, 4, zlib_compress(bytes(4 * 13 + 1, 0)));
    // A complete stream that ends one byte short of the frame's rows.
    const bytes one_short = claimed_frame(4, 4, zlib_compress(bytes(4 * 13 - 1, 0)));
    const std::vector<hostile_case> cases = {
        {"frame before the header", cat({signature(), png_group(rgb_frame(2, 2, 1)), mend}), {},
         "Only images with the exact frame size are supported"},
        {"0x0 header, then 2x2 frames", zero_header_then_frames, {},
         "Only images with the exact frame size are supported"},
        {"0x0 header, then 2x2 frames, -s", zero_header_then_frames, {"-s", "2x2"},
         "Only images with the exact frame size are supported"},
        {"65535 x 65535 RGB claimed", claimed_frame(65535, 65535, zlib_compress(bytes(100, 0))), {},
         "The frame size is too large"},
        {"65535 x 65535 RGB claimed, -s", claimed_frame(65535, 65535, zlib_compress(bytes(100, 0))),
         {"-s", "2x2"}, "The frame size is too large"},
        {"30000 x 30000 RGB from 100 bytes", claimed_frame(30000, 30000, zlib_compress(bytes(100, 0))), {},
         "Corrupt compressed data"},
        {"30000 x 30000 RGB from 100 bytes, -s", claimed_frame(30000, 30000, zlib_compress(bytes(100, 0))),
         {"-s", "2x2"}, "Corrupt compressed data"},
        {"zlib bomb", bomb, {}, "Corrupt compressed data"},
        {"zlib bomb, -s", bomb, {"-s", "2x2"}, "Corrupt compressed data"},
        {"zlib bomb, -e", bomb, {"-e"}, "Corrupt compressed data"},
        {"stream one byte too long", one_over, {}, "Corrupt compressed data"},
        {"stream one byte short", one_short, {}, "Corrupt compressed data"},
        {"empty IDAT", claimed_frame(4, 4, {}), {}, "Corrupt compressed data"},
        {"IDAT that is no zlib stream", claimed_frame(4, 4, bytes(40, 0xA5)), {}, "Corrupt compressed data"},
        {"signature only", signature(), {}, "IO error"},
        {"no MEND", bytes(two_by_two.begin(), two_by_two.end() - 12), {"-s", "2x2"}, "IO error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_refused(run_in_process(c.input, c.options), c.options, c.message);
    }
}

TEST(HostileAnimpress, RealBinaryExitsWithStatusOneAndKeepsToFile)
{
    const bytes file = small_file();
    const std::vector<std::pair<bytes, const char*>> inputs = {
        {bytes(file.begin(), file.end() - 5), "IO error"},
        {claimed_frame(30000, 30000, zlib_compress(bytes(100, 0))), "Corrupt compressed data"},
    };
    for (const auto& [input, message] : inputs) {
        scratch_dir dir;
        write_file(dir.file("in.mng"), input);
        write_file(dir.file("out.mng"), old_output);
        const run_result r = run_program({ANIMPRESS_BIN, dir.file("in.mng"), dir.file("out.mng")});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string(message) + "\nError converting " + dir.file("in.mng") + " in " +
                             dir.file("out.mng") + "\n");
        EXPECT_EQ(read_file(dir.file("out.mng")), old_output);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
    }
}

TEST(HostileAnimpress, HugeClaimsCostOnlyWhatTheFileHolds)
{
    // Each of these would need gigabytes if the header or a length were
    // believed before the data; the process has to stay small.
    bytes all_ones_length = small_file();
    for (size_t k = 0; k < 4; ++k)
        all_ones_length[8 + 12 + 28 + k] = 0xFF;  // the chunk after MHDR
    all_ones_length.insert(all_ones_length.end(), 3'000'000, 0x55);  // some data it will read
    const std::vector<std::pair<bytes, std::vector<std::string>>> inputs = {
        {claimed_frame(30000, 30000, zlib_compress(bytes(100, 0))), {}},
        {claimed_frame(30000, 30000, zlib_compress(bytes(100, 0))), {"-s", "2x2"}},
        {claimed_frame(65535, 65535, zlib_compress(bytes(100, 0))), {"-e"}},
        {claimed_frame(1000, 1000, zlib_compress(bytes(50'000'000, 0), 9)), {}},
        {all_ones_length, {}},
        {all_ones_length, {"-s", "2x2"}},
    };
    for (const auto& [input, options] : inputs) {
        scratch_dir dir;
        write_file(dir.file("in.mng"), input);
        std::vector<std::string> argv = {ANIMPRESS_BIN};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(), {dir.file("in.mng"), dir.file("out.mng")});
        EXPECT_EQ(run_program(argv).status, 1);
    }
    // Well above what the sanitizers' own bookkeeping takes, far below any
    // of the claims.
    EXPECT_LT(children_excess_kib(), 256 * 1024);
}

TEST(HostileAnimpress, HighButPossibleRatioIsAccepted)
{
    // 1024 x 1024 palette pixels of one colour deflate close to the limit of
    // deflate itself; the bound must not refuse a real stream like this.
    const test_frame flat{1024, 1024, 1, bytes(1024 * 1024, 0), {0, 0, 0}};
    const bytes idat = zlib_compress(raw_rows(flat), 9);
    ASSERT_GT(raw_rows(flat).size() / idat.size(), 900u);
    const bytes input = cat({signature(), chunk("MHDR", mhdr_data(1024, 1024)),
                             chunk("IHDR", ihdr_data(1024, 1024, 3)), chunk("PLTE", flat.palette),
                             chunk("IDAT", idat), chunk("IEND", {}), chunk("MEND", {})});
    const outcome o = run_in_process(input, {});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
}

struct accepted_case {
    const char* name;
    std::vector<test_frame> frames;
    std::vector<std::string> options;
};

// Tiny and empty frames, and scroll ranges far beyond the frame: converted,
// and the output shows what the input shows.
TEST(HostileAnimpress, EdgeSizesConvertFaithfully)
{
    std::vector<test_frame> scrolling;
    for (int k = 0; k < 4; ++k) {
        test_frame f = rgb_frame(4, 3, 0);
        for (size_t i = 0; i < f.pixels.size(); ++i)
            f.pixels[i] = uint8_t((i / 3 % 4 + size_t(k)) * 40 + i / 12 * 7);
        scrolling.push_back(f);
    }
    const std::vector<accepted_case> cases = {
        {"1x1 RGB", {rgb_frame(1, 1, 1), rgb_frame(1, 1, 2), rgb_frame(1, 1, 2)}, {}},
        {"1x1 RGB, -s", {rgb_frame(1, 1, 1), rgb_frame(1, 1, 2)}, {"-s", "2x2"}},
        {"1x1 RGB, -r", {rgb_frame(1, 1, 1), rgb_frame(1, 1, 2)}, {"-r"}},
        {"1x1 palette", {palette_frame(1, 1, 1), palette_frame(1, 1, 2)}, {}},
        {"1x1 palette, -e", {palette_frame(1, 1, 1), palette_frame(1, 1, 2)}, {"-e"}},
        {"1x1 palette, -s", {palette_frame(1, 1, 1), palette_frame(1, 1, 2)}, {"-s", "3x3"}},
        {"range beyond the frame", scrolling, {"-s", "50x50"}},
        {"largest range", scrolling, {"-s", "2147483647x2147483647"}},
        {"range beyond the frame, one way", scrolling, {"-s", "0x1000"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_dir dir;
        const bytes input = mng_file(c.frames);
        write_file(dir.file("in.mng"), input);
        std::vector<std::string> argv = {ANIMPRESS_BIN};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.insert(argv.end(), {dir.file("in.mng"), dir.file("out.mng")});
        const run_result r = run_program(argv);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const play_result before = play_mng(input), after = play_mng(read_file(dir.file("out.mng")));
        ASSERT_TRUE(before.ok) << before.error;
        ASSERT_TRUE(after.ok) << after.error;
        ASSERT_EQ(after.frames.size(), before.frames.size());
        for (size_t i = 0; i < before.frames.size(); ++i)
            EXPECT_EQ(after.frames[i].rgb, before.frames[i].rgb) << "frame " << i;
    }
}

TEST(HostileAnimpress, EmptyFramesUnderAnEmptyHeaderAreCopied)
{
    // 0x0 (and 0xN, Nx0) frames carry no pixel, so there is nothing to refuse
    // and nothing to lose: the output holds the key frame and a no-change delta.
    struct size_case {
        uint32_t width, height;
    };
    for (const auto [width, height] : {size_case{0, 0}, size_case{0, 5}, size_case{5, 0}})
        for (const auto& options : option_sets)
            for (uint32_t pixel_size : {3u, 1u}) {
                SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " of " + std::to_string(pixel_size) +
                             (options.empty() ? "" : " with " + options[0]));
                const test_frame empty{width, height, pixel_size, {}, pixel_size == 1 ? bytes{1, 2, 3} : bytes{}};
                const test_frame other{width, height, pixel_size, {}, pixel_size == 1 ? bytes{4, 5, 6, 7, 8, 9} : bytes{}};
                const outcome o = run_in_process(mng_file({empty, other}), options);
                EXPECT_EQ(o.status, 0) << o.err;
                EXPECT_EQ(o.err, "");
                EXPECT_FALSE(o.to_file_kept);
            }
    scratch_dir dir;
    write_file(dir.file("in.mng"), mng_file({test_frame{0, 0, 3, {}, {}}, test_frame{0, 0, 3, {}, {}}}));
    ASSERT_EQ(run_program({ANIMPRESS_BIN, dir.file("in.mng"), dir.file("out.mng")}).status, 0);
    std::vector<std::string> types;
    for (const auto& c : parse_chunks(read_file(dir.file("out.mng"))))
        types.push_back(c.type);
    EXPECT_EQ(types, (std::vector<std::string>{"MHDR", "FRAM", "DEFI", "IHDR", "IDAT", "IEND", "FRAM", "DHDR",
                                                "IEND", "MEND"}));
}
