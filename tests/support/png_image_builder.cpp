/*
 * Turns packed sample rows into one PNG image group: the rows are filtered and deflated as a
 * single zlib stream, which is then cut into IDAT pieces between the header chunks and IEND.
 */
#include "tests/support/png_image_builder.h"

#include <algorithm>

#include "tests/support/libmng_fixtures.h"

namespace mngtest {

bytes image_group(uint32_t w, uint32_t h, uint8_t colour_type, uint8_t depth, const bytes& rows, const bytes& extra,
                  uint8_t filter, int idats)
{
    const uint32_t channels = colour_type == 2 ? 3 : colour_type == 4 ? 2 : colour_type == 6 ? 4 : 1;
    const uint32_t bits = channels * depth;
    const uint32_t row_bytes = (w * bits + 7) / 8;
    // Filters predict from the byte one whole pixel back (one byte below 8 bits).
    const uint32_t step = bits >= 8 ? bits / 8 : 1;
    const bytes data = zlib_compress(fixture::filtered_rows(rows, row_bytes / step, h, step, filter));
    bytes out = cat({chunk("IHDR", ihdr_data(w, h, colour_type, depth)), extra});
    // The added 1 keeps the step above zero and the pieces at no more than idats: 10 bytes over 3
    // give 4, 4 and 2, while 4 bytes give only two pieces.
    const size_t part = data.size() / size_t(std::max(idats, 1)) + 1;
    for (size_t at = 0; at < data.size(); at += part) {
        const bytes piece(data.begin() + long(at), data.begin() + long(std::min(data.size(), at + part)));
        out = cat({out, chunk("IDAT", piece)});
    }
    return cat({out, chunk("IEND", {})});
}

bytes widened(const bytes& eight_bit)
{
    bytes out;
    for (uint8_t v : eight_bit)
        out.insert(out.end(), {v, v});
    return out;
}

}  // namespace mngtest
