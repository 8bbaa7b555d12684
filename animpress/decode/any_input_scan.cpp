#include <algorithm>
#include <array>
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
    bool transparency = false;  // an alpha channel, or a tRNS that may make a pixel transparent
};

constexpr uint8_t colour_indexed_type = 3, colour_grey_alpha = 4, colour_rgb_alpha = 6;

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

// The colour-space chunks that apply to an image: its own, and for each kind
// it lacks the top-level one before it. The output holds one set for every
// frame, so an image whose set differs from the first image's (one without a
// gAMA where the others have one, say) cannot be shown as it was.
struct colour_spaces {
    std::vector<any_chunk> global;  // top-level chunks, latest of each kind
    std::vector<any_chunk> own;     // the current image's
    std::vector<any_chunk> first;   // the first image's set
    bool first_seen = false;

    static void put(std::vector<any_chunk>& set, uint32_t type, const std::vector<uint8_t>& data)
    {
        for (any_chunk& c : set)
            if (c.type == type) {
                c.data = data;
                return;
            }
        set.push_back({type, data});
    }

    std::vector<any_chunk> in_effect() const
    {
        std::vector<any_chunk> set = own;
        for (const any_chunk& g : global) {
            bool covered = false;
            for (const any_chunk& c : own)
                covered = covered || c.type == g.type;
            if (!covered)
                set.push_back(g);
        }
        std::sort(set.begin(), set.end(), [](const any_chunk& a, const any_chunk& b) { return a.type < b.type; });
        return set;
    }

    bool in_effect_has(uint32_t type) const
    {
        for (const std::vector<any_chunk>* set : {&own, &global})
            for (const any_chunk& c : *set)
                if (c.type == type)
                    return true;
        return false;
    }

    // At an image's end: false when its set is not the first image's.
    bool image_end()
    {
        std::vector<any_chunk> set = in_effect();
        own.clear();
        if (!first_seen) {
            first = std::move(set);
            first_seen = true;
            return true;
        }
        if (set.size() != first.size())
            return false;
        for (size_t i = 0; i < set.size(); ++i)
            if (set[i].type != first[i].type || set[i].data != first[i].data)
                return false;
        return true;
    }
};

int32_t be_read_signed(const uint8_t* p)
{
    return int32_t(be_read32(p));
}

// The framing state the FRAM chunks set, as the player keeps it: the mode and
// the clipping both for the current subframe and by default.
struct framing {
    uint8_t mode = 1;
    // The boundaries of the current subframe and the default ones, as libmng
    // keeps them: both 0 until a FRAM gives boundaries, and drawing is
    // clipped only where some FRAM did. A FRAM without boundaries goes back
    // to the default; relative ones add to the current subframe's (tried:
    // relative 2, 5, 1, 4 before any clipping clips to x 2 to 5, y 1 to 4;
    // relative 1, -1, 1, -1 after a subframe of 1, 7, 1, 5 clips to 2, 6, 2,
    // 4, and after one without boundaries clips everything away).
    any_rect current{0, 0, 0, 0};
    bool current_set = false;
    any_rect default_values{0, 0, 0, 0};
    bool default_set = false;
    any_rect clip;  // what the current subframe is drawn within
    std::vector<any_rect> clears;  // due before the next image

    void fram_take(const std::vector<uint8_t>& data)
    {
        if (!data.empty() && data[0] >= 1 && data[0] <= 4)
            mode = data[0];
        size_t at = 1;
        while (at < data.size() && data[at] != 0)  // the subframe name
            ++at;
        ++at;
        bool boundaries = false;
        // Change flags for the delay, the timeout, the clipping and the sync ids.
        if (at + 4 <= data.size()) {
            const uint8_t change_delay = data[at], change_timeout = data[at + 1], change_clip = data[at + 2];
            at += 4;
            if (change_delay != 0)
                at += 4;
            if (change_timeout != 0)
                at += 4;
            if (change_clip != 0 && at + 17 <= data.size()) {
                const bool relative = data[at] == 1;
                const int64_t l = be_read_signed(&data[at + 1]), r = be_read_signed(&data[at + 5]),
                              t = be_read_signed(&data[at + 9]), b = be_read_signed(&data[at + 13]);
                current = relative ? any_rect{current.left + l, current.top + t, current.right + r,
                                              current.bottom + b}
                                   : any_rect{l, t, r, b};
                current_set = true;
                boundaries = true;
                if (change_clip == 2) {
                    default_values = current;
                    default_set = true;
                }
            }
        }
        if (!boundaries) {
            current = default_values;
            current_set = default_set;
        }
        clip = current_set ? current : any_rect{};
        // Mode 4 clears the picture to the background as each subframe starts.
        if (mode == 4)
            clears.push_back(clip);
    }

    any_place image_place(int32_t x, int32_t y)
    {
        any_place place{x, y, clip, std::move(clears)};
        clears = {};
        // Mode 3 clears it before every image.
        if (mode == 3)
            place.clears.push_back(clip);
        return place;
    }
};

