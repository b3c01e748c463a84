// Keys and mouse buttons in the order the user gave them: what goes to the web view at once, what
// is held and when it goes, with the page's reports and without them.

#include "shell/input_order.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using harlox::shell::InputKind;
using Order = harlox::shell::InputOrder<std::string>;

struct Feed {
    Order order;
    Order::Clock::time_point now{};
    std::vector<std::string> web_view;  // what went on, in order

    void event(InputKind kind, const std::string& name) {
        if (order.pass(kind, now)) {
            web_view.push_back(name);
        } else {
            order.hold(kind, name);
        }
    }
    void report(InputKind kind) {
        order.handled(kind);
        for (auto& name : order.take_ready(now)) web_view.push_back(name);
    }
    void later(Order::Clock::duration d) {
        now += d;
        for (auto& name : order.take_ready(now)) web_view.push_back(name);
    }
};

constexpr auto key = InputKind::key;
constexpr auto button = InputKind::button;
constexpr auto other = InputKind::other;

TEST(InputOrder, AClickWaitsForTheKeysTypedBeforeIt) {
    Feed f;
    f.event(key, "a down");
    f.event(key, "a up");
    f.event(key, "Return down");
    f.event(other, "move");    // a move with nothing held goes at once
    f.event(button, "press");  // the page has not taken the keys yet
    f.event(other, "move 2");  // keeps its place behind the held press
    f.event(button, "release");
    EXPECT_EQ(f.web_view, (std::vector<std::string>{"a down", "a up", "Return down", "move"}));
    EXPECT_EQ(f.order.held(), 3u);
    f.report(key);
    f.report(key);
    EXPECT_EQ(f.web_view.size(), 4u) << "the press went before the page took every key";
    f.report(key);
    EXPECT_EQ(f.web_view,
              (std::vector<std::string>{"a down", "a up", "Return down", "move", "press", "move 2", "release"}));
}

TEST(InputOrder, KeysTypedAfterAClickWaitForIt) {
    Feed f;
    f.event(button, "press");
    f.event(button, "release");
    f.event(key, "x down");
    f.event(key, "x up");
    EXPECT_EQ(f.web_view, (std::vector<std::string>{"press", "release"}));
    f.report(button);
    f.report(button);
    EXPECT_EQ(f.web_view, (std::vector<std::string>{"press", "release", "x down", "x up"}));
    // Events of one kind never wait for each other.
    f.event(key, "y down");
    EXPECT_EQ(f.web_view.back(), "y down");
}

TEST(InputOrder, WithoutThePagesReportHeldInputGoesOnceTheAwaitedReportIsStale) {
    Feed f;
    f.event(key, "k");
    f.now += 1s;
    f.event(button, "press");
    EXPECT_EQ(f.order.deadline(), Order::Clock::time_point{} + Order::stale);
    f.later(Order::stale - 1s - 1ms);
    EXPECT_EQ(f.web_view, std::vector<std::string>{"k"});
    f.later(1ms);
    EXPECT_EQ(f.web_view, (std::vector<std::string>{"k", "press"}));
    EXPECT_FALSE(f.order.deadline()) << "nothing held";
    // A report that comes after all finds nothing to take away from the press.
    f.report(key);
    f.event(key, "k 2");
    EXPECT_EQ(f.web_view.size(), 2u) << "the press is still awaited";
}

TEST(InputOrder, ANewDocumentGivesBackWhatIsHeldAndAwaitsNothing) {
    Feed f;
    f.event(key, "k");
    f.event(button, "press");
    EXPECT_EQ(f.order.reset(), std::vector<std::string>{"press"});
    f.event(button, "press 2");
    EXPECT_EQ(f.web_view.back(), "press 2");
}

// WebKit hands back the keys the page did not use (every key release in a text field) once the
// page has seen them, as the same events. Behind a slow page that can be after many newer events;
// each must still be known, or it would be counted as new input that the page never reports, and
// the next click would wait until that report went stale.
TEST(HandedBack, KnowsTheEventsHandedBackHoweverLateAndTakesEveryNewOne) {
    using harlox::shell::HandedBack;
    constexpr int press = 8;
    constexpr int release = 9;
    HandedBack h;
    EXPECT_FALSE(h.is_handed_back(press, 1000, 38)) << "the first event";
    // A burst typed faster than the page takes it: 100 keys, pressed and released.
    for (std::uint32_t i = 0; i < 100; ++i) {
        const unsigned code = 24 + i % 20;
        for (const int type : {press, release}) {
            const std::uint32_t time = 1000 + 10 * i + (type == release ? 5 : 0);
            EXPECT_FALSE(h.is_handed_back(type, time, code)) << "new input at " << time;
            h.note(type, time, code);
        }
    }
    // Their releases, handed back now, the first of them 199 events ago.
    for (std::uint32_t i = 0; i < 100; ++i) {
        EXPECT_TRUE(h.is_handed_back(release, 1005 + 10 * i, 24 + i % 20)) << "release " << i;
    }

    const struct {
        const char* what;
        int type;
        std::uint32_t time;
        unsigned code;
        bool handed_back;
    } cases[] = {
        {"a later press", press, 2000, 30, false},
        {"another key in the newest millisecond", press, 1995, 30, false},
        {"the newest event itself", release, 1995, 43, true},
        {"an event made by a program (no time)", release, 0, 43, false},
    };
    for (const auto& c : cases) EXPECT_EQ(h.is_handed_back(c.type, c.time, c.code), c.handed_back) << c.what;

    // The server's clock wraps after 49 days: an event just after the wrap is new.
    HandedBack wrap;
    wrap.note(press, 0xFFFFFFF0U, 30);
    EXPECT_FALSE(wrap.is_handed_back(press, 5, 31));
    EXPECT_TRUE(wrap.is_handed_back(release, 0xFFFFFF00U, 30));
}

}  // namespace
