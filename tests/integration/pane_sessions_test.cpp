// Window mode's pane sessions against the endpoint emulator: the four commands as the shell calls
// them through invoke_handler, the events the shell receives (recorded), the readers' forwarding
// of text and binary frames, and the reconnect cycle end to end with its waits of 1, 2 and 4 units
// (a unit of 250 ms here instead of a second). Every course of the cycle, step by step, is in the
// table of tests/unit/reconnect_cycle_test.cpp; the registry's ownership rules are in
// tests/unit/pane_registry_test.cpp.

#include "desktop/pane_commands.hpp"
#include "desktop/pane_reader.hpp"
#include "desktop/pane_registry.hpp"
#include "net/form_urlencoded.hpp"
#include "support/emulator_fixture.hpp"
#include "support/recording_shell.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace asio = boost::asio;
namespace json = boost::json;
using harlox::Result;
using harlox::desktop::DesktopContext;
using harlox::desktop::PaneRegistry;
using harlox::test::base64_encode;
using harlox::test::bool_of;
using harlox::test::ChildProcess;
using harlox::test::Emulator;
using harlox::test::int_of;
using harlox::test::PendingCall;
using harlox::test::RecordedEvent;
using harlox::test::RecordingShell;
using harlox::test::text_of;
using namespace std::chrono_literals;

namespace {

constexpr auto event_wait = 15s;  // for events that follow at once
constexpr auto cycle_wait = 30s;  // for the outcome of a reconnect cycle (7 units of waits at most)
constexpr auto unit = 250ms;      // the reconnect unit of these tests
constexpr auto past_first_wait = unit * 3 / 2;

const std::string cdp = std::string(harlox::desktop::cdp_event);
const std::string status = std::string(harlox::desktop::status_event);

std::string literal(std::string_view text) { return json::serialize(json::string(text)); }

// The status payload as the page must receive it: every member, in this order.
std::string status_text(const std::string& pane, bool connected, std::optional<std::string> error,
                        std::optional<std::string> session) {
    return "{\"pane_id\":" + literal(pane) + ",\"connected\":" + (connected ? "true" : "false") +
           ",\"error\":" + (error ? literal(*error) : "null") +
           ",\"session_id\":" + (session ? literal(*session) : "null") + "}";
}

harlox::test::EventPredicate payload_is(std::string event, std::string payload) {
    return [event = std::move(event), payload = std::move(payload)](const RecordedEvent& e) {
        return e.event == event && e.payload == payload;
    };
}

std::string reconnecting_text(const std::string& pane) {
    return status_text(pane, false, "Reconnecting...", std::nullopt);
}
std::string closed_text(const std::string& pane) { return status_text(pane, false, "Connection closed", std::nullopt); }
std::string reconnected_text(const std::string& pane) { return status_text(pane, true, std::nullopt, std::nullopt); }

bool starts_with(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

std::chrono::milliseconds between(const RecordedEvent& earlier, const RecordedEvent& later) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(later.at - earlier.at);
}

// The synthesized message of a frame, from the frame's layout and an encoder of the tests' own.
std::string expected_frame_message(const std::string& frame) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(frame[i])); };
    return R"({"method":"Page.screencastFrame","params":{"data":")" + base64_encode(frame.substr(16)) +
           R"(","sessionId":0,"metadata":{"offsetTop":0,"pageScaleFactor":1,"deviceWidth":)" +
           std::to_string(byte(12) + 256 * byte(13)) + R"(,"deviceHeight":)" +
           std::to_string(byte(14) + 256 * byte(15)) + "}}}";
}

// What a test can see of one registry entry, read under the registry's lock.
struct EntryView {
    bool exists = false;
    bool has_sink = false;
    bool connected = false;
    std::optional<std::string> ws_url;
};

EntryView read_entry(const std::optional<PaneRegistry::EntryState>& state) {
    EntryView view;
    if (state) {
        view.exists = true;
        view.has_sink = state->has_sink;
        view.connected = state->connected;
        view.ws_url = state->ws_url;
    }
    return view;
}

// ---------------------------------------------------------------------------------------------
// Fixture: one scripted emulator for the suite; per test a fresh registry, recording shell and
// multi-threaded io_context, and rules reset to "answer everything".

class PaneSessionsTest : public harlox::test::EmulatorTest {
protected:
    void SetUp() override { start(json::object{}, 4); }

    // A pane id of this test, so that no two tests of one run share one.
    std::string pane(const std::string& name) const {
        return name + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }

    EntryView entry(const std::string& pane_id) { return read_entry(await(registry_->entry(pane_id))); }
    std::set<std::string> pane_ids() {
        const auto ids = await(registry_->pane_ids());
        return {ids.begin(), ids.end()};
    }

    Result<json::value> call(const std::string& name, json::value args) {
        return harlox::test::invoke(ctx_, name, std::move(args));
    }

    Result<json::value> send_cdp(const std::string& pane_id, const std::string& message) {
        return call("send_cdp", json::object{{"paneId", pane_id}, {"message", message}});
    }

    bool is_connected(const std::string& pane_id) {
        auto r = call("is_connected", json::object{{"paneId", pane_id}});
        if (!r || !r.value().is_bool()) {
            ADD_FAILURE() << "is_connected gave no flag";
            return false;
        }
        return r.value().as_bool();
    }

    void disconnect(const std::string& pane_id) {
        auto r = call("disconnect_browser", json::object{{"paneId", pane_id}});
        ASSERT_TRUE(r);
        EXPECT_TRUE(r.value().is_null());
    }

    struct Connected {
        std::string session;
        std::int64_t conn = -1;
        std::string target;  // the path and query the emulator saw
    };

    // Connects the pane (apiKey "key-" + pane id unless args say otherwise) and finds the
    // emulator's side of the new socket.
    Connected connect(const std::string& pane_id, json::object args = {}) {
        args["paneId"] = pane_id;
        if (!args.contains("apiKey")) args["apiKey"] = "key-" + pane_id;
        auto r = call("connect_browser", args);
        if (!r) throw std::runtime_error("connect_browser failed: " + r.error());
        if (!r.value().is_string()) throw std::runtime_error("connect_browser gave no session id");
        Connected c;
        c.session = std::string(r.value().as_string());
        // Found by its token, so that a reconnection attempt that arrives meanwhile is not taken
        // for it.
        std::string token;
        harlox::net::form_urlencode(args["apiKey"].as_string(), token);
        const std::string prefix = "/v1/browser?token=" + token + "&";
        const auto event = emulator_->wait_for([&](const json::object& e) {
            return text_of(e, "event") == "connection" && starts_with(text_of(e, "url"), prefix);
        });
        c.conn = int_of(event, "conn");
        c.target = text_of(event, "url");
        return c;
    }

