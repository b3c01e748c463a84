#pragma once
// A window shell for tests: records every event that the desktop side emits, with the time it
// arrived, and lets a test wait for the event it expects. Plus the shell's side of a command
// call: dispatch it through invoke_handler and wait for its one reply.

#include "desktop/pane_commands.hpp"
#include "desktop/shell.hpp"

#include <boost/json.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace harlox::test {

using Clock = std::chrono::steady_clock;

// One emitted event: its name, its payload text as the shell got it, when it arrived and its
// place in the order of arrival.
struct RecordedEvent {
    std::size_t index = 0;
    std::string event;
    std::string payload;
    Clock::time_point at;

    // The payload as a JSON object (empty when the payload is not one, which is itself a fault
    // the caller's checks will show).
    boost::json::object body() const {
        boost::system::error_code ec;
        auto v = boost::json::parse(payload, ec);
        if (ec || !v.is_object()) {
            ADD_FAILURE() << "payload of " << event << " is not a JSON object: " << payload.substr(0, 200);
            return {};
        }
        return std::move(v.as_object());
    }

    std::string pane_id() const {
        auto b = body();
        const auto* p = b.if_contains("pane_id");
        return p != nullptr && p->is_string() ? std::string(p->as_string()) : std::string();
    }
};

using EventPredicate = std::function<bool(const RecordedEvent&)>;

// Thread-safe: emit() may run on any thread while a test thread waits.
class RecordingShell : public desktop::EventEmitter {
public:
    void emit(std::string_view event, std::string payload) override {
        {
            const std::lock_guard lock(mutex_);
            events_.push_back(RecordedEvent{events_.size(), std::string(event), std::move(payload), Clock::now()});
        }
        changed_.notify_all();
    }

    std::vector<RecordedEvent> events() const {
        const std::lock_guard lock(mutex_);
        return events_;
    }

    std::size_t size() const {
        const std::lock_guard lock(mutex_);
        return events_.size();
    }

    // The first event at or after index `from` that satisfies pred, waiting until `timeout` has
    // passed; nullopt when none came in time.
    std::optional<RecordedEvent> wait_for(const EventPredicate& pred, std::chrono::milliseconds timeout,
                                          std::size_t from = 0) const {
        const auto deadline = Clock::now() + timeout;
        std::unique_lock lock(mutex_);
        std::size_t next = from;
        for (;;) {
            for (; next < events_.size(); ++next) {
                if (pred(events_[next])) return events_[next];
            }
            if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && next == events_.size()) {
                return std::nullopt;
            }
        }
    }

    // As wait_for, but a missing event fails the test (by exception, which ends it).
    RecordedEvent expect(const EventPredicate& pred, std::string_view what, std::chrono::milliseconds timeout,
                         std::size_t from = 0) const {
        auto found = wait_for(pred, timeout, from);
        if (!found) throw std::runtime_error("no event in time: " + std::string(what) + "; recorded:" + describe());
        return *found;
    }

    // Every event (from index `from` on) that satisfies pred, as things stand now.
    std::vector<RecordedEvent> matching(const EventPredicate& pred, std::size_t from = 0) const {
        const std::lock_guard lock(mutex_);
        std::vector<RecordedEvent> out;
        for (std::size_t i = from; i < events_.size(); ++i) {
            if (pred(events_[i])) out.push_back(events_[i]);
        }
        return out;
    }

    std::string describe() const {
        const std::lock_guard lock(mutex_);
        std::string out;
        for (const auto& e : events_) {
            out += "\n  #" + std::to_string(e.index) + " " + e.event + " " + e.payload.substr(0, 200);
        }
        return out;
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<RecordedEvent> events_;
};

// ---------------------------------------------------------------------------------------------
// Predicates over recorded events.

// A "browser:status" event of the pane.
inline EventPredicate status_of(std::string pane) {
    return [pane = std::move(pane)](const RecordedEvent& e) {
        return e.event == desktop::status_event && e.pane_id() == pane;
    };
}

