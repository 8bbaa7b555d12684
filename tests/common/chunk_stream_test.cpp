/*
 * Checks the big-endian helpers and the reading and writing of signatures and chunks, on byte
 * vectors and temporary files. Written data is compared with fixed bytes or read back through the
 * matching reader, signature before chunk. Failing reads must return -1 and print one exact line,
 * so stderr is captured around each of those calls.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "common/byte_order.h"
#include "common/chunk_stream.h"
#include "common/type_codes.h"
#include "tests/support/mng_builder.h"
#include "tests/support/stdio_file.h"

using namespace mngtest;

namespace {

}  // namespace

TEST(ByteOrder, RoundTripsAndTruncates)
{
    uint8_t b[4];
    be_write32(b, 0xFFFFFFF0u);
    // The cast reads the same 32 bits as two's complement: 0xFFFFFFF0 is 16 below 2^32, hence -16.
    EXPECT_EQ(int32_t(be_read32(b)), -16);
    EXPECT_EQ(b[0], 0xFF);
    EXPECT_EQ(b[3], 0xF0);
    // Only the low 16 bits are stored, so 0x12345 loses its leading 1 and leaves 0x23, 0x45.
    be_write16(b, 0x12345);
    EXPECT_EQ(b[0], 0x23);
    EXPECT_EQ(b[1], 0x45);
    EXPECT_EQ(be_read16(b), 0x2345);
}

TEST(ChunkStream, EmptyMendIsTwelveKnownBytes)
{
    file_ptr out(std::tmpfile());
    uint64_t written = 0;
    ASSERT_EQ(chunk_write(out.get(), written, type_mend, nullptr, 0), 0);
    EXPECT_EQ(written, 12u);
    // Zero length, the four type letters, then the CRC, which covers the type even when there is
    // no data.
    EXPECT_EQ(file_contents(out.get()), (bytes{0, 0, 0, 0, 0x4D, 0x45, 0x4E, 0x44, 0x21, 0x20, 0xF7, 0xD5}));
}

TEST(ChunkStream, ReadsBackWhatWasWritten)
{
    file_ptr f(std::tmpfile());
    uint64_t written = 0;
    const bytes data = {1, 2, 3, 4, 5};
    ASSERT_EQ(signature_write(f.get(), written), 0);
    ASSERT_EQ(chunk_write(f.get(), written, type_fram, data), 0);
    // The counter runs on across both calls: 8 signature bytes, then 4 length + 4 type + 5 data +
    // 4 CRC = 17.
    EXPECT_EQ(written, 8u + 17u);
    std::rewind(f.get());
    ASSERT_EQ(signature_read(f.get()), 0);
    bytes got;
    uint32_t type = 0;
    ASSERT_EQ(chunk_read(f.get(), got, type), 0);
    EXPECT_EQ(type, type_fram);
    EXPECT_EQ(got, data);
}

TEST(ChunkStream, ReadFailuresPrintTheirMessage)
{
    // 15 bytes in all: keeping 9 leaves one of the three data bytes, and dropping the last leaves
    // three CRC bytes.
    const bytes good = chunk("FRAM", {1, 2, 3});
    struct row {
        const char* name;
        bytes input;
        const char* message;
    } rows[] = {
        {"cut inside data", bytes(good.begin(), good.begin() + 9), "IO error\n"},
        {"cut inside crc", bytes(good.begin(), good.end() - 1), "IO error\n"},
        {"empty input", {}, "IO error\n"},
        {"bad crc", chunk_bad_crc("FRAM", {1, 2, 3}), "Invalid CRC\n"},
        {"huge length, little data", cat({be32(0xFFFFFFFFu), {'I', 'D', 'A', 'T', 1, 2, 3}}), "IO error\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        file_ptr in = memory_input(r.input);
        bytes data;
        uint32_t type = 0;
        testing::internal::CaptureStderr();
        EXPECT_EQ(chunk_read(in.get(), data, type), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), r.message);
    }
}

TEST(ChunkStream, FlippedBitAnywhereIsInvalidCrc)
{
    const bytes good = chunk("MOVE", {0, 1, 0, 1, 1, 0xFF, 0xFF, 0xFF, 0xFD, 0, 0, 0, 2});
    // Starts past the length field, which the CRC does not cover; a flip there would change how
    // many bytes are read. CRC-32 detects every single-bit error, in the stored CRC too.
    for (size_t byte = 4; byte < good.size(); ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
            bytes bad = good;
            bad[byte] ^= uint8_t(1 << bit);
            file_ptr in = memory_input(bad);
            bytes data;
            uint32_t type = 0;
            testing::internal::CaptureStderr();
            EXPECT_EQ(chunk_read(in.get(), data, type), -1);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "Invalid CRC\n") << byte << ":" << bit;
        }
    }
}

TEST(ChunkStream, SignatureChecks)
{
    struct row {
        bytes input;
        const char* message;
    } rows[] = {
        {{0x8A, 'M', 'N', 'G'}, "IO error\n"},
        {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, "Invalid signature\n"},
        {signature(), ""},
    };
    for (const auto& r : rows) {
        file_ptr in = memory_input(r.input);
        testing::internal::CaptureStderr();
        // An empty message marks the row that must succeed.
        EXPECT_EQ(signature_read(in.get()), *r.message ? -1 : 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), r.message);
    }
}
