#include "noop_peer.hpp"

#include "support/tls_peer.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

namespace harlox::bench {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using harlox::test::SelfSignedCertificate;
using harlox::test::ServerConnection;

namespace {

// The decimal id and the method of one of our CDP commands ({"id":N,"method":"M","params":..}:
// our writer sorts keys, so both come first).
bool command_head(std::string_view text, std::string_view& id, std::string_view& method) {
    const auto i = text.find("\"id\":");
    if (i == std::string_view::npos) return false;
    auto j = i + 5;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
    id = text.substr(i + 5, j - (i + 5));
    const auto m = text.find("\"method\":\"");
    if (m == std::string_view::npos) return false;
    const auto end = text.find('"', m + 10);
    if (end == std::string_view::npos) return false;
    method = text.substr(m + 10, end - (m + 10));
    return !id.empty();
}

// The no-op peer's side of one connection, on blocking OpenSSL and a WebSocket server of a few
// lines rather than Beast: a reply leaves with SSL_write straight from text that is already there
// (the image is never copied per reply), so that the peer's cost per reply is as small as it can
// be and the figures measure the client. Ends when the client closes or goes away.
class PeerConnection {
public:
    PeerConnection(int fd, SSL_CTX* context) : connection_(fd, context) {}
    ~PeerConnection() { connection_.shutdown_tls(); }
    PeerConnection(const PeerConnection&) = delete;
    PeerConnection& operator=(const PeerConnection&) = delete;

    // The TLS handshake and the WebSocket upgrade. False when the client does not get that far.
    bool open() { return connection_.accept_websocket(); }

    // The next message of the client (its frames joined and unmasked); false at its Close or end.
    bool read_message(std::string& text) {
        text.clear();
        for (;;) {
            if (!connection_.read_frame(frame_)) return false;
            if (frame_.opcode == 0x8) {
                (void)connection_.write(std::string("\x88\x00", 2));  // the Close answered, without a status
                return false;
            }
            if (frame_.opcode == 0x9) {  // ping: pong with the same data
                std::string pong = ServerConnection::frame_header(0xA, frame_.payload.size());
                pong += frame_.payload;
                if (!connection_.write(pong)) return false;
                continue;
            }
            if (frame_.opcode == 0xA) continue;
            text += frame_.payload;
            if (frame_.fin) return true;
        }
    }

    // One text message in one frame. Short pieces are joined with the frame header; long ones
    // (the image) are written as they are, never copied.
    bool send_text(std::initializer_list<std::string_view> pieces) {
        std::size_t size = 0;
        for (const auto piece : pieces) size += piece.size();
        std::string pending = ServerConnection::frame_header(0x1, size);
        for (const auto piece : pieces) {
            if (piece.size() < 4096) {
                pending += piece;
                continue;
            }
            if (!connection_.write(pending) || !connection_.write(piece)) return false;
            pending.clear();
        }
        return connection_.write(pending);
    }

private:
    ServerConnection connection_;
    ServerConnection::Frame frame_;
};

void serve_connection(tcp::socket socket, ssl::context& tls, const std::string& image) {
    try {
        PeerConnection connection(socket.native_handle(), tls.native_handle());
        if (!connection.open()) return;
        std::string text;
        while (connection.read_message(text)) {
            std::string_view id;
            std::string_view method;
            if (!command_head(text, id, method)) continue;
            const std::string head = "{\"id\":" + std::string(id);
            bool sent = false;
            if (method == "Page.captureScreenshot") {
                sent = connection.send_text({head, R"(,"result":{"data":")", image, R"("}})"});
            } else if (method == "Runtime.evaluate") {
                sent = connection.send_text({head, R"(,"result":{"result":{"type":"string","value":"about:blank"}}})"});
            } else {
                sent = connection.send_text({head, R"(,"result":{}})"});
            }
            if (!sent) return;
        }
    } catch (const std::exception&) {
        // This connection is done.
    }
}

}  // namespace

std::string random_base64(std::size_t n) {
    std::vector<unsigned char> raw(n / 4 * 3);
    if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1) throw std::runtime_error("RAND_bytes failed");
    std::string out(n + 1, '\0');
    const int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), raw.data(), static_cast<int>(raw.size()));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

