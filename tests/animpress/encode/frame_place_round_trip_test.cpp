// Generated animations through the encoder and back through players: every
// frame shown must be the input frame, pixel for pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "animpress/decode/frame_image.h"
#include "animpress/encode/encoder_state.h"
#include "animpress/encode/frame_place.h"
#include "animpress/scroll/scroll_plan.h"
#include "common/chunk_stream.h"
#include "common/type_codes.h"
#include "tests/support/libmng_decode.h"
#include "tests/support/mng_builder.h"
#include "tests/support/test_player.h"
#include "tests/support/stdio_file.h"

using namespace mngtest;

namespace {

// One generated input. If offsets is not empty it runs parallel to frames, and offsets[i] is
// applied when frames[i] is placed. Width and height are those of the visible window; a scroll
// plan can make the coded canvas larger.
struct animation {
    std::string name;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<test_frame> frames;
    std::vector<frame_offset> offsets;  // empty: no scroll plan
};

// Both players return RGB, so palette frames are expanded before they are compared. An index past
// the end of the palette becomes black instead of reading outside it.
bytes rgb_of(const test_frame& f)
{
    if (f.pixel_size == 3)
        return f.pixels;
    bytes rgb;
    rgb.reserve(f.pixels.size() * 3);
    for (uint8_t index : f.pixels) {
        const size_t at = size_t(index) * 3;
        for (size_t c = 0; c < 3; ++c)
            rgb.push_back(at + c < f.palette.size() ? f.palette[at + c] : 0);
    }
    return rgb;
}

// The scroll plan as the analysis pass lays it out from the running sums.
scroll_plan plan_for(const std::vector<frame_offset>& offsets)
{
    // The bounds start at zero, so the starting position counts even if no running sum returns to
    // it. The scrolling animation below runs through x from -2 to 7 and y from 0 to 6, which gives
    // pos_x 2, pos_y 0, extent_x 9 and extent_y 6: its 12 x 9 window needs a canvas of 21 x 15.
    scroll_plan plan;
    int32_t x = 0, y = 0, min_x = 0, min_y = 0, max_x = 0, max_y = 0;
    for (const auto& o : offsets) {
        x += o.dx;
        y += o.dy;
        min_x = std::min(min_x, x);
        min_y = std::min(min_y, y);
        max_x = std::max(max_x, x);
        max_y = std::max(max_y, y);
    }
    plan.offsets = offsets;
    plan.count = uint32_t(offsets.size());
    plan.pos_x = -min_x;
    plan.pos_y = -min_y;
    plan.extent_x = max_x - min_x;
    plan.extent_y = max_y - min_y;
    return plan;
}

// What the conversion pass would write for the animation: header, a FRAM
// copied ahead of every frame, the frames, MEND.
bytes encode(const animation& a, int level, bool smallest = false)
{
    encoder_state state;
    state.level = level;
    state.smallest = smallest;
    frame_image image;
    file_ptr out(std::tmpfile());
    uint64_t written = 0;
    const bytes mhdr = mhdr_data(a.width, a.height, 100);
    const scroll_plan plan = plan_for(a.offsets);
    EXPECT_EQ(mhdr_write(state, image, out.get(), written, mhdr.data(), uint32_t(mhdr.size()),
                         a.offsets.empty() ? nullptr : &plan),
              0);
    const bytes fram = {1, 0, 2, 0, 0, 0, 0, 0, 0, 1};
    for (size_t i = 0; i < a.frames.size(); ++i) {
        const test_frame& f = a.frames[i];
        const frame_offset o = a.offsets.empty() ? frame_offset{} : a.offsets[i];
        EXPECT_EQ(chunk_write(out.get(), written, type_fram, fram), 0);
        // Rows are packed, so the stride is width times pixel size. The palette size is in bytes,
        // and an RGB frame passes null and 0.
        const int placed = frame_place(state, out.get(), written, f.width, f.height, f.pixel_size, f.pixels.data(),
                                       size_t(f.width) * f.pixel_size, f.palette.empty() ? nullptr : f.palette.data(),
                                       uint32_t(f.palette.size()), o.dx, o.dy);
        EXPECT_EQ(placed, 0) << "frame " << i;
        // An empty result is the failure signal the tests assert on, so no player is handed a file
        // that stops at a refused frame.
        if (placed != 0)
            return {};
    }
    EXPECT_EQ(chunk_write(out.get(), written, type_mend, nullptr, 0), 0);
    std::fflush(out.get());
    // The writers' own byte count sizes the buffer, so the read below also checks it: if the count
    // is higher than what reached the file, fread comes back short.
    bytes file(written);
    std::rewind(out.get());
    EXPECT_EQ(std::fread(file.data(), 1, file.size(), out.get()), file.size());
    return file;
}

// A failed ASSERT returns from this helper only, so the calling test still goes on to its next
// level or animation. The counts are compared first because the loop indexes both lists together.
// For a scrolled animation the expected size is the window, not the wider canvas.
void expect_frames(const animation& a, const std::vector<played_frame>& played, const char* player)
{
    ASSERT_EQ(played.size(), a.frames.size()) << player;
    for (size_t i = 0; i < played.size(); ++i) {
        ASSERT_EQ(played[i].width, a.width) << player;
        ASSERT_EQ(played[i].height, a.height) << player;
        ASSERT_EQ(played[i].rgb, rgb_of(a.frames[i])) << player << ": frame " << i;
    }
}

using rng = std::mt19937;

uint8_t byte_of(rng& random)
{
    return uint8_t(random());
}

// The entries argument bounds the indices and sets the palette length. RGB frames use it for
// neither, so callers may pass 0 for them without a remainder by zero.
test_frame noise_frame(rng& random, uint32_t w, uint32_t h, uint32_t pixel_size, uint32_t entries)
{
    test_frame f{w, h, pixel_size, bytes(size_t(w) * h * pixel_size), {}};
    for (auto& b : f.pixels)
        b = pixel_size == 1 ? uint8_t(random() % entries) : byte_of(random);
    for (uint32_t e = 0; e < (pixel_size == 1 ? entries : 0); ++e)
        f.palette.insert(f.palette.end(), {byte_of(random), byte_of(random), byte_of(random)});
    return f;
}

// A frame like the one before with a few pixels (and palette entries) changed.
test_frame touched(rng& random, const test_frame& before, int pixels, int entries)
{
    test_frame f = before;
    const uint32_t count = f.pixel_size == 1 ? uint32_t(f.palette.size() / 3) : 0;
    for (int i = 0; i < pixels; ++i) {
        const size_t at = random() % (size_t(f.width) * f.height);
        for (size_t c = 0; c < f.pixel_size; ++c)
            f.pixels[at * f.pixel_size + c] = f.pixel_size == 1 ? uint8_t(random() % count) : byte_of(random);
    }
    // For RGB frames count is 0, which stops this loop before the remainder by count is taken.
    for (int i = 0; i < entries && count != 0; ++i)
        f.palette[(random() % count) * 3 + random() % 3] = byte_of(random);
    return f;
}

// A window of w x h at (x, y) into an RGB or index scene of scene_w columns.
test_frame scene_window(const test_frame& scene, uint32_t w, uint32_t h, uint32_t x, uint32_t y)
{
    test_frame f{w, h, scene.pixel_size, {}, scene.palette};
    const size_t ps = scene.pixel_size;
    for (uint32_t row = 0; row < h; ++row) {
        // The source row starts (y + row) * scene.width + x pixels into the scene. With 30
        // columns, the first row of an RGB window at (3, 1) begins at byte (30 + 3) * 3 = 99. The
        // caller must keep the window inside the scene.
        const auto from = scene.pixels.begin() + long(((y + row) * size_t(scene.width) + x) * ps);
        f.pixels.insert(f.pixels.end(), from, from + long(w * ps));
    }
    return f;
}

// The fixed seed gives the same nine animations on each run. They share one generator, so a new
// case changes the random content of those after it.
std::vector<animation> animations()
{
    rng random(2024);
    std::vector<animation> all;
    for (uint32_t ps : {1u, 3u}) {
        const std::string kind = ps == 1 ? "palette " : "rgb ";
        {
            animation a{kind + "odd size, mixed changes", 7, 5, {}, {}};
            a.frames.push_back(noise_frame(random, 7, 5, ps, 16));
            // Rounds go in fives: a repeat, one pixel, all-new noise, then two light changes that
            // may also alter palette entries. Six cycles make each kind meet a canvas and palette
            // left by earlier ones.
            for (int i = 0; i < 30; ++i) {
                const int what = i % 5;
                if (what == 0)
                    a.frames.push_back(a.frames.back());  // identical
                else if (what == 1)
                    a.frames.push_back(touched(random, a.frames.back(), 1, 0));  // one pixel
                else if (what == 2)
                    a.frames.push_back(noise_frame(random, 7, 5, ps, 16));  // everything
                else
                    a.frames.push_back(touched(random, a.frames.back(), 3, 2));
            }
            all.push_back(std::move(a));
        }
        {
            animation a{kind + "1x1", 1, 1, {}, {}};
            a.frames.push_back(noise_frame(random, 1, 1, ps, 2));
            for (int i = 0; i < 12; ++i)
                a.frames.push_back(i % 3 == 0 ? a.frames.back() : touched(random, a.frames.back(), 1, 1));
            all.push_back(std::move(a));
        }
        {
            animation a{kind + "one pixel at a time, 120 frames", 40, 30, {}, {}};
            a.frames.push_back(noise_frame(random, 40, 30, ps, 256));
            for (int i = 0; i < 120; ++i)
                a.frames.push_back(touched(random, a.frames.back(), 1 + i % 3, i % 7 == 0 ? 1 : 0));
            all.push_back(std::move(a));
        }
        {
            // A scene panned over in all directions, coded with a scroll plan.
            const test_frame scene = noise_frame(random, 30, 24, ps, 64);
            animation a{kind + "scrolling", 12, 9, {}, {}};
            // The running sums are (0, 0), (3, 0), (3, 2), (-2, 3), (0, 0), (0, 0), (7, 6), (0,
            // 0), (1, 1). The first move has to be zero because frame_place refuses a first frame
            // with an offset.
            const frame_offset moves[] = {{0, 0}, {3, 0}, {0, 2}, {-5, 1}, {2, -3}, {0, 0}, {7, 6}, {-7, -6}, {1, 1}};
            int32_t x = 0, y = 0;
            std::vector<std::pair<int32_t, int32_t>> at;
            for (const auto& m : moves) {
                x += m.dx;
                y += m.dy;
                at.emplace_back(x, y);
                a.offsets.push_back(m);
            }
            // Pairs compare by x first, so the smallest pair holds the smallest x. Its y need not
            // be the smallest, so y gets its own pass.
            const int32_t min_x = std::min_element(at.begin(), at.end())->first;
            int32_t min_y = 0;
            for (const auto& p : at)
                min_y = std::min(min_y, p.second);
            for (size_t i = 0; i < at.size(); ++i) {
                // The shift makes the positions valid scene coordinates: x from -2 to 7 becomes 1
                // to 10 and y from 0 to 6 becomes 1 to 7. The 12 x 9 window then ends by column 22
                // and row 16 of the 30 x 24 scene.
                test_frame f = scene_window(scene, 12, 9, uint32_t(at[i].first - min_x + 1),
                                            uint32_t(at[i].second - min_y + 1));
                // Frames 3 and 7 depart from the scene, so a later window over the same pixels
                // needs the scene's values back.
                if (i % 4 == 3)
                    f = touched(random, f, 4, 0);  // the scene moves and changes a little
                a.frames.push_back(std::move(f));
            }
            all.push_back(std::move(a));
        }
    }
    {
        // Palettes that grow, shrink, change, and come back with black entries.
        animation a{"palette growth and change", 9, 6, {}, {}};
        test_frame f = noise_frame(random, 9, 6, 1, 16);
        a.frames.push_back(f);
        // Changes f in place, so each step starts from the palette the last one left. The pixels
        // are redrawn every time because a shrink would otherwise leave indices past the new end.
        auto resize_palette = [&](uint32_t entries, bool black) {
            const size_t old = f.palette.size();
            f.palette.resize(size_t(entries) * 3);
            for (size_t i = old; i < f.palette.size(); ++i)
                f.palette[i] = black ? 0 : byte_of(random);
            for (auto& p : f.pixels)
                p = uint8_t(random() % entries);
            a.frames.push_back(f);
        };
        resize_palette(40, false);   // growth
        f = touched(random, f, 0, 3);  // a few entries change alone
        a.frames.push_back(f);
        resize_palette(8, false);    // shrink, mostly unchanged entries
        // Entries 8 to 19 had colours in the 40-entry palette, so a player still holding those
        // would show them in place of black.
        resize_palette(20, true);    // entries 8.. come back black
        for (auto& b : f.palette)
            b = uint8_t(b + 1);      // every entry changes
        a.frames.push_back(f);
        resize_palette(3, false);
        resize_palette(256, true);
        // The palette already has 256 entries, so none is added and only the pixel indices change.
        resize_palette(256, false);
        all.push_back(std::move(a));
    }
    return all;
}

}  // namespace

