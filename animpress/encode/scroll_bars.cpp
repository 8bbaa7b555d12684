/*
 * Finds rows at the top and bottom of a 24-bit frame that stay as they are on screen while the
 * rest changes, and draws them as full-width objects over object 1. scroll_bars_find picks at most
 * one bar for each edge, reusing a stored box or asking for a new one. scroll_bars_hide gives a
 * copy of the frame with object 1's own rows under the bars, so a delta made from it has nothing
 * to code there. scroll_bars_layers adds the bars to the frame's plan and records new ones in the
 * dictionary. The dictionary must not change between finding and layering, because a bar refers to
 * its box by index and room is checked only when finding.
 */
#include "animpress/encode/scroll_bars.h"

#include <cstring>
#include <new>

#include "animpress/encode/deferred_finish.h"
#include "animpress/encode/deferred_frame.h"
#include "animpress/encode/encoder_state.h"
#include "animpress/encode/rows_compress.h"
#include "common/byte_order.h"
#include "common/chunk_layouts.h"
#include "common/error_report.h"

namespace {

// Fewer rows than this are left to the delta: a bar's SHOW and the frame's
// layers (about 60 bytes) would cost more than a few rows of it.
constexpr uint32_t bar_least_rows = 4;

const uint8_t* window_row(const encoder_state& state, uint32_t y)
{
    // The origin is the byte offset of the visible window within the canvas, so y counts from the
    // top of the window.
    return state.canvas.data() + state.origin + size_t(y) * state.stride;
}

bool rows_equal(const uint8_t* a, const uint8_t* b, size_t line)
{
    return std::memcmp(a, b, line) == 0;
}

// Whether object 1 under the rows differs from the frame: else the delta
// codes nothing there and a bar would only add its layer.
bool object1_differs(const encoder_state& state, const uint8_t* pixels, size_t row_step, uint32_t y, uint32_t h)
{
    const size_t line = size_t(state.width) * state.pixel_size;
    for (uint32_t r = y; r < y + h; ++r)
        if (!rows_equal(window_row(state, r), pixels + size_t(r) * row_step, line))
            return true;
    return false;
}

// The bar over the still rows [y, y + h): the tallest stored full-width box
// standing inside them that the frame shows as it is, else a new object of
// them all where there is room. h 0: none.
scroll_bar bar_in(const encoder_state& state, const uint8_t* pixels, size_t row_step, uint32_t y, uint32_t h)
{
    const box_dictionary& d = state.dictionary;
    const size_t line = size_t(state.width) * state.pixel_size;
    scroll_bar best;
    for (size_t i = 0; i < d.boxes.size(); ++i) {
        // A box must beat the best height so far, so among equally tall matches the first stored
        // wins and the later ones are not compared.
        const stored_box& s = d.boxes[i];
        if (s.width != state.width || s.x != 0 || s.y < y || s.y + s.height > y + h || s.height <= best.h)
            continue;
        bool same = true;
        // Stored rows lie back to back, line bytes each, while the frame's rows are row_step
        // apart.
        for (uint32_t r = 0; r < s.height && same; ++r)
            same = rows_equal(s.pixels.data() + r * line, pixels + size_t(s.y + r) * row_step, line);
        if (same)
            best = {s.y, s.height, false, i};
    }
    // A new object is considered only when no stored box matches, even if the match covers just
    // part of the still rows: with 40 still rows and a matching box of 10, the bar is 10 rows
    // high. next_id is 0 once the ids have run out.
    if (best.h == 0 && d.boxes.size() < d.max_boxes && d.stored_bytes + line * h <= d.max_stored_bytes &&
        d.next_id != 0)
        best = {y, h, true, 0};
    if (best.h < bar_least_rows || !object1_differs(state, pixels, row_step, best.y, best.h))
        return {};
    return best;
}

// A new visible object of the bar's rows at its place, deflated here.
int bar_object(const encoder_state& state, uint16_t id, const scroll_bar& bar, const uint8_t* pixels,
               size_t row_step, frame_plan& layer)
{
    deferred_frame object;
    object.kind = deferred_frame::form::key;
    deflate_settings_take(object.settings, state);
    object.box_width = state.width;
    object.box_height = bar.h;
    frame_plan& plan = object.plan;
    plan.key = true;
    be_write16(plan.defi + defi_layout::object_id, id);
    plan.defi[defi_layout::do_not_show] = 0;
    plan.defi[defi_layout::concrete] = 1;
    be_write32(plan.defi + defi_layout::x_location, 0);
    be_write32(plan.defi + defi_layout::y_location, bar.y);
    plan.defi_length = defi_layout::length_located;
    be_write32(plan.ihdr + ihdr_layout::width, state.width);
    be_write32(plan.ihdr + ihdr_layout::height, bar.h);
    // Fixed at 8-bit RGB, which holds because scroll_bars_find gives no bars unless pixel_size is
    // 3.
    plan.ihdr[ihdr_layout::bit_depth] = 8;
    plan.ihdr[ihdr_layout::colour_type] = ihdr_layout::colour_rgb;
    // The rows must be packed before deferred_complete, which works on the object as a whole; only
    // then is the plan handed over as the layer.
    if (rows_pack(state, object.replacement_rows, pixels, row_step, 0, bar.y, state.width, bar.h) != 0 ||
        deferred_complete(object) != 0)
        return -1;
    layer = std::move(object.plan);
    return 0;
}

}  // namespace

