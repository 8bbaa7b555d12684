/*
 * Queues placed frames and FRAM chunks in arrival order, has the frames deflated on pool threads,
 * and writes the queue from its front. Both take methods wrap their input in an entry for push,
 * which starts the deflating and writes the oldest entries once too many wait. Writing happens on
 * the calling thread, so the file, the byte count and the merge state need no lock here. The first
 * write failure sticks, and later calls return -1. The owner must call drain at the end, because
 * the destructor waits for tasks but writes nothing.
 */
#include "animpress/encode/frame_pipeline.h"

#include <algorithm>
#include <new>
#include <utility>

#include "animpress/encode/deferred_finish.h"
#include "animpress/encode/frame_write.h"
#include "animpress/encode/repeat_merge.h"
#include "common/error_report.h"

// The limit counts FRAM entries too: 15 threads allow 60 waiting entries, and 0 threads count as
// 1, allowing 4.
frame_pipeline::frame_pipeline(task_pool& pool, unsigned threads, encoder_state& state, std::FILE* out,
                               uint64_t& written, std::function<void(uint32_t, uint64_t)> on_frame_written)
    : state_(state),
      out_(out),
      written_(written),
      on_frame_written_(std::move(on_frame_written)),
      limit_(size_t(std::max(threads, 1u)) * in_flight_per_thread),
      pool_(pool)
{
}

frame_pipeline::~frame_pipeline()
{
    // No worker may outlive the entry it deflates into.
    for (const std::unique_ptr<entry>& e : entries_)
        pool_.wait(e->done);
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
    pool_.wait(e.done);
    deferred_frame& frame = e.frame;
    // A failure while deflating travels in the frame and is reported here, at the frame's turn in
    // the output.
    if (frame.status != 0) {
        error_lines_report(frame.failure);
        return -1;
    }
    if (deferred_finish(frame) != 0)
        return -1;
    const int result = frame.merging ? merge_take(state_.merge, out_, written_, std::move(frame.plan))
                                     : frame_plan_write(out_, written_, frame.plan);
    if (result != 0)
        return -1;
    // Counts a frame even when merging holds it back, so written_ may not have grown; FRAMs
    // returned earlier and are not counted.
    ++frames_written_;
    on_frame_written_(frames_written_, written_);
    return 0;
}

int frame_pipeline::front_write()
{
    std::unique_ptr<entry> e = std::move(entries_.front());
    entries_.pop_front();
    // The line of a failure waits here: the encoder may be frames further on,
    // and reports its own failures only once every frame before it is written.
    const error_report_capture keep(failure_);
    if (entry_write(*e) != 0) {
        failed_ = true;
        return -1;
    }
    return 0;
}

int frame_pipeline::push(std::unique_ptr<entry> e)
{
    if (failed_)
        return -1;
    // The entry stays at this address while the queue grows, so a task can keep pointing into it
    // after e is moved from.
    entry* const taken = e.get();
    try {
        entries_.push_back(std::move(e));
    } catch (const std::bad_alloc&) {
        // Without room to queue it, the frame is written now, after those before it.
        if (drain() != 0)
            return -1;
        const error_report_capture keep(failure_);
        if (!taken->is_fram)
            deferred_deflate(taken->frame);
        if (entry_write(*taken) != 0) {
            failed_ = true;
            return -1;
        }
        return 0;
    }
    if (!taken->is_fram) {
        deferred_frame* const frame = &taken->frame;
        if (!pool_.submit([frame] { deferred_deflate(*frame); }, taken->done))
            deferred_deflate(*frame);
    }
    // With a limit of 60, the 61st entry makes the caller wait for the oldest one.
    while (entries_.size() > limit_)
        if (front_write() != 0)
            return -1;
    return 0;
}

int frame_pipeline::frame_take(deferred_frame&& frame)
{
    std::unique_ptr<entry> e;
    try {
        e = std::make_unique<entry>();
    } catch (const std::bad_alloc&) {
        low_memory();
        return -1;
    }
    e->frame = std::move(frame);
    return push(std::move(e));
}

// The bytes are copied, so the caller may reuse data after the call.
int frame_pipeline::fram_take(const uint8_t* data, uint32_t length, bool ends_merging)
{
    std::unique_ptr<entry> e;
    try {
        e = std::make_unique<entry>();
        e->fram.assign(data, data + length);
    } catch (const std::bad_alloc&) {
        low_memory();
        return -1;
    }
    e->is_fram = true;
    e->ends_merging = ends_merging;
    return push(std::move(e));
}

int frame_pipeline::drain()
{
    if (failed_)
        return -1;
    while (!entries_.empty())
        if (front_write() != 0)
            return -1;
    return 0;
}
