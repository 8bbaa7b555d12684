#include "animexpand/picture_batch.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "common/error_report.h"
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
    threads_ = std::min(default_thread_count(), max_threads);
    const uint64_t picture_bytes = uint64_t(width) * height * 3 * 2 + 1;
    capacity_ = size_t(std::clamp<uint64_t>(batch_memory / 2 / picture_bytes, 1, uint64_t(threads_) * 4));
    threads_ = unsigned(std::min<size_t>(threads_, capacity_));
}

void picture_batch::encode(batch& b)
{
    const unsigned participants = unsigned(std::min<size_t>(threads_, b.used));
    std::atomic<size_t> next{0};
    std::atomic<unsigned> seat{0};
    std::atomic<bool> failed{false};
    // It runs on a pool thread, where a shortage that got out would end the
    // process: it fails the batch instead, which hand_on reports.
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
    if (b.failed) {
        low_memory();
        return -1;
    }
    for (size_t i = 0; i < b.used; ++i)
        if (each(b.pictures[i]) != 0)
            return -1;
    // The next batch fills the room of these pictures.
    spare_ = std::move(b.pictures);
    return 0;
}

int picture_batch::filled_start()
{
    // The batches share the encoders: one encodes at a time.
    if (batches_.take_until(1, [this](batch& b) { return hand_on(b); }) != 0)
        return -1;
    try {
        if (encoders_.size() < threads_)
            encoders_.resize(threads_);
    } catch (const std::bad_alloc&) {
        low_memory();
        return -1;
    }
    filling_ = nullptr;
    batches_.start([this](batch& b) { encode(b); });
    return 0;
}

int picture_batch::add(const std::vector<uint8_t>& rgb, uint64_t start_ticks, uint64_t ticks, uint64_t copies)
{
    if (filling_ != nullptr && filling_->used == capacity_ && filled_start() != 0)
        return -1;
    if (filling_ == nullptr) {
        filling_ = batches_.add();
        if (filling_ == nullptr) {
            low_memory();
            return -1;
        }
        filling_->pictures = std::move(spare_);
        spare_.clear();
    }
    batch& b = *filling_;
    try {
        if (b.pictures.size() <= b.used)
            b.pictures.resize(b.used + 1);
        batch_picture& p = b.pictures[b.used];
        p.rgb = rgb;
        p.start_ticks = start_ticks;
        p.ticks = ticks;
        p.copies = copies;
    } catch (const std::bad_alloc&) {
        low_memory();
        return -1;
    }
    ++b.used;
    return 0;
}

int picture_batch::flush()
{
    if (filling_ != nullptr && filled_start() != 0)
        return -1;
    return batches_.take_until(0, [this](batch& b) { return hand_on(b); });
}
