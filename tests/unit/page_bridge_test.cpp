// The portable page bridge without a web view: a page call routed by name under its access rule,
// the texts of every refusal, the shell's own commands, the listeners and the events held until
// the page has loaded, and the replies that come from other threads. A test backend stands in for
// the platform: it records the scripts run in the page and runs the posted tasks when told.

#include "shell/page_bridge.hpp"
#include "desktop/app_context.hpp"
#include "desktop/grant.hpp"
#include "desktop/shell.hpp"
#include "shell/bridge_protocol.hpp"
#include "shell/command_router.hpp"
#include "shell/shell_commands.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using namespace harlox;
using namespace harlox::shell;
using desktop::Access;
using desktop::CommandCall;

constexpr std::string_view own_uri = "harlox://localhost/index.html";
constexpr std::string_view foreign_uri = "about:blank";

// What became of one reply: its answer, and on which threads it was answered and let go.
struct Outcome {
    std::optional<std::string> answer;  // "ok <json>" or "error <text>"
    std::thread::id answered_on;
    bool released = false;
    std::thread::id released_on;
};

class RecordedReply final : public PageReply {
public:
    explicit RecordedReply(std::shared_ptr<Outcome> outcome) : outcome_(std::move(outcome)) {}
    ~RecordedReply() override {
        if (!answered()) outcome_->answer = "dropped " + std::string(dropped_text);
        outcome_->released = true;
        outcome_->released_on = std::this_thread::get_id();
    }

protected:
    void resolve_impl(const json::value& value) override { record("ok " + json::to_compact(value)); }
    void reject_impl(const std::string& text) override { record("error " + text); }

private:
    void record(std::string answer) {
        outcome_->answer = std::move(answer);
        outcome_->answered_on = std::this_thread::get_id();
    }
    std::shared_ptr<Outcome> outcome_;
};

class TestBridge final : public PageBridge {
public:
    explicit TestBridge(desktop::Grant grant) : PageBridge(std::move(grant)) {}

    using PageBridge::input_owed;
    using PageBridge::page_committed;
    using PageBridge::page_loaded;
    using PageBridge::view_attached;
    using PageBridge::view_gone;

    // The page posts `message`; the outcome of its reply.
    std::shared_ptr<Outcome> call(std::string_view message) {
        auto outcome = std::make_shared<Outcome>();
        page_called(message, std::make_shared<RecordedReply>(outcome));
        return outcome;
    }
    std::string answer_of(std::string_view message) {
        auto outcome = call(message);
        return outcome->answer.value_or("no answer");
    }

    // The main loop's turn: runs what was posted, in order; the number of tasks run.
    std::size_t run_posted() {
        std::vector<std::function<void()>> tasks;
        {
            std::lock_guard lock(mutex_);
            tasks.swap(posted_);
        }
        for (auto& task : tasks) task();
        return tasks.size();
    }

    std::string uri{own_uri};
    std::vector<std::string> scripts;
    // With `hold_scripts`, the page runs no script until the test calls its `done` in `running`;
    // otherwise each script is done as soon as it is handed over.
    bool hold_scripts = false;
    std::vector<std::function<void()>> running;
    void finish_script() {
        auto done = std::move(running.front());
        running.erase(running.begin());
        done();
    }

protected:
    void post_impl(std::function<void()> task) override {
        std::lock_guard lock(mutex_);
        posted_.push_back(std::move(task));
    }
    void evaluate_impl(const std::string& script, std::function<void()> done) override {
        scripts.push_back(script);
        if (hold_scripts) {
            running.push_back(std::move(done));
        } else {
            done();
        }
    }
    std::string page_uri_impl() const override { return uri; }

private:
    std::mutex mutex_;
    std::vector<std::function<void()>> posted_;
};

// One event as the page's listeners get it.
struct Delivered {
    std::vector<std::uint64_t> ids;
    std::string event;
    std::string payload;
};

// The script that hands these events to the page, as the bridge writes it.
std::string script_of(const std::vector<Delivered>& events) {
    EventBatch batch;
    for (const auto& e : events) batch.add(e.ids, e.event, e.payload);
    return batch.take_script();
}

