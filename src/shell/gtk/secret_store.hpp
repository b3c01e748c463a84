#pragma once
// The remembered API key in the desktop's Secret Service (libsecret): one secret, found by the
// attribute "harlox-browser-api-key". The key itself is never logged or put in an error text.

#include "json/json.hpp"
#include "shell/gtk/page_reply.hpp"

#include <string_view>

namespace harlox::shell::gtk {

// get_api_key -> the key or null; set_api_key {key} -> null; delete_api_key -> null.
bool is_secret_command(std::string_view name);
// Main thread; the reply comes when the Secret Service has answered.
void run_secret_command(std::string_view name, const json::value& args, PageReplyPtr reply);

}  // namespace harlox::shell::gtk
