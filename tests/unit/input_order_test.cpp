// Keys and mouse buttons in the order the user gave them: what goes to the web view at once, what
// is held and when it goes, with the page's reports, with events it never reports, and with
// reports that come late.

#include "shell/input_order.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using harlox::shell::InputKind;
using harlox::shell::InputPhase;
using harlox::shell::InputStamp;
using Order = harlox::shell::InputOrder<std::string>;

constexpr auto key = InputKind::key;
constexpr auto button = InputKind::button;
constexpr auto other = InputKind::other;
constexpr auto press = InputPhase::press;
constexpr auto release = InputPhase::release;

// The page's clock runs this far behind the X server's (its time stamps count from its load).
constexpr double page_clock = 1'000'000;

struct Feed {
    Order order;
    std::vector<std::string> web_view;  // what went on, in order

    void event(InputKind kind, InputPhase phase, std::uint32_t time, const std::string& name) {
        const InputStamp stamp{kind, phase, time};
        if (order.pass(stamp)) {
            web_view.push_back(name);
        } else {
            order.hold(stamp, name);
        }
    }
    void move(const std::string& name) { event(other, press, 0, name); }
    // The page reports an event it saw at X time `time`; true when the report counted.
    bool report(InputKind kind, InputPhase phase, std::uint32_t time) {
        const bool counted = order.handled(kind, phase, static_cast<double>(time) - page_clock);
        take_ready();
        return counted;
    }
    // A probe sent, and run by the page.
    void probe() {
        ASSERT_TRUE(order.wants_probe());
        order.probe_sent();
        order.probe_done();
        take_ready();
    }
    void take_ready() {
        for (auto& name : order.take_ready()) web_view.push_back(name);
    }
};

using Names = std::vector<std::string>;

TEST(InputOrder, AClickWaitsForTheKeysTypedBeforeIt) {
    Feed f;
    f.event(key, press, 100, "a down");
    f.event(key, release, 105, "a up");
    f.event(key, press, 110, "Return down");
    f.move("move");                        // a move with nothing held goes at once
    f.event(button, press, 120, "press");  // the page has not taken the keys yet
    f.move("move 2");                      // keeps its place behind the held press
    f.event(button, release, 130, "release");
    EXPECT_EQ(f.web_view, (Names{"a down", "a up", "Return down", "move"}));
    EXPECT_EQ(f.order.held(), 3u);
    EXPECT_TRUE(f.order.owed());
    EXPECT_TRUE(f.report(key, press, 100));
    EXPECT_TRUE(f.report(key, release, 105));
    EXPECT_EQ(f.web_view.size(), 4u) << "the press went before the page took every key";
    EXPECT_TRUE(f.report(key, press, 110));
    EXPECT_EQ(f.web_view, (Names{"a down", "a up", "Return down", "move", "press", "move 2", "release"}));
    EXPECT_TRUE(f.report(button, press, 120));
    EXPECT_TRUE(f.report(button, release, 130));
    EXPECT_FALSE(f.order.owed());
}

TEST(InputOrder, KeysTypedAfterAClickWaitForIt) {
    Feed f;
    f.event(button, press, 100, "press");
    f.event(button, release, 160, "release");
    f.event(key, press, 200, "x down");
    f.event(key, release, 210, "x up");
    EXPECT_EQ(f.web_view, (Names{"press", "release"}));
    f.report(button, press, 100);
    f.report(button, release, 160);
    EXPECT_EQ(f.web_view, (Names{"press", "release", "x down", "x up"}));
    // Events of one kind never wait for each other.
    f.event(key, press, 220, "y down");
    EXPECT_EQ(f.web_view.back(), "y down");
}

// A slow page delays its reports, and its probes with them: however long it takes, a held click
// waits for the keys before it, as long as the page has not run the probes sent after them.
TEST(InputOrder, AClickNeverOvertakesKeysThePageHasNotTakenHoweverLong) {
    Feed f;
    for (std::uint32_t i = 0; i < 40; ++i) f.event(key, i % 2 ? release : press, 100 + 5 * i, "key");
    f.event(button, press, 400, "click");
    EXPECT_EQ(f.order.held(), 1u);
    // Probes sent, none run yet: nothing goes.
    f.order.probe_sent();
    EXPECT_FALSE(f.order.wants_probe()) << "one probe at a time";
    for (std::uint32_t i = 0; i < 39; ++i) {
        f.report(key, i % 2 ? release : press, 100 + 5 * i);
        // The page takes a key between two probes: it has not been through the ones left.
        f.order.probe_done();
        f.order.probe_sent();
        f.take_ready();
        EXPECT_NE(f.web_view.back(), "click") << "after report " << i;
    }
    f.order.probe_done();
    f.report(key, release, 100 + 5 * 39);
    EXPECT_EQ(f.web_view.back(), "click");
}

