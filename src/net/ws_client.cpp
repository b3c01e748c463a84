#include "net/ws_client.hpp"

#include "net/async_mutex.hpp"
#include "net/tls_stream.hpp"

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/compose.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace harlox::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// Follows the frame headers in the bytes that the peer sends, after its HTTP answer, so that a
// frame announcing more than ws_max_frame_size fails before its payload arrives. Beast limits
// whole messages only. Payload bytes are skipped by count, so this costs nothing per byte.
class FrameLimit {
public:
    // False once a frame header announces a payload over the limit.
    bool feed(const unsigned char* p, std::size_t n) {
        while (n > 0) {
            switch (state_) {
                case State::http: {
                    // The answer to the upgrade ends with an empty line; frames follow it.
                    const unsigned char c = *p++;
                    --n;
                    if (c == static_cast<unsigned char>("\r\n\r\n"[http_matched_])) {
                        if (++http_matched_ == 4) state_ = State::header;
                    } else {
                        http_matched_ = c == '\r' ? 1u : 0u;
                    }
                    break;
                }
                case State::header: {
                    header_[have_++] = *p++;
                    --n;
                    if (have_ == 2) {
                        const unsigned len7 = header_[1] & 0x7Fu;
                        need_ = 2u + (len7 == 126 ? 2u : len7 == 127 ? 8u : 0u) + ((header_[1] & 0x80u) ? 4u : 0u);
                    }
                    if (have_ < need_) break;
                    const std::uint64_t length = payload_length();
                    if (length > ws_max_frame_size) return false;
                    have_ = 0;
                    need_ = 2;
                    remaining_ = length;
                    if (remaining_ > 0) state_ = State::payload;
                    break;
                }
                case State::payload: {
                    const std::size_t skip = remaining_ < n ? static_cast<std::size_t>(remaining_) : n;
                    p += skip;
                    n -= skip;
                    remaining_ -= skip;
                    if (remaining_ == 0) state_ = State::header;
                    break;
                }
            }
        }
        return true;
    }

private:
    std::uint64_t payload_length() const {
        const unsigned len7 = header_[1] & 0x7Fu;
        if (len7 < 126) return len7;
        const unsigned bytes = len7 == 126 ? 2u : 8u;
        std::uint64_t length = 0;
        for (unsigned i = 0; i < bytes; ++i) length = (length << 8) | header_[2 + i];
        return length;
    }

    enum class State { http, header, payload };
    State state_ = State::http;
    unsigned http_matched_ = 0;
    unsigned char header_[14] = {};
    unsigned have_ = 0;
    unsigned need_ = 2;
    std::uint64_t remaining_ = 0;
};

}  // namespace

// The TLS stream as the WebSocket layer uses it. Everything passes through; on the way the frame
// headers of incoming bytes are checked against the frame limit, the owner learns of every
// completed write (so that a Close frame can be awaited on its own), and the shutdown that ends
// the connection is bounded by close_timeout.
class TlsLayer {
public:
    using next_layer_type = TlsStream;
    using executor_type = next_layer_type::executor_type;

    TlsLayer(const asio::any_io_executor& executor, ssl::context& tls, WsStream& owner)
        : next_(executor, tls.native_handle()), owner_(&owner) {}

    executor_type get_executor() noexcept { return next_.get_executor(); }
    next_layer_type& next_layer() noexcept { return next_; }
    const next_layer_type& next_layer() const noexcept { return next_; }

    template <class MutableBuffers, class Token>
    auto async_read_some(const MutableBuffers& buffers, Token&& token) {
        return asio::async_compose<Token, void(error_code, std::size_t)>(ReadOp<MutableBuffers>{this, buffers}, token,
                                                                         next_.next_layer().socket());
    }

    template <class ConstBuffers, class Token>
    auto async_write_some(const ConstBuffers& buffers, Token&& token) {
        return asio::async_compose<Token, void(error_code, std::size_t)>(WriteOp<ConstBuffers>{this, buffers}, token,
                                                                         next_.next_layer().socket());
    }

private:
    template <class MutableBuffers>
    struct ReadOp {
        TlsLayer* layer;
        MutableBuffers buffers;
        bool started = false;