// A loaded page with one listener (1) of "browser:cdp", which runs each script only once the test
// finishes it.
void listen_holding_scripts(TestBridge& bridge) {
    bridge.hold_scripts = true;
    bridge.page_loaded();
    EXPECT_EQ(bridge.answer_of(R"({"cmd":"plugin:event|listen","args":{"event":"browser:cdp","handler":1}})"), "ok 1");
}

// ---------------------------------------------------------------------------------------------
// Routing: every name under its access rule, and the refusal texts

TEST(CommandRouter, EachNameUnderItsRuleWithTheRefusalTextsOfTheShell) {
    CommandRouter router(desktop::page_grant());
    std::vector<std::string> ran;
    const auto handler = [&ran](CommandCall call) {
        ran.push_back(call.name + " " + json::to_compact(call.args));
        call.reply(json::value(nullptr));
    };
    router.add("send_cdp", Access::any_page, handler);
    router.add("get_api_key", Access::own_pages, handler);
    router.add("plugin:event|listen", Access::granted, handler);
    router.add("plugin:process|exit", Access::granted, handler);
    router.add_family("plugin:", Access::granted);

    const std::string not_own = " not allowed: the page is not one of the application's own pages";
    const std::string not_granted = " not allowed: the command is not granted to the window \"main\"";
    struct Case {
        std::string name;
        std::string_view window;
        bool own_page;
        std::string expected;  // "ran" or the refusal
    };
    const Case cases[] = {
        // The program's commands: any page, no grant.
        {"send_cdp", "main", true, "ran"},
        {"send_cdp", "main", false, "ran"},
        // Exact names only: case, blanks and length count.
        {"Send_cdp", "main", true, "unknown command: Send_cdp"},
        {"send_cdp ", "main", true, "unknown command: send_cdp "},
        {"send_cdx", "main", true, "unknown command: send_cdx"},
        {"send_cd", "main", true, "unknown command: send_cd"},
        {"", "main", true, "unknown command: "},
        // Our own pages only.
        {"get_api_key", "main", true, "ran"},
        {"get_api_key", "main", false, "get_api_key" + not_own},
        // Through the grant: granted, from our page, to the window "main".
        {"plugin:event|listen", "main", true, "ran"},
        {"plugin:event|listen", "main", false, "plugin:event|listen" + not_own},
        {"plugin:event|listen", "other", true,
         "plugin:event|listen not allowed: the command is not granted to the window \"other\""},
        {"plugin:process|exit", "main", true, "plugin:process|exit" + not_granted},
        {"plugin:process|exit", "main", false, "plugin:process|exit" + not_own},
        // The family: a name nobody offers is checked before it is unknown.
        {"plugin:updater|check", "main", true, "unknown command: plugin:updater|check"},
        {"plugin:updater|check", "main", false, "plugin:updater|check" + not_own},
        {"plugin:nothing|here", "main", true, "plugin:nothing|here" + not_granted},
        {"plugin:", "main", true, "plugin:" + not_granted},
        {"Plugin:event|listen", "main", true, "unknown command: Plugin:event|listen"},
        {" plugin:event|listen", "main", true, "unknown command:  plugin:event|listen"},
    };
    for (const auto& c : cases) {
        ran.clear();
        std::optional<std::string> answer;
        router.route(CommandCall{c.name, json::object{{"paneId", "p1"}},
                                 [&answer](Result<json::value> r) { answer = r ? "ran" : r.error(); }},
                     Caller{c.window, c.own_page});
        EXPECT_EQ(answer, c.expected) << c.name << " from " << c.window << (c.own_page ? ", own page" : "");
        if (c.expected == "ran") {
            // The handler takes the call over as the page made it.
            EXPECT_EQ(ran, std::vector<std::string>{c.name + R"( {"paneId":"p1"})"}) << c.name;
        } else {
            EXPECT_TRUE(ran.empty()) << c.name << " must run nothing";
        }
    }
}

