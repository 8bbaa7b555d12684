/*
 * Applies a delta image, the chunks from a DHDR to its IEND, to an existing image object in place.
 * delta_image_read first settles which rectangle and which channels change, then walks the chunks,
 * gathering IDAT data and applying palette and transparency chunks as they come. After IEND the
 * data is decoded into decoder.block, and block_apply adds or copies it into the object's samples.
 * Palette changes made before a later error are not undone.
 */
#include "player/delta_image.h"

#include <algorithm>

#include "player/png_image.h"

namespace mngplay {

namespace {

// These are the values of the DHDR's delta type byte, so they cannot be renumbered. no_change has
// to stay the highest, because anything above it is refused as unknown.
enum delta_kind : uint8_t {
    whole_replace = 0,
    pixel_add = 1,
    alpha_add = 2,
    colour_add = 3,
    pixel_replace = 4,
    alpha_replace = 5,
    colour_replace = 6,
    no_change = 7,
};

// A rectangle in the object's pixels. block_apply does no bounds check, so it must already be
// known to lie inside the object.
struct block_place {
    uint32_t width = 0, height = 0, x = 0, y = 0;
};

// The block's samples go to channels [first, first + count) of each pixel.
void block_apply(image_buffer& image, const block_place& at, const std::vector<uint8_t>& block, uint32_t first,
                 uint32_t count, bool add)
{
    const size_t sb = image.sample_bytes();
    const size_t pixel = size_t(image.channels) * sb;
    const size_t stride = image.row_bytes();
    // Samples under 8 bits take a byte each, so sums must be cut back to the depth: at 4 bits, 12
    // + 7 = 19 is stored as 19 & 15 = 3.
    const uint8_t mask = image.bit_depth < 8 ? uint8_t((1u << image.bit_depth) - 1) : uint8_t(0xff);
    const size_t block_pixel = size_t(count) * sb;
    for (uint32_t r = 0; r < at.height; ++r) {
        uint8_t* dst = &image.samples[(size_t(at.y) + r) * stride + size_t(at.x) * pixel + first * sb];
        const uint8_t* src = &block[size_t(r) * at.width * block_pixel];
        // When whole pixels are replaced, a row is one contiguous copy. Otherwise the untouched
        // channels lie between the samples and force a step per pixel.
        if (!add && count == image.channels) {
            std::copy(src, src + size_t(at.width) * block_pixel, dst);
            continue;
        }
        for (uint32_t i = 0; i < at.width; ++i, dst += pixel, src += block_pixel) {
            if (!add) {
                std::copy(src, src + block_pixel, dst);
            } else if (sb == 2) {
                for (uint32_t c = 0; c < count; ++c) {
                    // The sum wraps modulo 65536, as the byte casts drop the carry: 0xffff + 2 is
                    // stored as 0x0001.
                    const uint32_t sum = ((uint32_t(dst[2 * c]) << 8) | dst[2 * c + 1]) +
                                         ((uint32_t(src[2 * c]) << 8) | src[2 * c + 1]);
                    dst[2 * c] = uint8_t(sum >> 8);
                    dst[2 * c + 1] = uint8_t(sum);
                }
            } else {
                for (uint32_t c = 0; c < count; ++c)
                    dst[c] = uint8_t((dst[c] + src[c]) & mask);
            }
        }
    }
}

}  // namespace

// The payload is a type byte, then runs of first index, last index and the entries for that range.
// Runs are applied one by one, so those before a faulty run remain in effect.
int palette_delta(const raw_chunk& pplt, image_buffer& image, std::string& error)
{
    if (image.colour_type != 3) {
        error = "PPLT in a delta image of an object without a palette";
        return -1;
    }
    if (pplt.length < 1 || pplt.data[0] > 5) {
        error = pplt.length < 1 ? "empty PPLT" : "PPLT delta type " + std::to_string(pplt.data[0]) + " is unknown";
        return -1;
    }
    const uint8_t kind = pplt.data[0];
    // Odd types add, even ones replace. Types 0 and 1 carry colour, 2 and 3 alpha, 4 and 5 both.
    // Type 5 with a run from 2 to 3 thus has two entries of 4 bytes, 8 in all, added to what is
    // there.
    const bool add = (kind & 1) != 0;
    const bool colour = kind <= 1 || kind >= 4, alpha = kind >= 2;
    const size_t entry = (colour ? 3 : 0) + (alpha ? 1 : 0);
    std::vector<uint8_t>& pal = image.palette;
    size_t i = 1;
    while (i < pplt.length) {
        if (pplt.length - i < 2) {
            error = "PPLT run cut short";
            return -1;
        }
        const uint32_t first = pplt.data[i], last = pplt.data[i + 1];
        if (first > last) {
            error = "PPLT run with first index above last";
            return -1;
        }
        const size_t bytes = size_t(last - first + 1) * entry;
        if (pplt.length - i - 2 < bytes) {
            error = "PPLT run cut short";
            return -1;
        }
        // A run past the palette's end lengthens it; entries skipped over on
        // the way become black.
        if (pal.size() < size_t(last + 1) * 3)
            pal.resize(size_t(last + 1) * 3, 0);
        const uint8_t* src = pplt.data + i + 2;
        // The counter is wider than a byte, so a run ending at 255 still terminates.
        for (uint32_t e = first; e <= last; ++e, src += entry) {
            if (colour)
                for (size_t c = 0; c < 3; ++c)
                    pal[e * 3 + c] = add ? uint8_t(pal[e * 3 + c] + src[c]) : src[c];
            if (alpha) {
                const uint8_t a = src[colour ? 3 : 0];
                image.palette_alpha[e] = add ? uint8_t(image.palette_alpha[e] + a) : a;
            }
        }
        i += 2 + bytes;
    }
    return 0;
}

// Needs a DHDR of at least 4 bytes, as bytes 2 and 3 are read without a length check. On success
// the walker stands just past IEND.
int delta_image_read(chunk_walker& walker, const raw_chunk& dhdr, const std::vector<uint8_t>& global_palette,
                     row_decoder& decoder, image_buffer& image, std::string& error)
{
    const uint32_t n = dhdr.length;
    const uint8_t image_type = dhdr.data[2], kind = dhdr.data[3];
    if (image_type > 1) {
        error = "DHDR of an image type other than PNG";
        return -1;
    }
    if (kind > no_change) {
        error = "delta type " + std::to_string(kind) + " is unknown";
        return -1;
    }
    // A DHDR without a size or location means the whole object.
    block_place at{image.width, image.height, 0, 0};
    if (n >= 12) {
        at.width = get32(dhdr.data + 4);
        at.height = get32(dhdr.data + 8);
    }
    if (n >= 20) {
        at.x = get32(dhdr.data + 12);
        at.y = get32(dhdr.data + 16);
    }
    // Alpha is the last channel, so with four channels an alpha delta covers channel 3 alone and a
    // colour delta channels 0 to 2. Without an alpha channel, a colour delta covers them all.
    uint32_t first = 0, count = image.channels;
    if (kind == alpha_add || kind == alpha_replace) {
        if (!image.has_alpha_channel()) {
            error = "alpha delta on an object without an alpha channel";
            return -1;
        }
        first = image.channels - 1;
        count = 1;
    } else if ((kind == colour_add || kind == colour_replace) && image.has_alpha_channel()) {
        count = image.channels - 1;
    }
    if (kind == whole_replace) {
        if (n == 20 && (at.x != 0 || at.y != 0)) {
            error = "whole-image replacement with a block location";
            return -1;
        }
        if (at.width != image.width || at.height != image.height) {
            error = "whole-image replacement of another size (resizing is not supported)";
            return -1;
        }
    } else if (kind != no_change) {
        if (n != 20) {
            error = "block delta without a block location";
            return -1;
        }
        // Added in 64 bits, so a huge x plus width cannot wrap round and pass as inside.
        if (uint64_t(at.x) + at.width > image.width || uint64_t(at.y) + at.height > image.height) {
            error = "delta block outside the object";
            return -1;
        }
    }

    std::vector<uint8_t> zdata;
    bool seen_idat = false, seen_palette = false, seen_trns = false;
    raw_chunk c;
    // Ends at IEND or on an error; running out of file is an error from chunk_next, so the loop
    // cannot spin.
    for (;;) {
        if (chunk_next(walker, c, error) != 0)
            return -1;
        if (c.type == chunk_code("IEND"))
            break;
        if (c.type == chunk_code("IDAT")) {
            if (kind == no_change) {
                error = "IDAT in a no-change delta image";
                return -1;
            }
            seen_idat = true;
            zdata.insert(zdata.end(), c.data, c.data + c.length);
        } else if (c.type == chunk_code("PLTE") || c.type == chunk_code("PPLT")) {
            const std::string name = chunk_name(c.type);
            // PLTE and PPLT share one flag: a delta image may hold one of them, once, and before
            // any IDAT.
            if (seen_idat || seen_palette) {
                error = name + " out of place in a delta image";
                return -1;
            }
            if (image.colour_type != 3) {
                error = name + " in a delta image of an object without a palette";
                return -1;
            }
            seen_palette = true;
            if (c.type == chunk_code("PPLT")) {
                if (palette_delta(c, image, error) != 0)
                    return -1;
            } else {
                if (image_palette_read(c, global_palette, image.palette, error) != 0)
                    return -1;
            }
        } else if (c.type == chunk_code("tRNS")) {
            if (seen_idat || seen_trns) {
                error = "tRNS out of place in a delta image";
                return -1;
            }
            seen_trns = true;
            if (transparency_read(c, image, error) != 0)
                return -1;
        } else if (!ancillary(c.type)) {
            error = "unexpected chunk " + chunk_name(c.type) + " in a delta image";
            return -1;
        }
    }
    // Palette and transparency chunks have taken effect by now, so a delta with no pixels to
    // change is complete here.
    if (kind == no_change || at.width == 0 || at.height == 0)
        return 0;
    if (!seen_idat) {
        error = "delta image without IDAT";
        return -1;
    }
    if (image.interlaced) {
        // Whether its rows would be interlaced too is not settled; none of
        // this project's files has such a delta.
        error = "delta image data on an interlaced object is not supported";
        return -1;
    }
    // The rows are shaped by the block, not the object: an alpha delta has one sample per pixel
    // even when the object has four.
    const row_shape shape{at.width, at.height, count, image.bit_depth};
    if (rows_decode(decoder, zdata, shape, decoder.block, error) != 0)
        return -1;
    const bool add = kind == pixel_add || kind == alpha_add || kind == colour_add;
    block_apply(image, at, decoder.block, first, count, add);
    return 0;
}

}  // namespace mngplay
