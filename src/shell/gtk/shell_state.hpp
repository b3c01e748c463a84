#pragma once
// What the GTK shell holds while the application runs. Created and used on the main thread only,
// except where a member says otherwise.

#include "desktop/app_context.hpp"
#include "desktop/pane_registry.hpp"
#include "shell/download_outcomes.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/tray.hpp"
#include "shell/gtk/webkit_bridge.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

namespace harlox::shell::gtk {

struct ShellState {
    desktop::ApplicationContext app;
    desktop::DesktopContext desktop;  // registry, event emitter (the page bridge), io runtime
    std::shared_ptr<WebKitBridge> bridge;
    GtkWidget* window = nullptr;        // owned by GTK (a toplevel)
    WebKitWebView* web_view = nullptr;  // owned by the window
    GObjectPtr<WebKitWebContext> web_context;
    std::unique_ptr<TrayIcon> tray;
    bool restart_requested = false;
    int exit_code = 0;
    // How the web view's downloads ended, for the page that asks (shared with the download
    // handlers, which WebKit may hold a little longer).
    std::shared_ptr<DownloadOutcomes> downloads = std::make_shared<DownloadOutcomes>();
};

}  // namespace harlox::shell::gtk
