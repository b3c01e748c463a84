// Tools that act on points and elements: click, hover, scroll and option selection.

#include "mcp/page_scripts.hpp"
#include "mcp/tools.hpp"

namespace harlox::mcp {

namespace {

struct Point {
    double x = 0;
    double y = 0;
};

asio::awaitable<Result<json::value>> run_script(std::shared_ptr<CdpClient> client, std::string script) {
    json::object params;
    params["expression"] = script;
    params["returnByValue"] = true;
    co_return co_await send_command(std::move(client), "Runtime.evaluate", std::move(params));
}

double number_or_zero(const json::value& v, std::string_view key) { return number_argument(v, key).value_or(0.0); }

// The point to act on: the centre of the selector's element, or the x/y arguments.
asio::awaitable<Result<Point>> find_point(const json::value& args, std::shared_ptr<CdpClient> client) {
    if (const auto selector = text_argument(args, "selector")) {
        auto result = co_await run_script(std::move(client), element_centre_script(*selector));
        if (!result) co_return std::move(result).take_error();
        // A script that threw or answered nonsense leaves no coordinates: act at (0, 0).
        const std::string text = evaluated_text(result.value()).value_or("{}");
        const json::value answer = json::parse(text).value_or(json::object{});
        if (argument(answer, "error")) co_return fail("Element not found: " + std::string(*selector));
        co_return Point{number_or_zero(answer, "x"), number_or_zero(answer, "y")};
    }
    const auto x = number_argument(args, "x");
    if (!x) co_return fail("Missing 'x' or 'selector'");
    const auto y = number_argument(args, "y");
    if (!y) co_return fail("Missing 'y'");
    co_return Point{*x, *y};
}

std::string point_text(std::int64_t x, std::int64_t y) {
    return "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
}

json::object mouse_button_event(const char* type, std::int64_t x, std::int64_t y) {
    json::object params;
    params["type"] = type;
    params["button"] = "left";
    params["clickCount"] = 1;
    params["x"] = x;
    params["y"] = y;
    return params;
}

// The text a page script answered with, or "unknown" when it answered none.
std::string script_answer(const json::value& evaluate_result) {
    return evaluated_text(evaluate_result).value_or("unknown");
}

asio::awaitable<ToolResult> click_at(std::shared_ptr<CdpClient> client, double x, double y) {
    const auto px = pointer_coordinate(x);
    const auto py = pointer_coordinate(y);
    auto pressed =
        co_await send_command(client, "Input.dispatchMouseEvent", mouse_button_event("mousePressed", px, py));
    if (!pressed) co_return std::move(pressed).take_error();
    auto released =
        co_await send_command(client, "Input.dispatchMouseEvent", mouse_button_event("mouseReleased", px, py));
    if (!released) co_return std::move(released).take_error();
    co_return text_result("Clicked at " + point_text(px, py));
}

}  // namespace

asio::awaitable<ToolResult> click(const json::value& args, std::shared_ptr<CdpClient> client) {
    auto point = co_await find_point(args, client);
    if (!point) co_return std::move(point).take_error();
    co_return co_await click_at(std::move(client), point->x, point->y);
}

asio::awaitable<ToolResult> hover(const json::value& args, std::shared_ptr<CdpClient> client) {
    auto point = co_await find_point(args, client);
    if (!point) co_return std::move(point).take_error();
    const auto px = pointer_coordinate(point->x);
    const auto py = pointer_coordinate(point->y);
    json::object params;
    params["type"] = "mouseMoved";
    params["x"] = px;
    params["y"] = py;
    auto moved = co_await send_command(std::move(client), "Input.dispatchMouseEvent", std::move(params));
    if (!moved) co_return std::move(moved).take_error();
    co_return text_result("Hovered at " + point_text(px, py));
}

asio::awaitable<ToolResult> scroll(const json::value& args, std::shared_ptr<CdpClient> client) {
    if (const auto selector = text_argument(args, "selector")) {
        auto result = co_await run_script(std::move(client), scroll_into_view_script(*selector));
        if (!result) co_return std::move(result).take_error();
        std::string answer = script_answer(result.value());
        if (answer != "ok") co_return fail(std::move(answer));
        co_return text_result("Scrolled to element: " + std::string(*selector));
    }
    const double x = number_argument(args, "x").value_or(0.0);
    const double y = number_argument(args, "y").value_or(500.0);
    auto result = co_await run_script(std::move(client), scroll_by_expression(x, y));
    if (!result) co_return std::move(result).take_error();
    co_return text_result("Scrolled by (" + json::format_positional(x) + ", " + json::format_positional(y) + ")");
}

asio::awaitable<ToolResult> select_option(const json::value& args, std::shared_ptr<CdpClient> client) {
    const auto selector = text_argument(args, "selector");
    if (!selector) co_return fail("Missing 'selector' parameter");
    std::string script;
    if (const auto value = text_argument(args, "value")) {
        script = select_by_value_script(*selector, *value);
    } else if (const auto label = text_argument(args, "label")) {
        script = select_by_label_script(*selector, *label);
    } else {
        co_return fail("Missing 'value' or 'label' parameter");
    }
    auto result = co_await run_script(std::move(client), std::move(script));
    if (!result) co_return std::move(result).take_error();
    std::string answer = script_answer(result.value());
    if (answer != "ok") co_return fail(std::move(answer));
    co_return text_result("Selected option in " + std::string(*selector));
}

}  // namespace harlox::mcp
