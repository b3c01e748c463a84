// The pane registry's rules without sockets: whose an entry is for a reader, what a reader may
// release or install, what connect_browser's replace hands back, and the report a reader gives
// before the lock is let go. Entries hold no send half here (no socket is opened); the commands'
// writes are tested over real sockets in tests/integration.

#include "desktop/pane_registry.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace asio = boost::asio;
using harlox::desktop::Ownership;
using harlox::desktop::PaneRegistry;
using harlox::net::ConnectionId;
using namespace std::chrono_literals;

namespace {

const std::string pane = "pane";

std::string url_of(ConnectionId id) { return "wss://host/v1/browser?token=" + std::to_string(id); }

// Something that happens to the pane's entry.
struct Event {
    enum Kind { connect, release, install, remove } kind;
    ConnectionId id = 0;        // the connection that connects, or whose reader releases or installs
    ConnectionId reopened = 0;  // of install
};

// A registry, and a small pool of threads that runs its operations one at a time.
class PaneRegistryTest : public ::testing::Test {
protected:
    PaneRegistryTest() {
        for (int i = 0; i < 4; ++i) threads_.emplace_back([this] { io_.run(); });
    }
    ~PaneRegistryTest() override {
        work_.reset();
        for (auto& t : threads_) t.join();
    }

    // Runs one operation on the pool and waits for its value.
    template <class T>
    T await(asio::awaitable<T> op) {
        std::promise<T> promise;
        auto future = promise.get_future();
        asio::co_spawn(io_, fulfil(promise, std::move(op)), asio::detached);
        if (future.wait_for(10s) != std::future_status::ready) throw std::runtime_error("the operation hung");
        return future.get();
    }

    template <class T>
    static asio::awaitable<void> fulfil(std::promise<T>& promise, asio::awaitable<T> op) {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(op);
                promise.set_value();
            } else {
                promise.set_value(co_await std::move(op));
            }
        } catch (...) {
            promise.set_exception(std::current_exception());
        }
    }

    // A reader's release, with what it learnt before the lock was let go.
    struct Released {
        Ownership owner = Ownership::gone;
        bool has_url = false;
        std::optional<std::string> url;
    };
    Released release(ConnectionId id) {
        Released r;
        r.url = await(registry_.release(pane, id, [&](Ownership owner, bool has_url) {
            r.owner = owner;
            r.has_url = has_url;
        }));
        return r;
    }

    void happen(const Event& e) {
        switch (e.kind) {
            case Event::connect:
                (void)await(registry_.replace(pane, registry_.page(), e.id, nullptr, url_of(e.id)));
                break;
            case Event::release: (void)release(e.id); break;
            case Event::install: (void)await(registry_.install(pane, e.id, e.reopened, nullptr)); break;
            case Event::remove: await(registry_.remove(pane)); break;
        }
    }

    std::vector<std::string> pane_ids() {
        auto ids = await(registry_.pane_ids());
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
    std::vector<std::thread> threads_;
    PaneRegistry registry_;
};

// What happened to the pane since connection 1 connected it, and whose the entry then is for
// connection 1's reader.
struct History {
    const char* what;
    std::vector<Event> events;
    Ownership owner;
    std::optional<std::string> url;  // the entry's URL then, if it has an entry
};

const History histories[] = {
    {"nothing", {}, Ownership::own, url_of(1)},
    {"its socket ended (released, not replaced since)", {{Event::release, 1}}, Ownership::own, url_of(1)},
    {"an older connection's reader released", {{Event::release, 7}}, Ownership::own, url_of(1)},
    {"connected anew", {{Event::connect, 2}}, Ownership::superseded, url_of(2)},
    {"released, then a reopened connection installed",
     {{Event::release, 1}, {Event::install, 1, 3}},
     Ownership::superseded,
     url_of(1)},
    {"connected anew, then the old reader's reopened connection came too late",
     {{Event::connect, 2}, {Event::install, 1, 3}},
     Ownership::superseded,
     url_of(2)},
    {"disconnected", {{Event::remove}}, Ownership::gone, std::nullopt},
    {"disconnected, then a reopened connection came too late",
     {{Event::remove}, {Event::install, 1, 3}},
     Ownership::gone,
     std::nullopt},
    {"connected anew, then disconnected", {{Event::connect, 2}, {Event::remove}}, Ownership::gone, std::nullopt},
};

