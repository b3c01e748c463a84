#include "shell/gtk/app_instance.hpp"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <string>

namespace harlox::shell::gtk {

namespace {

// The object path under which GApplication serves `id`: dots become slashes, dashes underscores.
std::string object_path_of(const std::string& id) {
    std::string path = "/" + id;
    for (char& c : path) {
        if (c == '.') c = '/';
        if (c == '-') c = '_';
    }
    return path;
}

// Whether someone holds `id` on the bus. The bus itself answers, never the holder.
bool name_has_owner(GDBusConnection* bus, const std::string& id) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", id.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned != FALSE;
}

// Asks the copy that holds `id` to present its window, without waiting for it: a copy that is
// busy (or hung) takes the call when it can, and this start ends now either way. The call is on
// the wire when this returns.
void ask_holder_to_activate(GDBusConnection* bus, const std::string& id) {
    GDBusMessage* call = g_dbus_message_new_method_call(id.c_str(), object_path_of(id).c_str(),
                                                        "org.freedesktop.Application", "Activate");
    g_dbus_message_set_body(call, g_variant_new("(@a{sv})", g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)));
    g_dbus_message_set_flags(call, G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
    g_dbus_connection_send_message(bus, call, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    g_object_unref(call);
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
}

}  // namespace

bool AppInstance::claim(const std::string& id, bool automation, std::function<void()> on_activate) {
    if (!g_application_id_is_valid(id.c_str())) return true;
    // Without a session bus every start runs, a copy of its own.
    auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!bus) return true;
    // A start that finds the id held hands over through the bus alone. GApplication's own way in
    // (registering, then activating the remote) first waits for the holder to list its actions,
    // and a holder whose main loop is busy keeps the start waiting, up to 25 s, after which it ran
    // as a second copy.
    if (!name_has_owner(bus.get(), id)) {
        auto app = GObjectPtr<GApplication>::adopt(g_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS));
        GErrorPtr error;
        if (!g_application_register(app.get(), nullptr, error.out())) return true;
        if (!g_application_get_is_remote(app.get())) {
            app_ = std::move(app);
            on_activate_ = std::move(on_activate);
            // Activations come from later starts through the session bus, on the main loop.
            g_signal_connect(app_.get(), "activate", G_CALLBACK(+[](GApplication*, gpointer self) {
                                 auto* instance = static_cast<AppInstance*>(self);
                                 if (instance->on_activate_) instance->on_activate_();
                             }),
                             this);
            return true;
        }
        // Another start took the id in between.
    }
    if (automation) return true;
    ask_holder_to_activate(bus.get(), id);
    return false;
}

void AppInstance::release() {
    if (!app_) return;
    g_signal_handlers_disconnect_by_data(app_.get(), this);
    on_activate_ = nullptr;
    GDBusConnection* bus = g_application_get_dbus_connection(app_.get());
    if (bus) {
        // Synchronous: once the bus has answered, the name is free for the next start.
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
            g_variant_new("(s)", g_application_get_application_id(app_.get())), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (reply) g_variant_unref(reply);
    }
    app_ = {};
}

void present_window(GtkWidget* window) {
    guint32 time = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
    // The time of the request is now: a window manager that prevents focus stealing compares it
    // with the user's last action, and an old time (or none) would only mark the window urgent.
    GdkWindow* gdk_window = gtk_widget_get_window(window);
    if (gdk_window && GDK_IS_X11_WINDOW(gdk_window)) time = gdk_x11_get_server_time(gdk_window);
#endif
    gtk_window_present_with_time(GTK_WINDOW(window), time);
}

}  // namespace harlox::shell::gtk
