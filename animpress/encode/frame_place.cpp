#include "animpress/encode/frame_place.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "animpress/decode/frame_decode.h"
#include "animpress/encode/box_dictionary.h"
#include "animpress/encode/dictionary_scroll.h"
#include "animpress/encode/canvas_model.h"
#include "animpress/encode/delta_frame.h"
#include "animpress/encode/frame_pipeline.h"
#include "animpress/encode/key_frame.h"
#include "animpress/encode/plan_ahead.h"
#include "common/byte_order.h"
#include "common/chunk_layouts.h"
#include "common/chunk_stream.h"
#include "common/error_report.h"
#include "common/memory_size.h"
#include "common/type_codes.h"

namespace {

constexpr uint32_t simplicity_profile = 0x267;  // valid, simple + complex MNG, Delta-PNG, bits 7-9, object buffers
constexpr int64_t png_side_max = 0x7FFFFFFF;

// Canvas sides and byte size, refusing what PNG cannot hold or size_t cannot count.
bool canvas_geometry(const encoder_state& state, uint32_t pixel_size, size_t& stride, size_t& rows)
{
    const int64_t canvas_w = int64_t(state.width) + state.extent_x;
    const int64_t canvas_h = int64_t(state.height) + state.extent_y;
    if (canvas_w > png_side_max || canvas_h > png_side_max || canvas_w < 0 || canvas_h < 0)
        return false;
    constexpr size_t size_max = std::numeric_limits<size_t>::max();
    if (size_t(canvas_w) > size_max / pixel_size)
        return false;
    stride = size_t(canvas_w) * pixel_size;
    rows = size_t(canvas_h);
    return rows == 0 || stride <= size_max / rows;
}

// The palette is copied into 768 bytes and read in whole entries.
bool palette_size_valid(uint32_t palette_size)
{
    return palette_size <= plte_layout::max_length && palette_size % 3 == 0;
}

// A window outside the canvas would make every later copy and comparison run
// off the canvas buffer; the scroll plan never produces one.
bool window_inside(const encoder_state& state, int64_t x, int64_t y)
{
    return x >= 0 && y >= 0 && x <= state.extent_x && y <= state.extent_y;
}

// Where every placed frame goes, with threads or without: to the pipeline,
// which deflates it while later frames are placed and writes it in its turn;
// else deflated here and written (or, under -z, handed to the repeat merging)
// now, by the same step the pipeline takes. A frame planned ahead
// (plan_ahead) is kept where state.placed says, to be handed on later.
int frame_hand_on(encoder_state& state, std::FILE* out, uint64_t& written, deferred_frame&& frame)
{
    frame.merging = state.merge.active;
    if (state.placed != nullptr) {
        *state.placed = std::move(frame);
        return 0;
    }
    if (state.pipeline != nullptr)
        return state.pipeline->frame_take(std::move(frame));
    deferred_deflate(frame);
    return deferred_frame_write(state.merge, out, written, frame);
}

// Under -z the look at the input found every index below palette_entries;
// the object's bit depth and palette are sized by it, so an index beyond
// would be lost (the input changed between the two readings).
bool indices_within(const encoder_state& state, const uint8_t* pixels, size_t row_step)
{
    // The largest index of each row, in a loop without an early way out,
    // which the compiler turns into vector code: every frame passes here.
    for (uint32_t y = 0; y < state.height; ++y) {
        const uint8_t* row = pixels + size_t(y) * row_step;
        uint8_t largest = 0;
        for (uint32_t x = 0; x < state.width; ++x)
            largest = std::max(largest, row[x]);
        if (largest >= state.palette_entries)
            return false;
    }
    return true;
}

int first_frame_place(encoder_state& state, std::FILE* out, uint64_t& written, uint32_t pixel_size,
                      const uint8_t* pixels, size_t row_step, const uint8_t* palette, uint32_t palette_size)
{
    if (pixel_size != 1 && pixel_size != 3) {
        error_message("Only the color type 2 and 3 are supported");
        return -1;
    }
    // A palette image without PLTE is no PNG a player could show.
    if (!palette_size_valid(palette_size) || (pixel_size == 1 && palette_size == 0)) {
        error_message("Invalid palette size");
        return -1;
    }
    size_t stride = 0;
    size_t rows = 0;
    if (!canvas_geometry(state, pixel_size, stride, rows)) {
        error_message("The frame size is too large");
        return -1;
    }
    if (!window_inside(state, state.pos_x, state.pos_y)) {
        internal_error(1279);
        return -1;
    }
    // A scroll plan that wandered far asks for a canvas the machine cannot
    // give: refused before the asking, as the kernel refuses it by default,
    // and not left to an overcommitting kernel that hands it out and kills
    // the process when the zeroing touches it.
    const uint64_t available = memory_size();
    if (available != 0 && stride * rows > available) {
        low_memory();
        return -1;
    }
    std::vector<uint8_t> canvas;
    try {
        canvas.assign(stride * rows, 0);
    } catch (const std::exception&) {
        low_memory();
        return -1;
    }
    state.pixel_size = pixel_size;
    state.stride = stride;
    state.first_frame_pending = 0;
    state.canvas = std::move(canvas);
    state.current_x = state.pos_x;
    state.current_y = state.pos_y;
    state.origin = size_t(state.pos_y) * stride + size_t(state.pos_x) * pixel_size;
    state.palette.fill(0);
    canvas_update(state, pixels, row_step, palette, palette_size);
    deferred_frame frame;
    if (key_frame_prepare(state, frame) != 0)
        return -1;
    dictionary_start(state);
    return frame_hand_on(state, out, written, std::move(frame));
}

}  // namespace

