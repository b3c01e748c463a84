#include "net/tls_stream.hpp"

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/core/error.hpp>

#include <openssl/bio.h>
#include <openssl/err.h>

#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <new>

namespace harlox::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
using boost::system::error_code;

namespace {

// The BIO under OpenSSL: plain recv and send on the non-blocking socket. Send never raises
// SIGPIPE (a dropped peer is an error of the write, not the end of the process), and the socket's
// own errors and its end are kept for the error mapping.
TlsStream::SocketState& state_of(BIO* bio) { return *static_cast<TlsStream::SocketState*>(BIO_get_data(bio)); }

int socket_read(BIO* bio, char* data, std::size_t size, std::size_t* read) {
    auto& state = state_of(bio);
    BIO_clear_retry_flags(bio);
    for (;;) {
        const ssize_t n = ::recv(state.fd, data, size, 0);
        if (n > 0) {
            *read = static_cast<std::size_t>(n);
            return 1;
        }
        if (n == 0) {
            state.eof = true;
            return 0;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            BIO_set_retry_read(bio);
        } else {
            state.error = errno;
        }
        return 0;
    }
}

int socket_write(BIO* bio, const char* data, std::size_t size, std::size_t* written) {
    auto& state = state_of(bio);
    BIO_clear_retry_flags(bio);
    for (;;) {
        const ssize_t n = ::send(state.fd, data, size, MSG_NOSIGNAL);
        if (n >= 0) {
            *written = static_cast<std::size_t>(n);
            if (n > 0) state.last_sent = std::chrono::steady_clock::now();
            return 1;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            BIO_set_retry_write(bio);
        } else {
            state.error = errno;
        }
        return 0;
    }
}

long socket_ctrl(BIO* bio, int command, long, void*) {
    switch (command) {
        case BIO_CTRL_FLUSH: return 1;  // nothing is buffered here
        case BIO_CTRL_EOF: return state_of(bio).eof ? 1 : 0;
        default: return 0;
    }
}

int socket_create(BIO* bio) {
    BIO_set_init(bio, 1);
    return 1;
}

const BIO_METHOD* socket_method() {
    static BIO_METHOD* const method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "harlox socket");
        if (m == nullptr) throw std::bad_alloc();
        BIO_meth_set_read_ex(m, socket_read);
        BIO_meth_set_write_ex(m, socket_write);
        BIO_meth_set_ctrl(m, socket_ctrl);
        BIO_meth_set_create(m, socket_create);
        return m;
    }();
    return method;
}

}  // namespace

