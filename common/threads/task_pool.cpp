#include "common/threads/task_pool.h"

#include <algorithm>
#include <memory>
#include <new>
#include <system_error>
#include <utility>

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
        while (!stop_ && tasks_.empty()) {
            ++sleeping_;
            wake_.wait(lock);
            --sleeping_;
            // Woken, or woken by chance: either way the next wake may be sent.
            wake_sent_ = false;
        }
        if (tasks_.empty())
            return;  // stopping, and nothing left to run
        queued next = std::move(tasks_.front());
        tasks_.pop_front();
        // The tasks after it get a thread of their own from here, not from
        // the thread that hands them out.
        if (!tasks_.empty())
            wake_one();
        lock.unlock();
        next.task();
        next.task = nullptr;
        lock.lock();
        *next.done = true;
        if (std::find(awaited_.begin(), awaited_.end(), next.done) != awaited_.end())
            finished_.notify_all();
    }
}

bool task_pool::wake_due()
{
    if (sleeping_ == 0 || wake_sent_)
        return false;
    wake_sent_ = true;
    return true;
}

void task_pool::wake_one()
{
    if (wake_due())
        wake_.notify_one();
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
        wake = wake_due();
    }
    if (wake)
        wake_.notify_one();
    return true;
}

void task_pool::wait(const bool& done)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (done)
        return;
    // The task waited for, or one before it, may still be queued behind a
    // running one: a sleeping thread starts on them now.
    if (!tasks_.empty())
        wake_one();
    try {
        awaited_.push_back(&done);
    } catch (const std::bad_alloc&) {
        // Without room in the list it looks again and again.
        while (!done) {
            lock.unlock();
            std::this_thread::yield();
            lock.lock();
        }
        return;
    }
    finished_.wait(lock, [&] { return done; });
    awaited_.erase(std::find(awaited_.begin(), awaited_.end(), &done));
}

task_pool& run_task_pool(unsigned threads)
{
    static std::unique_ptr<task_pool> pool;
    static unsigned made_for = 0;
    // Without room for it the tasks run on the caller's thread, as when no
    // thread can be started.
    static task_pool none(0);
    if (!pool || made_for != threads) {
        pool.reset();  // its threads end before the new ones start
        try {
            pool = std::make_unique<task_pool>(threads);
        } catch (const std::bad_alloc&) {
            return none;
        }
        made_for = threads;
    }
    return *pool;
}
