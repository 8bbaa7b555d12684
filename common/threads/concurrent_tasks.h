// Independent pieces of one frame's work (its candidates' compressions) run
// at once on the worker pool, and their failures reported as if they had run
// one after another: the lines of each task in order, up to the first that
// failed, and none of the tasks after it.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

struct task_outcome {
    int status = 0;     // what the task returned: 0, or -1 after its line
    std::string lines;  // the lines its reporters printed
};

// Runs every task (at least one): with `concurrent`, on up to as many
// threads as there are tasks (the caller among them, so a task may run a job
// of its own), else one after another on the caller. A task that runs out of
// memory reports it itself; one that lets std::bad_alloc through fails with
// the line low_memory prints.
void tasks_run(const std::vector<std::function<int()>>& tasks, std::vector<task_outcome>& outcomes,
               bool concurrent = true);

// Reports the outcomes' lines in order up to the first failed task. 0, or -1
// when one failed.
int outcomes_report(const std::vector<task_outcome>& outcomes);
