// The tool catalogue: one table of every tool's name, description, argument schema and body.

#include "mcp/catalogue.hpp"

#include "mcp/jsonrpc.hpp"
#include "mcp/tools.hpp"

#include <algorithm>
#include <utility>

namespace harlox::mcp {
namespace {

using json::array;
using json::object;

using enum ArgSchema;

// Tools that take no arguments ignore them.
template <asio::awaitable<ToolResult> (*body)(std::shared_ptr<CdpClient>)>
asio::awaitable<ToolResult> without_args(const json::value&, std::shared_ptr<CdpClient> client) {
    // This is a plain function, not a coroutine: it calls the body and hands its awaitable
    // straight back, so the arguments are never read and no reference to them is kept. Taking the
    // body as a template parameter gives each instantiation the exact signature of ToolBody, which
    // the table needs.
    return body(std::move(client));
}

// The trailing true sets ToolArg::required; entries that leave it out default to false and are
// listed as optional. These arrays need static storage, because a Tool holds only a span over
// them.
constexpr ToolArg navigate_args[] = {{"url", string, "The URL to navigate to", true}};
constexpr ToolArg screenshot_args[] = {
    {"format", image_format, "Image format"},
    {"quality", integer, "JPEG quality (1-100), ignored for PNG"},
};
constexpr ToolArg click_args[] = {
    {"selector", string, "CSS selector to click (alternative to x/y)"},
    {"x", number, "X coordinate (if using coordinates)"},
    {"y", number, "Y coordinate (if using coordinates)"},
};
constexpr ToolArg type_args[] = {{"text", string, "Text to type", true}};
constexpr ToolArg evaluate_args[] = {{"expression", string, "JavaScript expression to evaluate", true}};
constexpr ToolArg send_cdp_args[] = {
    {"method", string, "CDP method name (e.g. Page.navigate)", true},
    {"params", any_object, "CDP method parameters"},
};
constexpr ToolArg scroll_args[] = {
    {"selector", string, "CSS selector to scroll into view (overrides x/y)"},
    {"x", number, "Horizontal scroll delta in pixels (default 0)"},
    {"y", number, "Vertical scroll delta in pixels (positive = down, negative = up). Default 500"},
};
constexpr ToolArg hover_args[] = {
    {"selector", string, "CSS selector to hover (alternative to x/y)"},
    {"x", number, "X coordinate"},
    {"y", number, "Y coordinate"},
};
// Only the selector is marked required. That a caller should give either the label or the value is
// told in the description text alone; the schema does not express it.
constexpr ToolArg select_option_args[] = {
    {"label", string, "Option visible text to select (alternative to value)"},
    {"selector", string, "CSS selector of the <select> element", true},
    {"value", string, "Option value attribute to select"},
};
// The default of 5000 is stated only as text for the client. It does not set a value here, so it
// must be kept in step by hand with the code that runs the tool.
constexpr ToolArg wait_args[] = {
    {"delay_ms", integer, "Fixed delay in milliseconds (used if no selector given)"},
    {"selector", string, "CSS selector to wait for"},
    {"timeout_ms", integer, "Max wait time in milliseconds (default 5000)"},
};
constexpr ToolArg press_key_args[] = {
    {"key", string, "Key to press (e.g. Enter, Tab, Escape, ArrowDown, a, 1)", true},
    {"modifiers", modifier_keys, "Modifier keys to hold"},
};

// A row here is enough for a tool to be both listed and found by name, and row order is the order
// the client sees. Names must stay unique, since the lookup stops at the first match. An empty {}
// for the arguments gives an empty span.
constexpr Tool table[] = {
    {"harlox_navigate", "Navigate the remote browser to a URL.", navigate_args, navigate},
    {"harlox_screenshot", "Capture a PNG screenshot of the current page.", screenshot_args, screenshot},
    {"harlox_click", "Click at specific coordinates or on a CSS selector.", click_args, click},
    {"harlox_type", "Type text into the currently focused element.", type_args, type_text},
    {"harlox_evaluate", "Execute JavaScript in the page and return the result.", evaluate_args, evaluate},
    {"harlox_extract_content",
     "Extract the page text, HTML, and links from the current page.",
     {},
     without_args<extract_content>},
    {"harlox_get_url", "Get the current page URL.", {}, without_args<get_url>},
    {"harlox_send_cdp", "Send a raw Chrome DevTools Protocol command.", send_cdp_args, send_cdp},
    {"harlox_scroll", "Scroll the page by a given amount or to a CSS selector.", scroll_args, scroll},
    {"harlox_hover", "Move the mouse over an element (CSS selector or coordinates).", hover_args, hover},
    {"harlox_select_option", "Select an option in a <select> element by value or label text.", select_option_args,
     select_option},
    {"harlox_wait", "Wait for a CSS selector to appear in the DOM, or wait a fixed duration.", wait_args, wait},
    {"harlox_go_back", "Navigate back in browser history.", {}, without_args<go_back>},
    {"harlox_go_forward", "Navigate forward in browser history.", {}, without_args<go_forward>},
    {"harlox_press_key", "Press a keyboard key (e.g. Enter, Tab, Escape, ArrowDown).", press_key_args, press_key},
    {"harlox_get_title", "Get the current page title.", {}, without_args<get_title>},
    {"harlox_disconnect", "Disconnect from the remote browser session.", {}, without_args<disconnect>},
};

array strings(std::initializer_list<std::string_view> items) {
    array a;
    a.reserve(items.size());
    for (const std::string_view s : items) a.emplace_back(s);
    return a;
}

// The switch has no default branch: a new ArgSchema value without a case here would give a
// property with a description but no "type".
object property(const ToolArg& arg) {
    object p;
    switch (arg.schema) {
        case string: p["type"] = "string"; break;
        case number: p["type"] = "number"; break;
        case integer: p["type"] = "integer"; break;
        case any_object: p["type"] = "object"; break;
        case image_format:
            p["type"] = "string";
            p["enum"] = strings({"png", "jpeg"});
            p["default"] = "png";
            break;
        case modifier_keys: {
            // The enum belongs to the array's elements, so it goes into the nested "items" schema
            // and not beside "type": "array".
            object items;
            items["type"] = "string";
            items["enum"] = strings({"Shift", "Control", "Alt", "Meta"});
            p["type"] = "array";
            p["items"] = std::move(items);
            break;
        }
    }
    p["description"] = arg.description;
    return p;
}

// {"name", "description", "inputSchema": {"type": "object", "properties", "required" when any}}
object definition(const Tool& tool) {
    // One pass over the arguments fills both parts. For harlox_select_option it gives three
    // properties and a required list of just "selector".
    object properties;
    array required;
    for (const ToolArg& arg : tool.args) {
        properties[arg.name] = property(arg);
        if (arg.required) required.emplace_back(arg.name);
    }
    object schema;
    schema["type"] = "object";
    schema["properties"] = std::move(properties);
    // A tool without required arguments gets no "required" key at all, while "properties" is
    // present even when empty.
    if (!required.empty()) schema["required"] = std::move(required);
    object def;
    def["name"] = tool.name;
    def["description"] = tool.description;
    def["inputSchema"] = std::move(schema);
    return def;
}

}  // namespace

// The span views the constant table, so it stays valid for the whole run and can be read from
// several threads without a lock.
std::span<const Tool> tools() { return table; }

const Tool* find_tool(std::string_view name) {
    const auto* it = std::find_if(std::begin(table), std::end(table), [&](const Tool& t) { return t.name == name; });
    // The pointer leads into the static table, so the caller must not free it and may keep it.
    return it == std::end(table) ? nullptr : it;
}

array tool_definitions() {
    array definitions;
    definitions.reserve(std::size(table));
    for (const Tool& tool : table) definitions.emplace_back(definition(tool));
    return definitions;
}

void handle_tools_list(json::value id) {
    json::object result;
    result["tools"] = tool_definitions();
    JsonRpcResponse response;
    // The request's id goes back in the reply, which is how the client matches the two.
    response.id = std::move(id);
    response.result = std::move(result);
    send_response(response);
}

}  // namespace harlox::mcp
