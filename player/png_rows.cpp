/*
 * Turns a zlib stream into image samples in two stages. The whole stream is first inflated into
 * the decoder's reusable buffer, and must come to exactly the size worked out from the row shape.
 * Each row is then unfiltered in place there and its samples are written out, either straight to
 * the output or, for Adam7, through a scratch row whose pixels are scattered over the image. Rows
 * have to be handled top to bottom within a pass, because a filter may read the row above in its
 * unfiltered form.
 */
#include "player/png_rows.h"

#include <zlib.h>

#include <cstring>

namespace mngplay {

namespace {

// Deflate cannot expand data by more than about 1032:1, so a stream that
// claims more rows than that is refused before its buffer is allocated.
constexpr uint64_t max_inflate_ratio = 1032;

// Returns the neighbour (left, above, upper left) closest to a + b - c. Ties go to a, then b, an
// order the PNG filter fixes. With a = 10, b = 20, c = 12, p is 18 and the distances are 8, 2 and
// 6, so b wins.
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
        // Starts at bpp because the first pixel has no left neighbour; that counts as zero, so its
        // bytes stay as they are.
        for (size_t i = bpp; i < row_bytes; ++i)
            cur[i] = uint8_t(cur[i] + cur[i - bpp]);
        return 0;
    case 2:
        // Without a row above, the missing bytes count as zero and the row is already right.
        if (prev)
            for (size_t i = 0; i < row_bytes; ++i)
                cur[i] = uint8_t(cur[i] + prev[i]);
        return 0;
    case 3:
        for (size_t i = 0; i < row_bytes; ++i) {
            const unsigned a = i >= bpp ? cur[i - bpp] : 0;
            const unsigned b = prev ? prev[i] : 0;
            // The sum is taken in unsigned so that it does not wrap before the halving: 200 and
            // 100 average to 150, where a byte sum would give 22.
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
        // At depth 16 this copies both bytes of a sample in stream order, which keeps them
        // big-endian.
        std::memcpy(out, packed, samples * (depth / 8));
        return;
    }
    const unsigned per_byte = 8u / depth, mask = (1u << depth) - 1;
    for (size_t i = 0; i < samples; ++i) {
        // The leftmost sample sits in the highest bits. At depth 2 the shifts run 6, 4, 2, 0, so
        // the byte 0xB4 unpacks to 2, 3, 1, 0. Values are not scaled up to 8 bits.
        const unsigned shift = 8 - depth * (unsigned(i % per_byte) + 1);
        out[i] = uint8_t((packed[i / per_byte] >> shift) & mask);
    }
}

}  // namespace

uint64_t packed_row_bytes(const row_shape& shape)
{
    const uint64_t bits = uint64_t(shape.width) * shape.channels * shape.bit_depth;
    // Rounds up to whole bytes: 5 samples of 2 bits are 10 bits, so 2 bytes.
    const uint64_t bytes = (bits + 7) / 8;
    return bytes > 0xffffffffu ? 0 : bytes;
}

namespace {

// Inflates `zdata` into decoder.raw, which must come to exactly `expected` bytes.
int inflate_all(row_decoder& decoder, const std::vector<uint8_t>& zdata, uint64_t expected, std::string& error)
{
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
        // Surplus data fills the spare byte before the stream can end: with 100 bytes expected,
        // 101 come out.
        if (got > expected) {
            error = "image data inflates to more than its rows";
        } else if (rc == Z_BUF_ERROR || rc == Z_OK) {
            error = "image data is cut short";
        } else {
            error = "corrupt image data";
        }
        return -1;
    }
    // A stream that ends properly can still be too short, or one byte too long, since the spare
    // byte gives it room to finish.
    if (got != expected) {
        error = "image data inflates to " + std::to_string(got) + " bytes, rows need " + std::to_string(expected);
        return -1;
    }
    return 0;
}

// The seven passes of Adam7: where each starts and how far apart its pixels lie.
struct pass_grid {
    uint32_t x0, y0, dx, dy;
};
constexpr pass_grid adam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

struct pass_size {
    uint32_t width, height;
};