        template <class Self>
        void operator()(Self& self, error_code ec = {}, std::size_t n = 0) {
            if (!started) {
                started = true;
                layer->next_.async_read_some(buffers, std::move(self));
                return;
            }
            if (!ec && !layer->frames_within_limit(buffers, n)) ec = websocket::error::message_too_big;
            self.complete(ec, n);
        }
    };

    template <class ConstBuffers>
    struct WriteOp {
        TlsLayer* layer;
        ConstBuffers buffers;
        bool started = false;

        template <class Self>
        void operator()(Self& self, error_code ec = {}, std::size_t n = 0) {
            if (!started) {
                started = true;
                layer->next_.async_write_some(buffers, std::move(self));
                return;
            }
            layer->written();
            self.complete(ec, n);
        }
    };

    template <class MutableBuffers>
    bool frames_within_limit(const MutableBuffers& buffers, std::size_t n) {
        for (const auto piece : beast::buffers_range_ref(buffers)) {
            if (n == 0) break;
            const std::size_t take = piece.size() < n ? piece.size() : n;
            if (!limit_.feed(static_cast<const unsigned char*>(piece.data()), take)) return false;
            n -= take;
        }
        return true;
    }

    void written();  // below WsStream, which it tells

    next_layer_type next_;
    WsStream* owner_;
    FrameLimit limit_;
};

// Found by Beast through argument-dependent lookup when it ends the connection. The client only
// ever closes asynchronously; a synchronous teardown just drops the connection.
void teardown(beast::role_type, TlsLayer& layer, error_code& ec) {
    ec = {};
    layer.next_layer().next_layer().socket().close(ec);
}

template <class Handler>
void async_teardown(beast::role_type, TlsLayer& layer, Handler&& handler) {
    // The TLS shutdown waits for the peer's side; a peer that never ends it must not keep the
    // socket (and whatever waits behind the close) for ever: it is closed after close_timeout.
    layer.next_layer().expires_after(close_timeout);
    layer.next_layer().async_shutdown(std::forward<Handler>(handler));
}

namespace {

using Socket = websocket::stream<TlsLayer>;

// Where a message is read into: a dynamic buffer over the string that then carries the message
// up, so that the message is never copied out of a separate read buffer. Each prepare grows the
// string to the size the WebSocket layer asks for (the rest of the frame, once its header is
// known), which zero-fills the new part once: cheaper than a copy of the whole message.
class StringBuffer {
public:
    using const_buffers_type = asio::const_buffer;
    using mutable_buffers_type = asio::mutable_buffer;

    explicit StringBuffer(std::size_t max_size) : max_size_(max_size) {}

    // Starts a message in an empty string.
    void reset() {
        text_ = std::string();
        size_ = 0;
    }
    // The message read so far, which leaves the buffer empty.
    std::string take() {
        text_.resize(size_);
        size_ = 0;
        return std::exchange(text_, std::string());
    }

    std::size_t size() const noexcept { return size_; }
    std::size_t max_size() const noexcept { return max_size_; }
    std::size_t capacity() const noexcept { return text_.capacity(); }
    const_buffers_type data() const noexcept { return {text_.data(), size_}; }
    const_buffers_type cdata() const noexcept { return data(); }
    mutable_buffers_type data() noexcept { return {text_.data(), size_}; }

    mutable_buffers_type prepare(std::size_t n) {
        if (n > max_size_ - size_) throw std::length_error("message over the size limit");
        text_.resize(size_ + n);
        return {text_.data() + size_, n};
    }
    void commit(std::size_t n) noexcept { size_ += std::min(n, text_.size() - size_); }
    void consume(std::size_t n) {
        const std::size_t k = std::min(n, size_);
        text_.erase(0, k);
        size_ -= k;
    }

private:
    std::string text_;
    std::size_t size_ = 0;
    std::size_t max_size_;
};

// The reader waiting for the message in flight. Whichever comes first completes it: the message,
// or the peer's Close frame (reported while Beast still answers it and shuts the socket down).
struct ReadWaiter {
    std::optional<asio::any_completion_handler<void(WsMessage)>> handler;
};

std::atomic<ConnectionId> last_connection_id{0};

}  // namespace

// The socket, its TLS context and the strand every operation on it runs on. Every member below
// the socket is touched only on the strand.
class WsStream : public std::enable_shared_from_this<WsStream> {
public:
    explicit WsStream(const asio::any_io_executor& executor)
        : strand_(asio::make_strand(executor)),
          tls_(ssl::context::tls_client),
          ws_(strand_, tls_, *this),
          close_written_(strand_, asio::steady_timer::time_point::max()),
          close_limit_(strand_),
          write_limit_(strand_) {}

