#include "noop_peer.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <initializer_list>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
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

namespace {

struct Pem {
    std::string cert;
    std::string key;
};

std::string bio_text(BIO* bio) {
    std::string out(static_cast<std::size_t>(BIO_ctrl_pending(bio)), '\0');
    if (!out.empty() && BIO_read(bio, out.data(), static_cast<int>(out.size())) <= 0) out.clear();
    return out;
}

void add_extension(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) throw std::runtime_error("X509V3_EXT_conf_nid failed");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A self-signed P-256 certificate for 127.0.0.1 that is its own trust anchor. Made fresh for each
// run, so nothing secret lives in the repository.
Pem make_certificate() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (!key) throw std::runtime_error("EVP_EC_gen failed");
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    const std::string_view cn = "harlox bench peer";
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.data()),
                               static_cast<int>(cn.size()), -1, 0);
    X509_set_issuer_name(cert, name);
    add_extension(cert, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert, NID_key_usage, "critical,digitalSignature,keyCertSign");
    add_extension(cert, NID_subject_alt_name, "IP:127.0.0.1");
    if (X509_sign(cert, key, EVP_sha256()) == 0) throw std::runtime_error("X509_sign failed");

    Pem pem;
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    pem.cert = bio_text(bio);
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    pem.key = bio_text(bio);
    BIO_free(bio);
    X509_free(cert);
    EVP_PKEY_free(key);
    return pem;
}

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
    PeerConnection(int fd, SSL_CTX* context) : ssl_(SSL_new(context)) {
        if (ssl_ == nullptr || SSL_set_fd(ssl_, fd) != 1) throw std::runtime_error("SSL_new failed");
    }
    ~PeerConnection() {
        if (ssl_ != nullptr) {
            (void)SSL_shutdown(ssl_);
            SSL_free(ssl_);
        }
    }
    PeerConnection(const PeerConnection&) = delete;
    PeerConnection& operator=(const PeerConnection&) = delete;

    // The TLS handshake and the WebSocket upgrade. False when the client does not get that far.
    bool open() {
        if (SSL_accept(ssl_) != 1) return false;
        std::string request;
        while (request.find("\r\n\r\n") == std::string::npos) {
            char chunk[1024];
            std::size_t n = 0;
            if (SSL_read_ex(ssl_, chunk, sizeof chunk, &n) != 1) return false;
            request.append(chunk, n);
        }
        std::string key;
        std::string lower = request;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (const auto at = lower.find("\r\nsec-websocket-key:"); at != std::string::npos) {
            auto begin = at + 20;
            const auto end = lower.find("\r\n", begin);
            while (begin < end && request[begin] == ' ') ++begin;
            key = request.substr(begin, end - begin);
            while (!key.empty() && key.back() == ' ') key.pop_back();
        }
        if (key.empty()) return false;
        // Sec-WebSocket-Accept: Base64 of the SHA-1 of the key and the protocol's GUID.
        const std::string seed = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int digest_size = 0;
        EVP_Digest(seed.data(), seed.size(), digest, &digest_size, EVP_sha1(), nullptr);
        unsigned char accept[64] = {};
        EVP_EncodeBlock(accept, digest, static_cast<int>(digest_size));
        return write(std::string("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                 "Sec-WebSocket-Accept: ") +
                     reinterpret_cast<const char*>(accept) + "\r\n\r\n");
    }

    // The next message of the client (its frames joined and unmasked); false at its Close or end.
    bool read_message(std::string& text) {
        text.clear();
        for (;;) {
            unsigned char head[2];
            if (!read_exact(head, 2)) return false;
            const unsigned opcode = head[0] & 0x0Fu;
            std::uint64_t length = head[1] & 0x7Fu;
            if (length >= 126) {
                unsigned char ext[8];
                const std::size_t bytes = length == 126 ? 2 : 8;
                if (!read_exact(ext, bytes)) return false;
                length = 0;
                for (std::size_t i = 0; i < bytes; ++i) length = (length << 8) | ext[i];
            }
            unsigned char mask[4] = {};
            if ((head[1] & 0x80u) != 0 && !read_exact(mask, 4)) return false;
            std::string payload(length, '\0');
            if (!read_exact(reinterpret_cast<unsigned char*>(payload.data()), payload.size())) return false;
            for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);
            if (opcode == 0x8) {
                (void)write(std::string("\x88\x00", 2));  // the Close answered, without a status
                return false;
            }
            if (opcode == 0x9) {  // ping: pong with the same data
                std::string pong = frame_header(0xA, payload.size());
                pong += payload;
                if (!write(pong)) return false;
                continue;
            }
            if (opcode == 0xA) continue;
            text += payload;
            if ((head[0] & 0x80u) != 0) return true;
        }
    }

    // One text message in one frame. Short pieces are joined with the frame header; long ones
    // (the image) are written as they are, never copied.
    bool send_text(std::initializer_list<std::string_view> pieces) {
        std::size_t size = 0;
        for (const auto piece : pieces) size += piece.size();
        std::string pending = frame_header(0x1, size);
        for (const auto piece : pieces) {
            if (piece.size() < 4096) {
                pending += piece;
                continue;
            }
            if (!write(pending) || !write(piece)) return false;
            pending.clear();
        }
        return write(pending);
    }

private:
    static std::string frame_header(unsigned opcode, std::size_t size) {
        std::string head;
        head += static_cast<char>(0x80u | opcode);
        if (size < 126) {
            head += static_cast<char>(size);
        } else if (size <= 0xFFFF) {
            head += static_cast<char>(126);
            head += static_cast<char>((size >> 8) & 0xFF);
            head += static_cast<char>(size & 0xFF);
        } else {
            head += static_cast<char>(127);
            for (int shift = 56; shift >= 0; shift -= 8) head += static_cast<char>((size >> shift) & 0xFF);
        }
        return head;
    }

    bool read_exact(unsigned char* out, std::size_t n) {
        while (n > 0) {
            std::size_t got = 0;
            if (SSL_read_ex(ssl_, out, n, &got) != 1) return false;
            out += got;
            n -= got;
        }
        return true;
    }

    bool write(std::string_view data) {
        std::size_t written = 0;
        return data.empty() || (SSL_write_ex(ssl_, data.data(), data.size(), &written) == 1 && written == data.size());
    }

    SSL* ssl_;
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
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), raw.data(), static_cast<int>(raw.size()));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

namespace {

// Makes the certificate, binds the listening socket, then forks: the child runs `serve` on the
// acceptor until it is killed (or the parent dies); the parent gets the port and the pid.
NoopPeer start_peer(const std::function<void(tcp::acceptor&, ssl::context&)>& serve) {
    NoopPeer peer;
    const Pem pem = make_certificate();
    char dir_template[] = "/tmp/harlox-bench-peer-XXXXXX";
    if (!::mkdtemp(dir_template)) throw std::runtime_error("mkdtemp failed");
    peer.dir = dir_template;
    peer.ca_file = peer.dir + "/peer.pem";
    std::ofstream(peer.ca_file) << pem.cert;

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
            tls.use_certificate_chain(asio::buffer(pem.cert));
            tls.use_private_key(asio::buffer(pem.key), ssl::context::pem);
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
