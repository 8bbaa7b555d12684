#include "animpress/encode/box_palette.h"

#include <array>
#include <cstring>

#include "animpress/encode/box_dictionary.h"
#include "animpress/encode/encoder_state.h"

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
    d.global_palette_written = false;
}
