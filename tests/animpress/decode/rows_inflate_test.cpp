// A frame's rows are inflated into a buffer that grows only as far as the
// stream reaches, so the header's size is checked against what the stream
// really produces: exactly the rows, no byte more or fewer, on frames that
// fit the first buffer and on ones that need it to grow.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "animpress/decode/rows_inflate.h"
#include "tests/support/address_limit.h"
#include "tests/support/mng_builder.h"
#include "tests/support/process.h"

using namespace mngtest;

namespace {

// `height` rows of `row_bytes`, each led by a None filter byte and filled
// with a value of its own, so misplaced rows show.
bytes filtered_rows(uint32_t row_bytes, uint32_t height)
{
    bytes rows;
    rows.reserve(size_t(row_bytes + 1) * height);
    for (uint32_t y = 0; y < height; ++y) {
        rows.push_back(0);
        rows.insert(rows.end(), row_bytes, uint8_t(y * 7 + 1));
    }
    return rows;
}

bytes without_filters(const bytes& rows, uint32_t row_bytes, uint32_t height)
{
    bytes out;
    for (uint32_t y = 0; y < height; ++y) {
        const auto row = rows.begin() + std::ptrdiff_t(y) * (row_bytes + 1) + 1;
        out.insert(out.end(), row, row + row_bytes);
    }
    return out;
}

struct inflated {
    int result;
    std::string err;
    bytes pixels;
};

inflated inflate(const bytes& idat, uint32_t row_bytes, uint32_t height, bool filters_refused = true)
{
    inflated out;
    testing::internal::CaptureStderr();
    out.result = filters_refused ? rows_inflate(idat, row_bytes, height, out.pixels)
                                 : rows_inflate_unfiltered(idat, row_bytes, height, out.pixels);
    out.err = testing::internal::GetCapturedStderr();
    return out;
}

constexpr char corrupt[] = "Corrupt compressed data\n";

}  // namespace

TEST(RowsInflate, StreamMustGiveExactlyTheRows)
{
    // A small frame, and one of 12288-byte rows (16.8 MB) whose stream
    // inflates over 500 times its size: more than the first buffer holds.
    for (const auto& [row_bytes, height] : {std::pair<uint32_t, uint32_t>{60, 12}, {12288, 1366}}) {
        SCOPED_TRACE(row_bytes);
        const bytes rows = filtered_rows(row_bytes, height);
        const bytes rows_short(rows.begin(), rows.end() - 1);
        bytes rows_long = rows;
        rows_long.push_back(0);
        bytes damaged_sum = zlib_compress(rows);
        damaged_sum.back() ^= 1;
        const struct {
            const char* name;
            bytes idat;
            int result;
            const char* err;
        } cases[] = {
            {"exact", zlib_compress(rows), 0, ""},
            {"bytes after the stream are ignored", cat({zlib_compress(rows), {1, 2, 3}}), 0, ""},
            {"one byte short", zlib_compress(rows_short), -1, corrupt},
            {"one byte long", zlib_compress(rows_long), -1, corrupt},
            {"half the rows", zlib_compress(bytes(rows.begin(), rows.begin() + rows.size() / 2)), -1, corrupt},
            {"checksum damaged", damaged_sum, -1, corrupt},
            {"cut before its end", bytes(damaged_sum.begin(), damaged_sum.end() - 5), -1, corrupt},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const inflated got = inflate(c.idat, row_bytes, height);
            EXPECT_EQ(got.result, c.result);
            EXPECT_EQ(got.err, c.err);
            if (c.result == 0) {
                EXPECT_EQ(got.pixels, without_filters(rows, row_bytes, height));
            }
        }
    }
}

TEST(RowsInflate, StreamEndingWhereTheFirstBufferEndsIsShort)
{
    // The first buffer is 64 bytes a byte of IDAT plus 8 MiB. A stream that
    // fills it exactly, padded to make it so, is still short of the 16.8 MB
    // of rows.
    constexpr uint32_t row_bytes = 12288, height = 1366;
    constexpr size_t first_buffer = size_t(12) << 20;
    const bytes rows = filtered_rows(row_bytes, height);
    bytes idat = zlib_compress(bytes(rows.begin(), rows.begin() + first_buffer));
    const size_t padded = (first_buffer - (size_t(8) << 20)) / 64;
    ASSERT_LT(idat.size(), padded);
    idat.resize(padded, 0x55);
    const inflated got = inflate(idat, row_bytes, height);
    EXPECT_EQ(got.result, -1);
    EXPECT_EQ(got.err, corrupt);
}

TEST(RowsInflate, FilteredRows)
{
    // A Sub filter on the last row: refused with its message by the strict
    // reader, handed back quietly to the one that has another way with it.
    for (const auto& [row_bytes, height] : {std::pair<uint32_t, uint32_t>{60, 12}, {12288, 1366}}) {
        SCOPED_TRACE(row_bytes);
        bytes rows = filtered_rows(row_bytes, height);
        rows[size_t(height - 1) * (row_bytes + 1)] = 1;
        const bytes idat = zlib_compress(rows);
        const inflated strict = inflate(idat, row_bytes, height);
        EXPECT_EQ(strict.result, -1);
        EXPECT_EQ(strict.err, "Only the line filter 0 (no filter) is supported\n");
        const inflated other = inflate(idat, row_bytes, height, false);
        EXPECT_EQ(other.result, 1);
        EXPECT_EQ(other.err, "");
    }
}

TEST(RowsInflate, ForgedFrameSizeTakesNoMoreThanTheStreamShows)
{
    if (sanitizer_shadow)
        GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space limit";
    // 37000 x 37000 RGB is 4.1 GB of rows, which 4 MiB of deflate data could
    // just describe; these 4 MiB are stored blocks of noise with no final
    // block, so the stream ends having given 4 MiB. Sized by the header the
    // buffer alone is over the 1 GB the run may have.
    constexpr uint32_t side = 37000;
    bytes stream = {0x78, 0x01};
    uint32_t state = 7;
    while (stream.size() < (size_t(4) << 20)) {
        stream.insert(stream.end(), {0, 0xff, 0xff, 0, 0});
        for (int i = 0; i < 0xffff; ++i) {
            state = state * 1103515245u + 12345u;
            stream.push_back(uint8_t(state >> 24));
        }
    }
    stream.resize(size_t(4) << 20);
    scratch_dir dir;
    write_file(dir.file("in.mng"), cat({signature(), chunk("MHDR", mhdr_data(side, side)),
                                        chunk("IHDR", ihdr_data(side, side, 2)), chunk("IDAT", stream),
                                        chunk("IEND", {}), chunk("MEND", {})}));
    const run_result r =
        run_with_address_limit({ANIMPRESS_BIN, dir.file("in.mng"), dir.file("out.mng")}, uint64_t(1) << 30);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string(corrupt) + "Error converting " + dir.file("in.mng") + " in " + dir.file("out.mng") +
                         "\n");
}
