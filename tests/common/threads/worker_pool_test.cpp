// The shared pool serves the shift search, -z's image search and the
// animexpand batches, from the main thread, from pipeline workers and from
// inside another job's work.
#include "common/threads/worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace {

// Restores the run's thread count when a test ends.
struct thread_count_scope {
    explicit thread_count_scope(unsigned threads) { thread_count_choose(threads); }
    ~thread_count_scope() { thread_count_choose(0); }
};

// Counts the threads inside a job's work at once, and the most seen.
struct concurrency {
    std::atomic<unsigned> now{0};
    std::atomic<unsigned> most{0};

    void enter()
    {
        const unsigned n = now.fetch_add(1) + 1;
        unsigned seen = most.load();
        while (n > seen && !most.compare_exchange_weak(seen, n)) {
        }
    }
    void leave() { now.fetch_sub(1); }
};

// One job of `tasks` tasks shared through a counter, each adding its number
// to `sum`; `shares` counts the threads that took part in it.
void job_run(unsigned participants, uint64_t tasks, std::atomic<uint64_t>& sum, std::atomic<unsigned>& shares,
             concurrency& at_work, const std::function<void()>& inside = {})
{
    std::atomic<uint64_t> next{0};
    worker_pool::shared().run(participants, [&] {
        at_work.enter();
        shares.fetch_add(1);
        for (uint64_t i; (i = next.fetch_add(1)) < tasks;) {
            sum.fetch_add(i);
            if (inside)
                inside();
            // Long enough for the pool's threads to join in.
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        at_work.leave();
    });
}

TEST(WorkerPool, OneCallerUsesTheThreadsItAsksForUpToTheRunsCount)
{
    struct count_case {
        unsigned threads;       // the run's count (-j)
        unsigned participants;  // asked for by the caller
    };
    for (const count_case c : {count_case{1, 8}, count_case{4, 2}, count_case{4, 16}, count_case{8, 8}}) {
        const thread_count_scope scope(c.threads);
        std::atomic<uint64_t> sum{0};
        std::atomic<unsigned> shares{0};
        concurrency at_work;
        job_run(c.participants, 400, sum, shares, at_work);
        EXPECT_EQ(sum.load(), 400u * 399u / 2) << c.threads << " threads, " << c.participants << " asked";
        EXPECT_LE(shares.load(), std::min(c.threads, c.participants));
        EXPECT_LE(at_work.most.load(), std::min(c.threads, c.participants));
    }
}

// Pipeline workers each run jobs at the same time, and a job's task may run a
// job of its own: every task runs once, nothing waits for ever, and the
// pool's threads never join beyond the run's count.
TEST(WorkerPool, ConcurrentAndNestedJobsFinishWithinTheThreadCount)
{
    const unsigned threads = 4;
    const thread_count_scope scope(threads);
    constexpr unsigned callers = 3;
    constexpr uint64_t outer_tasks = 40;
    constexpr uint64_t inner_tasks = 6;
    std::atomic<uint64_t> outer_sum{0};
    std::atomic<uint64_t> inner_sum{0};
    std::atomic<unsigned> outer_shares{0};
    std::atomic<unsigned> inner_shares{0};
    concurrency outer_work;
    concurrency inner_work;
    std::vector<std::thread> workers;
    for (unsigned k = 0; k < callers; ++k)
        workers.emplace_back([&] {
            for (int round = 0; round < 5; ++round)
                job_run(threads, outer_tasks, outer_sum, outer_shares, outer_work, [&] {
                    job_run(3, inner_tasks, inner_sum, inner_shares, inner_work);
                });
        });
    for (std::thread& t : workers)
        t.join();
    EXPECT_EQ(outer_sum.load(), uint64_t(callers) * 5 * (outer_tasks * (outer_tasks - 1) / 2));
    EXPECT_EQ(inner_sum.load(), uint64_t(callers) * 5 * outer_tasks * (inner_tasks * (inner_tasks - 1) / 2));
    // The callers are threads of their own and always work on their jobs;
    // the pool's threads join only while fewer than `threads` are at work
    // (a nested job's caller counted once), so at most threads - 1 of them.
    EXPECT_LE(outer_work.most.load(), callers + threads - 1);
}

}  // namespace
