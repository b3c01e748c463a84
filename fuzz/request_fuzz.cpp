// Request lines: decoding never crashes, and a decoded request's reply is one line of valid JSON
// that carries the request's id back unchanged.

#include "json/json.hpp"
#include "mcp/jsonrpc.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    auto request = harlox::mcp::decode_request(line);
    if (!request) return 0;

    harlox::mcp::JsonRpcResponse response;
    response.id = request->id ? *request->id : harlox::json::value(nullptr);
    response.error = harlox::mcp::JsonRpcError{-32601, "Method not found: " + request->method};
    const std::string text = harlox::mcp::encode_response(response);
    if (text.empty() || text.back() != '\n' || text.find('\n') != text.size() - 1) std::abort();
    auto reply = harlox::json::parse(std::string_view(text).substr(0, text.size() - 1));
    if (!reply) std::abort();
    if (harlox::json::to_compact(reply->as_object().at("id")) != harlox::json::to_compact(response.id)) std::abort();
    return 0;
}
