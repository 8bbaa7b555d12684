#include "animpress/decode/frame_snapshot.h"

#include <cstring>
#include <new>

namespace {

// More than the frames a pipeline holds at once is never needed again.
constexpr size_t spare_max = 40;

}  // namespace

std::shared_ptr<frame_snapshot> snapshot_pool::take()
{
    std::unique_ptr<frame_snapshot> s;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!spare_.empty()) {
            s = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    try {
        if (!s)
            s = std::make_unique<frame_snapshot>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    frame_snapshot* const taken = s.release();
    try {
        // Should this throw, the deleter has already given the buffer back.
        return std::shared_ptr<frame_snapshot>(taken, [pool = shared_from_this()](frame_snapshot* p) {
            pool->give_back(p);
        });
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::shared_ptr<const frame_snapshot> snapshot_pool::copy(const uint8_t* rows, size_t row_step, size_t row_bytes,
                                                          uint32_t height)
{
    std::shared_ptr<frame_snapshot> s = take();
    if (!s)
        return nullptr;
    try {
        // resize, not assign: every byte is copied over below.
        s->pixels.resize(row_bytes * height);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    s->row_bytes = row_bytes;
    s->height = height;
    // An empty frame has no buffer to copy from or to.
    if (row_bytes != 0 && height != 0) {
        uint8_t* to = s->pixels.data();
        if (row_step == row_bytes) {
            std::memcpy(to, rows, row_bytes * height);
        } else {
            for (uint32_t y = 0; y < height; ++y, to += row_bytes)
                std::memcpy(to, rows + size_t(y) * row_step, row_bytes);
        }
    }
    return s;
}

void snapshot_pool::give_back(frame_snapshot* snapshot)
{
    std::unique_ptr<frame_snapshot> s(snapshot);
    const std::lock_guard<std::mutex> lock(mutex_);
    if (spare_.size() < spare_max) {
        try {
            spare_.push_back(std::move(s));
        } catch (const std::bad_alloc&) {
            // Not kept: it goes now.
        }
    }
}

std::shared_ptr<snapshot_pool> snapshot_pool_of(window_snapshots& snapshots)
{
    try {
        if (!snapshots.pool)
            snapshots.pool = std::make_shared<snapshot_pool>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return snapshots.pool;
}
