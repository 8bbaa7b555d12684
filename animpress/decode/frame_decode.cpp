#include "animpress/decode/frame_decode.h"

#include <string>
#include <vector>

#include "animpress/decode/rows_inflate.h"
#include "common/byte_order.h"
#include "common/chunk_layouts.h"
#include "common/chunk_stream.h"
#include "common/error_report.h"
#include "common/type_codes.h"

namespace {

// Each test names the first thing that is unsupported, in the order a reader
// of the IHDR meets the fields.
int ihdr_check(frame_image& image, const uint8_t* ihdr, uint32_t length)
{
    if (length != ihdr_layout::length) {
        error_message("Invalid size of the IHDR chunk");
        return -1;
    }
    if (be_read32(ihdr + ihdr_layout::width) != image.width ||
        be_read32(ihdr + ihdr_layout::height) != image.height) {
        error_message("Only images with the exact frame size are supported");
        return -1;
    }
    if (ihdr[ihdr_layout::bit_depth] != 8) {
        error_message("Only the 8 bit depth is supported");
        return -1;
    }
    const uint8_t colour = ihdr[ihdr_layout::colour_type];
    if (colour != ihdr_layout::colour_rgb && colour != ihdr_layout::colour_palette) {
        error_message("Only the color type 2 and 3 are supported");
        return -1;
    }
    image.pixel_size = colour == ihdr_layout::colour_rgb ? 3 : 1;
    if (ihdr[ihdr_layout::compression] != 0) {
        error_message("Only the compression type 0 is supported");
        return -1;
    }
    if (ihdr[ihdr_layout::filter] != 0) {
        error_message("Only the filter type 0 is supported");
        return -1;
    }
    if (ihdr[ihdr_layout::interlace] != 0) {
        error_message("Only the not interlaced images are supported");
        return -1;
    }
    return 0;
}

// Reads the chunk that must come next in the image group.
int expect_chunk(std::FILE* in, std::vector<uint8_t>& data, uint32_t wanted, const char* missing)
{
    uint32_t type = 0;
    if (chunk_read(in, data, type) != 0)
        return -1;
    if (type != wanted) {
        error_message(missing);
        return -1;
    }
    return 0;
}

}  // namespace

int frame_chunks_read(frame_image& image, std::FILE* in, const uint8_t* ihdr, uint32_t length,
                      std::vector<uint8_t>& idat, uint32_t* idat_crc)
{
    if (ihdr_check(image, ihdr, length) != 0)
        return -1;

    if (image.pixel_size == 1) {
        if (expect_chunk(in, image.palette, type_plte, "The PLTE chunk is missing") != 0)
            return -1;
        if (image.palette.size() % 3 != 0 || image.palette.size() > plte_layout::max_length) {
            error_message("Invalid palette size");
            return -1;
        }
        image.palette_size = uint32_t(image.palette.size());
    } else {
        image.palette.clear();
        image.palette_size = 0;
    }

    if (idat_crc == nullptr) {
        if (expect_chunk(in, idat, type_idat, "The IDAT chunk is missing") != 0)
            return -1;
    } else {
        uint32_t type = 0;
        if (chunk_read_unchecked(in, idat, type, *idat_crc) != 0)
            return -1;
        if (type != type_idat) {
            if (chunk_crc_check(type, idat, *idat_crc) == 0)
                error_message("The IDAT chunk is missing");
            return -1;
        }
    }
    // A failure after the IDAT is reported only when the IDAT's CRC, which a
    // reader checking it at once would have met first, holds.
    const auto idat_crc_holds = [&] { return idat_crc == nullptr || chunk_crc_check(type_idat, idat, *idat_crc) == 0; };
    {
        // The IEND data, if any, is not looked at.
        std::vector<uint8_t> iend;
        std::string failure;
        int read = 0;
        {
            const error_report_capture keep(failure);
            read = expect_chunk(in, iend, type_iend, "The IEND chunk is missing");
        }
        if (read != 0) {
            if (idat_crc_holds())
                error_lines_report(failure);
            return -1;
        }
    }

    // Sizes are 32-bit from here on. A row that alone overflows them is refused
    // even in an image of no rows; rows_inflate checks the whole inflate size.
    const uint64_t row_bytes = uint64_t(image.width) * image.pixel_size;
    if (row_bytes >= UINT32_MAX) {
        if (idat_crc_holds())
            error_message("The frame size is too large");
        return -1;
    }
    image.row_bytes = uint32_t(row_bytes);
    return 0;
}

int frame_rows_decode(frame_image& image, const std::vector<uint8_t>& idat)
{
    return rows_inflate(idat, image.row_bytes, image.height, image.pixels);
}

int frame_decode(frame_image& image, std::FILE* in, const uint8_t* ihdr, uint32_t length)
{
    std::vector<uint8_t> idat;
    if (frame_chunks_read(image, in, ihdr, length, idat) != 0)
        return -1;
    return frame_rows_decode(image, idat);
}