namespace {

// Makes the certificate, binds the listening socket, then forks: the child runs `serve` on the
// acceptor until it is killed (or the parent dies); the parent gets the port and the pid.
NoopPeer start_peer(const std::function<void(tcp::acceptor&, ssl::context&)>& serve) {
    NoopPeer peer;
    const SelfSignedCertificate certificate("harlox bench peer");
    const std::string cert_pem = certificate.cert_pem();
    const std::string key_pem = certificate.key_pem();
    char dir_template[] = "/tmp/harlox-bench-peer-XXXXXX";
    if (!::mkdtemp(dir_template)) throw std::runtime_error("mkdtemp failed");
    peer.dir = dir_template;
    peer.ca_file = peer.dir + "/peer.pem";
    std::ofstream(peer.ca_file) << cert_pem;

    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    peer.port = acceptor.local_endpoint().port();

    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the benchmark
        try {
            io.notify_fork(asio::execution_context::fork_child);
            ssl::context tls(ssl::context::tls_server);
            tls.use_certificate_chain(asio::buffer(cert_pem));
            tls.use_private_key(asio::buffer(key_pem), ssl::context::pem);
            serve(acceptor, tls);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bench peer: %s\n", e.what());
        }
        ::_exit(1);
    }
    peer.pid = pid;
    return peer;  // the parent's copy of the acceptor closes here; the child keeps listening
}

// Accepts connections for ever, each served on a thread of its own.
template <class Serve>
[[noreturn]] void accept_forever(tcp::acceptor& acceptor, Serve serve) {
    for (;;) {
        tcp::socket socket(acceptor.get_executor());
        acceptor.accept(socket);
        socket.set_option(tcp::no_delay(true));
        std::thread(serve, std::move(socket)).detach();
    }
}

void stream_frames(tcp::socket socket, ssl::context& tls, const std::string& frame, unsigned fps) {
    try {
        beast::websocket::stream<beast::ssl_stream<tcp::socket>> ws(std::move(socket), tls);
        ws.next_layer().handshake(ssl::stream_base::server);
        ws.accept();
        ws.binary(true);
        // One WebSocket frame per screencast frame (Beast would otherwise cut it into 4 KiB pieces).
        ws.auto_fragment(false);
        const auto period = std::chrono::nanoseconds(1'000'000'000LL / fps);
        auto next = std::chrono::steady_clock::now();
        for (;;) {
            ws.write(asio::buffer(frame));
            next += period;
            std::this_thread::sleep_until(next);
        }
    } catch (const std::exception&) {
        // The client went away: this connection is done.
    }
}

}  // namespace

NoopPeer start_noop_peer(std::size_t screenshot_base64) {
    std::string image = random_base64(screenshot_base64);
    NoopPeer peer = start_peer([&image](tcp::acceptor& acceptor, ssl::context& tls) {
        accept_forever(acceptor, [&](tcp::socket socket) { serve_connection(std::move(socket), tls, image); });
    });
    peer.image = std::move(image);
    return peer;
}

NoopPeer start_frame_peer(std::string frame, unsigned fps) {
    if (fps == 0) throw std::invalid_argument("fps must be positive");
    return start_peer([&frame, fps](tcp::acceptor& acceptor, ssl::context& tls) {
        accept_forever(acceptor, [&](tcp::socket socket) { stream_frames(std::move(socket), tls, frame, fps); });
    });
}

std::string make_screencast_frame(std::size_t image_bytes, unsigned width, unsigned height) {
    std::string frame(16 + image_bytes, '\0');
    frame[12] = static_cast<char>(width & 0xFF);
    frame[13] = static_cast<char>((width >> 8) & 0xFF);
    frame[14] = static_cast<char>(height & 0xFF);
    frame[15] = static_cast<char>((height >> 8) & 0xFF);
    if (image_bytes > 0 &&
        RAND_bytes(reinterpret_cast<unsigned char*>(frame.data() + 16), static_cast<int>(image_bytes)) != 1) {
        throw std::runtime_error("RAND_bytes failed");
    }
    return frame;
}

void use_noop_peer(const NoopPeer& peer) {
    const std::string host = "127.0.0.1:" + std::to_string(peer.port);
    ::setenv("HARLOX_BROWSER_HOST", host.c_str(), 1);
    ::setenv("SSL_CERT_FILE", peer.ca_file.c_str(), 1);
    ::setenv("HARLOX_API_KEY", "bench", 1);
    ::unsetenv("HARLOX_BROWSER");
    ::unsetenv("HARLOX_STEALTH");
}

void stop_noop_peer(NoopPeer& peer) {
    if (peer.pid > 0) {
        ::kill(peer.pid, SIGKILL);
        ::waitpid(peer.pid, nullptr, 0);
        peer.pid = -1;
    }
    if (!peer.dir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(peer.dir, ignored);
        peer.dir.clear();
    }
}

}  // namespace harlox::bench
