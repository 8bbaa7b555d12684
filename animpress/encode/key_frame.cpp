#include "animpress/encode/key_frame.h"

#include "animpress/encode/rows_compress.h"
#include "common/byte_order.h"
#include "common/chunk_layouts.h"
#include "common/chunk_stream.h"
#include "common/error_report.h"
#include "common/type_codes.h"

int key_frame_write(encoder_state& state, std::FILE* out, uint64_t& written)
{
    uint8_t defi[defi_layout::length_located] = {};
    be_write16(defi + defi_layout::object_id, 1);
    defi[defi_layout::do_not_show] = 0;
    defi[defi_layout::concrete] = 1;
    uint32_t defi_length = defi_layout::length_short;
    if (state.pos_x != 0 || state.pos_y != 0) {
        // The object stands so that the first window falls on the frame's corner.
        be_write32(defi + defi_layout::x_location, 0u - uint32_t(state.pos_x));
        be_write32(defi + defi_layout::y_location, 0u - uint32_t(state.pos_y));
        defi_length = defi_layout::length_located;
    }
    if (chunk_write(out, written, type_defi, defi, defi_length) != 0)
        return -1;

    // frame_place has checked that both sides fit PNG's 31 bits.
    const uint32_t canvas_w = uint32_t(int64_t(state.width) + state.extent_x);
    const uint32_t canvas_h = uint32_t(int64_t(state.height) + state.extent_y);
    uint8_t ihdr[ihdr_layout::length] = {};
    be_write32(ihdr + ihdr_layout::width, canvas_w);
    be_write32(ihdr + ihdr_layout::height, canvas_h);
    ihdr[ihdr_layout::bit_depth] = 8;
    ihdr[ihdr_layout::colour_type] = state.pixel_size == 1 ? ihdr_layout::colour_palette : ihdr_layout::colour_rgb;
    if (chunk_write(out, written, type_ihdr, ihdr, ihdr_layout::length) != 0)
        return -1;

    if (state.palette_size != 0) {
        if (chunk_write(out, written, type_plte, state.palette.data(), state.palette_size) != 0)
            return -1;
    }
    // From here on the player holds exactly this palette.
    state.player_palette = state.palette;
    state.player_entries = state.palette_size / 3;

    std::vector<uint8_t> idat;
    if (rows_compress(state, idat, state.canvas.data(), state.stride, 0, 0, canvas_w, canvas_h) != 0)
        return -1;
    if (idat.size() > 0x7FFFFFFFu) {
        // A PNG chunk cannot hold more; the canvas would need to be split.
        error_message("The frame size is too large");
        return -1;
    }
    if (chunk_write(out, written, type_idat, idat.data(), uint32_t(idat.size())) != 0)
        return -1;
    idat = {};
    return chunk_write(out, written, type_iend, nullptr, 0);
}