TEST_F(PaneRegistryTest, AReaderFindsWhoseTheEntryIsAndActsOnlyOnItsOwn) {
    for (const auto& h : histories) {
        SCOPED_TRACE(h.what);
        for (const char* reader_does : {"look", "release", "install"}) {
            SCOPED_TRACE(reader_does);
            await(registry_.remove(pane));
            happen({Event::connect, 1});
            for (const auto& e : h.events) happen(e);
            const auto before = await(registry_.entry(pane));
            EXPECT_EQ(before ? before->ws_url : std::nullopt, h.url);

            const std::string what(reader_does);
            if (what == "look") {
                EXPECT_EQ(await(registry_.owner(pane, 1)), h.owner);
            } else if (what == "release") {
                const auto r = release(1);
                EXPECT_EQ(r.owner, h.owner);
                // Only its own entry gives the reader the URL to reopen.
                EXPECT_EQ(r.url, h.owner == Ownership::own ? h.url : std::nullopt);
                EXPECT_EQ(r.has_url, r.url.has_value());
                EXPECT_EQ(await(registry_.owner(pane, 1)), h.owner) << "a release changes whose the entry is";
            } else {
                EXPECT_EQ(await(registry_.install(pane, 1, 9, nullptr)), h.owner);
                // Installed only in its own entry, which the reopened connection then owns.
                EXPECT_EQ(await(registry_.owner(pane, 9)), h.owner);
                if (h.owner == Ownership::own) {
                    EXPECT_EQ(await(registry_.owner(pane, 1)), Ownership::superseded);
                }
            }
            // A reader never adds or removes an entry, nor changes its URL.
            const auto after = await(registry_.entry(pane));
            EXPECT_EQ(after.has_value(), before.has_value());
            EXPECT_EQ(after ? after->ws_url : std::nullopt, h.url);
            EXPECT_EQ(pane_ids(),
                      h.owner == Ownership::gone ? std::vector<std::string>{} : std::vector<std::string>{pane});
        }
    }
}

TEST_F(PaneRegistryTest, ReplaceTakesTheEntryWholeAndHandsBackTheConnectionItHad) {
    const auto page = registry_.page();
    const auto first = await(registry_.replace(pane, page, 1, nullptr, url_of(1)));
    EXPECT_TRUE(first.placed);
    EXPECT_FALSE(first.to_close.belongs_to(1));  // there was nothing to hand back
    EXPECT_FALSE(first.to_close.connected());

    auto replaced = await(registry_.replace(pane, page, 2, nullptr, url_of(2)));
    EXPECT_TRUE(replaced.to_close.belongs_to(1));
    EXPECT_FALSE(replaced.to_close.belongs_to(2));
    EXPECT_EQ(await(registry_.entry(pane))->ws_url, url_of(2));
    EXPECT_EQ(await(registry_.owner(pane, 2)), Ownership::own);

    // A lost entry (its reader released it) is replaced the same way.
    (void)release(2);
    replaced = await(registry_.replace(pane, page, 3, nullptr, url_of(3)));
    EXPECT_TRUE(replaced.to_close.belongs_to(2));
    EXPECT_EQ(await(registry_.owner(pane, 3)), Ownership::own);
    EXPECT_EQ(pane_ids(), std::vector<std::string>{pane});
}

