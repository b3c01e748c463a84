#pragma once
// The window "main": title, size, minimum size, icon.

#include "desktop/app_context.hpp"

typedef struct _GtkWidget GtkWidget;

namespace harlox::shell::gtk {

// Main thread. A toplevel, not yet shown.
GtkWidget* create_main_window(const desktop::WindowConfig& config, const desktop::RgbaImage& icon);

}  // namespace harlox::shell::gtk
