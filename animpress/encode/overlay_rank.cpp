#include "animpress/encode/overlay_rank.h"

#include <algorithm>

namespace {

// What the first overlay must save on its own frame (testsrc2_rgb_640: its
// overlays' lag cost 3 to 8 % a frame).
constexpr uint64_t margin_percent = 8;
// The margin and the widest misranking of the quick sizes seen together
// (testsrc2_rgb_640: 5 to 8 %).
constexpr uint64_t window_percent = 16;

}  // namespace

uint64_t first_overlay::close_percent(uint64_t usual, uint64_t overlay_quick, uint64_t delta_quick) const
{
    return applies && overlay_quick < delta_quick ? std::max(usual, window_percent) : usual;
}

bool first_overlay::wins(uint64_t overlay, uint64_t delta) const
{
    if (!applies)
        return overlay < delta;
    return overlay * 100 < delta * (100 - margin_percent);
}

first_overlay first_overlay_take(uint32_t pixel_size, bool object1_shown, bool rgb_overlay, size_t box_bytes,
                                 size_t large_box_bytes)
{
    first_overlay f;
    f.applies = pixel_size == 3 && object1_shown && rgb_overlay && box_bytes >= large_box_bytes;
    return f;
}