// Some events never become DOM events (a button released into a context menu). Once the page has
// run enough probes sent after such an event became the oldest owed, it is not waited for.
TEST(InputOrder, AnEventThePageNeverReportsIsForgottenAfterTheProbesSentAfterIt) {
    Feed f;
    f.event(button, press, 100, "right down");
    f.event(button, release, 150, "right up");
    EXPECT_TRUE(f.report(button, press, 100));
    // The release goes into the menu; keys typed after it wait.
    f.event(key, press, 300, "t down");
    EXPECT_EQ(f.web_view, (Names{"right down", "right up"}));
    for (unsigned i = 1; i < Order::probes_to_forget; ++i) {
        f.probe();
        EXPECT_EQ(f.web_view.size(), 2u) << "after probe " << i;
    }
    f.probe();
    EXPECT_EQ(f.web_view, (Names{"right down", "right up", "t down"}));
    EXPECT_TRUE(f.report(key, press, 300));
    EXPECT_FALSE(f.order.owed());
    EXPECT_FALSE(f.order.wants_probe());
}

TEST(InputOrder, OnlyProbesSentAfterAnEventBecameTheOldestCountForIt) {
    Feed f;
    f.event(key, press, 100, "a");
    f.event(key, press, 110, "silent");  // never reported
    f.order.probe_sent();                // on its way before "silent" is the oldest
    EXPECT_TRUE(f.report(key, press, 100));
    f.order.probe_done();
    for (unsigned i = 1; i < Order::probes_to_forget; ++i) f.probe();
    EXPECT_TRUE(f.order.owed()) << "the probe on its way when it became the oldest does not count";
    f.probe();
    EXPECT_FALSE(f.order.owed());

    // Two silent events: each needs its own probes once it is the oldest.
    f.event(button, press, 200, "silent 1");
    f.event(button, release, 210, "silent 2");
    for (unsigned i = 0; i < Order::probes_to_forget; ++i) f.probe();
    EXPECT_TRUE(f.order.owed());
    for (unsigned i = 0; i < Order::probes_to_forget; ++i) f.probe();
    EXPECT_FALSE(f.order.owed());
}

// The web view's queues are in order: a report of a later event of a queue means the page has
// been through the events before it, which it never reported.
TEST(InputOrder, AReportCountsForItsOwnPhaseAndTakesTheSilentEventsBeforeIt) {
    Feed f;
    f.event(button, press, 100, "press");
    f.event(button, release, 200, "release");
    f.event(button, press, 300, "press 2");
    EXPECT_FALSE(f.report(key, press, 100)) << "no key is owed";
    EXPECT_TRUE(f.report(button, release, 200));
    EXPECT_TRUE(f.order.owed()) << "the second press is still owed";
    EXPECT_FALSE(f.report(button, release, 400)) << "no release is owed";
    EXPECT_TRUE(f.report(button, press, 300));
    EXPECT_FALSE(f.order.owed());
}

// A report for an event already forgotten must not count for a newer one of the same kind and
// phase: its time stamp, lined up with the X server's clock by the reports before, is older.
TEST(InputOrder, ALateReportCountsForNoNewerEvent) {
    Feed f;
    f.event(key, press, 1000, "a");
    EXPECT_TRUE(f.report(key, press, 1000));  // lines the clocks up
    f.event(key, press, 2000, "b");           // taken by the page, its report held up
    for (unsigned i = 0; i < Order::probes_to_forget; ++i) f.probe();
    EXPECT_FALSE(f.order.owed());
    f.event(key, press, 2050, "c");
    EXPECT_FALSE(f.report(key, press, 2000)) << "the report of b came after b was forgotten";
    EXPECT_TRUE(f.order.owed()) << "c is still owed";
    // The page's time stamps are rounded: a report a little off its event's time counts.
    EXPECT_TRUE(f.order.handled(key, press, 2050 - page_clock - 1.4));
    EXPECT_FALSE(f.order.owed());

    // Without a time stamp (or before any report lined the clocks up) a report counts as it comes.
    Feed g;
    g.event(key, press, 2000, "b");
    EXPECT_TRUE(g.order.handled(key, press, std::nullopt));
    g.event(key, press, 2050, "c");
    EXPECT_TRUE(g.report(key, press, 10));
}

