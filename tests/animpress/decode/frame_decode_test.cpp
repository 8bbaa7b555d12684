/*
 * Feeds hand-built chunks to mhdr_check and frame_decode and compares the result, the exact stderr
 * text and the fields of the frame_image they fill. Most tests go through decode(), which puts the
 * chunks after IHDR into a memory stream, passes the IHDR data separately and captures stderr
 * around the call. The frame_image carries the expected width and height in and the pixels and
 * palette out, so a test sets its size first, and one test reuses a single image to check what is
 * left over from the frame before. The refusal tests use tables in which each row gives an input
 * and the one message it must produce.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "animpress/decode/frame_decode.h"
#include "common/chunk_stream.h"
#include "common/type_codes.h"
#include "tests/support/mng_builder.h"
#include "tests/support/stdio_file.h"

using namespace mngtest;

namespace {

struct decode_outcome {
    int result = 0;
    std::string err;
};

// Decodes one image whose IHDR data is `ihdr` and whose later chunks are `rest`.
decode_outcome decode(frame_image& image, const bytes& ihdr, const bytes& rest, file_ptr* keep = nullptr)
{
    // The stream starts after IHDR because frame_decode takes the IHDR data as an argument; an
    // IHDR chunk in `rest` would be read as the next chunk of the image.
    file_ptr in = memory_input(rest);
    testing::internal::CaptureStderr();
    decode_outcome o;
    o.result = frame_decode(image, in.get(), ihdr.data(), uint32_t(ihdr.size()));
    // Googletest allows one stderr capture at a time, so it must end here, before the next call to
    // decode() starts another.
    o.err = testing::internal::GetCapturedStderr();
    // Without `keep` the stream closes on return; a test that wants to see how far the decoder
    // read takes ownership of it here.
    if (keep)
        *keep = std::move(in);
    return o;
}

// frame_decode refuses an IHDR whose size differs from the image's, so width and height must be
// set before the call, as mhdr_check does for a real run.
frame_image sized(uint32_t width, uint32_t height)
{
    frame_image image;
    image.width = width;
    image.height = height;
    return image;
}

// Neighbouring bytes differ by 7 modulo 256 (1, 8, 15, ... 253, 4), so a row that is shifted or
// still holds its filter byte can't compare equal. The size_t cast makes the product 64 bits wide
// where size_t is.
bytes rgb_pixels(uint32_t width, uint32_t height)
{
    bytes p(size_t(width) * height * 3);
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = uint8_t(i * 7 + 1);
    return p;
}

// `raw` must already hold the filter byte in front of each row; nothing is added here, which lets
// a test pass damaged rows.
bytes idat_of(const bytes& raw)
{
    return chunk("IDAT", zlib_compress(raw));
}

const bytes iend = chunk("IEND", {});

}  // namespace

// Profiles 1 and 64 fail while 65 passes, so both bits are needed; 0x267 contains both and still
// fails because of its other bits. The row of length 29 with profile 3 is wrong twice and expects
// the size message, which pins the length check as the first one.
TEST(MhdrCheck, AcceptsOnlyVlcProfilesOfTheRightSize)
{
    struct row {
        uint32_t length;
        uint32_t profile;
        const char* err;
    };
    const row rows[] = {
        {28, 65, ""},
        {28, 67, ""},
        {28, 1, "Only MNG-VLC files are supported\n"},
        {28, 64, "Only MNG-VLC files are supported\n"},
        {28, 0, "Only MNG-VLC files are supported\n"},
        {28, 0x267, "Only MNG-VLC files are supported\n"},
        {27, 65, "Invalid size of the MHDR chunk\n"},
        {29, 65, "Invalid size of the MHDR chunk\n"},
        {29, 3, "Invalid size of the MHDR chunk\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "length " << r.length << " profile " << r.profile);
        bytes data = mhdr_data(320, 200, 50, r.profile);
        // Cuts or pads the data so that the buffer really has the length passed to mhdr_check: 27
        // drops the last byte, 29 adds a zero.
        data.resize(r.length, 0);
        frame_image image;
        testing::internal::CaptureStderr();
        const int result = mhdr_check(image, data.data(), r.length);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), r.err);
        EXPECT_EQ(result, *r.err ? -1 : 0);
        if (result == 0) {
            EXPECT_EQ(image.width, 320u);
            EXPECT_EQ(image.height, 200u);
            EXPECT_EQ(image.ticks_per_second, 50u);
        }
    }
}

// The raw row is 7 bytes, one filter byte and two pixels of 3, while row_bytes must be 6: it
// counts pixel data only.
TEST(FrameDecode, TwoPixelRgbFrameLosesItsFilterByte)
{
    frame_image image = sized(2, 1);
    const bytes raw = {0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF};
    file_ptr in;
    const decode_outcome o = decode(image, ihdr_data(2, 1, 2), cat({idat_of(raw), iend, chunk("MEND", {})}), &in);
    ASSERT_EQ(o.result, 0) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(image.pixel_size, 3u);
    EXPECT_EQ(image.row_bytes, 6u);
    EXPECT_EQ(image.pixels, (bytes{0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF}));
    EXPECT_EQ(image.palette_size, 0u);
    EXPECT_TRUE(image.palette.empty());

    // The stream is left just after IEND.
    bytes data;
    // Reading MEND here works only if the decoder consumed IEND with its CRC and nothing more; a
    // few bytes left or taken would make chunk_read see a wrong length and type.
    uint32_t type = 0;
    ASSERT_EQ(chunk_read(in.get(), data, type), 0);
    EXPECT_EQ(type, type_mend);
}

// The indices run from 0 to 220 in steps of 20 while the palettes hold 256, 0 and 2 entries:
// pixels come back as the stored indices, whatever the palette's size. palette_size counts bytes,
// not entries.
TEST(FrameDecode, PaletteFramesKeepTheirPlte)
{
    test_frame frame{4, 3, 1, {}, {}};
    for (uint8_t i = 0; i < 12; ++i)
        frame.pixels.push_back(uint8_t(i * 20));
    struct row {
        size_t palette_bytes;
        bytes iend_data;
    };
    // 768 bytes is the whole palette; an empty PLTE leaves no palette; IEND data is not looked at.
    const row rows[] = {{768, {}}, {0, {}}, {6, {1, 2, 3}}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.palette_bytes);
        bytes palette(r.palette_bytes);
        for (size_t i = 0; i < palette.size(); ++i)
            palette[i] = uint8_t(255 - i);
        frame_image image = sized(4, 3);
        const decode_outcome o = decode(image, ihdr_data(4, 3, 3),
                                        cat({chunk("PLTE", palette), idat_of(raw_rows(frame)), chunk("IEND", r.iend_data)}));
        ASSERT_EQ(o.result, 0) << o.err;
        EXPECT_EQ(image.pixel_size, 1u);
        EXPECT_EQ(image.row_bytes, 4u);
        EXPECT_EQ(image.pixels, frame.pixels);
        EXPECT_EQ(image.palette, palette);
        EXPECT_EQ(image.palette_size, r.palette_bytes);
    }
}

TEST(FrameDecode, ReusedImageTakesEachFrameWhole)
{
    // One record decodes every frame of a run: an RGB frame after a palette
    // frame must not keep the palette, and the pixels must be the new frame's.
    frame_image image = sized(3, 2);
    test_frame indexed{3, 2, 1, {1, 2, 3, 4, 5, 6}, {}};
    ASSERT_EQ(decode(image, ihdr_data(3, 2, 3), cat({chunk("PLTE", bytes(9, 7)), idat_of(raw_rows(indexed)), iend})).result, 0);
    EXPECT_EQ(image.palette_size, 9u);

    test_frame rgb{3, 2, 3, rgb_pixels(3, 2), {}};
    ASSERT_EQ(decode(image, ihdr_data(3, 2, 2), cat({idat_of(raw_rows(rgb)), iend})).result, 0);
    EXPECT_EQ(image.pixel_size, 3u);
    EXPECT_EQ(image.row_bytes, 9u);
    EXPECT_EQ(image.pixels, rgb.pixels);
    EXPECT_EQ(image.palette_size, 0u);
    EXPECT_TRUE(image.palette.empty());

    // The palette goes from 9 bytes to none to 3, and the pixels from 6 bytes to 18 to 6, so data
    // kept from either earlier frame would show in the whole-vector comparisons.
    ASSERT_EQ(decode(image, ihdr_data(3, 2, 3), cat({chunk("PLTE", bytes(3, 9)), idat_of(raw_rows(indexed)), iend})).result, 0);
    EXPECT_EQ(image.pixels, indexed.pixels);
    EXPECT_EQ(image.palette, bytes(3, 9));
}

// Rows with two faults fix the order of the checks: a wrong size is reported before 16 bit depth,
// and the colour type before interlacing. Chunks are expected in strict sequence, so a PLTE in an
// RGB image or a tEXt chunk is reported as a missing IDAT, and a second IDAT as a missing IEND.
TEST(FrameDecode, RefusesEachUnsupportedForm)
{
    const test_frame rgb{4, 2, 3, rgb_pixels(4, 2), {}};
    const bytes good_rgb_rest = cat({idat_of(raw_rows(rgb)), iend});
    const test_frame indexed{4, 2, 1, bytes(8, 1), bytes(6, 0)};
    const bytes plte = chunk("PLTE", bytes(6, 0));
    const bytes good_raw = raw_rows(rgb);
    bytes second_row_filtered = good_raw;
    second_row_filtered[13] = 4;  // row 1 (Paeth); row 0 stays unfiltered
    // Two rows of 1 + 12 bytes make 26, so these variants inflate to 25 and 27 bytes: the size
    // must match exactly in both directions.
    bytes short_raw = good_raw;
    short_raw.resize(good_raw.size() - 1);
    bytes long_raw = good_raw;
    long_raw.push_back(0);
    bytes cut_stream = zlib_compress(good_raw);
    // Five bytes remove the 4-byte Adler-32 checksum that ends a zlib stream and one byte of the
    // deflate data before it.
    cut_stream.resize(cut_stream.size() - 5);

    struct row {
        const char* name;
        bytes ihdr;
        bytes rest;
        const char* err;
    };
    bytes ihdr_12 = ihdr_data(4, 2, 2);
    ihdr_12.pop_back();
    // The palette sizes fail for different reasons: 10 is not a multiple of 3, and 771 is, but
    // makes 257 entries where 256 is the limit.
    const row rows[] = {
        {"IHDR of 12 bytes", ihdr_12, good_rgb_rest, "Invalid size of the IHDR chunk\n"},
        {"wider than the frame", ihdr_data(5, 2, 2), good_rgb_rest, "Only images with the exact frame size are supported\n"},
        {"taller than the frame", ihdr_data(4, 1, 2), good_rgb_rest, "Only images with the exact frame size are supported\n"},
        {"16 bit and the wrong size", ihdr_data(4, 3, 2, 16), good_rgb_rest, "Only images with the exact frame size are supported\n"},
        {"16 bit", ihdr_data(4, 2, 2, 16), good_rgb_rest, "Only the 8 bit depth is supported\n"},
        {"grey", ihdr_data(4, 2, 0), good_rgb_rest, "Only the color type 2 and 3 are supported\n"},
        {"RGBA and interlaced", ihdr_data(4, 2, 6, 8, 0, 0, 1), good_rgb_rest, "Only the color type 2 and 3 are supported\n"},
        {"compression 1", ihdr_data(4, 2, 2, 8, 1), good_rgb_rest, "Only the compression type 0 is supported\n"},
        {"filter method 1", ihdr_data(4, 2, 2, 8, 0, 1), good_rgb_rest, "Only the filter type 0 is supported\n"},
        {"interlaced", ihdr_data(4, 2, 2, 8, 0, 0, 1), good_rgb_rest, "Only the not interlaced images are supported\n"},
        {"palette image without PLTE", ihdr_data(4, 2, 3), cat({idat_of(raw_rows(indexed)), iend}), "The PLTE chunk is missing\n"},
        {"PLTE of 10 bytes", ihdr_data(4, 2, 3), cat({chunk("PLTE", bytes(10, 0)), idat_of(raw_rows(indexed)), iend}), "Invalid palette size\n"},
        {"PLTE of 771 bytes", ihdr_data(4, 2, 3), cat({chunk("PLTE", bytes(771, 0)), idat_of(raw_rows(indexed)), iend}), "Invalid palette size\n"},
        {"PLTE in an RGB image", ihdr_data(4, 2, 2), cat({plte, good_rgb_rest}), "The IDAT chunk is missing\n"},
        {"ancillary chunk before IDAT", ihdr_data(4, 2, 2), cat({chunk("tEXt", {'a', 0, 'b'}), good_rgb_rest}), "The IDAT chunk is missing\n"},
        {"data split over two IDATs", ihdr_data(4, 2, 2), cat({idat_of(raw_rows(rgb)), chunk("IDAT", {}), iend}), "The IEND chunk is missing\n"},
        {"no more chunks", ihdr_data(4, 2, 2), {}, "IO error\n"},
        {"IDAT with a bad CRC", ihdr_data(4, 2, 2), cat({chunk_bad_crc("IDAT", zlib_compress(good_raw)), iend}), "Invalid CRC\n"},
        {"IDAT not zlib", ihdr_data(4, 2, 2), cat({chunk("IDAT", {1, 2, 3, 4, 5, 6}), iend}), "Corrupt compressed data\n"},
        {"empty IDAT", ihdr_data(4, 2, 2), cat({chunk("IDAT", {}), iend}), "Corrupt compressed data\n"},
        {"stream cut short", ihdr_data(4, 2, 2), cat({chunk("IDAT", cut_stream), iend}), "Corrupt compressed data\n"},
        {"one byte too few", ihdr_data(4, 2, 2), cat({idat_of(short_raw), iend}), "Corrupt compressed data\n"},
        {"one byte too many", ihdr_data(4, 2, 2), cat({idat_of(long_raw), iend}), "Corrupt compressed data\n"},
        {"row 1 filtered", ihdr_data(4, 2, 2), cat({idat_of(second_row_filtered), iend}), "Only the line filter 0 (no filter) is supported\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        frame_image image = sized(4, 2);
        const decode_outcome o = decode(image, r.ihdr, r.rest);
        EXPECT_EQ(o.result, -1);
        // Comparing the whole text also checks that a failure prints a single message, with no
        // second one from a later step.
        EXPECT_EQ(o.err, r.err);
    }
}

// With filter bytes, 60000 rows of 60001 bytes make 3,600,060,000, which still fits 32 bits, so
// only the comparison with the compressed size can refuse it. 40000 rows of 120001 bytes make
// 4,800,040,000, past 4,294,967,295.
TEST(FrameDecode, ForgedSizesAreRefusedBeforeAllocating)
{
    struct row {
        const char* name;
        uint32_t width, height;
        uint8_t colour;
        const char* err;
    };
    // 60000 x 60000 palette rows need 3.6 GB from a stream of a few bytes;
    // 40000 x 40000 RGB rows need more than 32 bits can count; a row of
    // 2^31 RGB pixels overflows even with no rows at all.
    const row rows[] = {
        {"inflate size beyond what deflate can give", 60000, 60000, 3, "Corrupt compressed data\n"},
        {"inflate size beyond 32 bits", 40000, 40000, 2, "The frame size is too large\n"},
        {"row beyond 32 bits", 0x80000000u, 0, 2, "The frame size is too large\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        frame_image image = sized(r.width, r.height);
        // The palette case needs a PLTE to get as far as the IDAT check, while an RGB image must
        // not have one or it would fail with another message.
        const bytes rest = cat({r.colour == 3 ? chunk("PLTE", bytes(3, 0)) : bytes{}, idat_of(bytes(100, 0)), iend});
        const decode_outcome o = decode(image, ihdr_data(r.width, r.height, r.colour), rest);
        EXPECT_EQ(o.result, -1);
        EXPECT_EQ(o.err, r.err);
        // Capacity is tested rather than size because a buffer that was grown and then cleared
        // would have size 0 yet still hold its memory.
        EXPECT_LT(image.pixels.capacity(), size_t(1) << 20);
    }
}

TEST(FrameDecode, HighlyCompressedFrameWithinTheRatioDecodes)
{
    // A big flat frame deflates more than 700:1, not far below the bound forged
    // sizes are measured against; a real frame like it must still pass.
    const uint32_t w = 2000, h = 1000;
    // The rows come to 1000 * 6001 = 6,001,000 bytes, so at more than 700:1 the stream is under
    // about 8,600 bytes. Deflate can reach roughly 1032:1, so a bound tightened much below that
    // would refuse this frame.
    test_frame flat{w, h, 3, bytes(size_t(w) * h * 3, 0x55), {}};
    frame_image image = sized(w, h);
    const decode_outcome o = decode(image, ihdr_data(w, h, 2), cat({chunk("IDAT", zlib_compress(raw_rows(flat), 9)), iend}));
    ASSERT_EQ(o.result, 0) << o.err;
    EXPECT_EQ(image.pixels, flat.pixels);
}
