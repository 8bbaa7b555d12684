/*
 * Lends a job to threads that sleep between jobs. run publishes the work under mutex_ and raises
 * generation_, the workers with an index below wanted_ call it alongside the caller, and the last
 * one to finish wakes the caller. run_mutex_ is held for the whole job, so threads_ grows and the
 * job fields change for one job at a time.
 */
#include "animpress/scroll/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <system_error>

#include "animpress/pipeline/core_count.h"

worker_pool& worker_pool::shared()
{
    static worker_pool pool;
    return pool;
}

worker_pool::~worker_pool()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

void worker_pool::worker_loop(unsigned index)
{
    // A worker added after earlier jobs may wake at once on an old generation. It sits that out,
    // as its index is not below the old wanted_: after a job with 2 helpers, the next worker has
    // index 2.
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
        if (stop_)
            return;
        seen = generation_;
        if (index >= wanted_)
            continue;
        const std::function<void()>* work = work_;
        lock.unlock();
        (*work)();
        lock.lock();
        if (--running_ == 0)
            done_.notify_one();
    }
}

void worker_pool::run(unsigned participants, const std::function<void()>& work)
{
    if (participants <= 1) {
        work();
        return;
    }
    // A caller that finds the pool busy (frames deflating on several threads
    // at once) does its work alone: waiting would leave its own thread idle.
    std::unique_lock<std::mutex> job(run_mutex_, std::try_to_lock);
    if (!job.owns_lock()) {
        work();
        return;
    }
    unsigned helpers = participants - 1;
    while (threads_.size() < helpers) {
        try {
            const unsigned index = unsigned(threads_.size());
            threads_.emplace_back([this, index] { worker_loop(index); });
        } catch (const std::system_error&) {
            // The threads already started stay, and helpers is cut to their number so that
            // running_ can reach 0.
            break;
        }
    }
    if (helpers > threads_.size())
        helpers = unsigned(threads_.size());
    {
        std::lock_guard<std::mutex> lock(mutex_);
        work_ = &work;
        wanted_ = helpers;
        running_ = helpers;
        ++generation_;
    }
    wake_.notify_all();
    work();
    std::unique_lock<std::mutex> lock(mutex_);
    // The workers call the caller's own function object through work_, so returning earlier would
    // leave them a dangling pointer.
    done_.wait(lock, [&] { return running_ == 0; });
    work_ = nullptr;
}

namespace {
std::atomic<unsigned> chosen_threads{0};
}

void thread_count_choose(unsigned threads)
{
    chosen_threads.store(threads, std::memory_order_relaxed);
}

unsigned default_thread_count()
{
    const unsigned chosen = chosen_threads.load(std::memory_order_relaxed);
    if (chosen != 0)
        return chosen;
    // Asked once: the query reads system files on every call.
    static const unsigned cores = available_cores();
    return cores;
}