    TlsStream& tls() noexcept { return ws_.next_layer().next_layer(); }

    void start_read(asio::any_completion_handler<void(WsMessage)> handler);
    void finish_read(ReadWaiter& waiter, const error_code& ec);
    void peer_closed();
    void close_frame_out();
    void deliver_later(asio::any_completion_handler<void(WsMessage)> handler, WsMessage message);
    void limit_close();
    void give_up_close();
    void watch_write();

    asio::strand<asio::any_io_executor> strand_;
    ssl::context tls_;  // must outlive ws_
    Socket ws_;
    // Beast allows one write at a time; senders on other threads queue here in turn.
    AsyncMutex write_mutex_;
    // Where the message in flight is read into; it leaves in the WsMessage.
    StringBuffer read_buffer_{ws_max_message_size};
    std::weak_ptr<ReadWaiter> reader_;
    bool peer_close_seen_ = false;
    // Woken once our own Close frame has been written (or the close failed before it could be).
    asio::steady_timer close_written_;
    bool close_frame_out_ = false;
    // Our close handshake ends close_timeout after it began, whatever it still waits for: the
    // close and the read in flight are cancelled through these signals (see give_up_close).
    asio::steady_timer close_limit_;
    asio::cancellation_signal close_cancel_;
    asio::cancellation_signal read_cancel_;
    // Set once the close was given up: Beast may still count the given-up operations as running,
    // so nothing more is started on the stream.
    bool close_given_up_ = false;
    // The write in flight: when it began, and whether the peer stalled it (see watch_write).
    asio::steady_timer write_limit_;
    std::chrono::steady_clock::time_point write_started_;
    bool writing_ = false;
    bool write_stalled_ = false;
};

void TlsLayer::written() {
    // While Beast closes, the only write it makes is the Close frame.
    if (!owner_->close_frame_out_ && !owner_->ws_.is_open()) owner_->close_frame_out();
}

void WsStream::start_read(asio::any_completion_handler<void(WsMessage)> handler) {
    if (peer_close_seen_) {
        // Beast may still be answering that Close; nothing more will arrive.
        deliver_later(std::move(handler), WsMessage{WsMessage::Kind::close, {}});
        return;
    }
    if (close_given_up_) {
        deliver_later(std::move(handler), WsMessage{WsMessage::Kind::ended, {}});
        return;
    }
    auto waiter = std::make_shared<ReadWaiter>();
    waiter->handler.emplace(std::move(handler));
    reader_ = waiter;
    read_buffer_.reset();
    // The operation keeps the stream alive until Beast is done with it, the shutdown after a
    // Close included, whether or not anyone still waits for its message.
    auto done = [self = shared_from_this(), waiter](error_code ec, std::size_t) { self->finish_read(*waiter, ec); };
    ws_.async_read(read_buffer_, asio::bind_cancellation_slot(read_cancel_.slot(), std::move(done)));
}

void WsStream::finish_read(ReadWaiter& waiter, const error_code& ec) {
    if (!waiter.handler) return;  // the peer's Close was reported already
    WsMessage message;
    if (ec) {
        message.kind = ec == websocket::error::closed ? WsMessage::Kind::close : WsMessage::Kind::ended;
    } else {
        message.kind = ws_.got_text() ? WsMessage::Kind::text : WsMessage::Kind::binary;
        message.payload = read_buffer_.take();
    }
    auto handler = std::move(*waiter.handler);
    waiter.handler.reset();
    // This is a completion on the strand, where the reader waits: resume it here.
    std::move(handler)(std::move(message));
}

void WsStream::peer_closed() {
    peer_close_seen_ = true;
    auto waiter = reader_.lock();
    if (!waiter || !waiter->handler) return;
    auto handler = std::move(*waiter->handler);
    waiter->handler.reset();
    // Later: this runs inside Beast's read operation, which goes on to answer the Close.
    deliver_later(std::move(handler), WsMessage{WsMessage::Kind::close, {}});
}

void WsStream::deliver_later(asio::any_completion_handler<void(WsMessage)> handler, WsMessage message) {
    asio::post(strand_, [h = std::move(handler), m = std::move(message)]() mutable { std::move(h)(std::move(m)); });
}

