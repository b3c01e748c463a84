/*
 * Carries out window and desktop actions through GTK and GIO. The open and reveal actions all end
 * in launch_uri, paths being turned into file URIs first, while the window actions work on the
 * window held in the shared ShellState. Quitting records its outcome in that state and then ends
 * the main loop from an idle callback.
 */
#include "shell/gtk/shell_commands.hpp"

#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/shell_state.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

namespace harlox::shell::gtk {

namespace {

// Opens a URI with the desktop's default handler.
Result<json::value> launch_uri(const std::string& uri) {
    // Filled by GIO on failure; its message goes into the returned error. Success carries no data,
    // hence the JSON null.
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

class GtkWindowActions final : public WindowActions {
public:
    explicit GtkWindowActions(ShellState& state) : state_(state) {}

    void toggle_maximize() override {
        auto* window = GTK_WINDOW(state_.window);
        if (gtk_window_is_maximized(window)) gtk_window_unmaximize(window);
        else gtk_window_maximize(window);
    }

    void start_dragging() override {
        GdkDisplay* display = gtk_widget_get_display(state_.window);
        GdkSeat* seat = gdk_display_get_default_seat(display);
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        // Without a seat or pointer there is nothing to drag with, so the request is silently
        // dropped.
        if (!pointer) return;
        int x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        // Button 1 is the primary button; x and y are root window coordinates, as this call
        // expects.
        gtk_window_begin_move_drag(GTK_WINDOW(state_.window), 1, x, y, GDK_CURRENT_TIME);
    }

    Result<json::value> open_uri(const std::string& uri) override { return launch_uri(uri); }

    Result<json::value> open_path(const std::string& path) override { return launch_path(path); }

    Result<json::value> reveal_item_in_dir(const std::string& path) override {
        // Opens the containing folder without selecting the item: "/home/u/a.txt" opens "/home/u".
        GCharPtr folder(g_path_get_dirname(path.c_str()));
        return launch_path(folder.get());
    }

    void quit(int code, bool restart) override {
        // Both fields are set before the idle callback is queued, so they are in place when the
        // loop ends.
        state_.exit_code = code;
        state_.restart_requested = restart;
        // Leave the loop after the reply has gone out; `run` then exits with the code, or starts the
        // program again.
        g_idle_add(
            [](gpointer) -> gboolean {
                gtk_main_quit();
                return G_SOURCE_REMOVE;
            },
            nullptr);
    }

private:
    ShellState& state_;
};

}  // namespace

std::shared_ptr<WindowActions> window_actions(ShellState& state) { return std::make_shared<GtkWindowActions>(state); }

}  // namespace harlox::shell::gtk
