#include "common/threads/concurrent_tasks.h"

#include <atomic>
#include <new>

#include "common/error_report.h"
#include "common/threads/worker_pool.h"

void tasks_run(const std::vector<std::function<int()>>& tasks, std::vector<task_outcome>& outcomes,
               bool concurrent)
{
    const size_t n = tasks.size();
    try {
        outcomes.assign(n, task_outcome{});
    } catch (const std::bad_alloc&) {
        // A few bytes short: the shortage is the run's failure, as any other.
        outcomes.clear();
        low_memory();
        return;
    }
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (;;) {
            const size_t i = next.fetch_add(1);
            if (i >= n)
                return;
            const error_report_capture keep(outcomes[i].lines);
            // A task that lets a shortage through would end the process from
            // a pool thread: it fails here with the line it would have printed.
            try {
                outcomes[i].status = tasks[i]();
            } catch (const std::bad_alloc&) {
                low_memory();
                outcomes[i].status = -1;
            }
        }
    };
    try {
        worker_pool::shared().run(concurrent ? unsigned(n) : 1u, work);
    } catch (const std::bad_alloc&) {
        // No room to hand `work` to the pool: nothing ran yet.
        outcomes.clear();
        low_memory();
    }
}

int outcomes_report(const std::vector<task_outcome>& outcomes)
{
    if (outcomes.empty())
        return -1;  // tasks_run found no room and said so
    for (const task_outcome& o : outcomes) {
        error_lines_report(o.lines);
        if (o.status != 0)
            return -1;
    }
    return 0;
}
