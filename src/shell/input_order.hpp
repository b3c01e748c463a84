#pragma once
// Keys and mouse buttons reach the page in the order the user gave them, and ahead of the
// panes' frames.
//
// The web view hands the page keys through one queue and mouse events through another, each
// sending its next event only when the page has taken the one before. While the page is busy,
// the two queues drift apart: a click can overtake the keys typed before it (the last characters
// of an address then land on the tab clicked), and keys typed after a click can overtake it (and
// go to the element that had the focus before). So the window holds back an input event of one
// kind while the page has not yet taken every event of the other kind passed on before it, and
// every input event after a held one, whatever its kind, to keep the order. The page tells which
// events it has taken: the bridge script reports each key and button as it sees it, with its
// phase (press or release) and its time stamp.
//
// While input is owed (passed on, not yet reported), the bridge sends the page no event script:
// a script sent now would reach the page ahead of the keys still queued in the web view.
//
// Some events never reach the page as DOM events (a button released into a context menu, a press
// the web view keeps for itself). Whether the page will still report one is not a matter of time
// (a starved page takes seconds for a key) but of order: the web process takes input events and
// scripts in the order they are sent to it, and the web view sends an event of a queue only once
// the page has taken the one before it. So while input is owed, a probe (an empty script) goes to
// the page, one after the other; once the oldest event owed of a queue has stayed unreported
// across `probes_to_forget` probes, each sent after it became the oldest, it has been through the
// page without a DOM event and is not waited for any more. (Two probes suffice when nothing else
// is queued before it; the third covers a pointer move the web view queued between.) A slow page
// delays the probes as much as the input, so it cannot make an event look forgotten.
//
// Reports are matched to their events: a report counts for the oldest event owed of its kind and
// phase, and the events of that kind before it are taken as done (the queue is in order). A
// report whose time stamp is older than that event (on the page's clock, lined up with the X
// server's by the reports that matched before) belongs to an event already forgotten, and counts
// for nothing.
//
// Portable and single-threaded (the main thread); the backend passes events on, holds and
// replays them, and sends the probes.

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace harlox::shell {

enum class InputKind {
    key,     // a key press or release
    button,  // a mouse button press or release
    other,   // pointer moves, wheel: never waited for, held only behind a held event
};

enum class InputPhase { press, release };

// One input event as the order sees it: its kind and phase, and the X server's time of it in
// milliseconds (0 when it has none: an event made by a program).
struct InputStamp {
    InputKind kind = InputKind::other;
    InputPhase phase = InputPhase::press;
    std::uint32_t time = 0;
};

// A report of the page, as the bridge script posts it: "<key|button> <press|release> <time stamp>"
// (the time stamp in milliseconds on the page's clock, left out or not a number when unknown).
struct InputReport {
    InputKind kind = InputKind::key;
    InputPhase phase = InputPhase::press;
    std::optional<double> page_time;
};

inline std::optional<InputReport> read_input_report(std::string_view text) {
    const auto word = [&text] {
        const auto blank = text.find(' ');
        const std::string_view w = text.substr(0, blank);
        text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
        return w;
    };
    const std::string_view kind = word();
    const std::string_view phase = word();
    if ((kind != "key" && kind != "button") || (phase != "press" && phase != "release")) return std::nullopt;
    InputReport report{kind == "key" ? InputKind::key : InputKind::button,
                       phase == "press" ? InputPhase::press : InputPhase::release, std::nullopt};
    double time = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), time);
    if (error == std::errc() && end == text.data() + text.size() && !text.empty() && std::isfinite(time)) {
        report.page_time = time;
    }
    return report;
}

template <class Event>
class InputOrder {
public:
    static constexpr unsigned probes_to_forget = 3;
    // How far a report's time may lie before its event's, on the X server's clock: the page's
    // time stamps are rounded to the millisecond, and the two clocks are lined up in steps of one.
    static constexpr double time_slack_ms = 3;

    // An input event: true when it may go to the web view now (it is then owed by the page until
    // reported or forgotten); false when it must be held (hold() it), to come out of take_ready()
    // in its turn.
    bool pass(const InputStamp& stamp) {
        if (!held_.empty() || waits_for_other(stamp.kind)) return false;
        passed(stamp);
        return true;
    }

    void hold(const InputStamp& stamp, Event event) { held_.push_back(Held{stamp, std::move(event)}); }

