#include "animpress/encode/plan_ahead.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "animpress/encode/frame_pipeline.h"
#include "animpress/encode/frame_place.h"
#include "common/error_report.h"

namespace {

using held_frame = plan_ahead::held_frame;
using input = plan_ahead::input;

// A copy of the models the planner reads and sets: the whole state but the
// output side (the repeat merging's held frames, the pipeline, the frames
// held here), which only the placing thread touches. false when there is
// no room for it.
bool models_copy(const encoder_state& state, encoder_state& copy)
{
    try {
        copy = state;
    } catch (const std::bad_alloc&) {
        return false;
    }
    copy.merge = repeat_merge{};
    copy.merge.active = state.merge.active;
    copy.pipeline = nullptr;
    copy.ahead = nullptr;
    copy.placed = nullptr;
    return true;
}

// The models of `from` in `state`, whose output side stays.
void models_take(encoder_state& state, encoder_state&& from)
{
    from.merge = std::move(state.merge);
    from.snapshots = std::move(state.snapshots);
    from.pipeline = state.pipeline;
    from.ahead = state.ahead;
    from.placed = state.placed;
    state = std::move(from);
}

// Whether two states hold the same models: every member but the output
// side. A member added to encoder_state must be compared here.
bool models_equal(const encoder_state& a, const encoder_state& b)
{
    return a.first_frame_pending == b.first_frame_pending && a.width == b.width && a.height == b.height &&
           a.pixel_size == b.pixel_size && a.pos_x == b.pos_x && a.pos_y == b.pos_y && a.extent_x == b.extent_x &&
           a.extent_y == b.extent_y && a.stride == b.stride && a.origin == b.origin &&
           a.current_x == b.current_x && a.current_y == b.current_y && a.palette == b.palette &&
           a.palette_size == b.palette_size && a.player_palette == b.player_palette &&
           a.player_entries == b.player_entries && a.level == b.level && a.smallest == b.smallest &&
           a.sliced == b.sliced && a.plain_zlib == b.plain_zlib && a.merge.active == b.merge.active &&
           a.index_depth == b.index_depth && a.palette_entries == b.palette_entries &&
           a.run_palette == b.run_palette && a.dictionary == b.dictionary && a.canvas == b.canvas;
}

// The frame's palette changes nothing of the one the encoder holds (which
// -r's colour work for the frames after it reads): only such frames are
// planned ahead, so that what they hand the planner is the same whatever
// the choices before them.
bool palette_kept(const encoder_state& state, uint32_t pixel_size, const uint8_t* palette, uint32_t palette_size)
{
    if (pixel_size == 1 && state.palette_entries != 0)
        palette_size = std::min(palette_size, state.palette_entries * 3);
    if (palette == nullptr || palette_size == 0)
        return true;
    if (palette_size > state.palette_size || palette_size > state.palette.size() ||
        std::memcmp(palette, state.palette.data(), palette_size) != 0)
        return false;
    return std::all_of(state.palette.begin() + palette_size, state.palette.end(), [](uint8_t v) { return v == 0; });
}

// Frames that frame_place plans through the dictionary without moving the
// window: the ones whose forms may be too close to call.
bool may_plan_ahead(const encoder_state& state, uint32_t width, uint32_t height, uint32_t pixel_size,
                    const uint8_t* palette, uint32_t palette_size, int32_t dx, int32_t dy)
{
    return !state.first_frame_pending && state.merge.active && state.dictionary.on && dx == 0 && dy == 0 &&
           width == state.width && height == state.height && pixel_size == state.pixel_size &&
           palette_kept(state, pixel_size, palette, palette_size);
}

bool input_keep(input& in, uint32_t width, uint32_t height, uint32_t pixel_size, const uint8_t* pixels,
                size_t row_step, const uint8_t* palette, uint32_t palette_size, int32_t dx, int32_t dy)
{
    const size_t row_bytes = size_t(width) * pixel_size;
    try {
        in.pixels.resize(row_bytes * height);
        if (palette != nullptr)
            in.palette.assign(palette, palette + palette_size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(in.pixels.data() + y * row_bytes, pixels + y * row_step, row_bytes);
    in.width = width;
    in.height = height;
    in.pixel_size = pixel_size;
    in.palette_given = palette != nullptr;
    in.dx = dx;
    in.dy = dy;
    return true;
}

// The frame planned in its turn's way on `state`, into `frame`; its lines in `lines`.
int captured_plan(encoder_state& state, deferred_frame& frame, std::string& lines, uint32_t width,
                  uint32_t height, uint32_t pixel_size, const uint8_t* pixels, size_t row_step,
                  const uint8_t* palette, uint32_t palette_size, int32_t dx, int32_t dy)
{
    const error_report_capture keep(lines);
    uint64_t unused = 0;
    state.placed = &frame;
    const int placed = frame_place_in_turn(state, nullptr, unused, width, height, pixel_size, pixels, row_step,
                                           palette, palette_size, dx, dy);
    state.placed = nullptr;
    return placed;
}

// The same from the frame's input as kept.
int in_turn_plan(encoder_state& state, const input& in, deferred_frame& frame, std::string& lines)
{
    return captured_plan(state, frame, lines, in.width, in.height, in.pixel_size, in.pixels.data(),
                         size_t(in.width) * in.pixel_size, in.palette_given ? in.palette.data() : nullptr,
                         uint32_t(in.palette.size()), in.dx, in.dy);
}

// The engine's sizes a run in its turn's way noted, for the guesses of the
// frames planned ahead from now on.
void engine_shares_take(plan_ahead& ahead, const settle_mode& noted)
{
    for (size_t k = 0; k < noted.engine_share.size(); ++k)
        if (noted.engine_share[k] != 0)
            ahead.engine_share[k] = noted.engine_share[k];
}

int hand_on(encoder_state& state, deferred_frame& frame)
{
    frame.merging = state.merge.active;
    return state.pipeline->frame_take(std::move(frame));
}

// The oldest frame held, in its turn: once it is settled, its lines, then
// the frame handed on; where its models are not those it was planned ahead
// with, the frames held after it are planned again. 0, or -1 after its
// failure's line (the run stops there, as it does on one thread).
int front_resolve(encoder_state& state, plan_ahead& ahead)
{
    ordered_window<held_frame>& held = ahead.held();
    if (ahead.stopped)
        return -1;
    held_frame& h = held.front_done();
    error_lines_report(h.lines);
    if (h.status != 0) {
        ahead.stopped = true;
        return -1;
    }
    bool again = false;
    if (h.settling) {
        engine_shares_take(ahead, h.checked.dictionary.settling);
        again = !models_equal(h.checked, h.predicted);
        if (again)
            models_take(state, std::move(h.checked));
    }
    if (hand_on(state, h.frame) != 0)
        return -1;
    held.pop();
    if (!again)
        return 0;
    std::vector<input> inputs;
    try {
        while (!held.empty()) {
            inputs.push_back(std::move(held.front_done().in));
            held.pop();
        }
    } catch (const std::bad_alloc&) {
        low_memory();
        return -1;
    }
    for (const input& in : inputs)
        if (ahead_frame_place(state, in.width, in.height, in.pixel_size, in.pixels.data(),
                              size_t(in.width) * in.pixel_size, in.palette_given ? in.palette.data() : nullptr,
                              uint32_t(in.palette.size()), in.dx, in.dy) != 0)
            return -1;
    return 0;
}

}  // namespace

plan_ahead::plan_ahead(unsigned held, std::FILE* out, uint64_t& written)
    : limit_(std::max(held, 1u)), out_(out), written_(written)
{
}

int ahead_settle(encoder_state& state)
{
    if (state.ahead == nullptr)
        return 0;
    if (state.ahead->stopped)
        return -1;
    while (!state.ahead->held().empty())
        if (front_resolve(state, *state.ahead) != 0)
            return -1;
    return 0;
}

int ahead_frame_place(encoder_state& state, uint32_t width, uint32_t height, uint32_t pixel_size,
                      const uint8_t* pixels, size_t row_step, const uint8_t* palette, uint32_t palette_size,
                      int32_t dx, int32_t dy)
{
    plan_ahead& ahead = *state.ahead;
    ordered_window<held_frame>& held = ahead.held();
    // What is settled by now goes on; a frame waits only when the window is full.
    while (!held.empty() && (held.size() >= ahead.limit() || held.front_ready()))
        if (front_resolve(state, ahead) != 0)
            return -1;
    if (!may_plan_ahead(state, width, height, pixel_size, palette, palette_size, dx, dy)) {
        if (ahead_settle(state) != 0)
            return -1;
        return frame_place_in_turn(state, ahead.out(), ahead.written(), width, height, pixel_size, pixels,
                                   row_step, palette, palette_size, dx, dy);
    }
    held_frame* const h = held.add();
    if (h == nullptr) {
        low_memory();
        return -1;
    }
    // Without room for the models before it, the frame is planned in its turn.
    const bool behind = models_copy(state, h->checked);
    state.dictionary.settling = settle_mode{};
    state.dictionary.settling.behind = behind;
    state.dictionary.settling.engine_share = ahead.engine_share;
    h->status = captured_plan(state, h->frame, h->lines, width, height, pixel_size, pixels, row_step, palette,
                              palette_size, dx, dy);
    const bool skipped = state.dictionary.settling.skipped;
    if (skipped && state.dictionary.settling.sizes_noted) {
        // Planned again from the same models, the frame has the same quick sizes.
        h->checked.dictionary.settling.sizes = state.dictionary.settling.sizes;
        h->checked.dictionary.settling.sizes_given = true;
    }
    if (!behind)
        engine_shares_take(ahead, state.dictionary.settling);
    state.dictionary.settling = settle_mode{};
    if (skipped && h->status == 0 &&
        input_keep(h->in, width, height, pixel_size, pixels, row_step, palette, palette_size, dx, dy) &&
        models_copy(state, h->predicted)) {
        h->frame = deferred_frame{};
        h->lines.clear();
        h->settling = true;
        held.start([](held_frame& f) { f.status = in_turn_plan(f.checked, f.in, f.frame, f.lines); });
        return 0;
    }
    if (skipped || (behind && h->status != 0)) {
        // Planned ahead the frame failed, or there is no room to settle it
        // on a worker: planned again here in its turn's way, which meets
        // the failure, if any, as the one-thread run does.
        models_take(state, std::move(h->checked));
        h->frame = deferred_frame{};
        h->lines.clear();
        h->status = captured_plan(state, h->frame, h->lines, width, height, pixel_size, pixels, row_step,
                                  palette, palette_size, dx, dy);
        engine_shares_take(ahead, state.dictionary.settling);
        state.dictionary.settling = settle_mode{};
    }
    h->checked = encoder_state{};
    if (held.size() == 1)
        return front_resolve(state, ahead);
    // Planned again should a choice before it come out otherwise.
    if (!input_keep(h->in, width, height, pixel_size, pixels, row_step, palette, palette_size, dx, dy)) {
        low_memory();
        return -1;
    }
    return 0;
}
