// The image data of a PNG or delta-PNG image: inflating the IDAT stream,
// undoing the five row filters and unpacking samples of 1, 2 or 4 bits to a
// byte each.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace mngplay {

// The shape of the rows an IDAT stream must inflate to.
struct row_shape {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t channels = 1;
    uint8_t bit_depth = 8;
    bool interlaced = false;  // Adam7: seven passes of smaller images, one after the other
};

// Scratch space kept from image to image, so that playing a long animation
// does not allocate per frame.
struct row_decoder {
    std::vector<uint8_t> raw;    // inflated rows
    std::vector<uint8_t> block;  // the samples of a delta block
};

// Packed bytes of one row of `shape`, without its filter byte; 0 when the
// row does not fit in 32 bits.
uint64_t packed_row_bytes(const row_shape& shape);

// Inflates `zdata` into exactly the filtered rows of `shape` (of its seven
// passes, when interlaced), unfilters them and writes the samples to `out`
// (height * width * channels samples, one byte each, two big-endian bytes at
// depth 16). 0, or -1 with `error` set.
int rows_decode(row_decoder& decoder, const std::vector<uint8_t>& zdata, const row_shape& shape,
                std::vector<uint8_t>& out, std::string& error);

}  // namespace mngplay
