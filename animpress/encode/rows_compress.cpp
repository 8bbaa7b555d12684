/*
 * Turns a rectangle of an image into a zlib stream of PNG rows in two steps that can also be
 * called alone. rows_pack sizes a zeroed buffer through packed_alloc and copies each row behind a
 * filter byte of 0, squeezing palette indices together when the depth is below 8. packed_deflate
 * then compresses that buffer in one of three ways, chosen by the encoder state. Sizes are checked
 * for overflow before anything is allocated, and a failure comes back as -1.
 */
#include "animpress/encode/rows_compress.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include <zlib.h>

#include "animpress/encode/idat_optimize.h"
#include "animpress/encode/sliced_deflate.h"
#include "common/error_report.h"

namespace {

constexpr size_t size_max = std::numeric_limits<size_t>::max();

}  // namespace

bool packed_size(uint32_t w, uint32_t h, uint32_t pixel_size, size_t& fil_size)
{
    const size_t row_bytes = size_t(w) * pixel_size;  // at most 3 * (2^32 - 1): fits a 64-bit size_t
    if (row_bytes / pixel_size != size_t(w) && pixel_size != 0)
        return false;
    // Without this the filter byte would wrap the row to 0 bytes, and the product test below would
    // let it through.
    if (row_bytes == size_max)
        return false;
    const size_t row = row_bytes + 1;
    if (h != 0 && row > size_max / h)
        return false;
    fil_size = row * h;
    return true;
}

bool deflate_room(size_t fil_size, size_t& room)
{
    // Keeps 11 * fil_size + 12 within size_t, so the product cannot wrap before it is divided.
    // 1000 packed bytes give 1100 + 12 = 1112.
    if (fil_size > (size_max - 12) / 11)
        return false;
    room = (11 * fil_size) / 10 + 12;
    return true;
}

[[noreturn]] void packer_assert_failed(int line)
{
    std::fprintf(stderr, "Assertion failed at %s line %d: %s\n", "animpress", line, "p0 == fil_ptr + fil_size");
    std::fflush(stderr);
    std::abort();
}

uint32_t packed_depth(const encoder_state& state)
{
    return state.pixel_size == 1 && state.index_depth < 8 ? state.index_depth : 8;
}

size_t packed_row_bytes(const encoder_state& state, uint32_t w)
{
    const uint32_t depth = packed_depth(state);
    // Rounds up to whole bytes: 10 pixels at depth 1 give 17 / 8 = 2.
    if (depth < 8)
        return (size_t(w) * depth + 7) / 8;  // w < 2^32, depth <= 4: no overflow
    return size_t(w) * state.pixel_size;
}

void indices_pack(uint8_t* dst, const uint8_t* src, uint32_t w, uint32_t depth)
{
    // Indices are not masked, so one of 2^depth or more would spill into the bits of its left
    // neighbours.
    const uint32_t per_byte = 8 / depth;
    uint32_t x = 0;
    for (; x + per_byte <= w; x += per_byte) {
        uint32_t byte = 0;
        for (uint32_t k = 0; k < per_byte; ++k)
            byte = byte << depth | src[x + k];
        *dst++ = uint8_t(byte);
    }
    // Shifts the leftover indices up to the high bits. At depth 2, the indices 1, 2, 3 gather as
    // 0x1b with k = 3, and a shift by 2 * (4 - 3) makes 0x6c.
    if (x < w) {
        uint32_t byte = 0;
        uint32_t k = 0;
        for (; x < w; ++x, ++k)
            byte = byte << depth | src[x];
        *dst = uint8_t(byte << (depth * (per_byte - k)));
    }
}

