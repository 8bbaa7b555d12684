#include "player/png_rows.h"

#include <zlib.h>

#include <cstring>

namespace mngplay {

namespace {

// Deflate cannot expand data by more than about 1032:1, so a stream that
// claims more rows than that is refused before its buffer is allocated.
constexpr uint64_t max_inflate_ratio = 1032;

uint8_t paeth(uint8_t a, uint8_t b, uint8_t c)
{
    const int p = int(a) + int(b) - int(c);
    const int pa = p > a ? p - a : a - p;
    const int pb = p > b ? p - b : b - p;
    const int pc = p > c ? p - c : c - p;
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

// Undoes one row's filter in place; `prev` is the row above, already
// unfiltered, or null for the first row.
int unfilter_row(uint8_t filter, uint8_t* cur, const uint8_t* prev, size_t row_bytes, size_t bpp)
{
    switch (filter) {
    case 0:
        return 0;
    case 1:
        for (size_t i = bpp; i < row_bytes; ++i)
            cur[i] = uint8_t(cur[i] + cur[i - bpp]);
        return 0;
    case 2:
        if (prev)
            for (size_t i = 0; i < row_bytes; ++i)
                cur[i] = uint8_t(cur[i] + prev[i]);
        return 0;
    case 3:
        for (size_t i = 0; i < row_bytes; ++i) {
            const unsigned a = i >= bpp ? cur[i - bpp] : 0;
            const unsigned b = prev ? prev[i] : 0;
            cur[i] = uint8_t(cur[i] + ((a + b) >> 1));
        }
        return 0;
    case 4:
        for (size_t i = 0; i < row_bytes; ++i) {
            const uint8_t a = i >= bpp ? cur[i - bpp] : 0;
            const uint8_t b = prev ? prev[i] : 0;
            const uint8_t c = (prev && i >= bpp) ? prev[i - bpp] : 0;
            cur[i] = uint8_t(cur[i] + paeth(a, b, c));
        }
        return 0;
    default:
        return -1;
    }
}

void unpack_row(const uint8_t* packed, uint8_t* out, size_t samples, uint8_t depth)
{
    if (depth >= 8) {
        std::memcpy(out, packed, samples * (depth / 8));
        return;
    }
    const unsigned per_byte = 8u / depth, mask = (1u << depth) - 1;
    for (size_t i = 0; i < samples; ++i) {
        const unsigned shift = 8 - depth * (unsigned(i % per_byte) + 1);
        out[i] = uint8_t((packed[i / per_byte] >> shift) & mask);
    }
}

}  // namespace

uint64_t packed_row_bytes(const row_shape& shape)
{
    const uint64_t bits = uint64_t(shape.width) * shape.channels * shape.bit_depth;
    const uint64_t bytes = (bits + 7) / 8;
    return bytes > 0xffffffffu ? 0 : bytes;
}

int rows_decode(row_decoder& decoder, const std::vector<uint8_t>& zdata, const row_shape& shape,
                std::vector<uint8_t>& out, std::string& error)
{
    const uint64_t row_bytes = packed_row_bytes(shape);
    if (row_bytes == 0) {
        error = "image rows too long";
        return -1;
    }
    const uint64_t expected = (row_bytes + 1) * shape.height;
    if (expected > max_inflate_ratio * (uint64_t(zdata.size()) + 1)) {
        error = "image data too short for its rows";
        return -1;
    }
    // zlib counts in 32 bits.
    if (zdata.size() >= 0xffffffffu || expected >= 0xffffffffu) {
        error = "image too large";
        return -1;
    }
    // One spare byte shows surplus data.
    decoder.raw.resize(size_t(expected) + 1);
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) {
        error = "inflateInit failed";
        return -1;
    }
    zs.next_in = const_cast<Bytef*>(zdata.data());
    zs.avail_in = uInt(zdata.size());
    zs.next_out = decoder.raw.data();
    zs.avail_out = uInt(decoder.raw.size());
    const int rc = inflate(&zs, Z_FINISH);
    const uint64_t got = zs.total_out;
    inflateEnd(&zs);
    if (rc != Z_STREAM_END) {
        if (got > expected) {
            error = "image data inflates to more than its rows";
        } else if (rc == Z_BUF_ERROR || rc == Z_OK) {
            error = "image data is cut short";
        } else {
            error = "corrupt image data";
        }
        return -1;
    }
    if (got != expected) {
        error = "image data inflates to " + std::to_string(got) + " bytes, rows need " + std::to_string(expected);
        return -1;
    }

    const size_t bpp = shape.bit_depth >= 8 ? size_t(shape.channels) * (shape.bit_depth / 8) : 1;
    const size_t samples = size_t(shape.width) * shape.channels;
    const size_t out_row = samples * (shape.bit_depth == 16 ? 2 : 1);
    out.resize(out_row * shape.height);
    const size_t stride = size_t(row_bytes) + 1;
    for (uint32_t r = 0; r < shape.height; ++r) {
        uint8_t* row = &decoder.raw[size_t(r) * stride];
        const uint8_t* prev = r ? row - stride + 1 : nullptr;
        if (unfilter_row(row[0], row + 1, prev, size_t(row_bytes), bpp) != 0) {
            error = "unknown row filter " + std::to_string(row[0]);
            return -1;
        }
        unpack_row(row + 1, &out[size_t(r) * out_row], samples, shape.bit_depth);
    }
    return 0;
}

}  // namespace mngplay
