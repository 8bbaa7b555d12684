#include <algorithm>
#include <new>

#include "animpress/decode/any_chunk_kinds.h"
#include "animpress/decode/any_input.h"
#include "common/byte_order.h"
#include "common/error_report.h"

namespace {

// Data is read in growing steps, as chunk_read does, so a forged length costs
// only what the file really holds.
constexpr size_t first_read_step = size_t(1) << 16;

bool read_data(std::FILE* in, uint32_t length, std::vector<uint8_t>& data)
{
    data.clear();
    size_t done = 0;
    while (done < length) {
        const size_t step = std::min<size_t>(length - done, std::max(first_read_step, done));
        try {
            data.resize(done + step);
        } catch (const std::bad_alloc&) {
            return false;
        }
        if (std::fread(data.data() + done, 1, step, in) != step)
            return false;
        done += step;
    }
    return std::fseek(in, 4, SEEK_CUR) == 0;  // the CRC, checked by the reading pass
}

bool skip(std::FILE* in, uint32_t length)
{
    return std::fseek(in, long(length) + 4, SEEK_CUR) == 0;
}

struct frame_header {
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t depth = 0;
    uint8_t colour_type = 0;
    uint8_t interlace = 0;
    uint64_t idat_bytes = 0;
};

// Text chunks are kept as often as they differ; a colour space once, and a
// second that disagrees with the first is noted (the output can hold one).
void metadata_keep(any_input& input, uint32_t type, std::vector<uint8_t>& data)
{
    for (const any_chunk& kept : input.metadata)
        if (kept.type == type) {
            if (kept.data == data)
                return;
            if (any_kind::is_colour_space(type)) {
                input.colour_spaces_differ = true;
                return;
            }
        }
    input.metadata.push_back({type, std::move(data)});
    data = {};
}

// A frame counts towards the canvas only if its data could fill it: an image
// whose IDAT is too small for its rows is refused when it is read, and must not
// make every other frame's canvas large before that.
void frame_account(any_input& input, const frame_header& f, bool& first, uint32_t& min_w, uint32_t& min_h,
                   bool& palette_kinds_only)
{
    const uint64_t inflated = png_inflated_size(f.width, f.height, f.depth, f.colour_type, f.interlace);
    if (inflated == 0 || f.width == 0 || f.height == 0 ||
        inflated > deflate_max_ratio * f.idat_bytes + deflate_max_ratio)
        return;
    ++input.frames;
    input.frame_pixels += uint64_t(f.width) * f.height;
    input.canvas_width = std::max(input.canvas_width, f.width);
    input.canvas_height = std::max(input.canvas_height, f.height);
    min_w = first ? f.width : std::min(min_w, f.width);
    min_h = first ? f.height : std::min(min_h, f.height);
    first = false;
    if (f.colour_type == 2 || f.colour_type == 6)
        palette_kinds_only = false;
}

void scan_walk(any_input& input, std::FILE* in)
{
    uint8_t signature[8];
    if (std::fread(signature, 1, sizeof signature, in) != sizeof signature)
        return;
    bool first = true;
    uint32_t min_w = 0, min_h = 0;
    bool palette_kinds_only = true;
    bool in_image = false;
    frame_header frame;
    std::vector<uint8_t> data;
    for (;;) {
        uint8_t head[8];
        if (std::fread(head, 1, sizeof head, in) != sizeof head)
            break;
        const uint32_t length = be_read32(head);
        const uint32_t type = be_read32(head + 4);
        if (type == type_ihdr) {
            if (in_image)
                frame_account(input, frame, first, min_w, min_h, palette_kinds_only);
            if (!read_data(in, length, data))
                break;
            in_image = data.size() == ihdr_layout::length;
            if (in_image) {
                frame = frame_header{be_read32(&data[ihdr_layout::width]), be_read32(&data[ihdr_layout::height]),
                                     data[ihdr_layout::bit_depth], data[ihdr_layout::colour_type],
                                     data[ihdr_layout::interlace], 0};
            }
        } else if (any_kind::is_text(type) || any_kind::is_colour_space(type)) {
            if (!read_data(in, length, data))
                break;
            try {
                metadata_keep(input, type, data);
            } catch (const std::bad_alloc&) {
                input.out_of_memory = true;
                break;
            }
        } else {
            if (type == type_idat && in_image)
                frame.idat_bytes += length;
            if (type == type_iend && in_image) {
                frame_account(input, frame, first, min_w, min_h, palette_kinds_only);
                in_image = false;
            }
            if (type == type_mend || !skip(in, length))
                break;
        }
    }
    input.sizes_differ = !first && (min_w != input.canvas_width || min_h != input.canvas_height);
    // Palette and grey frames of one size stay palette frames; anything else
    // goes on RGB, where frames of different palettes or sizes lose nothing.
    input.rgb = !palette_kinds_only || input.sizes_differ;
}

}  // namespace

int any_input_scan(any_input& input, std::FILE* in)
{
    const long start = std::ftell(in);
    if (start < 0) {
        io_error();
        return -1;
    }
    scan_walk(input, in);
    std::clearerr(in);
    if (std::fseek(in, start, SEEK_SET) != 0) {
        io_error();
        return -1;
    }
    return 0;
}
