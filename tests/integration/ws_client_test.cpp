// The TLS WebSocket client against the endpoint emulator (tests/support/emulator.mjs), a real
// TLS WebSocket server with a test CA: handshakes, messages both ways, the ways a connection
// ends, and the error texts of each failing stage.

#include "net/ws_client.hpp"
#include "support/emulator_fixture.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifndef HARLOX_TEST_SUPPORT_DIR
#error "HARLOX_TEST_SUPPORT_DIR must point at tests/support"
#endif

namespace asio = boost::asio;
namespace json = boost::json;
using harlox::Result;
using harlox::Status;
using harlox::net::WsConnection;
using harlox::net::WsMessage;
using harlox::test::base64_encode;
using harlox::test::bool_of;
using harlox::test::Emulator;
using harlox::test::int_of;
using harlox::test::text_of;
using namespace std::chrono_literals;

namespace {

// ---------------------------------------------------------------------------------------------
// Fixture: one trusted emulator for the suite, an io_context with a few threads per test.

class WsClientTest : public harlox::test::EmulatorTest {
protected:
    Result<WsConnection> connect(const std::string& url) {
        return await(harlox::net::ws_connect(io_.get_executor(), url));
    }

    WsConnection connect_ok(const std::string& url) {
        auto result = connect(url);
        if (!result) throw std::runtime_error("connect failed: " + result.error());
        return std::move(result).value();
    }

    Status send(WsConnection& c, std::string text) { return await(c.sender->send_text(std::move(text))); }

