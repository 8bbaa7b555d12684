/*
 * Builds the first frame in two steps, with the deflating left to run between them.
 * key_frame_prepare reads the encoder state, fills the plan's headers and palette, and leaves the
 * uncompressed rows in frame.replacement_rows. key_frame_finish needs only the frame: it takes the
 * zlib stream from frame.replacement and completes the plan with it.
 */
#include "animpress/encode/key_frame.h"

#include <new>
#include <utility>

#include "animpress/encode/rows_compress.h"
#include "common/byte_order.h"
#include "common/chunk_layouts.h"
#include "common/error_report.h"
#include "common/type_codes.h"

int key_frame_prepare(encoder_state& state, deferred_frame& frame)
{
    frame = deferred_frame{};
    frame.kind = deferred_frame::form::key;
    deflate_settings_take(frame.settings, state);
    frame_plan& plan = frame.plan;
    plan.key = true;
    // The no-change deltas of repeat_merge.cpp name the same object id, 1.
    be_write16(plan.defi + defi_layout::object_id, 1);
    plan.defi[defi_layout::do_not_show] = 0;
    plan.defi[defi_layout::concrete] = 1;
    plan.defi_length = defi_layout::length_short;
    // Unsigned subtraction negates modulo 2^32 without signed overflow: a pos_x of 3 is stored as
    // 0xFFFFFFFD, which is -3.
    if (state.pos_x != 0 || state.pos_y != 0) {
        // The object stands so that the first window falls on the frame's corner.
        be_write32(plan.defi + defi_layout::x_location, 0u - uint32_t(state.pos_x));
        be_write32(plan.defi + defi_layout::y_location, 0u - uint32_t(state.pos_y));
        plan.defi_length = defi_layout::length_located;
    }

    // frame_place has checked that both sides fit PNG's 31 bits.
    const uint32_t canvas_w = uint32_t(int64_t(state.width) + state.extent_x);
    const uint32_t canvas_h = uint32_t(int64_t(state.height) + state.extent_y);
    be_write32(plan.ihdr + ihdr_layout::width, canvas_w);
    be_write32(plan.ihdr + ihdr_layout::height, canvas_h);
    // rows_pack takes its depth from packed_depth too, so the header and the packed rows agree.
    plan.ihdr[ihdr_layout::bit_depth] = uint8_t(packed_depth(state));
    plan.ihdr[ihdr_layout::colour_type] =
        state.pixel_size == 1 ? ihdr_layout::colour_palette : ihdr_layout::colour_rgb;

    // palette_size counts bytes, three per entry: 48 bytes make 16 entries.
    if (state.palette_size != 0) {
        plan.palette_type = type_plte;
        try {
            plan.palette.assign(state.palette.begin(), state.palette.begin() + state.palette_size);
        } catch (const std::bad_alloc&) {
            low_memory();
            return -1;
        }
    }
    // From here on the player holds exactly this palette.
    state.player_palette = state.palette;
    state.player_entries = state.palette_size / 3;

    frame.box_width = canvas_w;
    frame.box_height = canvas_h;
    return rows_pack(state, frame.replacement_rows, state.canvas.data(), state.stride, 0, 0, canvas_w, canvas_h);
}

int key_frame_finish(deferred_frame& frame)
{
    if (frame.replacement.size() > 0x7FFFFFFFu) {
        // A PNG chunk cannot hold more; the canvas would need to be split.
        error_message("The frame size is too large");
        return -1;
    }
    // The stream is moved, not copied, so a frame can be finished only once.
    frame.plan.idat = std::move(frame.replacement);
    frame.plan.has_idat = true;
    return 0;
}
