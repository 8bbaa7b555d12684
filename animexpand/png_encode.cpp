#include "animexpand/png_encode.h"

#include <libdeflate.h>
#include <zlib.h>

#include <cstring>
#include <new>

#include "common/byte_order.h"
#include "common/type_codes.h"

namespace {

// Fast: the frames are an intermediate form, read back by animpress, by
// ffmpeg or by an editor, which all compress them in their own way.
constexpr int deflate_level = 1;

void chunk_append(std::vector<uint8_t>& out, uint32_t type, const uint8_t* data, size_t length)
{
    const size_t at = out.size();
    out.resize(at + 12 + length);
    uint8_t* p = &out[at];
    be_write32(p, uint32_t(length));
    be_write32(p + 4, type);
    if (length != 0)
        std::memcpy(p + 8, data, length);
    be_write32(p + 8 + length, uint32_t(crc32(0L, p + 4, uInt(length + 4))));
}

}  // namespace

void compressor_free::operator()(libdeflate_compressor* c) const
{
    libdeflate_free_compressor(c);
}

int png_chunks_encode(png_encoder& encoder, const uint8_t* rgb, uint32_t width, uint32_t height,
                      std::vector<uint8_t>& out)
{
    const size_t row = size_t(width) * 3;
    if (!encoder.compressor)
        encoder.compressor.reset(libdeflate_alloc_compressor(deflate_level));
    if (!encoder.compressor)
        return -1;
    try {
        encoder.rows.resize((row + 1) * height);
        encoder.packed.resize(libdeflate_zlib_compress_bound(encoder.compressor.get(), encoder.rows.size()));
        for (uint32_t y = 0; y < height; ++y) {
            uint8_t* dst = &encoder.rows[size_t(y) * (row + 1)];
            dst[0] = 0;
            std::memcpy(dst + 1, rgb + size_t(y) * row, row);
        }
        // The bound always has room, and a frame of at most 2^26 pixels
        // deflates to far less than a chunk's limit of 2^31 - 1 bytes.
        const size_t packed_size = libdeflate_zlib_compress(encoder.compressor.get(), encoder.rows.data(),
                                                            encoder.rows.size(), encoder.packed.data(),
                                                            encoder.packed.size());
        uint8_t ihdr[13] = {};
        be_write32(ihdr, width);
        be_write32(ihdr + 4, height);
        ihdr[8] = 8;  // bit depth
        ihdr[9] = 2;  // RGB
        out.clear();
        out.reserve(packed_size + 3 * 12 + sizeof ihdr);
        chunk_append(out, type_ihdr, ihdr, sizeof ihdr);
        chunk_append(out, type_idat, encoder.packed.data(), packed_size);
        chunk_append(out, type_iend, nullptr, 0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return 0;
}
