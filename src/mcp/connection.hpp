#pragma once
// Opening the MCP mode's remote browser session.

#include "mcp/cdp_client.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace harlox::mcp {

// The query of the remote browser URL: token, browser and stealth, form-encoded, in this order.
std::string browser_query(std::string_view api_key, std::string_view engine, std::uint8_t stealth);

// Connects to the remote browser endpoint, installs the send half in the client, starts the
// reader and enables the Page, Network and Runtime domains (their outcomes are ignored).
// Fails with "WebSocket connection failed: " followed by the client's description.
asio::awaitable<Status> connect_remote_browser(std::shared_ptr<CdpClient> client, std::string api_key,
                                               std::string engine, std::uint8_t stealth);

}  // namespace harlox::mcp
