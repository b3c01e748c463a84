#include "desktop/reconnect_cycle.hpp"

#include <algorithm>
#include <utility>

namespace harlox::desktop {

std::chrono::milliseconds reconnect_delay(std::uint32_t attempt, std::chrono::milliseconds unit) {
    const auto cap = unit * 10;
    if (attempt >= 4) return cap;  // 2^4 units are already past the cap
    return std::min(unit * (std::int64_t{1} << attempt), cap);
}

ReconnectStep ReconnectCycle::next(const ReconnectInput& input) {
    using Kind = ReconnectInput::Kind;
    switch (phase_) {
        case Phase::forwarding:
            if (input.kind != Kind::socket_ended) break;
            phase_ = Phase::releasing;
            return {Report::none, ReconnectAction::release};
        case Phase::releasing:
        case Phase::installing:
        case Phase::checking:
            if (input.kind != Kind::entry_found) break;
            return entry_found(input.owner, input.has_url);
        case Phase::waiting:
            if (input.kind != Kind::waited) break;
            phase_ = Phase::connecting;
            return {Report::none, ReconnectAction::connect};
        case Phase::connecting:
            if (input.kind == Kind::attempt_succeeded) {
                phase_ = Phase::installing;
                return {Report::none, ReconnectAction::install};
            }
            if (input.kind != Kind::attempt_failed) break;
            // A failed attempt is silent: the next one follows its wait, or the entry is looked at
            // once more after the last.
            if (++attempts_ < reconnect_attempts) {
                phase_ = Phase::waiting;
                return {Report::none, ReconnectAction::wait, reconnect_delay(attempts_, unit_)};
            }
            phase_ = Phase::checking;
            return {Report::none, ReconnectAction::check};
        case Phase::over: break;
    }
    phase_ = Phase::over;
    return {};
}

ReconnectStep ReconnectCycle::entry_found(Ownership owner, bool has_url) {
    const Phase phase = std::exchange(phase_, Phase::over);
    // Whatever the look at the entry was for, an entry that a newer connection owns is not the
    // reader's to report on: the cycle ends without a word (and a reopened socket goes unused).
    if (owner == Ownership::superseded) {
        return {Report::none, phase == Phase::installing ? ReconnectAction::drop : ReconnectAction::end};
    }
    switch (phase) {
        case Phase::releasing:
            // A reopened connection's end is final, and reported before the lock is let go.
            if (reader_ == Reader::reopened) return {.report_before_unlock = Report::closed};
            // The pane was disconnected (or its entry has nothing to reopen).
            if (owner == Ownership::gone || !has_url) return {Report::closed, ReconnectAction::end};
            phase_ = Phase::waiting;
            return {Report::reconnecting, ReconnectAction::wait, reconnect_delay(attempts_, unit_)};
        case Phase::installing:
            if (owner == Ownership::own) return {Report::reconnected, ReconnectAction::read};
            // The pane was disconnected during the attempts.
            return {Report::closed, ReconnectAction::drop};
        default:
            // The last attempt failed: the pane is lost.
            return {Report::closed, ReconnectAction::end};
    }
}

}  // namespace harlox::desktop
