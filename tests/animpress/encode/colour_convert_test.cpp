// frame_convert in process: which colour form reaches frame placement under
// each option, the reduction's palette across frames, and its failures.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "animpress/encode/colour_convert.h"
#include "animpress/encode/frame_place.h"
#include "tests/support/mng_builder.h"
#include "tests/support/stdio_file.h"

namespace {

using mngtest::bytes;
using mngtest::file_ptr;

// One output stream with its encoder, started by the output header.
struct encoder_run {
    file_ptr out{std::tmpfile()};
    uint64_t written = 0;
    encoder_state state;
    frame_image image;
    run_options options;

    encoder_run(uint32_t width, uint32_t height)
    {
        const bytes mhdr = mngtest::mhdr_data(width, height);
        EXPECT_EQ(mhdr_write(state, image, out.get(), written, mhdr.data(), uint32_t(mhdr.size()), nullptr), 0);
    }

    int convert(const frame_image& frame) { return frame_convert(state, options, out.get(), written, frame, 0, 0); }

    // The chunks written so far, after the signature.
    std::vector<mngtest::parsed_chunk> chunks()
    {
        std::fflush(out.get());
        const long size = std::ftell(out.get());
        bytes file(size_t(size > 0 ? size : 0));
        std::rewind(out.get());
        EXPECT_EQ(std::fread(file.data(), 1, file.size(), out.get()), file.size());
        std::fseek(out.get(), 0, SEEK_END);
        return mngtest::parse_chunks(file);
    }

