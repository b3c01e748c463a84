#pragma once
// The MCP server loop over standard input and output.

#include "mcp/cdp_client.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace harlox::mcp {

// An unbounded FIFO of lines with one sending thread and one receiving coroutine. The receiver
// must run on a single-threaded executor (the loop's), where its wake-ups are posted.
class LineChannel {
public:
    explicit LineChannel(asio::any_io_executor receiver_executor);

    // Sender side, any thread. A send never blocks.
    void send(std::string line);
    // The sender is gone: the receiver drains what is queued, then sees the end. A failure text
    // says that the input did not end but could not be read on.
    void close(std::string failure = {});

    // The next line, or nullopt once the channel is closed and empty.
    asio::awaitable<std::optional<std::string>> receive();

    // After the end: why the input could not be read on, or empty when it simply ended.
    std::string failure();

private:
    asio::any_io_executor executor_;
    asio::steady_timer wake_;  // touched only on the receiver's executor
    std::mutex mutex_;
    std::deque<std::string> lines_;
    bool closed_ = false;
    std::string failure_;
    bool waiting_ = false;
};

// Splits standard input (or any stream) into lines for the loop: LF ends a line, one CR before
// it is dropped, lines of white space are skipped, and invalid UTF-8 ends the input. A read that
// fails (out of memory included) closes the channel with its reason.
void read_stdin_lines(std::FILE* input, LineChannel& channel);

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
