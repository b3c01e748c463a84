#pragma once
// A TLS server on 127.0.0.1 for tests of the client's TLS layer, on blocking OpenSSL: it accepts
// one connection and runs the test's script on it, on a thread of its own. Where the endpoint
// emulator speaks through Node's TLS stack as a whole, this one lets a test cut the byte stream
// at any point: records of any size, pauses between them, a connection that ends in the middle of
// a frame or never says a word. Its certificate is self-signed for 127.0.0.1 and made fresh;
// ca_file() is what SSL_CERT_FILE must name.

#include "support/tls_peer.hpp"

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

namespace harlox::test {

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
    void make_certificate() {
        const SelfSignedCertificate certificate("harlox test");
        char dir[] = "/tmp/harlox-tls-test-XXXXXX";
        if (::mkdtemp(dir) == nullptr) throw std::runtime_error("mkdtemp failed");
        dir_ = dir;
        ca_file_ = dir_ + "/ca.pem";
        std::ofstream(ca_file_) << certificate.cert_pem();
        context_ = certificate.server_context();
    }

    int listener_ = -1;
    unsigned port_ = 0;
    SSL_CTX* context_ = nullptr;
    std::string dir_;
    std::string ca_file_;
    std::thread thread_;
};

}  // namespace harlox::test
