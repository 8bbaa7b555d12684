// A frame's candidates are compressed at once, but a failure must read as in
// the one-thread run: the lines up to the first task that failed, in task
// order, and nothing of the tasks after it, whichever finishes first.
#include "common/threads/concurrent_tasks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/error_report.h"
#include "tests/support/thread_count_scope.h"

namespace {

struct task_row {
    const char* line;  // what the task reports, or nullptr
    int status;
};

struct case_row {
    const char* name;
    std::vector<task_row> tasks;
    int status;
    std::string reported;
};

TEST(ConcurrentTasks, ReportsAsTheTasksRunOneAfterAnother)
{
    const thread_count_scope threads(4);
    const std::vector<case_row> rows = {
        {"all succeed", {{nullptr, 0}, {nullptr, 0}, {nullptr, 0}}, 0, ""},
        {"the middle one fails, a later one too", {{nullptr, 0}, {"Low memory", -1}, {"IO error", -1}}, -1,
         "Low memory\n"},
        {"the first fails", {{"first", -1}, {"second", -1}, {nullptr, 0}}, -1, "first\n"},
        {"lines of tasks before the failure stay", {{"before", 0}, {"failed", -1}, {"after", 0}}, -1,
         "before\nfailed\n"},
        {"only the last fails", {{nullptr, 0}, {nullptr, 0}, {"last", -1}}, -1, "last\n"},
    };
    for (const case_row& row : rows)
        for (const bool concurrent : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (concurrent ? ", concurrent" : ", one after another"));
            std::vector<std::function<int()>> tasks;
            const size_t n = row.tasks.size();
            for (size_t i = 0; i < n; ++i)
                tasks.emplace_back([&row, i, n] {
                    // Later tasks finish first, so order comes from the report alone.
                    std::this_thread::sleep_for(std::chrono::milliseconds(5 * (n - i)));
                    if (row.tasks[i].line != nullptr)
                        error_message(row.tasks[i].line);
                    return row.tasks[i].status;
                });
            std::string reported;
            std::vector<task_outcome> outcomes;
            int status = 0;
            {
                const error_report_capture keep(reported);
                tasks_run(tasks, outcomes, concurrent);
                EXPECT_TRUE(reported.empty()) << "a task's line came out before its turn";
                status = outcomes_report(outcomes);
            }
            EXPECT_EQ(status, row.status);
            EXPECT_EQ(reported, row.reported);
        }
}

}  // namespace
