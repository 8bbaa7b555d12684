// The pool that decodes frames ahead, searches and deflates them: every task
// runs once, and the short ones a thread is about to wait for run before the
// long ones queued earlier.
#include "animpress/pipeline/task_pool.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Holds the pool's only thread inside a task until released.
struct gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool open = false;

    void hold()
    {
        std::unique_lock<std::mutex> lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
    }
    void wait_entered()
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return entered; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
};

TEST(TaskPool, TasksGivenFirstOvertakeTheQueueInTheirOwnOrder)
{
    task_pool pool(1);
    gate busy;
    bool busy_done = true;
    ASSERT_TRUE(pool.submit([&] { busy.hold(); }, busy_done));
    busy.wait_entered();

    // The thread is held, so all four are queued before any runs; only the
    // thread writes `order` until every task is waited for.
    std::vector<char> order;
    bool done[4] = {true, true, true, true};
    const char names[4] = {'a', 'b', 'C', 'D'};
    for (int i = 0; i < 4; ++i) {
        const bool first = names[i] >= 'A' && names[i] <= 'Z';
        ASSERT_TRUE(pool.submit([&order, &names, i] { order.push_back(names[i]); }, done[i], first));
    }
    for (const bool d : done)
        EXPECT_FALSE(d);

    busy.release();
    for (const bool& d : done)
        pool.wait(d);
    pool.wait(busy_done);
    EXPECT_EQ(order, (std::vector<char>{'C', 'D', 'a', 'b'}));
}

TEST(TaskPool, EveryTaskRunsOnceOnManyThreadsAndWithoutAny)
{
    for (const unsigned threads : {0u, 1u, 4u}) {
        SCOPED_TRACE(threads);
        task_pool pool(threads);
        constexpr int tasks = 200;
        std::vector<int> runs(tasks, 0);
        std::unique_ptr<bool[]> done(new bool[tasks]);
        for (int i = 0; i < tasks; ++i) {
            done[i] = true;
            auto work = [&runs, i] { ++runs[i]; };
            // A pool without threads takes nothing: the caller runs it.
            if (!pool.submit(work, done[i], i % 3 == 0))
                work();
        }
        for (int i = 0; i < tasks; ++i)
            pool.wait(done[i]);
        EXPECT_EQ(runs, std::vector<int>(tasks, 1));
    }
}

}  // namespace