// A "browser:status" event of the pane whose error is the text (nullopt: whose error is null).
inline EventPredicate status_of(std::string pane, std::optional<std::string> error) {
    return [pane = std::move(pane), error = std::move(error)](const RecordedEvent& e) {
        if (e.event != desktop::status_event) return false;
        const auto b = e.body();
        const auto* id = b.if_contains("pane_id");
        const auto* err = b.if_contains("error");
        if (id == nullptr || !id->is_string() || id->as_string() != pane || err == nullptr) return false;
        return error ? (err->is_string() && err->as_string() == *error) : err->is_null();
    };
}

// A "browser:cdp" event of the pane (with that raw text, when one is given).
inline EventPredicate cdp_of(std::string pane, std::optional<std::string> raw = std::nullopt) {
    return [pane = std::move(pane), raw = std::move(raw)](const RecordedEvent& e) {
        if (e.event != desktop::cdp_event) return false;
        const auto b = e.body();
        const auto* id = b.if_contains("pane_id");
        if (id == nullptr || !id->is_string() || id->as_string() != pane) return false;
        if (!raw) return true;
        const auto* r = b.if_contains("raw");
        return r != nullptr && r->is_string() && r->as_string() == *raw;
    };
}

// Any event of the pane.
inline EventPredicate any_of_pane(std::string pane) {
    return [pane = std::move(pane)](const RecordedEvent& e) { return e.pane_id() == pane; };
}

// The `raw` member of a "browser:cdp" event.
inline std::string raw_of(const RecordedEvent& e) {
    const auto b = e.body();
    const auto* r = b.if_contains("raw");
    return r != nullptr && r->is_string() ? std::string(r->as_string()) : std::string();
}

// ---------------------------------------------------------------------------------------------
// Command calls as the shell makes them.

// One call handed to invoke_handler: whether it was taken, and its reply when it comes. A second
// reply to the same call fails the test.
class PendingCall {
public:
    PendingCall(const desktop::DesktopContext& ctx, std::string name, boost::json::value args)
        : state_(std::make_shared<State>()), name_(name) {
        auto token = std::make_shared<int>(0);
        released_ = token;
        desktop::CommandCall call;
        call.name = std::move(name);
        call.args = std::move(args);
        call.reply = [state = state_, token, call_name = name_](Result<boost::json::value> reply) {
            {
                const std::lock_guard lock(state->mutex);
                if (++state->replies > 1) {
                    ADD_FAILURE() << "a second reply to the call of " << call_name;
                    return;
                }
                state->reply.emplace(std::move(reply));
            }
            state->replied.notify_all();
        };
        handled_ = desktop::invoke_handler(std::move(call), ctx);
    }

    // What invoke_handler answered.
    bool handled() const { return handled_; }

    // True once the call (and with it its reply path) has been released by whoever held it.
    bool released() const { return released_.expired(); }

    int replies() const {
        const std::lock_guard lock(state_->mutex);
        return state_->replies;
    }

    // The call's reply; throws when none comes in time.
    Result<boost::json::value> wait(std::chrono::milliseconds timeout = std::chrono::seconds(40)) const {
        std::unique_lock lock(state_->mutex);
        if (!state_->replied.wait_for(lock, timeout, [&] { return state_->reply.has_value(); })) {
            throw std::runtime_error("no reply to the call of " + name_ + " in time");
        }
        return *state_->reply;
    }

    bool has_reply() const {
        const std::lock_guard lock(state_->mutex);
        return state_->reply.has_value();
    }

private:
    struct State {
        mutable std::mutex mutex;
        std::condition_variable replied;
        std::optional<Result<boost::json::value>> reply;
        int replies = 0;
    };
    std::shared_ptr<State> state_;
    std::weak_ptr<int> released_;
    std::string name_;
    bool handled_ = false;
};

// Dispatches one call and waits for its reply. A call that invoke_handler refuses fails the test.
inline Result<boost::json::value> invoke(const desktop::DesktopContext& ctx, std::string name, boost::json::value args,
                                         std::chrono::milliseconds timeout = std::chrono::seconds(40)) {
    PendingCall call(ctx, name, std::move(args));
    if (!call.handled()) {
        ADD_FAILURE() << "invoke_handler did not take the command " << name;
        return fail("not dispatched");
    }
    return call.wait(timeout);
}

}  // namespace harlox::test
