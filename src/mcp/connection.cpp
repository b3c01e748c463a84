#include "mcp/connection.hpp"

#include "net/endpoint.hpp"
#include "net/form_urlencoded.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace harlox::mcp {

std::string browser_query(std::string_view api_key, std::string_view engine, std::uint8_t stealth) {
    net::FormSerializer query;
    query.append_pair("token", api_key).append_pair("browser", engine).append_pair("stealth", std::to_string(stealth));
    return query.finish();
}

asio::awaitable<Status> connect_remote_browser(std::shared_ptr<CdpClient> client, std::string api_key,
                                               std::string engine, std::uint8_t stealth) {
    const std::string url = net::browser_url(net::browser_host(), browser_query(api_key, engine, stealth));
    auto connection = co_await net::ws_connect(client->io_executor, url);
    if (!connection) co_return fail("WebSocket connection failed: " + connection.error());

    std::uint64_t connection_id = 0;
    {
        auto guard = co_await client->mutex.lock();
        // Any earlier send half goes without a Close frame; its reader still ends on its own.
        client->sink = std::move(connection->sender);
        client->connected = true;
        connection_id = client->connection_id = ++client->last_connection_id;
    }

    // The reader must run before the first command: it is what completes the replies.
    auto receiver = std::move(connection->receiver);
    auto strand = receiver->executor();
    asio::co_spawn(strand, read_cdp_messages(std::move(receiver), client, connection_id), asio::detached);

    for (const char* method : {"Page.enable", "Network.enable", "Runtime.enable"}) {
        (void)co_await send_command(client, method, json::object{});
    }
    co_return ok_status();
}

}  // namespace harlox::mcp
