// The threads of the run, kept for the whole process: every pass hands them
// its work, so that no part of a run starts threads of its own. Two ways in:
// jobs, which spread one piece of work over the idle threads with the caller
// taking part (the shift search, -z's image searches, animexpand's pictures),
// and tasks handed out ahead of their turn in the order given (the frames
// decoded, searched and deflated ahead, see ordered_window.h).
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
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
    // from any thread and from inside another job's work or a task: the
    // pool's threads serve them in turn, and no more threads work on jobs
    // than default_thread_count() (callers counted). An exception `work` lets
    // through on any participant comes out of run on the caller once every
    // participant has returned (the first one, when several throw), as if the
    // caller had done all the work: thrown on a pool thread it would end the
    // process.
    void run(unsigned participants, const std::function<void()>& work);

    // How many more threads could work beside a caller starting a job now:
    // the pool's threads not at work, and no more than default_thread_count()
    // less the threads at work in jobs and the caller. Only a hint (it
    // changes as work comes and goes), for work that is worth doing only on
    // threads that would otherwise sit idle.
    unsigned spare();

    // Queues `task`, which must not throw (on a pool thread that would end the
    // process; ordered_window keeps what its work throws for the caller),
    // behind the tasks given before;
    // `done` turns true (under the pool's lock) once it ran. false, with
    // nothing queued, when the run has one thread only or there is no room:
    // the caller runs the task itself. A task may run jobs; it must not wait
    // for another task.
    bool submit(std::function<void()> task, bool& done);

    // Returns once `done` of a submitted task is true.
    void wait(const bool& done);

    // Whether `done` of a submitted task is true, now, without waiting.
    bool finished(const bool& done);

    worker_pool() = default;
    // Runs the tasks still queued, then ends the threads.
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
    struct queued {
        std::function<void()> task;
        bool* done;
    };
    void worker_loop();
    void job_serve(job& j, std::unique_lock<std::mutex>& lock);
    void task_serve(std::unique_lock<std::mutex>& lock);
    // Under the lock: starts threads until there are `count` (fewer when no
    // more can be started).
    void threads_start(unsigned count);
    // Under the lock: whether a sleeping thread is to be woken now for the
    // tasks (and marks the wake as sent), and the wake itself.
    bool wake_due();
    void wake_one();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;  // a task that is waited for ran
    std::deque<job*> open_;             // jobs with tickets left, oldest first
    std::deque<queued> tasks_;          // tasks not started yet, in the order given
    std::vector<std::thread> threads_;
    std::atomic<unsigned> busy_{0};  // threads in jobs' work, callers and pool threads; changed under mutex_
    std::atomic<unsigned> pool_busy_{0};  // pool threads at work, in jobs or tasks; changed under mutex_
    bool stop_ = false;
    // Waking a sleeping thread costs the waker a system call, and on a
    // virtual machine an interrupt to another core: tens of microseconds,
    // which the placing thread paid for nearly every task it handed out. So
    // one wake for the tasks is under way at a time: submit wakes a sleeping
    // thread only when no wake is on its way already, and a thread woken, on
    // taking work, wakes the next while more tasks are queued. No task waits
    // for a running one to end while a thread sleeps. A finished task wakes
    // the waiting thread only when it is the one it waits for. A job, whose
    // caller is at work on it already, wakes as many threads as it has
    // tickets at once.
    size_t sleeping_ = 0;               // threads waiting for work
    bool wake_sent_ = false;            // a wake is on its way to one of them
    std::vector<const bool*> awaited_;  // the `done` of each wait() sleeping
};

// The run's thread count: what thread_count_choose set (-j), else one thread
// per core this process may use (at least 1). The pool has as many threads,
// and no more of them are at work at once.
unsigned default_thread_count();

// Sets the count default_thread_count gives from now on; 0 goes back to the cores.
void thread_count_choose(unsigned threads);