pass_size pass_of(const row_shape& shape, const pass_grid& g)
{
    // Rounds up, so a partly covered grid cell still has its pixel: width 5 in the second pass
    // gives (5 - 4 + 7) / 8 = 1. The comparison keeps the unsigned subtraction from wrapping when
    // the pass starts beyond the image.
    const uint32_t w = shape.width > g.x0 ? (shape.width - g.x0 + g.dx - 1) / g.dx : 0;
    const uint32_t h = shape.height > g.y0 ? (shape.height - g.y0 + g.dy - 1) / g.dy : 0;
    // A pass empty in one direction has no bytes in the stream, not even filter bytes. Zeroing
    // both sizes lets rows_decode test the width alone.
    return w == 0 || h == 0 ? pass_size{0, 0} : pass_size{w, h};
}

}  // namespace

int rows_decode(row_decoder& decoder, const std::vector<uint8_t>& zdata, const row_shape& shape,
                std::vector<uint8_t>& out, std::string& error)
{
    const uint64_t row_bytes = packed_row_bytes(shape);
    if (row_bytes == 0) {
        error = "image rows too long";
        return -1;
    }
    // The passes of an interlaced image, or the one image itself.
    pass_grid grids[7] = {{0, 0, 1, 1}};
    pass_size sizes[7] = {{shape.width, shape.height}};
    const int passes = shape.interlaced ? 7 : 1;
    uint64_t expected = 0;
    for (int p = 0; p < passes; ++p) {
        if (shape.interlaced) {
            grids[p] = adam7[p];
            sizes[p] = pass_of(shape, adam7[p]);
        }
        if (sizes[p].width != 0) {
            row_shape part = shape;
            part.width = sizes[p].width;
            // The added 1 is the filter byte that leads every row.
            expected += (packed_row_bytes(part) + 1) * sizes[p].height;
        }
    }
    if (expected > max_inflate_ratio * (uint64_t(zdata.size()) + 1)) {
        error = "image data too short for its rows";
        return -1;
    }
    if (inflate_all(decoder, zdata, expected, error) != 0)
        return -1;

    // The filters' distance to the left neighbour is in whole bytes: 6 for 16-bit RGB, and 1 when
    // several samples share a byte.
    const size_t bpp = shape.bit_depth >= 8 ? size_t(shape.channels) * (shape.bit_depth / 8) : 1;
    const size_t sample_bytes = shape.bit_depth == 16 ? 2 : 1;
    const size_t pixel_bytes = size_t(shape.channels) * sample_bytes;
    const size_t out_row = size_t(shape.width) * pixel_bytes;
    out.resize(out_row * shape.height);
    std::vector<uint8_t> unpacked;
    size_t at = 0;
    for (int p = 0; p < passes; ++p) {
        if (sizes[p].width == 0)
            continue;
        row_shape part = shape;
        part.width = sizes[p].width;
        const size_t stride = size_t(packed_row_bytes(part)) + 1;
        const size_t samples = size_t(part.width) * shape.channels;
        if (shape.interlaced)
            unpacked.resize(samples * sample_bytes);
        for (uint32_t r = 0; r < sizes[p].height; ++r) {
            uint8_t* row = &decoder.raw[at + size_t(r) * stride];
            // Skips the previous row's filter byte. Each pass starts again with no row above, as
            // Adam7 filters its passes separately.
            const uint8_t* prev = r ? row - stride + 1 : nullptr;
            if (unfilter_row(row[0], row + 1, prev, stride - 1, bpp) != 0) {
                error = "unknown row filter " + std::to_string(row[0]);
                return -1;
            }
            const size_t y = size_t(grids[p].y0) + size_t(r) * grids[p].dy;
            if (!shape.interlaced) {
                unpack_row(row + 1, &out[y * out_row], samples, shape.bit_depth);
                continue;
            }
            unpack_row(row + 1, unpacked.data(), samples, shape.bit_depth);
            for (uint32_t i = 0; i < part.width; ++i) {
                const size_t x = size_t(grids[p].x0) + size_t(i) * grids[p].dx;
                // Puts pixel i of the pass in its place in the full image; in the second pass, i =
                // 1 lands at x = 4 + 8 = 12.
                std::memcpy(&out[y * out_row + x * pixel_bytes], &unpacked[i * pixel_bytes], pixel_bytes);
            }
        }
        at += stride * sizes[p].height;
    }
    return 0;
}

}  // namespace mngplay
