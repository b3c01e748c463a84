#pragma once
// The remembered API key in the desktop's Secret Service (libsecret): one secret, found by the
// attribute "harlox-browser-api-key". The key itself is never logged or put in an error text.

#include "desktop/shell.hpp"

namespace harlox::shell::gtk {

// Registers get_api_key -> the key or null, set_api_key {key} -> null and delete_api_key -> null,
// for our own pages only. Each runs on the main thread; its reply comes when the Secret Service
// has answered.
void add_secret_commands(desktop::CommandRegistry& registry);

}  // namespace harlox::shell::gtk