TEST(CommandRouter, ANameIsRegisteredOnceAndClearLetsEveryHandlerGo) {
    CommandRouter router(desktop::page_grant());
    auto held = std::make_shared<int>(0);
    router.add("send_cdp", Access::any_page, [held](CommandCall) {});
    EXPECT_THROW(router.add("send_cdp", Access::own_pages, [](CommandCall) {}), std::logic_error);
    router.add_family("plugin:", Access::granted);

    const std::weak_ptr<int> watch = held;
    held.reset();
    EXPECT_FALSE(watch.expired());
    router.clear();
    EXPECT_TRUE(watch.expired()) << "the handler still holds what it captured";
    std::string answer;
    for (const char* name : {"send_cdp", "plugin:nothing|here"}) {
        router.route(CommandCall{name, json::object{}, [&answer](Result<json::value> r) { answer = r.error(); }},
                     Caller{"main", true});
        EXPECT_EQ(answer, "unknown command: " + std::string(name));
    }
}

// ---------------------------------------------------------------------------------------------
// The bridge: calls from the page

// The platform's side of the shell's own commands, recorded.
class RecordedActions final : public WindowActions {
public:
    void toggle_maximize() override { log.push_back("toggle_maximize"); }
    void start_dragging() override { log.push_back("start_dragging"); }
    Result<json::value> open_uri(const std::string& uri) override {
        log.push_back("open_uri " + uri);
        return json::value(nullptr);
    }
    Result<json::value> open_path(const std::string& path) override {
        log.push_back("open_path " + path);
        return fail("could not open " + path);
    }
    Result<json::value> reveal_item_in_dir(const std::string& path) override {
        log.push_back("reveal " + path);
        return json::value(nullptr);
    }
    void quit(int code, bool restart) override {
        log.push_back("quit " + std::to_string(code) + (restart ? " restart" : ""));
    }
    std::vector<std::string> log;
};

desktop::ApplicationContext test_app(desktop::Grant grant = desktop::page_grant()) {
    desktop::ApplicationContext app;
    app.version = "1.2.0";
    app.package.name = "Harlox Browser";
    app.grant = std::move(grant);
    return app;
}

struct ShellFixture {
    explicit ShellFixture(desktop::Grant grant = desktop::page_grant()) {
        const auto app = test_app(grant);
        bridge = std::make_shared<TestBridge>(app.grant);
        add_shell_commands(*bridge, app, actions);
        bridge->view_attached();
        bridge->page_committed();
    }
    std::shared_ptr<RecordedActions> actions = std::make_shared<RecordedActions>();
    std::shared_ptr<TestBridge> bridge;
};

TEST(PageBridge, AMessageThatIsNotACallIsRejectedWithItsReason) {
    ShellFixture shell;
    EXPECT_EQ(shell.bridge->answer_of("[1]"), "error invalid call: expected an object with \"cmd\" and \"args\"");
    EXPECT_EQ(shell.bridge->answer_of(R"({"cmd":"x","args":[1]})"), "error invalid call: \"args\" must be an object");
    EXPECT_EQ(shell.bridge->answer_of(R"({"cmd":"nothing"})"), "error unknown command: nothing");
}

