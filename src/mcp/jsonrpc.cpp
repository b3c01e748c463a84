// JSON-RPC request decoding and reply writing for the MCP server.

#include "mcp/jsonrpc.hpp"

#include "json/reader.hpp"
#include "mcp/catalogue.hpp"

#include <charconv>
#include <cstdio>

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
    case Member::other:
        break;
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

std::string encode_response(const JsonRpcResponse& response) {
    std::string out;
    out.reserve(128);
    out += "{\"jsonrpc\":";
    json::write_string_literal(response.jsonrpc, out);
    out += ",\"id\":";
    json::write_compact(response.id, out);
    if (response.result) {
        out += ",\"result\":";
        json::write_compact(*response.result, out);
    }
    if (response.error) {
        out += ",\"error\":{\"code\":";
        char buf[24];
        const auto res = std::to_chars(buf, buf + sizeof buf, response.error->code);
        out.append(buf, res.ptr);
        out += ",\"message\":";
        json::write_string_literal(response.error->message, out);
        out += '}';
    }
    out += "}\n";
    return out;
}

void send_response(const JsonRpcResponse& response) {
    // The text is complete before the lock is taken, so the lock covers one write and one flush
    // and nothing else on standard output can come between a reply and its line feed.
    const std::string line = encode_response(response);
    flockfile(stdout);
    (void)std::fwrite(line.data(), 1, line.size(), stdout);
    (void)std::fflush(stdout);
    funlockfile(stdout);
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

void handle_tools_list(json::value id) {
    json::object result;
    result["tools"] = tool_definitions();
    JsonRpcResponse response;
    response.id = std::move(id);
    response.result = std::move(result);
    send_response(response);
}

}  // namespace harlox::mcp