TEST(RoundTrip, EveryFramePlaysBackAsInput)
{
    for (const auto& a : animations()) {
        for (int level : {0, 6, 9}) {
            SCOPED_TRACE(a.name + " at level " + std::to_string(level));
            const bytes file = encode(a, level);
            ASSERT_FALSE(file.empty());
            const play_result played = play_mng(file);
            ASSERT_TRUE(played.ok) << played.error;
            expect_frames(a, played.frames, "test player");
        }
    }
}

// -z filters the rows of the key frame and of both delta candidates; the
// frames must come back the same in both players, whatever filters won.
TEST(RoundTrip, SmallestOutputPlaysBackAsInput)
{
    for (const auto& a : animations()) {
        for (int level : {0, 6}) {
            SCOPED_TRACE(a.name + " with -z at level " + std::to_string(level));
            const bytes file = encode(a, level, true);
            ASSERT_FALSE(file.empty());
            const play_result played = play_mng(file);
            ASSERT_TRUE(played.ok) << played.error;
            expect_frames(a, played.frames, "test player");
            const libmng_result shown = libmng_play(file);
            ASSERT_TRUE(shown.ok) << shown.error;
            expect_frames(a, shown.frames, "libmng");
            // The bound is the plain encoding at level 9 whatever level the -z run was given, so
            // level 0 has to meet it too.
            EXPECT_LE(file.size(), encode(a, 9).size());
        }
    }
}