    // The emulator's side of a connection.
    void peer_text(std::int64_t conn, const std::string& text) {
        emulator_->command({{"cmd", "send"}, {"conn", conn}, {"text", text}});
    }
    void peer_binary(std::int64_t conn, const std::string& bytes) {
        emulator_->command({{"cmd", "send"}, {"conn", conn}, {"binary", base64_encode(bytes)}});
    }
    void peer_drop(std::int64_t conn) { emulator_->command({{"cmd", "drop"}, {"conn", conn}}); }
    void peer_close(std::int64_t conn, int code) {
        emulator_->command({{"cmd", "close"}, {"conn", conn}, {"code", code}});
    }

    // The next message that connection received.
    std::string received(std::int64_t conn) {
        const auto m = emulator_->wait_event("message", conn);
        EXPECT_FALSE(bool_of(m, "binary")) << "the desktop side sends text frames only";
        return text_of(m, "data");
    }

    void refuse_upgrades(int http_status) {
        emulator_->configure(json::object{{"upgrade", json::object{{"status", http_status}}}});
    }
    void allow_upgrades() { emulator_->configure(json::object{}); }

    // The next connection attempt refused by the emulator.
    json::object next_refused() {
        return emulator_->wait_for([](const json::object& e) { return text_of(e, "event") == "refused"; });
    }

    // Proves that no connection reached the emulator since the last one a test claimed: a fresh
    // pane connects, and its socket must be the very next one the emulator accepted.
    void expect_no_other_connection() {
        const std::string probe = pane("probe");
        auto r = call("connect_browser", json::object{{"paneId", probe}, {"apiKey", "probe-key"}});
        ASSERT_TRUE(r) << r.error();
        const auto next = emulator_->next_connection();
        EXPECT_EQ(text_of(next, "url"), "/v1/browser?token=probe-key&browser=chrome-h&stealth=2&record=true")
            << "a connection the test did not expect reached the emulator";
        disconnect(probe);
    }

    // The events of one pane, from index `from` on.
    std::vector<RecordedEvent> events_of(const std::string& pane_id, std::size_t from = 0) {
        return shell_->matching(harlox::test::any_of_pane(pane_id), from);
    }

    std::shared_ptr<PaneRegistry> registry_ = [] {
        auto registry = std::make_shared<PaneRegistry>();
        registry->set_reconnect_unit(unit);
        return registry;
    }();
    std::shared_ptr<RecordingShell> shell_ = std::make_shared<RecordingShell>();
    DesktopContext ctx_{registry_, shell_, io_.get_executor()};
};

// ---------------------------------------------------------------------------------------------
// Dispatch and arguments

TEST_F(PaneSessionsTest, TheFourNamesDispatchToTheirCommands) {
    const std::string p = pane("p");
    // The registry starts empty.
    EXPECT_FALSE(is_connected(p));
    auto sent = send_cdp(p, "{}");
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), "Pane not found");

    const auto c = connect(p);
    EXPECT_TRUE(is_connected(p));
    auto ok = send_cdp(p, R"({"id":100001,"method":"Page.enable","params":{}})");
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_TRUE(ok.value().is_null());
    EXPECT_EQ(received(c.conn), R"({"id":100001,"method":"Page.enable","params":{}})");
    disconnect(p);
    EXPECT_FALSE(is_connected(p));
}

TEST_F(PaneSessionsTest, OtherNamesAreNotCommandsAndGetNoReply) {
    const std::string p = pane("p");
    const auto c = connect(p);
    const char* names[] = {
        "Send_cdp",
        "send_cdp ",
        "send_cdx",
        "SEND_CDP",
        " send_cdp",
        "",
        "send_cdpx",            // 9 bytes
        "send_cdp_x",           // 10
        "is_connecte",          // 11
        "is_connectex",         // 12, last letter changed
        "connect_brows",        // 13
        "connect_browse",       // 14
        "connect_browsex",      // 15, last letter changed
        "connect_browserx",     // 16
        "disconnect_browse",    // 17
        "disconnect_browsez",   // 18, last letter changed
        "disconnect_browser_",  // 19
    };
    std::vector<std::unique_ptr<PendingCall>> calls;
    for (const char* name : names) {
        // Arguments that the real command would accept: a dispatched call would send and reply.
        calls.push_back(std::make_unique<PendingCall>(
            ctx_, name, json::object{{"paneId", p}, {"message", std::string("from ") + name}, {"apiKey", "k"}}));
        EXPECT_FALSE(calls.back()->handled()) << "'" << name << "'";
        // Released on the spot, without a reply.
        EXPECT_TRUE(calls.back()->released()) << "'" << name << "'";
    }
    // The name with a NUL byte after it is another name too.
    calls.push_back(std::make_unique<PendingCall>(ctx_, std::string("send_cdp\0", 9),
                                                  json::object{{"paneId", p}, {"message", "nul"}}));
    EXPECT_FALSE(calls.back()->handled());

    std::this_thread::sleep_for(300ms);
    for (const auto& call : calls) EXPECT_EQ(call->replies(), 0);
    // Nothing reached the pane's socket: the first message it sees is this one.
    ASSERT_TRUE(send_cdp(p, "marker"));
    EXPECT_EQ(received(c.conn), "marker");
    EXPECT_EQ(pane_ids(), (std::set<std::string>{p}));
}

