// Sets the run's thread count (as -j does) for a test, and gives the count
// back to the cores when the test ends, so no test runs with another's count.
#pragma once
#include "common/threads/worker_pool.h"

struct thread_count_scope {
    explicit thread_count_scope(unsigned threads) { thread_count_choose(threads); }
    ~thread_count_scope() { thread_count_choose(0); }
    thread_count_scope(const thread_count_scope&) = delete;
    thread_count_scope& operator=(const thread_count_scope&) = delete;
};
