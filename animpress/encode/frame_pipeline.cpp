/*
 * Queues placed frames and the FRAM chunks between them, and writes them in arrival order while
 * the frames' deflating runs on other threads. Each take adds an entry, starts its deflating if it
 * is a frame, then writes from the front until the backlog fits the limit. Once a write has
 * failed, later takes are refused. The caller must end with drain, since takes leave up to the
 * limit unwritten.
 */
#include "animpress/encode/frame_pipeline.h"

#include <algorithm>
#include <new>
#include <utility>

#include "animpress/encode/deferred_finish.h"
#include "animpress/encode/frame_write.h"
#include "animpress/encode/repeat_merge.h"
#include "common/error_report.h"

int deferred_frame_write(repeat_merge& merge, std::FILE* out, uint64_t& written, deferred_frame& frame)
{
    if (frame.status != 0) {
        error_lines_report(frame.failure);
        return -1;
    }
    if (deferred_finish(frame) != 0)
        return -1;
    if (frame.merging)
        return merge_take(merge, out, written, std::move(frame.plan));
    return frame_plan_write(out, written, frame.plan);
}

// A thread count of 0 is taken as 1, so the limit is never 0: 0 threads give 4 waiting entries, 15
// give 60.
frame_pipeline::frame_pipeline(unsigned threads, encoder_state& state, std::FILE* out, uint64_t& written,
                               std::function<void(uint32_t, uint64_t)> on_frame_written)
    : state_(state),
      out_(out),
      written_(written),
      on_frame_written_(std::move(on_frame_written)),
      limit_(size_t(std::max(threads, 1u)) * in_flight_per_thread)
{
}

int frame_pipeline::entry_write(entry& e)
{
    if (e.is_fram) {
        if (e.ends_merging) {
            if (merge_flush(state_.merge, out_, written_, false) != 0)
                return -1;
            state_.merge.delay_open = false;
        }
        return fram_write(out_, written_, e.fram.data(), uint32_t(e.fram.size()));
    }
    if (deferred_frame_write(state_.merge, out_, written_, e.frame) != 0)
        return -1;
    // Only frames get this far: a FRAM returned above, so it neither counts nor triggers the
    // progress callback.
    ++frames_written_;
    on_frame_written_(frames_written_, written_);
    return 0;
}

int frame_pipeline::write_until(size_t keep)
{
    return entries_.take_until(keep, [this](entry& e) {
        // The line of a failure waits here: the encoder may be frames further
        // on, and reports its own failures only once every frame before it is
        // written.
        const error_report_capture keep_line(failure_);
        return entry_write(e);
    });
}

int frame_pipeline::start_last()
{
    // A FRAM has nothing to deflate; it only holds its place in the order.
    if (!entries_.back().is_fram)
        entries_.start([](entry& e) { deferred_deflate(e.frame); });
    return write_until(limit_);
}

int frame_pipeline::frame_take(deferred_frame&& frame)
{
    if (entries_.stopped())
        return -1;
    entry* const e = entries_.add();
    if (e == nullptr) {
        low_memory();
        return -1;
    }
    e->frame = std::move(frame);
    return start_last();
}

int frame_pipeline::fram_take(const uint8_t* data, uint32_t length, bool ends_merging)
{
    if (entries_.stopped())
        return -1;
    // Copied before an entry is added: if memory runs out here, no blank entry is left queued,
    // which would be written as a frame.
    std::vector<uint8_t> fram;
    try {
        fram.assign(data, data + length);
    } catch (const std::bad_alloc&) {
        low_memory();
        return -1;
    }
    entry* const e = entries_.add();
    if (e == nullptr) {
        low_memory();
        return -1;
    }
    e->fram = std::move(fram);
    e->is_fram = true;
    e->ends_merging = ends_merging;
    return start_last();
}

int frame_pipeline::drain()
{
    return write_until(0);
}