TEST_F(PaneSessionsTest, MissingOrMistypedArgumentsAreRejectedBeforeTheCommandRuns) {
    const std::string p = pane("p");
    const std::string fresh = pane("fresh");
    const auto c = connect(p);
    const struct {
        const char* name;
        json::value args;
        const char* key;
    } cases[] = {
        {"send_cdp", json::object{{"paneId", p}}, "message"},
        {"send_cdp", json::object{{"paneId", p}, {"message", 5}}, "message"},
        {"send_cdp", json::object{{"paneId", p}, {"message", nullptr}}, "message"},
        {"send_cdp", json::object{{"paneId", p}, {"message", json::object{}}}, "message"},
        {"send_cdp", json::object{{"message", "x"}}, "paneId"},
        {"send_cdp", json::array{p, "x"}, "paneId"},
        {"send_cdp", nullptr, "paneId"},
        {"is_connected", json::object{}, "paneId"},
        {"disconnect_browser", json::object{{"paneId", 5}}, "paneId"},
        {"connect_browser", json::object{{"paneId", fresh}, {"apiKey", "k"}, {"stealth", 256}}, "stealth"},
        {"connect_browser", json::object{{"paneId", fresh}, {"apiKey", "k"}, {"stealth", -1}}, "stealth"},
        {"connect_browser", json::object{{"paneId", fresh}, {"apiKey", "k"}, {"stealth", 2.5}}, "stealth"},
        {"connect_browser", json::object{{"paneId", fresh}, {"apiKey", "k"}, {"stealth", 2.0}}, "stealth"},
        {"connect_browser", json::object{{"paneId", fresh}, {"apiKey", "k"}, {"stealth", "2"}}, "stealth"},
        {"connect_browser", json::object{{"paneId", fresh}, {"apiKey", "k"}, {"stealth", true}}, "stealth"},
        {"connect_browser", json::object{{"paneId", 5}, {"apiKey", "k"}}, "paneId"},
        {"connect_browser", json::object{{"paneId", fresh}}, "apiKey"},
        {"connect_browser", json::object{{"paneId", fresh}, {"apiKey", nullptr}}, "apiKey"},
        {"connect_browser", json::object{{"paneId", fresh}, {"apiKey", "k"}, {"browser", 5}}, "browser"},
        {"connect_browser", json::object{{"paneId", fresh}, {"apiKey", "k"}, {"country", false}}, "country"},
        // The first failing key in the order paneId, apiKey, browser, stealth, country is named.
        {"connect_browser", json::object{{"paneId", 5}, {"apiKey", "k"}, {"stealth", 256}}, "paneId"},
        {"connect_browser", json::object{{"paneId", fresh}, {"apiKey", "k"}, {"country", 1}, {"stealth", 300}},
         "stealth"},
    };
    for (const auto& tc : cases) {
        auto r = call(tc.name, tc.args);
        ASSERT_FALSE(r) << tc.name << " " << json::serialize(tc.args);
        const std::string prefix = std::string("invalid args `") + tc.key + "` for command `" + tc.name + "`: ";
        EXPECT_TRUE(starts_with(r.error(), prefix)) << r.error() << "\n  expected to begin with " << prefix;
    }
    // No command body ran: nothing was sent, nothing was opened, no entry came or went, no event.
    ASSERT_TRUE(send_cdp(p, "marker"));
    EXPECT_EQ(received(c.conn), "marker");
    EXPECT_EQ(pane_ids(), (std::set<std::string>{p}));
    EXPECT_TRUE(is_connected(p));
    EXPECT_EQ(shell_->size(), 1u) << shell_->describe();
    expect_no_other_connection();
}

TEST_F(PaneSessionsTest, NullOptionalArgumentsTakeTheDefaults) {
    const std::string p = pane("p");
    const auto c =
        connect(p, json::object{{"apiKey", "k"}, {"browser", nullptr}, {"stealth", nullptr}, {"country", nullptr}});
    EXPECT_EQ(c.target, "/v1/browser?token=k&browser=chrome-h&stealth=2&record=true");
}

// ---------------------------------------------------------------------------------------------
// connect_browser

TEST_F(PaneSessionsTest, TheConnectionQueryCarriesTheSettingsInOrder) {
    const struct {
        json::object args;
        const char* target;
    } cases[] = {
        {{{"apiKey", "k"}}, "/v1/browser?token=k&browser=chrome-h&stealth=2&record=true"},
        {{{"apiKey", "k"}, {"country", "us"}}, "/v1/browser?token=k&browser=chrome-h&stealth=2&record=true&country=us"},
        {{{"apiKey", "k"}, {"country", ""}}, "/v1/browser?token=k&browser=chrome-h&stealth=2&record=true&country="},
        {{{"apiKey", "k"}, {"browser", ""}}, "/v1/browser?token=k&browser=&stealth=2&record=true"},
        {{{"apiKey", "k"}, {"browser", "firefox"}, {"stealth", 0}},
         "/v1/browser?token=k&browser=firefox&stealth=0&record=true"},
        {{{"apiKey", "k"}, {"stealth", 255}}, "/v1/browser?token=k&browser=chrome-h&stealth=255&record=true"},
        {{{"apiKey", "a b/c"}}, "/v1/browser?token=a+b%2Fc&browser=chrome-h&stealth=2&record=true"},
        {{{"apiKey", ""}}, "/v1/browser?token=&browser=chrome-h&stealth=2&record=true"},
        {{{"apiKey", "k~\xC3\xBC"}, {"country", "d e"}},
         "/v1/browser?token=k%7E%C3%BC&browser=chrome-h&stealth=2&record=true&country=d+e"},
    };
    int i = 0;
    for (const auto& tc : cases) {
        const std::string p = pane("p" + std::to_string(i++));
        const auto c = connect(p, tc.args);
        EXPECT_EQ(c.target, tc.target);
        // The entry keeps the whole URL, for the reconnection.
        EXPECT_EQ(entry(p).ws_url, "wss://" + host() + tc.target);
    }
}

TEST_F(PaneSessionsTest, AConnectReportsItsSessionBeforeAnyMessageOfTheSocket) {
    // The endpoint talks first, right after the handshake.
    emulator_->configure(json::parse(R"({"onConnect":[{"send":"{\"method\":\"Target.first\"}"},{"send":"second"}]})"));
    const std::string p = pane("p");
    const auto c = connect(p);
    EXPECT_EQ(c.session.size(), 36u);
    EXPECT_EQ(c.session[14], '4');

    shell_->expect(harlox::test::cdp_of(p, "second"), "the second message", event_wait);
    const auto events = events_of(p);
    ASSERT_EQ(events.size(), 3u) << shell_->describe();
    EXPECT_EQ(events[0].event, status);
    EXPECT_EQ(events[0].payload, status_text(p, true, std::nullopt, c.session));
    EXPECT_EQ(events[1].event, cdp);
    EXPECT_EQ(events[1].payload, "{\"pane_id\":" + literal(p) + R"(,"raw":"{\"method\":\"Target.first\"}"})");
    EXPECT_EQ(raw_of(events[2]), "second");

    // Every connect makes a new session id, for the same pane too.
    const auto again = connect(p);
    EXPECT_NE(again.session, c.session);
    shell_->expect(payload_is(status, status_text(p, true, std::nullopt, again.session)), "second connect", event_wait);
}

