#include "animpress/decode/rows_inflate.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include <libdeflate.h>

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

// The rows a stream of this size plausibly holds: real frames, flat screens
// of a recording included, inflate to less than 64 times their data, and a
// frame of up to 8 MiB is taken whole whatever its ratio. Beyond that the
// buffer follows what the stream has shown it produces, so a forged header
// over a few MiB of data reserves at most this, not gigabytes.
uint64_t plausible_rows(size_t idat_size)
{
    return 64 * uint64_t(idat_size) + (uint64_t(8) << 20);
}

// Inflates `idat` into exactly `expected` bytes of `pixels`, as one
// libdeflate call would, but with a buffer that grows only as far as the
// stream has proved it reaches: each try that runs out of room decodes again
// into twice the room. libdeflate has no streaming form, and decoding again
// keeps its speed and its verdict on every stream; the tries before the last
// cost less than the last one. 0, or -1 after a message.
int inflate_growing(libdeflate_decompressor* d, const std::vector<uint8_t>& idat, size_t expected,
                    std::vector<uint8_t>& pixels)
{
    size_t room = size_t(std::min<uint64_t>(expected, plausible_rows(idat.size())));
    for (;;) {
        try {
            pixels.resize(room);
        } catch (const std::bad_alloc&) {
            low_memory();
            return -1;
        }
        // The last try has no place for the produced size, so libdeflate
        // fails a stream that ends early: it would leave the lower rows
        // undefined, and is as corrupt as one that is damaged or too long.
        // Bytes after the stream's checksum are ignored, as zlib's uncompress
        // ignores them.
        const bool last = room == expected;
        size_t produced = 0;
        const libdeflate_result result = libdeflate_zlib_decompress(d, idat.data(), idat.size(), pixels.data(),
                                                                    room, last ? nullptr : &produced);
        if (result == LIBDEFLATE_SUCCESS && last)
            return 0;
        if (result != LIBDEFLATE_INSUFFICIENT_SPACE || last) {
            // A stream that ends short of the rows, or is damaged within them.
            error_message("Corrupt compressed data");
            return -1;
        }
        room = size_t(std::min<uint64_t>(expected, 2 * uint64_t(room)));
    }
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
    // Made for each frame: it is one allocation of its tables, nothing next
    // to a frame's inflate, and leaves no per-thread state whose destructor
    // registration could fail.
    const std::unique_ptr<libdeflate_decompressor, decompressor_free> d(libdeflate_alloc_decompressor());
    if (!d) {
        low_memory();
        return -1;
    }
    if (inflate_growing(d.get(), idat, size_t(expected), pixels) != 0)
        return -1;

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
