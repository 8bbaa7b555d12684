// The analysis pass over whole files built in memory: the offsets it finds, the
// lines it prints, the chunks it refuses; and, through the programs, that a
// scroll-optimised output plays back as the input and is much smaller.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "animpress/decode/frame_decode.h"
#include "animpress/scroll/analysis_pass.h"
#include "tests/support/mng_builder.h"
#include "tests/support/process.h"
#include "tests/support/test_player.h"
#include "tests/support/stdio_file.h"

using namespace mngtest;

namespace {

struct view {
    int32_t x;
    int32_t y;
};

// A scene of noise (no repeating patterns) seen through a width x height window
// at each position in turn.
std::vector<test_frame> scene_views(uint32_t width, uint32_t height, uint32_t pixel_size,
                                    const std::vector<view>& views, uint32_t seed = 9)
{
    const uint32_t scene_w = width + 64, scene_h = height + 64;
    std::mt19937 random(seed);
    bytes scene(size_t(scene_w) * scene_h * pixel_size);
    for (uint8_t& b : scene)
        b = uint8_t(random());
    bytes palette(768);
    for (size_t i = 0; i < palette.size(); ++i)
        palette[i] = uint8_t(i * 7);
    std::vector<test_frame> frames;
    for (const view& v : views) {
        test_frame f{width, height, pixel_size, {}, pixel_size == 1 ? palette : bytes{}};
        for (uint32_t y = 0; y < height; ++y) {
            const uint8_t* row = scene.data() + (size_t(v.y + 32 + int32_t(y)) * scene_w + size_t(v.x + 32)) * pixel_size;
            f.pixels.insert(f.pixels.end(), row, row + size_t(width) * pixel_size);
        }
        frames.push_back(f);
    }
    return frames;
}

struct analysis_run {
    int result = 0;
    std::string out;
    std::string err;
    scroll_plan plan;
};

analysis_run analyze(const bytes& file, int32_t range_x = 4, int32_t range_y = 4, bool verbose = false)
{
    run_options options;
    options.scroll = true;
    options.scroll_x = range_x;
    options.scroll_y = range_y;
    options.verbose = verbose;
    file_ptr in = memory_input(file);
    analysis_run run;
    run.plan.count = 99;  // the pass starts from an empty plan
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    run.result = analyze_file(options, in.get(), run.plan);
    run.out = testing::internal::GetCapturedStdout();
    run.err = testing::internal::GetCapturedStderr();
    return run;
}

// The view goes right, right and down, left, pauses, then left and up.
const std::vector<view> wander = {{0, 0}, {3, 0}, {6, 1}, {2, 1}, {2, 1}, {-2, -1}};
const std::vector<frame_offset> wander_offsets = {{0, 0}, {3, 0}, {3, 1}, {-4, 0}, {0, 0}, {-4, -2}};

void expect_offsets(const scroll_plan& plan, const std::vector<frame_offset>& want)
{
    ASSERT_EQ(plan.count, want.size());
    for (size_t k = 0; k < want.size(); ++k) {
        EXPECT_EQ(plan.offsets[k].dx, want[k].dx) << "frame " << k;
        EXPECT_EQ(plan.offsets[k].dy, want[k].dy) << "frame " << k;
    }
}

}  // namespace

TEST(AnalysisPass, FindsEveryOffsetOfAScrollingFile)
{
    for (uint32_t pixel_size : {3u, 1u}) {
        const analysis_run run = analyze(mng_file(scene_views(48, 32, pixel_size, wander)));
        ASSERT_EQ(run.result, 0) << run.err;
        EXPECT_EQ(run.err, "");
        expect_offsets(run.plan, wander_offsets);
        EXPECT_EQ(run.plan.capacity, 64u);
        EXPECT_EQ(run.plan.pos_x, 2);
        EXPECT_EQ(run.plan.pos_y, 1);
        EXPECT_EQ(run.plan.extent_x, 8);
        EXPECT_EQ(run.plan.extent_y, 2);
        EXPECT_EQ(run.out,
                  "frame 1   \rframe 2   \rframe 3   \rframe 4   \rframe 5   \rframe 6   \r"
                  "frame 6    \npos 2x1 scroll 8x2\n");
    }
}

// With -v each search line comes before the progress line of its frame.
TEST(AnalysisPass, VerboseLinesPrecedeTheirProgressLines)
{
    const analysis_run run = analyze(mng_file(scene_views(30, 30, 3, {{0, 0}, {3, 0}, {3, 0}}), false), 4, 0, true);
    ASSERT_EQ(run.result, 0) << run.err;
    // (3, 0) matches its whole overlap, 27 x 30 of 900 pixels.
    EXPECT_EQ(run.out.substr(0, 11), "frame 1   \r");
    const std::string rest = run.out.substr(11);
    ASSERT_EQ(rest.find("best   3   0     90, 2'nd"), 0u) << rest;
    EXPECT_NE(rest.find("\nframe 2   \rbest   0   0    100, 2'nd"), std::string::npos) << rest;
    EXPECT_NE(rest.find("\nframe 3   \rframe 3    \npos 0x0 scroll 3x0\n"), std::string::npos) << rest;
}

TEST(AnalysisPass, FilesWithoutScrollSayNoScroll)
{
    const analysis_run single = analyze(mng_file(scene_views(20, 10, 3, {{0, 0}})));
    ASSERT_EQ(single.result, 0) << single.err;
    expect_offsets(single.plan, {{0, 0}});
    EXPECT_EQ(single.out, "frame 1   \rframe 1    \nno scroll\n");

    const analysis_run empty = analyze(mng_file({}));
    ASSERT_EQ(empty.result, 0) << empty.err;
    EXPECT_EQ(empty.plan.count, 0u);
    EXPECT_EQ(empty.plan.capacity, 0u);
    EXPECT_EQ(empty.out, "frame 0    \nno scroll\n");
}

