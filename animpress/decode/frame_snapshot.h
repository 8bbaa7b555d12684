// A frame's pixels as the canvas window takes them, kept for the thread that
// compares the next frame with them and packs the changed rows: the placing
// thread then only copies the frame. The buffers go back to their pool when
// the last holder lets go, so a run does not fault in a frame's worth of new
// memory for every frame.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

struct frame_snapshot {
    std::vector<uint8_t> pixels;  // height rows of row_bytes bytes, no gaps
    size_t row_bytes = 0;
    uint32_t height = 0;
};

class snapshot_pool : public std::enable_shared_from_this<snapshot_pool> {
public:
    // height rows of row_bytes copied from `rows`, which are row_step bytes
    // apart. Null when there is no room (nothing reported).
    std::shared_ptr<const frame_snapshot> copy(const uint8_t* rows, size_t row_step, size_t row_bytes,
                                               uint32_t height);

    // A snapshot of no particular size or content, for the caller to swap a
    // finished frame into. Null when there is no room (nothing reported).
    std::shared_ptr<frame_snapshot> take();

private:
    void give_back(frame_snapshot* snapshot);

    std::mutex mutex_;
    std::vector<std::unique_ptr<frame_snapshot>> spare_;
};

// The placing thread's record of the snapshots while frames are compared
// and packed on other threads.
struct window_snapshots {
    std::shared_ptr<snapshot_pool> pool;  // made with the first snapshot
    // The last frame placed. The canvas window at pending_origin does not hold
    // it yet: while the window stays there no frame reads the canvas, so the
    // copy is made only once the window moves (canvas_settle).
    std::shared_ptr<const frame_snapshot> pending;
    size_t pending_origin = 0;
    // The frame delta_frame_prepare took last, which its commit makes pending.
    std::shared_ptr<const frame_snapshot> prepared;
    // Set while a frame is placed whose pixels are in a snapshot already
    // (made ahead, with its colour work): delta_frame_prepare need not copy them.
    std::shared_ptr<const frame_snapshot> offered;
};

// The record's pool, made at the first call. Null when there is no room.
std::shared_ptr<snapshot_pool> snapshot_pool_of(window_snapshots& snapshots);
