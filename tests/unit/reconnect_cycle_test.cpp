// A pane reader's reconnect cycle as a table: for each course of events, what the reader tells the
// cycle and what the cycle answers at each step (report, action, wait). No sockets, no timers.

#include "desktop/reconnect_cycle.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace harlox::desktop {

// Failure messages name the steps.
const char* name_of(Report report) {
    // The switch has no default, so a compiler that warns about unhandled enumerators points here
    // when Report gains a value.
    switch (report) {
        case Report::none: return "none";
        case Report::reconnecting: return "reconnecting";
        case Report::reconnected: return "reconnected";
        case Report::closed: return "closed";
    }
    // Reached only by a value that matches no case above. Without this return such a value would
    // run off the end of the function, which is undefined behaviour.
    return "?";
}

const char* name_of(ReconnectAction action) {
    switch (action) {
        case ReconnectAction::release: return "release";
        case ReconnectAction::wait: return "wait";
        case ReconnectAction::connect: return "connect";
        case ReconnectAction::install: return "install";
        case ReconnectAction::check: return "check";
        case ReconnectAction::read: return "read";
        case ReconnectAction::drop: return "drop";
        case ReconnectAction::end: return "end";
    }
    return "?";
}

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// of ReconnectStep; moved into the unnamed namespace below, it would no longer be found. As an
// example, reconnecting(1000ms) prints as "{report reconnecting, wait 1000 ms}".
void PrintTo(const ReconnectStep& step, std::ostream* out) {
    *out << "{report " << name_of(step.report) << ", " << name_of(step.action);
    // The delay is printed for a wait alone, so two steps with another action that differ only in
    // their delay print the same text.
    if (step.action == ReconnectAction::wait) *out << " " << step.delay.count() << " ms";
    if (step.report_before_unlock != Report::none) *out << ", before unlock " << name_of(step.report_before_unlock);
    *out << "}";
}

}  // namespace harlox::desktop

