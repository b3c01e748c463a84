// The WebSocket client's TLS layer (OpenSSL reading ahead on the socket itself) against a TLS
// server that cuts the byte stream as a test says: messages whatever their records, reading and
// writing at once, and the ways a connection fails before, during and after the handshakes.

#include "net/ws_client.hpp"
#include "support/emulator_process.hpp"
#include "support/tls_server.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace asio = boost::asio;
using harlox::Result;
using harlox::net::WsConnection;
using harlox::net::WsMessage;
using harlox::test::ServerConnection;
using harlox::test::TlsTestServer;
using namespace std::chrono_literals;

namespace {

class TlsLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 3; ++i) threads_.emplace_back([this] { io_.run(); });
    }
    void TearDown() override {
        work_.reset();
        io_.stop();
        for (auto& t : threads_) t.join();
    }

    template <class T>
    T await_on(asio::any_io_executor executor, asio::awaitable<T> op) {
        auto promise = std::make_shared<std::promise<T>>();
        auto future = promise->get_future();
        asio::co_spawn(executor, harlox::test::fulfil(promise, std::move(op)), asio::detached);
        if (future.wait_for(40s) != std::future_status::ready)
            throw std::runtime_error("the operation did not complete in time");
        return future.get();
    }

    Result<WsConnection> connect(const TlsTestServer& server, harlox::net::ConnectOptions options = {}) {
        ::setenv("SSL_CERT_FILE", server.ca_file().c_str(), 1);
        return await_on(io_.get_executor(), harlox::net::ws_connect(io_.get_executor(), server.url(), options));
    }

    WsMessage read(WsConnection& c) { return await_on(c.receiver->executor(), c.receiver->read()); }

    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
    std::vector<std::thread> threads_;
};

// Bytes that show where they were: a misplaced or lost piece changes the text.
std::string patterned_text(std::size_t size) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>('!' + (i * 7 + i / 4096) % 90);
    return out;
}

std::string random_bytes(std::size_t size) {
    std::mt19937_64 random(42);
    std::string out(size, '\0');
    for (auto& c : out) c = static_cast<char>(random());
    return out;
}

TEST_F(TlsLayerTest, MessagesArriveWholeHoweverTheirRecordsAreCut) {
    const std::string text = patterned_text(5 * 1024 * 1024 + 3);
    const std::string binary = random_bytes(3 * 1024 * 1024);
    TlsTestServer server([&](int fd, SSL_CTX* context) {
        ServerConnection peer(fd, context);
        if (!peer.accept_websocket()) return;
        // Records of every size around the 16 KiB record limit and the read-ahead, with pauses,
        // so that reads find whole records, pieces of one, and nothing yet.
        const std::string first = ServerConnection::frame(true, text);
        const std::size_t sizes[] = {1, 7, 100, 16383, 16384, 16385, 70000, 262144, 262145, 300000};
        std::size_t at = 0;
        for (std::size_t i = 0; at < first.size(); ++i) {
            const std::size_t n = std::min(sizes[i % std::size(sizes)], first.size() - at);
            if (!peer.write(std::string_view(first).substr(at, n))) return;
            at += n;
            if (i % 4 == 3) std::this_thread::sleep_for(1ms);
        }
        // Then one message in one write, and a small one right behind it.
        if (!peer.write(ServerConnection::frame(false, binary) + ServerConnection::frame(true, "done"))) return;
        std::string ignored;
        (void)peer.read_message(ignored);  // until the client goes
    });
    auto c = connect(server);
    ASSERT_TRUE(c.ok()) << c.error();

    const WsMessage m1 = read(*c);
    EXPECT_EQ(m1.kind, WsMessage::Kind::text);
    EXPECT_EQ(m1.payload.size(), text.size());
    EXPECT_TRUE(m1.payload == text) << "the text arrived changed";
    const WsMessage m2 = read(*c);
    EXPECT_EQ(m2.kind, WsMessage::Kind::binary);
    EXPECT_TRUE(m2.payload == binary) << "the binary message arrived changed";
    const WsMessage m3 = read(*c);
    EXPECT_EQ(m3.payload, "done");
}

TEST_F(TlsLayerTest, ReadingAndWritingGoOnAtOnce) {
    // Both sides send 6 MiB before the server reads anything: the client's write has to wait for
    // room while its reader drains the server's message on the same TLS connection.
    const std::string from_server = patterned_text(6 * 1024 * 1024);
    const std::string from_client = patterned_text(6 * 1024 * 1024 + 1);
    std::promise<std::string> received;
    TlsTestServer server([&](int fd, SSL_CTX* context) {
        ServerConnection peer(fd, context);
        if (!peer.accept_websocket()) return;
        if (!peer.write(ServerConnection::frame(true, from_server))) return;
        std::string text;
        received.set_value(peer.read_message(text) ? text : std::string("(nothing)"));
        (void)peer.read_message(text);
    });
    auto c = connect(server);
    ASSERT_TRUE(c.ok()) << c.error();

    auto sent = std::async(std::launch::async,
                           [&] { return await_on(io_.get_executor(), c->sender->send_text(from_client)).ok(); });
    const WsMessage m = read(*c);
    EXPECT_TRUE(m.payload == from_server);
    EXPECT_TRUE(sent.get());
    auto got = received.get_future();
    ASSERT_EQ(got.wait_for(20s), std::future_status::ready);
    EXPECT_TRUE(got.get() == from_client);
}

TEST_F(TlsLayerTest, AStalledTlsHandshakeTimesOutAsAnIoError) {
    TlsTestServer server([](int fd, SSL_CTX*) {
        char byte;
        while (::recv(fd, &byte, 1, 0) > 0) {}  // says nothing until the client goes
    });
    harlox::net::ConnectOptions options;
    options.stage_timeout = 1s;
    const auto started = std::chrono::steady_clock::now();
    const auto c = connect(server, options);
    ASSERT_FALSE(c.ok());
    EXPECT_EQ(c.error(), "IO error: timed out");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST_F(TlsLayerTest, AConnectionThatEndsDuringTheTlsHandshakeIsATlsError) {
    TlsTestServer server([](int fd, SSL_CTX*) {
        char hello[512];
        (void)::recv(fd, hello, sizeof hello, 0);  // the ClientHello, then the end
    });
    const auto c = connect(server);
    ASSERT_FALSE(c.ok());
    EXPECT_EQ(c.error(), "TLS error: stream truncated");
}

TEST_F(TlsLayerTest, AConnectionCutInsideAMessageEndsReading) {
    // The TCP connection ends in the middle of a frame, once without and once after close_notify.
    for (const bool clean : {false, true}) {
        std::promise<void> cut;
        TlsTestServer server([&](int fd, SSL_CTX* context) {
            ServerConnection peer(fd, context);
            if (!peer.accept_websocket()) return;
            const std::string frame = ServerConnection::frame(true, patterned_text(1 << 20));
            (void)peer.write(std::string_view(frame).substr(0, frame.size() / 2));
            if (clean) peer.shutdown_tls();
            ::shutdown(fd, SHUT_RDWR);
            cut.set_value();
        });
        auto c = connect(server);
        ASSERT_TRUE(c.ok()) << c.error();
        const WsMessage m = read(*c);
        EXPECT_EQ(m.kind, WsMessage::Kind::ended) << (clean ? "after close_notify" : "without close_notify");
        EXPECT_TRUE(m.payload.empty());
        cut.get_future().wait();
    }
}

}  // namespace
