/*
 * The header, MOVE and frame writers are checked both for the bytes they put in the file and for
 * the encoder state they leave behind. encoder_run calls mhdr_write first, since frame_place needs
 * the sizes and scroll plan it stores; the first frame then sets up the canvas, and later ones
 * move the window and are written as deltas. chunks() parses the whole file each time, so tests of
 * later frames count from the chunks already there. The last two tests cover what remains of the
 * state after a refused frame and after a failed write.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "animpress/decode/frame_image.h"
#include "animpress/encode/encoder_state.h"
#include "animpress/encode/frame_pipeline.h"
#include "animpress/encode/frame_place.h"
#include "animpress/scroll/scroll_plan.h"
#include "tests/support/mng_builder.h"
#include "tests/support/stdio_file.h"

using namespace mngtest;

namespace {

// An output after mhdr_write, ready for frames.
struct encoder_run {
    encoder_state state;
    frame_image image;
    file_ptr out{std::tmpfile()};
    // Running byte count of the output, passed by reference to the writers, which add to it.
    uint64_t written = 0;

    explicit encoder_run(uint32_t width, uint32_t height, const scroll_plan* plan = nullptr)
    {
        const bytes mhdr = mhdr_data(width, height);
        EXPECT_EQ(mhdr_write(state, image, out.get(), written, mhdr.data(), uint32_t(mhdr.size()), plan), 0);
    }
    // Hands the frame over with rows packed without gaps and the palette size in bytes. The result
    // comes back unchecked, so each caller asserts it.
    int place(const test_frame& f, int32_t dx = 0, int32_t dy = 0)
    {
        return frame_place(state, out.get(), written, f.width, f.height, f.pixel_size, f.pixels.data(),
                           size_t(f.width) * f.pixel_size, f.palette.empty() ? nullptr : f.palette.data(),
                           uint32_t(f.palette.size()), dx, dy);
    }
    std::vector<parsed_chunk> chunks() { return parse_chunks(file_contents(out.get())); }
};

// Each byte is 7 more than the one before, modulo 256. As 7 is odd, no value comes twice within
// 256 bytes, so a row or pixel copied to the wrong place shows up.
test_frame rgb_frame(uint32_t w, uint32_t h, uint8_t seed)
{
    test_frame f{w, h, 3, {}, {}};
    for (size_t i = 0; i < size_t(w) * h * 3; ++i)
        f.pixels.push_back(uint8_t(seed + i * 7));
    return f;
}

// The seed shifts the indices and is also the second sample of every entry, so palettes made with
// different seeds differ in each entry.
test_frame palette_frame(uint32_t w, uint32_t h, uint32_t entries, uint8_t seed)
{
    test_frame f{w, h, 1, {}, {}};
    for (size_t i = 0; i < size_t(w) * h; ++i)
        f.pixels.push_back(uint8_t((seed + i) % entries));
    for (uint32_t e = 0; e < entries; ++e)
        f.palette.insert(f.palette.end(), {uint8_t(e * 3 + 1), uint8_t(seed), uint8_t(255 - e)});
    return f;
}

std::string types(const std::vector<parsed_chunk>& chunks)
{
    std::string s;
    for (const auto& c : chunks)
        s += (s.empty() ? "" : " ") + c.type;
    return s;
}

}  // namespace

TEST(MhdrWrite, WritesOwnProfileAndDropsCounts)
{
    bytes input = mhdr_data(320, 200, 25, 67);
    // Bytes 12 to 23 are three 32-bit fields, filled with values other than 0 so that copying them
    // through would be noticed.
    for (size_t i = 12; i < 24; ++i)
        input[i] = uint8_t(i);  // layer count, frame count, play time
    encoder_state state;
    frame_image image;
    file_ptr out(std::tmpfile());
    uint64_t written = 0;
    ASSERT_EQ(mhdr_write(state, image, out.get(), written, input.data(), uint32_t(input.size()), nullptr), 0);

    const bytes file = file_contents(out.get());
    // The signature of 8 bytes, then the chunk: 12 bytes of length, type and checksum around 28
    // bytes of data.
    EXPECT_EQ(written, 8u + 12u + 28u);
    EXPECT_EQ(bytes(file.begin(), file.begin() + 8), signature());
    const auto chunks = parse_chunks(file);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].type, "MHDR");
    // Width, height and ticks come from the input. The three counts are 0 whatever it said, and
    // the profile is the encoder's own 0x267, not the input's.
    EXPECT_EQ(chunks[0].data, cat({be32(320), be32(200), be32(25), be32(0), be32(0), be32(0), be32(0x267)}));
}

TEST(MhdrWrite, StartsAFreshStateKeepingOnlyTheLevel)
{
    // The fields are filled as if another run had used this state, so a field that mhdr_write
    // forgot to reset would keep its old value and fail below.
    encoder_state state;
    state.level = 9;
    state.canvas.assign(100, 7);
    state.first_frame_pending = 0;
    state.pixel_size = 3;
    state.palette.fill(5);
    state.palette_size = 768;
    state.player_palette.fill(5);
    state.player_entries = 256;
    state.current_x = 4;
    state.origin = 12;
    scroll_plan plan;
    plan.pos_x = 5;
    plan.pos_y = 1;
    plan.extent_x = 9;
    plan.extent_y = 3;

    frame_image image;
    file_ptr out(std::tmpfile());
    uint64_t written = 0;
    const bytes mhdr = mhdr_data(10, 4);
    ASSERT_EQ(mhdr_write(state, image, out.get(), written, mhdr.data(), uint32_t(mhdr.size()), &plan), 0);
    EXPECT_EQ(state.level, 9);
    EXPECT_EQ(state.first_frame_pending, 1);
    EXPECT_EQ(state.width, 10u);
    EXPECT_EQ(state.height, 4u);
    // 0 until the first frame decides between one-byte and three-byte pixels.
    EXPECT_EQ(state.pixel_size, 0u);
    EXPECT_EQ(state.pos_x, 5);
    EXPECT_EQ(state.pos_y, 1);
    EXPECT_EQ(state.extent_x, 9);
    EXPECT_EQ(state.extent_y, 3);
    EXPECT_TRUE(state.canvas.empty());
    // Still 0 although the plan starts at column 5: the start position is only stored here, and
    // the window goes there when the first frame is placed.
    EXPECT_EQ(state.origin, 0u);
    EXPECT_EQ(state.current_x, 0);
    EXPECT_EQ(state.palette_size, 0u);
    EXPECT_EQ(state.palette, (std::array<uint8_t, 768>{}));
    EXPECT_EQ(state.player_entries, 0u);
    EXPECT_EQ(state.player_palette, (std::array<uint8_t, 768>{}));
}

TEST(MhdrWrite, RejectedHeaderWritesNothing)
{
    encoder_state state;
    // A marker: if it is still 77 afterwards, the header was refused before the state was reset.
    state.width = 77;
    frame_image image;
    file_ptr out(std::tmpfile());
    uint64_t written = 0;
    const bytes mhdr = mhdr_data(10, 4, 30, 1);  // not MNG-VLC
    testing::internal::CaptureStderr();
    EXPECT_EQ(mhdr_write(state, image, out.get(), written, mhdr.data(), uint32_t(mhdr.size()), nullptr), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Only MNG-VLC files are supported\n");
    EXPECT_EQ(written, 0u);
    EXPECT_TRUE(file_contents(out.get()).empty());
    EXPECT_EQ(state.width, 77u);
}

TEST(MoveWrite, WritesTheOppositeAmountOrNothing)
{
    struct move_case {
        int32_t dx, dy;
        bytes data;  // empty: no chunk
    };
    // The data is the first and last object, both 1, the move type 1 for a relative move, and two
    // signed 32-bit amounts with the high byte first. When the window goes right by 3 the object
    // goes left by 3, hence FF FF FF FD. 70000 becomes -70000, or FF FE EE 90, which needs more
    // than 16 bits.
    const move_case cases[] = {
        {0, 0, {}},
        {3, -2, {0x00, 0x01, 0x00, 0x01, 0x01, 0xFF, 0xFF, 0xFF, 0xFD, 0x00, 0x00, 0x00, 0x02}},
        {-16, 0, {0x00, 0x01, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00}},
        {0, 70000, {0x00, 0x01, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFE, 0xEE, 0x90}},
    };
    for (const auto& c : cases) {
        file_ptr out(std::tmpfile());
        uint64_t written = 0;
        ASSERT_EQ(move_write(out.get(), written, c.dx, c.dy), 0);
        const bytes file = file_contents(out.get());
        if (c.data.empty()) {
            // A window that stays where it is costs nothing: no chunk, and the byte count stays at
            // 0.
            EXPECT_TRUE(file.empty()) << c.dx << "," << c.dy;
            EXPECT_EQ(written, 0u);
        } else {
            EXPECT_EQ(file, chunk("MOVE", c.data)) << c.dx << "," << c.dy;
            // 13 bytes of data and the 12 every chunk has around them.
            EXPECT_EQ(written, 25u);
        }
    }
}

TEST(FramePlace, FirstFrameOnAWiderCanvasLiesAtItsColumn)
{
    scroll_plan plan;
    plan.pos_x = 5;
    plan.extent_x = 9;
    encoder_run run(10, 4, &plan);
    const test_frame f = rgb_frame(10, 4, 1);
    ASSERT_EQ(run.place(f), 0);

    EXPECT_EQ(run.state.first_frame_pending, 0);
    EXPECT_EQ(run.state.pixel_size, 3u);
    // The canvas is the window plus the extent, 10 + 9 = 19 pixels of 3 bytes. The window starts
    // at column 5, which makes the origin byte 15.
    EXPECT_EQ(run.state.stride, 57u);
    EXPECT_EQ(run.state.current_x, 5);
    EXPECT_EQ(run.state.current_y, 0);
    EXPECT_EQ(run.state.origin, 15u);
    ASSERT_EQ(run.state.canvas.size(), 57u * 4);
    for (size_t row = 0; row < 4; ++row) {
        for (size_t b = 0; b < 57; ++b) {
            // Bytes 15 to 44 of each canvas row are the frame's 30; the columns no frame has
            // covered yet are 0.
            const uint8_t expected = (b >= 15 && b < 45) ? f.pixels[row * 30 + b - 15] : 0;
            ASSERT_EQ(run.state.canvas[row * 57 + b], expected) << "row " << row << " byte " << b;
        }
    }
    const auto chunks = run.chunks();
    ASSERT_EQ(types(chunks), "MHDR DEFI IHDR IDAT IEND");
    // Object 1 is placed at x = -5, so that its column 5 falls on the left edge of the visible
    // picture.
    EXPECT_EQ(chunks[1].data, (bytes{0x00, 0x01, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFB, 0x00, 0x00, 0x00, 0x00}));
    // The image written is the whole canvas, 19 by 4, not just the frame's 10 by 4.
    EXPECT_EQ(chunks[2].data, ihdr_data(19, 4, 2));
}

TEST(FramePlace, LaterFrameMovesWindowBeforeItsDelta)
{
    scroll_plan plan;
    plan.pos_x = 0;
    plan.pos_y = 2;
    plan.extent_x = 3;
    plan.extent_y = 2;
    // The canvas is 9 by 5 and the window starts at its bottom left, (0, 2). The move by (3, -2)
    // takes it to the top right, as far as the extents allow.
    encoder_run run(6, 3, &plan);
    const test_frame first = rgb_frame(6, 3, 1);
    ASSERT_EQ(run.place(first), 0);
    const size_t before = run.chunks().size();

    // What the canvas shows under the moved window, with one pixel at (2, 0) changed.
    test_frame next{6, 3, 3, bytes(6 * 3 * 3), {}};
    const int32_t nx = 3, ny = 0;
    // Copied from the canvas at the new position, including the parts not yet covered by a frame,
    // so that the move alone explains everything but the one changed pixel. A delta taken before
    // the move would give a far larger box.
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t b = 0; b < 18; ++b)
            next.pixels[y * 18 + b] = run.state.canvas[(ny + y) * run.state.stride + nx * 3 + b];
    next.pixels[2 * 3 + 1] ^= 0x40;
    ASSERT_EQ(run.place(next, 3, -2), 0);

    EXPECT_EQ(run.state.current_x, 3);
    EXPECT_EQ(run.state.current_y, 0);
    // Row 0, column 3: 3 pixels of 3 bytes.
    EXPECT_EQ(run.state.origin, 9u);
    const auto chunks = run.chunks();
    ASSERT_EQ(chunks.size(), before + 4);
    EXPECT_EQ(chunks[before].type, "MOVE");
    EXPECT_EQ(chunks[before].data,
              (bytes{0x00, 0x01, 0x00, 0x01, 0x01, 0xFF, 0xFF, 0xFF, 0xFD, 0x00, 0x00, 0x00, 0x02}));
    EXPECT_EQ(chunks[before + 1].type, "DHDR");
    const bytes& d = chunks[before + 1].data;
    ASSERT_EQ(d.size(), 20u);
    // The first four bytes, which include the delta type, are left out, since either type would do
    // here. The box is one pixel at column 3 + 2 = 5 and row 0 of the canvas, not at column 2 of
    // the window.
    EXPECT_EQ(bytes(d.begin() + 4, d.end()), cat({be32(1), be32(1), be32(3 + 2), be32(0)}));
    EXPECT_EQ(chunks[before + 2].type, "IDAT");
    EXPECT_EQ(chunks[before + 3].type, "IEND");
}

TEST(FramePlace, ShorterPaletteKeepsLargestSizeAndZeroesTheRest)
{
    encoder_run run(4, 2);
    ASSERT_EQ(run.place(palette_frame(4, 2, 16, 0)), 0);
    ASSERT_EQ(run.place(palette_frame(4, 2, 8, 1)), 0);
    // 16 entries of 3 bytes, from the first frame: the size does not shrink with the second
    // frame's 8 entries.
    EXPECT_EQ(run.state.palette_size, 48u);
    // Byte 24 is where entry 8 starts. Entries 8 to 15 had colours in the first frame, and these
    // must be gone.
    for (size_t i = 24; i < 768; ++i)
        ASSERT_EQ(run.state.palette[i], 0) << i;
}

TEST(FramePlace, RefusesFramesItCannotPlace)
{
    struct refusal {
        const char* name;
        uint32_t mhdr_width, mhdr_height;
        int32_t extent_x;
        // Points at one of the frames declared below, which outlive the table.
        const test_frame* first;  // a valid first frame placed before the refused one, or none
        test_frame frame;
        int32_t dx, dy;
        const char* message;
    };
    const test_frame rgb = rgb_frame(4, 2, 3);
    const test_frame indexed = palette_frame(4, 2, 4, 0);
    test_frame empty_palette = indexed;
    empty_palette.palette.clear();
    test_frame huge_palette = indexed;
    // 257 entries, one more than a byte can index.
    huge_palette.palette.resize(771);
    test_frame ragged_palette = indexed;
    // Three entries and one byte over.
    ragged_palette.palette.resize(10);
    // Only the header's width reaches the size check; the pixels are never read.
    test_frame too_wide = rgb;
    // One more than 2^31 - 1, the largest width PNG allows.
    too_wide.width = 0x80000000u;
    test_frame wide = rgb;
    // Allowed by itself, but with the case's extent of 0x10 the canvas would be 0x80000000 wide.
    wide.width = 0x7FFFFFF0u;

    const refusal cases[] = {
        {"width", 5, 2, 0, nullptr, rgb, 0, 0, "Internal error at line 1264\n"},
        {"height", 4, 3, 0, nullptr, rgb, 0, 0, "Internal error at line 1269\n"},
        {"first frame offset", 4, 2, 0, nullptr, rgb, 1, 0, "Internal error at line 1275\n"},
        {"palette frame without palette", 4, 2, 0, nullptr, empty_palette, 0, 0, "Invalid palette size\n"},
        {"palette over 256 entries", 4, 2, 0, nullptr, huge_palette, 0, 0, "Invalid palette size\n"},
        {"palette of partial entries", 4, 2, 0, &indexed, ragged_palette, 0, 0, "Invalid palette size\n"},
        {"palette frame after RGB", 4, 2, 0, &rgb, indexed, 0, 0, "Only frames of one color type are supported\n"},
        {"RGB frame after palette", 4, 2, 0, &indexed, rgb, 0, 0, "Only frames of one color type are supported\n"},
        {"canvas wider than PNG allows", 0x80000000u, 2, 0, nullptr, too_wide, 0, 0, "The frame size is too large\n"},
        {"extent past PNG's limit", 0x7FFFFFF0u, 2, 0x10, nullptr, wide, 0, 0, "The frame size is too large\n"},
        {"window moved off the canvas", 4, 2, 0, &rgb, rgb, 1, 0, "Internal error at line 1279\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scroll_plan plan;
        plan.extent_x = c.extent_x;
        encoder_run run(c.mhdr_width, c.mhdr_height, &plan);
        if (c.first) {
            ASSERT_EQ(run.place(*c.first), 0);
        }
        // A full copy, because the checks below need the values from before the call.
        const encoder_state before = run.state;
        const size_t chunks_before = run.chunks().size();
        const uint64_t written_before = run.written;

        const test_frame& f = c.frame;
        testing::internal::CaptureStderr();
        // Called directly rather than through place(), which would work out the row step from the
        // frame's width, and two of the cases have a made-up, huge one.
        const int result = frame_place(run.state, run.out.get(), run.written, f.width, f.height, f.pixel_size,
                                       f.pixels.data(), size_t(4) * f.pixel_size,
                                       f.palette.empty() ? nullptr : f.palette.data(), uint32_t(f.palette.size()),
                                       c.dx, c.dy);
        EXPECT_EQ(result, -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        // Nothing at all may reach the file. For the window moved off the canvas this means the
        // refusal comes before the MOVE is written.
        EXPECT_EQ(run.chunks().size(), chunks_before);
        EXPECT_EQ(run.written, written_before);
        // A refused first frame leaves this at 1, so the encoder still waits for its first frame.
        EXPECT_EQ(run.state.first_frame_pending, before.first_frame_pending);
        EXPECT_EQ(run.state.pixel_size, before.pixel_size);
        EXPECT_EQ(run.state.canvas, before.canvas);
        EXPECT_EQ(run.state.current_x, before.current_x);
        EXPECT_EQ(run.state.origin, before.origin);
        EXPECT_EQ(run.state.palette, before.palette);
    }
}

// Placing commits a frame to the model of the player (the canvas, its
// palette, the palette the player holds) before the frame is deflated and
// written, so that later frames are compared with it while it deflates on
// another thread. A write that fails must change nothing of that model: it
// ends as in a run whose writes succeed, and the failure is one line, printed
// on one thread and kept for the caller by the pipeline.
TEST(FramePlace, FailedWriteLeavesTheModelAsPlacingLeftIt)
{
    const test_frame first = palette_frame(4, 4, 16, 0);
    // One pixel goes from 5 to 9 and one palette sample from 1 to 0xFF, so canvas, palette and the
    // player's palette all have something to commit.
    test_frame next = first;
    next.pixels[5] = 9;
    next.palette[0] = 0xFF;
    // `printed` is what went to stderr during the call, `kept` what the pipeline held back for its
    // caller. A failure must appear in exactly one of them.
    struct outcome {
        int result = 0;
        std::string printed;
        std::string kept;
    };
    const auto place_next = [&](encoder_run& run, std::FILE* to, unsigned threads) {
        outcome o;
        testing::internal::CaptureStderr();
        const auto place = [&] {
            return frame_place(run.state, to, run.written, 4, 4, 1, next.pixels.data(), 4, next.palette.data(),
                               uint32_t(next.palette.size()), 0, 0);
        };
        if (threads == 1) {
            o.result = place();
        } else {
            // The pipeline lives only inside this block and writes to the same file and byte
            // count. frame_place finds it through state.pipeline.
            frame_pipeline pipeline(threads, run.state, to, run.written, [](uint32_t, uint64_t) {});
            run.state.pipeline = &pipeline;
            o.result = place();
            // The write happens on another thread, so placing can succeed and the failure come out
            // only here. failure() is read after this wait for the same reason.
            if (pipeline.drain() != 0)
                o.result = -1;
            // Cleared before the pipeline is destroyed at the end of the block; otherwise the
            // state, which lives on, would hold a dangling pointer.
            run.state.pipeline = nullptr;
            o.kept = pipeline.failure();
        }
        // Taken after the pipeline is gone, so that anything its threads had printed would be
        // included.
        o.printed = testing::internal::GetCapturedStderr();
        return o;
    };
    // The window as the model has it: with a pipeline, the placed frame's
    // copy stands for the canvas under it until the window moves.
    const auto window_pixels = [](const encoder_state& state) {
        if (state.snapshots.pending)
            return state.snapshots.pending->pixels;
        std::vector<uint8_t> pixels;
        for (uint32_t y = 0; y < state.height; ++y) {
            const auto row = state.canvas.begin() + long(state.origin + y * state.stride);
            pixels.insert(pixels.end(), row, row + long(state.width * state.pixel_size));
        }
        return pixels;
    };
    for (const unsigned threads : {1u, 2u}) {
        SCOPED_TRACE(threads);
        // Two encoders with the same history: they differ only in the file the second frame goes
        // to.
        encoder_run good(4, 4);
        encoder_run bad(4, 4);
        ASSERT_EQ(good.place(first), 0);
        ASSERT_EQ(bad.place(first), 0);
        // Opened for reading only, so every write to the stream fails.
        file_ptr read_only(std::fopen("/dev/null", "rb"));
        ASSERT_TRUE(read_only);

        const outcome written = place_next(good, good.out.get(), threads);
        const outcome failed = place_next(bad, read_only.get(), threads);
        EXPECT_EQ(written.result, 0);
        EXPECT_EQ(written.printed + written.kept, "");
        EXPECT_EQ(failed.result, -1);
        EXPECT_EQ(failed.printed, threads == 1 ? "IO error\n" : "");
        EXPECT_EQ(failed.kept, threads == 1 ? "" : "IO error\n");

        EXPECT_EQ(window_pixels(bad.state), window_pixels(good.state));
        // The canvas is compared as well, because with a pipeline window_pixels() may read the
        // pending copy and not the canvas.
        EXPECT_EQ(bad.state.canvas, good.state.canvas);
        EXPECT_EQ(bad.state.origin, good.state.origin);
        EXPECT_EQ(bad.state.palette, good.state.palette);
        EXPECT_EQ(bad.state.palette_size, good.state.palette_size);
        EXPECT_EQ(bad.state.player_palette, good.state.player_palette);
        EXPECT_EQ(bad.state.player_entries, good.state.player_entries);
        // The model is the placed frame's, not the first's.
        EXPECT_EQ(window_pixels(bad.state), next.pixels);
        EXPECT_EQ(bad.state.player_palette[0], 0xFF);
    }
}
