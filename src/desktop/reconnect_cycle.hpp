#pragma once
// What a pane's reader does once its socket has ended, as a state machine without I/O: the reader
// tells it what happened (the socket ended, whose the pane's entry is, an attempt failed or got
// through, a wait is over) and carries out each step it answers (report, release, wait, connect,
// install, check, read, drop).
//
// A connection that connect_browser opened gets one reconnect cycle: its entry is released, the
// loss reported, and the same URL tried up to three times after 1, 2 and 4 units of waiting. A
// reopened connection is not retried: its end is reported and final. At every look at the entry
// a reader acts only on an entry that is still its own connection's, and stays silent about one
// that a newer connection owns.

#include "desktop/pane_registry.hpp"

#include <chrono>
#include <cstdint>

namespace harlox::desktop {

// The wait before reconnection attempt k (from 0): min(unit * 2^k, 10 * unit), unit being
// 1000 ms unless a test shortens it.
std::chrono::milliseconds reconnect_delay(std::uint32_t attempt,
                                          std::chrono::milliseconds unit = std::chrono::milliseconds(1000));
inline constexpr std::uint32_t reconnect_attempts = 3;

// What a reader reports to the page ("browser:status").
enum class Report {
    none,
    reconnecting,  // connected false, error "Reconnecting..."
    reconnected,   // connected true, no error, no session id
    closed,        // connected false, error "Connection closed"
};

// What a reader does next, and the input it then gives the cycle.
enum class ReconnectAction {
    release,  // let go of the entry's send half if the entry is still the reader's: entry_found
    wait,     // sleep for the step's delay: waited
    connect,  // open the entry's URL again: attempt_failed or attempt_succeeded
    install,  // put the reopened connection in the entry if it is still the reader's: entry_found
    check,    // look whose the entry is: entry_found
    read,     // start the reopened connection's reader; the cycle is over
    drop,     // let the reopened connection go unused; the cycle is over
    end,      // the cycle is over
};

// One answer of the cycle: a report to give, then an action.
struct ReconnectStep {
    Report report = Report::none;
    ReconnectAction action = ReconnectAction::end;
    std::chrono::milliseconds delay{0};  // of ReconnectAction::wait
    // A report given while the registry's lock is still held, inside the look at the entry that
    // answers a release: the final report of a reopened connection, which no command of the pane
    // may overtake.
    Report report_before_unlock = Report::none;

    bool operator==(const ReconnectStep&) const = default;
};

// What the reader tells the cycle.
struct ReconnectInput {
    enum class Kind { socket_ended, entry_found, waited, attempt_failed, attempt_succeeded };
    Kind kind = Kind::socket_ended;
    Ownership owner = Ownership::own;  // of entry_found
    bool has_url = true;               // of entry_found answering a release: the entry kept its URL

    static ReconnectInput socket_ended() { return {Kind::socket_ended}; }
    static ReconnectInput entry_found(Ownership owner, bool has_url = true) {
        return {Kind::entry_found, owner, has_url};
    }
    static ReconnectInput waited() { return {Kind::waited}; }
    static ReconnectInput attempt_failed() { return {Kind::attempt_failed}; }
    static ReconnectInput attempt_succeeded() { return {Kind::attempt_succeeded}; }
};

class ReconnectCycle {
public:
    // The reader of a connection that connect_browser opened, or of one that a cycle reopened.
    enum class Reader { opened, reopened };

    explicit ReconnectCycle(Reader reader, std::chrono::milliseconds unit = std::chrono::milliseconds(1000))
        : reader_(reader), unit_(unit) {}

    // The answer to what happened. An input the cycle does not expect where it stands ends it.
    ReconnectStep next(const ReconnectInput& input);

private:
    // Where the cycle stands: which input it waits for.
    enum class Phase { forwarding, releasing, waiting, connecting, installing, checking, over };

    ReconnectStep entry_found(Ownership owner, bool has_url);

    Reader reader_;
    std::chrono::milliseconds unit_;
    Phase phase_ = Phase::forwarding;
    std::uint32_t attempts_ = 0;  // attempts made so far
};

}  // namespace harlox::desktop