// A new document retires the page: every entry of the old page goes (its connection handed over to
// be closed), also when the new page placed one first, and a connection that the old page's
// command opens afterwards is refused, while the new page's are placed.
TEST_F(PaneRegistryTest, ANewDocumentTakesEveryEntryAndRefusesTheOldPagesLateConnections) {
    const auto old_page = registry_.page();
    (void)await(registry_.replace("a", old_page, 1, nullptr, url_of(1)));
    (void)await(registry_.replace("b", old_page, 2, nullptr, url_of(2)));
    (void)await(registry_.release("b", 2, nullptr));  // lost, reconnecting: no send half

    const auto new_page = registry_.begin_page();
    EXPECT_NE(new_page, old_page);
    EXPECT_EQ(registry_.page(), new_page);
    // The new page's first command may be placed before the old page's entries are removed.
    EXPECT_TRUE(await(registry_.replace("c", new_page, 5, nullptr, url_of(5))).placed);
    EXPECT_TRUE(await(registry_.retire_pages_before(new_page)).empty())
        << "entries without a send half have nothing to close";
    EXPECT_EQ(pane_ids(), std::vector<std::string>{"c"});
    EXPECT_EQ(await(registry_.owner("b", 2)), Ownership::gone) << "the reconnecting reader gives up";

    auto late = await(registry_.replace("a", old_page, 3, nullptr, url_of(3)));
    EXPECT_FALSE(late.placed);
    EXPECT_TRUE(late.to_close.belongs_to(3)) << "the late connection is handed back to be closed";
    EXPECT_EQ(pane_ids(), std::vector<std::string>{"c"});

    const auto fresh = await(registry_.replace("a", new_page, 4, nullptr, url_of(4)));
    EXPECT_TRUE(fresh.placed);
    EXPECT_EQ(pane_ids(), (std::vector<std::string>{"a", "c"}));
}

TEST_F(PaneRegistryTest, CommandsOnAMissingOrLostEntry) {
    const struct {
        const char* what;
        std::vector<Event> events;
        const char* send_error;
        std::vector<std::string> ids_after_remove;
    } cases[] = {
        {"never connected", {}, "Pane not found", {}},
        {"lost: its socket ended", {{Event::connect, 1}, {Event::release, 1}}, "Not connected", {}},
        {"disconnected", {{Event::connect, 1}, {Event::remove}}, "Pane not found", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        await(registry_.remove(pane));
        for (const auto& e : c.events) happen(e);
        EXPECT_FALSE(await(registry_.is_connected(pane)));
        const auto sent = await(registry_.send(pane, "{}"));
        ASSERT_FALSE(sent);
        EXPECT_EQ(sent.error(), c.send_error);
        // Removing an entry that has no send half writes nothing and removes it all the same.
        await(registry_.remove(pane));
        EXPECT_EQ(pane_ids(), c.ids_after_remove);
        EXPECT_EQ(await(registry_.send(pane, "{}")).error(), "Pane not found");
    }
}

// The report a reader gives inside its release goes out while the lock is held: a command that
// asks for the lock meanwhile (here connect_browser's replace, from another thread) comes after it.
TEST_F(PaneRegistryTest, WhatAReaderReportsInsideItsReleaseComesBeforeAnyCommandThatFollows) {
    happen({Event::connect, 1});
    std::vector<std::string> order;
    std::mutex order_mutex;
    auto note = [&](std::string what) {
        const std::lock_guard lock(order_mutex);
        order.push_back(std::move(what));
    };
    std::future<void> replaced;
    const auto url = await(registry_.release(pane, 1, [&](Ownership, bool) {
        replaced = std::async(std::launch::async, [&] {
            (void)await(registry_.replace(pane, registry_.page(), 2, nullptr, url_of(2)));
            note("replaced");
        });
        std::this_thread::sleep_for(100ms);  // time enough for the replace, were the lock free
        note("reported");
    }));
    replaced.get();
    EXPECT_EQ(url, url_of(1));
    EXPECT_EQ(order, (std::vector<std::string>{"reported", "replaced"}));
}

}  // namespace
