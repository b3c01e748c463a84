// Tools that type, press keys and wait.

#include "mcp/page_scripts.hpp"
#include "mcp/tools.hpp"
#include "util/utf8.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace harlox::mcp {

namespace {

// Both halves of a key press are built here, so keyDown and keyUp carry the same key, code and
// modifiers and the page can pair them.
json::object key_event(const char* type, std::string_view key, std::uint32_t modifiers, std::int32_t code) {
    json::object params;
    params["type"] = type;
    params["key"] = key;
    params["windowsVirtualKeyCode"] = code;
    params["nativeVirtualKeyCode"] = code;
    params["modifiers"] = modifiers;
    return params;
}

}  // namespace

// The text goes to the browser as one insertion, not as a series of key presses, so a script that
// waits for keydown events needs press_key instead.
asio::awaitable<ToolResult> type_text(const json::value& args, std::shared_ptr<CdpClient> client) {
    const auto text = text_argument(args, "text");
    if (!text) co_return fail("Missing 'text' parameter");
    json::object params;
    params["text"] = *text;
    auto result = co_await send_command(std::move(client), "Input.insertText", std::move(params));
    if (!result) co_return std::move(result).take_error();
    // The count is of code points, not bytes: "é" is two bytes in UTF-8 but one character here.
    co_return text_result("Typed " + std::to_string(count_code_points(*text)) + " characters");
}

// Each event is sent after the reply to the one before, which keeps the order keyDown, char,
// keyUp. The client pointer is copied into each call because the next event still needs it.
asio::awaitable<ToolResult> press_key(const json::value& args, std::shared_ptr<CdpClient> client) {
    const auto key = text_argument(args, "key");
    if (!key) co_return fail("Missing 'key' parameter");
    const auto* modifiers = argument(args, "modifiers");
    // An absent list, or a value that is not an array, becomes a null pointer, then nullopt, then
    // mask 0: no modifiers held.
    const std::uint32_t mask = modifier_mask(modifiers ? modifiers->if_array() : nullptr).value_or(0u);
    const std::int32_t code = virtual_key_code(*key);

    auto down = co_await send_command(client, "Input.dispatchKeyEvent", key_event("keyDown", *key, mask, code));
    if (!down) co_return std::move(down).take_error();
    // So "a" takes three commands, while "Enter" (five bytes) takes two and sends no text.
    if (key->size() == 1) {
        // Only a one-byte key produces a character of its own.
        json::object params;
        params["type"] = "char";
        params["key"] = *key;
        params["text"] = *key;
        params["modifiers"] = mask;
        auto typed = co_await send_command(client, "Input.dispatchKeyEvent", std::move(params));
        if (!typed) co_return std::move(typed).take_error();
    }
    auto up = co_await send_command(client, "Input.dispatchKeyEvent", key_event("keyUp", *key, mask, code));
    if (!up) co_return std::move(up).take_error();
    co_return text_result("Pressed key: " + std::string(*key));
}

// A selector takes precedence and delay_ms is then not read. The plain delay sends no command, so
// it needs no browser connection.
asio::awaitable<ToolResult> wait(const json::value& args, std::shared_ptr<CdpClient> client) {
    if (const auto selector = text_argument(args, "selector")) {
        const std::uint64_t timeout = count_argument(args, "timeout_ms").value_or(5000);
        json::object params;
        params["expression"] = wait_script(*selector, timeout);
        params["returnByValue"] = true;
        // The script's value is a promise; this holds the reply back until it settles, so the
        // result is the resolved text and not the promise itself.
        params["awaitPromise"] = true;
        auto result = co_await send_command(std::move(client), "Runtime.evaluate", std::move(params));
        if (!result) co_return std::move(result).take_error();
        if (evaluated_text(result.value()) == "found") {
            co_return text_result("Element " + std::string(*selector) + " found");
        }
        // Running out of time is an ordinary text result; only a failed command is returned as an
        // error.
        co_return text_result("Timed out waiting for " + std::string(*selector) + " (" + std::to_string(timeout) +
                              "ms)");
    }
    const std::uint64_t delay = count_argument(args, "delay_ms").value_or(1000);
    asio::steady_timer timer(co_await asio::this_coro::executor);
    // Saturate absurd delays instead of overflowing the clock.
    const auto max_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::duration::max()).count() / 2);
    // The smaller value is taken while both are unsigned, so a delay of 2^63 or more cannot turn
    // negative in the cast. Half the clock's range leaves room for the current time that
    // expires_after adds.
    timer.expires_after(std::chrono::milliseconds(static_cast<std::int64_t>(std::min(delay, max_ms))));
    co_await timer.async_wait(asio::use_awaitable);
    co_return text_result("Waited " + std::to_string(delay) + "ms");
}

}  // namespace harlox::mcp
