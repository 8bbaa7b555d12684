#include "animexpand/picture_batch.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <system_error>

#include "common/error_report.h"
#include "common/threads/core_count.h"
#include "common/threads/worker_pool.h"

namespace {

// Four developers' worth of cores are shared; more threads than this gain
// little once deflate is no longer the slowest part.
constexpr unsigned max_threads = 8;
// For the pictures of both batches, each held as pixels and as rows.
constexpr uint64_t batch_memory = uint64_t(256) << 20;

}  // namespace

picture_batch::picture_batch(uint32_t width, uint32_t height) : width_(width), height_(height)
{
    threads_ = std::min(available_cores(), max_threads);
    const uint64_t picture_bytes = uint64_t(width) * height * 3 * 2 + 1;
    capacity_ = size_t(std::clamp<uint64_t>(batch_memory / 2 / picture_bytes, 1, uint64_t(threads_) * 4));
    threads_ = unsigned(std::min<size_t>(threads_, capacity_));
}

picture_batch::~picture_batch()
{
    if (background_.joinable())
        background_.join();
}

void picture_batch::encode(batch& b)
{
    const unsigned participants = unsigned(std::min<size_t>(threads_, b.used));
    std::atomic<size_t> next{0};
    std::atomic<unsigned> seat{0};
    std::atomic<bool> failed{false};
    // It runs on the background thread too, where a shortage that got out
    // would end the process: it fails the batch instead, which hand_on reports.
    try {
        worker_pool::shared().run(participants, [&] {
            png_encoder& encoder = encoders_[seat.fetch_add(1)];
            for (size_t i; (i = next.fetch_add(1)) < b.used;) {
                batch_picture& p = b.pictures[i];
                if (png_chunks_encode(encoder, p.rgb.data(), width_, height_, p.chunks) != 0)
                    failed = true;
            }
        });
    } catch (const std::bad_alloc&) {
        failed = true;
    }
    b.failed = failed;
}

int picture_batch::hand_on(batch& b)
{
    const size_t count = b.used;
    b.used = 0;
    if (b.failed) {
        b.failed = false;
        low_memory();
        return -1;
    }
    for (size_t i = 0; i < count; ++i)
        if (each(b.pictures[i]) != 0)
            return -1;
    return 0;
}

// Waits for the batch being encoded in the background and hands it on.
int picture_batch::finish_background()
{
    if (!background_.joinable())
        return 0;
    background_.join();
    return hand_on(batches_[1 - filling_]);
}

int picture_batch::add(const std::vector<uint8_t>& rgb, uint64_t start_ticks, uint64_t ticks, uint64_t copies)
{
    batch* b = &batches_[filling_];
    if (b->used == capacity_) {
        if (finish_background() != 0)
            return -1;
        try {
            if (encoders_.size() < threads_)
                encoders_.resize(threads_);
            background_ = std::thread([this, full = b] { encode(*full); });
        } catch (const std::bad_alloc&) {
            low_memory();
            return -1;
        } catch (const std::system_error&) {
            // No thread to spare: encode here instead.
            encode(*b);
            if (hand_on(*b) != 0)
                return -1;
            return add(rgb, start_ticks, ticks, copies);
        }
        filling_ = 1 - filling_;
        b = &batches_[filling_];
    }
    try {
        if (b->pictures.size() <= b->used)
            b->pictures.resize(b->used + 1);
        batch_picture& p = b->pictures[b->used];
        p.rgb = rgb;
        p.start_ticks = start_ticks;
        p.ticks = ticks;
        p.copies = copies;
    } catch (const std::bad_alloc&) {
        low_memory();
        return -1;
    }
    ++b->used;
    return 0;
}

int picture_batch::flush()
{
    if (finish_background() != 0)
        return -1;
    batch& b = batches_[filling_];
    if (b.used == 0)
        return 0;
    try {
        if (encoders_.size() < threads_)
            encoders_.resize(threads_);
    } catch (const std::bad_alloc&) {
        low_memory();
        return -1;
    }
    encode(b);
    return hand_on(b);
}
