#include "animpress/encode/dictionary_scroll.h"

#include <cstring>
#include <vector>

#include "animpress/encode/box_palette.h"
#include "animpress/encode/deferred_frame.h"
#include "animpress/encode/delta_frame.h"
#include "animpress/encode/encoder_state.h"
#include "animpress/encode/scroll_bars.h"

int dictionary_scroll_plan(encoder_state& state, deferred_frame& frame, const uint8_t* pixels, size_t row_step,
                           const uint8_t* palette, uint32_t palette_size, int32_t dx, int32_t dy)
{
    box_dictionary& d = state.dictionary;
    frame = deferred_frame{};
    // The frame counts as one of the run, so that the first reading's notes
    // of later frames stay with their frames.
    ++d.frame;
    // The delta redraws the picture in the new colours; stored boxes stay
    // in use where their colours are as they were, as on a still canvas.
    bool changes = false;
    if (box_palette_frame(d, state, palette, palette_size, changes) != 0)
        return -1;
    // Still bars over and under what scrolls are shown again from stored
    // objects after the delta, which leaves object 1 under them as it is.
    std::vector<scroll_bar> bars;
    std::vector<uint8_t> hidden;
    if (scroll_bars_find(state, pixels, row_step, bars) != 0 ||
        (!bars.empty() && scroll_bars_hide(state, bars, pixels, row_step, hidden) != 0))
        return -1;
    const uint8_t* held = bars.empty() ? pixels : hidden.data();
    const size_t held_step = bars.empty() ? row_step : size_t(state.width) * state.pixel_size;
    if (delta_frame_prepare(state, frame, held, held_step, palette, palette_size) != 0)
        return -1;
    frame.plan.dx = dx;
    frame.plan.dy = dy;
    frame.plan.redraws = !d.object1_shown;
    delta_frame_commit(state, frame.plan, held, held_step, palette, palette_size);
    d.object1_shown = true;
    d.last_drawn = 1;
    if (!bars.empty()) {
        if (scroll_bars_layers(state, bars, pixels, row_step, frame.plan) != 0)
            return -1;
        d.object1_shown = false;
    }
    if (d.on) {
        const size_t line = size_t(state.width) * state.pixel_size;
        for (uint32_t y = 0; y < state.height; ++y)
            std::memcpy(d.screen.data() + y * line, pixels + size_t(y) * row_step, line);
    }
    return 0;
}