// libmng, the decoder real viewers use, must show the same frames.
TEST(RoundTrip, LibmngPlaysTheSameFrames)
{
    for (const auto& a : animations()) {
        SCOPED_TRACE(a.name);
        const bytes file = encode(a, 6);
        ASSERT_FALSE(file.empty());
        const libmng_result played = libmng_play(file);
        ASSERT_TRUE(played.ok) << played.error;
        expect_frames(a, played.frames, "libmng");
    }
}

// The whole frame replaced on a canvas without extents once went out as the
// short entire-image delta, which libmng refuses.
TEST(RoundTrip, WholeFrameReplacementPlaysInLibmng)
{
    rng random(5);
    animation a{"noise then flat", 16, 16, {}, {}};
    a.frames.push_back(noise_frame(random, 16, 16, 3, 0));
    a.frames.push_back(test_frame{16, 16, 3, bytes(16 * 16 * 3, 0x20), {}});
    const bytes file = encode(a, 9);
    const auto chunks = parse_chunks(file);
    // The first frame goes out as a complete image, so the first DHDR belongs to the flat frame.
    const auto dhdr = std::find_if(chunks.begin(), chunks.end(), [](const parsed_chunk& c) { return c.type == "DHDR"; });
    ASSERT_NE(dhdr, chunks.end());
    // After four leading bytes come the block's size, 16 x 16, and its position, (0, 0), spelled
    // out although the block covers the whole canvas.
    EXPECT_EQ(dhdr->data, cat({{0x00, 0x01, 0x01, 0x04}, be32(16), be32(16), be32(0), be32(0)}));
    const libmng_result played = libmng_play(file);
    ASSERT_TRUE(played.ok) << played.error;
    expect_frames(a, played.frames, "libmng");
}
