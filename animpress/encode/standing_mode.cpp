#include "animpress/encode/standing_mode.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "animpress/encode/deferred_frame.h"
#include "animpress/encode/encoder_state.h"
#include "animpress/encode/frame_plan.h"
#include "animpress/encode/standing_overlay.h"
#include "common/byte_order.h"
#include "common/chunk_layouts.h"

namespace {

// What frames over object 1 may lose in all before mode 1 is taken again.
constexpr int64_t background_budget = 4096;

// FRAM of a framing mode alone.
constexpr uint64_t mode_fram_bytes = 13;

// What the definition costs beyond the other form is to come back this many
// times over from the frames still to come, each taking the chunks saved:
// later frames need not all go on the standing object.
constexpr uint64_t definition_repaid = 4;

bool screen_is_object1(const encoder_state& state, const standing_change& c)
{
    const size_t line = size_t(state.width) * state.pixel_size;
    for (uint32_t y = 0; y < state.height; ++y)
        if (std::memcmp(c.screen + size_t(y) * line, state.canvas.data() + state.origin + size_t(y) * state.stride,
                        line) != 0)
            return false;
    return true;
}

bool mode_over(standing_mode& m, uint64_t size, uint64_t other_size, uint64_t back_size)
{
    // In framing mode 3 the frames stay over object 1 while what they lost
    // against the other forms (a delta on the object in mode 1, or the
    // frame's own form) stays within background_budget: frames back in mode
    // 1 leave the object holding the background where sprites were, which
    // frames over object 1 have to take away again. On the sprites, the
    // first frames over object 1 lose (the sprites of object 1 are still
    // near), and the later ones win by a fifth.
    if (!m.background) {
        m.balance = 0;
        return back_size < size && back_size < other_size;
    }
    const uint64_t other = std::min(size, other_size);
    const int64_t balance = m.balance + int64_t(other) - int64_t(std::min(back_size, uint64_t(INT64_MAX / 2)));
    const bool over = balance >= -background_budget;
    if (over)
        m.balance = std::min(balance, background_budget);
    return over;
}

}  // namespace

uint64_t standing_other_size(const standing_mode& m, uint64_t quick, frame_plan& trial)
{
    if (!m.background)
        return quick;
    trial.framing_mode = 1;
    return quick + mode_fram_bytes;
}

bool standing_definition_taken(standing_mode& m, const encoder_state& state, const standing_change& c,
                               uint64_t size, uint64_t quick, uint32_t frames_left, uint64_t saved,
                               frame_plan& definition)
{
    if (size > quick && (size - quick) * definition_repaid > uint64_t(frames_left) * saved)
        return false;
    if (screen_is_object1(state, c)) {
        definition.framing_mode = 3;
        definition.back_image = true;
        m.background = true;
        m.back_written = true;
    }
    return true;
}

void standing_back_plans(const standing_mode& m, deferred_frame& over_back, deferred_frame& added, uint32_t x,
                         uint32_t y, uint32_t w, uint32_t h)
{
    for (deferred_frame* f : {&over_back, &added}) {
        standing_delta_plan(f->plan, x, y, w, h);
        f->plan.framing_mode = m.background ? 0 : 3;
        f->plan.back_image = !m.back_written;
    }
    added.plan.dhdr[dhdr_layout::delta_type] = dhdr_layout::delta_block_addition;
}

int standing_mode_choose(standing_mode& m, deferred_frame& over_back, deferred_frame& added, uint64_t size,
                         uint64_t other_size, bool over_object1_only, standing_form& form)
{
    uint64_t back_size = UINT64_MAX, added_size = UINT64_MAX;
    if (over_back.kind == deferred_frame::form::key &&
        (standing_quick_size(over_back, back_size) != 0 || standing_quick_size(added, added_size) != 0))
        return -1;
    if (added_size < back_size) {
        back_size = added_size;
        over_back = std::move(added);
    }
    form = standing_form::other;  // which goes back to mode 1
    const bool over = mode_over(m, size, other_size, back_size);
    if (over_object1_only && !(over && back_size < other_size))
        return 0;
    if (!over && size >= other_size)
        return 0;
    m.background = over;
    form = standing_form::delta;
    if (over) {
        m.back_written = true;
        form = standing_form::over_object1;
    }
    return 0;
}

void standing_mode_leave(standing_mode& m, frame_plan& plan, uint16_t id)
{
    if (!m.background)
        return;
    const bool standing_only =
        plan.more_layers.empty() && ((plan.show && plan.object_id == id && !plan.move_object) ||
                                     (plan.key && be_read16(plan.defi + defi_layout::object_id) == id) ||
                                     (!plan.key && !plan.show && be_read16(plan.dhdr + dhdr_layout::object_id) == id));
    if (standing_only)
        return;
    plan.framing_mode = 1;
    m.background = false;
}