TEST(PageBridge, TheShellsOwnCommandsWithTheirArgumentsAndTheirRefusals) {
    ShellFixture shell;
    struct Case {
        std::string_view uri;
        std::string message;
        std::string answer;
        std::vector<std::string> actions;
    };
    const std::string not_own = " not allowed: the page is not one of the application's own pages";
    const Case cases[] = {
        {own_uri, R"({"cmd":"plugin:app|name"})", R"(ok "Harlox Browser")", {}},
        {own_uri, R"({"cmd":"plugin:app|version"})", R"(ok "1.2.0")", {}},
        {foreign_uri, R"({"cmd":"plugin:app|name"})", "error plugin:app|name" + not_own, {}},
        {own_uri,
         R"({"cmd":"plugin:event|listen","args":{"event":"bad name!","handler":1}})",
         "error invalid args `event` for command `plugin:event|listen`: expected an event name",
         {}},
        {own_uri,
         R"({"cmd":"plugin:event|listen","args":{"event":"browser:cdp"}})",
         "error invalid args `handler` for command `plugin:event|listen`: command plugin:event|listen missing required "
         "key handler",
         {}},
        {own_uri,
         R"({"cmd":"plugin:event|listen","args":{"event":"browser:cdp","handler":-1}})",
         "error invalid args `handler` for command `plugin:event|listen`: expected a non-negative integer",
         {}},
        {own_uri, R"({"cmd":"plugin:event|listen","args":{"event":"browser:cdp","handler":7}})", "ok 7", {}},
        {own_uri,
         R"({"cmd":"plugin:event|unlisten","args":{"event":"browser:cdp"}})",
         "error invalid args `eventId` for command `plugin:event|unlisten`: command plugin:event|unlisten missing "
         "required key eventId",
         {}},
        {own_uri,
         R"({"cmd":"plugin:event|emit","args":{"event":7}})",
         "error invalid args `event` for command `plugin:event|emit`: expected a string",
         {}},
        {own_uri,
         R"({"cmd":"plugin:event|emit_to","args":{"target":"other","event":"a b"}})",
         "error invalid args `event` for command `plugin:event|emit_to`: expected an event name",
         {}},
        {own_uri, R"({"cmd":"plugin:window|toggle_maximize"})", "ok null", {"toggle_maximize"}},
        {own_uri,
         R"({"cmd":"plugin:window|start_dragging"})",
         R"(error plugin:window|start_dragging not allowed: the command is not granted to the window "main")",
         {}},
        {own_uri,
         R"({"cmd":"plugin:opener|open_url","args":{"url":"https://example.com/"}})",
         "ok null",
         {"open_uri https://example.com/"}},
        {own_uri,
         R"({"cmd":"plugin:opener|open_url","args":{"url":"file:///etc/passwd"}})",
         "error not allowed to open the URL file:///etc/passwd: it is outside the opener's scope",
         {}},
        {own_uri,
         R"({"cmd":"plugin:opener|open_url"})",
         "error invalid args `url` for command `plugin:opener|open_url`: command plugin:opener|open_url missing "
         "required key url",
         {}},
        {own_uri,
         R"({"cmd":"plugin:opener|reveal_item_in_dir","args":{"path":"/tmp/a.txt"}})",
         "ok null",
         {"reveal /tmp/a.txt"}},
        {own_uri,
         R"({"cmd":"plugin:opener|open_path","args":{"path":"/tmp"}})",
         R"(error plugin:opener|open_path not allowed: the command is not granted to the window "main")",
         {}},
        {own_uri,
         R"({"cmd":"plugin:process|exit","args":{"code":3}})",
         R"(error plugin:process|exit not allowed: the command is not granted to the window "main")",
         {}},
        {own_uri, R"({"cmd":"plugin:process|restart"})", "ok null", {"quit 0 restart"}},
        {own_uri, R"({"cmd":"plugin:updater|check"})", "error unknown command: plugin:updater|check", {}},
        {own_uri,
         R"({"cmd":"plugin:nothing|here"})",
         R"(error plugin:nothing|here not allowed: the command is not granted to the window "main")",
         {}},
    };
    for (const auto& c : cases) {
        shell.actions->log.clear();
        shell.bridge->uri = c.uri;
        EXPECT_EQ(shell.bridge->answer_of(c.message), c.answer) << c.message << " from " << c.uri;
        EXPECT_EQ(shell.actions->log, c.actions) << c.message;
    }
}

// Exit is not granted to the page; with a grant that names it, any integer that fits an int is
// the exit code and anything else is 0.
TEST(PageBridge, ExitTakesItsCodeWhereTheGrantAllowsIt) {
    auto grant = desktop::page_grant();
    grant.commands.emplace_back("plugin:process|exit");
    ShellFixture shell(grant);
    const std::pair<std::string, std::string> cases[] = {
        {R"({"code":3})", "quit 3"},
        {R"({"code":-1})", "quit -1"},
        {R"({"code":2147483647})", "quit 2147483647"},
        {R"({"code":2147483648})", "quit 0"},
        {R"({"code":-2147483649})", "quit 0"},
        {R"({"code":1.5})", "quit 0"},
        {R"({"code":"3"})", "quit 0"},
        {R"({})", "quit 0"},
    };
    for (const auto& [args, quit] : cases) {
        shell.actions->log.clear();
        EXPECT_EQ(shell.bridge->answer_of(R"({"cmd":"plugin:process|exit","args":)" + args + "}"), "ok null") << args;
        EXPECT_EQ(shell.actions->log, std::vector<std::string>{quit}) << args;
    }
}

// ---------------------------------------------------------------------------------------------
// The bridge: events to the page

