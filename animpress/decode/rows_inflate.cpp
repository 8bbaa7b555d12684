#include "animpress/decode/rows_inflate.h"

#include <cstring>
#include <new>

#include <libdeflate.h>

#include <memory>

#include "common/error_report.h"

namespace {

// Deflate cannot expand its input by more than about 1032:1, so a frame whose
// rows need more than this from its IDAT is corrupt. Refusing it before the
// allocation keeps a forged IHDR from reserving gigabytes for a tiny stream.
constexpr uint64_t deflate_max_ratio = 1032;

constexpr uint8_t filter_none = 0;

struct decompressor_free {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// One decompressor per thread, made once: it holds only its tables, and
// libdeflate inflates a frame's rows about twice as fast as zlib.
libdeflate_decompressor* decompressor()
{
    thread_local std::unique_ptr<libdeflate_decompressor, decompressor_free> d(libdeflate_alloc_decompressor());
    return d.get();
}

int inflate_rows(const std::vector<uint8_t>& idat, uint32_t row_bytes, uint32_t height, std::vector<uint8_t>& pixels,
                 bool filters_refused)
{
    const uint64_t stride = uint64_t(row_bytes) + 1;
    const uint64_t expected = stride * height;
    if (expected > UINT32_MAX) {
        error_message("The frame size is too large");
        return -1;
    }
    if (expected > deflate_max_ratio * idat.size() + deflate_max_ratio) {
        error_message("Corrupt compressed data");
        return -1;
    }
    try {
        pixels.resize(size_t(expected));
    } catch (const std::bad_alloc&) {
        low_memory();
        return -1;
    }

    libdeflate_decompressor* const d = decompressor();
    if (d == nullptr) {
        low_memory();
        return -1;
    }
    // Without a place for the produced size, libdeflate fails a stream that
    // ends early: it would leave the lower rows undefined, and is as corrupt
    // as one that is damaged or too long. Bytes after the stream's checksum
    // are ignored, as zlib's uncompress ignores them.
    const libdeflate_result result =
        libdeflate_zlib_decompress(d, idat.data(), idat.size(), pixels.data(), size_t(expected), nullptr);
    if (result != LIBDEFLATE_SUCCESS) {
        error_message("Corrupt compressed data");
        return -1;
    }

    // Strip the filter bytes in place: row y moves from y * stride + 1 down to
    // y * row_bytes, which never overtakes a row not yet moved.
    uint8_t* const base = pixels.data();
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = base + size_t(y) * size_t(stride);
        if (row[0] != filter_none) {
            if (!filters_refused)
                return 1;
            error_message("Only the line filter 0 (no filter) is supported");
            return -1;
        }
        std::memmove(base + size_t(y) * row_bytes, row + 1, row_bytes);
    }
    pixels.resize(size_t(row_bytes) * height);
    return 0;
}

}  // namespace

int rows_inflate(const std::vector<uint8_t>& idat, uint32_t row_bytes, uint32_t height,
                 std::vector<uint8_t>& pixels)
{
    return inflate_rows(idat, row_bytes, height, pixels, true);
}

int rows_inflate_unfiltered(const std::vector<uint8_t>& idat, uint32_t row_bytes, uint32_t height,
                            std::vector<uint8_t>& pixels)
{
    return inflate_rows(idat, row_bytes, height, pixels, false);
}
