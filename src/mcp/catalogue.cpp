// The tool catalogue: names, descriptions and argument schemas that "tools/list" tells the client.
// It is data only; nothing checks tool arguments against it.

#include "mcp/catalogue.hpp"

#include <initializer_list>
#include <string_view>
#include <utility>

namespace harlox::mcp {
namespace {

using json::array;
using json::object;
using json::value;

// A property schema with a type and a description.
object property(std::string_view type, std::string_view description) {
    object p;
    p["type"] = type;
    p["description"] = description;
    return p;
}

array strings(std::initializer_list<std::string_view> items) {
    array a;
    a.reserve(items.size());
    for (const std::string_view s : items) a.emplace_back(s);
    return a;
}

// properties: (argument name, property schema) pairs. required: the argument names the client
// must pass; when empty the schema carries no `required` member at all.
object tool(std::string_view name, std::string_view description,
            std::initializer_list<std::pair<std::string_view, object>> properties,
            std::initializer_list<std::string_view> required = {}) {
    object props;
    for (const auto& [arg, schema] : properties) props[arg] = schema;
    object schema;
    schema["type"] = "object";
    schema["properties"] = std::move(props);
    if (required.size() != 0) schema["required"] = strings(required);
    object def;
    def["name"] = name;
    def["description"] = description;
    def["inputSchema"] = std::move(schema);
    return def;
}

object format_property() {
    object p;
    p["type"] = "string";
    p["enum"] = strings({"png", "jpeg"});
    p["default"] = "png";
    p["description"] = "Image format";
    return p;
}

object modifiers_property() {
    object items;
    items["type"] = "string";
    items["enum"] = strings({"Shift", "Control", "Alt", "Meta"});
    object p;
    p["type"] = "array";
    p["items"] = std::move(items);
    p["description"] = "Modifier keys to hold";
    return p;
}

}  // namespace

array tool_definitions() {
    array tools;
    tools.reserve(tool_names.size());
    tools.emplace_back(tool("harlox_navigate", "Navigate the remote browser to a URL.",
                            {{"url", property("string", "The URL to navigate to")}}, {"url"}));
    tools.emplace_back(tool("harlox_screenshot", "Capture a PNG screenshot of the current page.",
                            {{"format", format_property()},
                             {"quality", property("integer", "JPEG quality (1-100), ignored for PNG")}}));
    tools.emplace_back(tool("harlox_click", "Click at specific coordinates or on a CSS selector.",
                            {{"selector", property("string", "CSS selector to click (alternative to x/y)")},
                             {"x", property("number", "X coordinate (if using coordinates)")},
                             {"y", property("number", "Y coordinate (if using coordinates)")}}));
    tools.emplace_back(tool("harlox_type", "Type text into the currently focused element.",
                            {{"text", property("string", "Text to type")}}, {"text"}));
    tools.emplace_back(tool("harlox_evaluate", "Execute JavaScript in the page and return the result.",
                            {{"expression", property("string", "JavaScript expression to evaluate")}},
                            {"expression"}));
    tools.emplace_back(tool("harlox_extract_content",
                            "Extract the page text, HTML, and links from the current page.", {}));
    tools.emplace_back(tool("harlox_get_url", "Get the current page URL.", {}));
    tools.emplace_back(tool("harlox_send_cdp", "Send a raw Chrome DevTools Protocol command.",
                            {{"method", property("string", "CDP method name (e.g. Page.navigate)")},
                             {"params", property("object", "CDP method parameters")}},
                            {"method"}));
    tools.emplace_back(tool(
        "harlox_scroll", "Scroll the page by a given amount or to a CSS selector.",
        {{"selector", property("string", "CSS selector to scroll into view (overrides x/y)")},
         {"x", property("number", "Horizontal scroll delta in pixels (default 0)")},
         {"y", property("number",
                        "Vertical scroll delta in pixels (positive = down, negative = up). Default 500")}}));
    tools.emplace_back(tool("harlox_hover", "Move the mouse over an element (CSS selector or coordinates).",
                            {{"selector", property("string", "CSS selector to hover (alternative to x/y)")},
                             {"x", property("number", "X coordinate")},
                             {"y", property("number", "Y coordinate")}}));
    tools.emplace_back(tool(
        "harlox_select_option", "Select an option in a <select> element by value or label text.",
        {{"label", property("string", "Option visible text to select (alternative to value)")},
         {"selector", property("string", "CSS selector of the <select> element")},
         {"value", property("string", "Option value attribute to select")}},
        {"selector"}));
    tools.emplace_back(tool(
        "harlox_wait", "Wait for a CSS selector to appear in the DOM, or wait a fixed duration.",
        {{"delay_ms", property("integer", "Fixed delay in milliseconds (used if no selector given)")},
         {"selector", property("string", "CSS selector to wait for")},
         {"timeout_ms", property("integer", "Max wait time in milliseconds (default 5000)")}}));
    tools.emplace_back(tool("harlox_go_back", "Navigate back in browser history.", {}));
    tools.emplace_back(tool("harlox_go_forward", "Navigate forward in browser history.", {}));
    tools.emplace_back(tool("harlox_press_key", "Press a keyboard key (e.g. Enter, Tab, Escape, ArrowDown).",
                            {{"key", property("string", "Key to press (e.g. Enter, Tab, Escape, ArrowDown, a, 1)")},
                             {"modifiers", modifiers_property()}},
                            {"key"}));
    tools.emplace_back(tool("harlox_get_title", "Get the current page title.", {}));
    tools.emplace_back(tool("harlox_disconnect", "Disconnect from the remote browser session.", {}));
    return tools;
}

}  // namespace harlox::mcp
