#include "animpress/encode/standing_overlay.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "animpress/encode/deferred_finish.h"
#include "animpress/encode/deferred_frame.h"
#include "animpress/encode/encoder_state.h"
#include "animpress/encode/frame_write.h"
#include "animpress/encode/rows_compress.h"
#include "common/byte_order.h"
#include "common/chunk_layouts.h"
#include "common/error_report.h"
#include "common/type_codes.h"

namespace {

using area = standing_area;

// Where the object holds an opaque pixel that the frame does not show.
area stale_area(const standing_overlay& s, const encoder_state& state, const standing_change& c)
{
    return standing_area_where(state.width, state.height, [&](uint32_t x, uint32_t y) {
        const uint8_t o = s.indices[size_t(y) * state.width + x];
        return o != 0 && o != c.pixels[size_t(y) * c.row_step + x] + 1;
    });
}

// The object's indices over `a` once the frame is drawn: the frame's where it
// changes, the transparent 0 elsewhere (the picture there is what it shows
// already). false where a changed pixel lies past the palette.
bool indices_over(const standing_overlay& s, const encoder_state& state, const standing_change& c, const area& a,
                  std::vector<uint8_t>& out)
{
    out.resize(size_t(a.w) * a.h);
    for (uint32_t y = 0; y < a.h; ++y) {
        const uint8_t* p = c.pixels + size_t(a.y + y) * c.row_step + a.x;
        const uint8_t* o = c.screen + size_t(a.y + y) * state.width + a.x;
        uint8_t* d = out.data() + size_t(y) * a.w;
        for (uint32_t x = 0; x < a.w; ++x) {
            if (p[x] == o[x]) {
                d[x] = 0;
                continue;
            }
            if (p[x] >= s.entries)
                return false;
            d[x] = uint8_t(p[x] + 1);
        }
    }
    return true;
}

void rows_of(const std::vector<uint8_t>& indices, uint32_t w, uint32_t h, uint32_t depth, std::vector<uint8_t>& rows)
{
    const size_t row = depth < 8 ? (size_t(w) * depth + 7) / 8 : w;
    rows.assign((row + 1) * h, 0);
    for (uint32_t y = 0; y < h; ++y) {
        uint8_t* dst = rows.data() + (row + 1) * y + 1;
        const uint8_t* src = indices.data() + size_t(y) * w;
        if (depth < 8)
            indices_pack(dst, src, w, depth);
        else
            std::memcpy(dst, src, w);
    }
}

int quick_size(const deferred_frame& frame, uint64_t& size)
{
    return standing_quick_size(frame, size);
}

uint64_t structure_size(const frame_plan& plan)
{
    return standing_structure_size(plan);
}

void delta_plan(frame_plan& plan, const area& a)
{
    standing_delta_plan(plan, a.x, a.y, a.w, a.h);
}

// The object defined over the whole picture at (0, 0), visible.
void definition_plan(const standing_overlay& s, const encoder_state& state, frame_plan& plan)
{
    standing_definition_plan(plan, state, standing_overlay::id);
    plan.ihdr[ihdr_layout::bit_depth] = uint8_t(s.depth);
    plan.ihdr[ihdr_layout::colour_type] = ihdr_layout::colour_palette;
    plan.palette_type = type_plte;
    plan.palette = s.palette;
    plan.trns.assign(1, 0);
}

// The frame over the background layer: in framing mode 3 each layer is
// drawn over object 1 (BACK's image), so the object holds the frame's pixel
// wherever it differs from object 1 and is transparent elsewhere; where a
// sprite leaves, object 1 shows again without a pixel of it coded. The
// block covers every pixel of the object that this changes. Leaves `out`
// empty (not a key form) where that changes nothing or a pixel lies past
// the palette. `like`: the frame whose settings it takes.
int background_candidate(const standing_overlay& s, const encoder_state& state, const standing_change& c,
                         const deferred_frame& like, deferred_frame& out, deferred_frame& added,
                         std::vector<uint8_t>& indices, area& a)
{
    out = deferred_frame{};
    added = deferred_frame{};
    const uint32_t w = state.width, h = state.height;
    auto wanted = [&](uint32_t x, uint32_t y, bool& ok) {
        const uint8_t f = c.pixels[size_t(y) * c.row_step + x];
        if (f == state.canvas[state.origin + size_t(y) * state.stride + x])
            return uint8_t(0);
        ok = ok && f < s.entries;
        return uint8_t(f + 1);
    };
    bool ok = true;
    a = standing_area_where(w, h, [&](uint32_t x, uint32_t y) { return wanted(x, y, ok) != s.indices[size_t(y) * w + x]; });
    if (!ok || a.w == 0)
        return 0;
    try {
        indices.resize(size_t(a.w) * a.h);
        for (uint32_t y = 0; y < a.h; ++y)
            for (uint32_t x = 0; x < a.w; ++x)
                indices[size_t(y) * a.w + x] = wanted(a.x + x, a.y + y, ok);
        // What block pixel addition adds to each index, modulo the depth's
        // range: 0 wherever the object keeps its pixel, which replacement
        // would code again (a sprite that stays, the background where a
        // sprite stood in object 1).
        const uint32_t mask = (1u << s.depth) - 1;
        std::vector<uint8_t> sums(indices.size());
        for (uint32_t y = 0; y < a.h; ++y)
            for (uint32_t x = 0; x < a.w; ++x) {
                const size_t i = size_t(y) * a.w + x;
                sums[i] = uint8_t((indices[i] - s.indices[size_t(a.y + y) * w + a.x + x]) & mask);
            }
        for (deferred_frame* f : {&out, &added}) {
            f->kind = deferred_frame::form::key;
            f->settings = like.settings;
            f->box_width = a.w;
            f->box_height = a.h;
            rows_of(f == &out ? indices : sums, a.w, a.h, s.depth, f->replacement_rows);
            f->plan.global_palette = like.plan.global_palette;
        }
    } catch (const std::bad_alloc&) {
        low_memory();
        return -1;
    }
    standing_back_plans(s.mode, out, added, a.x, a.y, a.w, a.h);
    return 0;
}

}  // namespace

