// The listing line of single chunks: head, decoded fields, the words for every
// value, and short or malformed chunks that must show only what they hold.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "animlist/chunk_print.h"
#include "tests/support/mng_builder.h"

using namespace mngtest;

namespace {

// The line chunk_print writes for one chunk. The data is copied into a buffer
// of exactly its size, so that any read past it shows under AddressSanitizer.
std::string line(const std::string& type, const bytes& data)
{
    std::unique_ptr<uint8_t[]> copy;
    if (!data.empty()) {
        copy.reset(new uint8_t[data.size()]);
        std::memcpy(copy.get(), data.data(), data.size());
    }
    testing::internal::CaptureStdout();
    chunk_print(reinterpret_cast<const uint8_t*>(type.data()), copy.get(), uint32_t(data.size()));
    return testing::internal::GetCapturedStdout();
}

// The first n bytes of data.
bytes head_of(const bytes& data, size_t n)
{
    return bytes(data.begin(), data.begin() + std::ptrdiff_t(n));
}

struct line_case {
    std::string type;
    bytes data;
    std::string expected;  // without the newline
};

void expect_lines(const std::vector<line_case>& cases)
{
    for (const auto& c : cases)
        EXPECT_EQ(line(c.type, c.data), c.expected + "\n") << c.type << " of length " << c.data.size();
}

const bytes full_defi = cat({be16(1), {0, 1}, be32(0xFFFFFFFDu), be32(0xFFFFFFFBu), be32(10), be32(20),
                             be32(30), be32(0xFFFFFFF0u)});
const bytes full_dhdr = cat({be16(300), {1, 1}, be32(16), be32(8), be32(10), be32(20)});
const bytes full_move = cat({be16(1), be16(2), {1}, be32(0xFFFFFFF0u), be32(7)});

}  // namespace

TEST(AnimlistHead, TypeAndRightAlignedLength)
{
    expect_lines({
        {"IEND", {}, "IEND     0"},
        {"PLTE", bytes(768), "PLTE   768"},
        {"IDAT", bytes(123456), "IDAT123456"},  // six digits fill the field
        {"IDAT", bytes(1234567), "IDAT1234567"},  // seven widen it
        {"MEND", {}, "MEND     0"},
        {"tEXt", bytes(5, 'a'), "tEXt     5"},
        // Types are matched exactly: other letter cases get no fields.
        {"ihdr", ihdr_data(4, 4, 3), "ihdr    13"},
    });
}

TEST(AnimlistFields, FixedLayoutTypes)
{
    expect_lines({
        {"MHDR", mhdr_data(320, 200, 50, 0x267), "MHDR    28 width:320 height:200 tick:50 simplicity:00000267h"},
        {"MHDR", mhdr_data(1, 2, 3, 0x41), "MHDR    28 width:1 height:2 tick:3 simplicity:00000041h"},
        {"MHDR", mhdr_data(0x80000000u, 2, 0xFFFFFFFFu, 0xDEADBEEFu),
         "MHDR    28 width:-2147483648 height:2 tick:-1 simplicity:deadbeefh"},
        {"IHDR", ihdr_data(336, 205, 3),
         "IHDR    13 width:336 height:205 depth:8 color_type:3 compression:0 filter:0 interlace:0"},
        {"IHDR", ihdr_data(0xFFFFFFFFu, 7, 6, 16, 250, 251, 255),
         "IHDR    13 width:-1 height:7 depth:16 color_type:6 compression:250 filter:251 interlace:255"},
        {"MOVE", full_move, "MOVE    13 id_from:1 id_to:2 type:add x:-16 y:7"},
        {"MOVE", cat({be16(65535), be16(0), {0}, be32(0), be32(0x80000000u)}),
         "MOVE    13 id_from:65535 id_to:0 type:replace x:0 y:-2147483648"},
        {"MOVE", cat({be16(1), be16(1), {2}, be32(0), be32(0)}), "MOVE    13 id_from:1 id_to:1 type:? x:0 y:0"},
    });
}

TEST(AnimlistFields, DefiByLength)
{
    const std::string all = " id:1 visible:yes concrete:concrete x:-3 y:-5 left:10 right:20 top:30 bottom:-16";
    struct {
        size_t length;
        size_t shown;  // characters of `all` the line carries
    } cases[] = {
        {2, 5}, {3, 17}, {4, 35}, {5, 35}, {11, 35}, {12, 45}, {27, 45}, {28, all.size()},
    };
    for (const auto& c : cases) {
        char head[16];
        std::snprintf(head, sizeof head, "DEFI%6zu", c.length);
        EXPECT_EQ(line("DEFI", head_of(full_defi, c.length)), head + all.substr(0, c.shown) + "\n");
    }
    // Bytes past the last field change nothing.
    bytes longer = full_defi;
    longer.resize(31, 0xAA);
    EXPECT_EQ(line("DEFI", longer), "DEFI    31" + all + "\n");

    expect_lines({
        {"DEFI", {0, 2, 1, 0}, "DEFI     4 id:2 visible:no concrete:abstract"},
        {"DEFI", {0xFF, 0xFF, 2, 7}, "DEFI     4 id:65535 visible:? concrete:?"},
    });
}