void WsStream::close_frame_out() {
    close_frame_out_ = true;
    close_written_.cancel();
}

// Runs on the strand as our close begins.
void WsStream::limit_close() {
    close_limit_.expires_after(close_timeout);
    close_limit_.async_wait([weak = weak_from_this()](error_code ec) {
        if (ec) return;
        if (auto self = weak.lock()) self->give_up_close();
    });
}

// Runs on the strand once our close has had its close_timeout. Beast's close waits for the read in
// flight to hand over the read side; a read that meets a broken frame meanwhile waits for the
// close to hand over the write side (to fail the connection itself). Beast's own timer then only
// closes the socket, which wakes neither: they wait on each other, not on the socket. So the
// socket is closed here and both are cancelled, whichever of them is still running. When the close
// is over already, there is nothing left to cancel and the socket is closed already.
void WsStream::give_up_close() {
    close_given_up_ = true;  // first: a cancelled close lets queued writers in at once
    beast::get_lowest_layer(ws_).close();
    close_cancel_.emit(asio::cancellation_type::terminal);
    read_cancel_.emit(asio::cancellation_type::terminal);
}

// Runs on the strand while a write is out. A write may take as long as the peer keeps taking its
// bytes; once the peer has taken none for write_timeout, it has stalled, and the socket is closed,
// which fails the write.
void WsStream::watch_write() {
    write_limit_.expires_at(std::max(write_started_, tls().last_sent()) + write_timeout);
    write_limit_.async_wait([weak = weak_from_this()](error_code ec) {
        const auto self = weak.lock();
        if (ec || !self || !self->writing_) return;
        const auto progress = std::max(self->write_started_, self->tls().last_sent());
        if (std::chrono::steady_clock::now() - progress < write_timeout) return self->watch_write();
        self->write_stalled_ = true;
        beast::get_lowest_layer(self->ws_).close();
    });
}

namespace {

struct WsUrl {
    std::string host;         // without brackets: what is resolved and verified
    std::string port;         // decimal
    std::string host_header;  // the authority as the URL gives it
    std::string target;       // path and query
};
Result<WsUrl> parse_ws_url(std::string_view url) {
    constexpr std::string_view scheme = "wss://";
    if (url.size() < scheme.size()) return fail("URL error: not a wss:// URL");
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        char c = url[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != scheme[i]) return fail("URL error: not a wss:// URL");
    }
    url.remove_prefix(scheme.size());

    WsUrl out;
    const auto authority_end = url.find_first_of("/?#");
    const auto authority = url.substr(0, authority_end);
    if (authority.find('@') != std::string_view::npos)
        return fail("URL error: credentials in the URL are not supported");
    out.host_header = std::string(authority);

    std::string_view port_text;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return fail("URL error: invalid IPv6 address");
        out.host = std::string(authority.substr(1, close - 1));
        const auto rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return fail("URL error: invalid port");
            port_text = rest.substr(1);
        }
    } else {
        const auto colon = authority.find(':');
        out.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) port_text = authority.substr(colon + 1);
    }
    if (out.host.empty()) return fail("URL error: empty host");

    if (port_text.empty()) {
        out.port = "443";
    } else {
        unsigned value = 0;
        for (char c : port_text) {
            if (c < '0' || c > '9' || value > 65535) return fail("URL error: invalid port");
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value == 0 || value > 65535) return fail("URL error: invalid port");
        out.port = std::to_string(value);
    }

    std::string_view rest = authority_end == std::string_view::npos ? std::string_view{} : url.substr(authority_end);
    rest = rest.substr(0, rest.find('#'));  // a fragment never goes on the wire
    out.target = rest.empty() || rest.front() != '/' ? "/" + std::string(rest) : std::string(rest);
    return out;
}

std::string io_text(const error_code& ec) {
    if (ec == beast::error::timeout) return "IO error: timed out";
    return "IO error: " + ec.message();
}

