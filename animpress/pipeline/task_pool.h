// Threads that run tasks in the order they were given, for work handed out
// ahead of its turn: the conversion deflates the frames on them while it
// reads and places the ones after.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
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
    bool done_soon(const bool& done);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::deque<queued> tasks_;
    std::vector<std::thread> threads_;
    bool stop_ = false;
    // Waking a sleeping thread costs the waker a system call, and on a
    // virtual machine an interrupt to another core: tens of microseconds per
    // task on the placing thread. So a thread that runs out of tasks looks
    // for more a while before it sleeps; submit wakes one only when no
    // thread is awake, and a thread that takes a task wakes the next when
    // more wait than threads look for them. A task may then wait for a
    // running one to end, but tasks are handed out well ahead of their turn,
    // and a wait() wakes a thread for the tasks still queued. A finished
    // task wakes the waiting thread only when it is the one it waits for.
    size_t looking_ = 0;                   // threads without a task, looking, not asleep
    size_t running_ = 0;                   // threads running a task
    std::atomic<size_t> queued_count_{0};  // tasks_.size(), for the threads looking without the lock
    std::vector<const bool*> awaited_;     // the `done` of each wait() sleeping
    std::atomic<uint64_t> finished_count_{0};  // tasks run, for wait() to look at without the lock
};