TEST(PageBridge, EventsWaitForTheLoadAndThenReachTheListenersInOrder) {
    ShellFixture shell;
    auto& bridge = *shell.bridge;
    // The page subscribes while it loads; what is emitted meanwhile is held for it.
    EXPECT_EQ(bridge.answer_of(R"({"cmd":"plugin:event|listen","args":{"event":"browser:status","handler":5}})"),
              "ok 5");
    bridge.emit("browser:status", R"({"n":1})");
    bridge.emit("browser:cdp", R"({"n":2})");
    bridge.emit("browser:status", R"({"n":3})");
    EXPECT_EQ(bridge.run_posted(), 1u) << "one task for the events emitted before the main loop took them";
    EXPECT_TRUE(bridge.scripts.empty()) << "nothing before the load";
    bridge.page_loaded();
    // One script; the event without a listener is not in it.
    EXPECT_EQ(bridge.scripts, std::vector<std::string>{script_of(
                                  {{{5}, "browser:status", R"({"n":1})"}, {{5}, "browser:status", R"({"n":3})"}})});

    // Loaded: events go at once, to every listener of their name; unlisten stops them.
    bridge.scripts.clear();
    EXPECT_EQ(bridge.answer_of(R"({"cmd":"plugin:event|listen","args":{"event":"browser:status","handler":9}})"),
              "ok 9");
    EXPECT_EQ(bridge.answer_of(R"({"cmd":"plugin:event|listen","args":{"event":"browser:cdp","handler":6}})"), "ok 6");
    bridge.emit("browser:cdp", "[1]");
    bridge.emit("browser:status", "[2]");
    bridge.run_posted();
    EXPECT_EQ(bridge.scripts,
              std::vector<std::string>{script_of({{{6}, "browser:cdp", "[1]"}, {{5, 9}, "browser:status", "[2]"}})});
    bridge.scripts.clear();
    EXPECT_EQ(bridge.answer_of(R"({"cmd":"plugin:event|unlisten","args":{"event":"browser:status","eventId":5}})"),
              "ok null");
    EXPECT_EQ(bridge.answer_of(R"({"cmd":"plugin:event|emit","args":{"event":"browser:status","payload":{"x":1}}})"),
              "ok null");
    EXPECT_EQ(bridge.answer_of(R"({"cmd":"plugin:event|emit_to","args":{"target":"other","event":"browser:status"}})"),
              "ok null");
    EXPECT_EQ(bridge.answer_of(R"({"cmd":"plugin:event|emit_to","args":{"target":"main","event":"browser:status"}})"),
              "ok null");
    EXPECT_EQ(bridge.scripts, (std::vector<std::string>{script_of({{{9}, "browser:status", R"({"x":1})"}}),
                                                        script_of({{{9}, "browser:status", "null"}})}));
}

TEST(PageBridge, ANewDocumentStartsWithoutListenersAndAGoneViewGetsNothing) {
    ShellFixture shell;
    auto& bridge = *shell.bridge;
    bridge.page_loaded();
    EXPECT_EQ(bridge.answer_of(R"({"cmd":"plugin:event|listen","args":{"event":"browser:cdp","handler":1}})"), "ok 1");
    bridge.page_committed();
    bridge.emit("browser:cdp", "{}");
    bridge.run_posted();
    bridge.page_loaded();
    EXPECT_TRUE(bridge.scripts.empty()) << "the old document's listener got an event";

    EXPECT_EQ(bridge.answer_of(R"({"cmd":"plugin:event|listen","args":{"event":"browser:cdp","handler":2}})"), "ok 2");
    bridge.view_gone();
    bridge.emit("browser:cdp", "{}");
    bridge.run_posted();
    bridge.page_loaded();
    EXPECT_TRUE(bridge.scripts.empty());
}

