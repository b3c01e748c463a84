#pragma once
// A first-come-first-served asynchronous mutex for Asio coroutines.
//
// A waiter suspends; it never blocks a thread. The lock is handed to waiters in the order in which
// they asked for it. Thread-safe: lock and unlock may be called from any thread or executor.
//
// State that the mutex guards is declared GUARDED_BY it and reached only inside a
// ScopedAsyncLock, which takes over the guard that lock() gives:
//
//     const net::ScopedAsyncLock lock(mutex_, co_await mutex_.lock());
//
// Clang's thread-safety analysis cannot see into a co_await, so the scoped lock is the point
// where it counts the mutex as held; an access to guarded state outside one fails to compile.

#include "net/thread_annotations.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <deque>
#include <functional>
#include <mutex>
#include <utility>

namespace harlox::net {

class CAPABILITY("mutex") AsyncMutex {
public:
    class Guard;

    AsyncMutex() = default;
    AsyncMutex(const AsyncMutex&) = delete;
    AsyncMutex& operator=(const AsyncMutex&) = delete;

    // Waits in turn for the lock; the guard releases it when it goes out of scope.
    boost::asio::awaitable<Guard> lock();

    // Takes the lock when it is free, without waiting. The raw operations are the guard's (and
    // tests'); the analysis counts the lock as held only inside a ScopedAsyncLock.
    bool try_lock();
    void unlock();

    // The lock as lock() hands it over: released when the guard goes, unless handed on.
    class [[nodiscard]] Guard {
    public:
        Guard() = default;
        Guard(Guard&& o) noexcept : m_(std::exchange(o.m_, nullptr)) {}
        Guard& operator=(Guard&& o) noexcept {
            if (this != &o) {
                release();
                m_ = std::exchange(o.m_, nullptr);
            }
            return *this;
        }
        ~Guard() { release(); }
        void release() {
            if (m_) std::exchange(m_, nullptr)->unlock();
        }
        bool owns_lock() const { return m_ != nullptr; }
        // True while the guard holds `m`.
        bool holds(const AsyncMutex& m) const { return m_ == &m; }

    private:
        friend class AsyncMutex;
        // Only lock() makes a guard that holds a lock: one that holds it is proof it was taken.
        explicit Guard(AsyncMutex* m) : m_(m) {}
        AsyncMutex* m_ = nullptr;
    };

private:
    std::mutex state_;
    bool locked_ = false;
    // Each waiter is resumed by posting to its own executor; the lock passes to it directly.
    std::deque<std::function<void()>> waiters_;
};

// Holds the lock of `mutex` for its scope, taken over from the guard that `mutex.lock()` gave:
// from here the thread-safety analysis lets the scope read and write what `mutex` guards. Neither
// copied nor moved, so the analysis always knows where the lock ends.
class SCOPED_CAPABILITY ScopedAsyncLock {
public:
    // `guard` must hold `mutex` (anything else aborts: it would be a lie to the analysis).
    ScopedAsyncLock(AsyncMutex& mutex, AsyncMutex::Guard&& guard) ACQUIRE(mutex);
    ~ScopedAsyncLock() RELEASE();
    ScopedAsyncLock(const ScopedAsyncLock&) = delete;
    ScopedAsyncLock& operator=(const ScopedAsyncLock&) = delete;

private:
    AsyncMutex::Guard guard_;
};

}  // namespace harlox::net
