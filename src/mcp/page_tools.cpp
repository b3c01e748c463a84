// Tools that act on the page as a whole: navigation, screenshots, evaluation, extraction,
// URL, title and history.

#include "mcp/page_scripts.hpp"
#include "mcp/tools.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace harlox::mcp {

namespace {

// returnByValue asks for the result as JSON inside the reply; otherwise an object would come back
// only as a handle to something living in the page.
json::object evaluate_params(std::string expression) {
    json::object params;
    params["expression"] = expression;
    params["returnByValue"] = true;
    return params;
}

// Evaluates a fixed expression and gives its string value, or the fallback.
asio::awaitable<ToolResult> evaluate_text(std::shared_ptr<CdpClient> client, std::string expression,
                                          std::string_view fallback) {
    auto result = co_await send_command(std::move(client), "Runtime.evaluate", evaluate_params(std::move(expression)));
    if (!result) co_return std::move(result).take_error();
    // The fallback covers a successful command without a string value; a failed command has
    // already returned its error. `fallback` is a view read only after the reply arrives, so
    // callers must pass text that lives that long, such as a literal.
    co_return text_result(evaluated_text(result.value()).value_or(std::string(fallback)));
}

// Runs a history step, then gives the page a moment to start the navigation.
asio::awaitable<ToolResult> history_step(std::shared_ptr<CdpClient> client, std::string expression, std::string done) {
    auto result = co_await send_command(std::move(client), "Runtime.evaluate", evaluate_params(std::move(expression)));
    if (!result) co_return std::move(result).take_error();
    // history.back() and history.forward() return before the navigation happens. The pause is a
    // fixed 200 ms, not a wait for the page to load, and suspends only this coroutine.
    asio::steady_timer pause(co_await asio::this_coro::executor, std::chrono::milliseconds(200));
    co_await pause.async_wait(asio::use_awaitable);
    co_return text_result(std::move(done));
}

}  // namespace

asio::awaitable<ToolResult> navigate(const json::value& args, std::shared_ptr<CdpClient> client) {
    const auto url = text_argument(args, "url");
    if (!url) co_return fail("Missing 'url' parameter");
    std::string target(*url);
    if (!target.starts_with("http://") && !target.starts_with("https://")) target.insert(0, "https://");

    json::object params;
    params["url"] = target;
    auto result = co_await send_command(std::move(client), "Page.navigate", std::move(params));
    if (!result) co_return std::move(result).take_error();
    // Stays in place when the reply has no frameId or one that is not a string.
    std::string frame_id = "unknown";
    if (const auto* id = argument(result.value(), "frameId"); id && id->is_string()) frame_id = id->get_string();
    co_return text_result("Navigated to " + target + ". Frame ID: " + frame_id);
}

asio::awaitable<ToolResult> screenshot(const json::value& args, std::shared_ptr<CdpClient> client) {
    const std::string format(text_argument(args, "format").value_or("png"));
    json::object params;
    params["format"] = format;
    // Sent only when the caller gave one, so that otherwise the browser's own default applies.
    if (const auto quality = count_argument(args, "quality")) params["quality"] = *quality;
    auto result = co_await send_command_document(std::move(client), "Page.captureScreenshot", std::move(params));
    if (!result) co_return std::move(result).take_error();
    // The image can be several MB of Base64: it stays in the message that brought it and is written
    // from there, never copied.
    json::Document data = std::move(result).value().member("data");
    // A reply without a usable image still gives image_result a string, here an empty one.
    if (!data.root.is_string()) data = json::Document(boost::json::string());
    co_return image_result(std::move(data), format == "jpeg" ? "image/jpeg" : "image/png");
}

asio::awaitable<ToolResult> evaluate(const json::value& args, std::shared_ptr<CdpClient> client) {
    const auto expression = text_argument(args, "expression");
    if (!expression) co_return fail("Missing 'expression' parameter");
    json::object params = evaluate_params(std::string(*expression));
    // Lets an expression that yields a promise, such as a fetch call, answer with its resolved
    // value.
    params["awaitPromise"] = true;
    auto result = co_await send_command(std::move(client), "Runtime.evaluate", std::move(params));
    if (!result) co_return std::move(result).take_error();

    const json::value* value = evaluated_value(result.value());
    // Covers both a missing value, as for undefined, and an explicit null. If the remote object
    // has a non-empty description, that is the answer; if not, the text "null".
    if (!value || value->is_null()) {
        // A thrown error comes back as a remote object with a description and no value.
        const auto* remote = argument(result.value(), "result");
        const auto* description = remote ? argument(*remote, "description") : nullptr;
        if (description && description->is_string() && !description->get_string().empty()) {
            co_return text_result(std::string(description->get_string()));
        }
        co_return text_result("null");
    }
    co_return text_result(json::to_pretty(*value));
}

// Not a coroutine itself: it hands back the awaitable of evaluate_text, which owns its copy of the
// script. The script already returns JSON text, which is passed on unparsed; the "{}" fallback
// keeps the answer a JSON object.
asio::awaitable<ToolResult> extract_content(std::shared_ptr<CdpClient> client) {
    return evaluate_text(std::move(client), std::string(extract_script), "{}");
}

asio::awaitable<ToolResult> get_url(std::shared_ptr<CdpClient> client) {
    return evaluate_text(std::move(client), "location.href", "about:blank");
}

asio::awaitable<ToolResult> get_title(std::shared_ptr<CdpClient> client) {
    return evaluate_text(std::move(client), "document.title", "");
}

// The done text depends only on the evaluate command succeeding; the page's new address is not
// checked. Use get_url afterwards to learn where the page is.
asio::awaitable<ToolResult> go_back(std::shared_ptr<CdpClient> client) {
    return history_step(std::move(client), "history.back()", "Navigated back");
}

asio::awaitable<ToolResult> go_forward(std::shared_ptr<CdpClient> client) {
    return history_step(std::move(client), "history.forward()", "Navigated forward");
}

}  // namespace harlox::mcp