TEST_F(PaneSessionsTest, ARefusedUpgradeFailsWithItsStatusAndLeavesTheEntryAlone) {
    const std::string p = pane("p");
    const auto c = connect(p);
    const std::size_t events_before = shell_->size();

    const struct {
        int http_status;
        const char* text;
    } cases[] = {
        {401, "WebSocket connection failed: HTTP error: 401 Unauthorized"},
        {403, "WebSocket connection failed: HTTP error: 403 Forbidden"},
        {503, "WebSocket connection failed: HTTP error: 503 Service Unavailable"},
        {599, "WebSocket connection failed: HTTP error: 599 <unknown status code>"},
    };
    for (const auto& tc : cases) {
        refuse_upgrades(tc.http_status);
        for (const std::string& who : {p, pane("new")}) {
            auto r = call("connect_browser", json::object{{"paneId", who}, {"apiKey", "key-" + p}});
            ASSERT_FALSE(r) << who;
            EXPECT_EQ(r.error(), tc.text);
            EXPECT_EQ(int_of(next_refused(), "status"), tc.http_status);
        }
    }
    allow_upgrades();

    // No event, the new pane has no entry, and the old entry, socket and reader are as they were.
    EXPECT_EQ(shell_->size(), events_before) << shell_->describe();
    EXPECT_EQ(pane_ids(), (std::set<std::string>{p}));
    const auto e = entry(p);
    EXPECT_TRUE(e.connected);
    EXPECT_TRUE(e.has_sink);
    EXPECT_EQ(e.ws_url, "wss://" + host() + c.target);
    ASSERT_TRUE(send_cdp(p, "still here"));
    EXPECT_EQ(received(c.conn), "still here");
    peer_text(c.conn, "and reading");
    shell_->expect(harlox::test::cdp_of(p, "and reading"), "a message of the old socket", event_wait);
}

TEST_F(PaneSessionsTest, AnUntrustedCertificateFailsWithATlsError) {
    const std::string p = pane("p");
    const auto c = connect(p);
    const std::size_t events_before = shell_->size();

    Emulator untrusted(/*untrusted=*/true);
    ::setenv("HARLOX_BROWSER_HOST", ("127.0.0.1:" + std::to_string(untrusted.port())).c_str(), 1);
    auto r = call("connect_browser", json::object{{"paneId", p}, {"apiKey", "k"}});
    ::setenv("HARLOX_BROWSER_HOST", host().c_str(), 1);
    ASSERT_FALSE(r);
    EXPECT_TRUE(starts_with(r.error(), "WebSocket connection failed: TLS error: ")) << r.error();

    EXPECT_EQ(shell_->size(), events_before) << shell_->describe();
    EXPECT_TRUE(is_connected(p));
    ASSERT_TRUE(send_cdp(p, "unchanged"));
    EXPECT_EQ(received(c.conn), "unchanged");
}

TEST_F(PaneSessionsTest, ASecondConnectClosesTheOldSocketAtOnceAndItsReaderEndsQuietly) {
    const std::string p = pane("p");
    const auto first = connect(p);
    const std::size_t mark = shell_->size();
    const auto started = harlox::test::Clock::now();
    const auto second = connect(p);
    EXPECT_NE(first.session, second.session);

    // The old socket is no longer the pane's: it gets a Close frame without a status code (1005)
    // at once, and the endpoint's answer ends it.
    EXPECT_EQ(int_of(emulator_->wait_event("closed", first.conn), "code"), 1005);
    EXPECT_LT(harlox::test::Clock::now() - started, 2s);
    // Its reader ends without a word about the pane, which the newer socket owns.
    std::this_thread::sleep_for(past_first_wait);
    const auto events = events_of(p, mark);
    ASSERT_EQ(events.size(), 1u) << shell_->describe();
    EXPECT_EQ(events[0].payload, status_text(p, true, std::nullopt, second.session));
    EXPECT_TRUE(is_connected(p));
    ASSERT_TRUE(send_cdp(p, "to the newer socket"));
    EXPECT_EQ(received(second.conn), "to the newer socket");
    peer_text(second.conn, "from the new socket");
    shell_->expect(harlox::test::cdp_of(p, "from the new socket"), "new socket's message", event_wait, mark);
    expect_no_other_connection();

    // The pane's own socket ending is reported as usual.
    peer_drop(second.conn);
    shell_->expect(payload_is(status, reconnecting_text(p)), "Reconnecting...", event_wait, mark);
}

// ---------------------------------------------------------------------------------------------
// send_cdp and is_connected

TEST_F(PaneSessionsTest, SendWritesEachTextUnchangedAsOneTextFrame) {
    const std::string p = pane("p");
    const auto c = connect(p);
    const std::string texts[] = {
        R"({"id":100001,"method":"Runtime.evaluate","params":{"expression":"1 + \"2\""}})",
        "not JSON at all {",
        "",
        "  {\"id\": 7 }\n",
        "\xC3\xBC \xE2\x82\xAC \xF0\x9D\x84\x9E",
        std::string(200000, 'x'),
    };
    for (const auto& text : texts) {
        auto r = send_cdp(p, text);
        ASSERT_TRUE(r) << r.error();
        EXPECT_TRUE(r.value().is_null());
        EXPECT_EQ(received(c.conn), text);
    }
    // The endpoint's reply to the command comes back as it was sent.
    shell_->expect(harlox::test::cdp_of(p, R"({"id":100001,"result":{}})"), "the reply", event_wait);
}

