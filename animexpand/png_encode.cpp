#include "animexpand/png_encode.h"

#include <zlib.h>

#include <cstring>
#include <new>

#include "common/byte_order.h"
#include "common/chunk_stream.h"
#include "common/error_report.h"
#include "common/type_codes.h"

namespace {

// Fast: the frames are an intermediate form, read back by animpress, by
// ffmpeg or by an editor, which all compress them in their own way.
constexpr int deflate_level = 1;

}  // namespace

int png_chunks_write(png_encoder& encoder, std::FILE* out, uint64_t& written, const uint8_t* rgb, uint32_t width,
                     uint32_t height)
{
    const size_t row = size_t(width) * 3;
    try {
        encoder.rows.resize((row + 1) * height);
        encoder.packed.resize(compressBound(uLong(encoder.rows.size())));
    } catch (const std::bad_alloc&) {
        low_memory();
        return -1;
    }
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* dst = &encoder.rows[size_t(y) * (row + 1)];
        dst[0] = 0;
        std::memcpy(dst + 1, rgb + size_t(y) * row, row);
    }
    uLongf packed_size = uLongf(encoder.packed.size());
    const int rc = compress2(encoder.packed.data(), &packed_size, encoder.rows.data(), uLong(encoder.rows.size()),
                             deflate_level);
    if (rc != Z_OK || packed_size > 0x7fffffffu) {
        if (rc == Z_MEM_ERROR)
            low_memory();
        else
            error_message("The frame size is too large");
        return -1;
    }
    uint8_t ihdr[13] = {};
    be_write32(ihdr, width);
    be_write32(ihdr + 4, height);
    ihdr[8] = 8;  // bit depth
    ihdr[9] = 2;  // RGB
    if (chunk_write(out, written, type_ihdr, ihdr, sizeof ihdr) != 0 ||
        chunk_write(out, written, type_idat, encoder.packed.data(), uint32_t(packed_size)) != 0 ||
        chunk_write(out, written, type_iend, nullptr, 0) != 0)
        return -1;
    return 0;
}
