// A value of each thread's own, made on the thread's first use and freed when
// the thread ends, for caches the worker threads keep between calls.
//
// Not a thread_local: glibc registers a thread_local's destructor on the
// thread's first touch with a malloc of its own, and when that malloc fails
// it aborts the process ("failed to register TLS destructor"), so a run short
// of memory ended in a signal instead of its one line. A pthread key reports
// the shortage instead (pthread_setspecific returns ENOMEM), and the key's
// destructor frees each thread's value as the thread ends.
#pragma once
#include <new>
#include <type_traits>

#include <pthread.h>

template <typename T>
class per_thread {
    static_assert(std::is_nothrow_default_constructible_v<T>, "made where no exception may pass");
    static_assert(std::is_nothrow_destructible_v<T>, "freed at thread exit, where no exception may pass");

public:
    // Meant as a function-local static. The key is never deleted: threads
    // still running at exit keep using their values until they end, and the
    // key's destructor frees them then.
    per_thread() noexcept : made_(pthread_key_create(&key_, value_free) == 0) {}
    per_thread(const per_thread&) = delete;
    per_thread& operator=(const per_thread&) = delete;

    // This thread's value, made (value-initialised) on its first call; null
    // when there is no memory (or no key) for it. A later call tries again.
    T* get() noexcept
    {
        if (!made_)
            return nullptr;
        if (void* const p = pthread_getspecific(key_))
            return static_cast<T*>(p);
        T* const value = new (std::nothrow) T();
        if (value == nullptr)
            return nullptr;
        if (pthread_setspecific(key_, value) != 0) {
            delete value;
            return nullptr;
        }
        return value;
    }

private:
    static void value_free(void* p) { delete static_cast<T*>(p); }

    pthread_key_t key_{};
    bool made_ = false;
};