TlsStream::TlsStream(const executor_type& executor, SSL_CTX* context)
    : tcp_(executor), socket_state_(std::make_unique<SocketState>()), deadline_(std::make_shared<Deadline>(executor)) {
    ssl_ = SSL_new(context);
    BIO* bio = BIO_new(socket_method());
    if (ssl_ == nullptr || bio == nullptr) {
        BIO_free(bio);
        SSL_free(ssl_);
        throw std::bad_alloc();
    }
    BIO_set_data(bio, socket_state_.get());
    SSL_set_bio(ssl_, bio, bio);  // one reference, for both directions
    // Writes may end after any whole record and be offered again from a moved buffer, as the
    // WebSocket layer's writes are.
    SSL_set_mode(ssl_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_set_read_ahead(ssl_, 1);
    SSL_set_default_read_buffer_len(ssl_, read_ahead_bytes);
}

TlsStream::~TlsStream() {
    deadline_->timer.cancel();
    SSL_free(ssl_);  // and its BIO
}

void TlsStream::expires_after(std::chrono::steady_clock::duration after) {
    const std::shared_ptr<Deadline> deadline = deadline_;
    deadline->passed = false;
    const std::uint64_t generation = ++deadline->generation;
    deadline->timer.expires_after(after);
    // The stream outlives an armed deadline: every operation it bounds holds the stream, and the
    // deadline is lifted (a new generation) before the last of them ends.
    deadline->timer.async_wait([deadline, generation, this](const error_code& ec) {
        if (ec || deadline->generation != generation) return;
        deadline->passed = true;
        error_code ignored;
        tcp_.socket().close(ignored);  // what waits on it fails now
    });
}

void TlsStream::expires_never() { disarm_deadline(); }

void TlsStream::disarm_deadline() {
    ++deadline_->generation;
    deadline_->passed = false;
    deadline_->timer.cancel();
}

error_code TlsStream::wait_failure(const error_code& ec) const {
    if (deadline_->passed) return beast::error::timeout;
    return ec;
}

// Every attempt starts here: the socket must still be the one OpenSSL was given (after a close,
// its descriptor may already belong to another file). The first attempt hands OpenSSL the socket.
bool TlsStream::socket_ready(error_code& ec) {
    if (!tcp_.socket().is_open()) {
        ec = deadline_->passed ? error_code(beast::error::timeout) : error_code(asio::error::bad_descriptor);
        return false;
    }
    if (socket_state_->fd < 0) {
        tcp_.socket().non_blocking(true, ec);
        if (ec) return false;
        socket_state_->fd = tcp_.socket().native_handle();
    }
    socket_state_->error = 0;
    // OpenSSL's errors must not carry over into this call. Clearing walks the whole queue, a
    // look at it does not; a read of several MB makes hundreds of attempts, with nothing queued.
    if (ERR_peek_error() != 0) ERR_clear_error();
    return true;
}

TlsStream::Step TlsStream::try_handshake(error_code& ec) {
    if (!socket_ready(ec)) return Step::failed;
    const int result = SSL_connect(ssl_);
    if (result == 1) return Step::done;
    const int code = SSL_get_error(ssl_, result);
    if (code == SSL_ERROR_WANT_READ) return Step::want_read;
    if (code == SSL_ERROR_WANT_WRITE) return Step::want_write;
    ec = code == SSL_ERROR_ZERO_RETURN ? error_code(asio::error::eof) : failure(code);
    return Step::failed;
}

TlsStream::Step TlsStream::try_shutdown(error_code& ec) {
    if (!socket_ready(ec)) return Step::failed;
    // The first call sends close_notify, the second waits for the peer's, as Asio does it.
    int result = SSL_shutdown(ssl_);
    if (result == 0) result = SSL_shutdown(ssl_);
    if (result == 1) return Step::done;
    const int code = SSL_get_error(ssl_, result);
    if (code == SSL_ERROR_WANT_READ) return Step::want_read;
    if (code == SSL_ERROR_WANT_WRITE) return Step::want_write;
    ec = code == SSL_ERROR_ZERO_RETURN ? error_code(asio::error::eof) : failure(code);
    return Step::failed;
}

TlsStream::Step TlsStream::try_read(void* data, std::size_t size, std::size_t& n, error_code& ec) {
    if (read_failure_) {
        ec = read_failure_;
        return Step::failed;
    }
    if (!socket_ready(ec)) return Step::failed;
    if (SSL_read_ex(ssl_, data, size, &n) == 1) return Step::done;
    const int code = SSL_get_error(ssl_, 0);
    if (code == SSL_ERROR_WANT_READ) return Step::want_read;
    if (code == SSL_ERROR_WANT_WRITE) return Step::want_write;
    ec = code == SSL_ERROR_ZERO_RETURN ? error_code(asio::error::eof) : failure(code);
    read_failure_ = ec;
    return Step::failed;
}

TlsStream::Step TlsStream::try_write(const void* data, std::size_t size, std::size_t& n, error_code& ec) {
    if (!socket_ready(ec)) return Step::failed;
    if (SSL_write_ex(ssl_, data, size, &n) == 1) return Step::done;
    const int code = SSL_get_error(ssl_, 0);
    if (code == SSL_ERROR_WANT_READ) return Step::want_read;
    if (code == SSL_ERROR_WANT_WRITE) return Step::want_write;
    ec = code == SSL_ERROR_ZERO_RETURN ? error_code(asio::error::eof) : failure(code);
    return Step::failed;
}

error_code TlsStream::failure(int code) {
    const unsigned long first = ERR_peek_error();
    // An alert or another protocol failure of OpenSSL's own comes first, as it would through
    // Asio's stream (which hands OpenSSL the bytes before it sees the end of the socket).
    if (code == SSL_ERROR_SSL && first != 0 && ERR_GET_REASON(first) != SSL_R_UNEXPECTED_EOF_WHILE_READING) {
        return {static_cast<int>(first), asio::error::get_ssl_category()};
    }
    if (socket_state_->error != 0) return {socket_state_->error, boost::system::system_category()};
    if (socket_state_->eof) {
        // The peer ended the connection: cleanly only after its close_notify.
        if ((SSL_get_shutdown(ssl_) & SSL_RECEIVED_SHUTDOWN) != 0) return asio::error::eof;
        return asio::ssl::error::stream_truncated;
    }
    if (first != 0) return {static_cast<int>(first), asio::error::get_ssl_category()};
    if (code == SSL_ERROR_SYSCALL) return asio::ssl::error::unspecified_system_error;
    return asio::ssl::error::unexpected_result;
}

}  // namespace harlox::net