    // The page has taken an event of `kind` and `phase`, which it saw at `page_time` on its own
    // clock (milliseconds; none when unknown). True when the report counted for an event owed.
    bool handled(InputKind kind, InputPhase phase, std::optional<double> page_time) {
        if (kind == InputKind::other) return false;
        Queue& queue = queues_[index(kind)];
        const auto it = std::find_if(queue.owed.begin(), queue.owed.end(),
                                     [&](const InputStamp& owed) { return owed.phase == phase; });
        if (it == queue.owed.end()) return false;
        if (page_time && it->time != 0) {
            if (is_late(*it, *page_time)) return false;
            clock_offset_ = static_cast<double>(it->time) - *page_time;
        }
        // The events of the queue before it went through the page without a DOM event.
        queue.owed.erase(queue.owed.begin(), it + 1);
        new_oldest(queue);
        return true;
    }

    // Whether the page owes reports for input passed on.
    bool owed() const {
        return std::any_of(queues_.begin(), queues_.end(), [](const Queue& q) { return !q.owed.empty(); });
    }

    // Whether a probe should go to the page now: input is owed and no probe is on its way.
    bool wants_probe() const { return !probing_ && owed(); }
    void probe_sent() {
        probing_ = true;
        ++probes_sent_;
    }
    // The page has run the last probe sent. Each queue whose oldest event owed went to the page
    // before that probe counts it; an oldest event counted `probes_to_forget` times is forgotten.
    void probe_done() {
        if (!probing_) return;
        probing_ = false;
        for (Queue& queue : queues_) {
            if (queue.owed.empty() || probes_sent_ <= queue.oldest_since) continue;
            if (++queue.probes_seen < probes_to_forget) continue;
            queue.owed.pop_front();
            new_oldest(queue);
        }
    }

    // The held events that may go to the web view now, in order (each then owed).
    std::vector<Event> take_ready() {
        std::vector<Event> ready;
        while (!held_.empty() && !waits_for_other(held_.front().stamp.kind)) {
            passed(held_.front().stamp);
            ready.push_back(std::move(held_.front().event));
            held_.pop_front();
        }
        return ready;
    }

    std::size_t held() const noexcept { return held_.size(); }

    // Forgets everything: a new page reports nothing of the old one's events, and a probe still
    // on its way is of the old one. The held events are given back, in order, to go on at once.
    std::vector<Event> reset() {
        for (Queue& queue : queues_) queue = Queue{};
        probing_ = false;
        probes_sent_ = 0;
        clock_offset_.reset();
        std::vector<Event> ready;
        for (Held& held : held_) ready.push_back(std::move(held.event));
        held_.clear();
        return ready;
    }

private:
    // The events of one of the web view's queues that the page owes, oldest first.
    struct Queue {
        std::deque<InputStamp> owed;
        // The probes sent when the oldest became the oldest (only later ones count for it), and
        // how many of those have been run.
        std::uint64_t oldest_since = 0;
        unsigned probes_seen = 0;
    };
    struct Held {
        InputStamp stamp;
        Event event;
    };

    static std::size_t index(InputKind kind) { return kind == InputKind::key ? 0 : 1; }

    // An event must wait while the page still owes reports for the other kind.
    bool waits_for_other(InputKind kind) const {
        switch (kind) {
            case InputKind::key: return !queues_[index(InputKind::button)].owed.empty();
            case InputKind::button: return !queues_[index(InputKind::key)].owed.empty();
            case InputKind::other: return false;
        }
        return false;
    }

    void passed(const InputStamp& stamp) {
        if (stamp.kind == InputKind::other) return;
        Queue& queue = queues_[index(stamp.kind)];
        queue.owed.push_back(stamp);
        if (queue.owed.size() == 1) new_oldest(queue);
    }

    void new_oldest(Queue& queue) const {
        queue.oldest_since = probes_sent_;
        queue.probes_seen = 0;
    }

    // A report of an event older than `owed`: on the X server's clock (lined up by earlier
    // reports), its time lies before the owed event's beyond the rounding of the two.
    bool is_late(const InputStamp& owed, double page_time) const {
        if (!clock_offset_) return false;
        const auto reported =
            static_cast<std::uint32_t>(static_cast<std::int64_t>(std::llround(page_time + *clock_offset_)));
        // X times wrap after 49 days: the difference is taken modulo 2^32.
        const auto ahead = static_cast<std::int32_t>(owed.time - reported);
        return ahead > time_slack_ms;
    }

    std::array<Queue, 2> queues_;  // keys, buttons
    std::deque<Held> held_;
    bool probing_ = false;
    std::uint64_t probes_sent_ = 0;
    // X server time minus the page's time stamp, from the last report that matched an event.
    std::optional<double> clock_offset_;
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