// OpenSSL's reason, with the certificate verdict when verification is what failed.
std::string tls_text(const error_code& ec, SSL* ssl) {
    if (ec == beast::error::timeout) return io_text(ec);
    std::string text;
    if (ec.category() == asio::error::get_ssl_category()) {
        const char* reason = ERR_reason_error_string(static_cast<unsigned long>(ec.value()));
        text = reason != nullptr ? reason : ec.message();
        const long verdict = SSL_get_verify_result(ssl);
        if (verdict != X509_V_OK) {
            text += ": ";
            text += X509_verify_cert_error_string(verdict);
        }
    } else {
        text = ec.message();
    }
    return "TLS error: " + text;
}

// Errors of an open socket (writes) and of the WebSocket handshake.
std::string stream_text(const error_code& ec, const Socket& ws) {
    const error_code ws_kind = websocket::error::closed;
    const error_code http_kind = http::error::end_of_stream;
    if (ec.category() == ws_kind.category() || ec.category() == http_kind.category()) {
        if (ec == http::error::end_of_stream) return io_text(ec);
        if (ec == websocket::error::closed) return "Connection closed normally";
        return "WebSocket protocol error: " + ec.message();
    }
    // Beast reports the first failure once and aborts everything after it.
    if (ec == asio::error::operation_aborted && !ws.is_open()) return "Trying to work with closed connection";
    return io_text(ec);
}

// The answer to the upgrade request: its status when it refused, the limits it broke, or what
// went wrong on the way (a stalled answer runs into the stage's timeout: an IO error).
std::string handshake_text(const error_code& ec, const websocket::response_type& response, const Socket& ws) {
    if (ec == websocket::error::upgrade_declined) {
        const char* reason = http_reason_phrase(response.result_int());
        return "HTTP error: " + std::to_string(response.result_int()) + " " +
               (reason != nullptr ? reason : "<unknown status code>");
    }
    if (ec == http::error::header_limit || ec == http::error::body_limit || ec == http::error::buffer_overflow)
        return "Space limit exceeded: " + ec.message();
    return stream_text(ec, ws);
}

// Name resolution bounded by the stage timeout. getaddrinfo cannot be interrupted, so on timeout
// the caller moves on and the lookup finishes in the background, holding only its own state.
template <class Handler>
struct ResolveState {
    ResolveState(const asio::any_io_executor& strand, Handler h)
        : resolver(strand), timer(strand), handler(std::move(h)) {}

    void complete(error_code ec, tcp::resolver::results_type results) {
        if (!handler) return;
        timer.cancel();
        auto h = std::move(*handler);
        handler.reset();
        auto ex = asio::get_associated_executor(h, resolver.get_executor());
        asio::dispatch(ex, [h = std::move(h), ec, results = std::move(results)]() mutable {
            std::move(h)(ec, std::move(results));
        });
    }

    tcp::resolver resolver;
    asio::steady_timer timer;
    std::optional<Handler> handler;
};

asio::awaitable<std::tuple<error_code, tcp::resolver::results_type>> resolve_bounded(
    asio::any_io_executor strand, std::string host, std::string port, asio::steady_timer::duration timeout) {
    return asio::async_initiate<decltype(use_tuple), void(error_code, tcp::resolver::results_type)>(
        [](auto handler, asio::any_io_executor ex, std::string h, std::string p, asio::steady_timer::duration t) {
            using State = ResolveState<decltype(handler)>;
            auto state = std::make_shared<State>(ex, std::move(handler));
            state->timer.expires_after(t);
            state->timer.async_wait([state](error_code ec) {
                if (ec) return;
                state->resolver.cancel();
                state->complete(beast::error::timeout, {});
            });
            state->resolver.async_resolve(
                h, p, [state](error_code ec, tcp::resolver::results_type r) { state->complete(ec, std::move(r)); });
        },
        use_tuple, std::move(strand), std::move(host), std::move(port), timeout);
}

bool is_ip_literal(const std::string& host) {
    error_code ec;
    (void)asio::ip::make_address(host, ec);
    return !ec;
}

