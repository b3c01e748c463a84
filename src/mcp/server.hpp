#pragma once
// The MCP server loop over standard input and output.

#include "mcp/cdp_client.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <string>

namespace harlox::mcp {

// Worker threads of MCP mode's runtime. One session, one socket: a single worker drives it
// without the cross-thread wake-ups that a larger pool pays on every read of a large reply.
inline constexpr unsigned mcp_worker_threads = 1;

// Serves MCP until standard input ends and every queued line has been answered. Runs on a
// single-threaded executor (the main thread); `io` is the worker pool for sockets. When the input
// could not be read to its end, it throws std::runtime_error with the reason once the lines
// before the failure are answered: that is a failure, never a normal end.
asio::awaitable<void> run_mcp_server(asio::any_io_executor io);

// Handles one decoded request line: writes at most one reply.
asio::awaitable<void> handle_line(std::string line, std::shared_ptr<CdpClient> client);

}  // namespace harlox::mcp
