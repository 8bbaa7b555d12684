#include "animpress/scroll/scroll_plan.h"

#include <algorithm>
#include <new>

#include "common/error_report.h"

int plan_append(scroll_plan& plan, int32_t dx, int32_t dy)
{
    if (plan.count == plan.capacity) {
        // Doubling past 2^31 entries would wrap the 32-bit capacity.
        if (plan.count > UINT32_MAX / 2) {
            low_memory();
            return -1;
        }
        const uint32_t grown = plan.count == 0 ? 64 : 2 * plan.count;
        try {
            plan.offsets.resize(grown);
        } catch (const std::bad_alloc&) {
            low_memory();
            return -1;
        }
        plan.capacity = grown;
    }
    plan.offsets[plan.count] = {dx, dy};
    ++plan.count;
    return 0;
}

void plan_extents(scroll_plan& plan)
{
    // Sums in 64 bits: the entries themselves are 32-bit, their sum need not be.
    // The analysis pass refuses a plan whose span does not fit in 32 bits.
    int64_t sx = 0, sy = 0, min_x = 0, max_x = 0, min_y = 0, max_y = 0;
    for (uint32_t k = 0; k < plan.count; ++k) {
        sx += plan.offsets[k].dx;
        sy += plan.offsets[k].dy;
        min_x = std::min(min_x, sx);
        min_y = std::min(min_y, sy);
        max_x = std::max(max_x, sx);
        max_y = std::max(max_y, sy);
    }
    plan.pos_x = int32_t(-min_x);
    plan.pos_y = int32_t(-min_y);
    plan.extent_x = int32_t(max_x - min_x);
    plan.extent_y = int32_t(max_y - min_y);
}
