// The re-encoding recipes of the README's "Using animexpand", run as they
// stand on an animpress output of 1/60 s pictures (the timing that a list cut
// to whole milliseconds, or put on ffmpeg's 1/25 s grid, gets wrong): each
// result, decoded again, must show the right picture at every tick. On a
// file that cannot be played, the raw pipe must stop with animexpand's own
// line. ffmpeg, img2webp and webpmux come from tools/install-deps; without
// them the test says so and skips.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/mng_builder.h"
#include "tests/support/object_chunks.h"
#include "tests/support/process.h"
#include "tests/support/test_player.h"

using namespace mngtest;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t width = 16, height = 8, ticks_per_second = 60;
constexpr size_t frame_bytes = size_t(width) * height * 3;

// 30 pictures of a block that moves one column a picture, for 1 to 3 ticks
// each at 60 a second: 48 ticks, base period one tick.
bytes input_file()
{
    const uint32_t delays[] = {1, 1, 2, 1, 3};
    bytes file = cat({signature(), chunk("MHDR", mhdr_data(width, height, ticks_per_second))});
    for (uint32_t i = 0; i < 30; ++i) {
        test_frame f{width, height, 3, {}, {}};
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                const bool block = x == i % width && y >= 2 && y < 6;
                f.pixels.insert(f.pixels.end(), {uint8_t(block ? 255 : x * 9), uint8_t(block ? i * 8 : y * 20),
                                                 uint8_t(i < width ? 40 : 90)});
            }
        file = cat({file, objects::fram(1, 1, delays[i % 5]), png_group(f)});
    }
    return cat({file, chunk("MEND", {})});
}

// Every tick's picture, as raw RGB.
bytes tick_pictures(const bytes& file)
{
    const play_result played = play_mng(file);
    EXPECT_TRUE(played.ok) << played.error;
    bytes out;
    for (const auto& f : played.frames)
        for (uint64_t i = 0; i < f.duration_ticks; ++i)
            out.insert(out.end(), f.rgb.begin(), f.rgb.end());
    return out;
}

run_result shell(const std::string& script)
{
    return run_program({"/bin/bash", "-c", script});
}

// Where the shell finds `tool`, or "" when it is not installed.
std::string tool_path(const std::string& tool)
{
    const run_result r = shell("command -v " + tool);
    return r.status == 0 && !r.out.empty() ? r.out.substr(0, r.out.find('\n')) : std::string();
}

bool have(const std::string& tool)
{
    return !tool_path(tool).empty();
}

// The sh blocks of the README's "Using animexpand" section.
std::vector<std::string> readme_recipes()
{
    const fs::path readme = fs::path(__FILE__).parent_path().parent_path().parent_path() / "README.md";
    std::ifstream in(readme);
    EXPECT_TRUE(in) << readme;
    std::vector<std::string> blocks;
    bool section = false, block = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("## ", 0) == 0)
            section = line == "## Using animexpand";
        else if (section && !block && line == "```sh")
            block = true, blocks.emplace_back();
        else if (block && line == "```")
            block = false;
        else if (block)
            blocks.back() += line + "\n";
    }
    return blocks;
}

// Runs a recipe in `dir` with the built animexpand first on the PATH.
run_result recipe_run(const std::string& recipe, const fs::path& dir)
{
    const std::string bin = fs::path(ANIMEXPAND_BIN).parent_path().string();
    return shell("cd '" + dir.string() + "' && PATH='" + bin + "':\"$PATH\" && " + recipe);
}

// A file ffmpeg reads, decoded at the base rate.
bytes ffmpeg_ticks(const std::string& path)
{
    const run_result r = run_program({tool_path("ffmpeg"), "-v", "error", "-i", path, "-vf", "fps=60", "-pix_fmt", "rgb24", "-f",
                                      "rawvideo", "-"});
    EXPECT_EQ(r.status, 0) << r.err;
    return bytes(r.out.begin(), r.out.end());
}

