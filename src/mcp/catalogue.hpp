#pragma once
// The tools of MCP mode, each written once: its name, its description and argument schema as
// "tools/list" tells the client, and the code that runs it. The schema is data for the client;
// nothing checks tool arguments against it.

#include "json/json.hpp"
#include "mcp/cdp_client.hpp"

#include <memory>
#include <span>
#include <string_view>

namespace harlox::mcp {

// A tool's result; long strings of a browser's reply (an image) may stay shared in it.
using ToolResult = Result<json::Document>;
using ToolBody = asio::awaitable<ToolResult> (*)(const json::value& args, std::shared_ptr<CdpClient> client);

// How one argument is described to the client.
enum class ArgSchema {
    string,
    number,
    integer,
    any_object,     // a JSON object
    image_format,   // "png" or "jpeg", "png" by default
    modifier_keys,  // an array of "Shift", "Control", "Alt", "Meta"
};

struct ToolArg {
    std::string_view name;
    ArgSchema schema;
    std::string_view description;
    bool required = false;
};

struct Tool {
    std::string_view name;
    std::string_view description;
    std::span<const ToolArg> args;
    ToolBody run;
};

// The seventeen tools, in catalogue order.
std::span<const Tool> tools();

// The tool of exactly this name (case and blanks count), or nullptr.
const Tool* find_tool(std::string_view name);

// The catalogue array that "tools/list" returns, built anew on every call.
json::array tool_definitions();

// Writes the reply to "tools/list" with send_response: every tool's definition, in order.
void handle_tools_list(json::value id);

}  // namespace harlox::mcp