// Runs on the stream's strand. Returns the failure text, empty on success.
asio::awaitable<std::string> open_stream(std::shared_ptr<WsStream> s, WsUrl url, ConnectOptions options) {
    auto& ws = s->ws_;
    auto& tls = ws.next_layer().next_layer();
    auto& tcp_layer = beast::get_lowest_layer(ws);
    const auto stage_timeout = options.stage_timeout;
    // Whichever way this ends, no deadline of a stage outlives it.
    struct LiftDeadlines {
        TlsStream& tls;
        beast::tcp_stream& tcp;
        ~LiftDeadlines() {
            tls.expires_never();
            tcp.expires_never();
        }
    } lift{tls, tcp_layer};

    auto [resolve_ec, endpoints] = co_await resolve_bounded(s->strand_, url.host, url.port, stage_timeout);
    if (resolve_ec) co_return io_text(resolve_ec);
    if (endpoints.empty()) co_return "IO error: could not resolve to any address";

    // Tries the addresses in order; the error of the last one tried is reported.
    tcp_layer.expires_after(stage_timeout);
    auto [connect_ec, endpoint] = co_await tcp_layer.async_connect(endpoints, use_tuple);
    (void)endpoint;
    if (connect_ec) co_return io_text(connect_ec);

    // Trust the system store (SSL_CERT_FILE / SSL_CERT_DIR apply) and check the name we dialled.
    SSL* ssl = tls.native_handle();
    error_code ignored;
    s->tls_.set_default_verify_paths(ignored);
    SSL_set_verify(ssl, SSL_VERIFY_PEER, nullptr);
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    if (is_ip_literal(url.host)) {
        // SNI carries host names only.
        X509_VERIFY_PARAM_set1_ip_asc(param, url.host.c_str());
    } else {
        // SSL_set_tlsext_host_name, without the macro's C cast.
        SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, const_cast<char*>(url.host.c_str()));
        X509_VERIFY_PARAM_set1_host(param, url.host.c_str(), url.host.size());
    }
    tcp_layer.expires_never();
    tls.expires_after(stage_timeout);
    auto [tls_ec] = co_await tls.async_handshake(use_tuple);
    if (tls_ec) co_return tls_text(tls_ec, ssl);

    // One frame per message: Beast would otherwise split every message at its write buffer size.
    ws.auto_fragment(false);
    // Client frames are masked through this buffer; a larger one means fewer TLS records and
    // system calls for the multi-megabyte messages screenshots make.
    ws.write_buffer_bytes(std::size_t{64} * 1024);
    ws.read_message_max(ws_max_message_size);
    websocket::response_type response;
    tls.expires_after(stage_timeout);
    auto [ws_ec] = co_await ws.async_handshake(response, url.host_header, url.target, use_tuple);
    if (ws_ec) co_return handshake_text(ws_ec, response, ws);

    // From here on the WebSocket layer keeps its own timer, for closing only: an idle connection
    // is never cut, and a close handshake ends after close_timeout at the latest.
    tls.expires_never();
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = close_timeout;
    timeouts.idle_timeout = websocket::stream_base::none();
    timeouts.keep_alive_pings = false;
    ws.set_option(timeouts);
    // A Close frame of the peer is reported to the reader the moment it arrives.
    ws.control_callback([raw = s.get()](websocket::frame_type kind, beast::string_view) {
        if (kind == websocket::frame_type::close) raw->peer_closed();
    });
    co_return std::string{};
}

// Runs on the stream's strand. The mutex keeps at most one write outstanding, as Beast requires.
// A peer that stops reading fills the socket's buffers, and a write would then wait for it for
// ever, holding up whoever waits behind it (in window mode, the lock every pane's commands take).
// A write that the peer has taken no byte of for write_timeout ends the connection instead: the
// socket is closed, the write fails with "IO error: timed out" and the reader sees the end of the
// stream. A write the peer keeps taking, however slowly, goes on.
asio::awaitable<std::string> write_text(std::shared_ptr<WsStream> s, std::string text) {
    auto guard = co_await s->write_mutex_.lock();
    // After a close that had to be given up, as after any close.
    if (s->close_given_up_) co_return std::string("Trying to work with closed connection");
    s->ws_.text(true);
    s->writing_ = true;
    s->write_stalled_ = false;
    s->write_started_ = std::chrono::steady_clock::now();
    s->watch_write();
    auto [ec, written] = co_await s->ws_.async_write(asio::buffer(text), use_tuple);
    (void)written;
    s->writing_ = false;
    s->write_limit_.cancel();
    if (s->write_stalled_) co_return io_text(beast::error::timeout);
    if (ec) co_return stream_text(ec, s->ws_);
    co_return std::string{};
}