    // The window as frame placement copied it (no scroll, so the whole canvas).
    bytes canvas() const { return bytes(state.canvas.begin(), state.canvas.end()); }
};

frame_image rgb_frame(uint32_t width, uint32_t height, const bytes& pixels)
{
    frame_image f;
    f.width = width;
    f.height = height;
    f.pixel_size = 3;
    f.row_bytes = width * 3;
    f.pixels = pixels;
    return f;
}

frame_image palette_frame(uint32_t width, uint32_t height, const bytes& indices, const bytes& palette)
{
    frame_image f;
    f.width = width;
    f.height = height;
    f.pixel_size = 1;
    f.row_bytes = width;
    f.pixels = indices;
    f.palette = palette;
    f.palette_size = uint32_t(palette.size());
    return f;
}

// A 2x2 RGB frame and the same picture as a palette frame.
const bytes rgb_pixels{255, 0, 0, 0, 0, 0, 0, 0, 255, 255, 0, 0};
const bytes indices{1, 0, 2, 1};
const bytes small_palette{0, 0, 0, 255, 0, 0, 0, 0, 255};

// 257 distinct colours in a 257x1 frame.
frame_image many_colours_frame()
{
    bytes pixels;
    for (uint32_t i = 0; i < 257; ++i)
        pixels.insert(pixels.end(), {uint8_t(i), uint8_t(i >> 8), 9});
    return rgb_frame(257, 1, pixels);
}

const mngtest::parsed_chunk* find_chunk(const std::vector<mngtest::parsed_chunk>& chunks, const std::string& type)
{
    for (const auto& c : chunks)
        if (c.type == type)
            return &c;
    return nullptr;
}

struct dispatch_case {
    const char* name;
    bool reduce;
    bool expand;
    bool palette_input;
    uint8_t colour_type;   // key frame IHDR
    size_t plte_length;    // 0: no PLTE
    bytes canvas;
};

TEST(frame_convert, hands_each_colour_form_on_as_the_options_say)
{
    const bytes expanded{255, 0, 0, 0, 0, 0, 0, 0, 255, 255, 0, 0};
    const dispatch_case cases[] = {
        {"palette, no option", false, false, true, 3, 9, indices},
        {"palette, reduce", true, false, true, 3, 9, indices},
        {"palette, expand", false, true, true, 2, 0, expanded},
        {"rgb, no option", false, false, false, 2, 0, rgb_pixels},
        {"rgb, expand", false, true, false, 2, 0, rgb_pixels},
        {"rgb, reduce", true, false, false, 3, 768, indices},
    };
    for (const dispatch_case& c : cases) {
        SCOPED_TRACE(c.name);
        encoder_run run(2, 2);
        run.options.reduce = c.reduce;
        run.options.expand = c.expand;
        const frame_image frame =
            c.palette_input ? palette_frame(2, 2, indices, small_palette) : rgb_frame(2, 2, rgb_pixels);
        testing::internal::CaptureStderr();
        ASSERT_EQ(run.convert(frame), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        const auto chunks = run.chunks();
        const auto* ihdr = find_chunk(chunks, "IHDR");
        ASSERT_NE(ihdr, nullptr);
        EXPECT_EQ(ihdr->data.at(9), c.colour_type);
        const auto* plte = find_chunk(chunks, "PLTE");
        EXPECT_EQ(plte ? plte->data.size() : 0u, c.plte_length);
        EXPECT_EQ(run.canvas(), c.canvas);
    }
}

TEST(frame_convert, other_pixel_size_is_refused_silently_without_output)
{
    for (const bool reduce : {false, true}) {
        encoder_run run(2, 2);
        run.options.reduce = reduce;
        frame_image frame = rgb_frame(2, 2, rgb_pixels);
        frame.pixel_size = 2;
        frame.row_bytes = 4;
        const uint64_t before = run.written;
        testing::internal::CaptureStderr();
        EXPECT_EQ(run.convert(frame), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(run.written, before);
        EXPECT_EQ(run.state.first_frame_pending, 1);
    }
}

TEST(frame_convert, reduction_of_the_first_frame_starts_from_black_and_later_frames_evolve_it)
{
    encoder_run run(2, 2);
    run.options.reduce = true;
    run.state.palette.fill(0x77);  // whatever was there must not leak into the first frame
    ASSERT_EQ(run.convert(rgb_frame(2, 2, rgb_pixels)), 0);
    EXPECT_EQ(run.canvas(), indices);
    auto chunks = run.chunks();
    const auto* plte = find_chunk(chunks, "PLTE");
    ASSERT_NE(plte, nullptr);
    bytes expected_plte(768, 0);
    expected_plte[3] = 255;  // slot 1 red
    expected_plte[8] = 255;  // slot 2 blue
    EXPECT_EQ(plte->data, expected_plte);

    // Red and green: red stays in slot 1, green takes slot 0, blue stays.
    const bytes second{255, 0, 0, 0, 255, 0, 0, 255, 0, 255, 0, 0};
    ASSERT_EQ(run.convert(rgb_frame(2, 2, second)), 0);
    EXPECT_EQ(run.canvas(), (bytes{1, 0, 0, 1}));
    EXPECT_EQ(run.state.palette[0], 0);
    EXPECT_EQ(run.state.palette[1], 255);
    EXPECT_EQ(run.state.palette[8], 255);
    chunks = run.chunks();
    const auto* pplt = find_chunk(chunks, "PPLT");
    ASSERT_NE(pplt, nullptr);
    EXPECT_EQ(pplt->data, (bytes{0, 0, 0, 0, 255, 0}));
}

TEST(frame_convert, later_frame_beyond_256_colours_on_a_palette_canvas_fails_with_its_message)
{
    encoder_run run(257, 1);
    run.options.reduce = true;
    ASSERT_EQ(run.convert(rgb_frame(257, 1, bytes(257 * 3, 5))), 0);
    const uint64_t before = run.written;
    testing::internal::CaptureStderr();
    EXPECT_EQ(run.convert(many_colours_frame()), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Color reduction failed not at the first frame. Don't use the -r switch.\n");
    EXPECT_EQ(run.written, before);
}

TEST(frame_convert, after_a_24_bit_first_frame_later_frames_stay_24_bit)
{
    encoder_run run(257, 1);
    run.options.reduce = true;
    testing::internal::CaptureStderr();
    ASSERT_EQ(run.convert(many_colours_frame()), 0);
    EXPECT_EQ(run.state.pixel_size, 3u);
    EXPECT_EQ(find_chunk(run.chunks(), "PLTE"), nullptr);

    // A frame that could be reduced still goes on as RGB, so it fits the canvas.
    const frame_image few = rgb_frame(257, 1, bytes(257 * 3, 5));
    EXPECT_EQ(run.convert(few), 0);
    EXPECT_EQ(run.canvas(), few.pixels);
    EXPECT_EQ(run.convert(many_colours_frame()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(run.canvas(), many_colours_frame().pixels);
}

// Frames of `width` x 4 drawn from a moving window of a colour pool, in runs
// of 1 to 40 pixels (so that runs of one colour break inside the 16-pixel
// blocks the survey compares); the window is wider than 256 colours on frames
// 13 and 27, so some frames cannot be reduced. The first frame has few colours.
std::vector<frame_image> evolving_frames(uint32_t width)
{
    std::mt19937 random(2024);
    bytes pool;
    for (int i = 0; i < 3 * 320; ++i)
        pool.push_back(uint8_t(random()));
    std::vector<frame_image> frames;
    for (uint32_t k = 0; k < 30; ++k) {
        const size_t first = k * 7 % 300;
        const size_t span = k == 13 || k == 27 ? 320 : k == 0 ? 5 : 40 + k * 5;
        bytes pixels;
        while (pixels.size() < size_t(width) * 4 * 3) {
            // Wide frames go through the whole pool one pixel after the other.
            const size_t c = span > 256 ? (first + pixels.size() / 3) % 320 : (first + random() % span) % 320;
            const bool wide = span > 256;  // runs of one pixel, to meet more than 256 colours
            const auto colour = pool.begin() + std::ptrdiff_t(3 * c);
            for (uint32_t n = wide ? 1 : 1 + uint32_t(random() % 40); n > 0 && pixels.size() < size_t(width) * 12; --n)
                pixels.insert(pixels.end(), colour, colour + 3);
        }
        frames.push_back(rgb_frame(width, 4, pixels));
    }
    return frames;
}

// -r's colour work done ahead (the survey, with slots guessed from whatever
// palette the encoder had published, then the palette chain giving each frame
// its slots in file order) must not change a byte: the frames give the
// output, canvas, messages and results of frames converted in their turn.
// The chain leaves the placing no slots to give: every frame it followed
// comes with slots made against the palette the encoder holds before it.
TEST(frame_convert, colours_surveyed_ahead_give_the_output_of_frames_reduced_in_their_turn)
{
    const uint32_t width = 500;
    const std::vector<frame_image> frames = evolving_frames(width);
    struct outcome {
        std::vector<int> results;
        bytes canvas;
        std::vector<mngtest::parsed_chunk> chunks;
        std::string err;
        size_t given_ahead = 0;  // frames whose slots were made against the encoder's palette
        bool chain_known = true;
    };
    enum class ahead { none, just_before, all_first, all_first_chained };
    const auto run_with = [&](ahead how) {
        encoder_run run(width, 4);
        run.options.reduce = true;
        palette_hint hint;
        std::vector<colour_ahead> work(frames.size());
        const bool first = how == ahead::all_first || how == ahead::all_first_chained;
        for (size_t k = 0; k < frames.size() && first; ++k) {
            work[k].hint = &hint;  // every guess from the black palette of no frame yet
            colour_ahead_take(run.options, frames[k], work[k]);
        }
        outcome o;
        if (how == ahead::all_first_chained) {
            palette_chain chain;
            palette_chain_start(chain, run.options.run_palette);
            for (size_t k = 0; k < frames.size(); ++k)
                palette_chain_follow(chain, frames[k], work[k]);
            o.chain_known = chain.known;
        }
        testing::internal::CaptureStderr();
        for (size_t k = 0; k < frames.size(); ++k) {
            if (how == ahead::just_before) {
                work[k].hint = &hint;  // the guess from the palette the frame before left
                colour_ahead_take(run.options, frames[k], work[k]);
            }
            if (how != ahead::none && work[k].survey.fits && work[k].survey.against == run.state.palette)
                ++o.given_ahead;
            const int result = frame_convert(run.state, run.options, run.out.get(), run.written, frames[k], 0, 0,
                                             how == ahead::none ? nullptr : &work[k]);
            o.results.push_back(result);
            if (result != 0)
                break;
        }
        o.err = testing::internal::GetCapturedStderr();
        o.canvas = run.canvas();
        o.chunks = run.chunks();
        return o;
    };
    const outcome turn = run_with(ahead::none);
    // Frame 13 ends the run; every frame before it was reduced.
    ASSERT_EQ(turn.results.size(), 14u);
    EXPECT_EQ(turn.results.back(), -1);
    EXPECT_EQ(turn.err, "Color reduction failed not at the first frame. Don't use the -r switch.\n");
    EXPECT_EQ(turn.canvas.size(), size_t(width) * 4);
    for (const ahead how : {ahead::just_before, ahead::all_first, ahead::all_first_chained}) {
        const outcome o = run_with(how);
        if (how == ahead::all_first_chained) {
            // Every frame up to the one of too many colours, which ends the chain.
            EXPECT_EQ(o.given_ahead, 13u);
            EXPECT_FALSE(o.chain_known);
        }
        EXPECT_EQ(o.results, turn.results);
        EXPECT_EQ(o.err, turn.err);
        EXPECT_EQ(o.canvas, turn.canvas);
        ASSERT_EQ(o.chunks.size(), turn.chunks.size());
        for (size_t i = 0; i < o.chunks.size(); ++i) {
            EXPECT_EQ(o.chunks[i].type, turn.chunks[i].type) << "chunk " << i;
            EXPECT_TRUE(o.chunks[i].data == turn.chunks[i].data) << "chunk " << i;
        }
    }
}

}  // namespace