    WsMessage read(WsConnection& c) { return await_on(c.receiver->executor(), c.receiver->read()); }
};

const char* kind_name(WsMessage::Kind kind) {
    switch (kind) {
        case WsMessage::Kind::text: return "text";
        case WsMessage::Kind::binary: return "binary";
        case WsMessage::Kind::close: return "close";
        case WsMessage::Kind::ended: return "ended";
    }
    return "?";
}

bool starts_with(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

// ---------------------------------------------------------------------------------------------

std::int64_t conn_id(const json::object& event) { return int_of(event, "conn"); }

TEST_F(WsClientTest, SendsATextFrameAndReadsTheScriptedReply) {
    emulator_->configure(json::parse(R"({"methods":{"Page.enable":{"result":{"frameId":"F1"}}}})"));
    auto c = connect_ok(emulator_->url());
    const auto accepted = emulator_->next_connection();
    // The path and query arrive exactly as the URL gives them.
    EXPECT_EQ(text_of(accepted, "url"), "/v1/browser?token=t&browser=chrome-h&stealth=2");
    const auto conn = conn_id(accepted);

    const std::string command = R"({"id":1,"method":"Page.enable","params":{}})";
    const Status sent = send(c, command);
    ASSERT_TRUE(sent.ok()) << sent.error();
    const auto message = emulator_->wait_event("message", conn);
    EXPECT_FALSE(bool_of(message, "binary"));
    EXPECT_EQ(text_of(message, "data"), command);

    const WsMessage reply = read(c);
    EXPECT_EQ(reply.kind, WsMessage::Kind::text) << kind_name(reply.kind);
    EXPECT_EQ(reply.payload, R"({"id":1,"result":{"frameId":"F1"}})");
}

TEST_F(WsClientTest, VerifiesAHostNameAndTriesEachResolvedAddress) {
    // "localhost" is checked against the certificate's DNS name (with SNI). It may resolve to ::1
    // first, where nothing listens: the client must go on to 127.0.0.1.
    auto c = connect_ok(emulator_->url("localhost"));
    const auto conn = conn_id(emulator_->next_connection());
    ASSERT_TRUE(send(c, "hello").ok());
    EXPECT_EQ(text_of(emulator_->wait_event("message", conn), "data"), "hello");
}

TEST_F(WsClientTest, ReadsBinaryMessagesByteForByte) {
    auto c = connect_ok(emulator_->url());
    const auto conn = conn_id(emulator_->next_connection());
    std::string bytes(16, '\0');
    bytes[12] = '\x80';
    bytes[14] = '\x38';
    bytes += "\xFF\xD8\xFF\xE0 not UTF-8 \xC3\x28";
    emulator_->command({{"cmd", "send"}, {"conn", conn}, {"binary", base64_encode(bytes)}});
    const WsMessage m = read(c);
    EXPECT_EQ(m.kind, WsMessage::Kind::binary) << kind_name(m.kind);
    EXPECT_EQ(m.payload, bytes);

    // A text message right after it is told apart.
    emulator_->command({{"cmd", "send"}, {"conn", conn}, {"text", "{\"method\":\"Page.loadEventFired\"}"}});
    const WsMessage t = read(c);
    EXPECT_EQ(t.kind, WsMessage::Kind::text) << kind_name(t.kind);
    EXPECT_EQ(t.payload, "{\"method\":\"Page.loadEventFired\"}");
}

TEST_F(WsClientTest, ThePeersCloseFrameEndsReadingWithClose) {
    auto c = connect_ok(emulator_->url());
    const auto conn = conn_id(emulator_->next_connection());
    emulator_->command({{"cmd", "close"}, {"conn", conn}, {"code", 1000}});
    const WsMessage m = read(c);
    EXPECT_EQ(m.kind, WsMessage::Kind::close) << kind_name(m.kind);
    EXPECT_TRUE(m.payload.empty());
    // The client answered the Close, so the emulator saw a clean close.
    EXPECT_EQ(int_of(emulator_->wait_event("closed", conn), "code"), 1000);
}

TEST_F(WsClientTest, ADroppedSocketEndsReading) {
    auto c = connect_ok(emulator_->url());
    const auto conn = conn_id(emulator_->next_connection());
    emulator_->command({{"cmd", "drop"}, {"conn", conn}});
    const WsMessage m = read(c);
    EXPECT_EQ(m.kind, WsMessage::Kind::ended) << kind_name(m.kind);
    // Reading again after the end keeps reporting the end.
    EXPECT_EQ(read(c).kind, WsMessage::Kind::ended);
}

TEST_F(WsClientTest, MessagesAlreadyReceivedAreReadBeforeTheEnd) {
    emulator_->configure(
        json::parse(R"({"onConnect":[{"send":"first"},{"sendBinary":"AAEC"},{"send":"last"},{"close":1000}]})"));
    auto c = connect_ok(emulator_->url());
    const auto conn = conn_id(emulator_->next_connection());
    const WsMessage a = read(c);
    const WsMessage b = read(c);
    const WsMessage d = read(c);
    const WsMessage e = read(c);
    EXPECT_EQ(a.payload, "first");
    EXPECT_EQ(b.kind, WsMessage::Kind::binary) << kind_name(b.kind);
    EXPECT_EQ(b.payload, std::string("\x00\x01\x02", 3));
    EXPECT_EQ(d.payload, "last");
    EXPECT_EQ(e.kind, WsMessage::Kind::close) << kind_name(e.kind);
    EXPECT_EQ(int_of(emulator_->wait_event("closed", conn), "code"), 1000);
}

TEST_F(WsClientTest, ARefusedUpgradeReportsTheStatusAndItsReasonPhrase) {
    struct Case {
        int status;
        std::string target;
        std::string text;
    };
    const Case cases[] = {
        {401, "/v1/browser?token=bad&browser=chrome-h&stealth=2", "HTTP error: 401 Unauthorized"},
        {403, "/v1/browser?token=t", "HTTP error: 403 Forbidden"},
        {429, "/v1/browser?token=t", "HTTP error: 429 Too Many Requests"},
        {499, "/v1/browser?token=t", "HTTP error: 499 <unknown status code>"},
        {503, "/v1/browser?token=t", "HTTP error: 503 Service Unavailable"},
        // Any other path is not the endpoint.
        {0, "/v2/elsewhere", "HTTP error: 404 Not Found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.status != 0) emulator_->configure(json::object{{"upgrade", json::object{{"status", c.status}}}});
        else emulator_->configure(json::object{});
        const auto result = connect(emulator_->url("127.0.0.1", c.target));
        ASSERT_FALSE(result.ok()) << c.text;
        EXPECT_EQ(result.error(), c.text);
        // The emulator saw the request, with its path and query, and refused it.
        const auto refused =
            emulator_->wait_for([](const json::object& e) { return text_of(e, "event") == "refused"; });
        EXPECT_EQ(text_of(refused, "url"), c.target);
        EXPECT_EQ(int_of(refused, "status"), c.status != 0 ? c.status : 404);
    }
}

TEST_F(WsClientTest, ACertificateOutsideTheTrustStoreIsATlsError) {
    Emulator untrusted(true);
    ::setenv("SSL_CERT_FILE", untrusted.ca_file().c_str(), 1);
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        const auto result = connect(untrusted.url(host));
        ASSERT_FALSE(result.ok()) << host;
        EXPECT_TRUE(starts_with(result.error(), "TLS error: ")) << result.error();
        EXPECT_NE(result.error().find("certificate verify failed"), std::string::npos) << result.error();
    }
}

TEST_F(WsClientTest, ACertificateForAnotherNameIsATlsError) {
    // Needs a second name for 127.0.0.1 that the certificate does not carry; many machines map
    // their own host name there.
    char name[256] = {};
    ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
    asio::io_context tmp;
    asio::ip::tcp::resolver resolver(tmp);
    boost::system::error_code ec;
    const auto results = resolver.resolve(name, "443", ec);
    bool loopback = false;
    for (const auto& entry : results)
        loopback = loopback || entry.endpoint().address() == asio::ip::make_address("127.0.0.1");
    if (ec || !loopback || std::string(name) == "localhost")
        GTEST_SKIP() << "the host name " << name << " does not resolve to 127.0.0.1 here";

    const auto result = connect(emulator_->url(name));
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(starts_with(result.error(), "TLS error: ")) << result.error();
    EXPECT_NE(result.error().find("hostname mismatch"), std::string::npos) << result.error();
}

TEST_F(WsClientTest, TheEmulatorsCertificateIsRejectedWithoutItsCa) {
    // The same server the other tests trust, with the system store only: no check is relaxed.
    ::unsetenv("SSL_CERT_FILE");
    const auto result = connect(emulator_->url());
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(starts_with(result.error(), "TLS error: ")) << result.error();
}

TEST_F(WsClientTest, AClosedPortIsAnIoErrorWithTheSystemsText) {
    // Take a free port and give it back, so nothing listens there.
    unsigned short port = 0;
    {
        asio::io_context tmp;
        asio::ip::tcp::acceptor acceptor(tmp, {asio::ip::make_address("127.0.0.1"), 0});
        port = acceptor.local_endpoint().port();
    }
    const auto result = connect("wss://127.0.0.1:" + std::to_string(port) + "/v1/browser?token=t");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "IO error: Connection refused");
}

TEST_F(WsClientTest, AnUnresolvableHostIsAnIoError) {
    const auto result = connect("wss://nonexistent.invalid/v1/browser?token=t");
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(starts_with(result.error(), "IO error: ")) << result.error();
}

TEST_F(WsClientTest, AUrlItCannotUseIsAUrlError) {
    for (const std::string url : {"https://127.0.0.1/v1/browser", "ws://127.0.0.1/v1/browser", "wss://:443/x",
                                  "wss://127.0.0.1:0/x", "wss://127.0.0.1:99999/x", "wss://[::1/x"}) {
        const auto result = connect(url);
        ASSERT_FALSE(result.ok()) << url;
        EXPECT_TRUE(starts_with(result.error(), "URL error: ")) << url << " -> " << result.error();
    }
}

TEST_F(WsClientTest, CarriesAMegabyteTextMessageBothWays) {
    auto c = connect_ok(emulator_->url());
    const auto conn = conn_id(emulator_->next_connection());
    std::string big;
    big.reserve(1 << 20);
    while (big.size() < (1u << 20)) big += "0123456789abcdefghijklmnopqrstuvwxyz\xC3\xA9";

    ASSERT_TRUE(send(c, big).ok());
    const auto received = emulator_->wait_event("message", conn);
    const std::string got = text_of(received, "data");
    EXPECT_EQ(got.size(), big.size());
    EXPECT_TRUE(got == big);

    const std::string answer = "[\"" + std::string(1 << 20, 'x') + "\"]";
    emulator_->command({{"cmd", "send"}, {"conn", conn}, {"text", answer}});
    const WsMessage m = read(c);
    EXPECT_EQ(m.kind, WsMessage::Kind::text) << kind_name(m.kind);
    EXPECT_EQ(m.payload.size(), answer.size());
    EXPECT_TRUE(m.payload == answer);
}

TEST_F(WsClientTest, WritesFromManyThreadsArriveWholeAndInOrderPerSender) {
    auto c = connect_ok(emulator_->url());
    const auto conn = conn_id(emulator_->next_connection());
    constexpr int senders = 4;
    constexpr int per_sender = 40;
    std::vector<std::future<void>> done;
    for (int s = 0; s < senders; ++s) {
        done.push_back(std::async(std::launch::async, [&, s] {
            for (int i = 0; i < per_sender; ++i) {
                // Sizeable frames, so writes would interleave if they were not serialized.
                std::string text =
                    std::to_string(s) + ":" + std::to_string(i) + ":" + std::string(20000, char('a' + s));
                const Status st = send(c, std::move(text));
                EXPECT_TRUE(st.ok()) << st.error();
            }
        }));
    }
    for (auto& d : done) d.get();

    std::vector<int> next(senders, 0);
    for (int n = 0; n < senders * per_sender; ++n) {
        const auto m = emulator_->wait_event("message", conn);
        const std::string data = text_of(m, "data");
        const auto first = data.find(':');
        const auto second = data.find(':', first + 1);
        ASSERT_NE(second, std::string::npos) << data.substr(0, 40);
        const int s = std::stoi(data.substr(0, first));
        const int i = std::stoi(data.substr(first + 1, second - first - 1));
        EXPECT_EQ(i, next[static_cast<std::size_t>(s)]++);
        EXPECT_EQ(data.substr(second + 1), std::string(20000, char('a' + s)));
    }
}

TEST_F(WsClientTest, SendingAfterThePeerDroppedFailsWithAText) {
    auto c = connect_ok(emulator_->url());
    const auto conn = conn_id(emulator_->next_connection());
    emulator_->command({{"cmd", "drop"}, {"conn", conn}});
    emulator_->wait_event("closed", conn);
    // The first writes may still land in the kernel's buffer; one soon fails.
    std::optional<std::string> failure;
    for (int attempt = 0; attempt < 200 && !failure; ++attempt) {
        const Status st = send(c, R"({"id":9,"method":"Page.reload","params":{}})");
        if (!st.ok()) failure = st.error();
        else std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(failure.has_value());
    EXPECT_FALSE(failure->empty());
    // Later writes fail too, with a text of their own.
    const Status again = send(c, "x");
    ASSERT_FALSE(again.ok());
    EXPECT_FALSE(again.error().empty());
}

TEST_F(WsClientTest, CloseSendsACloseFrameWithoutAStatusCodeAndReturns) {
    auto c = connect_ok(emulator_->url());
    const auto conn = conn_id(emulator_->next_connection());
    // A reader is waiting, as the connection's reader task always is.
    auto pending = std::async(std::launch::async, [&] { return read(c); });
    await(c.sender->close());
    // 1005 is what a peer records for a Close frame that carries no status code.
    EXPECT_EQ(int_of(emulator_->wait_event("closed", conn), "code"), 1005);
    // Beast's close consumes the peer's answering Close itself; the waiting read ends.
    const WsMessage m = pending.get();
    EXPECT_TRUE(m.kind == WsMessage::Kind::close || m.kind == WsMessage::Kind::ended) << kind_name(m.kind);
    // Nothing can be sent after the close.
    EXPECT_FALSE(send(c, "late").ok());
}

TEST_F(WsClientTest, CloseWithoutAReaderReturnsToo) {
    auto c = connect_ok(emulator_->url());
    const auto conn = conn_id(emulator_->next_connection());
    await(c.sender->close());
    EXPECT_EQ(int_of(emulator_->wait_event("closed", conn), "code"), 1005);
}

TEST_F(WsClientTest, WriteCloseReturnsOnceTheCloseFrameIsWritten) {
    auto c = connect_ok(emulator_->url());
    const auto conn = conn_id(emulator_->next_connection());
    auto pending = std::async(std::launch::async, [&] { return read(c); });
    // The peer reads nothing more: the answer that close() would wait for never comes.
    emulator_->command({{"cmd", "mute"}, {"conn", conn}});
    const auto started = std::chrono::steady_clock::now();
    await(c.sender->write_close());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s) << "waited for the peer's answer";
    c.sender.reset();  // the handshake goes on while the reader holds the socket
    // With nothing answered, the client gives up after close_timeout and ends the reader.
    const WsMessage m = pending.get();
    EXPECT_TRUE(m.kind == WsMessage::Kind::close || m.kind == WsMessage::Kind::ended) << kind_name(m.kind);
    EXPECT_LT(std::chrono::steady_clock::now() - started, harlox::net::close_timeout + 3s);
}

TEST_F(WsClientTest, AnUnansweredCloseIsAwaitedForTheCloseTimeoutAtMost) {
    auto c = connect_ok(emulator_->url());
    const auto conn = conn_id(emulator_->next_connection());
    auto pending = std::async(std::launch::async, [&] { return read(c); });
    emulator_->command({{"cmd", "mute"}, {"conn", conn}});
    const auto started = std::chrono::steady_clock::now();
    await(c.sender->close());
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, harlox::net::close_timeout - 500ms);
    EXPECT_LT(took, harlox::net::close_timeout + 3s);
    pending.get();
}

