#include "common/threads/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <new>
#include <system_error>

#include "common/threads/core_count.h"

namespace {
// Whether this thread is at work in a job (and so counted in busy_).
thread_local bool in_job = false;
}  // namespace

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

void worker_pool::worker_loop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // A pool thread joins a job only while fewer than the run's thread
        // count are at work, so pipeline workers that each run a job do not
        // bring the pool's threads on top of them.
        wake_.wait(lock, [&] { return stop_ || (!open_.empty() && busy_ < default_thread_count()); });
        if (stop_)
            return;
        job* const j = open_.front();
        if (--j->tickets == 0)
            open_.pop_front();
        ++j->running;
        ++busy_;
        lock.unlock();
        in_job = true;
        std::exception_ptr thrown;
        try {
            (*j->work)();
        } catch (...) {
            thrown = std::current_exception();
        }
        in_job = false;
        lock.lock();
        if (thrown && !j->thrown)
            j->thrown = std::move(thrown);
        --busy_;
        if (--j->running == 0)
            j->finished.notify_one();
        // `j` may be gone from here on: its caller returns once running is 0.
    }
}

void worker_pool::threads_ensure(unsigned count)
{
    std::lock_guard<std::mutex> lock(mutex_);
    while (threads_.size() < count) {
        try {
            threads_.emplace_back([this] { worker_loop(); });
        } catch (const std::system_error&) {
            return;
        } catch (const std::bad_alloc&) {
            return;
        }
    }
}

unsigned worker_pool::spare()
{
    const unsigned limit = default_thread_count();
    const unsigned at_work = busy_.load() + (in_job ? 0u : 1u);
    return at_work >= limit ? 0 : limit - at_work;
}

void worker_pool::run(unsigned participants, const std::function<void()>& work)
{
    if (participants <= 1) {
        work();
        return;
    }
    // Never more threads than the run may use, however many a caller asks for.
    const unsigned limit = std::max(default_thread_count(), 1u);
    threads_ensure(std::min(participants, limit) - 1);
    // A caller inside a job's work (a pool thread, or a caller whose work
    // runs a job of its own) is counted at work already.
    const bool counted = in_job;
    job j;
    j.work = &work;
    unsigned tickets = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tickets = unsigned(std::min<size_t>(participants - 1, threads_.size()));
        if (!counted)
            ++busy_;
        if (tickets != 0) {
            try {
                open_.push_back(&j);
            } catch (const std::bad_alloc&) {
                tickets = 0;  // the caller does it all
            }
        }
        j.tickets = tickets;
    }
    for (unsigned i = 0; i < tickets; ++i)
        wake_.notify_one();
    in_job = true;
    // The pool's threads may still be in `work` and in `j`: whatever the
    // caller's share throws waits until they are out of both.
    std::exception_ptr thrown;
    try {
        work();
    } catch (...) {
        thrown = std::current_exception();
    }
    in_job = counted;
    std::unique_lock<std::mutex> lock(mutex_);
    if (!counted)
        --busy_;
    // Every task is taken once the caller's share returns: tickets left
    // would only wake threads to find nothing to do.
    if (j.tickets != 0) {
        j.tickets = 0;
        open_.erase(std::find(open_.begin(), open_.end(), &j));
    }
    // The thread this caller no longer occupies may serve another job.
    if (!open_.empty())
        wake_.notify_one();
    j.finished.wait(lock, [&] { return j.running == 0; });
    if (!thrown)
        thrown = std::move(j.thrown);
    lock.unlock();
    if (thrown)
        std::rethrow_exception(thrown);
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
