#pragma once
// The reader task of a pane's socket: forwards every message to the page as "browser:cdp" (binary
// screencast frames as a synthesized Page.screencastFrame message) and, when the socket ends,
// follows the reconnect cycle (desktop/reconnect_cycle.hpp): reports the loss and reopens the
// connection once.

#include "desktop/pane_registry.hpp"
#include "desktop/reconnect_cycle.hpp"

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>

namespace harlox::desktop {

namespace asio = boost::asio;

// Starts the reader task of connection `id` on its own strand: read_pane_messages for a socket that
// connect_browser opened (forwards, then reconnects once), read_reconnected_pane_messages for a
// reopened one (forwards, then reports the pane closed for good).
void start_pane_reader(const DesktopContext& ctx, std::string pane_id, std::unique_ptr<net::WsReceiver> receiver,
                       net::ConnectionId id, bool reconnected);

}  // namespace harlox::desktop
