#include "animpress/encode/rgb_standing_overlay.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "animpress/encode/deferred_frame.h"
#include "animpress/encode/encoder_state.h"
#include "animpress/encode/frame_plan.h"
#include "common/byte_order.h"
#include "common/chunk_layouts.h"
#include "common/error_report.h"

namespace {

using area = standing_area;

uint32_t opaque(const uint8_t* p)
{
    return rgb_standing_overlay::opaque_bit | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

const uint8_t* frame_at(const standing_change& c, uint32_t x, uint32_t y)
{
    return c.pixels + size_t(y) * c.row_step + size_t(x) * 3;
}

const uint8_t* object1_at(const encoder_state& state, uint32_t x, uint32_t y)
{
    return state.canvas.data() + state.origin + size_t(y) * state.stride + size_t(x) * 3;
}

// Where the object holds an opaque pixel that the frame does not show.
area stale_area(const rgb_standing_overlay& s, const encoder_state& state, const standing_change& c)
{
    return standing_area_where(state.width, state.height, [&](uint32_t x, uint32_t y) {
        const uint32_t o = s.pixels[size_t(y) * state.width + x];
        return o != 0 && o != opaque(frame_at(c, x, y));
    });
}

// The object's pixels over `a` once the frame is drawn over the picture: the
// frame's where it changes, transparent elsewhere (the picture there is what
// it shows already). false where a changed pixel has the tRNS colour.
bool pixels_over(const rgb_standing_overlay& s, const encoder_state& state, const standing_change& c, const area& a,
                 std::vector<uint32_t>& out)
{
    out.resize(size_t(a.w) * a.h);
    for (uint32_t y = 0; y < a.h; ++y) {
        const uint8_t* o = c.screen + (size_t(a.y + y) * state.width + a.x) * 3;
        uint32_t* d = out.data() + size_t(y) * a.w;
        for (uint32_t x = 0; x < a.w; ++x) {
            const uint8_t* p = frame_at(c, a.x + x, a.y + y);
            d[x] = std::memcmp(p, o + size_t(x) * 3, 3) == 0 ? 0 : opaque(p);
            if (d[x] == (rgb_standing_overlay::opaque_bit | s.key))
                return false;
        }
    }
    return true;
}

void rows_of(const std::vector<uint32_t>& pixels, uint32_t w, uint32_t h, uint32_t key, std::vector<uint8_t>& rows)
{
    const size_t row = size_t(w) * 3;
    rows.assign((row + 1) * h, 0);
    for (uint32_t y = 0; y < h; ++y) {
        uint8_t* dst = rows.data() + (row + 1) * y + 1;
        const uint32_t* src = pixels.data() + size_t(y) * w;
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t v = src[x] == 0 ? key : src[x];
            dst[x * 3] = uint8_t(v >> 16);
            dst[x * 3 + 1] = uint8_t(v >> 8);
            dst[x * 3 + 2] = uint8_t(v);
        }
    }
}

// The object defined over the whole picture at (0, 0), visible.
void definition_plan(const rgb_standing_overlay& s, const encoder_state& state, frame_plan& plan)
{
    standing_definition_plan(plan, state, rgb_standing_overlay::id);
    plan.ihdr[ihdr_layout::bit_depth] = 8;
    plan.ihdr[ihdr_layout::colour_type] = ihdr_layout::colour_rgb;
    plan.trns = {0, uint8_t(s.key >> 16), 0, uint8_t(s.key >> 8), 0, uint8_t(s.key)};
}

// A colour the frame does not show anywhere, for the tRNS; false when it
// shows every one. A later frame that draws it goes in another form.
bool free_key(const encoder_state& state, const standing_change& c, uint32_t& key)
{
    std::vector<bool> used(size_t(1) << 24);
    for (uint32_t y = 0; y < state.height; ++y)
        for (uint32_t x = 0; x < state.width; ++x)
            used[opaque(frame_at(c, x, y)) & 0xffffff] = true;
    const auto it = std::find(used.begin(), used.end(), false);
    if (it == used.end())
        return false;
    key = uint32_t(it - used.begin());
    return true;
}

// The frame over the background layer (framing mode 3, object 1 BACK's
// image): the object holds the frame's pixel wherever it differs from
// object 1 and is transparent elsewhere; the block covers every pixel of the
// object that this changes, by block pixel replacement (`out`) or addition
// (`added`). Leaves `out` empty (not a key form) where that changes nothing
// or a pixel to hold has the tRNS colour. `like`: the frame whose settings
// it takes.
int background_candidate(const rgb_standing_overlay& s, const encoder_state& state, const standing_change& c,
                         const deferred_frame& like, deferred_frame& out, deferred_frame& added,
                         std::vector<uint32_t>& pixels, area& a)
{
    out = deferred_frame{};
    added = deferred_frame{};
    const uint32_t w = state.width, h = state.height;
    const uint32_t key = rgb_standing_overlay::opaque_bit | s.key;
    auto wanted = [&](uint32_t x, uint32_t y) {
        const uint8_t* f = frame_at(c, x, y);
        return std::memcmp(f, object1_at(state, x, y), 3) == 0 ? 0u : opaque(f);
    };
    bool keyed = false;
    a = standing_area_where(w, h, [&](uint32_t x, uint32_t y) {
        const uint32_t v = wanted(x, y);
        keyed = keyed || v == key;
        return v != s.pixels[size_t(y) * w + x];
    });
    if (keyed || a.w == 0)
        return 0;
    try {
        pixels.resize(size_t(a.w) * a.h);
        for (uint32_t y = 0; y < a.h; ++y)
            for (uint32_t x = 0; x < a.w; ++x)
                pixels[size_t(y) * a.w + x] = wanted(a.x + x, a.y + y);
        out.kind = deferred_frame::form::key;
        out.settings = like.settings;
        out.box_width = a.w;
        out.box_height = a.h;
        rows_of(pixels, a.w, a.h, s.key, out.replacement_rows);
        // What block pixel addition adds to each sample, modulo 256: 0
        // wherever the object keeps its pixel, which replacement would code
        // again (a pointer that stays, text the object holds already).
        added.kind = deferred_frame::form::key;
        added.settings = like.settings;
        added.box_width = a.w;
        added.box_height = a.h;
        const size_t row = size_t(a.w) * 3;
        added.replacement_rows.assign((row + 1) * a.h, 0);
        for (uint32_t y = 0; y < a.h; ++y)
            for (uint32_t x = 0; x < a.w; ++x) {
                const uint32_t held = s.pixels[size_t(a.y + y) * w + a.x + x];
                const uint32_t held_next = pixels[size_t(y) * a.w + x];
                const uint32_t was = held == 0 ? s.key : held, now = held_next == 0 ? s.key : held_next;
                uint8_t* d = added.replacement_rows.data() + (row + 1) * y + 1 + size_t(x) * 3;
                for (int k = 0; k < 3; ++k)
                    d[k] = uint8_t((now >> (16 - 8 * k)) - (was >> (16 - 8 * k)));
            }
    } catch (const std::bad_alloc&) {
        low_memory();
        return -1;
    }
    standing_back_plans(s.mode, out, added, a.x, a.y, a.w, a.h);
    return 0;
}

}  // namespace