// A frame counts towards the canvas only if its data could fill it: an image
// whose IDAT is too small for its rows is refused when it is read, and must not
// make every other frame's canvas large before that.
void frame_account(any_input& input, const frame_header& f, int64_t& extent_w, int64_t& extent_h,
                   uint32_t& largest_w, uint32_t& largest_h, bool& palette_kinds_only, bool& transparency)
{
    const uint64_t inflated = png_inflated_size(f.width, f.height, f.depth, f.colour_type, f.interlace);
    if (inflated == 0 || f.width == 0 || f.height == 0 ||
        inflated > deflate_max_ratio * f.idat_bytes + deflate_max_ratio)
        return;
    ++input.frames;
    input.frame_pixels += uint64_t(f.width) * f.height;
    const any_place& place = input.places.back();
    extent_w = std::max({extent_w, int64_t(place.x) + f.width, int64_t(f.width)});
    extent_h = std::max({extent_h, int64_t(place.y) + f.height, int64_t(f.height)});
    largest_w = std::max(largest_w, f.width);
    largest_h = std::max(largest_h, f.height);
    if (f.colour_type == 2 || f.colour_type == 6)
        palette_kinds_only = false;
    transparency = transparency || f.transparency || f.colour_type == colour_grey_alpha ||
                   f.colour_type == colour_rgb_alpha;
}

// Every image covers the whole canvas from its top left corner, unclipped.
bool frames_cover(const any_input& input, const std::vector<std::pair<uint32_t, uint32_t>>& sizes)
{
    for (size_t i = 0; i < sizes.size() && i < input.places.size(); ++i) {
        const any_place& p = input.places[i];
        if (p.x != 0 || p.y != 0 || sizes[i].first != input.canvas_width || sizes[i].second != input.canvas_height ||
            p.clip.left > 0 || p.clip.top > 0 || p.clip.right < int64_t(input.canvas_width) ||
            p.clip.bottom < int64_t(input.canvas_height))
            return false;
    }
    return true;
}

// The part of an image's place on the canvas that it draws: its rectangle
// within the FRAM clipping and the canvas, as [x0, x1) by [y0, y1).
std::array<int64_t, 4> drawn_area(const any_input& input, const any_place& p, std::pair<uint32_t, uint32_t> size)
{
    const int64_t x0 = std::clamp<int64_t>(std::max<int64_t>(p.clip.left, p.x), 0, input.canvas_width);
    const int64_t x1 = std::clamp<int64_t>(std::min<int64_t>(p.clip.right, int64_t(p.x) + size.first), x0,
                                           input.canvas_width);
    const int64_t y0 = std::clamp<int64_t>(std::max<int64_t>(p.clip.top, p.y), 0, input.canvas_height);
    const int64_t y1 = std::clamp<int64_t>(std::min<int64_t>(p.clip.bottom, int64_t(p.y) + size.second), y0,
                                           input.canvas_height);
    return {x0, x1, y0, y1};
}

// Frames laid one over the other keep the canvas of the picture so far; a
// frame that the next, opaque one draws over wholly need not go into it (a
// recorder's frames after a first one of another size, each over the last).
void overdrawn_mark(any_input& input, const std::vector<std::pair<uint32_t, uint32_t>>& sizes,
                    const std::vector<bool>& see_through)
{
    const size_t images = std::min({input.places.size(), sizes.size(), see_through.size()});
    for (size_t i = 0; i + 1 < images; ++i) {
        if (see_through[i + 1])
            continue;
        const std::array<int64_t, 4> here = drawn_area(input, input.places[i], sizes[i]);
        const std::array<int64_t, 4> next = drawn_area(input, input.places[i + 1], sizes[i + 1]);
        input.places[i].overdrawn = here[0] == here[1] || here[2] == here[3] ||
                                    (next[0] <= here[0] && next[1] >= here[1] && next[2] <= here[2] &&
                                     next[3] >= here[3]);
    }
}