TEST_F(PaneSessionsTest, SendAndQueryForPanesWithoutAConnection) {
    const std::string p = pane("p");
    for (const std::string& unknown : {p, std::string(), std::string("\xC3\xBC")}) {
        auto r = send_cdp(unknown, "{}");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "Pane not found");
        EXPECT_FALSE(is_connected(unknown));
    }
    // Any text is a pane id, the empty one included.
    const auto c = connect("");
    EXPECT_TRUE(is_connected(""));
    EXPECT_FALSE(is_connected(p));
    ASSERT_TRUE(send_cdp("", "to the empty pane"));
    EXPECT_EQ(received(c.conn), "to the empty pane");
    disconnect("");
}

// ---------------------------------------------------------------------------------------------
// disconnect_browser

TEST_F(PaneSessionsTest, DisconnectClosesWithoutAStatusCodeAndTheReaderReportsOnce) {
    const std::string p = pane("p");
    const auto c = connect(p);
    const std::size_t mark = shell_->size();

    disconnect(p);
    // One Close frame without a status code: the endpoint records 1005.
    EXPECT_EQ(int_of(emulator_->wait_event("closed", c.conn), "code"), 1005);
    const auto closed = shell_->expect(payload_is(status, closed_text(p)), "Connection closed", event_wait, mark);
    std::this_thread::sleep_for(past_first_wait);
    const auto after = events_of(p, mark);
    ASSERT_EQ(after.size(), 1u) << shell_->describe();
    EXPECT_EQ(after[0].index, closed.index);

    disconnect(p);  // a second time: nothing to close, still null
    auto r = send_cdp(p, "{}");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Pane not found");
    EXPECT_FALSE(is_connected(p));
    EXPECT_TRUE(pane_ids().empty());
    EXPECT_EQ(events_of(p, mark).size(), 1u);
    expect_no_other_connection();
}

TEST_F(PaneSessionsTest, ADisconnectEndsTheReaderWithinTheCloseTimeoutWhateverThePeerAnswers) {
    // The endpoint leaves a text frame unfinished (12 of its 60 payload bytes) and answers the Close
    // inside it: with a Close frame of its own, plain text, or nothing; its TCP connection stays
    // open. One pane per case, side by side.
    const std::vector<std::string> answers = {"close", "bytes", "none"};
    std::vector<std::string> panes;
    std::vector<std::int64_t> conns;
    for (const auto& answer : answers) {
        panes.push_back(pane(answer));
        conns.push_back(connect(panes.back()).conn);
        emulator_->command({{"cmd", "halfFrame"}, {"conn", conns.back()}, {"answer", answer}});
    }
    std::this_thread::sleep_for(300ms);  // the readers are inside the frame
    const std::size_t mark = shell_->size();
    const auto started = harlox::test::Clock::now();
    for (const auto& p : panes) disconnect(p);  // each replies once its Close frame is out
    EXPECT_LT(harlox::test::Clock::now() - started, 2s);

    for (std::size_t i = 0; i < answers.size(); ++i) {
        SCOPED_TRACE(answers[i]);
        emulator_->wait_event("closeFrame", conns[i]);  // the endpoint answered the Close
        const auto closed = shell_->expect(payload_is(status, closed_text(panes[i])), "Connection closed",
                                           harlox::net::close_timeout + 5s, mark);
        EXPECT_LT(closed.at - started, harlox::net::close_timeout + 2s);
        emulator_->wait_event("closed", conns[i]);  // and the socket is gone
        EXPECT_EQ(events_of(panes[i], mark).size(), 1u) << shell_->describe();
    }
}

// ---------------------------------------------------------------------------------------------
// The reader

TEST_F(PaneSessionsTest, TheReaderForwardsTextAsItCameAndConvertsFrames) {
    const std::string p = pane("p");
    const auto c = connect(p);

    std::string frame17(17, '\0');
    frame17[13] = '\x05';
    frame17[14] = '\xD0';
    frame17[15] = '\x02';
    frame17[16] = '\xFF';
    const std::string brace_invalid_utf8 = "{\"method\":\"x\xFF\xFE\",\"a\":1}";  // 22 bytes, not UTF-8
    const std::string space_first = " {\"method\":\"Page.x\"}";                   // 20 bytes
    const std::string bracket_first = "[1,2,3,4,5,6,7,8,9,10]";                   // 22 bytes
    const std::string binary_json = "{\"method\":\"Binary.text\",\"params\":{\"\xC3\xBC\":1}}";

    struct Message {
        bool binary;
        std::string bytes;
        std::optional<std::string> raw;  // what the page gets, if anything
    };
    const Message messages[] = {
        {false, R"({"method":"Network.requestWillBeSent","params":{"n":1}})",
         R"({"method":"Network.requestWillBeSent","params":{"n":1}})"},
        {false, "not JSON {", "not JSON {"},
        {false, "", ""},
        {true, "{}", "{}"},
        {true, "{", "{"},
        {true, "0123456789abcdef", std::nullopt},  // 16 bytes, not JSON-looking
        {true, "", std::nullopt},
        {true, "{\xFF", std::nullopt},  // JSON-looking at first sight, but not UTF-8, and short
        {true, frame17, expected_frame_message(frame17)},
        {true, brace_invalid_utf8, expected_frame_message(brace_invalid_utf8)},
        {true, space_first, expected_frame_message(space_first)},
        {true, bracket_first, expected_frame_message(bracket_first)},
        {true, binary_json, binary_json},
        {false, "last", "last"},
    };
    EXPECT_EQ(expected_frame_message(frame17).size(), 157u);
    EXPECT_EQ(expected_frame_message(frame17),
              "{\"method\":\"Page.screencastFrame\",\"params\":{\"data\":\"/w==\",\"sessionId\":0,\"metadata\":"
              "{\"offsetTop\":0,\"pageScaleFactor\":1,\"deviceWidth\":1280,\"deviceHeight\":720}}}");

    const std::size_t mark = shell_->size();
    std::vector<std::string> expected;
    for (const auto& m : messages) {
        if (m.binary) peer_binary(c.conn, m.bytes);
        else peer_text(c.conn, m.bytes);
        if (m.raw) expected.push_back(*m.raw);
    }
    shell_->expect(harlox::test::cdp_of(p, "last"), "the last message", event_wait, mark);
    std::vector<std::string> got;
    for (const auto& e : events_of(p, mark)) {
        EXPECT_EQ(e.event, cdp);
        got.push_back(raw_of(e));
    }
    EXPECT_EQ(got, expected);
}