TEST_F(WsClientTest, ACloseIsBoundedWhateverThePeerAnswersInsideAnUnfinishedFrame) {
    // The peer leaves a text frame unfinished (12 of its 60 payload bytes) and then answers the
    // Close with bytes the client can only read as more of that frame: a Close frame of its own
    // (not UTF-8), plain text, or nothing at all; its TCP connection stays open. The cases run side
    // by side, each on a connection of its own.
    const std::vector<std::string> answers = {"close", "bytes", "none"};
    struct Case {
        WsConnection c;
        std::int64_t conn = -1;
        std::future<WsMessage> reading;
        std::future<std::chrono::steady_clock::duration> closing;
    };
    std::vector<Case> cases(answers.size());
    for (std::size_t i = 0; i < answers.size(); ++i) {
        cases[i].c = connect_ok(emulator_->url());
        cases[i].conn = conn_id(emulator_->next_connection());
        // A reader is waiting, as the connection's reader task always is.
        cases[i].reading = std::async(std::launch::async, [&, i] { return read(cases[i].c); });
        emulator_->command({{"cmd", "halfFrame"}, {"conn", cases[i].conn}, {"answer", answers[i]}});
    }
    std::this_thread::sleep_for(300ms);  // the readers are inside the frame
    for (auto& k : cases) {
        k.closing = std::async(std::launch::async, [&] {
            const auto started = std::chrono::steady_clock::now();
            await(k.c.sender->close());
            return std::chrono::steady_clock::now() - started;
        });
    }
    for (std::size_t i = 0; i < answers.size(); ++i) {
        SCOPED_TRACE(answers[i]);
        auto& k = cases[i];
        emulator_->wait_event("closeFrame", k.conn);  // the peer read the Close and answered it
        ASSERT_EQ(k.closing.wait_for(harlox::net::close_timeout + 3s), std::future_status::ready);
        EXPECT_LT(k.closing.get(), harlox::net::close_timeout + 2s);
        // The reader ends with the close, and the socket is gone.
        ASSERT_EQ(k.reading.wait_for(2s), std::future_status::ready);
        const WsMessage m = k.reading.get();
        EXPECT_TRUE(m.kind == WsMessage::Kind::close || m.kind == WsMessage::Kind::ended) << kind_name(m.kind);
        emulator_->wait_event("closed", k.conn);
        EXPECT_FALSE(send(k.c, "late").ok());
    }
}

