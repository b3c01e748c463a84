#pragma once
// A first-come-first-served asynchronous mutex for Asio coroutines.
//
// A waiter suspends; it never blocks a thread. The lock is handed to waiters in the order in which
// they asked for it. Thread-safe: lock and unlock may be called from any thread or executor.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <deque>
#include <functional>
#include <mutex>
#include <utility>

namespace harlox::net {

class AsyncMutex {
public:
    class Guard;

    AsyncMutex() = default;
    AsyncMutex(const AsyncMutex&) = delete;
    AsyncMutex& operator=(const AsyncMutex&) = delete;

    // Waits in turn for the lock; the guard releases it when it goes out of scope.
    boost::asio::awaitable<Guard> lock();

    // Takes the lock when it is free, without waiting.
    bool try_lock();
    void unlock();

    class [[nodiscard]] Guard {
    public:
        Guard() = default;
        explicit Guard(AsyncMutex* m) : m_(m) {}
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

    private:
        AsyncMutex* m_ = nullptr;
    };

private:
    std::mutex state_;
    bool locked_ = false;
    // Each waiter is resumed by posting to its own executor; the lock passes to it directly.
    std::deque<std::function<void()>> waiters_;
};

}  // namespace harlox::net
