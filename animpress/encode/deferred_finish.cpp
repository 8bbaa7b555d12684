/*
 * Completes a frame's plan from its deflated streams, dispatching on the frame's kind; a ready
 * frame passes through untouched.
 */
#include "animpress/encode/deferred_finish.h"

#include "animpress/encode/delta_frame.h"
#include "animpress/encode/key_frame.h"
#include "common/error_report.h"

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

int deferred_complete(deferred_frame& frame)
{
    deferred_deflate(frame);
    // The deflating captures its message in the frame, so it is reported here.
    if (frame.status != 0) {
        error_lines_report(frame.failure);
        return -1;
    }
    return deferred_finish(frame);
}
