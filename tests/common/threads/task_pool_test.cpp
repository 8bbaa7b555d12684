// The pool that decodes frames ahead, searches and deflates them: every task
// runs once, on its threads or, without any, on the caller's.
#include "common/threads/task_pool.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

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
            if (!pool.submit(work, done[i]))
                work();
        }
        for (int i = 0; i < tasks; ++i)
            pool.wait(done[i]);
        EXPECT_EQ(runs, std::vector<int>(tasks, 1));
    }
}

}  // namespace
