#pragma once
// TLS client stream: OpenSSL working straight on a non-blocking socket, for the WebSocket client
// (private to net/).
//
// Why not asio::ssl::stream: it moves every TLS record through a memory BIO pair of one record's
// size, so a multi-megabyte message costs one read completion (and a pass through the scheduler)
// per 16 KiB record. Here OpenSSL reads the socket itself, ahead into a large buffer, and one read
// operation decrypts as many records as have arrived into the caller's buffer: a 4 MiB screenshot
// reply takes a few dozen completions instead of hundreds, and one copy fewer.
//
// The errors are those asio::ssl::stream gives, so that everything above reports failures as it
// always has: OpenSSL's errors in asio's SSL category, the socket's own errors in the system
// category, asio::error::eof after the peer's close_notify, asio::ssl::error::stream_truncated
// when the connection ends without one, and beast::error::timeout once a deadline has passed.
//
// All operations must run on the stream's executor (a strand); at most one read, one write and
// one handshake or shutdown may be outstanding at a time, as with any Asio stream.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/compose.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <openssl/ssl.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace harlox::net {

class TlsStream {
public:
    using executor_type = boost::asio::any_io_executor;
    using next_layer_type = boost::beast::tcp_stream;
    using error_code = boost::system::error_code;

    // How far OpenSSL reads ahead of what it has decrypted: many records per system call.
    static constexpr std::size_t read_ahead_bytes = std::size_t{256} * 1024;
    // One read decrypts at most this much before it completes, even when more has come: the
    // other connections on the same worker get their turn between the reads of a long message.
    static constexpr std::size_t read_turn_bytes = std::size_t{1} << 20;
    // Writes of several small buffers (a WebSocket frame header and its payload) are gathered up
    // to this size into one write, so that they leave as one TLS record instead of two.
    static constexpr std::size_t gather_bytes = std::size_t{64} * 1024;

    // `executor` should be a strand; every handler of the stream runs there.
    TlsStream(const executor_type& executor, SSL_CTX* context);
    ~TlsStream();
    TlsStream(const TlsStream&) = delete;
    TlsStream& operator=(const TlsStream&) = delete;

    executor_type get_executor() noexcept { return tcp_.get_executor(); }
    next_layer_type& next_layer() noexcept { return tcp_; }
    const next_layer_type& next_layer() const noexcept { return tcp_; }
    SSL* native_handle() noexcept { return ssl_; }

    // When the socket last took bytes to send: as far as the kernel shows it, the last time the
    // peer made room by reading. Read on the stream's executor.
    std::chrono::steady_clock::time_point last_sent() const noexcept { return socket_state_->last_sent; }

    // A deadline for the operations that follow: when it passes, the socket is closed and what
    // is outstanding fails with beast::error::timeout. expires_never() lifts it.
    void expires_after(std::chrono::steady_clock::duration after);
    void expires_never();

    // The client side of the TLS handshake, on the connected socket. void(error_code)
    template <class Token>
    auto async_handshake(Token&& token) {
        return boost::asio::async_compose<Token, void(error_code)>(Op<HandshakeCall>(this, {}), token, tcp_.socket());
    }

    // Sends close_notify and waits for the peer's (or for the end of the connection), as
    // asio::ssl::stream::async_shutdown does. void(error_code)
    template <class Token>
    auto async_shutdown(Token&& token) {
        return boost::asio::async_compose<Token, void(error_code)>(Op<ShutdownCall>(this, {}), token, tcp_.socket());
    }

    // What can be decrypted now, up to the size of `buffers` (and read_turn_bytes); waits only
    // while nothing has arrived. void(error_code, std::size_t)
    template <class MutableBuffers, class Token>
    auto async_read_some(const MutableBuffers& buffers, Token&& token) {
        return boost::asio::async_compose<Token, void(error_code, std::size_t)>(
            Op<ReadCall<MutableBuffers>>(this, ReadCall<MutableBuffers>(buffers)), token, tcp_.socket());
    }

    // void(error_code, std::size_t)
    template <class ConstBuffers, class Token>
    auto async_write_some(const ConstBuffers& buffers, Token&& token) {
        return boost::asio::async_compose<Token, void(error_code, std::size_t)>(
            Op<WriteCall<ConstBuffers>>(this, WriteCall<ConstBuffers>(buffers)), token, tcp_.socket());
    }

    // The socket's own state, read by the BIO of the stream (tls_stream.cpp).
    struct SocketState {
        int fd = -1;
        int error = 0;     // errno of the last failed system call, 0 if none
        bool eof = false;  // the peer ended its side of the connection
        // When a send last took any bytes.
        std::chrono::steady_clock::time_point last_sent{};
    };

private:
    // What one attempt of an OpenSSL call came to.
    enum class Step {
        done,        // finished (with `n` bytes for reads and writes)
        want_read,   // call again once the socket is readable
        want_write,  // call again once the socket is writable
        failed,      // finished with an error
    };
    enum class Phase { start, waiting, posted };

    bool socket_ready(error_code& ec);
    // One attempt each, non-blocking.
    Step try_handshake(error_code& ec);
    Step try_shutdown(error_code& ec);
    Step try_read(void* data, std::size_t size, std::size_t& n, error_code& ec);
    Step try_write(const void* data, std::size_t size, std::size_t& n, error_code& ec);
    // The error of a failed OpenSSL call, mapped as asio::ssl::stream maps it.
    error_code failure(int result);
    // The error with which a wait for the socket ended.
    error_code wait_failure(const error_code& ec) const;
    void disarm_deadline();

