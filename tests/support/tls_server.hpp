#pragma once
// A TLS server on 127.0.0.1 for tests of the client's TLS layer, on blocking OpenSSL: it accepts
// one connection and runs the test's script on it, on a thread of its own. Where the endpoint
// emulator speaks through Node's TLS stack as a whole, this one lets a test cut the byte stream
// at any point: records of any size, pauses between them, a connection that ends in the middle of
// a frame or never says a word. Its certificate is self-signed for 127.0.0.1 and made fresh;
// ca_file() is what SSL_CERT_FILE must name.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace harlox::test {

// The server's side of one accepted connection.
class ServerConnection {
public:
    ServerConnection(int fd, SSL_CTX* context) : fd_(fd), ssl_(SSL_new(context)) {
        if (ssl_ == nullptr || SSL_set_fd(ssl_, fd) != 1) throw std::runtime_error("SSL_new failed");
    }
    ~ServerConnection() { SSL_free(ssl_); }
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;

    int fd() const { return fd_; }

    // The TLS handshake and the answer to the WebSocket upgrade. False if the client gave up.
    bool accept_websocket() {
        if (SSL_accept(ssl_) != 1) return false;
        std::string request;
        while (request.find("\r\n\r\n") == std::string::npos) {
            char chunk[1024];
            std::size_t n = 0;
            if (SSL_read_ex(ssl_, chunk, sizeof chunk, &n) != 1) return false;
            request.append(chunk, n);
        }
        std::string lower = request;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const auto at = lower.find("\r\nsec-websocket-key:");
        if (at == std::string::npos) return false;
        auto begin = at + 20;
        const auto end = lower.find("\r\n", begin);
        while (begin < end && request[begin] == ' ') ++begin;
        const std::string seed = request.substr(begin, end - begin) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        EVP_Digest(seed.data(), seed.size(), digest, &size, EVP_sha1(), nullptr);
        unsigned char accept[64] = {};
        EVP_EncodeBlock(accept, digest, static_cast<int>(size));
        return write(std::string("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                 "Sec-WebSocket-Accept: ") +
                     reinterpret_cast<const char*>(accept) + "\r\n\r\n");
    }

    // One unfragmented, unmasked frame: its header and payload, as bytes to be written.
    static std::string frame(bool text, std::string_view payload) {
        std::string out;
        out += static_cast<char>(text ? 0x81 : 0x82);
        const std::size_t size = payload.size();
        if (size < 126) {
            out += static_cast<char>(size);
        } else if (size <= 0xFFFF) {
            out += static_cast<char>(126);
            out += static_cast<char>((size >> 8) & 0xFF);
            out += static_cast<char>(size & 0xFF);
        } else {
            out += static_cast<char>(127);
            for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((size >> shift) & 0xFF);
        }
        out += payload;
        return out;
    }

    // Writes the bytes in one SSL_write each (one TLS record per 16 KiB at most).
    bool write(std::string_view bytes) {
        std::size_t written = 0;
        return bytes.empty() || (SSL_write_ex(ssl_, bytes.data(), bytes.size(), &written) == 1 && written == bytes.size());
    }

    // The next message of the client, its frames joined and unmasked; false at its Close or end.
    bool read_message(std::string& text) {
        text.clear();
        for (;;) {
            unsigned char head[2];
            if (!read_exact(head, 2)) return false;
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
            if ((head[0] & 0x0Fu) == 0x8) return false;
            text += payload;
            if ((head[0] & 0x80u) != 0) return true;
        }
    }

    // Sends close_notify (a clean end of the TLS stream).
    void shutdown_tls() { (void)SSL_shutdown(ssl_); }

private:
    bool read_exact(unsigned char* out, std::size_t n) {
        while (n > 0) {
            std::size_t got = 0;
            if (SSL_read_ex(ssl_, out, n, &got) != 1) return false;
            out += got;
            n -= got;
        }
        return true;
    }

    int fd_;
    SSL* ssl_;
};

class TlsTestServer {
public:
    // Runs on the first connection accepted, with the accepted socket and the server's context.
    using Script = std::function<void(int fd, SSL_CTX* context)>;

    explicit TlsTestServer(Script script) {
        make_certificate();
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener_, 4) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
            throw std::runtime_error("the test server cannot listen");
        }
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this, script = std::move(script)] {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            script(fd, context_);
            ::close(fd);
        });
    }

    ~TlsTestServer() {
        ::shutdown(listener_, SHUT_RDWR);  // ends an accept that still waits
        thread_.join();
        ::close(listener_);
        SSL_CTX_free(context_);
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    TlsTestServer(const TlsTestServer&) = delete;
    TlsTestServer& operator=(const TlsTestServer&) = delete;

    const std::string& ca_file() const { return ca_file_; }
    std::string url() const { return "wss://127.0.0.1:" + std::to_string(port_) + "/v1/browser?token=t"; }

private:
    static void add_extension(X509* cert, int nid, const char* value) {
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        if (ext == nullptr) throw std::runtime_error("X509V3_EXT_conf_nid failed");
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }

    void make_certificate() {
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* cert = X509_new();
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("harlox test"), -1, -1, 0);
        X509_set_issuer_name(cert, name);
        add_extension(cert, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(cert, NID_key_usage, "critical,digitalSignature,keyCertSign");
        add_extension(cert, NID_subject_alt_name, "IP:127.0.0.1");
        if (X509_sign(cert, key, EVP_sha256()) == 0) throw std::runtime_error("X509_sign failed");

        char dir[] = "/tmp/harlox-tls-test-XXXXXX";
        if (::mkdtemp(dir) == nullptr) throw std::runtime_error("mkdtemp failed");
        dir_ = dir;
        ca_file_ = dir_ + "/ca.pem";
        if (FILE* f = std::fopen(ca_file_.c_str(), "w")) {
            PEM_write_X509(f, cert);
            std::fclose(f);
        }
        context_ = SSL_CTX_new(TLS_server_method());
        if (context_ == nullptr || SSL_CTX_use_certificate(context_, cert) != 1 || SSL_CTX_use_PrivateKey(context_, key) != 1) {
            throw std::runtime_error("the test server's TLS context");
        }
        X509_free(cert);
        EVP_PKEY_free(key);
    }

    int listener_ = -1;
    unsigned port_ = 0;
    SSL_CTX* context_ = nullptr;
    std::string dir_;
    std::string ca_file_;
    std::thread thread_;
};

}  // namespace harlox::test
