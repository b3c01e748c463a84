#include "shell/gtk/shell_commands.hpp"

#include "shell/command_args.hpp"
#include "shell/gtk/bridge_protocol.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/shell_state.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <limits>
#include <string_view>

namespace harlox::shell::gtk {

using shell::CommandArgs;
using shell::find_command;

namespace {

// Opens a URI with the desktop's default handler.
Result<json::value> launch_uri(const std::string& uri) {
    GErrorPtr error;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, error.out())) {
        return fail("could not open " + uri + ": " + error.message());
    }
    return json::value(nullptr);
}

Result<json::value> launch_path(const std::string& path) {
    GObjectPtr<GFile> file = GObjectPtr<GFile>::adopt(g_file_new_for_path(path.c_str()));
    GCharPtr uri(g_file_get_uri(file.get()));
    return launch_uri(uri.get());
}

void start_dragging(ShellState& state) {
    GdkDisplay* display = gtk_widget_get_display(state.window);
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return;
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(GTK_WINDOW(state.window), 1, x, y, GDK_CURRENT_TIME);
}

}  // namespace

void request_quit(ShellState& state, int code, bool restart) {
    state.exit_code = code;
    state.restart_requested = restart;
    // Leave the loop after the reply has gone out.
    g_idle_add(
        [](gpointer) -> gboolean {
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        },
        nullptr);
}

namespace {

using Handler = void (*)(ShellState& state, const CommandArgs& args, PageReplyPtr reply);

// A text argument that names an event: the error of the reader, or of the name's form.
Result<std::string> event_name(const CommandArgs& args) {
    auto event = args.text("event");
    if (event && !is_valid_event_name(*event)) return args.invalid("event", "an event name");
    return event;
}

void listen(ShellState& state, const CommandArgs& args, PageReplyPtr reply) {
    auto event = event_name(args);
    if (!event) return reply->reject(event.error());
    auto handler = args.id("handler");
    if (!handler) return reply->reject(handler.error());
    reply->resolve(state.bridge->add_listener(*event, *handler));
}

void unlisten(ShellState& state, const CommandArgs& args, PageReplyPtr reply) {
    auto event = event_name(args);
    if (!event) return reply->reject(event.error());
    auto id = args.id("eventId");
    if (!id) return reply->reject(id.error());
    state.bridge->remove_listener(*event, *id);
    reply->resolve(nullptr);
}

void emit_event(ShellState& state, const CommandArgs& args, PageReplyPtr reply) {
    auto event = event_name(args);
    if (!event) return reply->reject(event.error());
    const auto* payload = args.find("payload");
    state.bridge->deliver(*event, payload ? json::to_compact(*payload) : "null");
    reply->resolve(nullptr);
}

void emit_event_to(ShellState& state, const CommandArgs& args, PageReplyPtr reply) {
    // The one window is the only target that has listeners.
    const auto* target = args.find("target");
    if (target && target->is_string() && target->get_string() != main_window_label) {
        auto event = event_name(args);
        if (!event) return reply->reject(event.error());
        return reply->resolve(nullptr);
    }
    emit_event(state, args, std::move(reply));
}

void toggle_maximize(ShellState& state, const CommandArgs&, PageReplyPtr reply) {
    auto* window = GTK_WINDOW(state.window);
    if (gtk_window_is_maximized(window)) gtk_window_unmaximize(window);
    else gtk_window_maximize(window);
    reply->resolve(nullptr);
}

void drag_window(ShellState& state, const CommandArgs&, PageReplyPtr reply) {
    start_dragging(state);
    reply->resolve(nullptr);
}

void app_name(ShellState& state, const CommandArgs&, PageReplyPtr reply) {
    reply->resolve(json::value(state.app.package.name));
}

void app_version(ShellState& state, const CommandArgs&, PageReplyPtr reply) {
    reply->resolve(json::value(state.app.version));
}

void open_url(ShellState& state, const CommandArgs& args, PageReplyPtr reply) {
    auto url = args.text("url");
    if (!url) return reply->reject(url.error());
    if (!state.app.grant.opener_allows(*url)) {
        return reply->reject("not allowed to open the URL " + *url + ": it is outside the opener's scope");
    }
    reply->answer(launch_uri(*url));
}

void open_path(ShellState&, const CommandArgs& args, PageReplyPtr reply) {
    auto path = args.text("path");
    if (!path) return reply->reject(path.error());
    reply->answer(launch_path(*path));
}

void reveal_item_in_dir(ShellState&, const CommandArgs& args, PageReplyPtr reply) {
    auto path = args.text("path");
    if (!path) return reply->reject(path.error());
    GCharPtr folder(g_path_get_dirname(path->c_str()));
    reply->answer(launch_path(folder.get()));
}

void restart(ShellState& state, const CommandArgs&, PageReplyPtr reply) {
    reply->resolve(nullptr);
    request_quit(state, 0, true);
}

void exit_program(ShellState& state, const CommandArgs& args, PageReplyPtr reply) {
    // Any integer that fits an int; anything else exits with 0.
    int code = 0;
    if (const auto* v = args.find("code")) {
        if (v->is_int64() && v->as_int64() >= std::numeric_limits<int>::min() &&
            v->as_int64() <= std::numeric_limits<int>::max()) {
            code = static_cast<int>(v->as_int64());
        } else if (v->is_uint64() && v->as_uint64() <= std::numeric_limits<int>::max()) {
            code = static_cast<int>(v->as_uint64());
        }
    }
    reply->resolve(nullptr);
    request_quit(state, code, false);
}

struct ShellCommand {
    std::string_view name;
    Handler run;
};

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

void run_shell_command(ShellState& state, const std::string& name, const json::value& args, PageReplyPtr reply) {
    const ShellCommand* command = find_command(shell_commands, name);
    if (!command) return reply->reject("unknown command: " + name);
    command->run(state, CommandArgs(name, args), std::move(reply));
}

}  // namespace harlox::shell::gtk
