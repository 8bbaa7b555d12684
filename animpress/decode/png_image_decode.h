// Decoding one complete PNG datastream held in memory with libspng, into its
// samples as stored (no conversion, no scaling, transparency not applied).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

struct png_image {
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t bit_depth = 0;
    uint8_t colour_type = 0;
    size_t stride = 0;               // bytes per row in samples; sub-byte samples packed, 16-bit big-endian
    std::vector<uint8_t> samples;    // height rows of stride bytes, de-interlaced
    std::vector<uint8_t> palette;    // PLTE entries, red, green, blue each
    bool has_trns = false;
    std::array<uint8_t, 256> palette_alpha{};  // tRNS of a palette image; 255 past its entries
    std::array<uint16_t, 3> key{};   // tRNS of a grey (key[0]) or RGB image
};

// Bytes the IDAT stream of such an image inflates to (every row of every
// pass with its filter byte); 0 for a colour type or depth PNG does not have.
uint64_t png_inflated_size(uint32_t width, uint32_t height, uint8_t bit_depth, uint8_t colour_type,
                           uint8_t interlace);

// Deflate expands its input at most about 1032:1, so rows that need more than
// 1032 * (IDAT bytes + 1) are corrupt: such a frame is refused before a buffer
// is sized for it, as the strict reader does.
inline constexpr uint64_t deflate_max_ratio = 1032;

// png: signature, IHDR, [PLTE], [tRNS], IDAT..., IEND. idat_bytes is the sum
// of the IDAT lengths, which bounds what the rows may inflate to. The image
// keeps its buffers between calls, so their room carries over from frame to
// frame. 0, or -1 after a message.
int png_image_decode(const std::vector<uint8_t>& png, uint64_t idat_bytes, png_image& image);
