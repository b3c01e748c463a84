#pragma once
// TLS WebSocket client: connect by URL, then a send half and a receive half.
//
// TLS always verifies the peer against the system trust store (OpenSSL's default paths, so
// SSL_CERT_FILE / SSL_CERT_DIR apply), with SNI and host-name (or IP address) verification.
// Incoming messages are limited to 64 MiB. Pings are answered by the client itself while a read
// is pending. The socket lives while either half lives; dropping both closes it without a Close
// frame.

#include "util/result.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <memory>
#include <string>

namespace harlox::net {

inline constexpr std::size_t ws_max_message_size = 64u * 1024u * 1024u;

class WsStream;  // the Beast stream and its strand; private to ws_client.cpp

struct WsMessage {
    enum class Kind {
        text,
        binary,
        close,  // the peer's Close frame
        ended,  // end of stream or a read error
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
    // (the peer's answering Close, or the handshake timeout). Failures are ignored.
    boost::asio::awaitable<void> close();
    // Starts the same close handshake without waiting for it; the socket lives until it ends.
    void start_close();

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

    boost::asio::awaitable<WsMessage> read();
    // The connection's strand.
    boost::asio::any_io_executor executor() const;

private:
    std::shared_ptr<WsStream> stream_;
};

struct WsConnection {
    std::unique_ptr<WsSender> sender;
    std::unique_ptr<WsReceiver> receiver;
};

// Opens "wss://host[:port]/path?query": resolve, TCP connect (addresses in order, the last
// failure reported), TLS handshake, WebSocket handshake. The error text names the stage:
//   "IO error: could not resolve to any address" / "IO error: <system text>"
//   "TLS error: <OpenSSL text>"
//   "HTTP error: 401 Unauthorized" (a status other than 101; "<unknown status code>" for codes
//       without a standard reason phrase)
//   "WebSocket protocol error: <text>"
//   "URL error: <text>" for a URL this client cannot use.
// Each stage is bounded by 30 seconds; a stage that runs out fails with "IO error: timed out".
boost::asio::awaitable<Result<WsConnection>> ws_connect(boost::asio::any_io_executor executor,
                                                        std::string url);

// The standard reason phrase of an HTTP status code, or nullptr.
const char* http_reason_phrase(unsigned code);

}  // namespace harlox::net
