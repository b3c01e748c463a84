// A peer that stops reading, against the endpoint emulator: the client's writes fill the socket's
// buffers and then must not wait for the peer for ever. The write that cannot go out fails after
// write_timeout with "IO error: timed out", the connection ends (the reader sees the end), and
// every later write fails at once. A peer that reads slowly is no stalled peer: a write it keeps
// taking goes out whole however long it takes.

#include "net/ws_client.hpp"
#include "support/emulator_fixture.hpp"
#include "support/tls_server.hpp"

#include <boost/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <thread>

namespace {

using harlox::Status;
using harlox::net::WsConnection;
using harlox::net::WsMessage;
using harlox::test::int_of;
using namespace std::chrono_literals;

class WsStallTest : public harlox::test::EmulatorTest {
protected:
    WsConnection connect_ok() {
        auto result = await(harlox::net::ws_connect(io_.get_executor(), emulator_->url()));
        if (!result) throw std::runtime_error("connect failed: " + result.error());
        return std::move(result).value();
    }
    Status send(WsConnection& c, std::string text) { return await(c.sender->send_text(std::move(text))); }
    WsMessage read(WsConnection& c) { return await_on(c.receiver->executor(), c.receiver->read()); }
};

TEST_F(WsStallTest, AWriteThePeerNeverTakesFailsAfterTheWriteTimeoutAndEndsTheConnection) {
    auto c = connect_ok();
    const auto conn = int_of(emulator_->next_connection(), "conn");
    // The reader waits, as the connection's reader task always does.
    auto reading = std::async(std::launch::async, [&] { return read(c); });
    emulator_->command({{"cmd", "mute"}, {"conn", conn}});

    // Megabyte messages fill the kernel's buffers on both sides within a few dozen writes.
    const std::string big =
        R"({"id":1,"method":"Input.insertText","params":{"text":")" + std::string(1 << 20, 'x') + R"("}})";
    std::optional<std::string> failure;
    std::chrono::steady_clock::duration failed_write{};
    for (int i = 0; i < 200 && !failure; ++i) {
        const auto started = std::chrono::steady_clock::now();
        const Status st = send(c, big);
        if (!st.ok()) {
            failure = st.error();
            failed_write = std::chrono::steady_clock::now() - started;
        }
    }
    ASSERT_TRUE(failure.has_value()) << "200 MiB went into a socket nobody reads";
    EXPECT_EQ(*failure, "IO error: timed out");
    EXPECT_GE(failed_write, harlox::net::write_timeout - 500ms);
    EXPECT_LT(failed_write, harlox::net::write_timeout + 5s);

    // The connection is over: the reader ends, and a later write fails at once.
    ASSERT_EQ(reading.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(reading.get().kind, WsMessage::Kind::ended);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(send(c, R"({"id":2,"method":"Page.reload","params":{}})").ok());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
}

TEST_F(WsStallTest, AWriteThePeerKeepsTakingHasNoTimeLimit) {
    // The peer reads about 1 MiB a second: 24 MiB take well over write_timeout to go out.
    const std::string big =
        R"({"id":1,"method":"Input.insertText","params":{"text":")" + std::string(24 << 20, 'x') + R"("}})";
    std::promise<std::string> received;
    harlox::test::TlsTestServer server([&](int fd, SSL_CTX* context) {
        harlox::test::ServerConnection peer(fd, context);
        if (!peer.accept_websocket()) return;
        peer.pace_reads(1 << 20);
        std::string text;
        received.set_value(peer.read_message(text) ? text : std::string("(nothing)"));
        peer.pace_reads(0);
        (void)peer.read_message(text);  // until the client goes
    });
    ::setenv("SSL_CERT_FILE", server.ca_file().c_str(), 1);
    auto connected = await(harlox::net::ws_connect(io_.get_executor(), server.url()));
    ASSERT_TRUE(connected.ok()) << connected.error();
    WsConnection c = std::move(connected).value();

    const auto started = std::chrono::steady_clock::now();
    const Status st = send(c, big);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(st.ok()) << st.error();
    EXPECT_GT(took, harlox::net::write_timeout) << "the write never waited for the peer that long";
    auto got = received.get_future();
    ASSERT_EQ(got.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(got.get() == big) << "the message arrived changed";
}

TEST_F(WsStallTest, AWriteThatWentOutLeavesNoTimeLimitBehind) {
    // The limit belongs to the write in flight: an idle connection, after a large write and past
    // write_timeout, still carries messages both ways.
    auto c = connect_ok();
    const auto conn = int_of(emulator_->next_connection(), "conn");
    ASSERT_TRUE(send(c, std::string(4 << 20, 'y')).ok());
    emulator_->wait_event("message", conn);
    std::this_thread::sleep_for(harlox::net::write_timeout + 1s);
    ASSERT_TRUE(send(c, R"({"id":3,"method":"Page.enable","params":{}})").ok());
    const WsMessage reply = read(c);
    EXPECT_EQ(reply.kind, WsMessage::Kind::text);
    EXPECT_EQ(reply.payload, R"({"id":3,"result":{}})");
}

}  // namespace