// Runs on the stream's strand. The Close frame carries no status code and no reason; Beast then
// waits for the peer's Close in answer, for close_timeout at most, whatever the peer sends. The
// outcome does not matter to the caller. A connection that is already closing is left to finish
// as it is.
asio::awaitable<void> close_stream(std::shared_ptr<WsStream> s) {
    auto guard = co_await s->write_mutex_.lock();
    if (!s->ws_.is_open() || s->close_given_up_) co_return;
    s->limit_close();
    auto [ec] = co_await s->ws_.async_close(websocket::close_reason{},
                                            asio::bind_cancellation_slot(s->close_cancel_.slot(), use_tuple));
    (void)ec;
}

// Runs on the stream's strand. The same close, awaited only until the Close frame is written (or
// the close failed before that); the handshake finishes in the background, keeping the stream.
asio::awaitable<void> write_close_frame(std::shared_ptr<WsStream> s) {
    auto guard = co_await s->write_mutex_.lock();
    if (!s->ws_.is_open() || s->close_given_up_) co_return;
    s->close_frame_out_ = false;
    s->limit_close();
    auto done = [s](error_code) {
        if (!s->close_frame_out_) s->close_frame_out();
    };
    s->ws_.async_close(websocket::close_reason{},
                       asio::bind_cancellation_slot(s->close_cancel_.slot(), std::move(done)));
    if (!s->close_frame_out_) {
        auto [ec] = co_await s->close_written_.async_wait(use_tuple);
        (void)ec;
    }
}

}  // namespace

WsSender::WsSender(std::shared_ptr<WsStream> stream) : stream_(std::move(stream)) {}
WsSender::~WsSender() = default;

asio::awaitable<Status> WsSender::send_text(std::string text) {
    // The write runs on the connection's strand whatever executor the caller is on.
    std::string failure =
        co_await asio::co_spawn(stream_->strand_, write_text(stream_, std::move(text)), asio::use_awaitable);
    if (!failure.empty()) co_return fail(std::move(failure));
    co_return ok_status();
}

asio::awaitable<void> WsSender::close() {
    co_await asio::co_spawn(stream_->strand_, close_stream(stream_), asio::use_awaitable);
}

asio::awaitable<void> WsSender::write_close() {
    co_await asio::co_spawn(stream_->strand_, write_close_frame(stream_), asio::use_awaitable);
}

WsReceiver::WsReceiver(std::shared_ptr<WsStream> stream) : stream_(std::move(stream)) {}
WsReceiver::~WsReceiver() = default;

asio::any_io_executor WsReceiver::executor() const { return stream_->strand_; }

asio::awaitable<WsMessage> WsReceiver::read() {
    // Pings are answered and pongs consumed inside Beast's read. Runs on the strand already.
    return asio::async_initiate<decltype(asio::use_awaitable), void(WsMessage)>(
        [s = stream_](auto handler) { s->start_read(std::move(handler)); }, asio::use_awaitable);
}

asio::awaitable<Result<WsConnection>> ws_connect(asio::any_io_executor executor, std::string url,
                                                 ConnectOptions options) {
    auto parsed = parse_ws_url(url);
    if (!parsed) co_return std::move(parsed).take_error();
    auto stream = std::make_shared<WsStream>(executor);
    std::string failure = co_await asio::co_spawn(
        stream->strand_, open_stream(stream, std::move(parsed).value(), options), asio::use_awaitable);
    if (!failure.empty()) co_return fail(std::move(failure));
    WsConnection connection;
    connection.id = ++last_connection_id;
    connection.sender = std::make_unique<WsSender>(stream);
    connection.receiver = std::make_unique<WsReceiver>(std::move(stream));
    co_return connection;
}

const char* http_reason_phrase(unsigned code) {
    switch (code) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 102: return "Processing";
        case 103: return "Early Hints";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "Non Authoritative Information";
        case 204: return "No Content";
        case 205: return "Reset Content";
        case 206: return "Partial Content";
        case 207: return "Multi-Status";
        case 208: return "Already Reported";
        case 226: return "IM Used";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 305: return "Use Proxy";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 418: return "I'm a teapot";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Entity";
        case 423: return "Locked";
        case 424: return "Failed Dependency";
        case 425: return "Too Early";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 506: return "Variant Also Negotiates";
        case 507: return "Insufficient Storage";
        case 508: return "Loop Detected";
        case 510: return "Not Extended";
        case 511: return "Network Authentication Required";
        default: return nullptr;
    }
}

}  // namespace harlox::net
