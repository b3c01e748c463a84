#pragma once
// TLS WebSocket client: connect by URL, then a send half and a receive half.
//
// TLS always verifies the peer against the system trust store (OpenSSL's default paths, so
// SSL_CERT_FILE / SSL_CERT_DIR apply), with SNI and host-name (or IP address) verification.
// Incoming messages are limited to 64 MiB and single frames to 16 MiB; anything larger is an error
// of the receive half. Pings are answered by the client itself while a read is pending. The socket
// lives while either half lives; dropping both closes it without a Close frame.
//
// Closing is bounded: a close handshake that we start ends after close_timeout at the latest,
// whatever the peer sends meanwhile (the pending read ends with it), and so does the shutdown that
// follows a Close frame of the peer. A peer's Close ends reading at once. A peer that stops taking
// what we write is bounded too: see write_timeout.

#include "util/result.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace harlox::net {

inline constexpr std::size_t ws_max_message_size = std::size_t{64} * 1024 * 1024;
inline constexpr std::size_t ws_max_frame_size = std::size_t{16} * 1024 * 1024;

// How long a close handshake, or the shutdown after the peer's Close, may take before the socket
// is closed without waiting any longer.
inline constexpr std::chrono::seconds close_timeout{5};

// How long a write may go on without the peer taking any of its bytes. A write that the peer has
// taken nothing of for that long fails with "IO error: timed out" and ends the connection (a peer
// that reads nothing for that long, while there is data for it, has stalled). A write the peer
// keeps taking, however slowly, has no time limit.
inline constexpr std::chrono::seconds write_timeout{10};

// Each connection that ws_connect opens gets an id of its own for the life of the process.
using ConnectionId = std::uint64_t;

class WsStream;  // the Beast stream and its strand; private to ws_client.cpp

struct WsMessage {
    enum class Kind {
        text,
        binary,
        close,  // the peer's Close frame
        ended,  // end of stream or a read error (a message or frame over the limits included)
    };
    Kind kind = Kind::ended;
    std::string payload;
};

// The send half. Thread-safe: each write is run on the connection's strand, one at a time.
class WsSender {
public:
    explicit WsSender(std::shared_ptr<WsStream> stream);
    ~WsSender();
    WsSender(const WsSender&) = delete;
    WsSender& operator=(const WsSender&) = delete;

    // Writes one text frame. On failure, the client's description of the error
    // (for example "IO error: Broken pipe").
    boost::asio::awaitable<Status> send_text(std::string text);
    // Sends a Close frame without a status code and waits until the close handshake has ended
    // (the peer's answering Close, or close_timeout). Failures are ignored.
    boost::asio::awaitable<void> close();
    // Sends the same Close frame and returns once it is written; the handshake goes on without
    // the caller (bounded by close_timeout), and the socket lives until it ends.
    boost::asio::awaitable<void> write_close();

private:
    std::shared_ptr<WsStream> stream_;
};

// The receive half. read() must be awaited from a coroutine that runs on executor().
class WsReceiver {
public:
    explicit WsReceiver(std::shared_ptr<WsStream> stream);
    ~WsReceiver();
    WsReceiver(const WsReceiver&) = delete;
    WsReceiver& operator=(const WsReceiver&) = delete;

    // The next message. A Close frame of the peer gives `close` as soon as it arrives (the client
    // answers it and shuts the socket down on its own); after close or ended, reading is over.
    boost::asio::awaitable<WsMessage> read();
    // The connection's strand.
    boost::asio::any_io_executor executor() const;

private:
    std::shared_ptr<WsStream> stream_;
};

struct WsConnection {
    ConnectionId id = 0;
    std::unique_ptr<WsSender> sender;
    std::unique_ptr<WsReceiver> receiver;
};

struct ConnectOptions {
    // Each stage of the attempt (resolve, TCP, TLS, WebSocket handshake) gets this long.
    std::chrono::steady_clock::duration stage_timeout = std::chrono::seconds(30);
};

// Opens "wss://host[:port]/path?query": resolve, TCP connect (addresses in order, the last
// failure reported), TLS handshake, WebSocket handshake. The error text names the stage:
//   "IO error: could not resolve to any address" / "IO error: <system text>"
//   "TLS error: <OpenSSL text>"
//   "HTTP error: 401 Unauthorized" (a status other than 101; "<unknown status code>" for codes
//       without a standard reason phrase)
//   "Space limit exceeded: <text>" for an answer over the client's size limits
//   "WebSocket protocol error: <text>"
//   "URL error: <text>" for a URL this client cannot use.
// A stage that runs out of time fails with "IO error: timed out".
boost::asio::awaitable<Result<WsConnection>> ws_connect(boost::asio::any_io_executor executor, std::string url,
                                                        ConnectOptions options = {});

// The standard reason phrase of an HTTP status code, or nullptr.
const char* http_reason_phrase(unsigned code);

}  // namespace harlox::net
