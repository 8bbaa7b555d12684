#include "animpress/scroll/analysis_pass.h"

#include <algorithm>
#include <cstdint>

#include "animpress/decode/frame_decode.h"
#include "animpress/scroll/shift_search.h"
#include "common/chunk_stream.h"
#include "common/error_report.h"
#include "common/type_codes.h"

namespace {

// False once the view has wandered so far that the canvas holding every frame
// would be 2^31 or more pixels wide or tall.
bool track_view(analysis_state& state, int32_t dx, int32_t dy)
{
    state.sum_x += dx;
    state.sum_y += dy;
    state.min_x = std::min(state.min_x, state.sum_x);
    state.max_x = std::max(state.max_x, state.sum_x);
    state.min_y = std::min(state.min_y, state.sum_y);
    state.max_y = std::max(state.max_y, state.sum_y);
    return state.max_x - state.min_x <= INT32_MAX && state.max_y - state.min_y <= INT32_MAX;
}

}  // namespace

int analyze_frame(const run_options& options, std::FILE* in, scroll_plan& plan, analysis_state& state,
                  const uint8_t* ihdr, uint32_t length)
{
    frame_image& image = state.image;
    const int decoded = state.any != nullptr ? any_frame_read(*state.any, image, in, ihdr, length)
                                             : frame_decode(image, in, ihdr, length);
    if (decoded != 0)
        return -1;

    // The newest frame becomes current, the current one previous; the older
    // previous frame goes.
    state.previous = std::move(state.current);
    state.previous_pixel_size = state.current_pixel_size;
    state.current = std::move(image.pixels);
    state.current_pixel_size = image.pixel_size;
    image.pixels = {};

    int32_t dx = 0;
    int32_t dy = 0;
    // Frames of different pixel sizes (a palette frame after an RGB one) are not
    // compared: read with one frame's row length, the other would be misread or
    // overrun. Such a frame, like the first, gets (0, 0).
    const uint64_t frame_bytes = uint64_t(image.height) * image.row_bytes;
    if (state.previous_pixel_size != 0 && state.previous_pixel_size == state.current_pixel_size &&
        state.previous.size() >= frame_bytes && state.current.size() >= frame_bytes)
        shift_search(options, dx, dy, image.width, image.height, state.previous.data(), state.current.data(),
                     image.pixel_size, image.row_bytes);

    if (!track_view(state, dx, dy)) {
        low_memory();
        return -1;
    }
    if (plan_append(plan, dx, dy) != 0)
        return -1;

    // Palette frames are compared by their index bytes; the palette is not needed.
    image.palette = {};
    image.palette_size = 0;
    return 0;
}

int analyze_file(const run_options& options, std::FILE* in, scroll_plan& plan)
{
    any_input any;
    if (options.any && any_input_scan(any, in) != 0)
        return -1;
    if (signature_read(in) != 0)
        return -1;
    analysis_state state;
    if (options.any)
        state.any = &any;
    plan = scroll_plan{};
    int frames = 0;

    std::vector<uint8_t> data;
    uint32_t type = 0;
    for (;;) {
        if (chunk_read(in, data, type) != 0)
            return -1;
        const uint32_t length = uint32_t(data.size());
        if (type == type_ihdr) {
            if (analyze_frame(options, in, plan, state, data.data(), length) != 0)
                return -1;
            ++frames;
            std::printf("frame %d   \r", frames);
            std::fflush(stdout);
        } else if (type == type_mhdr) {
            std::array<uint8_t, mhdr_layout::length> mhdr{};
            if (options.any && any_mhdr_normalise(any, data.data(), length, mhdr) != 0)
                return -1;
            if (options.any ? mhdr_check(state.image, mhdr.data(), uint32_t(mhdr.size()))
                            : mhdr_check(state.image, data.data(), length))
                return -1;
        } else if (options.any && type != type_fram && type != type_mend) {
            if (any_top_chunk(any, type, data) != 0)
                return -1;
        } else if (type != type_fram && type != type_mend) {
            error_message("Unknow chunk detected");
            return -1;
        }
        data = {};
        if (type == type_mend)
            break;
    }

    state.previous = {};
    state.current = {};
    plan_extents(plan);
    std::printf("frame %d    \n", frames);
    if (plan.extent_x != 0 || plan.extent_y != 0)
        std::printf("pos %dx%d scroll %dx%d\n", plan.pos_x, plan.pos_y, plan.extent_x, plan.extent_y);
    else
        std::printf("no scroll\n");
    return 0;
}
