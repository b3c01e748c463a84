// JSON-RPC request decoding and reply writing for the MCP server.

#include "mcp/jsonrpc.hpp"

#include "json/reader.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <limits>
#include <vector>

namespace harlox::mcp {
namespace {

// The request is level 1; the values of id and params sit inside it.
constexpr int request_level = 1;

enum class Member { jsonrpc, id, method, params, other };

Member member_of(std::string_view key) {
    if (key == "jsonrpc") return Member::jsonrpc;
    if (key == "id") return Member::id;
    if (key == "method") return Member::method;
    if (key == "params") return Member::params;
    return Member::other;
}

// Reads the value of one of the four members into the request under that member's type rule.
// Null stands for absent everywhere except `method`, which must be a text.
bool read_member(json::Reader& reader, Member member, JsonRpcRequest& request) {
    json::value v;
    if (!reader.read_value(v, request_level)) return false;
    switch (member) {
        case Member::jsonrpc:
            if (v.is_string()) {
                request.jsonrpc.emplace(v.get_string());
                return true;
            }
            return v.is_null();
        case Member::method:
            if (!v.is_string()) return false;
            request.method.assign(v.get_string());
            return true;
        case Member::id:
            if (!v.is_null()) request.id.emplace(std::move(v));
            return true;
        case Member::params:
            if (!v.is_null()) request.params.emplace(std::move(v));
            return true;
        case Member::other: break;
    }
    return false;
}

// After the opening '{'.
bool decode_object(json::Reader& reader, JsonRpcRequest& request) {
    bool seen[4] = {false, false, false, false};
    reader.skip_whitespace();
    if (reader.consume('}')) return false;  // no method
    for (;;) {
        reader.skip_whitespace();
        std::string_view key;
        if (!reader.read_string(key)) return false;
        const Member member = member_of(key);
        reader.skip_whitespace();
        if (!reader.consume(':')) return false;
        reader.skip_whitespace();
        if (member == Member::other) {
            // Unknown members are only checked for well-formedness, at any depth.
            if (!reader.skip_value()) return false;
        } else {
            bool& already = seen[static_cast<int>(member)];
            if (already) return false;
            already = true;
            if (!read_member(reader, member, request)) return false;
        }
        reader.skip_whitespace();
        if (reader.consume(',')) continue;
        if (!reader.consume('}')) return false;
        return seen[static_cast<int>(Member::method)];
    }
}

// After the opening '['. Exactly [jsonrpc, id, method, params].
bool decode_array(json::Reader& reader, JsonRpcRequest& request) {
    constexpr Member order[] = {Member::jsonrpc, Member::id, Member::method, Member::params};
    bool first = true;
    for (const Member member : order) {
        reader.skip_whitespace();
        if (!first && !reader.consume(',')) return false;
        first = false;
        reader.skip_whitespace();
        if (!read_member(reader, member, request)) return false;
    }
    reader.skip_whitespace();
    return reader.consume(']');
}

}  // namespace

std::optional<JsonRpcRequest> decode_request(std::string_view line) {
    json::Reader reader(line);
    reader.skip_whitespace();
    JsonRpcRequest request;
    bool ok = false;
    if (reader.consume('{')) {
        ok = decode_object(reader, request);
    } else if (reader.consume('[')) {
        ok = decode_array(reader, request);
    }
    if (!ok) return std::nullopt;
    reader.skip_whitespace();
    if (!reader.at_end()) return std::nullopt;
    return request;
}

namespace {

// Strings of a reply this long that need no escape (images) go from the value straight to the
// output instead of being copied into the line.
constexpr std::size_t borrowed_string_min = std::size_t{64} * 1024;

void encode_into(const JsonRpcResponse& response, json::CompactPieces& out, std::size_t min_borrowed) {
    std::string& text = out.text;
    text.reserve(128);
    text += "{\"jsonrpc\":";
    json::write_string_literal(response.jsonrpc, text);
    text += ",\"id\":";
    json::write_compact(response.id, text);
    if (response.result) {
        text += ",\"result\":";
        json::write_compact(*response.result, response.shared, out, min_borrowed);
    }
    if (response.error) {
        text += ",\"error\":{\"code\":";
        char buf[24];
        const auto res = std::to_chars(buf, buf + sizeof buf, response.error->code);
        text.append(buf, res.ptr);
        text += ",\"message\":";
        json::write_string_literal(response.error->message, text);
        text += '}';
    }
    text += "}\n";
}

// Writes all the pieces to `fd` with as few system calls as the descriptor allows. Gives up on
// the first error other than an interruption (a closed output loses the reply, nothing else);
// waits when a non-blocking descriptor is full.
void write_pieces(int fd, const json::CompactPieces& line) {
    std::vector<iovec> parts;
    parts.reserve(2 * line.borrowed.size() + 1);
    const auto add = [&parts](const char* data, std::size_t size) {
        if (size > 0) parts.push_back({const_cast<char*>(data), size});
    };
    std::size_t at = 0;
    for (const auto& piece : line.borrowed) {
        add(line.text.data() + at, piece.offset - at);
        add(piece.bytes.data(), piece.bytes.size());
        at = piece.offset;
    }
    add(line.text.data() + at, line.text.size() - at);

    std::size_t next = 0;
    while (next < parts.size()) {
        const int count = static_cast<int>(std::min<std::size_t>(parts.size() - next, IOV_MAX));
        const ssize_t n = ::writev(fd, parts.data() + next, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                pollfd ready{fd, POLLOUT, 0};
                (void)::poll(&ready, 1, -1);
                continue;
            }
            return;
        }
        // Skips what was written, which may end inside a part.
        auto left = static_cast<std::size_t>(n);
        while (next < parts.size() && left >= parts[next].iov_len) left -= parts[next++].iov_len;
        if (left > 0) {
            parts[next].iov_base = static_cast<char*>(parts[next].iov_base) + left;
            parts[next].iov_len -= left;
        }
    }
}

}  // namespace

std::string encode_response(const JsonRpcResponse& response) {
    json::CompactPieces line;
    encode_into(response, line, std::numeric_limits<std::size_t>::max());  // nothing borrowed
    return std::move(line.text);
}

void send_response(const JsonRpcResponse& response) {
    // The text is complete before the lock is taken, so the lock covers one write and nothing
    // else on standard output can come between a reply and its line feed. Long strings are
    // written from the value itself, in the same gathering write.
    json::CompactPieces line;
    encode_into(response, line, borrowed_string_min);
    flockfile(stdout);
    (void)std::fflush(stdout);  // whatever went through stdio before stays in front
    write_pieces(STDOUT_FILENO, line);
    funlockfile(stdout);
}

void widen_output_pipe() {
    struct stat info {};
    if (::fstat(STDOUT_FILENO, &info) != 0 || !S_ISFIFO(info.st_mode)) return;
    constexpr int wanted = 1 << 20;
    if (::fcntl(STDOUT_FILENO, F_GETPIPE_SZ) < wanted) (void)::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, wanted);
}

json::value initialize_result() {
    json::object capabilities;
    capabilities["tools"] = json::object();
    json::object server_info;
    server_info["name"] = "harlox-browser";
    server_info["version"] = "1.2.0";
    json::object result;
    result["protocolVersion"] = "2024-11-05";
    result["capabilities"] = std::move(capabilities);
    result["serverInfo"] = std::move(server_info);
    return result;
}

void handle_initialize(json::value id) {
    JsonRpcResponse response;
    response.id = std::move(id);
    response.result = initialize_result();
    send_response(response);
}

}  // namespace harlox::mcp