// A palette frame after an RGB frame is not compared with it (and no search
// line is printed for it), even where the bytes would match.
TEST(AnalysisPass, FramesOfDifferentPixelSizesAreNotCompared)
{
    std::vector<test_frame> frames = scene_views(24, 12, 3, {{0, 0}});
    const std::vector<test_frame> palette_frames = scene_views(24, 12, 1, {{0, 0}, {2, 0}});
    frames.insert(frames.end(), palette_frames.begin(), palette_frames.end());
    const analysis_run run = analyze(mng_file(frames), 4, 4, true);
    ASSERT_EQ(run.result, 0) << run.err;
    expect_offsets(run.plan, {{0, 0}, {0, 0}, {2, 0}});
    EXPECT_EQ(run.out.find("best"), run.out.rfind("best")) << run.out;  // one search only
}

TEST(AnalysisPass, RefusesWhatIsNotAPlainFrameSequence)
{
    const std::vector<test_frame> frames = scene_views(16, 8, 3, {{0, 0}, {1, 0}});
    const bytes good = mng_file(frames);
    const bytes mend = chunk("MEND", {});

    // A TERM chunk between the header and the frames.
    bytes with_term(good.begin(), good.begin() + 8 + 40);
    const bytes term = chunk("TERM", {0});
    with_term.insert(with_term.end(), term.begin(), term.end());
    with_term.insert(with_term.end(), good.begin() + 8 + 40, good.end());

    bytes bad_signature = good;
    bad_signature[1] = 'X';

    const struct {
        const char* name;
        bytes file;
        const char* message;
    } cases[] = {
        {"TERM", with_term, "Unknow chunk detected\n"},
        {"cut before MEND", bytes(good.begin(), good.end() - long(mend.size())), "IO error\n"},
        {"short signature", bytes(good.begin(), good.begin() + 5), "IO error\n"},
        {"bad signature", bad_signature, "Invalid signature\n"},
    };
    for (const auto& c : cases) {
        const analysis_run run = analyze(c.file);
        EXPECT_EQ(run.result, -1) << c.name;
        EXPECT_EQ(run.err, c.message) << c.name;
    }
}

// A view that has travelled nearly 2^31 pixels cannot be laid out on one
// canvas: the pass stops with "Low memory" instead of wrapping the extents.
TEST(AnalysisPass, RefusesACanvasBeyond32Bits)
{
    const std::vector<test_frame> frames = scene_views(30, 20, 3, {{0, 0}, {3, 0}});
    analysis_state state;
    const bytes mhdr = mhdr_data(30, 20);
    ASSERT_EQ(mhdr_check(state.image, mhdr.data(), uint32_t(mhdr.size())), 0);
    state.current = frames[0].pixels;
    state.current_pixel_size = 3;
    state.sum_x = state.max_x = INT32_MAX - 2;

    const bytes group = png_group(frames[1]);
    const bytes ihdr(group.begin() + 8, group.begin() + 21);
    file_ptr in = memory_input(bytes(group.begin() + 25, group.end()));
    run_options options;
    options.scroll = true;
    options.scroll_x = 4;
    scroll_plan plan;
    testing::internal::CaptureStderr();
    EXPECT_EQ(analyze_frame(options, in.get(), plan, state, ihdr.data(), uint32_t(ihdr.size())), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Low memory\n");
}

// The whole program: the output of -s 4x4 shows exactly the input's frames and
// is much smaller than the output without it.
TEST(AnalysisPass, ScrollOptimisedOutputPlaysBackAsTheInput)
{
    std::vector<view> views;
    for (int32_t k = 0; k < 12; ++k)
        views.push_back({k < 8 ? 4 * k - 16 : 12 - 3 * (k - 7), k < 6 ? k : 5});
    for (uint32_t pixel_size : {3u, 1u}) {
        const bytes input = mng_file(scene_views(96, 64, pixel_size, views));
        scratch_dir dir;
        write_file(dir.file("in.mng"), input);
        const run_result plain = run_program({ANIMPRESS_BIN, dir.file("in.mng"), dir.file("plain.mng")});
        const run_result scrolled = run_program({ANIMPRESS_BIN, "-s", "4x4", dir.file("in.mng"), dir.file("scroll.mng")});
        ASSERT_EQ(plain.status, 0) << plain.err;
        ASSERT_EQ(scrolled.status, 0) << scrolled.err;
        EXPECT_NE(scrolled.out.find("frame 12    \npos 0x0 scroll 28x5\n"), std::string::npos) << scrolled.out;

        const play_result want = play_mng(input);
        const play_result got = play_mng(read_file(dir.file("scroll.mng")));
        ASSERT_TRUE(want.ok) << want.error;
        ASSERT_TRUE(got.ok) << got.error;
        ASSERT_EQ(got.frames.size(), want.frames.size());
        for (size_t k = 0; k < want.frames.size(); ++k)
            EXPECT_EQ(got.frames[k].rgb, want.frames[k].rgb) << "frame " << k;

        const size_t plain_size = read_file(dir.file("plain.mng")).size();
        const size_t scroll_size = read_file(dir.file("scroll.mng")).size();
        EXPECT_LT(scroll_size * 3, plain_size) << scroll_size << " vs " << plain_size;
    }
}
