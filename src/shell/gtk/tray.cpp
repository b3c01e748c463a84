/*
 * Shows the tray item by way of an image file, because the indicator library takes an icon name
 * and a folder instead of pixels. The constructor writes the PNG, creates the indicator with or
 * without that folder, and activates it last; the destructor drops the references the object
 * holds.
 */
#include "shell/gtk/tray.hpp"

#include "shell/gtk/gobject_ptr.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

namespace harlox::shell::gtk {

namespace {

constexpr const char* icon_name = "harlox-browser-tray";

// <runtime dir>/harlox-browser/harlox-browser-tray.png; gives the folder, or "" when the image
// could not be written (the item then shows the host's fallback icon).
std::string write_tray_image(const desktop::RgbaImage& image) {
    // Four bytes per pixel, so a 22 x 22 image must hold 22 * 22 * 4 = 1936 bytes. Zero width is
    // tested apart, since an empty buffer would pass the size test.
    if (image.pixels.size() != std::size_t{image.width} * image.height * 4 || image.width == 0) return {};
    GCharPtr folder(g_build_filename(g_get_user_runtime_dir(), "harlox-browser", nullptr));
    if (g_mkdir_with_parents(folder.get(), 0700) != 0) return {};
    // The pixbuf borrows the pixels without copying them, so it must not outlive `image`; here it
    // is gone when the function returns. A row takes width * 4 bytes.
    GObjectPtr<GdkPixbuf> pixbuf = GObjectPtr<GdkPixbuf>::adopt(
        gdk_pixbuf_new_from_data(image.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                 static_cast<int>(image.height), static_cast<int>(image.width * 4), nullptr, nullptr));
    // The file's stem must equal icon_name, by which the icon is looked up in the folder.
    GCharPtr file(g_strconcat(folder.get(), "/", icon_name, ".png", nullptr));
    GErrorPtr error;
    if (!gdk_pixbuf_save(pixbuf.get(), file.get(), "png", error.out(), nullptr)) return {};
    return folder.get();
}

}  // namespace

TrayIcon::TrayIcon(const desktop::TrayConfig& config, const desktop::RgbaImage& image, const std::string& title) {
    const std::string folder = write_tray_image(image);
    indicator_ = folder.empty()
                     ? app_indicator_new(config.id.c_str(), icon_name, APP_INDICATOR_CATEGORY_APPLICATION_STATUS)
                     : app_indicator_new_with_path(config.id.c_str(), icon_name,
                                                   APP_INDICATOR_CATEGORY_APPLICATION_STATUS, folder.c_str());
    app_indicator_set_title(indicator_, title.c_str());
    app_indicator_set_icon_full(indicator_, icon_name, config.tooltip.c_str());
    // The library shows an item only once it has a menu; this one stays empty.
    menu_ = gtk_menu_new();
    // A new menu has a floating reference; sinking it gives this object one of its own, which the
    // destructor releases.
    g_object_ref_sink(menu_);
    app_indicator_set_menu(indicator_, GTK_MENU(menu_));
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
}

TrayIcon::~TrayIcon() {
    if (indicator_) g_object_unref(indicator_);
    if (menu_) g_object_unref(menu_);
}

}  // namespace harlox::shell::gtk
