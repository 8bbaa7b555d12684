#include "animpress/encode/deferred_frame.h"

#include "animpress/encode/delta_frame.h"
#include "animpress/encode/key_frame.h"
#include "animpress/encode/rows_compress.h"
#include "common/error_report.h"

void deflate_settings_take(encoder_state& settings, const encoder_state& state)
{
    settings.level = state.level;
    settings.smallest = state.smallest;
    settings.pixel_size = state.pixel_size;
    settings.index_depth = state.index_depth;
}

void deferred_deflate(deferred_frame& frame)
{
    const error_report_capture keep(frame.failure);
    frame.status = 0;
    if (frame.kind == deferred_frame::form::ready)
        return;
    // A delta without a change box has nothing to deflate; a key frame always
    // has its stream, even of no rows.
    const bool delta = frame.kind == deferred_frame::form::delta;
    if (delta && frame.difference_rows.empty())
        return;
    if (delta &&
        packed_deflate(frame.settings, frame.difference_rows, frame.box_width, frame.box_height, frame.difference) !=
            0) {
        frame.status = -1;
        return;
    }
    if (
        packed_deflate(frame.settings, frame.replacement_rows, frame.box_width, frame.box_height,
                       frame.replacement) != 0) {
        frame.status = -1;
        return;
    }
    // The packed rows are not needed any more; their room goes back now.
    std::vector<uint8_t>().swap(frame.difference_rows);
    std::vector<uint8_t>().swap(frame.replacement_rows);
}

int deferred_finish(deferred_frame& frame)
{
    switch (frame.kind) {
    case deferred_frame::form::key:
        return key_frame_finish(frame);
    case deferred_frame::form::delta:
        return delta_candidates_choose(frame);
    case deferred_frame::form::ready:
        break;
    }
    return 0;
}
