// Work that several threads may ask for at once with equal keys, done once:
// the first to ask claims it, and the others wait for its outcome instead of
// doing the same work beside it. Only work under way is known here; what was
// done before is the caller's to keep (a cache), so a key asked for after its
// work ended is claimed again.
//
// The keys are compared under the lock, only while their work is under way:
// a key may point into the claimer's own data, which must live until done().
#pragma once
#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

template <typename Key, typename Value>
class shared_work {
    struct flight {
        Key key;
        bool ended = false;
        std::shared_ptr<const Value> outcome;  // null when the work failed
    };

public:
    // A thread's duty to do the work for its key, from claim() to done().
    // Dropped without done(), the work counts as failed.
    class duty {
    public:
        duty() = default;
        duty(const duty&) = delete;
        duty& operator=(const duty&) = delete;
        ~duty() { done(nullptr); }

        // Ends the work: a copy of `value` (null: the work failed) goes to
        // those waiting for it. A copy that cannot be had counts as a failure,
        // which each waiter then meets as if its work had failed.
        void done(const Value* value) noexcept
        {
            if (!flight_)
                return;
            std::shared_ptr<const Value> outcome;
            if (value != nullptr) {
                try {
                    outcome = std::make_shared<const Value>(*value);
                } catch (const std::exception&) {
                }
            }
            owner_->end(flight_, std::move(outcome));
            flight_ = nullptr;
        }

    private:
        friend shared_work;
        shared_work* owner_ = nullptr;
        std::shared_ptr<flight> flight_;
    };

    // When work for a key equal to `key` is under way on another thread:
    // waits until it ends and returns false, `outcome` then its value (null
    // when it failed). Otherwise returns true: the caller does the work and
    // ends it with claimed.done(); `claimed` stays empty when there was no
    // memory to tell the others, who then do the work themselves.
    bool claim(const Key& key, duty& claimed, std::shared_ptr<const Value>& outcome)
    {
        claimed.done(nullptr);
        outcome = nullptr;
        std::unique_lock<std::mutex> lock(mutex_);
        for (const std::shared_ptr<flight>& f : under_way_)
            if (f->key == key) {
                const std::shared_ptr<flight> running = f;
                ended_.wait(lock, [&] { return running->ended; });
                outcome = running->outcome;
                return false;
            }
        try {
            std::shared_ptr<flight> f = std::make_shared<flight>(flight{key, false, nullptr});
            under_way_.push_back(f);
            claimed.owner_ = this;
            claimed.flight_ = std::move(f);
        } catch (const std::exception&) {
        }
        return true;
    }

private:
    void end(const std::shared_ptr<flight>& f, std::shared_ptr<const Value> outcome) noexcept
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            under_way_.erase(std::find(under_way_.begin(), under_way_.end(), f));
            f->outcome = std::move(outcome);
            f->ended = true;
        }
        ended_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable ended_;
    std::vector<std::shared_ptr<flight>> under_way_;
};
