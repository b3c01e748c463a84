#pragma once
// The server's side of a TLS WebSocket on blocking OpenSSL, for the tests' TLS server and the
// benchmarks' peers: a fresh self-signed certificate for 127.0.0.1, the TLS accept and the answer
// to the WebSocket upgrade, and frames read and written with SSL_read/SSL_write on the socket
// itself, so that the caller decides where every record begins and ends.

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace harlox::test {

// A self-signed P-256 certificate for 127.0.0.1 that is its own trust anchor. Made fresh for each
// run, so nothing secret lives in the repository.
class SelfSignedCertificate {
public:
    explicit SelfSignedCertificate(std::string_view common_name) : key_(EVP_EC_gen("P-256")), cert_(X509_new()) {
        if (key_ == nullptr || cert_ == nullptr) {
            release();
            throw std::runtime_error("EVP_EC_gen failed");
        }
        X509_set_version(cert_, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert_), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert_), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert_), 86400);
        X509_set_pubkey(cert_, key_);
        X509_NAME* name = X509_get_subject_name(cert_);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name.data()),
                                   static_cast<int>(common_name.size()), -1, 0);
        X509_set_issuer_name(cert_, name);
        try {
            add_extension(NID_basic_constraints, "critical,CA:TRUE");
            add_extension(NID_key_usage, "critical,digitalSignature,keyCertSign");
            add_extension(NID_subject_alt_name, "IP:127.0.0.1");
            if (X509_sign(cert_, key_, EVP_sha256()) == 0) throw std::runtime_error("X509_sign failed");
        } catch (...) {
            release();
            throw;
        }
    }
    ~SelfSignedCertificate() { release(); }
    SelfSignedCertificate(const SelfSignedCertificate&) = delete;
    SelfSignedCertificate& operator=(const SelfSignedCertificate&) = delete;

    // The certificate in PEM, what a client's SSL_CERT_FILE names.
    std::string cert_pem() const {
        return to_pem([this](BIO* bio) { return PEM_write_bio_X509(bio, cert_); });
    }
    // The private key in PEM (PKCS #8, not encrypted).
    std::string key_pem() const {
        return to_pem(
            [this](BIO* bio) { return PEM_write_bio_PrivateKey(bio, key_, nullptr, nullptr, 0, nullptr, nullptr); });
    }
    // A new server context that presents this certificate; the caller frees it (SSL_CTX_free).
    SSL_CTX* server_context() const {
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        if (context == nullptr || SSL_CTX_use_certificate(context, cert_) != 1 ||
            SSL_CTX_use_PrivateKey(context, key_) != 1) {
            SSL_CTX_free(context);
            throw std::runtime_error("the test server's TLS context");
        }
        return context;
    }

private:
    void add_extension(int nid, const char* value) {
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, cert_, cert_, nullptr, nullptr, 0);
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        if (ext == nullptr) throw std::runtime_error("X509V3_EXT_conf_nid failed");
        X509_add_ext(cert_, ext, -1);
        X509_EXTENSION_free(ext);
    }

    template <class Write>
    static std::string to_pem(Write write) {
        BIO* bio = BIO_new(BIO_s_mem());
        if (bio == nullptr) throw std::runtime_error("BIO_new failed");
        std::string out;
        if (write(bio) == 1) {
            out.resize(static_cast<std::size_t>(BIO_ctrl_pending(bio)));
            if (!out.empty() && BIO_read(bio, out.data(), static_cast<int>(out.size())) <= 0) out.clear();
        }
        BIO_free(bio);
        if (out.empty()) throw std::runtime_error("PEM_write_bio failed");
        return out;
    }

    void release() {
        X509_free(cert_);
        EVP_PKEY_free(key_);
        cert_ = nullptr;
        key_ = nullptr;
    }

    EVP_PKEY* key_;
    X509* cert_;
};

// The server's side of one accepted connection. Owns the SSL object, not the socket.
class ServerConnection {
public:
    ServerConnection(int fd, SSL_CTX* context) : fd_(fd), ssl_(SSL_new(context)) {
        if (ssl_ == nullptr || SSL_set_fd(ssl_, fd) != 1) {
            SSL_free(ssl_);
            throw std::runtime_error("SSL_new failed");
        }
    }
    ~ServerConnection() { SSL_free(ssl_); }
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;

    int fd() const { return fd_; }

    // The TLS handshake and the answer to the WebSocket upgrade. False if the client gave up or
    // sent no Sec-WebSocket-Key.
    bool accept_websocket() {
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

    // The header of one final, unmasked frame of `size` bytes.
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

    // One unfragmented, unmasked frame: its header and payload, as bytes to be written.
    static std::string frame(bool text, std::string_view payload) {
        std::string out = frame_header(text ? 0x1u : 0x2u, payload.size());
        out += payload;
        return out;
    }

    // Writes the bytes in one SSL_write each (one TLS record per 16 KiB at most).
    bool write(std::string_view bytes) {
        std::size_t written = 0;
        return bytes.empty() ||
               (SSL_write_ex(ssl_, bytes.data(), bytes.size(), &written) == 1 && written == bytes.size());
    }

    struct Frame {
        bool fin = false;
        unsigned opcode = 0;
        std::string payload;  // unmasked
    };

    // The next frame of the client, whatever its opcode. False when the stream ends first.
    bool read_frame(Frame& frame) {
        unsigned char head[2];
        if (!read_exact(head, 2)) return false;
        frame.fin = (head[0] & 0x80u) != 0;
        frame.opcode = head[0] & 0x0Fu;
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
        frame.payload.assign(length, '\0');
        if (!read_exact(reinterpret_cast<unsigned char*>(frame.payload.data()), frame.payload.size())) return false;
        for (std::size_t i = 0; i < frame.payload.size(); ++i) {
            frame.payload[i] = static_cast<char>(frame.payload[i] ^ mask[i % 4]);
        }
        return true;
    }

    // The next message of the client, its frames joined and unmasked; false at its Close or end.
    bool read_message(std::string& text) {
        text.clear();
        Frame frame;
        for (;;) {
            if (!read_frame(frame)) return false;
            if (frame.opcode == 0x8) return false;
            text += frame.payload;
            if (frame.fin) return true;
        }
    }

    // Sends close_notify (a clean end of the TLS stream).
    void shutdown_tls() { (void)SSL_shutdown(ssl_); }

    // From now on reads take at most this many bytes a second (0: as fast as they come), as a slow
    // peer does: what is not read yet waits in the buffers, and the client's writes wait for room.
    void pace_reads(std::size_t bytes_per_second) {
        read_rate_ = bytes_per_second;
        paced_bytes_ = 0;
        paced_since_ = std::chrono::steady_clock::now();
    }

private:
    bool read_exact(unsigned char* out, std::size_t n) {
        while (n > 0) {
            std::size_t got = 0;
            const std::size_t ask = read_rate_ == 0 ? n : std::min(n, read_rate_ / 16);
            if (SSL_read_ex(ssl_, out, ask, &got) != 1) return false;
            out += got;
            n -= got;
            if (read_rate_ != 0) {
                // Sleeps until the bytes read so far are due at the rate.
                paced_bytes_ += got;
                std::this_thread::sleep_until(paced_since_ +
                                              std::chrono::microseconds(paced_bytes_ * 1000000 / read_rate_));
            }
        }
        return true;
    }

    int fd_;
    SSL* ssl_;
    std::size_t read_rate_ = 0;
    std::size_t paced_bytes_ = 0;
    std::chrono::steady_clock::time_point paced_since_;
};

}  // namespace harlox::test