uint64_t standing_structure_size(const frame_plan& plan)
{
    constexpr uint64_t chunk = 12;
    return frame_plan_size(plan) - (plan.has_idat ? chunk + plan.idat.size() : 0);
}

int standing_quick_size(const deferred_frame& frame, uint64_t& size)
{
    encoder_state quick;
    deflate_settings_take(quick, frame.settings);
    quick.smallest = false;
    quick.sliced = false;
    quick.level = 9;
    std::vector<uint8_t> stream;
    if (packed_deflate(quick, frame.replacement_rows, frame.box_width, frame.box_height, stream) != 0)
        return -1;
    size = standing_structure_size(frame.plan) + 12 + stream.size();
    return 0;
}

void standing_delta_plan(frame_plan& plan, uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    uint8_t* dhdr = plan.dhdr;
    be_write16(dhdr + dhdr_layout::object_id, standing_overlay::id);
    dhdr[dhdr_layout::image_type] = dhdr_layout::image_png;
    dhdr[dhdr_layout::delta_type] = dhdr_layout::delta_block_replacement;
    be_write32(dhdr + dhdr_layout::block_width, w);
    be_write32(dhdr + dhdr_layout::block_height, h);
    be_write32(dhdr + dhdr_layout::block_x, x);
    be_write32(dhdr + dhdr_layout::block_y, y);
    plan.dhdr_length = dhdr_layout::length_located;
}

void standing_definition_plan(frame_plan& plan, const encoder_state& state, uint16_t id)
{
    plan.key = true;
    be_write16(plan.defi + defi_layout::object_id, id);
    plan.defi[defi_layout::do_not_show] = 0;
    plan.defi[defi_layout::concrete] = 1;
    plan.defi_length = defi_layout::length_short;
    be_write32(plan.ihdr + ihdr_layout::width, state.width);
    be_write32(plan.ihdr + ihdr_layout::height, state.height);
}

standing_area standing_area_union(const standing_area& a, const standing_area& b)
{
    if (a.w == 0)
        return b;
    if (b.w == 0)
        return a;
    const uint32_t x = std::min(a.x, b.x), y = std::min(a.y, b.y);
    return {x, y, std::max(a.x + a.w, b.x + b.w) - x, std::max(a.y + a.h, b.y + b.h) - y};
}

