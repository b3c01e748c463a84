#include "mcp/server.hpp"

#include "mcp/jsonrpc.hpp"
#include "mcp/tools.hpp"
#include "util/fatal.hpp"
#include "util/utf8.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>

namespace harlox::mcp {

namespace {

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

LineChannel::LineChannel(asio::any_io_executor receiver_executor)
    : executor_(std::move(receiver_executor)), wake_(executor_, asio::steady_timer::time_point::max()) {}

void LineChannel::send(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
    if (std::exchange(waiting_, false)) asio::post(executor_, [this] { wake_.cancel(); });
}

void LineChannel::close(std::string failure) {
    std::lock_guard lock(mutex_);
    closed_ = true;
    failure_ = std::move(failure);
    if (std::exchange(waiting_, false)) asio::post(executor_, [this] { wake_.cancel(); });
}

asio::awaitable<std::optional<std::string>> LineChannel::receive() {
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (!lines_.empty()) {
                std::string line = std::move(lines_.front());
                lines_.pop_front();
                co_return line;
            }
            if (closed_) co_return std::nullopt;
            waiting_ = true;
        }
        // The wake-up is posted to our single-threaded executor, so it cannot run before this
        // wait has started: no wake-up is lost.
        co_await wake_.async_wait(asio::as_tuple(asio::use_awaitable));
    }
}

std::string LineChannel::failure() {
    std::lock_guard lock(mutex_);
    return failure_;
}

void read_stdin_lines(std::FILE* input, LineChannel& channel) {
    char* buffer = nullptr;
    std::size_t capacity = 0;
    std::string failure;
    try {
        for (;;) {
            errno = 0;
            const ssize_t n = ::getline(&buffer, &capacity, input);
            if (n <= 0) {
                // The end of the input is a normal end; anything else (a line too long for the
                // memory there is, a read error) is not, and must not look like one.
                if (n < 0 && !std::feof(input)) {
                    const int error = errno != 0 ? errno : EIO;
                    failure = error == ENOMEM
                                  ? std::string("out of memory while reading standard input")
                                  : "standard input could not be read: " + std::string(std::strerror(error));
                }
                break;
            }
            std::string_view line(buffer, static_cast<std::size_t>(n));
            if (!is_valid_utf8(line)) break;  // invalid text ends the input too
            if (line.back() == '\n') {
                line.remove_suffix(1);
                if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            }
            if (is_unicode_blank(line)) continue;
            channel.send(std::string(line));
        }
    } catch (const std::bad_alloc&) {
        failure = "out of memory while reading standard input";
    }
    std::free(buffer);
    channel.close(std::move(failure));  // the last touch of the channel: the loop may end right after
}

JsonRpcResponse reply(json::value id, json::Document result) {
    JsonRpcResponse response;
    response.id = std::move(id);
    response.result = std::move(result.root);
    response.shared = std::move(result.shared);
    return response;
}

json::value tool_error_result(const std::string& text) {
    json::object item;
    item["type"] = "text";
    item["text"] = "Error: " + text;
    json::object result;
    result["content"] = json::array{std::move(item)};
    result["isError"] = true;
    return result;
}

asio::awaitable<void> handle_tools_call(json::value id, std::optional<json::value> params,
                                        std::shared_ptr<CdpClient> client) {
    std::string name;
    json::value arguments = json::object{};
    if (params) {
        if (auto* fields = params->if_object()) {
            if (auto* n = fields->if_contains("name"); n && n->is_string()) name = n->get_string();
            if (auto* a = fields->if_contains("arguments")) arguments = std::move(*a);
        }
    }
    auto outcome = co_await call_tool(name, std::move(arguments), std::move(client));
    send_response(reply(std::move(id),
                        outcome ? std::move(outcome).value() : json::Document(tool_error_result(outcome.error()))));
}

}  // namespace

asio::awaitable<void> handle_line(std::string line, std::shared_ptr<CdpClient> client) {
    auto request = decode_request(line);
    line = std::string();
    if (!request) co_return;  // undecodable lines get no reply at all
    json::value id = request->id ? std::move(*request->id) : json::value(nullptr);
    const std::string& method = request->method;

    if (method == "ping") {
        send_response(reply(std::move(id), json::value(json::object{})));
    } else if (method == "initialize") {
        handle_initialize(std::move(id));
    } else if (method == "tools/list") {
        handle_tools_list(std::move(id));
    } else if (method == "tools/call") {
        co_await handle_tools_call(std::move(id), std::move(request->params), std::move(client));
    } else if (method == "initialized" || method == "notifications/initialized") {
        // notifications: never answered
    } else if (!id.is_null()) {
        JsonRpcResponse response;
        response.id = std::move(id);
        response.error = JsonRpcError{-32601, "Method not found: " + method};
        send_response(response);
    }
}

asio::awaitable<void> run_mcp_server(asio::any_io_executor io) {
    widen_output_pipe();
    auto client = std::make_shared<CdpClient>(std::move(io));
    LineChannel channel(co_await asio::this_coro::executor);
    try {
        std::thread(read_stdin_lines, stdin, std::ref(channel)).detach();
    } catch (const std::system_error& e) {
        fatal("failed to spawn thread: ", e.what());
    }
    while (auto line = co_await channel.receive()) {
        co_await handle_line(std::move(*line), client);
    }
    if (auto failure = channel.failure(); !failure.empty()) throw std::runtime_error(failure);
}

}  // namespace harlox::mcp