int mhdr_write(encoder_state& state, frame_image& image, std::FILE* out, uint64_t& written, const uint8_t* data,
               uint32_t length, const scroll_plan* plan)
{
    if (mhdr_check(image, data, length) != 0)
        return -1;
    if (signature_write(out, written) != 0)
        return -1;
    uint8_t mhdr[mhdr_layout::length] = {};
    be_write32(mhdr + mhdr_layout::frame_width, image.width);
    be_write32(mhdr + mhdr_layout::frame_height, image.height);
    be_write32(mhdr + mhdr_layout::ticks_per_second, image.ticks_per_second);
    be_write32(mhdr + mhdr_layout::simplicity, simplicity_profile);
    if (chunk_write(out, written, type_mhdr, mhdr, mhdr_layout::length) != 0)
        return -1;

    const int32_t level = state.level;
    const bool smallest = state.smallest;
    const bool merging = state.merge.active;
    const uint32_t index_depth = state.index_depth;
    const uint32_t palette_entries = state.palette_entries;
    const std::vector<bool>* repeats_later = state.dictionary.repeats_later;
    const std::vector<uint8_t>* run_palette = state.run_palette;
    frame_pipeline* const pipeline = state.pipeline;
    plan_ahead* const ahead = state.ahead;
    state = encoder_state{};
    state.pipeline = pipeline;
    state.ahead = ahead;
    state.dictionary.repeats_later = repeats_later;
    state.run_palette = run_palette;
    state.level = level;
    state.smallest = smallest;
    state.merge.active = merging;
    state.index_depth = index_depth;
    state.palette_entries = palette_entries;
    state.first_frame_pending = 1;
    state.width = image.width;
    state.height = image.height;
    if (plan) {
        state.pos_x = plan->pos_x;
        state.pos_y = plan->pos_y;
        state.extent_x = plan->extent_x;
        state.extent_y = plan->extent_y;
    }
    return 0;
}

int frame_place(encoder_state& state, std::FILE* out, uint64_t& written, uint32_t width, uint32_t height,
                uint32_t pixel_size, const uint8_t* pixels, size_t row_step, const uint8_t* palette,
                uint32_t palette_size, int32_t dx, int32_t dy)
{
    if (state.ahead != nullptr)
        return ahead_frame_place(state, width, height, pixel_size, pixels, row_step, palette, palette_size, dx, dy);
    return frame_place_in_turn(state, out, written, width, height, pixel_size, pixels, row_step, palette,
                               palette_size, dx, dy);
}

int frame_place_in_turn(encoder_state& state, std::FILE* out, uint64_t& written, uint32_t width, uint32_t height,
                        uint32_t pixel_size, const uint8_t* pixels, size_t row_step, const uint8_t* palette,
                        uint32_t palette_size, int32_t dx, int32_t dy)
{
    if (width != state.width) {
        internal_error(1264);
        return -1;
    }
    if (height != state.height) {
        internal_error(1269);
        return -1;
    }
    if (pixel_size == 1 && state.palette_entries != 0) {
        if (!indices_within(state, pixels, row_step)) {
            internal_error(1290);
            return -1;
        }
        // Entries no index reaches are not shown: the palette keeps only those used.
        palette_size = std::min(palette_size, state.palette_entries * 3);
    }
    if (state.first_frame_pending) {
        if (dx != 0 || dy != 0) {
            internal_error(1275);
            return -1;
        }
        return first_frame_place(state, out, written, pixel_size, pixels, row_step, palette, palette_size);
    }

    // Every comparison and copy below reads frame rows with the canvas's pixel size.
    if (pixel_size != state.pixel_size) {
        error_message("Only frames of one color type are supported");
        return -1;
    }
    if (!palette_size_valid(palette_size)) {
        error_message("Invalid palette size");
        return -1;
    }
    const int64_t next_x = int64_t(state.current_x) + dx;
    const int64_t next_y = int64_t(state.current_y) + dy;
    if (!window_inside(state, next_x, next_y)) {
        internal_error(1279);
        return -1;
    }
    state.current_x = int32_t(next_x);
    state.current_y = int32_t(next_y);
    state.origin = size_t(next_y) * state.stride + size_t(next_x) * state.pixel_size;
    deferred_frame frame;
    if (state.merge.active && state.dictionary.on) {
        if ((dx == 0 && dy == 0
                 ? dictionary_frame_plan(state, frame, pixels, row_step, palette, palette_size)
                 : dictionary_scroll_plan(state, frame, pixels, row_step, palette, palette_size, dx, dy)) != 0)
            return -1;
        standing_overlay_leave(state.dictionary.standing, frame.plan);
        rgb_standing_overlay_leave(state.dictionary.rgb_standing, frame.plan);
        return frame_hand_on(state, out, written, std::move(frame));
    }
    if (delta_frame_prepare(state, frame, pixels, row_step, palette, palette_size) != 0)
        return -1;
    standing_overlay_leave(state.dictionary.standing, frame.plan);
    rgb_standing_overlay_leave(state.dictionary.rgb_standing, frame.plan);
    frame.plan.dx = dx;
    frame.plan.dy = dy;
    // The frame's rows are its own from here: the canvas may move on before
    // they are deflated.
    delta_frame_commit(state, frame.plan, pixels, row_step, palette, palette_size);
    return frame_hand_on(state, out, written, std::move(frame));
}

