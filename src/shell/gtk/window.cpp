#include "shell/gtk/window.hpp"

#include "shell/gtk/gobject_ptr.hpp"

#include <gtk/gtk.h>

namespace harlox::shell::gtk {

GtkWidget* create_main_window(const desktop::WindowConfig& config, const desktop::RgbaImage& icon) {
    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    auto* window = GTK_WINDOW(widget);
    gtk_widget_set_name(widget, config.label.c_str());
    gtk_window_set_title(window, config.title.c_str());
    gtk_window_set_default_size(window, config.width, config.height);
    // Minimum size through geometry hints: it binds the window itself, not only its content.
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(window, config.resizable ? TRUE : FALSE);
    gtk_window_set_decorated(window, config.decorations ? TRUE : FALSE);
    gtk_window_set_deletable(window, config.closable ? TRUE : FALSE);

    if (icon.width > 0 && icon.pixels.size() == std::size_t{icon.width} * icon.height * 4) {
        // The pixels are compiled in and outlive the window, so the pixbuf borrows them.
        GObjectPtr<GdkPixbuf> pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_data(
            icon.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
            static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr));
        gtk_window_set_icon(window, pixbuf.get());
    }
    return widget;
}

}  // namespace harlox::shell::gtk
