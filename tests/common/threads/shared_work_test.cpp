// Work asked for with equal keys at once is done by one thread only, and the
// others get its outcome: the value it ended with, or nothing when it failed
// or was dropped. Keys that differ never wait for each other, and nothing is
// kept once the work has ended.
#include "common/threads/shared_work.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using work = shared_work<int, std::string>;

std::string value_of(int key)
{
    return "value of " + std::to_string(key);
}

}  // namespace

TEST(SharedWork, OneThreadClaimsEveryKeyAndAgainOnceItsWorkEnded)
{
    work shared;
    std::shared_ptr<const std::string> outcome;
    work::duty first;
    ASSERT_TRUE(shared.claim(1, first, outcome));
    // Another key under way waits for nothing.
    work::duty second;
    ASSERT_TRUE(shared.claim(2, second, outcome));
    EXPECT_EQ(outcome, nullptr);
    const std::string value = value_of(1);
    first.done(&value);
    second.done(nullptr);
    // Ended work is not kept: the key is claimed again, as is a key whose
    // duty was dropped without done().
    {
        work::duty dropped;
        ASSERT_TRUE(shared.claim(1, dropped, outcome));
    }
    work::duty again;
    ASSERT_TRUE(shared.claim(1, again, outcome));
    EXPECT_EQ(outcome, nullptr);
}

TEST(SharedWork, EqualKeysAtOnceAreWorkedOnByOneThreadAndShareItsOutcome)
{
    constexpr int threads = 8;
    constexpr int rounds = 400;
    constexpr int keys = 2;
    work shared;
    std::array<std::atomic<int>, keys> working{};
    std::atomic<int> overlaps{0};
    std::atomic<int> waited{0};
    std::atomic<int> wrong{0};
    std::atomic<int> shared_values{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (int r = 0; r < rounds; ++r) {
                const int key = (t + r) % keys;
                work::duty claimed;
                std::shared_ptr<const std::string> outcome;
                if (!shared.claim(key, claimed, outcome)) {
                    ++waited;
                    // A failed or dropped work hands its waiters nothing.
                    if (outcome != nullptr)
                        ++(*outcome == value_of(key) ? shared_values : wrong);
                    continue;
                }
                if (working[size_t(key)]++ != 0)
                    ++overlaps;
                for (int i = 0; i < 20; ++i)
                    std::this_thread::yield();
                const std::string value = value_of(key);
                --working[size_t(key)];
                switch (r % 3) {
                case 0:
                    claimed.done(&value);
                    break;
                case 1:
                    claimed.done(nullptr);
                    break;
                default:
                    break;  // dropped: failed too
                }
            }
        });
    for (std::thread& t : pool)
        t.join();
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(wrong, 0);
    // Eight threads on two keys meet each other's work under way, a third of
    // which ends with its value.
    EXPECT_GT(waited, 0);
    EXPECT_GT(shared_values, 0);
}
