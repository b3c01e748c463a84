#include "mcp/tools.hpp"

#include "mcp/connection.hpp"
#include "util/utf8.hpp"

#include <cstdlib>
#include <utility>

namespace harlox::mcp {

namespace {

// An environment variable that is set and valid UTF-8.
std::optional<std::string> env_text(const char* name) {
    const char* raw = std::getenv(name);
    if (!raw) return std::nullopt;
    std::string_view text(raw);
    if (!is_valid_utf8(text)) return std::nullopt;
    return std::string(text);
}

// Opens the session from HARLOX_API_KEY, HARLOX_BROWSER and HARLOX_STEALTH unless one is open.
asio::awaitable<Status> auto_connect(std::shared_ptr<CdpClient> client) {
    if (co_await client->connected()) co_return ok_status();
    auto api_key = env_text("HARLOX_API_KEY");
    if (!api_key) co_return fail("Not connected. Set HARLOX_API_KEY environment variable for auto-connect.");
    std::string engine = env_text("HARLOX_BROWSER").value_or(std::string(net::default_engine));
    std::uint8_t stealth = net::default_stealth;
    if (auto text = env_text("HARLOX_STEALTH")) stealth = parse_stealth(*text).value_or(net::default_stealth);
    co_return co_await connect_remote_browser(std::move(client), std::move(*api_key), std::move(engine), stealth);
}

}  // namespace

const json::value* argument(const json::value& args, std::string_view key) {
    const auto* object = args.if_object();
    return object ? object->if_contains(key) : nullptr;
}

std::optional<std::string_view> text_argument(const json::value& args, std::string_view key) {
    const auto* v = argument(args, key);
    if (!v || !v->is_string()) return std::nullopt;
    const auto& s = v->get_string();
    return std::string_view(s.data(), s.size());
}

std::optional<double> number_argument(const json::value& args, std::string_view key) {
    const auto* v = argument(args, key);
    if (!v) return std::nullopt;
    if (const auto* d = v->if_double()) return *d;
    if (const auto* u = v->if_uint64()) return static_cast<double>(*u);
    if (const auto* i = v->if_int64()) return static_cast<double>(*i);
    return std::nullopt;
}

std::optional<std::uint64_t> count_argument(const json::value& args, std::string_view key) {
    const auto* v = argument(args, key);
    if (!v) return std::nullopt;
    // The request parser keeps exactly the plain unsigned integer literals as uint64.
    if (const auto* u = v->if_uint64()) return *u;
    return std::nullopt;
}

json::Document text_result(std::string text) {
    json::object item;
    item["type"] = "text";
    item["text"] = text;
    json::object result;
    result["content"] = json::array{std::move(item)};
    return json::value(std::move(result));
}

json::Document image_result(boost::json::string data, std::string_view mime_type) {
    return image_result(json::Document(std::move(data)), mime_type);
}

json::Document image_result(json::Document data, std::string_view mime_type) {
    json::object item;
    item["type"] = "image";
    item["data"] = std::move(data.root);
    item["mimeType"] = mime_type;
    json::object result;
    result["content"] = json::array{std::move(item)};
    json::Document out(std::move(result));
    for (auto& [pointer, text] : data.shared) out.shared.emplace_back("/content/0/data" + pointer, std::move(text));
    return out;
}

const json::value* evaluated_value(const json::value& evaluate_result) {
    const auto* remote = argument(evaluate_result, "result");
    return remote ? argument(*remote, "value") : nullptr;
}

std::optional<std::string> evaluated_text(const json::value& evaluate_result) {
    const auto* v = evaluated_value(evaluate_result);
    if (!v || !v->is_string()) return std::nullopt;
    return std::string(v->get_string());
}

std::optional<std::uint8_t> parse_stealth(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 255) return std::nullopt;  // also stops long runs of digits from overflowing
    }
    return static_cast<std::uint8_t>(value);
}

asio::awaitable<ToolResult> disconnect(std::shared_ptr<CdpClient> client) {
    // Awaited with the client's lock held, for close_timeout at most; the outcome is ignored.
    co_await client->close();
    co_return text_result("Disconnected from browser");
}

asio::awaitable<ToolResult> send_cdp(const json::value& args, std::shared_ptr<CdpClient> client) {
    const auto method = text_argument(args, "method");
    if (!method) co_return fail("Missing 'method' parameter");
    // Built before the co_await: GCC 12 mishandles conditional temporaries inside one.
    const auto* given = argument(args, "params");
    json::value params = given ? *given : json::value(json::object{});
    auto result = co_await send_command(std::move(client), std::string(*method), std::move(params));
    if (!result) co_return std::move(result).take_error();
    co_return text_result(json::to_pretty(result.value()));
}

asio::awaitable<ToolResult> call_tool(std::string_view name, json::value arguments, std::shared_ptr<CdpClient> client) {
    if (name != "harlox_disconnect") {
        auto connected = co_await auto_connect(client);
        if (!connected) co_return std::move(connected).take_error();
    }
    const Tool* tool = find_tool(name);
    if (tool == nullptr) co_return fail("Unknown tool: " + std::string(name));
    co_return co_await tool->run(arguments, std::move(client));
}

}  // namespace harlox::mcp
