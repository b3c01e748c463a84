#pragma once
// Keys and mouse buttons reach the page in the order the user gave them.
//
// The web view hands the page keys through one queue and mouse events through another, each
// sending its next event only when the page has taken the one before. While the page is busy,
// the two queues drift apart: a click can overtake the keys typed before it (the last characters
// of an address then land on the tab clicked), and keys typed after a click can overtake it (and
// go to the element that had the focus before). So the window holds back an input event of one
// kind while the page has not yet taken every event of the other kind passed on before it, and
// every input event after a held one, whatever its kind, to keep the order. The page tells which
// events it has taken (the bridge script reports each key and button as it sees it).
//
// Portable and single-threaded (the main thread); the backend passes events on, holds and
// replays them.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

namespace harlox::shell {

enum class InputKind {
    key,     // a key press or release
    button,  // a mouse button press or release
    other,   // pointer moves, wheel: never waited for, held only behind a held event
};

template <class Event>
class InputOrder {
public:
    using Clock = std::chrono::steady_clock;

    // An event passed on that the page has not reported after this long is taken as handled: the
    // page may never report some (a press that the web view turns into no DOM event), and input
    // must not stall for it.
    static constexpr std::chrono::milliseconds stale{1500};

    // An input event: true when it may go to the web view now (it is then counted as waiting
    // for the page's report); false when it must be held (hold() it), to come out of
    // take_ready() in its turn.
    bool pass(InputKind kind, Clock::time_point now) {
        expire(now);
        if (!held_.empty() || waits_for_other(kind)) return false;
        passed(kind, now);
        return true;
    }

    void hold(InputKind kind, Event event) { held_.emplace_back(kind, std::move(event)); }

    // The page has taken one event of `kind`.
    void handled(InputKind kind) {
        if (kind == InputKind::other) return;
        auto& waiting = pending_[index(kind)];
        if (!waiting.empty()) waiting.pop_front();
    }

    // The held events that may go to the web view now, in order (each counted as passed on).
    std::vector<Event> take_ready(Clock::time_point now) {
        expire(now);
        std::vector<Event> ready;
        while (!held_.empty() && !waits_for_other(held_.front().first)) {
            passed(held_.front().first, now);
            ready.push_back(std::move(held_.front().second));
            held_.pop_front();
        }
        return ready;
    }

    // When the events held may go at the latest (the oldest report awaited goes stale), if any
    // event is held.
    std::optional<Clock::time_point> deadline() const {
        if (held_.empty()) return std::nullopt;
        std::optional<Clock::time_point> first;
        for (const auto& waiting : pending_) {
            if (!waiting.empty() && (!first || waiting.front() < *first)) first = waiting.front();
        }
        if (!first) return std::nullopt;
        return *first + stale;
    }

    std::size_t held() const noexcept { return held_.size(); }

    // Forgets everything: a new page reports nothing of the old one's events. The held events
    // are given back, in order, to go on at once.
    std::vector<Event> reset() {
        for (auto& waiting : pending_) waiting.clear();
        std::vector<Event> ready;
        for (auto& [kind, event] : held_) ready.push_back(std::move(event));
        held_.clear();
        return ready;
    }

private:
    static std::size_t index(InputKind kind) { return kind == InputKind::key ? 0 : 1; }

    // An event must wait while the page still owes reports for the other kind.
    bool waits_for_other(InputKind kind) const {
        switch (kind) {
            case InputKind::key: return !pending_[index(InputKind::button)].empty();
            case InputKind::button: return !pending_[index(InputKind::key)].empty();
            case InputKind::other: return false;
        }
        return false;
    }

    void passed(InputKind kind, Clock::time_point now) {
        if (kind != InputKind::other) pending_[index(kind)].push_back(now);
    }

    void expire(Clock::time_point now) {
        for (auto& waiting : pending_) {
            while (!waiting.empty() && now - waiting.front() >= stale) waiting.pop_front();
        }
    }

    // When each event passed on and not yet reported went, by kind (keys, buttons).
    std::array<std::deque<Clock::time_point>, 2> pending_;
    std::deque<std::pair<InputKind, Event>> held_;
};

// Input events the web view hands back: a key the page did not use goes on to the window after
// the page has seen it, as the same event, which is not new input and must not be counted again.
// Events carry the X server's time in milliseconds, which only grows (but for its wrap after 49
// days): an event older than the newest one taken is one handed back, however many came
// since; one of the same millisecond is handed back when it is that very event (its type and
// code). Events without a time (0, made by a program) are always new.
class HandedBack {
public:
    bool is_handed_back(int type, std::uint32_t time, unsigned code) const {
        if (time == 0 || newest_ == 0) return false;
        if (static_cast<std::int32_t>(time - newest_) < 0) return true;
        return time == newest_ && std::any_of(last_.begin(), last_.end(), [&](const Seen& seen) {
                   return seen.type == type && seen.time == time && seen.code == code;
               });
    }

    // A new event, passed on or held.
    void note(int type, std::uint32_t time, unsigned code) {
        if (time == 0) return;
        newest_ = time;
        last_[next_++ % last_.size()] = Seen{type, time, code};
    }

private:
    struct Seen {
        int type = 0;
        std::uint32_t time = 0;
        unsigned code = 0;
    };
    std::uint32_t newest_ = 0;
    // The last events noted: those of the newest millisecond are among them.
    std::array<Seen, 16> last_{};
    std::size_t next_ = 0;
};

}  // namespace harlox::shell
