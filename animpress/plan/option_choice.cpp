#include "animpress/plan/option_choice.h"

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <vector>

#include "animpress/decode/any_input.h"
#include "animpress/decode/frame_decode.h"
#include "animpress/encode/colour_convert.h"
#include "animpress/plan/box_survey.h"
#include "animpress/scroll/shift_search.h"
#include "common/chunk_stream.h"
#include "common/error_report.h"
#include "common/type_codes.h"

namespace {

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// The frame's colour count, or 257 for more than the reduction can index.
uint32_t frame_colours(const frame_image& image, std::vector<uint8_t>& index_image)
{
    encoder_state blank;
    std::array<uint8_t, 768> working{};
    try {
        if (palette_reduce(blank, image.pixels.data(), image.width, image.height, image.row_bytes, working,
                           index_image) != 0)
            return 257;
    } catch (const std::bad_alloc&) {
        return 257;
    }
    // The reduction gives a frame's colours the slots from 0 up, so the
    // largest index is one less than the colour count.
    uint32_t colours = 0;
    for (const uint8_t i : index_image)
        colours = std::max(colours, uint32_t(i) + 1);
    return colours;
}

uint32_t index_bound(const frame_image& image)
{
    uint32_t bound = 0;
    for (uint32_t y = 0; y < image.height; ++y) {
        const uint8_t* row = image.pixels.data() + size_t(y) * image.row_bytes;
        for (uint32_t x = 0; x < image.width; ++x)
            bound = std::max(bound, uint32_t(row[x]) + 1);
    }
    return bound;
}

// The probe: does some displacement clearly beat (0, 0) between two frames?
bool frame_scrolls(const std::vector<uint8_t>& previous, const frame_image& image)
{
    const shift_outcome o = shift_evaluate(scroll_probe_range, scroll_probe_range, image.width, image.height,
                                           previous.data(), image.pixels.data(), image.pixel_size,
                                           image.row_bytes, 0);
    const uint64_t area = uint64_t(image.width) * image.height;
    return !o.rejected && (o.best_dx != 0 || o.best_dy != 0) && o.best > o.fix &&
           uint64_t(o.best - o.fix) * scroll_probe_share >= area;
}

uint32_t depth_for(uint32_t entries)
{
    return entries <= 2 ? 1 : entries <= 4 ? 2 : entries <= 16 ? 4 : 8;
}

}  // namespace

input_survey input_survey_take(std::FILE* in, bool any)
{
    // Failures here are the conversion's to report, with its own words.
    const error_report_silence quiet;
    input_survey survey;
    any_input tolerant;
    if (any && any_input_scan(tolerant, in) != 0)
        return survey;
    if (signature_read(in) != 0)
        return survey;
    frame_image image;
    std::vector<uint8_t> data;
    std::vector<uint8_t> index_image;
    std::vector<uint8_t> previous;  // the frame before, while the scroll probe looks
    uint32_t previous_size = 0;
    uint32_t frames = 0;
    for (;;) {
        uint32_t type = 0;
        if (chunk_read(in, data, type) != 0)
            return survey;
        const uint32_t length = uint32_t(data.size());
        if (type == type_mhdr) {
            std::array<uint8_t, mhdr_layout::length> mhdr{};
            if (any && any_mhdr_normalise(tolerant, data.data(), length, mhdr) != 0)
                return survey;
            if (any ? mhdr_check(image, mhdr.data(), uint32_t(mhdr.size())) != 0
                    : mhdr_check(image, data.data(), length) != 0)
                return survey;
        } else if (type == type_ihdr) {
            if ((any ? any_frame_read(tolerant, image, in, data.data(), length)
                     : frame_decode(image, in, data.data(), length)) != 0)
                return survey;
            const size_t bytes = size_t(image.height) * image.row_bytes;
            const bool comparable =
                previous_size == image.pixel_size && previous.size() == bytes && bytes == image.pixels.size();
            if (frames <= scroll_probe_frames && !survey.scrolls && comparable)
                survey.scrolls = frame_scrolls(previous, image);
            try {
                survey.change_keys.push_back(comparable ? change_key(previous.data(), image.pixels.data(),
                                                                     image.width, image.height,
                                                                     image.pixel_size, image.row_bytes)
                                                        : 0);
                previous = image.pixels;
            } catch (const std::bad_alloc&) {
                return survey;
            }
            previous_size = image.pixel_size;
            ++frames;
            if (image.pixel_size == 3) {
                ++survey.rgb_frames;
                const uint32_t colours = frame_colours(image, index_image);
                survey.rgb_colours = std::max(survey.rgb_colours, colours);
                survey.rgb_reducible = survey.rgb_reducible && colours <= 256;
            } else {
                ++survey.palette_frames;
                survey.index_bound = std::max(survey.index_bound, index_bound(image));
            }
        } else if (type == type_mend) {
            survey.readable = true;
            return survey;
        } else if (type != type_fram && (!any || any_top_chunk(tolerant, type, data) != 0)) {
            return survey;
        }
    }
}

void options_choose(run_options& options, const input_survey& survey)
{
    if (!options.smallest || !survey.readable)
        return;
    if (survey.scrolls && !options.scroll) {
        options.scroll = true;
        options.scroll_x = scroll_search_range;
        options.scroll_y = scroll_search_range;
    }
    // Stored boxes stand still on the frame; a scrolled canvas moves under them.
    if (!options.scroll)
        options.box_repeats_later = repeats_later(survey.change_keys);
    // Mixed colour types are refused by the conversion; nothing to choose.
    if (survey.rgb_frames != 0 && survey.palette_frames != 0)
        return;
    if (survey.rgb_frames != 0) {
        if (!survey.rgb_reducible)
            return;
        if (!options.reduce && !options.expand)
            options.reduce = true;
        if (!options.reduce)
            return;
        // Every frame reduces, so the canvas is a palette one and the slots
        // any frame takes stay below the largest colour count.
        options.palette_entries = std::max(survey.rgb_colours, 1u);
    } else if (survey.palette_frames != 0) {
        if (options.expand)
            return;
        options.palette_entries = std::max(survey.index_bound, 1u);
    } else {
        return;
    }
    options.index_depth = depth_for(options.palette_entries);
}

void options_choose_for(run_options& options, const std::string& from_file)
{
    if (!options.smallest)
        return;
    std::unique_ptr<std::FILE, file_closer> in(std::fopen(from_file.c_str(), "rb"));
    if (!in)
        return;
    options_choose(options, input_survey_take(in.get(), options.any));
}
