// Threads that run tasks in the order they were given, for work handed out
// ahead of its turn: the conversion deflates the frames on them while it
// reads and places the ones after.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class task_pool {
public:
    // Starts up to `threads` threads; fewer when no more can be started.
    explicit task_pool(unsigned threads);
    // Runs the tasks still waiting, then ends the threads.
    ~task_pool();
    task_pool(const task_pool&) = delete;
    task_pool& operator=(const task_pool&) = delete;

    // Queues `task`, which must not throw; `done` turns true (under the pool's
    // lock) once it ran. false, with nothing queued, when there is no thread
    // or no room: the caller runs the task itself.
    bool submit(std::function<void()> task, bool& done);

    // Returns once `done` of a submitted task is true.
    void wait(const bool& done);

private:
    struct queued {
        std::function<void()> task;
        bool* done;
    };
    void worker_loop();
    // Under the lock: whether a sleeping thread is to be woken now (and
    // marks the wake as sent), and the wake itself.
    bool wake_due();
    void wake_one();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::deque<queued> tasks_;
    std::vector<std::thread> threads_;
    bool stop_ = false;
    // Waking a sleeping thread costs the waker a system call, and on a
    // virtual machine an interrupt to another core: tens of microseconds,
    // which the placing thread paid for nearly every task it handed out. So
    // one wake at a time is under way: submit wakes a sleeping thread only
    // when no wake is on its way already, and the thread woken, on taking a
    // task, wakes the next while more are queued. No task waits for a
    // running one to end while a thread sleeps. A finished task wakes the
    // waiting thread only when it is the one it waits for.
    size_t sleeping_ = 0;               // threads waiting for a task
    bool wake_sent_ = false;            // a wake is on its way to one of them
    std::vector<const bool*> awaited_;  // the `done` of each wait() sleeping
};

// The pool the passes of a run share (the -z survey, the scroll analysis and
// the conversion), kept from one pass to the next: a thread that ends gives
// its stack back with an madvise that stops every core of the process, 10 ms
// between two passes on 15 threads. Made anew when `threads` changes. For
// the passes, which run one after another on one thread.
task_pool& run_task_pool(unsigned threads);