TEST_F(WsClientTest, APeersCloseWithoutItsEndIsReportedAtOnce) {
    auto c = connect_ok(emulator_->url());
    const auto conn = conn_id(emulator_->next_connection());
    c.sender.reset();
    // A Close frame, then silence: the peer neither reads our answer nor ends the connection.
    const auto started = std::chrono::steady_clock::now();
    emulator_->command({{"cmd", "halfClose"}, {"conn", conn}});
    const WsMessage m = read(c);
    EXPECT_EQ(m.kind, WsMessage::Kind::close) << kind_name(m.kind);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s) << "the Close was reported only after the shutdown";
    EXPECT_EQ(read(c).kind, WsMessage::Kind::close);  // nothing more comes
    c.receiver.reset();
}

TEST_F(WsClientTest, AFrameOverSixteenMebibytesEndsReading) {
    auto c = connect_ok(emulator_->url());
    const auto conn = conn_id(emulator_->next_connection());
    const auto limit = static_cast<std::int64_t>(harlox::net::ws_max_frame_size);
    // A frame of exactly the limit is a message like any other, text or binary.
    emulator_->command({{"cmd", "sendLarge"}, {"conn", conn}, {"bytes", limit}});
    const WsMessage text = read(c);
    EXPECT_EQ(text.kind, WsMessage::Kind::text) << kind_name(text.kind);
    EXPECT_EQ(text.payload.size(), harlox::net::ws_max_frame_size);
    emulator_->command({{"cmd", "sendLarge"}, {"conn", conn}, {"bytes", limit}, {"binary", true}});
    EXPECT_EQ(read(c).payload.size(), harlox::net::ws_max_frame_size);
    // One byte more in a single frame is an error of the receive half.
    emulator_->command({{"cmd", "sendLarge"}, {"conn", conn}, {"bytes", limit + 1}});
    const WsMessage over = read(c);
    EXPECT_EQ(over.kind, WsMessage::Kind::ended) << kind_name(over.kind);
    EXPECT_TRUE(over.payload.empty());
}