// ---------------------------------------------------------------------------------------------
// Reconnection end to end (real waits: these take seconds)

TEST_F(PaneSessionsTest, ALostSocketIsReopenedOnTheSecondAttempt) {
    const std::string p = pane("p");
    const auto c = connect(p);
    const std::size_t mark = shell_->size();

    refuse_upgrades(401);
    peer_drop(c.conn);
    const auto reconnecting =
        shell_->expect(payload_is(status, reconnecting_text(p)), "Reconnecting...", event_wait, mark);

    // While the attempts run the pane is lost but keeps its URL.
    auto r = send_cdp(p, "{}");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Not connected");
    EXPECT_FALSE(is_connected(p));
    const auto lost = entry(p);
    EXPECT_TRUE(lost.exists);
    EXPECT_FALSE(lost.has_sink);
    EXPECT_EQ(lost.ws_url, "wss://" + host() + c.target);

    // The first attempt (after 1 s) is refused; the second (after 2 s more) gets through.
    EXPECT_EQ(text_of(next_refused(), "url"), c.target);
    allow_upgrades();
    const auto reconnected = shell_->expect(payload_is(status, reconnected_text(p)), "reconnected", cycle_wait, mark);
    EXPECT_GE(between(reconnecting, reconnected), unit * 3);
    // Nothing in between: failed attempts are silent.
    const auto events = events_of(p, mark);
    ASSERT_EQ(events.size(), 2u) << shell_->describe();

    // The same URL was reopened, and commands go to the reopened socket.
    const auto reopened = emulator_->next_connection();
    EXPECT_EQ(text_of(reopened, "url"), c.target);
    const auto conn = int_of(reopened, "conn");
    EXPECT_TRUE(is_connected(p));
    ASSERT_TRUE(send_cdp(p, "to the reopened socket"));
    EXPECT_EQ(received(conn), "to the reopened socket");
    // Nothing was sent on it before that (the page enables its domains again itself).
    peer_text(conn, "from the reopened socket");
    shell_->expect(harlox::test::cdp_of(p, "from the reopened socket"), "a message", event_wait, mark);
}

TEST_F(PaneSessionsTest, AReopenedSocketThatEndsIsClosedForGood) {
    const std::string p = pane("p");
    const auto c = connect(p);
    const std::size_t mark = shell_->size();

    peer_drop(c.conn);
    const auto reconnected = shell_->expect(payload_is(status, reconnected_text(p)), "reconnected", cycle_wait, mark);
    const auto conn = int_of(emulator_->next_connection(), "conn");

    // This time the endpoint ends it with a Close frame.
    peer_close(conn, 1000);
    emulator_->wait_event("closed", conn);
    const auto closed =
        shell_->expect(payload_is(status, closed_text(p)), "Connection closed", event_wait, reconnected.index);
    std::this_thread::sleep_for(past_first_wait);
    const auto events = events_of(p, mark);
    ASSERT_EQ(events.size(), 3u) << shell_->describe();  // Reconnecting..., reconnected, closed
    EXPECT_EQ(events[0].payload, reconnecting_text(p));
    EXPECT_EQ(events[2].index, closed.index);

    EXPECT_FALSE(is_connected(p));
    auto r = send_cdp(p, "{}");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Not connected");
    EXPECT_EQ(entry(p).ws_url, "wss://" + host() + c.target);
    expect_no_other_connection();  // no further attempt
}

TEST_F(PaneSessionsTest, AReconnectCycleNeverReplacesANewerConnection) {
    const std::string p = pane("p");
    const auto c = connect(p);
    const std::size_t mark = shell_->size();

    peer_drop(c.conn);
    shell_->expect(payload_is(status, reconnecting_text(p)), "Reconnecting...", event_wait, mark);
    // The page connects the pane anew during the first wait.
    const auto newer = connect(p, json::object{{"apiKey", "newer-key"}});
    const std::size_t after_newer = shell_->size();

    // The cycle's attempt still gets through, finds a newer connection and lets its socket go.
    const auto reopened = emulator_->wait_for(
        [&](const json::object& e) { return text_of(e, "event") == "connection" && text_of(e, "url") == c.target; });
    emulator_->wait_event("closed", int_of(reopened, "conn"));
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(events_of(p, after_newer).empty()) << shell_->describe();
    EXPECT_TRUE(is_connected(p));
    ASSERT_TRUE(send_cdp(p, "to the newer socket"));
    EXPECT_EQ(received(newer.conn), "to the newer socket");
    peer_text(newer.conn, "newer reader");
    shell_->expect(harlox::test::cdp_of(p, "newer reader"), "a message", event_wait, after_newer);
}

TEST_F(PaneSessionsTest, AClosePeerThatKeepsItsConnectionIsReportedAtOnceAndReopened) {
    const std::string p = pane("p");
    const auto c = connect(p);
    const std::size_t mark = shell_->size();

    // A Close frame, then silence: the endpoint neither reads the answer nor ends the connection.
    const auto started = harlox::test::Clock::now();
    emulator_->command({{"cmd", "halfClose"}, {"conn", c.conn}});
    const auto reconnecting =
        shell_->expect(payload_is(status, reconnecting_text(p)), "Reconnecting...", event_wait, mark);
    EXPECT_LT(reconnecting.at - started, harlox::net::close_timeout) << "reported only after the shutdown";
    shell_->expect(payload_is(status, reconnected_text(p)), "reconnected", cycle_wait, mark);
    const auto conn = int_of(emulator_->next_connection(), "conn");
    ASSERT_TRUE(send_cdp(p, "to the reopened socket"));
    EXPECT_EQ(received(conn), "to the reopened socket");
}