// An animated WebP as ticks: its frames, put together by ImageMagick, and
// their durations in milliseconds, from webpmux. A tick shows the frame
// shown at its middle, which a millisecond off either way does not move.
bytes webp_ticks(const std::string& path, size_t ticks)
{
    const run_result info = run_program({tool_path("webpmux"), "-info", path});
    EXPECT_EQ(info.status, 0) << info.err;
    std::vector<uint64_t> durations;
    std::istringstream lines(info.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string number, w, h, alpha, x, y;
        uint64_t duration = 0;
        if (words >> number >> w >> h >> alpha >> x >> y >> duration && number.back() == ':' &&
            std::isdigit(static_cast<unsigned char>(number[0])))
            durations.push_back(duration);
    }
    const run_result frames = run_program({IMAGEMAGICK_CONVERT, path, "-coalesce", "-alpha", "off", "rgb:-"});
    EXPECT_EQ(frames.status, 0) << frames.err;
    EXPECT_EQ(frames.out.size(), durations.size() * frame_bytes);
    if (frames.out.size() != durations.size() * frame_bytes || durations.empty())
        return {};
    uint64_t total = 0;
    for (uint64_t d : durations)
        total += d;
    // The whole length, to the millisecond.
    EXPECT_LE(total * ticks_per_second, ticks * 1000 + ticks_per_second);
    EXPECT_GE(total * ticks_per_second + ticks_per_second, ticks * 1000);
    bytes out;
    size_t frame = 0;
    uint64_t next_start = durations[0];
    for (size_t k = 0; k < ticks; ++k) {
        // The middle of tick k, in units of 1/120000 s.
        while (frame + 1 < durations.size() && next_start * 2 * ticks_per_second <= (2 * k + 1) * 1000)
            next_start += durations[++frame];
        out.insert(out.end(), frames.out.begin() + long(frame * frame_bytes),
                   frames.out.begin() + long((frame + 1) * frame_bytes));
    }
    return out;
}

void expect_same_ticks(const bytes& got, const bytes& want, const std::string& what)
{
    ASSERT_EQ(got.size() % frame_bytes, 0u) << what;
    EXPECT_EQ(got.size() / frame_bytes, want.size() / frame_bytes) << what << ": ticks";
    for (size_t k = 0; k * frame_bytes < std::min(got.size(), want.size()); ++k)
        if (!std::equal(want.begin() + long(k * frame_bytes), want.begin() + long((k + 1) * frame_bytes),
                        got.begin() + long(k * frame_bytes))) {
            ADD_FAILURE() << what << ": tick " << k << " shows another picture";
            return;
        }
}

}  // namespace

TEST(AnimexpandRecipe, ReadmeRecipesRebuildEveryTick)
{
    for (const char* tool : {"ffmpeg", "img2webp", "webpmux"})
        if (!have(tool))
            GTEST_SKIP() << tool << " is not installed (tools/install-deps installs it)";
    const std::vector<std::string> recipes = readme_recipes();
    ASSERT_EQ(recipes.size(), 4u);
    scratch_dir source;
    const bytes input = input_file();
    write_file(source.file("x.mng"), input);
    ASSERT_EQ(run_program({ANIMPRESS_BIN, source.file("x.mng"), source.file("game.mng")}).status, 0);
    const bytes want = tick_pictures(input);
    ASSERT_EQ(want.size(), 48 * frame_bytes);

    const std::vector<std::string> results = {"game.webp",     "game.apng",      "game-ffv1.mkv", "game-x264.mkv",
                                              "game-list.mkv", "game-list.webp", "game-b.mkv"};
    std::vector<std::string> made;
    for (const std::string& recipe : recipes) {
        SCOPED_TRACE(recipe);
        scratch_dir dir;
        fs::copy_file(source.file("game.mng"), dir.file("game.mng"));
        const run_result r = recipe_run(recipe, dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        for (const std::string& name : results) {
            if (!fs::exists(dir.file(name)))
                continue;
            made.push_back(name);
            const bool webp = name.size() > 5 && name.substr(name.size() - 5) == ".webp";
            expect_same_ticks(webp ? webp_ticks(dir.file(name), 48) : ffmpeg_ticks(dir.file(name)), want, name);
        }
    }
    std::sort(made.begin(), made.end());
    std::vector<std::string> all = results;
    std::sort(all.begin(), all.end());
    EXPECT_EQ(made, all);
}

TEST(AnimexpandRecipe, RawPipeStopsWithAnimexpandsLine)
{
    if (!have("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed (tools/install-deps installs it)";
    const std::vector<std::string> recipes = readme_recipes();
    ASSERT_FALSE(recipes.empty());
    ASSERT_NE(recipes[0].find("animexpand -r"), std::string::npos);
    const bytes good = input_file();
    struct bad_case {
        const char* name;
        bytes file;
    };
    const bad_case cases[] = {
        {"cut short", bytes(good.begin(), good.begin() + long(good.size() / 2))},
        {"not an MNG", bytes(100, 'x')},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_dir dir;
        write_file(dir.file("game.mng"), c.file);
        const run_result r = recipe_run(recipes[0], dir.path());
        EXPECT_NE(r.status, 0);
        // animexpand's line alone: ffmpeg never ran.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.rfind("Cannot play game.mng: ", 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(dir.file("game.webp")));
    }
}
