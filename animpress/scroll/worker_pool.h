// A few threads kept for the whole run, so that every shift search can spread
// its displacements over the cores without starting threads of its own.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class worker_pool {
public:
    // The process's pool; its threads start on first use and end at exit.
    static worker_pool& shared();

    // Runs `work` on `participants` threads at once, the caller being one of
    // them, and returns when every one has returned. The participants share
    // their tasks through `work` itself. Falls back to fewer threads when no
    // more can be started, and to the caller alone while another job runs;
    // `work` must not throw.
    void run(unsigned participants, const std::function<void()>& work);

    worker_pool() = default;
    ~worker_pool();
    worker_pool(const worker_pool&) = delete;
    worker_pool& operator=(const worker_pool&) = delete;

private:
    void worker_loop(unsigned index);

    std::mutex run_mutex_;  // one job at a time
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::vector<std::thread> threads_;
    const std::function<void()>* work_ = nullptr;
    uint64_t generation_ = 0;
    unsigned wanted_ = 0;   // workers 0 .. wanted_ - 1 take part in the current job
    unsigned running_ = 0;  // of those, the ones not yet finished
    bool stop_ = false;
};

// The run's thread count: what thread_count_choose set (-j), else one thread
// per core this process may use (at least 1).
unsigned default_thread_count();

// Sets the count default_thread_count gives from now on; 0 goes back to the cores.
void thread_count_choose(unsigned threads);
