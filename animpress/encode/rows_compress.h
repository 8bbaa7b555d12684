// The row packer: a rectangle of an image as the zlib stream of a PNG IDAT,
// every row led by filter type 0.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "animpress/encode/encoder_state.h"

// Packs rows y..y+h-1, columns x..x+w-1 (canvas pixel size) of the image at
// base with rows row_step bytes apart, and deflates them at state.level.
// 0, or -1 after a message.
int rows_compress(const encoder_state& state, std::vector<uint8_t>& out, const uint8_t* base, size_t row_step,
                  uint32_t x, uint32_t y, uint32_t w, uint32_t h);

// Bits per pixel sample of the image object: state.index_depth for a palette
// canvas (1, 2, 4 or 8), else 8.
uint32_t packed_depth(const encoder_state& state);

// Bytes of one packed row of w pixels of the canvas (without its filter byte).
size_t packed_row_bytes(const encoder_state& state, uint32_t w);

// w indices (each below 2^depth) packed at depth bits, the first in the high
// bits of the first byte, as PNG stores them; a partial last byte is zero-filled.
void indices_pack(uint8_t* dst, const uint8_t* src, uint32_t w, uint32_t depth);

// Bytes of h packed rows of w pixels, each led by its filter byte; false when
// the count does not fit size_t.
bool packed_size(uint32_t w, uint32_t h, uint32_t pixel_size, size_t& fil_size);

// Room given to compress2 for fil_size packed bytes: a tenth more plus 12, which
// exceeds zlib's bound for every input. false when it does not fit size_t.
bool deflate_room(size_t fil_size, size_t& room);

// A packed-rows buffer for w x h pixels of the canvas's pixel size.
// 0, or -1 after "Low memory".
int packed_alloc(const encoder_state& state, std::vector<uint8_t>& fil, uint32_t w, uint32_t h);

// The packing step of rows_compress alone (no deflate), filling fil with
// packed_size bytes. 0, or -1 after a message.
int rows_pack(const encoder_state& state, std::vector<uint8_t>& fil, const uint8_t* base, size_t row_step,
              uint32_t x, uint32_t y, uint32_t w, uint32_t h);

// Deflates packed rows of w pixels, h rows, into out: with compress2 at
// state.level, or under -z as the smallest filtered stream found (and with
// state.plain_zlib, compress2's of the rows as they are where that is smaller).
// 0, or -1 after a message.
int packed_deflate(const encoder_state& state, const std::vector<uint8_t>& fil, uint32_t w, uint32_t h,
                   std::vector<uint8_t>& out);

// The packers' consistency check failed: report it as the runtime's assertion
// would and end the program.
[[noreturn]] void packer_assert_failed(int line);
