// One RGB picture as PNG chunks (IHDR, IDAT, IEND): 8-bit RGB, rows
// unfiltered and deflated fast, as animpress reads its input; it deflates
// them again anyway.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

// Scratch space kept from picture to picture.
struct png_encoder {
    std::vector<uint8_t> rows;    // each row led by its filter byte
    std::vector<uint8_t> packed;  // the deflated rows
};

// Writes the picture's IHDR, IDAT and IEND to `out`, adding to `written`.
// 0, or -1 after a message.
int png_chunks_write(png_encoder& encoder, std::FILE* out, uint64_t& written, const uint8_t* rgb, uint32_t width,
                     uint32_t height);
