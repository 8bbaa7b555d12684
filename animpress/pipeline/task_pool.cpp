#include "animpress/pipeline/task_pool.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <system_error>
#include <utility>

namespace {

// How long a thread without tasks keeps looking before it sleeps: longer than
// the placing thread takes to hand out the next frames' work, short against
// a run.
constexpr std::chrono::microseconds look_time{400};

void pause_briefly()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

}  // namespace

task_pool::task_pool(unsigned threads)
{
    for (unsigned i = 0; i < threads; ++i) {
        try {
            threads_.emplace_back([this] { worker_loop(); });
        } catch (const std::system_error&) {
            break;
        } catch (const std::bad_alloc&) {
            break;
        }
    }
}

task_pool::~task_pool()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

void task_pool::worker_loop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (tasks_.empty() && !stop_) {
            // Looks without the lock for a while, then sleeps.
            ++looking_;
            lock.unlock();
            const auto until = std::chrono::steady_clock::now() + look_time;
            while (queued_count_.load(std::memory_order_relaxed) == 0 && std::chrono::steady_clock::now() < until) {
                for (int i = 0; i < 16; ++i)
                    pause_briefly();
                // On a busy machine the core goes to whoever has work.
                std::this_thread::yield();
            }
            lock.lock();
            --looking_;
            wake_.wait(lock, [&] { return stop_ || !tasks_.empty(); });
        }
        if (tasks_.empty())
            return;  // stopping, and nothing left to run
        queued next = std::move(tasks_.front());
        tasks_.pop_front();
        queued_count_.store(tasks_.size(), std::memory_order_relaxed);
        ++running_;
        if (tasks_.size() > looking_)
            wake_.notify_one();
        lock.unlock();
        next.task();
        next.task = nullptr;
        lock.lock();
        --running_;
        *next.done = true;
        finished_count_.fetch_add(1, std::memory_order_release);
        if (std::find(awaited_.begin(), awaited_.end(), next.done) != awaited_.end())
            finished_.notify_all();
    }
}

bool task_pool::submit(std::function<void()> task, bool& done)
{
    if (threads_.empty())
        return false;
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        try {
            tasks_.push_back(queued{std::move(task), &done});
        } catch (const std::bad_alloc&) {
            return false;
        }
        done = false;
        queued_count_.store(tasks_.size(), std::memory_order_relaxed);
        wake = looking_ == 0 && running_ == 0;
    }
    if (wake)
        wake_.notify_one();
    return true;
}

bool task_pool::done_soon(const bool& done)
{
    // Most waits are short: the frame's work was handed out long before. The
    // lock is taken only when some task finished, as taking it while the
    // threads finish theirs would make them sleep on it.
    const auto until = std::chrono::steady_clock::now() + look_time;
    uint64_t seen = finished_count_.load(std::memory_order_acquire);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (done)
            return true;
    }
    for (;;) {
        const uint64_t now_finished = finished_count_.load(std::memory_order_acquire);
        if (now_finished != seen) {
            seen = now_finished;
            std::lock_guard<std::mutex> lock(mutex_);
            if (done)
                return true;
        }
        if (std::chrono::steady_clock::now() >= until)
            return false;
        for (int i = 0; i < 16; ++i)
            pause_briefly();
    }
}

void task_pool::wait(const bool& done)
{
    {
        // Tasks queued beyond what the threads awake take are this one's
        // or before it: another thread starts on them now.
        std::lock_guard<std::mutex> lock(mutex_);
        if (done)
            return;
        if (tasks_.size() > looking_)
            wake_.notify_one();
    }
    if (done_soon(done))
        return;
    std::unique_lock<std::mutex> lock(mutex_);
    try {
        awaited_.push_back(&done);
    } catch (const std::bad_alloc&) {
        // Without room in the list, it looks until the task is done.
        lock.unlock();
        while (!done_soon(done)) {
        }
        return;
    }
    finished_.wait(lock, [&] { return done; });
    awaited_.erase(std::find(awaited_.begin(), awaited_.end(), &done));
}
