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

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::deque<queued> tasks_;
    std::vector<std::thread> threads_;
    bool stop_ = false;
    // Waking a sleeping thread costs the waker a system call, and on a
    // virtual machine an interrupt to another core: tens of microseconds,
    // which the placing thread paid for nearly every task it handed out. So
    // submit wakes a thread only when none is running; a thread that takes a
    // task wakes another while more are queued; and a wait() wakes one for
    // the tasks still queued. A task may thus wait for a running one to end,
    // but tasks are handed out well ahead of their turn. A finished task
    // wakes the waiting thread only when it is the one it waits for.
    size_t running_ = 0;                // threads running a task
    std::vector<const bool*> awaited_;  // the `done` of each wait() sleeping
};
