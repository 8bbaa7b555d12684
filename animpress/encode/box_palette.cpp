#include "animpress/encode/box_palette.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <new>

#include "animpress/encode/box_dictionary.h"
#include "animpress/encode/delta_frame.h"
#include "animpress/encode/encoder_state.h"
#include "animpress/encode/frame_plan.h"
#include "common/error_report.h"

namespace {

// Entries the frame's palette gives another colour than the player's; an
// entry past the frame's palette keeps the colour the player holds.
std::array<bool, 256> recoloured_entries(const encoder_state& state, const uint8_t* palette, uint32_t palette_size)
{
    std::array<bool, 256> changed{};
    const uint32_t entries = palette_size / 3;
    for (uint32_t i = 0; i < entries && i < state.player_entries && i < 256; ++i)
        changed[i] = std::memcmp(palette + size_t(i) * 3, state.player_palette.data() + size_t(i) * 3, 3) != 0;
    return changed;
}

bool uses_any(const stored_box& s, const std::array<bool, 256>& entries)
{
    for (const uint8_t index : s.pixels)
        if (entries[index])
            return true;
    return false;
}

}  // namespace

void box_palette_change(box_dictionary& d, const encoder_state& state, const uint8_t* palette,
                        uint32_t palette_size)
{
    const std::array<bool, 256> changed = recoloured_entries(state, palette, palette_size);
    bool any = false;
    for (const bool c : changed)
        any = any || c;
    if (any)
        for (stored_box& s : d.boxes)
            if (s.width != 0 && uses_any(s, changed)) {
                // No frame's box has no width: it is never found again.
                s.width = 0;
                s.height = 0;
                s.pixels = {};
            }
    // The top-level PLTE written since the change before, if any, holds the
    // palette the player held until now.
    if (d.global_palette_written) {
        d.written.known = true;
        d.written.entries = state.player_entries;
        d.written.colours = state.player_palette;
    }
    d.global_palette_written = false;
}

int box_palette_frame(box_dictionary& d, const encoder_state& state, const uint8_t* palette,
                      uint32_t palette_size, bool& changes)
{
    changes = false;
    if (!d.on || !palette || palette_size == 0)
        return 0;
    try {
        changes = !pplt_build(state, palette, palette_size).empty();
    } catch (const std::bad_alloc&) {
        low_memory();
        return -1;
    }
    if (changes)
        box_palette_change(d, state, palette, palette_size);
    return 0;
}

void box_palette_object(const box_dictionary& d, const encoder_state& state, frame_plan& plan,
                        const uint8_t* pixels, size_t row_step, uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    const written_palette& written = d.written;
    if (!written.known)
        return;
    std::array<bool, 256> same{};
    for (uint32_t i = 0; i < written.entries && i < state.player_entries && i < 256; ++i)
        same[i] = std::memcmp(written.colours.data() + size_t(i) * 3, state.player_palette.data() + size_t(i) * 3,
                              3) == 0;
    for (uint32_t r = y; r < y + h; ++r) {
        const uint8_t* p = pixels + size_t(r) * row_step;
        for (uint32_t c = x; c < x + w; ++c)
            if (!same[p[c]])
                return;
    }
    plan.global_palette.clear();
}

void box_palette_commit(box_dictionary& d, const frame_plan& plan)
{
    // The objects to store in a frame of several layers may bring the PLTE
    // with any of them (the first that needs it).
    if (!plan.global_palette.empty())
        d.global_palette_written = true;
    for (const frame_plan& layer : plan.more_layers)
        if (!layer.global_palette.empty())
            d.global_palette_written = true;
}