int packed_alloc(const encoder_state& state, std::vector<uint8_t>& fil, uint32_t w, uint32_t h)
{
    size_t fil_size = 0;
    // Below 8 bits the width goes in as packed bytes with a pixel size of 1, since packed_size
    // counts whole bytes per pixel.
    const bool sized = packed_depth(state) < 8
                           ? packed_size(uint32_t((size_t(w) * packed_depth(state) + 7) / 8), h, 1, fil_size)
                           : packed_size(w, h, state.pixel_size, fil_size);
    if (!sized) {
        low_memory();
        return -1;
    }
    try {
        fil.assign(fil_size, 0);
    } catch (const std::exception&) {
        low_memory();
        return -1;
    }
    return 0;
}

int rows_pack(const encoder_state& state, std::vector<uint8_t>& fil, const uint8_t* base, size_t row_step,
              uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    if (packed_alloc(state, fil, w, h) != 0)
        return -1;
    const size_t fil_size = fil.size();
    const size_t row_bytes = packed_row_bytes(state, w);
    const uint32_t depth = packed_depth(state);
    // The source holds a whole byte per index even where the packed row does not, so the column
    // offset uses pixel_size and not the depth.
    const size_t column = size_t(x) * state.pixel_size;
    uint8_t* const fil_ptr = fil.data();
    uint8_t* p0 = fil_ptr;
    for (uint32_t i = 0; i < h; ++i) {
        *p0++ = 0;
        const uint8_t* row = base + (size_t(y) + i) * row_step + column;
        if (depth < 8)
            indices_pack(p0, row, w, depth);
        else if (row_bytes != 0)
            std::memcpy(p0, row, row_bytes);
        p0 += row_bytes;
    }
    // packed_alloc and packed_row_bytes each work out the row length; if they ever disagree, the
    // pointer misses the end and the program stops here.
    if (p0 != fil_ptr + fil_size)
        packer_assert_failed(910);
    return 0;
}

namespace {

// compress2 of the rows at `level`. 0, or -1 after "Low memory".
int zlib_deflate(int level, const std::vector<uint8_t>& fil, std::vector<uint8_t>& out)
{
    size_t room = 0;
    // uLong can be narrower than size_t (32 bits on 64-bit Windows), so the casts below need this
    // test; fil.size() is below room and fits with it.
    if (!deflate_room(fil.size(), room) || room > std::numeric_limits<uLong>::max()) {
        low_memory();
        return -1;
    }
    try {
        out.assign(room, 0);
    } catch (const std::exception&) {
        low_memory();
        return -1;
    }
    uLongf length = uLongf(room);
    // With room above zlib's bound only an exhausted heap makes compress2 fail.
    if (compress2(out.data(), &length, fil.data(), uLong(fil.size()), level) != Z_OK) {
        out.clear();
        out.shrink_to_fit();
        low_memory();
        return -1;
    }
    out.resize(size_t(length));
    return 0;
}

}  // namespace

int packed_deflate(const encoder_state& state, const std::vector<uint8_t>& fil, uint32_t w, uint32_t h,
                   std::vector<uint8_t>& out)
{
    if (state.smallest) {
        if (idat_optimize(out, fil, packed_row_bytes(state, w), h, state.pixel_size, state.level) != 0)
            return -1;
        if (!state.plain_zlib)
            return 0;
        std::vector<uint8_t> plain;
        // This second attempt uses level 9 whatever state.level says, and on a tie the optimized
        // stream stays.
        if (zlib_deflate(9, fil, plain) != 0)
            return -1;
        if (plain.size() < out.size())
            out = std::move(plain);
        return 0;
    }
    // Slicing is used only when the rows make at least two slices; otherwise they go through
    // compress2 whole.
    if (state.sliced && deflate_slices(fil.size()) >= 2)
        return sliced_deflate(state.level, fil, out);
    return zlib_deflate(state.level, fil, out);
}

int rows_compress(const encoder_state& state, std::vector<uint8_t>& out, const uint8_t* base, size_t row_step,
                  uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    std::vector<uint8_t> fil;
    if (rows_pack(state, fil, base, row_step, x, y, w, h) != 0)
        return -1;
    return packed_deflate(state, fil, w, h, out);
}