// A shell whose delivery of the message "hold" blocks until the test lets it go: the pane's reader
// then holds its connection's strand, where every write of that connection runs.
class HoldingShell : public RecordingShell {
public:
    void emit(std::string_view event, std::string payload) override {
        const bool hold = payload.find(R"("raw":"hold")") != std::string::npos;
        RecordingShell::emit(event, std::move(payload));
        if (!hold) return;
        std::unique_lock lock(mutex_);
        released_.wait(lock, [&] { return open_; });
    }
    void release() {
        {
            const std::lock_guard lock(mutex_);
            open_ = true;
        }
        released_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool open_ = false;
};

TEST_F(PaneSessionsTest, DisconnectRepliesOnlyOnceTheCloseFrameIsWritten) {
    auto shell = std::make_shared<HoldingShell>();
    const DesktopContext ctx{registry_, shell, io_.get_executor()};
    const std::string p = pane("p");
    auto session = harlox::test::invoke(ctx, "connect_browser", json::object{{"paneId", p}, {"apiKey", "k-" + p}});
    ASSERT_TRUE(session) << session.error();
    const auto conn = int_of(emulator_->next_connection(), "conn");
    peer_text(conn, "hold");
    shell->expect(harlox::test::cdp_of(p, "hold"), "the held message", event_wait);

    // The Close frame cannot be written while the connection's strand is held: no reply yet.
    PendingCall bye(ctx, "disconnect_browser", json::object{{"paneId", p}});
    ASSERT_TRUE(bye.handled());
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(bye.has_reply()) << "replied before the Close frame was written";
    shell->release();
    auto r = bye.wait();
    ASSERT_TRUE(r);
    EXPECT_TRUE(r.value().is_null());
    EXPECT_EQ(int_of(emulator_->wait_event("closed", conn), "code"), 1005);
    shell->expect(payload_is(status, closed_text(p)), "Connection closed", event_wait);
}

// ---------------------------------------------------------------------------------------------
// Concurrency

TEST_F(PaneSessionsTest, ConcurrentSendsFromManyThreadsArriveWhole) {
    constexpr int panes = 4;
    constexpr int threads = 4;
    constexpr int per_thread_and_pane = 25;
    std::vector<std::string> ids;
    std::map<std::int64_t, int> pane_of_conn;
    for (int i = 0; i < panes; ++i) {
        ids.push_back(pane("p" + std::to_string(i)));
        pane_of_conn[connect(ids.back()).conn] = i;
    }
    auto message = [](int t, int p, int i) {
        return R"({"method":"Input.dispatchKeyEvent","params":{"thread":)" + std::to_string(t) + R"(,"pane":)" +
               std::to_string(p) + R"(,"n":)" + std::to_string(i) + R"(,"fill":")" +
               std::string(static_cast<std::size_t>(1000 + 97 * i), static_cast<char>('a' + t)) + "\"}}";
    };

    std::vector<std::vector<std::unique_ptr<PendingCall>>> calls(threads);
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < per_thread_and_pane; ++i) {
                for (int p = 0; p < panes; ++p) {
                    calls[static_cast<std::size_t>(t)].push_back(std::make_unique<PendingCall>(
                        ctx_, "send_cdp",
                        json::object{{"paneId", ids[static_cast<std::size_t>(p)]}, {"message", message(t, p, i)}}));
                }
            }
        });
    }
    for (auto& s : senders) s.join();

    // Read the endpoint's record while the writes go on (its output must not back up).
    std::map<int, std::multiset<std::string>> got;
    for (int n = 0; n < panes * threads * per_thread_and_pane; ++n) {
        const auto m = emulator_->wait_for([](const json::object& e) { return text_of(e, "event") == "message"; });
        ASSERT_EQ(pane_of_conn.count(int_of(m, "conn")), 1u);
        got[pane_of_conn[int_of(m, "conn")]].insert(text_of(m, "data"));
    }
    for (const auto& per_thread : calls) {
        for (const auto& call : per_thread) {
            ASSERT_TRUE(call->handled());
            auto r = call->wait();
            ASSERT_TRUE(r) << r.error();
            EXPECT_TRUE(r.value().is_null());
        }
    }
    for (int p = 0; p < panes; ++p) {
        std::multiset<std::string> want;
        for (int t = 0; t < threads; ++t) {
            for (int i = 0; i < per_thread_and_pane; ++i) want.insert(message(t, p, i));
        }
        EXPECT_TRUE(got[p] == want) << "pane " << p << " received " << got[p].size() << " of " << want.size();
    }
}

TEST_F(PaneSessionsTest, ASlowConnectDoesNotHoldUpAnotherPane) {
    const std::string fast = pane("fast");
    const std::string slow = pane("slow");
    const auto c = connect(fast);

    emulator_->configure(json::parse(R"({"upgrade":{"delayMs":4000}})"));
    PendingCall slow_connect(ctx_, "connect_browser", json::object{{"paneId", slow}, {"apiKey", "k"}});
    ASSERT_TRUE(slow_connect.handled());
    EXPECT_FALSE(slow_connect.has_reply());

    // While the slow socket opens, the other pane's commands are served.
    ASSERT_TRUE(send_cdp(fast, "meanwhile"));
    EXPECT_EQ(received(c.conn), "meanwhile");
    EXPECT_TRUE(is_connected(fast));
    EXPECT_FALSE(is_connected(slow));
    peer_text(c.conn, "reader too");
    shell_->expect(harlox::test::cdp_of(fast, "reader too"), "a message", event_wait);
    EXPECT_FALSE(slow_connect.has_reply()) << "the slow connect finished before the other pane's commands";

    auto r = slow_connect.wait();
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(is_connected(slow));
}

