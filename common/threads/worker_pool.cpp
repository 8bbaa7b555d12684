#include "common/threads/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <new>
#include <system_error>
#include <utility>

#include "common/fatal_signals.h"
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
        // No more pool threads at work than the run's thread count, and a
        // pool thread joins a job only while fewer than that are in jobs, so
        // tasks that each run a job do not bring the pool's threads on top
        // of them.
        const unsigned limit = default_thread_count();
        if (pool_busy_ < limit) {
            // A job's caller is at work on it already and waits for it to
            // end; a task is further ahead of its turn. Jobs go first.
            if (!open_.empty() && busy_ < limit) {
                job_serve(*open_.front(), lock);
                continue;
            }
            if (!tasks_.empty()) {
                task_serve(lock);
                continue;
            }
        }
        if (stop_ && tasks_.empty()) {
            // A thread beyond a lowered count may sleep while the last tasks
            // run: it must not be left waiting for a wake that never comes.
            wake_.notify_all();
            return;
        }
        ++sleeping_;
        wake_.wait(lock);
        --sleeping_;
        // Woken, or woken by chance: either way the next wake may be sent.
        wake_sent_ = false;
    }
}

void worker_pool::job_serve(job& j, std::unique_lock<std::mutex>& lock)
{
    if (--j.tickets == 0)
        open_.pop_front();
    ++j.running;
    ++busy_;
    ++pool_busy_;
    // The tasks queued get a thread of their own, not this one.
    if (!tasks_.empty())
        wake_one();
    lock.unlock();
    in_job = true;
    std::exception_ptr thrown;
    try {
        (*j.work)();
    } catch (...) {
        thrown = std::current_exception();
    }
    in_job = false;
    lock.lock();
    if (thrown && !j.thrown)
        j.thrown = std::move(thrown);
    --busy_;
    --pool_busy_;
    if (--j.running == 0)
        j.finished.notify_one();
    // `j` may be gone from here on: its caller returns once running is 0.
}

void worker_pool::task_serve(std::unique_lock<std::mutex>& lock)
{
    queued next = std::move(tasks_.front());
    tasks_.pop_front();
    ++pool_busy_;
    // The tasks after it get a thread of their own from here, not from the
    // thread that hands them out.
    if (!tasks_.empty())
        wake_one();
    lock.unlock();
    next.task();
    next.task = nullptr;
    lock.lock();
    --pool_busy_;
    *next.done = true;
    if (std::find(awaited_.begin(), awaited_.end(), next.done) != awaited_.end())
        finished_.notify_all();
}

void worker_pool::threads_start(unsigned count)
{
    // A fatal signal must reach the thread that holds it back while the
    // output's state changes (the one that writes the output), never a pool
    // thread: there the handler would run while that change is half made,
    // and could leave a temporary file behind. A thread starts with the mask
    // of the thread that starts it, so each starts with them held.
    const signals_held held;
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

bool worker_pool::wake_due()
{
    // A thread woken while the count is at work would find nothing it may do.
    if (sleeping_ == 0 || wake_sent_ || pool_busy_ >= default_thread_count())
        return false;
    wake_sent_ = true;
    return true;
}

void worker_pool::wake_one()
{
    if (wake_due())
        wake_.notify_one();
}

unsigned worker_pool::spare()
{
    const unsigned limit = default_thread_count();
    const unsigned at_work = busy_.load() + (in_job ? 0u : 1u);
    const unsigned pool_at_work = pool_busy_.load();
    const unsigned beside = at_work >= limit ? 0 : limit - at_work;
    const unsigned idle = pool_at_work >= limit ? 0 : limit - pool_at_work;
    return std::min(beside, idle);
}

void worker_pool::run(unsigned participants, const std::function<void()>& work)
{
    if (participants <= 1) {
        work();
        return;
    }
    // Never more threads than the run may use, however many a caller asks for.
    const unsigned limit = std::max(default_thread_count(), 1u);
    // A caller inside a job's work (a pool thread, or a caller whose work
    // runs a job of its own) is counted at work already.
    const bool counted = in_job;
    job j;
    j.work = &work;
    unsigned tickets = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        threads_start(std::min(participants, limit) - 1);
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

bool worker_pool::submit(std::function<void()> task, bool& done)
{
    const unsigned limit = default_thread_count();
    if (limit <= 1)
        return false;
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        threads_start(limit);
        if (threads_.empty())
            return false;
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

void worker_pool::wait(const bool& done)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (done)
        return;
    // The task waited for, or one before it, may still be queued behind
    // running ones: a sleeping thread starts on them now.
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

bool worker_pool::finished(const bool& done)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return done;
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
