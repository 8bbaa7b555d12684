// Work handed out ahead must read as if every step ran in its turn: items
// taken back in the order given, each only once its work is done, however
// the work finishes; the first that fails to be taken stops the window, so
// nothing after it is taken; an exception out of an item's work comes out on
// the caller in that item's turn and stops the window the same way; and no
// work outlives the item it writes into.
#include "common/threads/ordered_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/thread_count_scope.h"

namespace {

struct item {
    int index = 0;
    std::vector<int> result;  // written by the work
};

struct window_case {
    const char* name;
    unsigned threads;
    size_t keep;  // items left waiting after each one added
    int fails;    // the item whose take fails, or -1
    int throws;   // the item whose work throws, or -1
};

TEST(OrderedWindow, TakesInOrderOnceDoneAndStopsAtTheFirstFailure)
{
    constexpr int items = 24;
    const std::vector<window_case> cases = {
        {"one thread, all taken", 1, 3, -1, -1},
        {"one thread, the fifth fails", 1, 3, 5, -1},
        {"four threads, all taken", 4, 3, -1, -1},
        {"four threads, a window of one", 4, 1, -1, -1},
        {"four threads, the fifth fails", 4, 3, 5, -1},
        {"four threads, the first fails", 4, 6, 0, -1},
        {"four threads, the last fails", 4, 6, items - 1, -1},
        {"one thread, the work of the fifth throws", 1, 3, -1, 5},
        {"four threads, the work of the fifth throws", 4, 3, -1, 5},
        {"four threads, the work of the last throws", 4, 6, -1, items - 1},
        {"four threads, the sixth throws after the fifth fails", 4, 6, 5, 6},
    };
    for (const window_case& c : cases) {
        SCOPED_TRACE(c.name);
        const thread_count_scope scope(c.threads);
        std::vector<int> taken;
        int status = 0;
        int thrown = -1;  // the item whose exception came out on the caller
        {
            ordered_window<item> window;
            const auto take = [&](item& it) {
                taken.push_back(it.index);
                EXPECT_EQ(it.result, std::vector<int>(size_t(it.index) + 1, it.index)) << it.index;
                return it.index == c.fails ? -1 : 0;
            };
            const auto take_until = [&](size_t keep) {
                try {
                    return window.take_until(keep, take);
                } catch (const std::runtime_error& e) {
                    EXPECT_EQ(thrown, -1) << "thrown twice";
                    thrown = std::stoi(e.what());
                    return -1;
                }
            };
            for (int i = 0; i < items && status == 0; ++i) {
                item* const it = window.add();
                ASSERT_NE(it, nullptr);
                it->index = i;
                window.start([throws = c.throws](item& t) {
                    // The later an item, the sooner its work ends: order comes
                    // from the window alone.
                    std::this_thread::sleep_for(std::chrono::microseconds(200 * (items - t.index)));
                    if (t.index == throws)
                        throw std::runtime_error(std::to_string(t.index));
                    t.result.assign(size_t(t.index) + 1, t.index);
                });
                status = take_until(c.keep);
                if (status == 0) {
                    EXPECT_LE(window.size(), c.keep);
                }
            }
            if (status == 0)
                status = take_until(0);
            // Stopped: nothing more is taken or thrown, whatever is asked.
            if (c.fails >= 0 || c.throws >= 0) {
                EXPECT_TRUE(window.stopped());
                EXPECT_EQ(take_until(0), -1);
            }
            // The items after a failure leave with their work possibly still
            // running: the window waits for it.
        }
        // The first of the failed take and the thrown work stops the window.
        const bool throw_first = c.throws >= 0 && (c.fails < 0 || c.throws <= c.fails);
        const int last = throw_first ? c.throws - 1 : c.fails >= 0 ? c.fails : items - 1;
        std::vector<int> expected;
        for (int i = 0; i <= last; ++i)
            expected.push_back(i);
        EXPECT_EQ(taken, expected);
        EXPECT_EQ(thrown, throw_first ? c.throws : -1);
        EXPECT_EQ(status, c.fails >= 0 || c.throws >= 0 ? -1 : 0);
    }
}

}  // namespace

// front_ready tells without waiting: not while the oldest item's work runs,
// and from when it returned; an item given no work is ready at once.
TEST(OrderedWindow, FrontReadyTellsWithoutWaiting)
{
    const thread_count_scope scope(4);
    std::atomic<bool> release{false};
    ordered_window<item> window;
    window.add();
    EXPECT_TRUE(window.front_ready());
    window.pop();
    window.add()->index = 1;
    window.start([&release](item& it) {
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        it.result.push_back(it.index);
    });
    EXPECT_FALSE(window.front_ready());
    release = true;
    while (!window.front_ready())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(window.front_done().result, std::vector<int>{1});
}