void scan_walk(any_input& input, std::FILE* in)
{
    uint8_t signature[8];
    if (std::fread(signature, 1, sizeof signature, in) != sizeof signature)
        return;
    uint32_t mhdr_w = 0, mhdr_h = 0;
    int64_t extent_w = 0, extent_h = 0;  // where the frames reach, at their places
    uint32_t largest_w = 0, largest_h = 0;
    bool palette_kinds_only = true;
    bool transparency = false;
    bool in_image = false;
    frame_header frame;
    framing frames;
    colour_spaces spaces;
    int32_t defi_x = 0, defi_y = 0;
    std::vector<std::pair<uint32_t, uint32_t>> sizes;  // of every image, as places
    std::vector<bool> see_through;  // of every image: it may hold transparent pixels
    std::vector<uint8_t> data;
    auto image_end = [&] {
        frame_account(input, frame, extent_w, extent_h, largest_w, largest_h, palette_kinds_only, transparency);
        // libmng manages the colours of a frame under gAMA and cHRM at the
        // frame's depth: 16-bit samples of 8-bit values show a level or two
        // away from the same values in 8 bits (tried: 255, 0, 0 shows as
        // 255, 2, 0 from 16 bits and as 255, 0, 0 from 8), which the output
        // cannot hold.
        if (frame.depth == 16 && spaces.in_effect_has(any_kind::gama) && spaces.in_effect_has(any_kind::chrm))
            input.deep_managed = true;
        if (!spaces.image_end())
            input.colour_spaces_differ = true;
        if (!see_through.empty())
            see_through.back() = frame.transparency || frame.colour_type == colour_grey_alpha ||
                                 frame.colour_type == colour_rgb_alpha;
        in_image = false;
    };
    for (;;) {
        uint8_t head[8];
        if (std::fread(head, 1, sizeof head, in) != sizeof head)
            break;
        const uint32_t length = be_read32(head);
        const uint32_t type = be_read32(head + 4);
        if (type == type_ihdr) {
            if (in_image)
                image_end();
            if (!read_data(in, length, data))
                break;
            in_image = data.size() == ihdr_layout::length;
            if (in_image) {
                frame = frame_header{be_read32(&data[ihdr_layout::width]), be_read32(&data[ihdr_layout::height]),
                                     data[ihdr_layout::bit_depth], data[ihdr_layout::colour_type],
                                     data[ihdr_layout::interlace], 0, false};
            }
            // Images of object 0 are shown where the last DEFI placed it (the
            // place stays for the images after it, as libmng shows them).
            input.places.push_back(frames.image_place(defi_x, defi_y));
            sizes.push_back({in_image ? frame.width : 0, in_image ? frame.height : 0});
            see_through.push_back(true);  // until its end says otherwise
        } else if (any_kind::is_text(type) || any_kind::is_colour_space(type)) {
            if (!read_data(in, length, data))
                break;
            if (any_kind::is_colour_space(type))
                colour_spaces::put(in_image ? spaces.own : spaces.global, type, data);
            metadata_keep(input, type, data);
        } else if (type == type_mhdr || type == type_fram || type == any_kind::back || type == any_kind::defi ||
                   (type == any_kind::trns && in_image)) {
            if (!read_data(in, length, data))
                break;
            if (type == type_mhdr && data.size() == mhdr_layout::length) {
                mhdr_w = be_read32(&data[mhdr_layout::frame_width]);
                mhdr_h = be_read32(&data[mhdr_layout::frame_height]);
            } else if (type == type_fram && !in_image) {
                frames.fram_take(data);
            } else if (type == any_kind::back && !in_image) {
                // libmng clears to BACK's colour only where BACK says it is
                // mandatory, and to black otherwise (tried: an advisory red
                // BACK clears to black); the canvas takes each sample's high byte.
                const bool mandatory = data.size() >= 7 && (data[6] & 1) != 0;
                input.background = mandatory ? std::array<uint8_t, 3>{data[0], data[2], data[4]}
                                             : std::array<uint8_t, 3>{};
            } else if (type == any_kind::defi && !in_image) {
                // A DEFI without a place puts the object at the top left.
                const bool located = data.size() >= defi_layout::length_located;
                defi_x = located ? be_read_signed(&data[defi_layout::x_location]) : 0;
                defi_y = located ? be_read_signed(&data[defi_layout::y_location]) : 0;
            } else if (type == any_kind::trns) {
                // An empty tRNS calls up the top-level one, which may hold anything.
                bool opaque = frame.colour_type == colour_indexed_type && !data.empty();
                for (uint8_t a : data)
                    opaque = opaque && a == 255;
                frame.transparency = frame.transparency || !opaque;
            }
        } else {
            if (type == type_idat && in_image)
                frame.idat_bytes += length;
            if (type == type_iend && in_image)
                image_end();
            if (type == type_mend || !skip(in, length))
                break;
        }
    }
    // The MHDR's canvas where every frame is no larger (libmng shows that
    // canvas, with the background where no frame lies, and cuts what a
    // frame's place puts past its edges); else the frames' extent, as for a
    // recorder whose MHDR is smaller than its frames.
    const bool mhdr_holds = mhdr_w >= largest_w && mhdr_h >= largest_h && mhdr_w != 0 && mhdr_h != 0;
    input.canvas_width = mhdr_holds ? mhdr_w : uint32_t(std::min<int64_t>(extent_w, UINT32_MAX));
    input.canvas_height = mhdr_holds ? mhdr_h : uint32_t(std::min<int64_t>(extent_h, UINT32_MAX));
    if (input.frames == 0)
        input.canvas_width = input.canvas_height = 0;
    input.sizes_differ = input.frames != 0 && (transparency || !frames_cover(input, sizes));
    if (input.sizes_differ)
        overdrawn_mark(input, sizes, see_through);
    // Palette and grey frames that each fill the canvas stay palette frames;
    // anything else goes on RGB, where frames of different palettes, places
    // and transparency lose nothing.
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
    try {
        scan_walk(input, in);
    } catch (const std::bad_alloc&) {
        input.out_of_memory = true;
    }
    std::clearerr(in);
    if (std::fseek(in, start, SEEK_SET) != 0) {
        io_error();
        return -1;
    }
    return 0;
}
