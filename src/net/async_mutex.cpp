#include "net/async_mutex.hpp"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstdlib>
#include <memory>
#include <utility>

namespace asio = boost::asio;

namespace harlox::net {

namespace {

// Resumes a suspended waiter: its handler is posted to the executor the waiting coroutine runs on,
// so the unlocking thread never runs foreign code inline.
template <class Handler>
std::function<void()> make_resumer(Handler handler) {
    // The executor is asked to count the waiter as outstanding work, so an io_context does not
    // run out of work while coroutines are parked here.
    auto work = asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
    // std::function needs a copyable target; the coroutine handler is move-only.
    auto shared = std::make_shared<Handler>(std::move(handler));
    return [shared, work = std::move(work)]() { asio::post(work, std::move(*shared)); };
}

}  // namespace

asio::awaitable<AsyncMutex::Guard> AsyncMutex::lock() {
    // Fast path: a free lock is taken without suspending.
    if (try_lock()) co_return Guard(this);

    co_await asio::async_initiate<const asio::use_awaitable_t<>, void()>(
        [this](auto handler) {
            auto resume = make_resumer(std::move(handler));
            {
                std::lock_guard<std::mutex> lk(state_);
                if (locked_) {
                    waiters_.push_back(std::move(resume));
                    return;
                }
                // Released between the fast path and here: take it now.
                locked_ = true;
            }
            resume();
        },
        asio::use_awaitable);
    // unlock() handed the lock to this waiter: locked_ stayed true on its behalf.
    co_return Guard(this);
}

bool AsyncMutex::try_lock() {
    std::lock_guard<std::mutex> lk(state_);
    if (locked_) return false;
    locked_ = true;
    return true;
}

void AsyncMutex::unlock() {
    std::function<void()> next;
    {
        std::lock_guard<std::mutex> lk(state_);
        if (waiters_.empty()) {
            locked_ = false;
            return;
        }
        // Direct hand-over: the lock never becomes free in between, so a newcomer's try_lock
        // cannot overtake the queue.
        next = std::move(waiters_.front());
        waiters_.pop_front();
    }
    next();
}

ScopedAsyncLock::ScopedAsyncLock(AsyncMutex& mutex, AsyncMutex::Guard&& guard) : guard_(std::move(guard)) {
    if (!guard_.holds(mutex)) std::abort();
}

ScopedAsyncLock::~ScopedAsyncLock() = default;  // guard_ lets the lock go

}  // namespace harlox::net
