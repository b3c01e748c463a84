/*
 * Registers a table of page commands with the bridge and carries each one out. A call reaches its
 * handler as the shared record, its arguments wrapped in CommandArgs, and the reply function. The
 * handler then answers from the record, works on the bridge's listeners, or hands the job to
 * WindowActions. Arguments are read and checked before anything is done, and the first bad one
 * ends the call with its error. Each path through a handler replies once, so a new branch must do
 * so too.
 */
#include "shell/shell_commands.hpp"

#include "desktop/command_args.hpp"
#include "shell/bridge_protocol.hpp"
#include "shell/page_bridge.hpp"

#include <limits>
#include <string_view>
#include <utility>

namespace harlox::shell {

using desktop::Access;
using desktop::CommandArgs;
using desktop::CommandCall;

namespace {

using Reply = std::function<void(Result<json::value>)>;

// What the commands share; owned by their handlers, which the bridge owns.
struct Shared {
    PageBridge* bridge;
    // Copied, like the version below, so the answers to the app commands do not depend on the
    // ApplicationContext staying alive.
    std::string name;
    std::string version;
    desktop::Grant grant;
    std::shared_ptr<WindowActions> actions;
};

using Handler = void (*)(const Shared& shared, const CommandArgs& args, Reply reply);

// A text argument that names an event: the error of the reader, or of the name's form.
Result<std::string> event_name(const CommandArgs& args) {
    // A failed read skips the form check and is returned as it is; only a text that was read but
    // has the wrong form gets the "an event name" error.
    auto event = args.text("event");
    if (event && !is_valid_event_name(*event)) return args.invalid("event", "an event name");
    return event;
}

// The event is checked before the handler, so a call with both wrong is rejected for the event.
// The reply is the value that add_listener returns.
void listen(const Shared& shared, const CommandArgs& args, Reply reply) {
    auto event = event_name(args);
    if (!event) return reply(std::move(event).take_error());
    auto handler = args.id("handler");
    if (!handler) return reply(std::move(handler).take_error());
    reply(json::value(shared.bridge->add_listener(*event, *handler)));
}

void unlisten(const Shared& shared, const CommandArgs& args, Reply reply) {
    auto event = event_name(args);
    if (!event) return reply(std::move(event).take_error());
    auto id = args.id("eventId");
    if (!id) return reply(std::move(id).take_error());
    // The reply is null without a look at whether such a listener existed.
    shared.bridge->remove_listener(*event, *id);
    reply(json::value(nullptr));
}

void emit_event(const Shared& shared, const CommandArgs& args, Reply reply) {
    auto event = event_name(args);
    if (!event) return reply(std::move(event).take_error());
    const auto* payload = args.find("payload");
    // A missing payload is delivered as the JSON text null, the same text that an explicit null
    // gives.
    shared.bridge->deliver(*event, payload ? json::to_compact(*payload) : "null");
    reply(json::value(nullptr));
}

void emit_event_to(const Shared& shared, const CommandArgs& args, Reply reply) {
    // The one window is the only target that has listeners.
    const auto* target = args.find("target");
    // Only a string that differs from the main window's label is turned away here. A missing
    // target, or one that is not a string, goes on to emit_event and is delivered. For a foreign
    // label the event name is still checked, so a malformed name fails alike for either target; a
    // good one gets null and nothing is delivered.
    if (target && target->is_string() && target->get_string() != main_window_label) {
        auto event = event_name(args);
        if (!event) return reply(std::move(event).take_error());
        return reply(json::value(nullptr));
    }
    emit_event(shared, args, std::move(reply));
}

void toggle_maximize(const Shared& shared, const CommandArgs&, Reply reply) {
    // The action returns nothing, so the page gets null whatever the window did.
    shared.actions->toggle_maximize();
    reply(json::value(nullptr));
}

void drag_window(const Shared& shared, const CommandArgs&, Reply reply) {
    shared.actions->start_dragging();
    reply(json::value(nullptr));
}

void app_name(const Shared& shared, const CommandArgs&, Reply reply) { reply(json::value(shared.name)); }

void app_version(const Shared& shared, const CommandArgs&, Reply reply) { reply(json::value(shared.version)); }

void open_url(const Shared& shared, const CommandArgs& args, Reply reply) {
    auto url = args.text("url");
    if (!url) return reply(std::move(url).take_error());
    // A second check, on the argument: the bridge's grant check covers the command, this one the
    // URL it is called with.
    if (!shared.grant.opener_allows(*url)) {
        return reply(fail("not allowed to open the URL " + *url + ": it is outside the opener's scope"));
    }
    // The platform's result is the reply: null on success, or the error text that rejects the
    // page's call.
    reply(shared.actions->open_uri(*url));
}

void open_path(const Shared& shared, const CommandArgs& args, Reply reply) {
    auto path = args.text("path");
    if (!path) return reply(std::move(path).take_error());
    reply(shared.actions->open_path(*path));
}

void reveal_item_in_dir(const Shared& shared, const CommandArgs& args, Reply reply) {
    auto path = args.text("path");
    if (!path) return reply(std::move(path).take_error());
    reply(shared.actions->reveal_item_in_dir(*path));
}

void restart(const Shared& shared, const CommandArgs&, Reply reply) {
    // The reply comes before quit, which ends the main loop once the reply has gone out; the other
    // way round the page's call could be left unanswered.
    reply(json::value(nullptr));
    shared.actions->quit(0, true);
}

void exit_program(const Shared& shared, const CommandArgs& args, Reply reply) {
    // Any integer that fits an int; anything else exits with 0.
    int code = 0;
    if (const auto* v = args.find("code")) {
        // The type is tested before the value is read, and both bounds before the cast. With a
        // 32-bit int, 3 exits with 3, while 3000000000 and 2.5 leave the code at 0.
        if (v->is_int64() && v->as_int64() >= std::numeric_limits<int>::min() &&
            v->as_int64() <= std::numeric_limits<int>::max()) {
            code = static_cast<int>(v->as_int64());
        } else if (v->is_uint64() && v->as_uint64() <= std::numeric_limits<int>::max()) {
            // An unsigned value cannot be negative, so the upper bound alone makes this cast keep
            // its value.
            code = static_cast<int>(v->as_uint64());
        }
    }
    reply(json::value(nullptr));
    shared.actions->quit(code, false);
}

struct ShellCommand {
    std::string_view name;
    Handler run;
};

// A new row is all that a further command needs: the loop in add_shell_commands registers it with
// granted access.
constexpr ShellCommand shell_commands[] = {
    {"plugin:event|listen", listen},
    {"plugin:event|unlisten", unlisten},
    {"plugin:event|emit", emit_event},
    {"plugin:event|emit_to", emit_event_to},
    {"plugin:window|toggle_maximize", toggle_maximize},
    {"plugin:window|start_dragging", drag_window},
    {"plugin:app|name", app_name},
    {"plugin:app|version", app_version},
    {"plugin:opener|open_url", open_url},
    {"plugin:opener|open_path", open_path},
    {"plugin:opener|reveal_item_in_dir", reveal_item_in_dir},
    {"plugin:process|restart", restart},
    {"plugin:process|exit", exit_program},
};

}  // namespace

void add_shell_commands(PageBridge& bridge, const desktop::ApplicationContext& app,
                        std::shared_ptr<WindowActions> actions) {
    // The handlers belong to the bridge: a plain pointer back to it cannot outlive it.
    auto shared =
        std::make_shared<const Shared>(Shared{&bridge, app.package.name, app.version, app.grant, std::move(actions)});
    for (const ShellCommand& command : shell_commands) {
        // Each handler holds its own reference to the shared record, which lives until the last
        // handler is gone. The function pointer is copied, so nothing refers to the loop variable.
        bridge.add(std::string(command.name), Access::granted, [shared, run = command.run](CommandCall call) {
            // Only the reply is moved out; the name and arguments stay in `call`, which lives
            // until the handler returns.
            run(*shared, CommandArgs(call.name, call.args), std::move(call.reply));
        });
    }
    bridge.add_family(std::string(shell_command_prefix), Access::granted);
}

}  // namespace harlox::shell
