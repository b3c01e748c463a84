#pragma once
// JSON-RPC 2.0 messages of the MCP server: request decoding, reply records and the reply writer.

#include "json/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace harlox::mcp {

// One request or notification decoded from one input line. A null member is held as absent.
struct JsonRpcRequest {
    std::optional<std::string> jsonrpc;
    std::optional<json::value> id;
    std::string method;
    std::optional<json::value> params;
};

// Decodes one line (its line end already removed). Accepts the object form and the four-element
// array form [jsonrpc, id, method, params]; anything else, a repeated member, a mistyped member,
// kept values nested deeper than json::max_depth or trailing text gives nullopt.
std::optional<JsonRpcRequest> decode_request(std::string_view line);

struct JsonRpcError {
    std::int64_t code = 0;
    std::string message;
};

// Written in declared member order: jsonrpc, id, then result or error.
struct JsonRpcResponse {
    std::string jsonrpc = "2.0";
    json::value id;  // null when the request had none
    std::optional<json::value> result;
    // Strings of `result` kept outside it (a json::Document's shared strings), written in their
    // places from the texts that hold them.
    json::SharedStrings shared;
    std::optional<JsonRpcError> error;
};

// The reply as one compact line, with its final line feed.
std::string encode_response(const JsonRpcResponse& response);

// Writes one reply line to standard output under the stream's lock, in one gathering write
// (long strings such as images are written from the value, not copied). Write failures are
// ignored.
void send_response(const JsonRpcResponse& response);

// When standard output is a pipe, asks for a pipe of 1 MiB (the most an unprivileged process may
// ask for by default) instead of the usual 64 KiB, so that a reply of several MB reaches the client
// in a few passes rather than one wake-up of each side per 64 KiB. Failure changes nothing.
void widen_output_pipe();

// The reply to "initialize", written with send_response ("tools/list" is answered by the
// catalogue, handle_tools_list).
json::value initialize_result();
void handle_initialize(json::value id);

}  // namespace harlox::mcp