int standing_overlay_offer(standing_overlay& s, const encoder_state& state, const standing_change& c,
                           uint64_t overlay_quick, uint32_t frames_left, deferred_frame& overlay, bool& taken)
{
    taken = false;
    const uint32_t entries = state.player_entries;
    // On a canvas that scrolls object 1 moves under the frame, and where a
    // player puts the background image then is not pinned: not offered
    // (the dictionary has no one-time forms there anyway).
    if (state.pixel_size != 1 || entries >= 256 || c.w == 0 || state.extent_x != 0 || state.extent_y != 0)
        return 0;
    if (s.defined && (s.entries != entries || std::memcmp(s.palette.data() + 3, state.player_palette.data(),
                                                          size_t(entries) * 3) != 0))
        return 0;  // the canvas's palette is not the one the object has
    if (!s.defined && s.tries >= standing_definition_tries)
        return 0;
    uint32_t depth = packed_depth(state);
    while ((1u << depth) <= entries)
        depth *= 2;
    deferred_frame trial;
    std::vector<uint8_t> indices;
    area a{c.x, c.y, c.w, c.h};
    try {
        if (!s.defined) {
            ++s.tries;
            s.entries = entries;
            s.depth = depth;
            s.palette.assign(3, 0);
            s.palette.insert(s.palette.end(), state.player_palette.begin(),
                             state.player_palette.begin() + size_t(entries) * 3);
            s.indices.assign(size_t(state.width) * state.height, 0);
            a = {0, 0, state.width, state.height};
        } else {
            a = standing_area_union(a, stale_area(s, state, c));
        }
        if (!indices_over(s, state, c, a, indices))
            return 0;
        trial.kind = deferred_frame::form::key;
        trial.settings = overlay.settings;
        trial.settings.index_depth = s.depth;
        trial.box_width = a.w;
        trial.box_height = a.h;
        rows_of(indices, a.w, a.h, s.depth, trial.replacement_rows);
        trial.plan.global_palette = overlay.plan.global_palette;
        if (s.defined)
            delta_plan(trial.plan, a);
        else
            definition_plan(s, state, trial.plan);
    } catch (const std::bad_alloc&) {
        low_memory();
        return -1;
    }
    const uint64_t overlay_structure = structure_size(overlay.plan);
    frame_plan delta;
    delta_plan(delta, {});
    delta.global_palette.resize(overlay.plan.global_palette.size());
    const uint64_t delta_structure = structure_size(delta);
    if (overlay_structure <= delta_structure)
        return 0;
    const uint64_t saved = overlay_structure - delta_structure;
    const uint64_t overlay_size = standing_other_size(s.mode, overlay_quick, trial.plan);
    // The same box at the same depth in mode 1: the same rows but for their
    // values, smaller by the chunks saved. Anything else is sized.
    const bool same_rows = s.defined && !s.mode.background && a.x == c.x && a.y == c.y && a.w == c.w && a.h == c.h &&
                           s.depth == overlay.settings.index_depth;
    uint64_t size = overlay_quick - saved;
    if (!same_rows && quick_size(trial, size) != 0)
        return -1;
    if (!s.defined) {
        if (!standing_definition_taken(s.mode, state, c, size, overlay_quick, frames_left, saved, trial.plan))
            return 0;
    } else {
        deferred_frame over_back, added;
        std::vector<uint8_t> back_indices;
        area b;
        if (background_candidate(s, state, c, trial, over_back, added, back_indices, b) != 0)
            return -1;
        standing_form form = standing_form::other;
        if (standing_mode_choose(s.mode, over_back, added, size, overlay_size, false, form) != 0)
            return -1;
        if (form == standing_form::other)
            return 0;  // the overlay, which goes back to mode 1
        if (form == standing_form::over_object1) {
            a = b;
            indices = std::move(back_indices);
            trial = std::move(over_back);
        }
    }
    for (uint32_t y = 0; y < a.h; ++y)
        std::memcpy(s.indices.data() + size_t(a.y + y) * state.width + a.x, indices.data() + size_t(y) * a.w, a.w);
    s.defined = true;
    overlay = std::move(trial);
    taken = true;
    return 0;
}

void standing_overlay_leave(standing_overlay& s, frame_plan& plan)
{
    standing_mode_leave(s.mode, plan, standing_overlay::id);
}
