/*
 * Unpacks the samples of a decoded PNG image and rewrites them as 8-bit indices or RGB, pixel by
 * pixel. An image already in the wanted form skips that work: its buffer is swapped out whole.
 * Otherwise the palette is settled first, then row_reader fetches raw samples and each pixel is
 * tested for transparency before its value is narrowed. The first pixel that can't be carried over
 * exactly ends the call with one message.
 */
#include "animpress/decode/frame_form.h"

#include <new>

#include "common/error_report.h"

namespace {

constexpr uint8_t grey = 0, rgb_type = 2, indexed = 3, grey_alpha = 4, rgb_alpha = 6;

// What one pixel of a row reads as, in the raw values of its depth.
struct row_reader {
    const uint8_t* row;
    uint8_t depth;

    // `sample` counts samples, not pixels: a pixel of several channels takes that many consecutive
    // ones, so callers multiply x by the channel count.
    uint32_t at(size_t sample) const
    {
        if (depth == 16)
            return uint32_t(row[2 * sample]) << 8 | row[2 * sample + 1];
        if (depth == 8)
            return row[sample];
        // Below 8 bits the samples are packed from the high bits down. At depth 2, sample 5 starts
        // at bit 10: byte 1, shifted right by 8 - 2 - 2 = 4 and masked with 3.
        const size_t bit = sample * depth;
        return uint32_t(row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
    }
};

// Also the alpha value of a fully opaque pixel at that depth: 255 at 8 bits, 65535 at 16.
uint32_t max_sample(uint8_t depth)
{
    return (1u << depth) - 1;
}

// A 16-bit sample that 8-bit content was written as has equal bytes (v * 257).
bool fits_8_bits(uint32_t value, uint8_t depth)
{
    return depth != 16 || (value >> 8) == (value & 0xFF);
}

// The grey a sample shows, on 8 bits.
uint8_t grey_level(uint32_t value, uint8_t depth)
{
    if (depth == 16)
        return uint8_t(value >> 8);
    // Exact at depths 1, 2, 4 and 8, since 255 is a multiple of 1, 3, 15 and 255: value 5 at depth
    // 4 gives 5 * 255 / 15 = 85.
    return uint8_t(value * 255 / max_sample(depth));
}

int refuse_transparent()
{
    error_message("Only frames without transparent pixels are supported");
    return -1;
}

int refuse_deep()
{
    error_message("Only 16 bit samples that fit in 8 bits are supported");
    return -1;
}

// True when tRNS makes some palette entry less than opaque.
bool palette_has_alpha(const png_image& image)
{
    if (!image.has_trns)
        return false;
    // Entries that tRNS doesn't cover were set to 255 by png_image_decode, so they count as
    // opaque.
    for (uint8_t a : image.palette_alpha)
        if (a != 255)
            return true;
    return false;
}

}  // namespace

// A refusal partway leaves `pixels` with only the rows converted so far, so the output may be used
// only after a return of 0.
int frame_form_convert(png_image& image, bool rgb, std::vector<uint8_t>& pixels, std::vector<uint8_t>& palette)
{
    const uint8_t type = image.colour_type;
    const uint8_t depth = image.bit_depth;
    const size_t width = image.width;
    const bool alpha_in_palette = type == indexed && palette_has_alpha(image);

    // The forms the strict reader takes come out of the decoder as they go on.
    if (depth == 8 && !image.has_trns && ((rgb && type == rgb_type) || (!rgb && type == indexed))) {
        // At 8 bits a row has no padding, so the samples are already laid out as the output rows.
        // The swap hands the caller's old buffer to `image`, where the next decode can reuse its
        // room.
        pixels.swap(image.samples);
        palette = image.palette;
        return 0;
    }

    const uint32_t entries = uint32_t(image.palette.size() / 3);
    palette.clear();
    if (!rgb) {
        if (type == indexed) {
            palette = image.palette;
        } else {
            // One entry per sample value: depth 2 gives the four greys 0, 85, 170 and 255. At 16
            // bits only samples with equal bytes pass, so 256 entries are enough.
            const uint32_t levels = depth == 16 ? 256 : max_sample(depth) + 1;
            for (uint32_t v = 0; v < levels; ++v) {
                const uint8_t g = depth == 16 ? uint8_t(v) : grey_level(v, depth);
                palette.insert(palette.end(), {g, g, g});
            }
        }
    }

    const size_t pixel_size = rgb ? 3 : 1;
    try {
        pixels.resize(width * pixel_size * image.height);
    } catch (const std::bad_alloc&) {
        low_memory();
        return -1;
    }
    const uint32_t opaque = max_sample(depth);
    for (uint32_t y = 0; y < image.height; ++y) {
        // Input rows are `stride` bytes apart and may end in padding bits, while output rows are
        // tight: 5 pixels at depth 2 take 2 bytes in, and 5 or 15 out.
        const row_reader in{image.samples.data() + size_t(y) * image.stride, depth};
        uint8_t* out = pixels.data() + size_t(y) * width * pixel_size;
        for (size_t x = 0; x < width; ++x) {
            if (type == indexed) {
                const uint32_t index = in.at(x);
                // A translucent palette entry is refused only when a pixel uses it; unused ones do
                // no harm.
                if (alpha_in_palette && image.palette_alpha[index] != 255)
                    return refuse_transparent();
                if (!rgb) {
                    out[x] = uint8_t(index);
                    continue;
                }
                if (index >= entries) {
                    error_message("A palette index is beyond the palette");
                    return -1;
                }
                for (int c = 0; c < 3; ++c)
                    out[3 * x + size_t(c)] = image.palette[3 * index + size_t(c)];
            } else if (type == grey || type == grey_alpha) {
                const size_t step = type == grey ? 1 : 2;
                const uint32_t value = in.at(step * x);
                // Both tests compare raw values at the image's own depth, as the key and the alpha
                // are stored. They must come before any narrowing, which could make a sample next
                // to the key look equal to it.
                if (type == grey_alpha ? in.at(step * x + 1) != opaque
                                       : image.has_trns && value == image.key[0])
                    return refuse_transparent();
                if (!fits_8_bits(value, depth))
                    return refuse_deep();
                const uint8_t g = grey_level(value, depth);
                if (rgb) {
                    out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = g;
                } else {
                    // The ramp has an entry per level, so the level's own
                    // sample (its high byte at 16 bits) is its index.
                    out[x] = depth == 16 ? g : uint8_t(value);
                }
            } else if (type == rgb_type || type == rgb_alpha) {
                const size_t step = type == rgb_type ? 3 : 4;
                const uint32_t r = in.at(step * x), g = in.at(step * x + 1), b = in.at(step * x + 2);
                if (type == rgb_alpha ? in.at(step * x + 3) != opaque
                                      : image.has_trns && r == image.key[0] && g == image.key[1] &&
                                            b == image.key[2])
                    return refuse_transparent();
                if (!fits_8_bits(r, depth) || !fits_8_bits(g, depth) || !fits_8_bits(b, depth))
                    return refuse_deep();
                // True colour pixels have no palette to index, so a caller with such an image must
                // ask for the RGB form.
                if (!rgb) {
                    internal_error(151);
                    return -1;
                }
                // At 16 bits the two bytes were just found equal, so the high one carries the
                // whole value: 0xABAB becomes 0xAB.
                out[3 * x] = uint8_t(depth == 16 ? r >> 8 : r);
                out[3 * x + 1] = uint8_t(depth == 16 ? g >> 8 : g);
                out[3 * x + 2] = uint8_t(depth == 16 ? b >> 8 : b);
            } else {
                internal_error(158);
                return -1;
            }
        }
    }
    return 0;
}
