// A few threads kept for the whole run, so that every shift search and every
// -z image search can spread its work over the cores without starting
// threads of its own.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class worker_pool {
public:
    // The process's pool; its threads start on first use and end at exit.
    static worker_pool& shared();

    // Runs `work` on up to `participants` threads at once, the caller being
    // one of them, and returns when every one has returned. The participants
    // share their tasks through `work` itself, so the caller alone finishes
    // the job when no thread is free. Several callers may run jobs at once,
    // from any thread and from inside another job's work: the pool's threads
    // serve them in turn, and no more threads work on jobs than
    // default_thread_count() (callers counted). An exception `work` lets
    // through on any participant comes out of run on the caller once every
    // participant has returned (the first one, when several throw), as if the
    // caller had done all the work: thrown on a pool thread it would end the
    // process.
    void run(unsigned participants, const std::function<void()>& work);

    // How many more threads could work beside a caller starting a job now:
    // default_thread_count() less the threads at work in jobs and the
    // caller. Only a hint (it changes as jobs come and go), for work that is
    // worth doing only on threads that would otherwise sit idle.
    unsigned spare();

    worker_pool() = default;
    ~worker_pool();
    worker_pool(const worker_pool&) = delete;
    worker_pool& operator=(const worker_pool&) = delete;

private:
    struct job {
        const std::function<void()>* work = nullptr;
        unsigned tickets = 0;  // pool threads that may still join
        unsigned running = 0;  // pool threads in work
        std::condition_variable finished;
        std::exception_ptr thrown;  // the first exception out of `work`, under mutex_
    };
    void worker_loop();
    void threads_ensure(unsigned count);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<job*> open_;  // jobs with tickets left, oldest first
    std::vector<std::thread> threads_;
    std::atomic<unsigned> busy_{0};  // threads in work, callers and pool threads; changed under mutex_
    bool stop_ = false;
};

// The run's thread count: what thread_count_choose set (-j), else one thread
// per core this process may use (at least 1).
unsigned default_thread_count();

// Sets the count default_thread_count gives from now on; 0 goes back to the cores.
void thread_count_choose(unsigned threads);
