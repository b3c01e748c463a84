#include "mcp/connection.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace harlox::mcp {

asio::awaitable<Status> connect_remote_browser(std::shared_ptr<CdpClient> client, std::string api_key,
                                               std::string engine, std::uint8_t stealth) {
    net::BrowserQuery query;
    query.api_key = api_key;
    query.engine = engine;
    query.stealth = stealth;
    std::string url = net::browser_url(query);
    auto connection = co_await net::open_browser_connection(client->io_executor(), std::move(url));
    if (!connection) co_return std::move(connection).take_error();

    const net::ConnectionId id = connection->id;
    // Any earlier send half goes without a Close frame; its reader still ends on its own.
    co_await client->install(id, std::move(connection->sender));

    // The reader must run before the first command: it is what completes the replies.
    auto receiver = std::move(connection->receiver);
    auto strand = receiver->executor();
    asio::co_spawn(strand, read_cdp_messages(std::move(receiver), client, id), asio::detached);

    for (const char* method : {"Page.enable", "Network.enable", "Runtime.enable"}) {
        (void)co_await send_command(client, method, json::object{});
    }
    co_return ok_status();
}

}  // namespace harlox::mcp