// A reload of the interface: every pane the old page opened is closed (each socket gets its Close
// frame), the readers end without reopening anything, a connection the old page was still opening
// is closed once it opens instead of being registered, and the new page's panes are untouched.
TEST_F(PaneSessionsTest, ANewDocumentClosesEveryPaneOfTheOldPageAndItsLateConnection) {
    const std::string a = pane("a");
    const std::string b = pane("b");
    const std::string late = pane("late");
    const auto ca = connect(a);
    const auto cb = connect(b);
    emulator_->configure(json::parse(R"({"upgrade":{"delayMs":1500}})"));
    PendingCall opening(ctx_, "connect_browser", json::object{{"paneId", late}, {"apiKey", "late-key"}});
    ASSERT_TRUE(opening.handled());
    const std::size_t mark = shell_->size();

    close_all_panes(ctx_);
    for (const auto conn : {ca.conn, cb.conn}) {
        EXPECT_EQ(int_of(emulator_->wait_event("closed", conn), "code"), 1005);
    }
    EXPECT_TRUE(pane_ids().empty());
    EXPECT_FALSE(send_cdp(a, "{}")) << "a command of the old page still reached its socket";

    // The late connection opens after the page went: closed, not registered, not reported.
    auto r = opening.wait();
    ASSERT_FALSE(r);
    const auto late_conn = emulator_->wait_for([](const json::object& e) {
        return text_of(e, "event") == "connection" && starts_with(text_of(e, "url"), "/v1/browser?token=late-key&");
    });
    EXPECT_EQ(int_of(emulator_->wait_event("closed", int_of(late_conn, "conn")), "code"), 1005);
    EXPECT_TRUE(pane_ids().empty());
    allow_upgrades();

    // The readers end: one closing report each, nothing reopened.
    for (const auto& p : {a, b})
        shell_->expect(payload_is(status, closed_text(p)), "Connection closed", event_wait, mark);
    std::this_thread::sleep_for(past_first_wait);
    EXPECT_EQ(events_of(a, mark).size(), 1u) << shell_->describe();
    EXPECT_EQ(events_of(b, mark).size(), 1u) << shell_->describe();
    EXPECT_TRUE(events_of(late, mark).empty()) << shell_->describe();
    expect_no_other_connection();

    // The new page's panes connect as ever.
    const std::string fresh = pane("fresh");
    connect(fresh);
    EXPECT_TRUE(is_connected(fresh));
}

// ---------------------------------------------------------------------------------------------
// Browser mode: real screencast frames from headless Chromium, as binary frames.

class BrowserEmulator {
public:
    BrowserEmulator()
        : process_({"node", HARLOX_TEST_SUPPORT_DIR "/emulator.mjs", "--mode", "browser", "--binary-frames"}) {
        const auto deadline = std::chrono::steady_clock::now() + 90s;
        while (std::chrono::steady_clock::now() < deadline) {
            auto line = process_.read_line(5s);
            if (!line) continue;
            auto v = json::parse(*line);
            if (v.is_object() && text_of(v.as_object(), "event") == "ready") {
                port_ = static_cast<unsigned>(int_of(v.as_object(), "port"));
                ca_file_ = text_of(v.as_object(), "caFile");
                return;
            }
        }
        throw std::runtime_error("the browser-mode emulator did not start");
    }

    unsigned port() const { return port_; }
    const std::string& ca_file() const { return ca_file_; }

private:
    ChildProcess process_;
    unsigned port_ = 0;
    std::string ca_file_;
};

TEST(PaneSessionsBrowser, RealScreencastFramesArriveAsSynthesizedMessages) {
    if (!std::filesystem::exists("/usr/bin/chromium")) {
        GTEST_SKIP() << "/usr/bin/chromium is not installed (Debian package chromium)";
    }
    BrowserEmulator emulator;
    ::setenv("SSL_CERT_FILE", emulator.ca_file().c_str(), 1);
    ::setenv("HARLOX_BROWSER_HOST", ("127.0.0.1:" + std::to_string(emulator.port())).c_str(), 1);

    asio::io_context io;
    auto work = asio::make_work_guard(io);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back([&] { io.run(); });
    auto shell = std::make_shared<RecordingShell>();
    const DesktopContext ctx{std::make_shared<PaneRegistry>(), shell, io.get_executor()};
    const std::string p = "browser-pane";

    auto session = harlox::test::invoke(ctx, "connect_browser", json::object{{"paneId", p}, {"apiKey", "k"}});
    ASSERT_TRUE(session) << session.error();
    const char* commands[] = {
        R"({"id":100001,"method":"Page.enable","params":{}})",
        R"({"id":100002,"method":"Page.startScreencast","params":{"format":"jpeg"}})",
        R"({"id":100003,"method":"Page.navigate","params":{"url":"data:text/html,<body style='background:%23c33'><h1>pane</h1></body>"}})",
    };
    for (const char* command : commands) {
        auto r = harlox::test::invoke(ctx, "send_cdp", json::object{{"paneId", p}, {"message", command}});
        ASSERT_TRUE(r) << r.error();
    }
    auto is_frame = [&](const RecordedEvent& e) {
        return harlox::test::cdp_of(p)(e) && starts_with(raw_of(e), R"({"method":"Page.screencastFrame")");
    };
    const auto frame = shell->expect(is_frame, "a screencast frame", 60s);
    const std::string raw = raw_of(frame);
    const auto v = json::parse(raw);
    const auto& message = v.as_object();
    EXPECT_EQ(message.at("method").as_string(), "Page.screencastFrame");
    const auto& params = message.at("params").as_object();
    std::vector<std::string> keys;
    for (const auto& m : params) keys.emplace_back(m.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"data", "sessionId", "metadata"}));
    EXPECT_TRUE(starts_with(std::string(params.at("data").as_string()), "/9j/")) << "not a JPEG";
    EXPECT_EQ(params.at("sessionId").as_int64(), 0);
    const auto& metadata = params.at("metadata").as_object();
    EXPECT_EQ(metadata.at("offsetTop").as_int64(), 0);
    EXPECT_EQ(metadata.at("pageScaleFactor").as_int64(), 1);
    EXPECT_GT(metadata.at("deviceWidth").as_int64(), 0);
    EXPECT_GT(metadata.at("deviceHeight").as_int64(), 0);

    // The replies of the real browser come back as they were sent.
    shell->expect(
        [&](const RecordedEvent& e) {
            return harlox::test::cdp_of(p)(e) && starts_with(raw_of(e), R"({"id":100002,)");
        },
        "the reply to Page.startScreencast", 30s);
    // The page acknowledges frames with sessionId 0.
    auto ack = harlox::test::invoke(
        ctx, "send_cdp",
        json::object{{"paneId", p},
                     {"message", R"({"id":100004,"method":"Page.screencastFrameAck","params":{"sessionId":0}})"}});
    ASSERT_TRUE(ack) << ack.error();
    shell->expect(harlox::test::cdp_of(p, R"({"id":100004,"result":{}})"), "the reply to the ack", 30s);

    auto bye = harlox::test::invoke(ctx, "disconnect_browser", json::object{{"paneId", p}});
    ASSERT_TRUE(bye);
    shell->expect(payload_is(status, closed_text(p)), "Connection closed", 30s);

    work.reset();
    io.stop();
    for (auto& t : threads) t.join();
}

}  // namespace
