#pragma once
// The MCP mode's one remote browser session and its command exchange.
//
// Every command goes out under a fresh id; the reader task of the connection routes each reply to
// the command waiting for that id. The client's lock is a FIFO async mutex that only the client
// takes, held only for short bookkeeping and across one socket write or close, never while a
// command waits for its reply.

#include "json/json.hpp"
#include "net/async_mutex.hpp"
#include "net/browser_connection.hpp"
#include "net/thread_annotations.hpp"
#include "util/result.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace harlox::mcp {

namespace asio = boost::asio;

// A single-use slot that carries one whole reply message from the reader to its command. Its long
// strings (images) are still those of the message read (json::parse_document).
using ReplySlot = asio::experimental::concurrent_channel<void(boost::system::error_code, json::Document)>;

inline constexpr std::chrono::seconds command_timeout{30};

// The session's record: the connection in place, the commands waiting for their replies and the
// last id handed out. Thread-safe: every operation takes the lock itself (never call one while
// holding it: the lock is not recursive). The rules of the record live here:
//  - a connection is installed whole, and a reader lets go only of its own connection, so an old
//    socket that ends late never clears a newer one;
//  - an id is used at most once in the life of the process (next_id is never reset);
//  - each waiting command has one reply slot, removed when its reply comes or it gives up.
class CdpClient {
public:
    explicit CdpClient(asio::any_io_executor io) : io_executor_(std::move(io)) {}
    CdpClient(const CdpClient&) = delete;
    CdpClient& operator=(const CdpClient&) = delete;

    // Where sockets, their strands and reader tasks live (the runtime's worker pool).
    const asio::any_io_executor& io_executor() const noexcept { return io_executor_; }

    // How long a command waits for its reply; tests shorten it before the client is used.
    std::chrono::steady_clock::duration reply_timeout() const noexcept { return reply_timeout_; }
    void set_reply_timeout(std::chrono::steady_clock::duration timeout) noexcept { reply_timeout_ = timeout; }

    // True while a connection is in place.
    asio::awaitable<bool> connected() EXCLUDES(mutex_);

    // Puts the send half of connection `id` in place. Any earlier one is dropped without a Close
    // frame; its reader still ends on its own.
    asio::awaitable<void> install(net::ConnectionId id, std::unique_ptr<net::WsSender> sink) EXCLUDES(mutex_);

    // The end of connection `id`, as its reader sees it: its send half goes without a Close frame;
    // a newer connection in place stays as it is.
    asio::awaitable<void> release(net::ConnectionId id) EXCLUDES(mutex_);

    // Closes the connection in place, if any (a Close frame, the peer's answer awaited with the
    // lock held for close_timeout at most, the outcome ignored), and forgets it. The waiting
    // commands and next_id stay as they are.
    asio::awaitable<void> close() EXCLUDES(mutex_);

    // A command on its way: its id and the slot its reply comes in.
    struct SentCommand {
        std::uint64_t id = 0;
        std::shared_ptr<ReplySlot> slot;
    };

    // Takes the next id, opens a reply slot under it (on the caller's executor) and writes the
    // command as one text frame, the lock held across the write so frames never interleave with a
    // disconnect. Fails with "Not connected to browser" (no id used), "WebSocket not available" or
    // "WebSocket send failed: ..." (the id used, its slot removed).
    asio::awaitable<Result<SentCommand>> write_command(std::string method, json::value params) EXCLUDES(mutex_);

    // Hands a reply to the command waiting for `id` and removes its slot; a reply that no command
    // waits for is dropped.
    asio::awaitable<void> deliver(std::uint64_t id, json::Document reply) EXCLUDES(mutex_);

    // Removes the slot of a command that gave up on its reply.
    asio::awaitable<void> forget(std::uint64_t id) EXCLUDES(mutex_);

    // What the record holds, for tests.
    struct State {
        bool connected = false;
        bool has_sink = false;
        std::uint64_t next_id = 0;
        std::size_t pending = 0;
    };
    asio::awaitable<State> state() EXCLUDES(mutex_);

private:
    const asio::any_io_executor io_executor_;
    std::chrono::steady_clock::duration reply_timeout_ = command_timeout;

    net::AsyncMutex mutex_;
    net::BrowserLink link_ GUARDED_BY(mutex_);
    std::unordered_map<std::uint64_t, std::shared_ptr<ReplySlot>> pending_ GUARDED_BY(mutex_);
    std::uint64_t next_id_ GUARDED_BY(mutex_) = 0;  // the last id handed out; never reset
};

// Sends one command and waits for the reply with the same id. Gives the reply's "result" (null
// when it has none) or one of: "Not connected to browser", "WebSocket not available",
// "WebSocket send failed: ...", "CDP command timed out (30s)", "CDP response channel closed",
// "CDP error: <message or unknown>".
asio::awaitable<Result<json::value>> send_command(std::shared_ptr<CdpClient> client, std::string method,
                                                  json::value params);

// The same, with the reply's "result" as a document whose long strings (at least
// shared_string_min bytes, without escapes) are not copied out of the message that brought them:
// for replies of several MB, such as screenshots, that are passed on as they are.
asio::awaitable<Result<json::Document>> send_command_document(std::shared_ptr<CdpClient> client, std::string method,
                                                              json::value params);

// Strings of a reply this long are shared from its message rather than copied (images).
inline constexpr std::size_t shared_string_min = std::size_t{64} * 1024;

// Body of the reader task of connection `connection_id`; must run on the receiver's executor.
asio::awaitable<void> read_cdp_messages(std::unique_ptr<net::WsReceiver> receiver, std::shared_ptr<CdpClient> client,
                                        net::ConnectionId connection_id);

// The reply id a message carries: a non-negative integer member "id" of an object.
std::optional<std::uint64_t> reply_id(const json::value& message);

}  // namespace harlox::mcp
