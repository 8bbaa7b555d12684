/*
 * Decodes a complete PNG held in memory through libspng into raw samples, with the palette and
 * transparency beside them. The header is read first, and the sizes worked out from it must pass
 * the limits before room for the samples is made. The same size arithmetic is offered on its own
 * through png_inflated_size. The samples are written before the other fields of the image, so
 * after a failure the two may belong to different frames and neither should be used.
 */
#include "animpress/decode/png_image_decode.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include <spng.h>

#include "common/error_report.h"

namespace {

// Lets context_ptr release the libspng context on each return path of png_image_decode.
struct context_free {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using context_ptr = std::unique_ptr<spng_ctx, context_free>;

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

bool depth_valid(uint8_t colour_type, uint8_t depth)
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

// Rounds up to whole bytes, as PNG pads each row: 5 pixels of 2 bits are 10 bits, (10 + 7) / 8 = 2
// bytes.
uint64_t row_bytes_of(uint64_t width, uint64_t bits_per_pixel)
{
    return (width * bits_per_pixel + 7) / 8;
}

// Bytes the IDAT stream inflates to: each row of each pass led by its filter
// byte (Adam7 passes of no columns or no rows have no rows at all).
uint64_t inflated_size(uint32_t width, uint32_t height, uint64_t bits_per_pixel, uint8_t interlace)
{
    if (interlace == 0)
        return (row_bytes_of(width, bits_per_pixel) + 1) * height;
    // First column and row of each Adam7 pass, and the steps between its columns and rows.
    static constexpr uint32_t x0[7] = {0, 4, 0, 2, 0, 1, 0}, dx[7] = {8, 8, 4, 4, 2, 2, 1};
    static constexpr uint32_t y0[7] = {0, 0, 4, 0, 2, 0, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
    uint64_t total = 0;
    for (int p = 0; p < 7; ++p) {
        // Counts the columns x0, x0 + dx, ... that lie below the width. For width 5, pass 5 starts
        // at 1 with step 2: (5 - 1 + 1) / 2 = 2, columns 1 and 3. The comparison guards the
        // unsigned subtraction, which would wrap for an image narrower than the pass's start.
        const uint64_t columns = width > x0[p] ? (uint64_t(width) - x0[p] + dx[p] - 1) / dx[p] : 0;
        const uint64_t rows = height > y0[p] ? (uint64_t(height) - y0[p] + dy[p] - 1) / dy[p] : 0;
        if (columns != 0 && rows != 0)
            total += (row_bytes_of(columns, bits_per_pixel) + 1) * rows;
    }
    return total;
}

// libspng's own failures become one line: a damaged stream reads as the
// strict reader's message, everything else names what libspng found.
void decode_failure(int error)
{
    switch (error) {
    case SPNG_EIDAT_TOO_SHORT:
    case SPNG_EIDAT_STREAM:
    case SPNG_EZLIB:
    case SPNG_EFILTER:
        error_message("Corrupt compressed data");
        return;
    case SPNG_EMEM:
        low_memory();
        return;
    default:
        error_message((std::string("Invalid PNG image: ") + spng_strerror(error)).c_str());
    }
}

}  // namespace

uint64_t png_inflated_size(uint32_t width, uint32_t height, uint8_t bit_depth, uint8_t colour_type,
                           uint8_t interlace)
{
    // A depth that PNG doesn't allow for the colour type gives 0. An image of no rows gives 0 too,
    // so the result alone doesn't tell the two apart.
    if (!depth_valid(colour_type, bit_depth))
        return 0;
    return inflated_size(width, height, uint64_t(channels_of(colour_type)) * bit_depth, interlace);
}

int png_image_decode(const std::vector<uint8_t>& png, uint64_t idat_bytes, png_image& image)
{
    context_ptr ctx(spng_ctx_new(0));
    if (!ctx) {
        low_memory();
        return -1;
    }
    // libspng reads from this buffer without copying it, so `png` must stay unchanged until the
    // context is gone.
    int error = spng_set_png_buffer(ctx.get(), png.data(), png.size());
    spng_ihdr ihdr{};
    if (error == 0)
        error = spng_get_ihdr(ctx.get(), &ihdr);
    if (error != 0) {
        decode_failure(error);
        return -1;
    }

    const uint32_t channels = channels_of(ihdr.color_type);
    const uint64_t bits_per_pixel = uint64_t(channels) * ihdr.bit_depth;
    const uint64_t stride = row_bytes_of(ihdr.width, bits_per_pixel);
    const uint64_t decoded = stride * ihdr.height;
    const uint64_t inflated = inflated_size(ihdr.width, ihdr.height, bits_per_pixel, ihdr.interlace_method);
    if (decoded > UINT32_MAX || inflated > UINT32_MAX) {
        error_message("The frame size is too large");
        return -1;
    }
    // Deflate can expand its input only by a bounded factor, so a header that promises more than
    // `idat_bytes` could yield is refused before memory is taken for it. The added term leaves
    // slack for very short streams.
    if (inflated > deflate_max_ratio * idat_bytes + deflate_max_ratio) {
        error_message("Corrupt compressed data");
        return -1;
    }

    size_t length = 0;
    error = spng_decoded_image_size(ctx.get(), SPNG_FMT_RAW, &length);
    // Later readers find row y at y * stride, so libspng's size must agree exactly with the one
    // computed here.
    if (error == 0 && length != decoded)
        error = SPNG_EINTERNAL;
    if (error != 0) {
        decode_failure(error);
        return -1;
    }
    try {
        image.samples.resize(length);
    } catch (const std::bad_alloc&) {
        low_memory();
        return -1;
    }
    // libspng puts the packed samples of Adam7 passes into place by or-ing
    // their bits into the output, which must therefore start out clear: the
    // room kept from the frame before holds that frame's bits.
    if (ihdr.interlace_method != 0 && ihdr.bit_depth < 8)
        std::fill(image.samples.begin(), image.samples.end(), uint8_t(0));
    // The raw format keeps the file's depth and packing, with 16-bit samples high byte first,
    // which is how row_reader in frame_form.cpp takes them. With no flags set, transparency isn't
    // applied to the samples; it is handed on below.
    error = spng_decode_image(ctx.get(), image.samples.data(), length, SPNG_FMT_RAW, 0);
    if (error != 0) {
        decode_failure(error);
        return -1;
    }

    image.width = ihdr.width;
    image.height = ihdr.height;
    image.bit_depth = ihdr.bit_depth;
    image.colour_type = ihdr.color_type;
    image.stride = size_t(stride);

    image.palette.clear();
    spng_plte plte{};
    // A failure here only means there is no palette to hand on, and the list stays empty. Each
    // entry becomes three bytes, so entry i starts at 3 * i.
    if (spng_get_plte(ctx.get(), &plte) == 0)
        for (uint32_t i = 0; i < plte.n_entries && i < 256; ++i)
            image.palette.insert(image.palette.end(),
                                 {plte.entries[i].red, plte.entries[i].green, plte.entries[i].blue});

    // The record may still hold the previous frame's transparency, so it is reset before tRNS is
    // looked for. A tRNS of two alphas then sets entries 0 and 1 and leaves the others at 255.
    image.has_trns = false;
    image.palette_alpha.fill(255);
    image.key = {};
    spng_trns trns{};
    if (spng_get_trns(ctx.get(), &trns) == 0) {
        image.has_trns = true;
        for (uint32_t i = 0; i < trns.n_type3_entries && i < 256; ++i)
            image.palette_alpha[i] = trns.type3_alpha[i];
        // The grey key goes into key[0], the one place frame_form_convert looks for it in a grey
        // image.
        image.key = {ihdr.color_type == 0 ? trns.gray : trns.red, trns.green, trns.blue};
    }
    return 0;
}
