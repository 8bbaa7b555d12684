#include "animpress/encode/frame_write.h"

#include "common/byte_order.h"
#include "common/chunk_stream.h"
#include "common/type_codes.h"

namespace {

// FRAM with framing mode 0 (kept), no name, and an interframe delay for the
// images up to the next FRAM only; the default delay stays as it was.
constexpr uint32_t fram_delay_length = 10;
constexpr uint32_t fram_delay_field = 6;
constexpr uint8_t fram_change_next_subframe = 1;

int delay_fram_write(std::FILE* out, uint64_t& written, uint32_t delay_ticks)
{
    uint8_t fram[fram_delay_length] = {};
    fram[2] = fram_change_next_subframe;
    be_write32(fram + fram_delay_field, delay_ticks);
    return chunk_write(out, written, type_fram, fram, fram_delay_length);
}

// BACK: black, the image mandatory, object 1, not tiled.
constexpr uint8_t back_object1[10] = {0, 0, 0, 0, 0, 0, 2, 0, 1, 0};

int delay_write(std::FILE* out, uint64_t& written, const frame_plan& plan)
{
    if (plan.back_image && chunk_write(out, written, type_back, back_object1, sizeof back_object1) != 0)
        return -1;
    // The framing mode alone: the subframe it starts has the default delay.
    if (plan.framing_mode != 0 && chunk_write(out, written, type_fram, &plan.framing_mode, 1) != 0)
        return -1;
    // A frame of several layers opens with its delay-0 subframe, which ends
    // any delay before it as well.
    if (!plan.more_layers.empty())
        return delay_fram_write(out, written, 0);
    if (plan.end_delay && chunk_write(out, written, type_fram, nullptr, 0) != 0)
        return -1;
    if (plan.delay_ticks == 0)
        return 0;
    return delay_fram_write(out, written, plan.delay_ticks);
}

// MOVE (to an absolute place) and SHOW of one stored object.
int show_write(std::FILE* out, uint64_t& written, const frame_plan& plan)
{
    if (plan.move_object) {
        uint8_t move[move_layout::length] = {};
        be_write16(move + move_layout::first_id, plan.object_id);
        be_write16(move + move_layout::last_id, plan.object_id);
        move[move_layout::move_type] = move_layout::type_replace;
        be_write32(move + move_layout::x_location, uint32_t(plan.object_x));
        be_write32(move + move_layout::y_location, uint32_t(plan.object_y));
        if (chunk_write(out, written, type_move, move, move_layout::length) != 0)
            return -1;
    }
    uint8_t show[2] = {};
    be_write16(show, plan.object_id);
    return chunk_write(out, written, type_show, show, 2);
}

// One layer's chunks, without FRAMs.
int layer_write(std::FILE* out, uint64_t& written, const frame_plan& plan)
{
    if (!plan.global_palette.empty() && chunk_write(out, written, type_plte, plan.global_palette) != 0)
        return -1;
    if (plan.show)
        return show_write(out, written, plan);
    if (plan.key) {
        if (chunk_write(out, written, type_defi, plan.defi, plan.defi_length) != 0 ||
            chunk_write(out, written, type_ihdr, plan.ihdr, ihdr_layout::length) != 0)
            return -1;
    } else {
        if (move_write(out, written, plan.dx, plan.dy) != 0 ||
            chunk_write(out, written, type_dhdr, plan.dhdr, plan.dhdr_length) != 0)
            return -1;
    }
    if (plan.palette_type != 0 && chunk_write(out, written, plan.palette_type, plan.palette) != 0)
        return -1;
    // A palette image's tRNS follows its PLTE.
    if (plan.key && !plan.trns.empty() && chunk_write(out, written, type_trns, plan.trns) != 0)
        return -1;
    if (plan.has_idat && chunk_write(out, written, type_idat, plan.idat) != 0)
        return -1;
    return chunk_write(out, written, type_iend, nullptr, 0);
}

uint64_t layer_size(const frame_plan& plan)
{
    constexpr uint64_t frame = 12;  // length, type and CRC of a chunk
    uint64_t size = plan.global_palette.empty() ? 0 : frame + plan.global_palette.size();
    if (plan.show)
        return size + (plan.move_object ? frame + move_layout::length : 0) + frame + 2;
    if (plan.key)
        size += frame + plan.defi_length + frame + ihdr_layout::length +
                (plan.trns.empty() ? 0 : frame + plan.trns.size());
    else
        size += (plan.dx != 0 || plan.dy != 0 ? frame + move_layout::length : 0) + frame + plan.dhdr_length;
    if (plan.palette_type != 0)
        size += frame + plan.palette.size();
    if (plan.has_idat)
        size += frame + plan.idat.size();
    return size + frame;
}

}  // namespace

int move_write(std::FILE* out, uint64_t& written, int32_t dx, int32_t dy)
{
    if (dx == 0 && dy == 0)
        return 0;
    uint8_t move[move_layout::length] = {};
    be_write16(move + move_layout::first_id, 1);
    be_write16(move + move_layout::last_id, 1);
    move[move_layout::move_type] = move_layout::type_add;
    // The image object moves against the window: -dx, -dy in two's complement.
    be_write32(move + move_layout::x_location, 0u - uint32_t(dx));
    be_write32(move + move_layout::y_location, 0u - uint32_t(dy));
    return chunk_write(out, written, type_move, move, move_layout::length);
}

uint64_t frame_plan_size(const frame_plan& plan)
{
    constexpr uint64_t chunk = 12;
    uint64_t size = layer_size(plan) + (plan.back_image ? chunk + sizeof back_object1 : 0) +
                    (plan.framing_mode != 0 ? chunk + 1 : 0);
    if (plan.more_layers.empty())
        return size;
    // The delay-0 FRAM and the FRAM before the last layer.
    constexpr uint64_t frame = 12;
    size += frame + fram_delay_length + frame;
    for (const frame_plan& layer : plan.more_layers)
        size += layer_size(layer);
    return size;
}

int frame_plan_write(std::FILE* out, uint64_t& written, const frame_plan& plan)
{
    if (delay_write(out, written, plan) != 0 || layer_write(out, written, plan) != 0)
        return -1;
    for (size_t i = 0; i < plan.more_layers.size(); ++i) {
        // The last layer starts the frame's own subframe (its delay, or an
        // empty FRAM for the default one), so only the whole picture is shown.
        if (i + 1 == plan.more_layers.size() &&
            (plan.delay_ticks != 0 ? delay_fram_write(out, written, plan.delay_ticks)
                                   : chunk_write(out, written, type_fram, nullptr, 0)) != 0)
            return -1;
        if (layer_write(out, written, plan.more_layers[i]) != 0)
            return -1;
    }
    return 0;
}

int fram_write(std::FILE* out, uint64_t& written, const uint8_t* data, uint32_t length)
{
    return chunk_write(out, written, type_fram, data, length);
}
