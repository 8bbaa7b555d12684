#include <algorithm>
#include <cstring>
#include <new>

#include <zlib.h>

#include "animpress/decode/any_chunk_kinds.h"
#include "animpress/decode/any_input.h"
#include "animpress/decode/frame_form.h"
#include "animpress/decode/rows_inflate.h"
#include "common/byte_order.h"
#include "common/chunk_stream.h"
#include "common/error_report.h"

namespace {

constexpr uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint32_t profile_vlc = 65;
constexpr uint8_t colour_indexed = 3;
constexpr uint64_t small_canvas = uint64_t(1) << 24;

// Appends one framed chunk (length, type, data, CRC) to a PNG datastream.
void png_append(std::vector<uint8_t>& png, uint32_t type, const uint8_t* data, size_t length)
{
    uint8_t field[8];
    be_write32(field, uint32_t(length));
    be_write32(field + 4, type);
    png.insert(png.end(), field, field + 8);
    uLong crc = crc32(0L, field + 4, 4);
    if (length != 0) {
        png.insert(png.end(), data, data + length);
        crc = crc32(crc, data, uInt(length));
    }
    be_write32(field, uint32_t(crc));
    png.insert(png.end(), field, field + 4);
}

int input_changed()
{
    // The two passes read different files: the input changed in between.
    error_message("The input file changed while it was read");
    return -1;
}

// What one image group holds, gathered into input.png as a PNG datastream of
// its critical chunks and tRNS in their order; other ancillary chunks stay out
// (the first pass took the text and colour-space chunks).
struct group_builder {
    group_builder(const any_input& in, any_group& g, bool palette_image) : input(in), group(g), indexed(palette_image)
    {
    }

    const any_input& input;
    any_group& group;
    bool indexed;
    bool palette_in = false;
    bool idat_seen = false;

    // A palette image must bring a PLTE before its data; an empty one asks
    // for the global palette (one with none at all is refused, as libmng
    // refuses it).
    int palette_ensure()
    {
        if (!indexed || palette_in)
            return 0;
        error_message("The PLTE chunk is missing");
        return -1;
    }

