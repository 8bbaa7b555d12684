/*
 * Places a first frame through mhdr_write and frame_place into a temporary file, then parses that
 * file to check the key frame's chunks. The order expected is DEFI, IHDR, a PLTE for palette
 * frames, IDAT and IEND, after the MHDR at index 0. key_run does the setup, and since it keeps the
 * encoder state, tests can also pack the canvas with rows_pack and compare it with the inflated
 * IDAT. The remaining tests cover the compression level and a file that refuses writes.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include <zlib.h>

#include "animpress/decode/frame_image.h"
#include "animpress/encode/encoder_state.h"
#include "animpress/encode/frame_place.h"
#include "animpress/encode/key_frame.h"
#include "animpress/encode/rows_compress.h"
#include "animpress/scroll/scroll_plan.h"
#include "tests/support/mng_builder.h"
#include "tests/support/stdio_file.h"

using namespace mngtest;

namespace {

std::vector<parsed_chunk> chunks_of(std::FILE* f)
{
    return parse_chunks(file_contents(f));
}

bytes inflate(const bytes& z, size_t size)
{
    // One byte more than expected, so an overlong stream changes the size and fails the caller's
    // comparison.
    bytes out(size + 1);
    uLongf length = uLongf(out.size());
    EXPECT_EQ(uncompress(out.data(), &length, z.data(), uLong(z.size())), Z_OK);
    out.resize(length);
    return out;
}

// An encoder after mhdr_write whose first frame is placed.
struct key_run {
    encoder_state state;
    frame_image image;
    file_ptr out{std::tmpfile()};
    uint64_t written = 0;

    key_run(const test_frame& f, int level, const scroll_plan* plan = nullptr)
    {
        // Set before frame_place, which already writes the compressed IDAT.
        state.level = level;
        const bytes mhdr = mhdr_data(f.width, f.height);
        // EXPECT is used because ASSERT returns from the function, which a constructor does not
        // allow.
        EXPECT_EQ(mhdr_write(state, image, out.get(), written, mhdr.data(), uint32_t(mhdr.size()), plan), 0);
        // Rows are passed without padding, and the palette length is in bytes, three per entry. A
        // frame without a palette passes null and 0.
        EXPECT_EQ(frame_place(state, out.get(), written, f.width, f.height, f.pixel_size, f.pixels.data(),
                              size_t(f.width) * f.pixel_size, f.palette.empty() ? nullptr : f.palette.data(),
                              uint32_t(f.palette.size()), 0, 0),
                  0);
    }
};

}  // namespace

TEST(KeyFrame, TwoByTwoPaletteFrame)
{
    const test_frame f{2, 2, 1, {0, 1, 2, 3}, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120}};
    key_run run(f, 6);
    const auto chunks = chunks_of(run.out.get());
    ASSERT_EQ(chunks.size(), 6u);
    EXPECT_EQ(chunks[1].type, "DEFI");
    EXPECT_EQ(chunks[1].data, (bytes{0x00, 0x01, 0x00, 0x01}));
    EXPECT_EQ(chunks[2].type, "IHDR");
    EXPECT_EQ(chunks[2].data, (bytes{0, 0, 0, 2, 0, 0, 0, 2, 8, 3, 0, 0, 0}));
    EXPECT_EQ(chunks[3].type, "PLTE");
    EXPECT_EQ(chunks[3].data, f.palette);
    EXPECT_EQ(chunks[4].type, "IDAT");
    // Two rows of a filter byte and two indices each: 2 * (1 + 2) = 6 bytes.
    EXPECT_EQ(inflate(chunks[4].data, 6), (bytes{0, 0, 1, 0, 2, 3}));
    EXPECT_EQ(chunks[5].type, "IEND");
    EXPECT_TRUE(chunks[5].data.empty());
    // The 8-byte signature, then each chunk's data plus 12 bytes of framing: MHDR 28, DEFI 4, IHDR
    // 13, PLTE 12, the IDAT, and an empty IEND.
    EXPECT_EQ(run.written, 8 + 40 + 16 + 25 + 24 + (12 + chunks[4].data.size()) + 12);

    // The packer's view of the same canvas.
    bytes packed;
    ASSERT_EQ(rows_pack(run.state, packed, run.state.canvas.data(), run.state.stride, 0, 0, 2, 2), 0);
    EXPECT_EQ(packed, (bytes{0, 0, 1, 0, 2, 3}));
    size_t room = 0;
    ASSERT_TRUE(deflate_room(packed.size(), room));
    EXPECT_EQ(room, 18u);
    // The player now holds the key frame's palette.
    EXPECT_EQ(run.state.player_entries, 4u);
    EXPECT_TRUE(std::equal(f.palette.begin(), f.palette.end(), run.state.player_palette.begin()));
}

TEST(KeyFrame, RgbFrameHasNoPalette)
{
    const test_frame f{3, 1, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {}};
    key_run run(f, 9);
    const auto chunks = chunks_of(run.out.get());
    ASSERT_EQ(chunks.size(), 5u);
    EXPECT_EQ(chunks[2].data, ihdr_data(3, 1, 2));
    // With no PLTE, IDAT moves up to index 3.
    EXPECT_EQ(chunks[3].type, "IDAT");
    EXPECT_EQ(inflate(chunks[3].data, 10), (bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(run.state.player_entries, 0u);
}

TEST(KeyFrame, WholeCanvasIsPackedWithZerosOutsideTheWindow)
{
    scroll_plan plan;
    // The 10-pixel frame plus an extent of 9 gives a canvas 19 wide, with the frame starting at
    // column 5. A packed row is 1 + 19 * 3 = 58 bytes, and four make 232.
    plan.pos_x = 5;
    plan.extent_x = 9;
    test_frame f{10, 4, 3, bytes(120), {}};
    // The values run from 1 to 120, so no picture byte can pass for the zeros around it.
    for (size_t i = 0; i < f.pixels.size(); ++i)
        f.pixels[i] = uint8_t(i + 1);
    key_run run(f, 0, &plan);

    bytes packed;
    ASSERT_EQ(rows_pack(run.state, packed, run.state.canvas.data(), run.state.stride, 0, 0, 19, 4), 0);
    ASSERT_EQ(packed.size(), 232u);
    size_t room = 0;
    ASSERT_TRUE(deflate_room(packed.size(), room));
    EXPECT_EQ(room, 267u);
    for (size_t row = 0; row < 4; ++row) {
        EXPECT_EQ(packed[row * 58], 0);
        for (size_t b = 0; b < 57; ++b) {
            // Five pixels of three bytes put the window at bytes 15 to 44 of the row; byte 15 must
            // be the frame row's first.
            const uint8_t expected = (b >= 15 && b < 45) ? f.pixels[row * 30 + b - 15] : 0;
            ASSERT_EQ(packed[row * 58 + 1 + b], expected) << row << " " << b;
        }
    }
    const auto chunks = chunks_of(run.out.get());
    ASSERT_EQ(chunks.size(), 5u);
    // The longer DEFI carries an x offset of 0xFFFFFFFB, which is -5, and so shifts the canvas
    // left until the window's column 5 sits at 0.
    EXPECT_EQ(chunks[1].data, (bytes{0x00, 0x01, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFB, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(chunks[2].data, ihdr_data(19, 4, 2));
    EXPECT_EQ(inflate(chunks[3].data, 232), packed);
}

TEST(KeyFrame, LevelDecidesTheDeflate)
{
    // 64 x 64 of one colour: stored at level 0, a few bytes at level 9.
    const test_frame f{64, 64, 3, bytes(64 * 64 * 3, 0x5A), {}};
    key_run stored(f, 0);
    key_run best(f, 9);
    const auto a = chunks_of(stored.out.get());
    const auto b = chunks_of(best.out.get());
    ASSERT_EQ(a[3].type, "IDAT");
    ASSERT_EQ(b[3].type, "IDAT");
    // 64 rows of 1 + 192 bytes are 12352; stored data comes out larger than that because deflate
    // and zlib add their own headers.
    EXPECT_GT(a[3].data.size(), size_t(64 * 193));
    EXPECT_LT(b[3].data.size(), 200u);
    EXPECT_EQ(inflate(a[3].data, 64 * 193), inflate(b[3].data, 64 * 193));
}

TEST(KeyFrame, StopsAtTheFirstChunkThatCannotBeWritten)
{
    const test_frame f{2, 1, 3, {1, 2, 3, 4, 5, 6}, {}};
    encoder_state state;
    frame_image image;
    file_ptr sink(std::tmpfile());
    uint64_t written = 0;
    const bytes mhdr = mhdr_data(2, 1);
    // The header goes to a writable file, so the first write that can fail is one made by
    // frame_place.
    ASSERT_EQ(mhdr_write(state, image, sink.get(), written, mhdr.data(), uint32_t(mhdr.size()), nullptr), 0);
    // A stream opened for reading refuses writes, which makes the failure certain without filling
    // a disk.
    file_ptr read_only(std::fopen("/dev/null", "rb"));
    ASSERT_TRUE(read_only);
    written = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(frame_place(state, read_only.get(), written, 2, 1, 3, f.pixels.data(), 6, nullptr, 0, 0, 0), -1);
    // Exactly one message: going on to further chunks after the failure could report again.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "IO error\n");
    // The frame counts as placed even though its key frame failed.
    EXPECT_EQ(state.first_frame_pending, 0);
}