int scroll_bars_find(const encoder_state& state, const uint8_t* pixels, size_t row_step,
                     std::vector<scroll_bar>& bars)
{
    bars.clear();
    const box_dictionary& d = state.dictionary;
    // With no bars found, the callers' loops over them do nothing, so an unsuitable canvas is not
    // an error.
    if (!d.on || state.pixel_size != 3 || state.width == 0)
        return 0;
    const size_t line = size_t(state.width) * state.pixel_size;
    auto still = [&](uint32_t y) { return rows_equal(d.screen.data() + y * line, pixels + size_t(y) * row_step, line); };
    uint32_t top = 0;
    while (top < state.height && still(top))
        ++top;
    // This return also guards the loop below, which has no bound of its own: past this point row
    // `top` is known to differ, so the count from the bottom stops there at the latest and the two
    // stretches cannot overlap.
    if (top == state.height)
        return 0;  // nothing on screen changes: the delta is all there is
    uint32_t bottom = 0;
    while (still(state.height - 1 - bottom))
        ++bottom;
    try {
        const scroll_bar over = bar_in(state, pixels, row_step, 0, top);
        if (over.h != 0)
            bars.push_back(over);
        // bar_in tests the room for each bar alone, so two new ones are tested again together. If
        // max_boxes were 8 with 7 stored, each would pass by itself, but 7 + 1 >= 8 drops the
        // lower bar and keeps the upper.
        scroll_bar under = bar_in(state, pixels, row_step, state.height - bottom, bottom);
        // Two new objects take two ids.
        if (under.h != 0 && over.h != 0 && over.fresh && under.fresh &&
            (d.boxes.size() + 1 >= d.max_boxes || uint16_t(d.next_id + 1) == 0 ||
             d.stored_bytes + line * (over.h + under.h) > d.max_stored_bytes))
            under = {};
        if (under.h != 0)
            bars.push_back(under);
    } catch (const std::bad_alloc&) {
        low_memory();
        return -1;
    }
    return 0;
}

int scroll_bars_hide(const encoder_state& state, const std::vector<scroll_bar>& bars, const uint8_t* pixels,
                     size_t row_step, std::vector<uint8_t>& hidden)
{
    const size_t line = size_t(state.width) * state.pixel_size;
    try {
        // The copy is packed without gaps, so whoever reads it must step by line and not by
        // row_step.
        hidden.resize(line * state.height);
    } catch (const std::bad_alloc&) {
        low_memory();
        return -1;
    }
    for (uint32_t y = 0; y < state.height; ++y)
        std::memcpy(hidden.data() + y * line, pixels + size_t(y) * row_step, line);
    for (const scroll_bar& b : bars)
        for (uint32_t y = b.y; y < b.y + b.h; ++y)
            std::memcpy(hidden.data() + y * line, window_row(state, y), line);
    return 0;
}

int scroll_bars_layers(encoder_state& state, const std::vector<scroll_bar>& bars, const uint8_t* pixels,
                       size_t row_step, frame_plan& plan)
{
    box_dictionary& d = state.dictionary;
    const size_t line = size_t(state.width) * state.pixel_size;
    try {
        for (const scroll_bar& b : bars) {
            frame_plan layer;
            if (!b.fresh) {
                // A stored bar needs only its id shown again; no pixels are coded.
                layer.show = true;
                layer.object_id = d.boxes[b.stored].id;
                d.last_drawn = layer.object_id;
            } else {
                stored_box s;
                // The id is used up even if bar_object fails below; the box itself is recorded
                // only after that succeeds.
                s.id = d.next_id++;
                s.y = b.y;
                s.width = state.width;
                s.height = b.h;
                s.pixels.resize(line * b.h);
                for (uint32_t y = 0; y < b.h; ++y)
                    std::memcpy(s.pixels.data() + y * line, pixels + size_t(b.y + y) * row_step, line);
                if (bar_object(state, s.id, b, pixels, row_step, layer) != 0)
                    return -1;
                // The size is added before the box is moved away, as its pixels go with it.
                // Appending leaves the indices of earlier boxes unchanged, so a later bar's
                // `stored` still points to the right one.
                d.stored_bytes += s.pixels.size();
                d.last_drawn = s.id;
                d.boxes.push_back(std::move(s));
            }
            plan.more_layers.push_back(std::move(layer));
        }
    } catch (const std::bad_alloc&) {
        low_memory();
        return -1;
    }
    return 0;
}