    int add(uint32_t type, const std::vector<uint8_t>& data)
    {
        if (type == type_plte) {
            const bool global = data.empty() && input.has_global_palette && !input.global_palette.empty();
            if (data.empty() && !global) {
                error_message("The PLTE chunk is missing");
                return -1;
            }
            const std::vector<uint8_t>& used = global ? input.global_palette : data;
            png_append(group.png, type, used.data(), used.size());
            group.plain = group.plain && indexed && !palette_in && !idat_seen;
            palette_in = true;
            group.palette = used;
            return 0;
        }
        if (type == any_kind::trns) {
            group.plain = false;
            if (palette_ensure() != 0)
                return -1;
            const std::vector<uint8_t>& used = data.empty() && input.has_global_trns ? input.global_trns : data;
            png_append(group.png, type, used.data(), used.size());
            return 0;
        }
        if (type == type_idat) {
            if (palette_ensure() != 0)
                return -1;
            png_append(group.png, type, data.data(), data.size());
            group.idat.insert(group.idat.end(), data.begin(), data.end());
            group.idat_bytes += data.size();
            idat_seen = true;
            return 0;
        }
        if (!any_kind::is_critical(type))
            return 0;
        if (type == type_ihdr || type == type_mhdr || type == type_mend || type == type_fram ||
            any_kind::is_construct(type) || any_kind::is_harmless_control(type)) {
            error_message("The IEND chunk is missing");
            return -1;
        }
        error_message("Unknown critical chunk detected");
        return -1;
    }
};

const any_place& place_of(const any_input& input, const any_group& group)
{
    static const any_place origin;
    return group.index < input.places.size() ? input.places[group.index] : origin;
}

// The part of `r` on the canvas, as [x0, x1) by [y0, y1).
struct canvas_span {
    uint32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
};

canvas_span on_canvas(const any_input& input, const any_rect& r)
{
    canvas_span s;
    s.x0 = uint32_t(std::clamp<int64_t>(r.left, 0, input.canvas_width));
    s.x1 = uint32_t(std::clamp<int64_t>(r.right, s.x0, input.canvas_width));
    s.y0 = uint32_t(std::clamp<int64_t>(r.top, 0, input.canvas_height));
    s.y1 = uint32_t(std::clamp<int64_t>(r.bottom, s.y0, input.canvas_height));
    return s;
}

// One sample of a row, of any depth.
uint32_t sample_at(const uint8_t* row, uint8_t depth, size_t i)
{
    if (depth == 16)
        return uint32_t(row[2 * i]) << 8 | row[2 * i + 1];
    if (depth == 8)
        return row[i];
    const size_t bit = i * depth;
    return (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
}

void sample_clear(uint8_t* row, uint8_t depth, size_t i)
{
    if (depth == 16)
        row[2 * i] = row[2 * i + 1] = 0;
    else if (depth == 8)
        row[i] = 0;
}

// Notes which pixels of the image are transparent in `opaque` (left empty
// when none is) and makes the image opaque, so that it converts as an opaque
// one: the player draws a transparent pixel as the picture below it, which
// canvas_compose keeps. A pixel between opaque and transparent would be a
// blend of the two, which no opaque frame shows exactly. 0, or -1 after a
// message.
int transparency_take(png_image& image, std::vector<uint8_t>& opaque)
{
    opaque.clear();
    const uint8_t type = image.colour_type, depth = image.bit_depth;
    const bool alpha_channel = type == 4 || type == 6;
    if (!alpha_channel && !image.has_trns)
        return 0;
    // A palette entry's alpha is 8 bits whatever the depth of the indices.
    const uint32_t max = type == 3 ? 255 : (1u << depth) - 1;
    const size_t samples = type == 0 || type == 3 ? 1 : type == 4 ? 2 : type == 2 ? 3 : 4;
    bool any = false;
    std::vector<uint8_t> mask(size_t(image.width) * image.height, 255);
    for (uint32_t y = 0; y < image.height; ++y) {
        uint8_t* row = image.samples.data() + size_t(y) * image.stride;
        for (uint32_t x = 0; x < image.width; ++x) {
            const size_t first = size_t(x) * samples;
            uint32_t alpha = max;
            if (alpha_channel) {
                alpha = sample_at(row, depth, first + samples - 1);
            } else if (type == 3) {
                alpha = image.palette_alpha[sample_at(row, depth, first)];
            } else {
                bool key = true;
                for (size_t k = 0; k < samples; ++k)
                    key = key && sample_at(row, depth, first + k) == image.key[k];
                alpha = key ? 0 : max;
            }
            if (alpha == max)
                continue;
            if (alpha != 0) {
                error_message("Only pixels that are fully opaque or fully transparent are supported");
                return -1;
            }
            any = true;
            mask[size_t(y) * image.width + x] = 0;
            // What lies under it is drawn instead; its colour must not be
            // refused for its depth.
            if (type != 3)
                for (size_t k = 0; k < samples; ++k)
                    sample_clear(row, depth, first + k);
            if (alpha_channel) {
                if (depth == 16)
                    row[2 * (first + samples - 1)] = row[2 * (first + samples - 1) + 1] = 0xFF;
                else
                    row[first + samples - 1] = 0xFF;
            }
        }
    }
    image.has_trns = false;
    image.palette_alpha.fill(255);
    if (any)
        opaque.swap(mask);
    return 0;
}

// The part of the canvas the image draws: its place within the FRAM clipping
// and the canvas.
canvas_span drawn_span(const any_input& input, const any_group& group)
{
    const any_place& place = place_of(input, group);
    any_rect drawn = place.clip;
    drawn.left = std::max<int64_t>(drawn.left, place.x);
    drawn.top = std::max<int64_t>(drawn.top, place.y);
    drawn.right = std::min<int64_t>(drawn.right, int64_t(place.x) + be_read32(group.ihdr.data() + ihdr_layout::width));
    drawn.bottom =
        std::min<int64_t>(drawn.bottom, int64_t(place.y) + be_read32(group.ihdr.data() + ihdr_layout::height));
    return on_canvas(input, drawn);
}

// An opaque image's pixels at their place in the frame image, on the thread
// that decoded it: what canvas_compose then adds in its turn is only the
// rest of the picture. 0, or -1 after a message.
int draw_ahead(const any_input& input, any_group& group, frame_image& image)
{
    const size_t canvas_row = size_t(input.canvas_width) * 3;
    const uint32_t width = be_read32(group.ihdr.data() + ihdr_layout::width);
    const uint32_t height = be_read32(group.ihdr.data() + ihdr_layout::height);
    if (group.frame.size() != size_t(width) * height * 3) {
        internal_error(255);
        return -1;
    }
    image.pixels.resize(canvas_row * input.canvas_height);
    const any_place& place = place_of(input, group);
    const canvas_span s = drawn_span(input, group);
    for (uint32_t y = s.y0; y < s.y1; ++y) {
        const size_t fy = size_t(int64_t(y) - place.y);
        const size_t fx = size_t(int64_t(s.x0) - place.x);
        std::memcpy(image.pixels.data() + size_t(y) * canvas_row + size_t(s.x0) * 3,
                    group.frame.data() + (fy * width + fx) * 3, size_t(s.x1 - s.x0) * 3);
    }
    group.drawn_ahead = true;
    return 0;
}

// The image laid over the picture as the player draws it: first the framing
// mode's clearing to the background, then the image at its place, within the
// FRAM clipping and the canvas, its transparent pixels leaving the picture
// below. Before the first image the canvas is the background. The canvas
// kept (input.shown) lacks the pixels of an image that the next one draws
// over wholly (any_place::overdrawn).
int canvas_compose(any_input& input, const any_group& group, frame_image& image)
{
    const size_t canvas_row = size_t(input.canvas_width) * 3;
    const std::array<uint8_t, 3> bg = input.background;
    auto fill = [&](const canvas_span& s) {
        for (uint32_t y = s.y0; y < s.y1; ++y) {
            uint8_t* p = input.shown.data() + size_t(y) * canvas_row + size_t(s.x0) * 3;
            for (uint32_t x = s.x0; x < s.x1; ++x, p += 3)
                std::memcpy(p, bg.data(), 3);
        }
    };
    if (input.shown.empty()) {
        try {
            input.shown.assign(canvas_row * input.canvas_height, 0);
        } catch (const std::bad_alloc&) {
            low_memory();
            return -1;
        }
        fill(on_canvas(input, any_rect{}));
    }
    const any_place& place = place_of(input, group);
    const canvas_span s = drawn_span(input, group);
    // The first pass found that this image draws over all the canvas lacks,
    // opaque: a file that reads otherwise now changed in between.
    const bool stale = input.stale_x0 < input.stale_x1 && input.stale_y0 < input.stale_y1;
    if (stale && (!group.drawn_ahead || input.stale_x0 < s.x0 || input.stale_x1 > s.x1 || input.stale_y0 < s.y0 ||
                  input.stale_y1 > s.y1))
        return input_changed();
    for (const any_rect& r : place.clears)
        fill(on_canvas(input, r));
    input.stale_x0 = input.stale_x1 = input.stale_y0 = input.stale_y1 = 0;
    if (group.drawn_ahead) {
        // The image is in place: the rest of the picture comes from the canvas.
        auto copy = [&](uint8_t* to_base, const uint8_t* from_base, uint32_t y, uint32_t x0, uint32_t x1) {
            const size_t at = size_t(y) * canvas_row + size_t(x0) * 3;
            std::memcpy(to_base + at, from_base + at, size_t(x1 - x0) * 3);
        };
        for (uint32_t y = 0; y < input.canvas_height; ++y) {
            if (y < s.y0 || y >= s.y1 || s.x0 == s.x1) {
                copy(image.pixels.data(), input.shown.data(), y, 0, input.canvas_width);
                continue;
            }
            copy(image.pixels.data(), input.shown.data(), y, 0, s.x0);
            copy(image.pixels.data(), input.shown.data(), y, s.x1, input.canvas_width);
        }
        if (place.overdrawn) {
            input.stale_x0 = s.x0;
            input.stale_x1 = s.x1;
            input.stale_y0 = s.y0;
            input.stale_y1 = s.y1;
        } else {
            for (uint32_t y = s.y0; y < s.y1; ++y)
                copy(input.shown.data(), image.pixels.data(), y, s.x0, s.x1);
        }
        return 0;
    }
    const uint32_t width = be_read32(group.ihdr.data() + ihdr_layout::width);
    const uint32_t height = be_read32(group.ihdr.data() + ihdr_layout::height);
    if (group.frame.size() != size_t(width) * height * 3) {
        internal_error(255);
        return -1;
    }
    const bool every_pixel = group.opaque.empty();
    for (uint32_t y = s.y0; y < s.y1; ++y) {
        const size_t fy = size_t(int64_t(y) - place.y);
        const size_t fx = size_t(int64_t(s.x0) - place.x);
        uint8_t* to = input.shown.data() + size_t(y) * canvas_row + size_t(s.x0) * 3;
        const uint8_t* from = group.frame.data() + (fy * width + fx) * 3;
        if (every_pixel) {
            std::memcpy(to, from, size_t(s.x1 - s.x0) * 3);
            continue;
        }
        const uint8_t* drawn_here = group.opaque.data() + fy * width + fx;
        for (uint32_t x = s.x0; x < s.x1; ++x, to += 3, from += 3, ++drawn_here)
            if (*drawn_here != 0)
                std::memcpy(to, from, 3);
    }
    try {
        image.pixels = input.shown;
    } catch (const std::bad_alloc&) {
        low_memory();
        return -1;
    }
    return 0;
}

// A frame as the strict reader takes it (8-bit RGB or palette in the form,
// not interlaced, no tRNS) is inflated as that reader inflates it, which is
// several times quicker than libspng: into `image` where it is of the canvas
// size and every frame is, else (frames laid over the picture before, which
// are all RGB) into the group's frame, of its own size, to be laid over the
// canvas. 0 with the pixels there; 1 (nothing said) when the frame is not of
// that form or its rows are filtered; -1 after a message.
int strict_form_read(const any_input& input, any_group& group, frame_image& image)
{
    const uint8_t* const ihdr = group.ihdr.data();
    const uint8_t colour = ihdr[ihdr_layout::colour_type];
    const bool form_colour = input.rgb ? colour == ihdr_layout::colour_rgb : colour == ihdr_layout::colour_palette;
    const uint32_t width = be_read32(ihdr + ihdr_layout::width), height = be_read32(ihdr + ihdr_layout::height);
    const bool laid = input.sizes_differ;
    // A frame the first pass did not count has data too short for its rows:
    // libspng gives the message.
    if (!group.counted || !group.plain || !form_colour || ihdr[ihdr_layout::bit_depth] != 8 ||
        ihdr[ihdr_layout::compression] != 0 || ihdr[ihdr_layout::filter] != 0 || ihdr[ihdr_layout::interlace] != 0 ||
        (!laid && (width != input.canvas_width || height != input.canvas_height)))
        return 1;
    const std::vector<uint8_t>& palette = group.palette;
    if (colour == ihdr_layout::colour_palette &&
        (palette.empty() || palette.size() % 3 != 0 || palette.size() > plte_layout::max_length))
        return 1;  // libspng names what is wrong with it
    const uint32_t pixel_size = input.rgb ? 3 : 1;
    if (uint64_t(width) * pixel_size > UINT32_MAX)
        return 1;
    // A laid frame as wide as the canvas at its top left, unclipped, is the
    // top rows of the picture as it inflates (a recorder's frames after a
    // first one of another size): the rest of the picture is added in its turn.
    const any_place& place = place_of(input, group);
    const bool top_rows = laid && place.x == 0 && place.y == 0 && width == input.canvas_width &&
                          height <= input.canvas_height && place.clip.left <= 0 && place.clip.top <= 0 &&
                          place.clip.right >= int64_t(width) && place.clip.bottom >= int64_t(height);
    const int inflated = rows_inflate_unfiltered(group.idat, width * pixel_size, height,
                                                 laid && !top_rows ? group.frame : image.pixels);
    if (inflated != 0)
        return inflated;
    if (top_rows) {
        image.pixels.resize(size_t(input.canvas_width) * pixel_size * input.canvas_height);
        group.drawn_ahead = true;
    }
    if (input.rgb)
        image.palette.clear();
    else
        image.palette = palette;
    image.pixel_size = pixel_size;
    image.row_bytes = input.canvas_width * pixel_size;
    image.palette_size = uint32_t(image.palette.size());
    return 0;
}

// A DEFI of object 0 that only places the next image: the player shows such
// an image once, at that place, and keeps nothing of it.
bool defi_places_object_0(const std::vector<uint8_t>& data)
{
    if (data.size() != 2 && data.size() != 3 && data.size() != defi_layout::length_short &&
        data.size() != defi_layout::length_located)
        return false;
    return be_read16(&data[defi_layout::object_id]) == 0 && (data.size() < 3 || data[defi_layout::do_not_show] == 0);
}

}  // namespace

int any_mhdr_normalise(any_input& input, const uint8_t* data, uint32_t length,
                       std::array<uint8_t, mhdr_layout::length>& mhdr)
{
    if (length != mhdr_layout::length) {
        error_message("Invalid size of the MHDR chunk");
        return -1;
    }
    if (input.out_of_memory) {
        low_memory();
        return -1;
    }
    if (input.colour_spaces_differ) {
        error_message("Only frames of one color space are supported");
        return -1;
    }
    if (input.deep_managed) {
        error_message("Only 8 bit frames are supported under gAMA and cHRM");
        return -1;
    }
    std::copy(data, data + length, mhdr.begin());
    if (input.frames != 0) {
        // The canvas holds every frame, and is no larger than the frames
        // together cover (or than a small canvas of 16 M pixels): each frame
        // counted has the data to fill itself, so a few forged headers of
        // long and tall frames cannot reserve a huge canvas between them.
        const uint64_t pixels = uint64_t(input.canvas_width) * input.canvas_height;
        const uint64_t bytes = pixels * (input.rgb ? 3 : 1);
        if (bytes > UINT32_MAX || pixels > std::max(input.frame_pixels, small_canvas)) {
            error_message("The frame size is too large");
            return -1;
        }
        be_write32(mhdr.data() + mhdr_layout::frame_width, input.canvas_width);
        be_write32(mhdr.data() + mhdr_layout::frame_height, input.canvas_height);
    }
    be_write32(mhdr.data() + mhdr_layout::simplicity, profile_vlc);
    input.header_seen = true;
    return 0;
}

int any_top_chunk(any_input& input, uint32_t type, const std::vector<uint8_t>& data)
{
    if (type == type_plte) {
        if (data.size() % 3 != 0 || data.size() > plte_layout::max_length) {
            error_message("Invalid palette size");
            return -1;
        }
        try {
            input.global_palette = data;
        } catch (const std::bad_alloc&) {
            low_memory();
            return -1;
        }
        input.has_global_palette = true;
        return 0;
    }
    if (type == any_kind::trns) {
        try {
            input.global_trns = data;
        } catch (const std::bad_alloc&) {
            low_memory();
            return -1;
        }
        input.has_global_trns = true;
        return 0;
    }
    if (!any_kind::is_critical(type) || any_kind::is_harmless_control(type))
        return 0;
    if (type == any_kind::defi && defi_places_object_0(data))
        return 0;  // the first pass took its place for the image after it
    if (any_kind::is_jng(type)) {
        error_message("Only PNG frames are supported (JNG images are lossy)");
        return -1;
    }
    if (any_kind::is_construct(type)) {
        error_message("Only plain frame sequences are supported (no objects, delta images or loops)");
        return -1;
    }
    if (type == type_idat || type == type_iend) {
        error_message("The IHDR chunk is missing");
        return -1;
    }
    error_message("Unknown critical chunk detected");
    return -1;
}

int any_group_read(any_input& input, any_group& group, std::FILE* in, const uint8_t* ihdr, uint32_t length)
{
    if (!input.header_seen) {
        error_message("The MHDR chunk is missing");
        return -1;
    }
    if (length != ihdr_layout::length) {
        error_message("Invalid size of the IHDR chunk");
        return -1;
    }
    std::copy(ihdr, ihdr + length, group.ihdr.begin());
    group.png.assign(png_signature, png_signature + sizeof png_signature);
    png_append(group.png, type_ihdr, ihdr, length);
    group.idat.clear();
    group.idat_bytes = 0;
    group.plain = true;
    group.palette.clear();
    group_builder builder(input, group, ihdr[ihdr_layout::colour_type] == colour_indexed);
    for (;;) {
        uint32_t type = 0;
        if (chunk_read(in, input.chunk, type) != 0)
            return -1;
        if (type == type_iend)
            break;
        if (builder.add(type, input.chunk) != 0)
            return -1;
    }
    if (!builder.idat_seen) {
        error_message("The IDAT chunk is missing");
        return -1;
    }
    png_append(group.png, type_iend, nullptr, 0);
    // Counted here, in file order, whatever thread decodes it: a frame that
    // fails ends the run.
    group.counted = input.frames_read < input.frames;
    group.index = input.frames_read;
    ++input.frames_read;
    return 0;
}

namespace {

int group_decode(const any_input& input, any_group& group, frame_image& image)
{
    // Frames laid over the picture before are laid by any_group_finish, in
    // their turn (1).
    const bool compose = input.sizes_differ;
    group.opaque.clear();
    group.drawn_ahead = false;
    switch (strict_form_read(input, group, image)) {
    case 0:
        if (compose && !group.drawn_ahead && draw_ahead(input, group, image) != 0)
            return -1;
        return compose ? 1 : 0;
    case -1:
        return -1;
    default:
        break;  // not in the strict form, or its rows are filtered: libspng decodes it
    }

    png_image& decoded = group.decoded;
    if (png_image_decode(group.png, group.idat_bytes, decoded) != 0)
        return -1;
    const bool whole = !compose && decoded.width == input.canvas_width && decoded.height == input.canvas_height;
    const bool rgb_kind = decoded.colour_type == 2 || decoded.colour_type == 6;
    if (!group.counted || (!compose && (decoded.width > input.canvas_width || decoded.height > input.canvas_height)) ||
        (!input.rgb && (!whole || rgb_kind)))
        return input_changed();
    if (compose && transparency_take(decoded, group.opaque) != 0)
        return -1;

    std::vector<uint8_t> palette;
    if (frame_form_convert(decoded, input.rgb, whole ? image.pixels : group.frame,
                           input.rgb ? palette : image.palette) != 0)
        return -1;
    if (input.rgb)
        image.palette.clear();
    image.pixel_size = input.rgb ? 3 : 1;
    image.row_bytes = input.canvas_width * image.pixel_size;
    image.palette_size = uint32_t(image.palette.size());
    if (compose && group.opaque.empty() && draw_ahead(input, group, image) != 0)
        return -1;
    return whole ? 0 : 1;
}

int frame_read(any_input& input, frame_image& image, std::FILE* in, const uint8_t* ihdr, uint32_t length)
{
    any_group& group = input.group;
    if (any_group_read(input, group, in, ihdr, length) != 0)
        return -1;
    const int decoded = group_decode(input, group, image);
    if (decoded == 1)
        return any_group_finish(input, group, image);
    return decoded;
}

}  // namespace

int any_group_decode(const any_input& input, any_group& group, frame_image& image)
{
    try {
        return group_decode(input, group, image);
    } catch (const std::bad_alloc&) {
        low_memory();
        return -1;
    }
}

int any_group_finish(any_input& input, any_group& group, frame_image& image)
{
    try {
        return canvas_compose(input, group, image);
    } catch (const std::bad_alloc&) {
        low_memory();
        return -1;
    }
}

int any_frame_read(any_input& input, frame_image& image, std::FILE* in, const uint8_t* ihdr, uint32_t length)
{
    // Every buffer here follows the file's data, but any may still not be had.
    try {
        return frame_read(input, image, in, ihdr, length);
    } catch (const std::bad_alloc&) {
        low_memory();
        return -1;
    }
}

int any_metadata_write(const any_input& input, std::FILE* out, uint64_t& written)
{
    for (const any_chunk& c : input.metadata)
        if (chunk_write(out, written, c.type, c.data) != 0)
            return -1;
    return 0;
}