int rgb_standing_overlay_offer(rgb_standing_overlay& s, const encoder_state& state, const standing_change& c,
                               uint64_t chosen_quick, uint32_t frames_left, deferred_frame& chosen, bool& taken,
                               bool over_object1_only)
{
    taken = false;
    // Not on a canvas that scrolls (see standing_overlay_offer).
    if (state.pixel_size != 3 || c.w == 0 || state.extent_x != 0 || state.extent_y != 0)
        return 0;
    if (!s.defined && (s.tries >= standing_definition_tries || over_object1_only))
        return 0;
    frame_plan delta;
    standing_delta_plan(delta, 0, 0, 0, 0);
    const uint64_t chosen_structure = standing_structure_size(chosen.plan);
    const uint64_t delta_structure = standing_structure_size(delta);
    if (chosen_structure <= delta_structure && !over_object1_only)
        return 0;
    const uint64_t saved = chosen_structure > delta_structure ? chosen_structure - delta_structure : 0;
    deferred_frame trial;
    std::vector<uint32_t> pixels;
    area a{c.x, c.y, c.w, c.h};
    try {
        if (!s.defined) {
            ++s.tries;
            if (!free_key(state, c, s.key))
                return 0;
            s.pixels.assign(size_t(state.width) * state.height, 0);
            a = {0, 0, state.width, state.height};
        } else {
            a = standing_area_union(a, stale_area(s, state, c));
        }
        if (!pixels_over(s, state, c, a, pixels))
            return 0;
        trial.kind = deferred_frame::form::key;
        deflate_settings_take(trial.settings, state);
        trial.box_width = a.w;
        trial.box_height = a.h;
        rows_of(pixels, a.w, a.h, s.key, trial.replacement_rows);
        if (s.defined)
            standing_delta_plan(trial.plan, a.x, a.y, a.w, a.h);
        else
            definition_plan(s, state, trial.plan);
    } catch (const std::bad_alloc&) {
        low_memory();
        return -1;
    }
    const uint64_t chosen_size = standing_other_size(s.mode, chosen_quick, trial.plan);
    uint64_t size = 0;
    if (standing_quick_size(trial, size) != 0)
        return -1;
    if (!s.defined) {
        if (!standing_definition_taken(s.mode, state, c, size, chosen_quick, frames_left, saved, trial.plan))
            return 0;
    } else {
        deferred_frame over_back, added;
        std::vector<uint32_t> back_pixels;
        area b;
        if (background_candidate(s, state, c, trial, over_back, added, back_pixels, b) != 0)
            return -1;
        standing_form form = standing_form::other;
        if (standing_mode_choose(s.mode, over_back, added, size, chosen_size, over_object1_only, form) != 0)
            return -1;
        if (form == standing_form::other)
            return 0;  // the chosen form, which goes back to mode 1
        if (form == standing_form::over_object1) {
            a = b;
            pixels = std::move(back_pixels);
            trial = std::move(over_back);
        }
    }
    for (uint32_t y = 0; y < a.h; ++y)
        std::memcpy(s.pixels.data() + size_t(a.y + y) * state.width + a.x, pixels.data() + size_t(y) * a.w,
                    size_t(a.w) * sizeof(uint32_t));
    s.defined = true;
    chosen = std::move(trial);
    taken = true;
    return 0;
}

void rgb_standing_overlay_leave(rgb_standing_overlay& s, frame_plan& plan)
{
    standing_mode_leave(s.mode, plan, rgb_standing_overlay::id);
}
