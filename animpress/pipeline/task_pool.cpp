#include "animpress/pipeline/task_pool.h"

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
        wake_.wait(lock, [&] { return stop_ || !tasks_.empty(); });
        if (tasks_.empty())
            return;  // stopping, and nothing left to run
        queued next = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        next.task();
        next.task = nullptr;
        lock.lock();
        *next.done = true;
        finished_.notify_all();
    }
}

bool task_pool::submit(std::function<void()> task, bool& done)
{
    if (threads_.empty())
        return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        try {
            tasks_.push_back(queued{std::move(task), &done});
        } catch (const std::bad_alloc&) {
            return false;
        }
        done = false;
    }
    wake_.notify_one();
    return true;
}

void task_pool::wait(const bool& done)
{
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [&] { return done; });
}