namespace {

using namespace std::chrono_literals;
using harlox::desktop::Ownership;
using harlox::desktop::ReconnectAction;
using harlox::desktop::ReconnectCycle;
using harlox::desktop::ReconnectInput;
using harlox::desktop::ReconnectStep;
using harlox::desktop::Report;
using Reader = ReconnectCycle::Reader;

// Inputs.
const ReconnectInput ended = ReconnectInput::socket_ended();
// Tells the cycle that the delay it asked for has passed. No clock is involved, so even the 4000
// ms waits take no time here.
const ReconnectInput waited = ReconnectInput::waited();
// After the first and second attempt this leads to a longer wait, after the third to a check of
// the entry.
const ReconnectInput failed = ReconnectInput::attempt_failed();
// An open socket is not yet a reconnected pane: the entry may have gone or changed hands during
// the attempt, so the cycle asks for an install first.
const ReconnectInput succeeded = ReconnectInput::attempt_succeeded();
// The same input answers a release, an install and a check, and its meaning depends on which was
// asked. For an opened connection, own leads to reconnecting after the release, to reconnected
// after the install and to closed after the check.
const ReconnectInput own = ReconnectInput::entry_found(Ownership::own);
// The second argument says whether the entry has a URL. Without one an opened connection goes
// straight to closed, even though the entry is still its own.
const ReconnectInput own_without_url = ReconnectInput::entry_found(Ownership::own, false);
const ReconnectInput gone = ReconnectInput::entry_found(Ownership::gone);
const ReconnectInput superseded = ReconnectInput::entry_found(Ownership::superseded);

// Answers.
const ReconnectStep release{Report::none, ReconnectAction::release};
const ReconnectStep connect{Report::none, ReconnectAction::connect};
const ReconnectStep install{Report::none, ReconnectAction::install};
// Asked once the attempts are used up, because the outcome depends on the entry: own or gone is
// reported closed, superseded ends silently.
const ReconnectStep check{Report::none, ReconnectAction::check};
const ReconnectStep end{Report::none, ReconnectAction::end};
// Differs from end in that a reopened socket exists and was not installed, so the reader still has
// to get rid of it.
const ReconnectStep drop{Report::none, ReconnectAction::drop};
const ReconnectStep closed{Report::closed, ReconnectAction::end};
const ReconnectStep closed_and_drop{Report::closed, ReconnectAction::drop};
const ReconnectStep reconnected{Report::reconnected, ReconnectAction::read};
// The report moves to report_before_unlock, and the members not named here, the action among them,
// keep the defaults of ReconnectStep.
const ReconnectStep closed_before_unlock{.report_before_unlock = Report::closed};
ReconnectStep wait(std::chrono::milliseconds delay) { return {Report::none, ReconnectAction::wait, delay}; }
// The first wait of a cycle, the only one that carries a report. Later waits are expected through
// wait(), which reports nothing, so the page hears of a reconnect once.
ReconnectStep reconnecting(std::chrono::milliseconds delay) {
    return {Report::reconnecting, ReconnectAction::wait, delay};
}

struct Case {
    const char* what;
    // An opened connection gets up to three attempts, a reopened one none.
    Reader reader;
    // Length of the first wait; it doubles after each failed attempt. A unit of 250 ms gives 250,
    // 500 and 1000 ms.
    std::chrono::milliseconds unit;
    // The pairs go to one cycle in order, and an answer depends on the inputs before it, so a step
    // cannot be moved or left out alone.
    std::vector<std::pair<ReconnectInput, ReconnectStep>> course;  // input, the cycle's answer
};

// The table copies the inputs and answers above while it is initialised, so it has to stay below
// them in this file.
const Case cases[] = {
    // A connection that connect_browser opened: one cycle of up to three attempts.
    {"the first attempt gets through",
     Reader::opened,
     1000ms,
     {{ended, release}, {own, reconnecting(1000ms)}, {waited, connect}, {succeeded, install}, {own, reconnected}}},
    {"the second attempt gets through; a failed attempt is silent",
     Reader::opened,
     1000ms,
     {{ended, release},
      {own, reconnecting(1000ms)},
      {waited, connect},
      {failed, wait(2000ms)},
      {waited, connect},
      {succeeded, install},
      {own, reconnected}}},
    {"the third attempt gets through after 1, 2 and 4 units",
     Reader::opened,
     1000ms,
     {{ended, release},
      {own, reconnecting(1000ms)},
      {waited, connect},
      {failed, wait(2000ms)},
      {waited, connect},
      {failed, wait(4000ms)},
      {waited, connect},
      {succeeded, install},
      {own, reconnected}}},
    {"every attempt fails: the pane is reported closed",
     Reader::opened,
     1000ms,
     {{ended, release},
      {own, reconnecting(1000ms)},
      {waited, connect},
      {failed, wait(2000ms)},
      {waited, connect},
      {failed, wait(4000ms)},
      {waited, connect},
      {failed, check},
      {own, closed}}},
    {"every attempt fails after the pane was disconnected: closed",
     Reader::opened,
     1000ms,
     {{ended, release},
      {own, reconnecting(1000ms)},
      {waited, connect},
      {failed, wait(2000ms)},
      {waited, connect},
      {failed, wait(4000ms)},
      {waited, connect},
      {failed, check},
      {gone, closed}}},
    {"every attempt fails after a newer connection took the pane: nothing to say",
     Reader::opened,
     1000ms,
     {{ended, release},
      {own, reconnecting(1000ms)},
      {waited, connect},
      {failed, wait(2000ms)},
      {waited, connect},
      {failed, wait(4000ms)},
      {waited, connect},
      {failed, check},
      {superseded, end}}},
    {"disconnected during the attempts, one gets through: the reopened socket goes unused, closed",
     Reader::opened,
     1000ms,
     {{ended, release},
      {own, reconnecting(1000ms)},
      {waited, connect},
      {failed, wait(2000ms)},
      {waited, connect},
      {succeeded, install},
      {gone, closed_and_drop}}},
    {"a newer connection during the attempts, one gets through: the reopened socket goes unused, silently",
     Reader::opened,
     1000ms,
     {{ended, release}, {own, reconnecting(1000ms)}, {waited, connect}, {succeeded, install}, {superseded, drop}}},
    {"the pane was disconnected (its socket closed): closed, no attempt",
     Reader::opened,
     1000ms,
     {{ended, release}, {gone, closed}}},
    {"an entry without a URL has nothing to reopen: closed, no attempt",
     Reader::opened,
     1000ms,
     {{ended, release}, {own_without_url, closed}}},
    {"a newer connection owns the pane when the old socket ends: the reader ends quietly",
     Reader::opened,
     1000ms,
     {{ended, release}, {superseded, end}}},
    {"a shorter unit keeps the shape of the waits",
     Reader::opened,
     250ms,
     {{ended, release},
      {own, reconnecting(250ms)},
      {waited, connect},
      {failed, wait(500ms)},
      {waited, connect},
      {failed, wait(1000ms)},
      {waited, connect},
      {failed, check},
      {own, closed}}},

    // A reopened connection: its end is final, reported before the registry's lock is let go.
    {"a reopened connection ends: closed for good, no attempt",
     Reader::reopened,
     1000ms,
     {{ended, release}, {own, closed_before_unlock}}},
    {"a reopened connection ends after the pane was disconnected: closed",
     Reader::reopened,
     1000ms,
     {{ended, release}, {gone, closed_before_unlock}}},
    {"a reopened connection's entry without a URL: closed all the same",
     Reader::reopened,
     1000ms,
     {{ended, release}, {own_without_url, closed_before_unlock}}},
    {"a reopened connection ends after a newer connection took the pane: nothing to say",
     Reader::reopened,
     1000ms,
     {{ended, release}, {superseded, end}}},

    // Inputs out of turn end the cycle, and an ended cycle stays ended.
    {"an input out of turn ends the cycle",
     Reader::opened,
     1000ms,
     {{ended, release}, {waited, end}, {own, end}, {ended, end}}},
    {"nothing before the socket ended", Reader::opened, 1000ms, {{own, end}, {ended, end}}},
    {"a cycle that reported its outcome takes no more input",
     Reader::opened,
     1000ms,
     {{ended, release}, {gone, closed}, {own, end}, {waited, end}}},
};

// Mismatches do not stop a course: the remaining inputs are still fed in, so the first failure of
// a case is the one to look at, and later ones may merely follow from it.
TEST(ReconnectCycle, AnswersEachCourseOfEventsStepByStep) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh cycle for each case, since a cycle carries its attempts and its ended state from
        // one input to the next.
        ReconnectCycle cycle(c.reader, c.unit);
        std::size_t n = 0;
        for (const auto& [input, answer] : c.course) EXPECT_EQ(cycle.next(input), answer) << "step " << n++;
    }
}

}  // namespace
