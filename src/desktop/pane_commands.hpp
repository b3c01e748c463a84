#pragma once
// The four commands that the page invokes on the native side, their registration with the shell,
// and the dispatcher that runs each call as its own task.

#include "desktop/pane_registry.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace harlox::desktop {

namespace asio = boost::asio;

// Opens the pane's socket (without the lock), registers it, reports it and starts its reader; a
// connection it replaces gets its Close frame (written before the reply, the answer not awaited).
// Gives the new session id, or "WebSocket connection failed: " and the client's description.
// `page` is the registry's page when the call was handed over: a connection that opens after a
// new document has replaced that page is closed instead of registered.
asio::awaitable<Result<std::string>> connect_browser(DesktopContext ctx, std::uint64_t page, std::string pane_id,
                                                     std::string api_key, std::optional<std::string> browser,
                                                     std::optional<std::uint8_t> stealth,
                                                     std::optional<std::string> country);

// Writes one message to the pane's socket: "Pane not found", "Not connected", "Send failed: ...".
asio::awaitable<Status> send_cdp(DesktopContext ctx, std::string pane_id, std::string message);

asio::awaitable<bool> is_connected(DesktopContext ctx, std::string pane_id);

// Writes the Close frame (without waiting for the peer's answer) and forgets the pane.
asio::awaitable<void> disconnect_browser(DesktopContext ctx, std::string pane_id);

// A new document in the web view (a reload of the interface): the page that opened the panes is
// gone, and nobody could close its remote sessions any more. Forgets every pane and writes each
// connection's Close frame; a connection the old page was still opening is closed as soon as it
// is open. Readers end as after disconnect_browser. Call it where commands are handed over, before
// the new page's first; it returns at once, the closing being a task of its own.
void close_all_panes(const DesktopContext& ctx);

// Hands a call of one of the four commands to a task of its own and returns true; any other name
// gives false, and the shell answers the call itself. Never blocks.
bool invoke_handler(CommandCall call, const DesktopContext& ctx);

// Main thread: registers the four commands with the shell for every page, without a check (the
// grant does not name them); each call goes to a task of its own, as invoke_handler hands it.
void add_pane_commands(CommandRegistry& registry, const DesktopContext& ctx);

}  // namespace harlox::desktop