    // Waits until the socket can go on with `step`, then calls `self` again.
    template <class Self>
    void wait(Step step, Self& self) {
        tcp_.socket().async_wait(
            step == Step::want_read ? boost::asio::socket_base::wait_read : boost::asio::socket_base::wait_write,
            std::move(self));
    }

    // The skeleton of the four operations. One non-blocking attempt of the OpenSSL call now; while
    // it wants the socket, a wait and another attempt; an operation that finishes without having
    // waited completes through a post, never inside its own initiation. `Call` is the call:
    //   Step operator()(TlsStream&, error_code&)   one attempt
    //   std::size_t bytes                          what it moved (reads and writes only)
    //   void finished(TlsStream&)                  when the operation ends, if it needs to know
    template <class Call>
    struct Op {
        Op(TlsStream* s, Call c) : stream(s), call(std::move(c)) {}
        TlsStream* stream;
        Call call;
        Phase phase = Phase::start;
        error_code result;

        template <class Self>
        void operator()(Self& self, error_code ec = {}) {
            if (phase == Phase::posted) return complete(self);
            if (phase == Phase::waiting && ec) {
                result = stream->wait_failure(ec);
                if constexpr (requires { call.bytes; }) call.bytes = 0;
                ended();
                return complete(self);
            }
            const Step step = call(*stream, result);
            if (step == Step::want_read || step == Step::want_write) {
                phase = Phase::waiting;
                return stream->wait(step, self);
            }
            ended();
            if (phase == Phase::start) {
                phase = Phase::posted;
                return boost::asio::post(std::move(self));
            }
            complete(self);
        }

        void ended() {
            if constexpr (requires { call.finished(*stream); }) call.finished(*stream);
        }

        template <class Self>
        void complete(Self& self) {
            if constexpr (requires { call.bytes; }) self.complete(result, call.bytes);
            else self.complete(result);
        }
    };

    struct HandshakeCall {
        Step operator()(TlsStream& s, error_code& ec) { return s.try_handshake(ec); }
    };

    // A deadline set for the shutdown ends with it.
    struct ShutdownCall {
        Step operator()(TlsStream& s, error_code& ec) { return s.try_shutdown(ec); }
        void finished(TlsStream& s) { s.disarm_deadline(); }
    };

    template <class MutableBuffers>
    struct ReadCall {
        explicit ReadCall(const MutableBuffers& b) : buffers(b) {}
        MutableBuffers buffers;
        std::size_t bytes = 0;

        // Fills the buffers record by record; wants the socket only while nothing at all has come.
        Step operator()(TlsStream& s, error_code& ec) {
            Step step = Step::done;
            for (const auto piece : boost::beast::buffers_range_ref(buffers)) {
                auto* data = static_cast<unsigned char*>(piece.data());
                std::size_t left = piece.size();
                while (left > 0 && bytes < read_turn_bytes) {
                    std::size_t n = 0;
                    step = s.try_read(data, left, n, ec);
                    if (step != Step::done) break;
                    data += n;
                    left -= n;
                    bytes += n;
                }
                if (step != Step::done) break;
            }
            if (step != Step::done && bytes > 0) {
                // What arrived goes up first; a failure shows again on the next read.
                step = Step::done;
                ec = {};
            }
            return step;
        }
    };

    template <class ConstBuffers>
    struct WriteCall {
        explicit WriteCall(const ConstBuffers& b) : buffers(b) {}
        ConstBuffers buffers;
        std::size_t bytes = 0;

        // The first buffer as it is, or, when it is small and more follow, as many bytes of the
        // sequence as fit the gathering buffer. A retry after a wait offers the same bytes again,
        // as OpenSSL requires.
        Step operator()(TlsStream& s, error_code& ec) {
            const void* data = nullptr;
            std::size_t size = 0;
            std::size_t count = 0;
            for (const auto piece : boost::beast::buffers_range_ref(buffers)) {
                if (piece.size() == 0) continue;
                if (count++ == 0) {
                    data = piece.data();
                    size = piece.size();
                    if (size >= gather_bytes) break;
                    continue;
                }
                if (count == 2) {
                    s.gathered_.assign(static_cast<const unsigned char*>(data),
                                       static_cast<const unsigned char*>(data) + size);
                }
                const std::size_t take = std::min(piece.size(), gather_bytes - s.gathered_.size());
                const auto* p = static_cast<const unsigned char*>(piece.data());
                s.gathered_.insert(s.gathered_.end(), p, p + take);
                if (s.gathered_.size() == gather_bytes) break;
            }
            if (count >= 2) {
                data = s.gathered_.data();
                size = s.gathered_.size();
            }
            if (size == 0) return Step::done;
            return s.try_write(data, size, bytes, ec);
        }
    };

    // Shared with the deadline's handler, which may run after the stream is gone.
    struct Deadline {
        explicit Deadline(const executor_type& executor) : timer(executor) {}
        boost::asio::steady_timer timer;
        std::uint64_t generation = 0;
        bool passed = false;
    };

    next_layer_type tcp_;
    SSL* ssl_ = nullptr;
    std::unique_ptr<SocketState> socket_state_;
    error_code read_failure_;  // a read that failed keeps failing the same way
    std::vector<unsigned char> gathered_;
    std::shared_ptr<Deadline> deadline_;
};

}  // namespace harlox::net
