// Work handed out ahead of its turn and its results taken in order: the
// frames decoded ahead of the one placed, the frame pairs searched and the
// frames looked at ahead of the one whose result is added, the frames
// deflated ahead of the one written. Each item's work runs on the shared
// pool while the caller goes on with the items after it; the caller takes
// the items back oldest first, each once its work is done, and keeps no more
// of them than it chooses, so memory does not grow with the frame count.
//
// A run's lines and output must be those of doing every step in its turn, so
// an item that fails to be taken stops the window: the items after it are
// never taken (their work, done already, is thrown away with them), and what
// they would have reported is never seen. An exception the work lets through
// is kept with its item and comes out on the caller in the item's turn, as if
// the caller had done the work then: on a pool thread it would end the
// process.
//
// A window is used from one thread, which is not a pool thread running a
// task: its waits are for tasks, and a task must not wait for another.
#pragma once
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <utility>

#include "common/threads/worker_pool.h"

template <typename Item>
class ordered_window {
public:
    ordered_window() = default;
    // No work may outlive the item it writes into.
    ~ordered_window()
    {
        for (const std::unique_ptr<node>& n : nodes_)
            worker_pool::shared().wait(n->done);
    }
    ordered_window(const ordered_window&) = delete;
    ordered_window& operator=(const ordered_window&) = delete;

    // A new item (value-initialised) behind the others, with no work yet.
    // Null, with nothing added, when there is no room: the caller's failure
    // path, as for any other shortage.
    Item* add()
    {
        try {
            nodes_.push_back(std::make_unique<node>());
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        return &nodes_.back()->item;
    }

    // Starts `work(item)` on the item added last: on the pool, or here and
    // now when the pool takes nothing (one thread, or no room to queue it).
    // Until the work is done, the caller touches only what the work does not.
    template <typename Work>
    void start(Work work)
    {
        node& n = *nodes_.back();
        node* const target = &n;
        try {
            if (worker_pool::shared().submit([target, work] { work_run(*target, work); }, n.done))
                return;
        } catch (const std::bad_alloc&) {
            // No room to hand it over: it runs here.
        }
        work_run(n, work);
    }

    size_t size() const { return nodes_.size(); }
    bool empty() const { return nodes_.empty(); }

    // The oldest item and the newest; their work may still be running.
    Item& front() { return nodes_.front()->item; }
    Item& back() { return nodes_.back()->item; }
    // The item before the newest, or null when there is none.
    Item* before_back() { return nodes_.size() > 1 ? &nodes_[nodes_.size() - 2]->item : nullptr; }

    // The oldest item, once its work is done. Throws what its work let
    // through, once, and stops the window.
    Item& front_done()
    {
        node& n = *nodes_.front();
        worker_pool::shared().wait(n.done);
        if (n.thrown) {
            stopped_ = true;
            std::rethrow_exception(std::exchange(n.thrown, nullptr));
        }
        return n.item;
    }

    // Whether the oldest item's work is done, without waiting for it.
    bool front_ready() { return worker_pool::shared().finished(nodes_.front()->done); }

    // Drops the oldest item, once its work is done; throws as front_done.
    void pop()
    {
        front_done();
        nodes_.pop_front();
    }

    // Hands the oldest items to `take(Item&)` in order, each once its work is
    // done, and drops them, until at most `keep` are left. Stops at the first
    // item whose take returns other than 0: the window is stopped from then
    // on, and this and every later call take nothing and return -1. 0, or -1;
    // throws as front_done, the item whose work threw not taken.
    template <typename Take>
    int take_until(size_t keep, Take&& take)
    {
        while (!stopped_ && nodes_.size() > keep) {
            const int taken = take(front_done());
            nodes_.pop_front();
            if (taken != 0)
                stopped_ = true;
        }
        return stopped_ ? -1 : 0;
    }

    bool stopped() const { return stopped_; }

private:
    struct node {
        Item item{};
        bool done = true;  // the work ran; guarded by the pool's lock while queued
        std::exception_ptr thrown;  // what the work let through; read once done
    };

    // The work's exception, kept for the caller: the pool's tasks must not throw.
    template <typename Work>
    static void work_run(node& n, const Work& work) noexcept
    {
        try {
            work(n.item);
        } catch (...) {
            n.thrown = std::current_exception();
        }
    }

    std::deque<std::unique_ptr<node>> nodes_;
    bool stopped_ = false;
};
