/*
 * Turns the chunks of one PNG image, from its IHDR to its IEND, into an image_buffer of unpacked
 * samples, and checks their order and fields on the way. The header fields are stored and checked
 * first, since the later steps depend on colour type and depth. Palette and transparency go
 * straight into the image, while the IDAT data is gathered and decoded in one go after IEND.
 * Failures return -1 with a reason in `error`, and the image may then be partly filled.
 */
#include "player/png_image.h"

namespace mngplay {

uint32_t channels_of(uint8_t colour_type)
{
    switch (colour_type) {
    case 0: return 1;
    case 2: return 3;
    case 3: return 1;
    case 4: return 2;
    case 6: return 4;
    default: return 0;
    }
}

namespace {

// Also keeps out unknown colour types, so after this check channels_of cannot give 0.
bool depth_allowed(uint8_t colour_type, uint8_t depth)
{
    switch (colour_type) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6: return depth == 8 || depth == 16;
    default: return false;
    }
}

}  // namespace

// At most 256 RGB triples, 768 bytes. A length of 0 passes, leaving the palette empty, and the
// caller decides what that means.
int palette_read(const raw_chunk& plte, std::vector<uint8_t>& palette, std::string& error)
{
    if (plte.length % 3 != 0 || plte.length > 768) {
        error = "PLTE of bad length";
        return -1;
    }
    palette.assign(plte.data, plte.data + plte.length);
    return 0;
}

// An empty PLTE stands for the global palette, which is copied, so a later global PLTE does not
// change this image.
int image_palette_read(const raw_chunk& plte, const std::vector<uint8_t>& global_palette,
                       std::vector<uint8_t>& palette, std::string& error)
{
    if (palette_read(plte, palette, error) != 0)
        return -1;
    if (palette.empty()) {
        if (global_palette.empty()) {
            error = "empty PLTE without a global palette";
            return -1;
        }
        palette = global_palette;
    }
    return 0;
}

int transparency_read(const raw_chunk& trns, image_buffer& image, std::string& error)
{
    // The highest sample value at this depth: 15 at 4 bits, 65535 at 16.
    const uint16_t top = uint16_t((1u << image.bit_depth) - 1);
    switch (image.colour_type) {
    case 3:
        if (trns.length == 0 || trns.length > 256) {
            error = "tRNS of bad length";
            return -1;
        }
        // Entries past the tRNS keep their alpha, as libmng has it for a
        // tRNS in a delta image (a new image starts with every entry opaque).
        for (uint32_t i = 0; i < trns.length; ++i)
            image.palette_alpha[i] = trns.data[i];
        return 0;
    case 0:
    case 2: {
        // Each key sample takes two bytes whatever the depth, so the chunk has 2 bytes for grey
        // and 6 for RGB.
        const uint32_t n = image.colour_type == 0 ? 1 : 3;
        if (trns.length != 2 * n) {
            error = "tRNS of bad length";
            return -1;
        }
        image.has_key = true;
        for (uint32_t i = 0; i < n; ++i) {
            // Bits above the depth can never match a sample.
            const uint32_t v = get16(trns.data + 2 * i);
            image.key[i] = uint16_t(v);
            // One sample out of range switches the whole key off: at depth 4, a grey key of 16 is
            // above 15 and no pixel is transparent.
            if (v > top)
                image.has_key = false;
        }
        return 0;
    }
    default:
        error = "tRNS in an image with an alpha channel";
        return -1;
    }
}

int png_image_read(chunk_walker& walker, const raw_chunk& ihdr, const std::vector<uint8_t>& global_palette,
                   row_decoder& decoder, image_buffer& image, std::string& error)
{
    if (ihdr.length != 13) {
        error = "IHDR of bad length";
        return -1;
    }
    image = image_buffer{};
    image.width = get32(ihdr.data);
    image.height = get32(ihdr.data + 4);
    image.bit_depth = ihdr.data[8];
    image.colour_type = ihdr.data[9];
    // A tRNS may cover fewer entries than the palette, and the array starts as zeros, which would
    // make the rest fully transparent.
    image.palette_alpha.fill(255);
    // Comes ahead of the other field checks and of any further chunk, because refusal_arrived
    // counts on a refused size ending the play at the IHDR.
    if (image_size_refused(image.width, image.height)) {
        error = "unsupported image size";
        return -1;
    }
    if (!depth_allowed(image.colour_type, image.bit_depth)) {
        error = "bad colour type and bit depth";
        return -1;
    }
    if (ihdr.data[10] != 0 || ihdr.data[11] != 0) {
        error = "unknown compression or filter method";
        return -1;
    }
    if (ihdr.data[12] > 1) {
        error = "unknown interlace method";
        return -1;
    }
    image.interlaced = ihdr.data[12] == 1;
    image.channels = channels_of(image.colour_type);
    const bool indexed = image.colour_type == 3;

    std::vector<uint8_t> zdata;
    bool seen_palette = false, seen_trns = false, seen_idat = false, idat_ended = false;
    raw_chunk c;
    for (;;) {
        if (chunk_next(walker, c, error) != 0)
            return -1;
        if (c.type == chunk_code("IEND"))
            break;
        if (c.type == chunk_code("IDAT")) {
            if (idat_ended) {
                error = "IDAT chunks are not consecutive";
                return -1;
            }
            if (indexed && !seen_palette) {
                error = "palette image without PLTE before IDAT";
                return -1;
            }
            seen_idat = true;
            // The chunks together hold one compressed stream that may be cut at any byte, so they
            // are joined before decoding.
            zdata.insert(zdata.end(), c.data, c.data + c.length);
            continue;
        }
        // Any other chunk after the first IDAT, even an ancillary one, closes the run.
        if (seen_idat)
            idat_ended = true;
        if (c.type == chunk_code("PLTE")) {
            // As PLTE may not follow tRNS, a palette image with its tRNS first fails here, or at
            // its IDAT if no PLTE comes.
            if (seen_idat || seen_palette || seen_trns) {
                error = "PLTE out of place";
                return -1;
            }
            if (image.colour_type == 0 || image.colour_type == 4) {
                error = "PLTE in a greyscale image";
                return -1;
            }
            seen_palette = true;
            if (!indexed)
                continue;  // a suggested palette only
            if (image_palette_read(c, global_palette, image.palette, error) != 0)
                return -1;
        } else if (c.type == chunk_code("tRNS")) {
            if (seen_idat || seen_trns) {
                error = "tRNS out of place";
                return -1;
            }
            seen_trns = true;
            if (transparency_read(c, image, error) != 0)
                return -1;
        } else if (!ancillary(c.type)) {
            error = "unexpected chunk " + chunk_name(c.type) + " in a PNG image";
            return -1;
        }
    }
    if (!seen_idat) {
        error = "PNG image without IDAT";
        return -1;
    }
    const row_shape shape{image.width, image.height, image.channels, image.bit_depth, image.interlaced};
    return rows_decode(decoder, zdata, shape, image.samples, error);
}

}  // namespace mngplay
