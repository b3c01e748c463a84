#include "shell/gtk/shell_commands.hpp"

#include "shell/gtk/bridge_protocol.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/shell_state.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <limits>
#include <optional>

namespace harlox::shell::gtk {

namespace {

std::optional<std::string> text_arg(const json::value& args, std::string_view key) {
    const auto* v = args.is_object() ? args.as_object().if_contains(key) : nullptr;
    if (!v || !v->is_string()) return std::nullopt;
    return std::string(v->as_string());
}

std::optional<std::uint64_t> id_arg(const json::value& args, std::string_view key) {
    const auto* v = args.is_object() ? args.as_object().if_contains(key) : nullptr;
    if (!v) return std::nullopt;
    if (v->is_uint64()) return v->as_uint64();
    if (v->is_int64() && v->as_int64() >= 0) return static_cast<std::uint64_t>(v->as_int64());
    return std::nullopt;
}

std::string missing(std::string_view command, std::string_view key, std::string_view kind) {
    return std::string(command) + ": missing or invalid argument \"" + std::string(key) + "\" (" + std::string(kind) +
           ")";
}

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
    g_idle_add([](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }, nullptr);
}

void run_shell_command(ShellState& state, const std::string& name, const json::value& args, PageReplyPtr reply) {
    if (name == "plugin:event|listen") {
        auto event = text_arg(args, "event");
        auto handler = id_arg(args, "handler");
        if (!event || !is_valid_event_name(*event)) return reply->reject(missing(name, "event", "an event name"));
        if (!handler) return reply->reject(missing(name, "handler", "a listener id"));
        return reply->resolve(state.bridge->add_listener(*event, *handler));
    }
    if (name == "plugin:event|unlisten") {
        auto event = text_arg(args, "event");
        auto id = id_arg(args, "eventId");
        if (!event || !is_valid_event_name(*event)) return reply->reject(missing(name, "event", "an event name"));
        if (!id) return reply->reject(missing(name, "eventId", "a listener id"));
        state.bridge->remove_listener(*event, *id);
        return reply->resolve(nullptr);
    }
    if (name == "plugin:event|emit" || name == "plugin:event|emit_to") {
        auto event = text_arg(args, "event");
        if (!event || !is_valid_event_name(*event)) return reply->reject(missing(name, "event", "an event name"));
        if (name == "plugin:event|emit_to") {
            // The one window is the only target that has listeners.
            auto target = text_arg(args, "target");
            if (target && *target != main_window_label) return reply->resolve(nullptr);
        }
        const auto* payload = args.as_object().if_contains("payload");
        state.bridge->deliver(*event, payload ? json::to_compact(*payload) : "null");
        return reply->resolve(nullptr);
    }
    if (name == "plugin:window|toggle_maximize") {
        auto* window = GTK_WINDOW(state.window);
        if (gtk_window_is_maximized(window)) gtk_window_unmaximize(window); else gtk_window_maximize(window);
        return reply->resolve(nullptr);
    }
    if (name == "plugin:window|start_dragging") {
        start_dragging(state);
        return reply->resolve(nullptr);
    }
    if (name == "plugin:app|name") return reply->resolve(json::value(state.app.package.name));
    if (name == "plugin:app|version") return reply->resolve(json::value(state.app.version));
    if (name == "plugin:opener|open_url") {
        auto url = text_arg(args, "url");
        if (!url) return reply->reject(missing(name, "url", "a text"));
        if (!state.app.grant.opener_allows(*url)) {
            return reply->reject("not allowed to open the URL " + *url + ": it is outside the opener's scope");
        }
        return reply->answer(launch_uri(*url));
    }
    if (name == "plugin:opener|open_path") {
        auto path = text_arg(args, "path");
        if (!path) return reply->reject(missing(name, "path", "a text"));
        return reply->answer(launch_path(*path));
    }
    if (name == "plugin:opener|reveal_item_in_dir") {
        auto path = text_arg(args, "path");
        if (!path) return reply->reject(missing(name, "path", "a text"));
        GCharPtr folder(g_path_get_dirname(path->c_str()));
        return reply->answer(launch_path(folder.get()));
    }
    if (name == "plugin:process|restart") {
        reply->resolve(nullptr);
        return request_quit(state, 0, true);
    }
    if (name == "plugin:process|exit") {
        int code = 0;
        if (const auto* v = args.as_object().if_contains("code"); v && v->is_int64() &&
                                                                  v->as_int64() >= std::numeric_limits<int>::min() &&
                                                                  v->as_int64() <= std::numeric_limits<int>::max()) {
            code = static_cast<int>(v->as_int64());
        } else if (v && v->is_uint64() && v->as_uint64() <= std::numeric_limits<int>::max()) {
            code = static_cast<int>(v->as_uint64());
        }
        reply->resolve(nullptr);
        return request_quit(state, code, false);
    }
    reply->reject("unknown command: " + name);
}

}  // namespace harlox::shell::gtk