TEST(InputOrder, TheServersClockWrapsAfter49Days) {
    Feed f;
    f.event(key, press, 0xFFFFFF00U, "a");
    EXPECT_TRUE(f.order.handled(key, press, 100.0));
    f.event(key, press, 0x10U, "b");  // after the wrap
    // On the page's clock, b came 0x110 ms after a.
    EXPECT_TRUE(f.order.handled(key, press, 100.0 + 0x110));
    f.event(key, press, 0x20U, "c");
    EXPECT_FALSE(f.order.handled(key, press, 100.0)) << "a's time stamp, from before the wrap";
}

TEST(InputOrder, ANewDocumentGivesBackWhatIsHeldAndAwaitsNothing) {
    Feed f;
    f.event(key, press, 100, "k");
    f.event(button, press, 200, "press");
    f.order.probe_sent();
    EXPECT_EQ(f.order.reset(), Names{"press"});
    EXPECT_FALSE(f.order.owed());
    f.order.probe_done();  // the old document's probe: nothing to count
    f.event(button, press, 300, "press 2");
    EXPECT_EQ(f.web_view.back(), "press 2");
    EXPECT_TRUE(f.order.wants_probe());
}

TEST(InputReport, ReadAsTheBridgeScriptWritesIt) {
    using harlox::shell::read_input_report;
    const struct {
        const char* text;
        bool read;
        InputKind kind;
        InputPhase phase;
        std::optional<double> page_time;
    } cases[] = {
        {"key press 44825", true, key, press, 44825},
        {"button release 1234.56", true, button, release, 1234.56},
        {"key release 45035.00000000001", true, key, release, 45035.00000000001},
        {"key press", true, key, press, std::nullopt},
        {"key press soon", true, key, press, std::nullopt},
        {"key press 12 13", true, key, press, std::nullopt},
        {"key press NaN", true, key, press, std::nullopt},
        {"key", false, key, press, std::nullopt},
        {"wheel press 1", false, key, press, std::nullopt},
        {"key down 1", false, key, press, std::nullopt},
        {"", false, key, press, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto report = read_input_report(c.text);
        ASSERT_EQ(report.has_value(), c.read) << c.text;
        if (!report) continue;
        EXPECT_EQ(report->kind, c.kind) << c.text;
        EXPECT_EQ(report->phase, c.phase) << c.text;
        EXPECT_EQ(report->page_time, c.page_time) << c.text;
    }
}

// WebKit hands back the keys the page did not use (every key release in a text field) once the
// page has seen them, as the same events. Behind a slow page that can be after many newer events;
// each must still be known, or it would be counted as new input that the page never reports, and
// the next click would wait for it until the probes gave it up.
TEST(HandedBack, KnowsTheEventsHandedBackHoweverLateAndTakesEveryNewOne) {
    using harlox::shell::HandedBack;
    constexpr int key_press = 8;
    constexpr int key_release = 9;
    HandedBack h;
    EXPECT_FALSE(h.is_handed_back(key_press, 1000, 38)) << "the first event";
    // A burst typed faster than the page takes it: 100 keys, pressed and released.
    for (std::uint32_t i = 0; i < 100; ++i) {
        const unsigned code = 24 + i % 20;
        for (const int type : {key_press, key_release}) {
            const std::uint32_t time = 1000 + 10 * i + (type == key_release ? 5 : 0);
            EXPECT_FALSE(h.is_handed_back(type, time, code)) << "new input at " << time;
            h.note(type, time, code);
        }
    }
    // Their releases, handed back now, the first of them 199 events ago.
    for (std::uint32_t i = 0; i < 100; ++i) {
        EXPECT_TRUE(h.is_handed_back(key_release, 1005 + 10 * i, 24 + i % 20)) << "release " << i;
    }

    const struct {
        const char* what;
        int type;
        std::uint32_t time;
        unsigned code;
        bool handed_back;
    } cases[] = {
        {"a later press", key_press, 2000, 30, false},
        {"another key in the newest millisecond", key_press, 1995, 30, false},
        {"the newest event itself", key_release, 1995, 43, true},
        {"an event made by a program (no time)", key_release, 0, 43, false},
    };
    for (const auto& c : cases) EXPECT_EQ(h.is_handed_back(c.type, c.time, c.code), c.handed_back) << c.what;

    // The server's clock wraps after 49 days: an event just after the wrap is new.
    HandedBack wrap;
    wrap.note(key_press, 0xFFFFFFF0U, 30);
    EXPECT_FALSE(wrap.is_handed_back(key_press, 5, 31));
    EXPECT_TRUE(wrap.is_handed_back(key_release, 0xFFFFFF00U, 30));
}

}  // namespace
