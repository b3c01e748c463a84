// The MCP mode's command exchange and connection against the endpoint emulator: ids, replies,
// timeouts, and which reader may clear the installed connection.

#include "mcp/cdp_client.hpp"
#include "mcp/connection.hpp"
#include "support/emulator_fixture.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace asio = boost::asio;
using harlox::Result;
using harlox::Status;
using harlox::mcp::CdpClient;
using harlox::test::int_of;
using harlox::test::text_of;
using namespace std::chrono_literals;

namespace {

// Gives each test a client of its own that runs on the fixture's io_context and talks to the
// emulator. The helpers block the test's thread until the coroutine they start has finished.
class CdpClientTest : public harlox::test::EmulatorTest {
protected:
    void SetUp() override {
        // X.silent is never answered, so a command can run into its timeout; X.ok is answered with
        // a result that the tests can recognise.
        start(boost::json::parse(R"({"methods":{"X.silent":{"silent":true},"X.ok":{"result":{"ok":1}}}})"));
        client_ = std::make_shared<CdpClient>(io_.get_executor());
    }

    void TearDown() override {
        // The fixture lets go of the client before the base class takes down what the client runs
        // on.
        client_.reset();
        EmulatorTest::TearDown();
    }

    // A successful connect sends three commands of its own, so on a fresh client they take ids 1
    // to 3 and a test's first command gets 4.
    Status connect() { return await(harlox::mcp::connect_remote_browser(client_, "key", "chrome-h", 2)); }

    Result<boost::json::value> send(std::string method) {
        return await(harlox::mcp::send_command(client_, std::move(method), boost::json::object{}));
    }

    // A snapshot of the record, read under its lock.
    CdpClient::State state() { return await(client_->state()); }

    // The ids of the commands that a connection received.
    std::vector<std::int64_t> ids_received(std::int64_t conn, std::size_t count) {
        // Waits for `count` messages and takes them off the record in order of arrival, so a later
        // call for the same connection sees only newer ones.
        std::vector<std::int64_t> ids;
        for (std::size_t i = 0; i < count; ++i) {
            auto message = emulator_->wait_event("message", conn);
            ids.push_back(boost::json::parse(text_of(message, "data")).at("id").to_number<std::int64_t>());
        }
        return ids;
    }