TEST(AnimlistFields, DhdrByLengthAndEveryWord)
{
    expect_lines({
        {"DHDR", head_of(full_dhdr, 4), "DHDR     4 id:300 img:png delta:block_addition"},
        {"DHDR", head_of(full_dhdr, 11), "DHDR    11 id:300 img:png delta:block_addition"},
        {"DHDR", head_of(full_dhdr, 12), "DHDR    12 id:300 img:png delta:block_addition width:16 height:8"},
        {"DHDR", head_of(full_dhdr, 19), "DHDR    19 id:300 img:png delta:block_addition width:16 height:8"},
        {"DHDR", full_dhdr, "DHDR    20 id:300 img:png delta:block_addition width:16 height:8 x:10 y:20"},
        {"DHDR", cat({full_dhdr, {9}}), "DHDR    21 id:300 img:png delta:block_addition width:16 height:8 x:10 y:20"},
        {"DHDR", cat({be16(1), {1, 0}, be32(0x80000000u), be32(1)}),
         "DHDR    12 id:1 img:png delta:entire_replacement width:-2147483648 height:1"},
    });

    const char* const images[] = {"unspecified", "png", "jng", "?", "?"};
    for (int img : {0, 1, 2, 3, 255})
        EXPECT_EQ(line("DHDR", {0, 1, uint8_t(img), 7}),
                  std::string("DHDR     4 id:1 img:") + images[img < 3 ? img : 3] + " delta:no_change\n");

    const char* const deltas[] = {"entire_replacement",      "block_addition",
                                  "block_alpha_addition",    "block_color_addition",
                                  "block_replacement",       "block_alpha_replacement",
                                  "block_color_replacement", "no_change"};
    for (int delta = 0; delta < 256; ++delta)
        EXPECT_EQ(line("DHDR", {0, 1, 1, uint8_t(delta)}),
                  std::string("DHDR     4 id:1 img:png delta:") + (delta < 8 ? deltas[delta] : "?") + "\n");
}

TEST(AnimlistFields, FramByLength)
{
    // Empty name, every field present, change bytes 2 0 1 0, delay 1, timeout
    // -2, delta type 3, then clipping boundaries.
    const bytes full = cat({{1, 0, 2, 0, 1, 0}, be32(1), be32(0xFFFFFFFEu), {3}, be32(5)});
    const std::string all = " mode:1 len:0 delay:2 timeout:0 clip:1 syncid:0 delay:1 timeout:-2 dt:3";
    struct {
        size_t length;
        std::string fields;
    } cases[] = {
        {0, ""},
        {1, " mode:1"},
        {2, " mode:1 len:0"},                      // the separator alone
        {3, " mode:1 len:0 delay:2"},
        {6, " mode:1 len:0 delay:2 timeout:0 clip:1 syncid:0"},
        {9, " mode:1 len:0 delay:2 timeout:0 clip:1 syncid:0"},  // delay cut short
        {10, " mode:1 len:0 delay:2 timeout:0 clip:1 syncid:0 delay:1"},
        {14, " mode:1 len:0 delay:2 timeout:0 clip:1 syncid:0 delay:1 timeout:-2"},
        {15, all},
        {16, all + " ..."},
        {full.size(), all + " ..."},
    };
    for (const auto& c : cases) {
        char head[16];
        std::snprintf(head, sizeof head, "FRAM%6zu", c.length);
        EXPECT_EQ(line("FRAM", head_of(full, c.length)), head + c.fields + "\n") << c.length;
    }

    expect_lines({
        // The name runs to the end: no separator, nothing after it.
        {"FRAM", {4, 'a', 'b', 'c', 'd'}, "FRAM     5 mode:4 len:4"},
        {"FRAM", {4, 'a'}, "FRAM     2 mode:4 len:1"},
        // A named FRAM: the fields follow the separator. The values are read at
        // the offsets they have with both delay and timeout present, whatever
        // the change bytes say.
        {"FRAM", cat({{3, 'n', 'a', 'm', 'e', 0, 0, 0, 0, 0}, be32(9)}),
         "FRAM    14 mode:3 len:4 delay:0 timeout:0 clip:0 syncid:0 delay:9"},
    });
}