TEST(PageBridge, APayloadThatIsNotUtf8ReachesThePageWithReplacementCharacters) {
    ShellFixture shell;
    auto& bridge = *shell.bridge;
    bridge.page_loaded();
    EXPECT_EQ(bridge.answer_of(R"({"cmd":"plugin:event|listen","args":{"event":"browser:cdp","handler":1}})"), "ok 1");
    bridge.emit("browser:cdp", "\"a\xff\xe2\x82\"");
    bridge.run_posted();
    EXPECT_EQ(bridge.scripts,
              std::vector<std::string>{script_of({{{1}, "browser:cdp", "\"a\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""}})});
}

// Events emitted on other threads while the main loop is busy reach the page together, in the
// order each thread emitted them.
TEST(PageBridge, EventsFromOtherThreadsGoToThePageInOneScript) {
    ShellFixture shell;
    auto& bridge = *shell.bridge;
    bridge.page_loaded();
    EXPECT_EQ(bridge.answer_of(R"({"cmd":"plugin:event|listen","args":{"event":"browser:cdp","handler":1}})"), "ok 1");
    std::thread([&bridge] {
        for (int i = 0; i < 100; ++i) bridge.emit("browser:cdp", std::to_string(i));
    }).join();
    EXPECT_EQ(bridge.run_posted(), 1u);
    std::vector<Delivered> expected;
    expected.reserve(100);
    for (int i = 0; i < 100; ++i) expected.push_back({{1}, "browser:cdp", std::to_string(i)});
    EXPECT_EQ(bridge.scripts, std::vector<std::string>{script_of(expected)});
}

// The page runs one event script at a time: what is emitted meanwhile waits and goes in one
// script once the page is done, a script of an old document does not hold up the new one, and a
// page that stops running scripts gets the events all the same once they outgrow the cap.
TEST(PageBridge, EventsWaitForThePageToRunTheScriptBeforeAndGoTogether) {
    ShellFixture shell;
    auto& bridge = *shell.bridge;
    listen_holding_scripts(bridge);
    bridge.emit("browser:cdp", "1");
    bridge.run_posted();
    ASSERT_EQ(bridge.scripts, std::vector<std::string>{script_of({{{1}, "browser:cdp", "1"}})});

    for (int i = 2; i <= 4; ++i) {
        bridge.emit("browser:cdp", std::to_string(i));
        bridge.run_posted();
    }
    // The page's own emit keeps its place behind the events before it.
    EXPECT_EQ(bridge.answer_of(R"({"cmd":"plugin:event|emit","args":{"event":"browser:cdp","payload":5}})"), "ok null");
    EXPECT_EQ(bridge.scripts.size(), 1u) << "a second script while the page runs the first";
    bridge.finish_script();
    EXPECT_EQ(bridge.scripts.back(), script_of({{{1}, "browser:cdp", "2"},
                                                {{1}, "browser:cdp", "3"},
                                                {{1}, "browser:cdp", "4"},
                                                {{1}, "browser:cdp", "5"}}));
    bridge.finish_script();
    bridge.emit("browser:cdp", "6");
    bridge.run_posted();
    EXPECT_EQ(bridge.scripts.back(), script_of({{{1}, "browser:cdp", "6"}})) << "an idle page gets the next at once";

    // A new document: the old one's script does not hold its events, and finishing it late
    // releases nothing of the new one's.
    bridge.page_committed();
    bridge.page_loaded();
    EXPECT_EQ(bridge.answer_of(R"({"cmd":"plugin:event|listen","args":{"event":"browser:cdp","handler":2}})"), "ok 2");
    bridge.emit("browser:cdp", "7");
    bridge.run_posted();
    EXPECT_EQ(bridge.scripts.back(), script_of({{{2}, "browser:cdp", "7"}}));
    bridge.emit("browser:cdp", "8");
    bridge.run_posted();
    const auto before = bridge.scripts.size();
    bridge.finish_script();  // the old document's script
    EXPECT_EQ(bridge.scripts.size(), before);
    bridge.finish_script();
    EXPECT_EQ(bridge.scripts.back(), script_of({{{2}, "browser:cdp", "8"}}));

    // A page that never finishes its script: past the cap, the events go to it regardless.
    const std::string big(std::size_t{1} << 20, 'x');
    const std::string payload = "\"" + big + "\"";
    const auto scripts_before = bridge.scripts.size();
    for (std::size_t bytes = 0; bytes <= PendingEvents::default_cap; bytes += payload.size()) {
        bridge.emit("browser:cdp", payload);
        bridge.run_posted();
    }
    bridge.emit("browser:cdp", payload);
    bridge.run_posted();
    EXPECT_GT(bridge.scripts.size(), scripts_before) << "events held without bound for a page that runs nothing";
    // The web view answers every script in the end, if only with an error; these never will, and
    // each holds the bridge.
    bridge.running.clear();
}

// While the page owes the user's input (keys the web view still queues for it), no event script
// goes ahead of that input: events wait, also when the page runs no script, and go together once
// the input is taken; a script the page runs meanwhile releases nothing.
TEST(PageBridge, EventsWaitWhileThePageOwesInput) {
    ShellFixture shell;
    auto& bridge = *shell.bridge;
    listen_holding_scripts(bridge);
    bridge.emit("browser:cdp", "1");
    bridge.run_posted();
    ASSERT_EQ(bridge.scripts.size(), 1u);
    bridge.input_owed(true);
    bridge.emit("browser:cdp", "2");
    bridge.run_posted();
    bridge.finish_script();
    bridge.emit("browser:cdp", "3");
    bridge.run_posted();
    EXPECT_EQ(bridge.scripts.size(), 1u) << "a script went to a page that owes input";
    bridge.input_owed(false);
    EXPECT_EQ(bridge.scripts.back(), script_of({{{1}, "browser:cdp", "2"}, {{1}, "browser:cdp", "3"}}));
    // Owed while that script runs: its end releases nothing either.
    bridge.input_owed(true);
    bridge.emit("browser:cdp", "4");
    bridge.run_posted();
    bridge.finish_script();
    EXPECT_EQ(bridge.scripts.size(), 2u);
    bridge.input_owed(false);
    EXPECT_EQ(bridge.scripts.back(), script_of({{{1}, "browser:cdp", "4"}}));
    bridge.finish_script();
}

// A page busy with a script gets the two newest events of each group (a pane's frames) in the
// next one; while it owes input, the newest once it has taken the input. In the place of each
// older one goes its stand-in, and every other event as it was, in order.
TEST(PageBridge, AnOutdatedEventOfAGroupGoesAsItsStandIn) {
    ShellFixture shell;
    auto& bridge = *shell.bridge;
    listen_holding_scripts(bridge);
    bridge.emit_supersedable("browser:cdp", "\"a0\"", "a", "\"a0 stand-in\"");
    bridge.run_posted();
    bridge.emit_supersedable("browser:cdp", "\"a1\"", "a", "\"a1 stand-in\"");
    bridge.emit_supersedable("browser:cdp", "\"b1\"", "b", "\"b1 stand-in\"");
    bridge.emit_supersedable("browser:cdp", "\"a2\"", "a", "\"a2 stand-in\"");
    bridge.run_posted();
    bridge.finish_script();
    ASSERT_EQ(
        bridge.scripts.back(),
        script_of({{{1}, "browser:cdp", "\"a1\""}, {{1}, "browser:cdp", "\"b1\""}, {{1}, "browser:cdp", "\"a2\""}}));
    for (const char* a : {"a3", "a4", "a5"}) {
        bridge.emit_supersedable("browser:cdp", std::string("\"") + a + "\"", "a",
                                 std::string("\"") + a + " stand-in\"");
    }
    bridge.run_posted();
    bridge.finish_script();
    ASSERT_EQ(bridge.scripts.back(), script_of({{{1}, "browser:cdp", "\"a3 stand-in\""},
                                                {{1}, "browser:cdp", "\"a4\""},
                                                {{1}, "browser:cdp", "\"a5\""}}));

    // While the page owes input: the newest of each pane.
    bridge.input_owed(true);
    bridge.emit_supersedable("browser:cdp", "\"a6\"", "a", "\"a6 stand-in\"");
    bridge.emit_supersedable("browser:cdp", "\"b2\"", "b", "\"b2 stand-in\"");
    bridge.emit("browser:cdp", "\"status\"");
    bridge.emit_supersedable("browser:cdp", "\"a7\"", "a", "\"a7 stand-in\"");
    bridge.emit_supersedable("browser:cdp", "\"a8\"", "a", "\"a8 stand-in\"");
    bridge.emit_supersedable("browser:cdp", "\"b3\"", "b", "\"b3 stand-in\"");
    bridge.run_posted();
    bridge.finish_script();
    const auto scripts = bridge.scripts.size();
    bridge.input_owed(false);
    ASSERT_EQ(bridge.scripts.size(), scripts + 1);
    EXPECT_EQ(bridge.scripts.back(), script_of({{{1}, "browser:cdp", "\"a6 stand-in\""},
                                                {{1}, "browser:cdp", "\"b2 stand-in\""},
                                                {{1}, "browser:cdp", "\"status\""},
                                                {{1}, "browser:cdp", "\"a7 stand-in\""},
                                                {{1}, "browser:cdp", "\"a8\""},
                                                {{1}, "browser:cdp", "\"b3\""}}));
    // What the page has been handed is never replaced: the next script starts afresh.
    bridge.input_owed(true);
    bridge.emit_supersedable("browser:cdp", "\"a9\"", "a", "\"a9 stand-in\"");
    bridge.run_posted();
    bridge.finish_script();
    bridge.input_owed(false);
    EXPECT_EQ(bridge.scripts.back(), script_of({{{1}, "browser:cdp", "\"a9\""}}));
    bridge.finish_script();
}

// A reload: the handler learns of each document that replaces another, not of the first, and is
// let go with the view.
TEST(PageBridge, EachDocumentAfterTheFirstIsReported) {
    const auto shared = std::make_shared<TestBridge>(desktop::page_grant());
    auto& bridge = *shared;
    bridge.view_attached();
    int replaced = 0;
    bridge.on_document_replaced([&replaced] { ++replaced; });
    bridge.page_committed();
    bridge.page_loaded();
    EXPECT_EQ(replaced, 0);
    bridge.page_committed();
    bridge.page_loaded();
    bridge.page_committed();
    EXPECT_EQ(replaced, 2);
    bridge.view_gone();
    bridge.page_committed();
    EXPECT_EQ(replaced, 2);
}

// ---------------------------------------------------------------------------------------------
// The bridge: replies from other threads, and what the commands hold

TEST(PageBridge, AReplyFromAnotherThreadIsAnsweredAndLetGoOnTheMainThread) {
    ShellFixture shell;
    auto& bridge = *shell.bridge;
    std::vector<std::thread> workers;
    bridge.add("answer_later", Access::any_page, [&workers](CommandCall call) {
        workers.emplace_back([reply = std::move(call.reply)] { reply(json::value("late")); });
    });
    bridge.add("never_answer", Access::any_page,
               [&workers](CommandCall call) { workers.emplace_back([reply = std::move(call.reply)] {}); });
    const auto main = std::this_thread::get_id();

    auto late = bridge.call(R"({"cmd":"answer_later"})");
    auto never = bridge.call(R"({"cmd":"never_answer"})");
    for (auto& t : workers) t.join();
    EXPECT_FALSE(late->answer) << "answered off the main thread";
    EXPECT_FALSE(late->released);
    EXPECT_FALSE(never->released) << "let go off the main thread";

    // The late answer, and the last reference of each reply.
    EXPECT_EQ(bridge.run_posted(), 3u);
    EXPECT_EQ(late->answer, R"(ok "late")");
    EXPECT_EQ(late->answered_on, main);
    EXPECT_EQ(never->answer, "dropped the call was dropped without a reply");
    EXPECT_TRUE(never->released);
    EXPECT_EQ(never->released_on, main);
    EXPECT_TRUE(late->released);
    EXPECT_EQ(late->released_on, main);
}

// A command may hold the bridge itself (the pane commands do, as their event emitter): the bridge
// lets its commands go with the web view, or the two would keep each other alive.
TEST(PageBridge, TheCommandsGoWithTheView) {
    auto bridge = std::make_shared<TestBridge>(desktop::page_grant());
    bridge->add("holds_the_bridge", Access::any_page,
                [held = std::shared_ptr<desktop::EventEmitter>(bridge)](CommandCall call) {
                    call.reply(json::value(nullptr));
                });
    bridge->view_attached();
    EXPECT_EQ(bridge->answer_of(R"({"cmd":"holds_the_bridge"})"), "ok null");
    const std::weak_ptr<TestBridge> watch = bridge;
    bridge->view_gone();
    bridge.reset();
    EXPECT_TRUE(watch.expired());
}

}  // namespace
