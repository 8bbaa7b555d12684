/*
 * Copies placed frames into the canvas and tracks palettes in two separate models. canvas_update
 * takes in the palette, settles a pending snapshot, then writes the new pixels. The player palette
 * functions touch only player_palette and player_entries, replacing them whole or patching them by
 * runs.
 */
#include "animpress/encode/canvas_model.h"

#include <cstring>

void canvas_palette_update(encoder_state& state, const uint8_t* palette, uint32_t palette_size)
{
    // Sizes are in bytes, and 0 leaves the palette as it was. Entries past a shorter palette turn
    // black, yet state.palette_size only grows.
    if (palette_size != 0) {
        std::memcpy(state.palette.data(), palette, palette_size);
        std::memset(state.palette.data() + palette_size, 0, state.palette.size() - palette_size);
        if (palette_size > state.palette_size)
            state.palette_size = palette_size;
    }
}

void canvas_settle(encoder_state& state)
{
    window_snapshots& s = state.snapshots;
    if (!s.pending)
        return;
    const frame_snapshot& last = *s.pending;
    // The snapshot lands at the origin kept with it, which need not be state.origin.
    uint8_t* window = state.canvas.data() + s.pending_origin;
    if (last.row_bytes != 0)
        for (uint32_t r = 0; r < last.height; ++r)
            std::memcpy(window + size_t(r) * state.stride, last.pixels.data() + size_t(r) * last.row_bytes,
                        last.row_bytes);
    // Let go only after the copy, since `last` refers into it.
    s.pending.reset();
}

void canvas_update(encoder_state& state, const uint8_t* pixels, size_t row_step, const uint8_t* palette,
                   uint32_t palette_size)
{
    canvas_palette_update(state, palette, palette_size);
    // A frame placed before is copied in first, or it would land over this one.
    canvas_settle(state);
    const size_t row_bytes = size_t(state.width) * state.pixel_size;
    if (row_bytes == 0)
        return;
    uint8_t* window = state.canvas.data() + state.origin;
    for (uint32_t r = 0; r < state.height; ++r)
        std::memcpy(window + size_t(r) * state.stride, pixels + size_t(r) * row_step, row_bytes);
}

void player_palette_take_plte(encoder_state& state, const uint8_t* palette, uint32_t palette_size)
{
    state.player_palette.fill(0);
    std::memcpy(state.player_palette.data(), palette, palette_size);
    state.player_entries = palette_size / 3;
}

void player_palette_take_pplt(encoder_state& state, const std::vector<uint8_t>& pplt)
{
    size_t at = 1;
    // Each run is first, last (inclusive), then 3 bytes per entry: 4 and 6 copy 9 bytes to offset
    // 12, raise the count to at least 7 and advance `at` by 11.
    while (at + 2 <= pplt.size()) {
        const uint32_t first = pplt[at];
        const uint32_t last = pplt[at + 1];
        const size_t bytes = size_t(last - first + 1) * 3;
        std::memcpy(state.player_palette.data() + size_t(first) * 3, pplt.data() + at + 2, bytes);
        if (last + 1 > state.player_entries)
            state.player_entries = last + 1;
        at += 2 + bytes;
    }
}