    std::shared_ptr<CdpClient> client_;
};

// A number equal to 7 is not enough: 7.0 and 7e0 give no id, while the largest unsigned 64-bit
// value still does.
TEST(ReplyId, OnlyNonNegativeIntegerLiteralsMatch) {
    const struct {
        const char* message;
        std::optional<std::uint64_t> id;
    } cases[] = {
        {R"({"id":7,"result":{}})", 7},
        {R"({"id":0})", 0},
        {R"({"id":18446744073709551615})", 18446744073709551615u},
        {R"({"id":7.0})", {}},
        {R"({"id":7e0})", {}},
        {R"({"id":-7})", {}},
        {R"({"id":"7"})", {}},
        {R"({"id":null})", {}},
        {R"({"method":"Page.loadEventFired"})", {}},
        {R"([7])", {}},
        {R"(7)", {}},
    };
    for (const auto& c : cases) {
        auto message = harlox::json::parse(c.message);
        // Every case is valid JSON, so an empty id comes from reply_id and not from a failed
        // parse.
        ASSERT_TRUE(message) << c.message;
        EXPECT_EQ(harlox::mcp::reply_id(*message), c.id) << c.message;
    }
}

TEST_F(CdpClientTest, NotConnectedUsesNoId) {
    auto result = send("X.ok");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Not connected to browser");
    const auto s = state();
    // The refused command must not use up a number, nor leave an entry that waits for a reply.
    EXPECT_EQ(s.next_id, 0u);
    EXPECT_EQ(s.pending, 0u);
}

TEST_F(CdpClientTest, AnOldReaderNeverClearsANewerConnection) {
    ASSERT_TRUE(connect());
    const auto first = int_of(emulator_->next_connection(), "conn");
    EXPECT_EQ(ids_received(first, 3), (std::vector<std::int64_t>{1, 2, 3}));

    // A second connection replaces the first, whose socket stays open until the peer ends it.
    ASSERT_TRUE(connect());
    const auto second = int_of(emulator_->next_connection(), "conn");
    // The numbering goes on across connections instead of starting again at 1.
    EXPECT_EQ(ids_received(second, 3), (std::vector<std::int64_t>{4, 5, 6}));

    emulator_->command({{"cmd", "drop"}, {"conn", first}});
    emulator_->wait_event("closed", first);
    std::this_thread::sleep_for(300ms);  // the old reader sees its end and cleans up
    // Fails if the old reader clears the record without checking that the installed connection is
    // its own.
    EXPECT_TRUE(state().connected);
    auto reply = send("X.ok");
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(boost::json::serialize(reply.value()), R"({"ok":1})");
    // The command went out on the newer socket, with the id after its three setup commands.
    EXPECT_EQ(ids_received(second, 1), (std::vector<std::int64_t>{7}));

    // Its own connection's end does clear the record.
    emulator_->command({{"cmd", "drop"}, {"conn", second}});
    emulator_->wait_event("closed", second);
    std::this_thread::sleep_for(300ms);
    const auto s = state();
    EXPECT_FALSE(s.connected);
    EXPECT_FALSE(s.has_sink);
    EXPECT_EQ(send("X.ok").error(), "Not connected to browser");
}

TEST_F(CdpClientTest, APeersCloseClearsTheClientAtOnceEvenWhenThePeerKeepsTheConnection) {
    ASSERT_TRUE(connect());
    const auto first = int_of(emulator_->next_connection(), "conn");
    // Waits until the peer has recorded the setup commands before it is told to close.
    ids_received(first, 3);
    // A Close frame, then silence: the peer neither reads the answer nor ends the connection.
    emulator_->command({{"cmd", "halfClose"}, {"conn", first}});
    // Polling ends as soon as the client is cleared; if that never happens, the deadline ends the
    // loop and the checks below fail.
    const auto deadline = std::chrono::steady_clock::now() + 2s;  // well before close_timeout
    while (state().connected && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    const auto s = state();
    EXPECT_FALSE(s.connected);
    EXPECT_FALSE(s.has_sink);
    EXPECT_EQ(send("X.ok").error(), "Not connected to browser");

    // The next connection works at once.
    ASSERT_TRUE(connect());
    const auto second = int_of(emulator_->next_connection(), "conn");
    auto reply = send("X.ok");
    ASSERT_TRUE(reply) << reply.error();
    // Ids 4 to 6 belong to the second setup. That the command gets 7 shows that the refused send
    // before it used none.
    EXPECT_EQ(ids_received(second, 4).back(), 7);
}

TEST_F(CdpClientTest, ATimedOutCommandLeavesNoEntryAndItsLateReplyIsDropped) {
    // Shortens the wait for this test; the error text expected below is the same whatever timeout
    // is set.
    client_->set_reply_timeout(300ms);
    ASSERT_TRUE(connect());
    const auto conn = int_of(emulator_->next_connection(), "conn");
    auto result = send("X.silent");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "CDP command timed out (30s)");
    // The timeout has to remove the waiting entry itself, since no reply will do it.
    EXPECT_EQ(state().pending, 0u);

    // Id 4 is the timed-out X.silent, the first command after the three of the setup.
    emulator_->command({{"cmd", "send"}, {"conn", conn}, {"text", R"({"id":4,"result":{"late":true}})"}});
    // This command has id 5, so it must get its own result and not the late one sent for 4.
    auto next = send("X.ok");
    ASSERT_TRUE(next) << next.error();
    EXPECT_EQ(boost::json::serialize(next.value()), R"({"ok":1})");
}

TEST_F(CdpClientTest, AFailedConnectionChangesNothing) {
    // The upgrade is refused, so connect fails before it can send a command.
    emulator_->reset(boost::json::parse(R"({"upgrade":{"status":401}})"));
    auto result = connect();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "WebSocket connection failed: HTTP error: 401 Unauthorized");
    const auto s = state();
    EXPECT_FALSE(s.connected);
    // Still 0: the setup commands, which would have taken ids 1 to 3, were never numbered.
    EXPECT_EQ(s.next_id, 0u);
}

}  // namespace