TEST(AnimlistFields, PpltRuns)
{
    expect_lines({
        {"PPLT", {0}, "PPLT     1 type:replacement_rgb"},
        {"PPLT", cat({{0, 0, 1}, bytes(6), {9, 9}, bytes(3)}), "PPLT    14 type:replacement_rgb 0:1 9:9"},
        {"PPLT", cat({{0, 255, 255}, bytes(3)}), "PPLT     6 type:replacement_rgb 255:255"},
        // The entry width follows the delta type: 3, 1 or 4 bytes.
        {"PPLT", cat({{1, 2, 3}, bytes(6), {7, 7}, bytes(3)}), "PPLT    14 type:delta_rgb 2:3 7:7"},
        {"PPLT", cat({{2, 0, 3}, bytes(4), {8, 8}, bytes(1)}), "PPLT    10 type:replacement_alpha 0:3 8:8"},
        {"PPLT", cat({{3, 0, 1}, bytes(2), {5, 6}, bytes(2)}), "PPLT     9 type:delta_alpha 0:1 5:6"},
        {"PPLT", cat({{4, 0, 1}, bytes(8), {4, 4}, bytes(4)}), "PPLT    17 type:replacement_rgba 0:1 4:4"},
        {"PPLT", cat({{5, 1, 1}, bytes(4), {2, 2}, bytes(4)}), "PPLT    13 type:delta_rgba 1:1 2:2"},
        {"PPLT", cat({{6, 1, 1}, bytes(4), {2, 2}, bytes(4)}), "PPLT    13 type:? 1:1 2:2"},
        {"PPLT", cat({{255, 1, 2}, bytes(8), {3, 3}, bytes(4)}), "PPLT    17 type:? 1:2 3:3"},
        // The entries are skipped whatever they hold, zero bytes included.
        {"PPLT", cat({{0, 0, 0}, {0, 0, 0}, {1, 1}, {0, 0, 0}}), "PPLT    11 type:replacement_rgb 0:0 1:1"},
    });
}

TEST(AnimlistFields, PpltMalformedRunsStayInsideAndEnd)
{
    expect_lines({
        {"PPLT", {}, "PPLT     0"},
        // A run header on the last byte: its last index is missing.
        {"PPLT", {0, 7}, "PPLT     2 type:replacement_rgb 7:"},
        {"PPLT", cat({{0, 0, 0}, bytes(3), {9}}), "PPLT     7 type:replacement_rgb 0:0 9:"},
        // Entries that run past the end: the header shows, the walk ends.
        {"PPLT", {0, 0, 10, 1, 2}, "PPLT     5 type:replacement_rgb 0:10"},
        // A last index below the first gives the run no size: the walk stops
        // there rather than stepping back or standing still.
        {"PPLT", {0, 9, 3, 1, 1, 0, 0, 0}, "PPLT     8 type:replacement_rgb 9:3"},
        {"PPLT", {2, 5, 4, 0, 0, 0, 0}, "PPLT     7 type:replacement_alpha 5:4"},
        {"PPLT", {4, 1, 0, 0, 0}, "PPLT     5 type:replacement_rgba 1:0"},
    });
}

TEST(AnimlistFields, ShortChunksShowOnlyWholeFields)
{
    const bytes ihdr = ihdr_data(336, 205, 3);
    const bytes mhdr = mhdr_data(320, 200, 50, 0x267);
    expect_lines({
        {"IHDR", {}, "IHDR     0"},
        {"IHDR", head_of(ihdr, 3), "IHDR     3"},
        {"IHDR", head_of(ihdr, 4), "IHDR     4 width:336"},
        {"IHDR", head_of(ihdr, 8), "IHDR     8 width:336 height:205"},
        {"IHDR", head_of(ihdr, 10), "IHDR    10 width:336 height:205 depth:8 color_type:3"},
        {"IHDR", head_of(ihdr, 12), "IHDR    12 width:336 height:205 depth:8 color_type:3 compression:0 filter:0"},
        {"MHDR", {}, "MHDR     0"},
        {"MHDR", head_of(mhdr, 11), "MHDR    11 width:320 height:200"},
        {"MHDR", head_of(mhdr, 12), "MHDR    12 width:320 height:200 tick:50"},
        {"MHDR", head_of(mhdr, 27), "MHDR    27 width:320 height:200 tick:50"},
        {"MOVE", {}, "MOVE     0"},
        {"MOVE", head_of(full_move, 1), "MOVE     1"},
        {"MOVE", head_of(full_move, 3), "MOVE     3 id_from:1"},
        {"MOVE", head_of(full_move, 5), "MOVE     5 id_from:1 id_to:2 type:add"},
        {"MOVE", head_of(full_move, 12), "MOVE    12 id_from:1 id_to:2 type:add x:-16"},
        {"DHDR", {}, "DHDR     0"},
        {"DHDR", head_of(full_dhdr, 1), "DHDR     1"},
        {"DHDR", head_of(full_dhdr, 2), "DHDR     2 id:300"},
        {"DHDR", head_of(full_dhdr, 3), "DHDR     3 id:300 img:png"},
        {"DEFI", {}, "DEFI     0"},
        {"DEFI", {0}, "DEFI     1"},
    });
}
