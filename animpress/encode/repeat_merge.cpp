#include "animpress/encode/repeat_merge.h"

#include <limits>
#include <utility>

#include "animpress/encode/frame_write.h"
#include "common/chunk_layouts.h"
#include "common/error_report.h"

namespace {

// A one-tick repeat costs a no-change delta (DHDR and IEND, 28 bytes); a
// longer frame costs a FRAM with a delay (22 bytes) and, when the frame after
// it has the default delay again, an empty FRAM (12 bytes). So two repeats
// are the least that pays.
constexpr uint32_t repeats_worth_merging = 2;

frame_plan repeat_plan()
{
    frame_plan plan;
    plan.dhdr[dhdr_layout::object_id + 1] = 1;
    plan.dhdr[dhdr_layout::image_type] = dhdr_layout::image_png;
    plan.dhdr[dhdr_layout::delta_type] = dhdr_layout::delta_no_change;
    plan.dhdr_length = dhdr_layout::length_no_block;
    return plan;
}

int plan_put(repeat_merge& merge, std::FILE* out, uint64_t& written, frame_plan& plan, uint32_t delay_ticks)
{
    plan.delay_ticks = delay_ticks;
    // A frame with a delay of its own starts with its FRAM, which ends the
    // delay before it; a frame of the default delay needs an empty one.
    plan.end_delay = merge.delay_open && delay_ticks == 0;
    merge.delay_open = delay_ticks != 0;
    return frame_plan_write(out, written, plan);
}

}  // namespace

int merge_take(repeat_merge& merge, std::FILE* out, uint64_t& written, frame_plan&& plan)
{
    // A frame that changes the framing mode is written whatever it shows.
    if (merge.holding && plan_repeats_picture(plan) && plan.framing_mode == 0 && merge.repeats < std::numeric_limits<uint32_t>::max() - 1) {
        if (merge.repeats++ == 0)
            merge.repeat_form = std::move(plan);
        return 0;
    }
    if (merge_flush(merge, out, written, false) != 0)
        return -1;
    merge.held = std::move(plan);
    merge.holding = true;
    return 0;
}

int merge_flush(repeat_merge& merge, std::FILE* out, uint64_t& written, bool last)
{
    if (!merge.holding)
        return 0;
    merge.holding = false;
    uint32_t merged = merge.repeats;
    uint32_t separate = 0;
    merge.repeats = 0;
    if (last && merged != 0) {
        // The final picture stays a frame of its own.
        --merged;
        separate = 1;
    }
    if (merged < repeats_worth_merging) {
        separate += merged;
        merged = 0;
    }
    if (plan_put(merge, out, written, merge.held, merged == 0 ? 0 : merged + 1) != 0)
        return -1;
    merge.held = frame_plan{};
    frame_plan repeat = separate != 0 && merge.repeat_form.show ? std::move(merge.repeat_form) : repeat_plan();
    merge.repeat_form = frame_plan{};
    for (uint32_t i = 0; i < separate; ++i)
        if (plan_put(merge, out, written, repeat, 0) != 0)
            return -1;
    return 0;
}

bool fram_keeps_default_timing(const uint8_t* data, uint32_t length)
{
    if (length == 0)
        return true;
    if (data[0] > 1)  // framing modes 2 to 4 time and compose frames otherwise
        return false;
    uint32_t at = 1;
    while (at < length && data[at] != 0)  // the subframe name
        ++at;
    if (at >= length)
        return true;
    ++at;
    if (at == length)
        return true;
    if (length - at < 4)
        return false;
    const uint8_t change_delay = data[at];
    // Timeout, clipping and sync id stay as they are.
    if (change_delay > 2 || data[at + 1] != 0 || data[at + 2] != 0 || data[at + 3] != 0)
        return false;
    at += 4;
    if (change_delay == 0)
        return at == length;
    // A delay of one tick, the default, and nothing after it.
    return length - at == 4 && data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 0 && data[at + 3] == 1;
}
