// The one pool serves the shift search, -z's image search and the animexpand
// pictures as jobs, from the main thread, from its own threads and from
// inside another job's work; and it runs the work handed out ahead (frames
// decoded, searched, deflated) as tasks, beside the jobs, on the same
// threads.
#include "common/threads/worker_pool.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/fatal_signals.h"
#include "tests/support/thread_count_scope.h"

namespace {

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

// An exception out of any share of a job comes out of run on the caller, and
// only once no thread is in the job's work any more (the job's state lives
// on the caller's stack).
TEST(WorkerPool, AnExceptionOutOfAnyShareComesOutOnTheCallerOnceAllReturned)
{
    const thread_count_scope scope(4);
    for (const uint64_t thrower : {uint64_t(0), uint64_t(7), uint64_t(39)}) {
        SCOPED_TRACE(thrower);
        std::atomic<uint64_t> next{0};
        std::atomic<unsigned> inside{0};
        bool caught = false;
        try {
            worker_pool::shared().run(4, [&] {
                inside.fetch_add(1);
                for (uint64_t i; (i = next.fetch_add(1)) < 40;) {
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
                    if (i == thrower) {
                        inside.fetch_sub(1);
                        throw std::runtime_error("share failed");
                    }
                }
                inside.fetch_sub(1);
            });
        } catch (const std::runtime_error&) {
            caught = true;
            EXPECT_EQ(inside.load(), 0u) << "a share was still at work";
        }
        EXPECT_TRUE(caught);
    }
}

// Tasks handed out from one thread while another thread runs jobs, some tasks
// running jobs of their own: every task runs once, every job finishes, and
// no more than the run's count of the pool's threads are at work at once.
// With one thread the pool takes no task: the caller runs it.
TEST(WorkerPool, TasksRunOnceBesideJobsWithinTheThreadCount)
{
    for (const unsigned threads : {1u, 2u, 4u}) {
        SCOPED_TRACE(threads);
        const thread_count_scope scope(threads);
        constexpr int tasks = 200;
        std::vector<int> runs(tasks, 0);
        std::unique_ptr<bool[]> done(new bool[tasks]);
        concurrency tasks_at_work;
        concurrency all_at_work;  // task bodies and job shares
        std::atomic<uint64_t> inner_sum{0};
        std::atomic<unsigned> inner_shares{0};
        std::atomic<uint64_t> outer_sum{0};
        std::atomic<unsigned> outer_shares{0};
        std::thread caller([&] {
            for (int round = 0; round < 20; ++round)
                job_run(threads, 8, outer_sum, outer_shares, all_at_work);
        });
        int taken_by_the_pool = 0;
        for (int i = 0; i < tasks; ++i) {
            done[i] = true;
            auto work = [&, i] {
                tasks_at_work.enter();
                all_at_work.enter();
                ++runs[i];
                all_at_work.leave();
                if (i % 10 == 0)
                    job_run(3, 6, inner_sum, inner_shares, all_at_work);
                tasks_at_work.leave();
            };
            if (worker_pool::shared().submit(work, done[i]))
                ++taken_by_the_pool;
            else
                work();
        }
        for (int i = 0; i < tasks; ++i)
            worker_pool::shared().wait(done[i]);
        caller.join();
        EXPECT_EQ(runs, std::vector<int>(tasks, 1));
        EXPECT_EQ(taken_by_the_pool, threads == 1 ? 0 : tasks);
        EXPECT_EQ(inner_sum.load(), uint64_t(tasks / 10) * (6 * 5 / 2));
        EXPECT_EQ(outer_sum.load(), uint64_t(20) * (8 * 7 / 2));
        EXPECT_LE(tasks_at_work.most.load(), threads);
        // The pool's threads and the one caller of jobs beside them.
        EXPECT_LE(all_at_work.most.load(), threads + 1);
    }
}

// A pool that ends with tasks still queued runs them all first, and ends even
// when the run's count was lowered below its threads meanwhile: the threads
// beyond the count sleep while the last tasks run, and must not be left
// waiting for a wake that never comes.
TEST(WorkerPool, EndsAfterItsQueuedTasksWhenTheCountWasLowered)
{
    std::atomic<int> ran{0};
    constexpr int tasks = 12;
    std::unique_ptr<bool[]> done(new bool[tasks]);
    const thread_count_scope four(4);
    {
        worker_pool pool;
        for (int i = 0; i < tasks; ++i) {
            done[i] = true;
            ASSERT_TRUE(pool.submit(
                [&ran] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    ran.fetch_add(1);
                },
                done[i]));
        }
        thread_count_choose(1);
    }
    EXPECT_EQ(ran.load(), tasks);
}

// The fatal signals go to the thread that writes the output, which holds
// them back only while the output's state changes; a pool thread that took
// one would run the handler in the middle of such a change. So the pool's
// threads keep them blocked, and the thread that started them gets its own
// mask back.
TEST(WorkerPool, ThreadsKeepTheFatalSignalsBlocked)
{
    const auto fatal_blocked = [] {
        sigset_t mask;
        pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        int blocked = 0;
        for (const int sig : fatal_signals)
            blocked += sigismember(&mask, sig);
        return blocked;
    };
    const int caller_before = fatal_blocked();
    std::atomic<int> ran{0};
    std::atomic<int> unblocked_on_pool{0};
    constexpr int tasks = 8;
    std::unique_ptr<bool[]> done(new bool[tasks]);
    const thread_count_scope four(4);
    {
        worker_pool pool;
        for (int i = 0; i < tasks; ++i) {
            done[i] = true;
            ASSERT_TRUE(pool.submit(
                [&] {
                    unblocked_on_pool.fetch_add(int(fatal_signal_count) - fatal_blocked());
                    ran.fetch_add(1);
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                },
                done[i]));
        }
        for (int i = 0; i < tasks; ++i)
            pool.wait(done[i]);
    }
    EXPECT_EQ(ran.load(), tasks);
    EXPECT_EQ(unblocked_on_pool.load(), 0);
    EXPECT_EQ(fatal_blocked(), caller_before);
}

}  // namespace
