// Image objects as the player keeps them: the pixels of a PNG image unpacked
// to one sample per byte (two, big-endian, at bit depth 16), and the
// placement on the frame that DEFI, MOVE, SHOW and CLON give each object id.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace mngplay {

struct image_buffer {
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t colour_type = 0;     // PNG colour type 0, 2, 3, 4 or 6
    uint8_t bit_depth = 8;
    bool interlaced = false;     // its IDAT came in Adam7's passes
    uint32_t channels = 1;       // samples per pixel
    std::vector<uint8_t> samples;
    // Palette images: RGB triples, and an alpha for each of the 256 indices
    // (255 where tRNS gives none).
    std::vector<uint8_t> palette;
    std::array<uint8_t, 256> palette_alpha{};
    // Grey and RGB images: the one transparent colour of a tRNS, in samples.
    bool has_key = false;
    std::array<uint16_t, 3> key{};

    uint32_t sample_bytes() const { return bit_depth == 16 ? 2 : 1; }
    size_t row_bytes() const { return size_t(width) * channels * sample_bytes(); }
    bool has_alpha_channel() const { return colour_type == 4 || colour_type == 6; }
};

// A clip rectangle on the frame: left and top inclusive, right and bottom not.
struct clip_box {
    int64_t left = 0;
    int64_t right = 0;
    int64_t top = 0;
    int64_t bottom = 0;
};

struct placed_object {
    // Shared between an object and its partial clones, as the format has it.
    std::shared_ptr<image_buffer> image;
    bool visible = true;
    int64_t x = 0;
    int64_t y = 0;
    bool clipped = false;  // clip holds the DEFI's clipping boundaries
    clip_box clip;
};

// Samples per pixel of a PNG colour type (0 for an unknown type).
uint32_t channels_of(uint8_t colour_type);

}  // namespace mngplay
