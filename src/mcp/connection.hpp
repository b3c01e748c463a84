#pragma once
// Opening the MCP mode's remote browser session.

#include "mcp/cdp_client.hpp"

#include <cstdint>
#include <string>

namespace harlox::mcp {

// Connects to the remote browser endpoint (query token, browser and stealth), installs the send
// half in the client, starts the reader and enables the Page, Network and Runtime domains (their
// outcomes are ignored). Fails with "WebSocket connection failed: " followed by the client's
// description.
asio::awaitable<Status> connect_remote_browser(std::shared_ptr<CdpClient> client, std::string api_key,
                                               std::string engine, std::uint8_t stealth);

}  // namespace harlox::mcp
