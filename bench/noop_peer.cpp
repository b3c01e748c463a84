#include "noop_peer.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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

void serve_connection(tcp::socket socket, ssl::context& tls, const std::string& image) {
    try {
        beast::websocket::stream<beast::ssl_stream<tcp::socket>> ws(std::move(socket), tls);
        ws.next_layer().handshake(ssl::stream_base::server);
        ws.read_message_max(64u * 1024u * 1024u);
        ws.accept();
        ws.text(true);
        beast::flat_buffer buffer;
        std::string reply;
        for (;;) {
            buffer.clear();
            ws.read(buffer);
            const std::string_view text(static_cast<const char*>(buffer.data().data()), buffer.size());
            std::string_view id;
            std::string_view method;
            if (!command_head(text, id, method)) continue;
            reply.assign("{\"id\":").append(id);
            if (method == "Page.captureScreenshot") {
                reply.append(",\"result\":{\"data\":\"").append(image).append("\"}}");
            } else if (method == "Runtime.evaluate") {
                reply.append(R"(,"result":{"result":{"type":"string","value":"about:blank"}}})");
            } else {
                reply.append(R"(,"result":{}})");
            }
            ws.write(asio::buffer(reply));
        }
    } catch (const std::exception&) {
        // The client went away: this connection is done.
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
    const std::string image = random_base64(screenshot_base64);
    return start_peer([&image](tcp::acceptor& acceptor, ssl::context& tls) {
        accept_forever(acceptor, [&](tcp::socket socket) { serve_connection(std::move(socket), tls, image); });
    });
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
