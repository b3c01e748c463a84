#include "shell/gtk/app_instance.hpp"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace harlox::shell::gtk {

bool AppInstance::claim(const std::string& id, bool automation, std::function<void()> on_activate) {
    if (!g_application_id_is_valid(id.c_str())) return true;
    auto app = GObjectPtr<GApplication>::adopt(g_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS));
    // Without a session bus GApplication registers as a copy of its own: every start runs.
    GErrorPtr error;
    if (!g_application_register(app.get(), nullptr, error.out())) return true;
    if (g_application_get_is_remote(app.get())) {
        if (automation) return true;
        // The running copy presents its window; the call must be on the wire before this ends.
        g_application_activate(app.get());
        if (GDBusConnection* bus = g_application_get_dbus_connection(app.get())) {
            g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        }
        return false;
    }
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
