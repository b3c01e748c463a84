#pragma once
// The reader task of a pane's socket: forwards every message to the page as "browser:cdp" (binary
// screencast frames as a synthesized Page.screencastFrame message) and, when the socket ends,
// reports the loss and reopens the connection once.

#include "desktop/pane_registry.hpp"
#include "desktop/screencast_frame.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace harlox::desktop {

namespace asio = boost::asio;

// Forwards messages until the socket ends. Must run on the receiver's executor.
asio::awaitable<void> forward_pane_messages(const DesktopContext& ctx, const std::string& pane_id,
                                            net::WsReceiver& receiver);

// The reader of a socket that connect_browser opened: forwards, then reconnects once.
asio::awaitable<void> read_pane_messages(DesktopContext ctx, std::string pane_id,
                                         std::unique_ptr<net::WsReceiver> receiver, std::uint64_t connection_id);

// The reader of a reopened socket: forwards, then reports the pane closed for good.
asio::awaitable<void> read_reconnected_pane_messages(DesktopContext ctx, std::string pane_id,
                                                     std::unique_ptr<net::WsReceiver> receiver,
                                                     std::uint64_t connection_id);

// After the socket of `connection_id` ended: marks the pane lost, reports it, and tries the same
// URL up to three times after 1, 2 and 4 seconds.
asio::awaitable<void> reconnect_pane(DesktopContext ctx, std::string pane_id, std::uint64_t connection_id);

// The wait before reconnection attempt k (from 0): min(1000 * 2^k, 10000) ms.
std::chrono::milliseconds reconnect_delay(std::uint32_t attempt);
inline constexpr std::uint32_t reconnect_attempts = 3;

// Starts the reader task of a socket on its own strand.
void start_pane_reader(const DesktopContext& ctx, std::string pane_id, std::unique_ptr<net::WsReceiver> receiver,
                       std::uint64_t connection_id, bool reconnected);

}  // namespace harlox::desktop
