#pragma once
// The web context (per-user data folder, our scheme, downloads, automation) and the main web view.

#include "shell/gtk/shell_state.hpp"

namespace harlox::shell::gtk {

// Automation (WebDriver) is allowed only when the environment asks for it: WebKitWebDriver sets
// WEBKIT_INSPECTOR_SERVER for the browser it starts, and HARLOX_AUTOMATION=1 asks for it too.
// No command-line argument turns it on.
bool automation_requested();

// Main thread: builds state.web_context and state.web_view (inside state.window) and starts
// loading the page.
void create_web_view(ShellState& state);

}  // namespace harlox::shell::gtk
