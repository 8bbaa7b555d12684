/*
 * Feeds MNG streams built in memory to convert_file and checks the result, the byte and frame
 * counts, the chunks written, the progress text on stdout and the message on stderr. Each test
 * assembles its input from chunk helpers, passes it through convert, which gathers those results
 * in one struct, and compares them, mostly after parsing the output back into chunks. Every call
 * opens its own input and output, so the tests share only the constant header and end chunks.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "animpress/encode/conversion_pass.h"
#include "tests/support/mng_builder.h"
#include "tests/support/stdio_file.h"

using namespace mngtest;

namespace {

struct conversion {
    int result = 0;
    uint64_t written = 0;
    uint32_t frames = 0;
    bytes output;
    std::string out;
    std::string err;
};

conversion convert(const bytes& input, const scroll_plan* plan = nullptr, run_options options = {})
{
    file_ptr in = memory_input(input);
    file_ptr out(std::tmpfile());
    conversion c;
    // No test expects this value, so a frame count that convert_file leaves unset shows up. With 0
    // here, the input without frames would pass by itself.
    c.frames = 12345;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    c.result = convert_file(options, in.get(), out.get(), c.written, c.frames, plan);
    c.err = testing::internal::GetCapturedStderr();
    c.out = testing::internal::GetCapturedStdout();
    c.output = file_contents(out.get());
    return c;
}

test_frame rgb_frame(uint32_t width, uint32_t height, uint8_t seed)
{
    test_frame f{width, height, 3, bytes(size_t(width) * height * 3), {}};
    // Every fifth byte is the seed and the others rise by one each nine bytes. Two different seeds
    // give frames that differ in bytes 0, 5, 10 and so on; equal seeds give identical frames.
    for (size_t i = 0; i < f.pixels.size(); ++i)
        f.pixels[i] = uint8_t(i % 5 == 0 ? seed : i / 9);
    return f;
}

bytes framed(const parsed_chunk& c)
{
    return chunk(c.type, c.data);
}

const bytes mhdr_8x4 = chunk("MHDR", mhdr_data(8, 4));
const bytes mend = chunk("MEND", {});

}  // namespace

TEST(ConversionPass, ThreeFramesGiveProgressLinesAndFramsInPlace)
{
    const std::vector<test_frame> frames = {rgb_frame(8, 4, 1), rgb_frame(8, 4, 2), rgb_frame(8, 4, 2)};
    const conversion c = convert(mng_file(frames));
    ASSERT_EQ(c.result, 0) << c.err;
    EXPECT_EQ(c.err, "");
    EXPECT_EQ(c.frames, 3u);
    EXPECT_EQ(c.written, c.output.size());

    // The output, chunk by chunk: MHDR, then each FRAM where the input had it,
    // each frame ending in IEND, and MEND last. The progress line of frame k
    // shows the bytes written through that frame's IEND, divided by k.
    const auto chunks = parse_chunks(c.output);
    ASSERT_GE(chunks.size(), 2u);
    EXPECT_EQ(bytes(c.output.begin(), c.output.begin() + 8), signature());
    EXPECT_EQ(chunks.front().type, "MHDR");
    EXPECT_EQ(chunks.back().type, "MEND");
    std::string expected_out;
    std::vector<size_t> fram_at;
    // Counting starts behind the 8-byte signature; each chunk then adds its data plus 12 bytes of
    // length, type and CRC.
    size_t offset = 8;
    uint32_t frame = 0;
    for (size_t i = 0; i < chunks.size(); ++i) {
        offset += chunks[i].data.size() + 12;
        if (chunks[i].type == "FRAM")
            fram_at.push_back(i);
        if (chunks[i].type == "IEND") {
            ++frame;
            expected_out += "frame " + std::to_string(frame) + ", size " + std::to_string(offset / frame) + "    \r";
        }
    }
    EXPECT_EQ(offset, c.output.size());
    // The closing line is printed after MEND is written: if frame 3 ended at offset N, its size is
    // (N + 12) / 3, rounded down.
    expected_out += "frame 3, size " + std::to_string(c.output.size() / 3) + "    \n";
    EXPECT_EQ(c.out, expected_out);
    ASSERT_EQ(fram_at.size(), 3u);
    EXPECT_EQ(fram_at[0], 1u);
    // The first FRAM follows MHDR directly; each later one must come right after the IEND of the
    // frame before it.
    for (size_t k = 1; k < 3; ++k)
        EXPECT_EQ(chunks[fram_at[k] - 1].type, "IEND");
}

TEST(ConversionPass, FramChunksAreCopiedByteForByte)
{
    const test_frame f = rgb_frame(8, 4, 7);
    const std::vector<bytes> frams = {
        {},
        {3},
        {1, 'l', 'o', 'o', 'p'},
        {1, 0, 2, 0, 0, 0, 0, 0, 0, 1},
        {4, 'n', 0, 1, 1, 1, 0, 0, 0, 0, 5, 0, 0, 0, 9, 0, 0xFF, 0xFF, 0xFF, 0xF0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3},
    };
    bytes input = cat({signature(), mhdr_8x4});
    for (const bytes& data : frams)
        input = cat({input, chunk("FRAM", data), png_group(f)});
    input = cat({input, mend});

    const conversion c = convert(input);
    ASSERT_EQ(c.result, 0) << c.err;
    std::vector<bytes> copied;
    for (const auto& ch : parse_chunks(c.output))
        if (ch.type == "FRAM")
            copied.push_back(framed(ch));
    ASSERT_EQ(copied.size(), frams.size());
    for (size_t i = 0; i < frams.size(); ++i)
        EXPECT_EQ(copied[i], chunk("FRAM", frams[i])) << "FRAM " << i;
}

TEST(ConversionPass, HeaderOnlyInputEndsWithFrameZeroSizeZero)
{
    // The chunk and the three loose bytes after MEND cause no error and leave no trace in the
    // output. With no frames there is nothing to divide by, and the size is reported as 0.
    const conversion c = convert(cat({signature(), mhdr_8x4, mend, chunk("tEXt", {1, 2}), bytes{1, 2, 3}}));
    ASSERT_EQ(c.result, 0) << c.err;
    EXPECT_EQ(c.frames, 0u);
    EXPECT_EQ(c.out, "frame 0, size 0    \n");
    const auto chunks = parse_chunks(c.output);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].type, "MHDR");
    EXPECT_EQ(framed(chunks[1]), mend);
    // Signature 8, MHDR 28 bytes of data plus 12, and an empty MEND of 12: 60 bytes.
    EXPECT_EQ(c.output.size(), 8u + 40u + 12u);
}

TEST(ConversionPass, ScrollPlanOffsetsReachTheEncoder)
{
    // Frame 1 is frame 0 seen 2 pixels further right: with its plan entry it
    // must come out as a MOVE of the object by (-2, 0).
    test_frame a = rgb_frame(8, 4, 3);
    // Pixel x of b comes from pixel x + 2 of a; columns 6 and 7 have no source and become black.
    test_frame b = a;
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            for (uint32_t k = 0; k < 3; ++k)
                b.pixels[(y * 8 + x) * 3 + k] = x + 2 < 8 ? a.pixels[(y * 8 + x + 2) * 3 + k] : 0;
    scroll_plan plan;
    plan.offsets = {{0, 0}, {2, 0}};
    plan.count = 2;
    plan.capacity = 64;
    plan.extent_x = 2;
    const conversion c = convert(mng_file({a, b}), &plan);
    ASSERT_EQ(c.result, 0) << c.err;
    bytes move;
    for (const auto& ch : parse_chunks(c.output))
        if (ch.type == "MOVE")
            move = ch.data;
    // First and last object are both 1, move type 1 is relative to the current position, and x and
    // y are 32-bit big-endian numbers, so -2 is FF FF FF FE. Without a MOVE in the output the data
    // stays empty and this fails.
    EXPECT_EQ(move, (bytes{0, 1, 0, 1, 1, 0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 0, 0}));
}

TEST(ConversionPass, CompressionLevelReachesTheEncoder)
{
    const test_frame f = rgb_frame(64, 32, 9);
    run_options stored;
    stored.level = 0;
    run_options best;
    best.level = 9;
    const conversion c0 = convert(mng_file({f}), nullptr, stored);
    const conversion c9 = convert(mng_file({f}), nullptr, best);
    ASSERT_EQ(c0.result, 0) << c0.err;
    ASSERT_EQ(c9.result, 0) << c9.err;
    // Level 0 stores the rows: the IDAT is larger than the raw pixels.
    EXPECT_GT(c0.output.size(), f.pixels.size());
    EXPECT_LT(c9.output.size() * 2, c0.output.size());
}

TEST(ConversionPass, RefusedInputs)
{
    const test_frame f = rgb_frame(8, 4, 5);
    const bytes group = png_group(f);
    const bytes fram = chunk("FRAM", {});
    bytes truncated = mng_file({f});
    // The last 12 bytes are exactly the empty MEND chunk, so the input stops at a chunk boundary
    // and reading the next chunk fails.
    truncated.resize(truncated.size() - 12);
    const test_frame empty{0, 0, 3, {}, {}};

    struct row {
        const char* name;
        bytes input;
        const char* err;
    };
    // The message shows which check came first. An 8x4 image before MHDR fails on its size, while
    // a 0x0 image gets past that check and is then refused for the missing MHDR. Swapping the two
    // checks would change the message of the 8x4 row.
    const row rows[] = {
        {"PNG signature", cat({{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, mhdr_8x4, mend}), "Invalid signature\n"},
        {"shorter than a signature", {0x8A, 'M', 'N'}, "IO error\n"},
        {"FRAM before MHDR", cat({signature(), fram, mhdr_8x4, mend}), "The MHDR chunk is missing\n"},
        {"MEND before MHDR", cat({signature(), mend}), "The MHDR chunk is missing\n"},
        {"TERM before MHDR", cat({signature(), chunk("TERM", {0}), mhdr_8x4, mend}), "The MHDR chunk is missing\n"},
        {"IHDR before MHDR", cat({signature(), group, mhdr_8x4, mend}), "Only images with the exact frame size are supported\n"},
        {"empty image before MHDR", cat({signature(), png_group(empty), mhdr_8x4, mend}), "The MHDR chunk is missing\n"},
        {"two MHDRs", cat({signature(), mhdr_8x4, fram, group, mhdr_8x4, mend}), "Only one MHDR chunk is supported\n"},
        {"bad MHDR", cat({signature(), chunk("MHDR", mhdr_data(8, 4, 30, 0)), mend}), "Only MNG-VLC files are supported\n"},
        {"top-level PLTE", cat({signature(), mhdr_8x4, chunk("PLTE", bytes(3, 0)), mend}), "Unsupported chunck detected\n"},
        {"top-level IDAT", cat({signature(), mhdr_8x4, chunk("IDAT", {}), mend}), "Unsupported chunck detected\n"},
        {"top-level IEND", cat({signature(), mhdr_8x4, group, chunk("IEND", {}), mend}), "Unsupported chunck detected\n"},
        {"TERM", cat({signature(), mhdr_8x4, chunk("TERM", {0}), mend}), "Unsupported chunck detected\n"},
        {"ancillary chunk", cat({signature(), mhdr_8x4, group, chunk("tEXt", {'k', 0, 'v'}), mend}), "Unsupported chunck detected\n"},
        {"MEND in lower case", cat({signature(), mhdr_8x4, chunk("mEND", {})}), "Unsupported chunck detected\n"},
        {"no MEND", truncated, "IO error\n"},
        {"chunk with a bad CRC", cat({signature(), mhdr_8x4, chunk_bad_crc("FRAM", {1}), mend}), "Invalid CRC\n"},
        {"frame of another size", cat({signature(), chunk("MHDR", mhdr_data(8, 5)), group, mend}), "Only images with the exact frame size are supported\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const conversion c = convert(r.input);
        EXPECT_EQ(c.result, -1);
        EXPECT_EQ(c.err, r.err);
    }
}

TEST(ConversionPass, MoreFramesThanThePlanIsAnInternalError)
{
    const test_frame f = rgb_frame(8, 4, 5);
    scroll_plan plan;
    plan.offsets = {{0, 0}};
    plan.count = 1;
    plan.capacity = 64;
    // The second frame is refused before it is decoded: its IDAT is not even valid.
    const bytes input = cat({signature(), mhdr_8x4, png_group(f), chunk("IHDR", ihdr_data(8, 4, 2)),
                             chunk("IDAT", {9, 9}), chunk("IEND", {}), mend});
    const conversion c = convert(input, &plan);
    EXPECT_EQ(c.result, -1);
    EXPECT_EQ(c.err, "Internal error at line 1442\n");
    // Frame 1 has its progress line, but no closing line with a newline follows. Its size is
    // written divided by 1, which also shows that the refused frame added no bytes to the count.
    EXPECT_EQ(c.out, "frame 1, size " + std::to_string(c.written) + "    \r");
}
