#pragma once
// The tray icon: an Ayatana AppIndicator (a StatusNotifierItem on the session bus) showing the
// compiled-in 22 x 22 image with the product name; clicking it does nothing.

#include "desktop/app_context.hpp"

#include <string>

typedef struct _AppIndicator AppIndicator;
typedef struct _GtkWidget GtkWidget;

namespace harlox::shell::gtk {

class TrayIcon {
public:
    // Main thread. Writes the image to a per-user runtime file, which the tray host reads.
    TrayIcon(const desktop::TrayConfig& config, const desktop::RgbaImage& image, const std::string& title);
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

private:
    AppIndicator* indicator_ = nullptr;
    GtkWidget* menu_ = nullptr;
};

}  // namespace harlox::shell::gtk
