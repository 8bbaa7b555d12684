// animpress -r and -e end to end: the output, played back, shows the input's
// pixels, and a reduced animation sends its palette changes as small PPLTs.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/mng_builder.h"
#include "tests/support/process.h"
#include "tests/support/test_player.h"

namespace {

using mngtest::bytes;
using mngtest::test_frame;

// A frame has 24 * 16 = 384 pixels, more than the 256 entries a palette can hold. The
// failing-reduction test relies on this when it gives every pixel its own colour, so a smaller
// frame could break that test.
constexpr uint32_t frame_w = 24;
constexpr uint32_t frame_h = 16;

// The colour a generated frame shows at a pixel: 200 colours per frame, and
// each frame swaps a few of them for colours no earlier frame had.
bytes rgb_colour(uint32_t frame, uint32_t n)
{
    // Numbers below 196 give the same colour in every frame; 196 to 199 give ids of the frame's
    // own, 1000 to 1003 in frame 0 and 1020 to 1023 in frame 5. Blue is id / 4, at most 48 for the
    // shared colours and at least 250 for the new ones, so the two groups never meet. Within a
    // group red differs, because 37 is odd and the ids span fewer than 256.
    const uint32_t id = n < 196 ? n : 1000 + frame * 4 + (n - 196);
    return {uint8_t(id * 37), uint8_t(id * 11 + 3), uint8_t(id >> 2)};
}

// Six frames that use 196 + 6 * 4 = 220 colours in total, so one 256-entry palette has room for
// them all. Row k + 2 of frame k holds that frame's four new colours, six pixels each, and the
// rows below row 10 shift by one pixel per frame.
std::vector<test_frame> reducible_animation()
{
    std::vector<test_frame> frames;
    for (uint32_t k = 0; k < 6; ++k) {
        test_frame f{frame_w, frame_h, 3, {}, {}};
        for (uint32_t y = 0; y < frame_h; ++y)
            for (uint32_t x = 0; x < frame_w; ++x) {
                // Mostly still, with a band that moves and the new colours in it.
                const uint32_t n = (y == k + 2) ? 196 + x % 4 : (y * frame_w + x + (y > 10 ? k : 0)) % 196;
                const bytes c = rgb_colour(k, n);
                f.pixels.insert(f.pixels.end(), c.begin(), c.end());
            }
        frames.push_back(f);
    }
    return frames;
}

// In frame k entry k has green 255 and the entry raised before it falls back to its own number, so
// two entries change between frames. Pixels change as well: the first 4 * k columns use the next
// higher index. The largest index is 23 + 15 = 38, inside the 40 entries.
std::vector<test_frame> palette_animation()
{
    std::vector<test_frame> frames;
    for (uint32_t k = 0; k < 5; ++k) {
        test_frame f{frame_w, frame_h, 1, {}, {}};
        for (uint32_t e = 0; e < 40; ++e)
            f.palette.insert(f.palette.end(), {uint8_t(e * 6), uint8_t(e == k ? 255 : e), uint8_t(200 - e)});
        for (uint32_t y = 0; y < frame_h; ++y)
            for (uint32_t x = 0; x < frame_w; ++x)
                f.pixels.push_back(uint8_t((x + y + (x < k * 4 ? 1 : 0)) % 40));
        frames.push_back(f);
    }
    return frames;
}

// Gives the pixels a player should show for a source frame. Each index must lie inside the
// palette, as nothing here checks it.
bytes as_rgb(const test_frame& f)
{
    if (f.pixel_size == 3)
        return f.pixels;
    bytes out;
    for (uint8_t i : f.pixels)
        out.insert(out.end(), f.palette.begin() + 3 * i, f.palette.begin() + 3 * i + 3);
    return out;
}

struct converted {
    mngtest::run_result run;
    bytes output;
};

converted animpress_run(const bytes& input, const std::string& option)
{
    mngtest::scratch_dir dir;
    mngtest::write_file(dir.file("in.mng"), input);
    converted c;
    c.run = mngtest::run_program({ANIMPRESS_BIN, option, dir.file("in.mng"), dir.file("out.mng")});
    // A failed run may leave no file; output then stays empty and the caller can still check the
    // status and the error text.
    if (std::filesystem::exists(dir.file("out.mng")))
        c.output = mngtest::read_file(dir.file("out.mng"));
    return c;
}

// The assertions end only this helper, not the test that calls it. The frame counts are compared
// before the loop, which indexes both lists.
void expect_same_frames(const mngtest::play_result& expected, const mngtest::play_result& actual)
{
    ASSERT_TRUE(expected.ok) << expected.error;
    ASSERT_TRUE(actual.ok) << actual.error;
    ASSERT_EQ(actual.frames.size(), expected.frames.size());
    for (size_t k = 0; k < expected.frames.size(); ++k)
        ASSERT_EQ(actual.frames[k].rgb, expected.frames[k].rgb) << "frame " << k;
}

TEST(colour_roundtrip, reduced_animation_plays_back_pixel_for_pixel_with_small_palette_updates)
{
    const std::vector<test_frame> frames = reducible_animation();
    const converted c = animpress_run(mngtest::mng_file(frames), "-r");
    ASSERT_EQ(c.run.status, 0) << c.run.err;
    EXPECT_EQ(c.run.err, "");

    const mngtest::play_result played = mngtest::play_mng(c.output);
    ASSERT_TRUE(played.ok) << played.error;
    ASSERT_EQ(played.frames.size(), frames.size());
    for (size_t k = 0; k < frames.size(); ++k)
        EXPECT_EQ(played.frames[k].rgb, frames[k].pixels) << "frame " << k;

    // One whole palette in the key frame; each later frame brings its four new
    // colours as a partial palette, never all 256 entries again.
    const auto chunks = mngtest::parse_chunks(c.output);
    size_t plte = 0;
    size_t pplt = 0;
    for (const auto& chunk : chunks) {
        if (chunk.type == "IHDR") {
            // Byte 9 of IHDR, after width, height and bit depth, is the colour type: 3 means
            // palette indices.
            EXPECT_EQ(chunk.data.at(9), 3);
        }
        if (chunk.type == "PLTE") {
            ++plte;
            EXPECT_EQ(chunk.data.size(), 768u);
        }
        if (chunk.type == "PPLT") {
            ++pplt;
            // The limit is 57 bytes against 768 for a whole palette. After the type byte, each run
            // of entries has a first and a last index and three bytes per entry: four new colours
            // take 15 bytes as one run and 21 as four.
            EXPECT_LE(chunk.data.size(), 1u + 4 * (2 + 3 * 4));
        }
    }
    EXPECT_EQ(plte, 1u);
    EXPECT_EQ(pplt, frames.size() - 1);
}

TEST(colour_roundtrip, expanded_animation_plays_back_the_same_rgb_pixels)
{
    const std::vector<test_frame> frames = palette_animation();
    const converted c = animpress_run(mngtest::mng_file(frames), "-e");
    ASSERT_EQ(c.run.status, 0) << c.run.err;

    const mngtest::play_result played = mngtest::play_mng(c.output);
    ASSERT_TRUE(played.ok) << played.error;
    ASSERT_EQ(played.frames.size(), frames.size());
    for (size_t k = 0; k < frames.size(); ++k)
        EXPECT_EQ(played.frames[k].rgb, as_rgb(frames[k])) << "frame " << k;

    for (const auto& chunk : mngtest::parse_chunks(c.output)) {
        // A truecolour image may legally carry a suggested PLTE, so the colour type alone would
        // not prove that the palette is gone.
        EXPECT_NE(chunk.type, "PLTE");
        EXPECT_NE(chunk.type, "PPLT");
        if (chunk.type == "IHDR") {
            EXPECT_EQ(chunk.data.at(9), 2);
        }
    }
}

TEST(colour_roundtrip, reduction_that_fails_at_a_later_frame_ends_the_run)
{
    std::vector<test_frame> frames = reducible_animation();
    test_frame many{frame_w, frame_h, 3, {}, {}};
    // Red and green together hold n, so all 384 pixels differ: 255 gives (255, 0, 1) and 256 gives
    // (0, 1, 1). Appended after six frames that reduce, this frame makes the failure come late.
    for (uint32_t n = 0; n < frame_w * frame_h; ++n)
        many.pixels.insert(many.pixels.end(), {uint8_t(n), uint8_t(n >> 8), 1});
    frames.push_back(many);
    const converted c = animpress_run(mngtest::mng_file(frames), "-r");
    EXPECT_EQ(c.run.status, 1);
    // Compares just the first line, newline included. Without a newline, npos + 1 wraps to 0, the
    // substring is empty and the check fails.
    EXPECT_EQ(c.run.err.substr(0, c.run.err.find('\n') + 1),
              "Color reduction failed not at the first frame. Don't use the -r switch.\n");
}

// Real recordings: each output must play exactly like its input.
TEST(colour_roundtrip, corpus_animations_play_back_unchanged)
{
    const struct {
        const char* file;
        const char* option;
    } cases[] = {{"life_rgb.mng", "-r"}, {"pan_v_pal_perframe.mng", "-e"}};
    for (const auto& corpus_case : cases) {
        SCOPED_TRACE(corpus_case.file);
        const std::string path = std::string(CORPUS_DIR) + "/" + corpus_case.file;
        if (!std::filesystem::exists(path))
            GTEST_SKIP() << path << " is not there";
        const bytes input = mngtest::read_file(path);
        const converted c = animpress_run(input, corpus_case.option);
        ASSERT_EQ(c.run.status, 0) << c.run.err;
        // There are no generated source pixels here, so playing the input supplies the expected
        // frames.
        expect_same_frames(mngtest::play_mng(input), mngtest::play_mng(c.output));
    }
}

}  // namespace