TEST_F(WsClientTest, AnUpgradeThatIsNeverAnsweredTimesOutAsAnIoError) {
    emulator_->configure(json::parse(R"({"upgrade":{"stall":true}})"));
    harlox::net::ConnectOptions options;
    options.stage_timeout = 1s;
    const auto result = await(harlox::net::ws_connect(io_.get_executor(), emulator_->url(), options));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "IO error: timed out");
    emulator_->wait_for([](const json::object& e) { return text_of(e, "event") == "stalled"; });
}

TEST_F(WsClientTest, AnAnswerOverTheSizeLimitsIsASpaceLimitError) {
    // A refusal whose header alone is larger than the client takes.
    emulator_->configure(json::parse(R"({"upgrade":{"status":401,"headerBytes":100000}})"));
    const auto result = connect(emulator_->url());
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(starts_with(result.error(), "Space limit exceeded: ")) << result.error();
}

TEST_F(WsClientTest, DroppingBothHalvesClosesWithoutACloseFrame) {
    std::int64_t conn = 0;
    {
        auto c = connect_ok(emulator_->url());
        conn = conn_id(emulator_->next_connection());
        ASSERT_TRUE(send(c, "bye").ok());
        emulator_->wait_event("message", conn);
    }
    // 1006: the socket ended with no Close frame.
    EXPECT_EQ(int_of(emulator_->wait_event("closed", conn), "code"), 1006);
}

TEST_F(WsClientTest, TheSocketStaysOpenWhileTheReceiverLives) {
    auto c = connect_ok(emulator_->url());
    const auto conn = conn_id(emulator_->next_connection());
    c.sender.reset();
    emulator_->command({{"cmd", "send"}, {"conn", conn}, {"text", "still here"}});
    const WsMessage m = read(c);
    EXPECT_EQ(m.payload, "still here");
    c.receiver.reset();
    EXPECT_EQ(int_of(emulator_->wait_event("closed", conn), "code"), 1006);
}

}  // namespace
