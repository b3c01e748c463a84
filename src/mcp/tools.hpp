#pragma once
// Tool dispatch: the automatic connection, argument readers, result shapes and the tools.

#include "mcp/catalogue.hpp"
#include "mcp/cdp_client.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace harlox::mcp {

// Runs one tool by its exact name. Opens the session from the environment first, for every tool
// but harlox_disconnect. Fails with "Unknown tool: <name>" for a name outside the catalogue.
asio::awaitable<ToolResult> call_tool(std::string_view name, json::value arguments, std::shared_ptr<CdpClient> client);

// HARLOX_STEALTH as an unsigned byte: decimal digits, one optional leading '+', leading zeros
// allowed, nothing trimmed. Anything else does not parse.
std::optional<std::uint8_t> parse_stealth(std::string_view text);

// Argument readers. A member counts only when the arguments are an object holding it with the
// right JSON type.
const json::value* argument(const json::value& args, std::string_view key);
std::optional<std::string_view> text_argument(const json::value& args, std::string_view key);
std::optional<double> number_argument(const json::value& args, std::string_view key);
// A plain non-negative integer literal that fits 64 bits (5.0, -1, 1e3 and "5" count as absent).
std::optional<std::uint64_t> count_argument(const json::value& args, std::string_view key);

// {"content":[{"text":T,"type":"text"}]}
json::Document text_result(std::string text);
// {"content":[{"data":D,"mimeType":M,"type":"image"}]}
json::Document image_result(boost::json::string data, std::string_view mime_type);
// The same with the data of a document whose root is the string, shared or not: a shared image is
// written from the message that brought it.
json::Document image_result(json::Document data, std::string_view mime_type);

// The "value" member of the "result" member of a Runtime.evaluate result, if any.
const json::value* evaluated_value(const json::value& evaluate_result);
// The evaluated value when it is a string.
std::optional<std::string> evaluated_text(const json::value& evaluate_result);

// The tool branches, one per family; each gives a result value or an error text.
asio::awaitable<ToolResult> navigate(const json::value& args, std::shared_ptr<CdpClient> client);
asio::awaitable<ToolResult> screenshot(const json::value& args, std::shared_ptr<CdpClient> client);
asio::awaitable<ToolResult> evaluate(const json::value& args, std::shared_ptr<CdpClient> client);
asio::awaitable<ToolResult> extract_content(std::shared_ptr<CdpClient> client);
asio::awaitable<ToolResult> get_url(std::shared_ptr<CdpClient> client);
asio::awaitable<ToolResult> get_title(std::shared_ptr<CdpClient> client);
asio::awaitable<ToolResult> go_back(std::shared_ptr<CdpClient> client);
asio::awaitable<ToolResult> go_forward(std::shared_ptr<CdpClient> client);

asio::awaitable<ToolResult> click(const json::value& args, std::shared_ptr<CdpClient> client);
asio::awaitable<ToolResult> hover(const json::value& args, std::shared_ptr<CdpClient> client);
asio::awaitable<ToolResult> scroll(const json::value& args, std::shared_ptr<CdpClient> client);
asio::awaitable<ToolResult> select_option(const json::value& args, std::shared_ptr<CdpClient> client);

asio::awaitable<ToolResult> type_text(const json::value& args, std::shared_ptr<CdpClient> client);
asio::awaitable<ToolResult> press_key(const json::value& args, std::shared_ptr<CdpClient> client);
asio::awaitable<ToolResult> wait(const json::value& args, std::shared_ptr<CdpClient> client);

asio::awaitable<ToolResult> disconnect(std::shared_ptr<CdpClient> client);
asio::awaitable<ToolResult> send_cdp(const json::value& args, std::shared_ptr<CdpClient> client);

}  // namespace harlox::mcp
