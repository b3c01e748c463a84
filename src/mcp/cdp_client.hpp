#pragma once
// The MCP mode's one remote browser session and its command exchange.
//
// Every command goes out under a fresh id; the reader task of the connection routes each reply to
// the command waiting for that id. The record's lock is a FIFO async mutex held only for short
// bookkeeping and across one socket write or close, never while a command waits for its reply.

#include "json/json.hpp"
#include "net/async_mutex.hpp"
#include "net/browser_connection.hpp"
#include "util/result.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace harlox::mcp {

namespace asio = boost::asio;

// A single-use slot that carries one whole reply message from the reader to its command.
using ReplySlot = asio::experimental::concurrent_channel<void(boost::system::error_code, json::value)>;

inline constexpr std::chrono::seconds command_timeout{30};

// The connection itself (sink(), connected()) is the BrowserLink part: a reader clears it only
// while its own connection is the one in place, so an old socket that ends late never clears a
// newer connection.
struct CdpClient : net::BrowserLink {
    explicit CdpClient(asio::any_io_executor io) : io_executor(std::move(io)) {}

    // Where sockets, their strands and reader tasks live (the runtime's worker pool).
    const asio::any_io_executor io_executor;

    net::AsyncMutex mutex;
    // Everything below, and the connection, is read and written only with `mutex` held.
    std::unordered_map<std::uint64_t, std::shared_ptr<ReplySlot>> pending;
    std::uint64_t next_id = 0;  // the last id handed out; never reset
    // How long a command waits for its reply; tests shorten it.
    std::chrono::steady_clock::duration reply_timeout = command_timeout;
};

// Sends one command and waits for the reply with the same id. Gives the reply's "result" (null
// when it has none) or one of: "Not connected to browser", "WebSocket not available",
// "WebSocket send failed: ...", "CDP command timed out (30s)", "CDP response channel closed",
// "CDP error: <message or unknown>".
asio::awaitable<Result<json::value>> send_command(std::shared_ptr<CdpClient> client, std::string method,
                                                  json::value params);

// Body of the reader task of connection `connection_id`; must run on the receiver's executor.
asio::awaitable<void> read_cdp_messages(std::unique_ptr<net::WsReceiver> receiver, std::shared_ptr<CdpClient> client,
                                        net::ConnectionId connection_id);

// The reply id a message carries: a non-negative integer member "id" of an object.
std::optional<std::uint64_t> reply_id(const json::value& message);

}  // namespace harlox::mcp
