#include "desktop/pane_commands.hpp"

#include "desktop/pane_reader.hpp"
#include "util/uuid.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace harlox::desktop {

asio::awaitable<Result<std::string>> connect_browser(DesktopContext ctx, std::string pane_id, std::string api_key,
                                                     std::optional<std::string> browser,
                                                     std::optional<std::uint8_t> stealth,
                                                     std::optional<std::string> country) {
    std::string session_id = uuid_v4();
    net::BrowserQuery query;
    query.api_key = api_key;
    if (browser) query.engine = *browser;
    if (stealth) query.stealth = *stealth;
    query.record = true;
    if (country) query.country = *country;
    std::string url = net::browser_url(query);
    // The socket opens without the registry lock: a slow endpoint delays no other pane.
    auto connection = co_await net::open_browser_connection(ctx.io, url);
    if (!connection) co_return std::move(connection).take_error();

    const net::ConnectionId connection_id = connection->id;
    {
        auto guard = co_await ctx.registry->mutex.lock();
        // An earlier entry of the pane is replaced whole; its send half goes without a Close frame
        // and its reader ends with its own socket.
        auto& entry = ctx.registry->panes[pane_id];
        entry = BrowserConnection{};
        entry.install(connection_id, std::move(connection->sender));
        entry.ws_url = std::move(url);
    }
    // Emitted before the reader starts, so it precedes every message of the new socket.
    ctx.shell->emit(status_event, to_json(StatusEventPayload{pane_id, true, std::nullopt, session_id}));
    start_pane_reader(ctx, std::move(pane_id), std::move(connection->receiver), connection_id, false);
    co_return session_id;
}

asio::awaitable<Status> send_cdp(DesktopContext ctx, std::string pane_id, std::string message) {
    auto guard = co_await ctx.registry->mutex.lock();
    auto it = ctx.registry->panes.find(pane_id);
    if (it == ctx.registry->panes.end()) co_return fail("Pane not found");
    if (!it->second.connected()) co_return fail("Not connected");
    // The lock stays held across the write: frames of all panes go out first come, first served.
    auto sent = co_await it->second.sink()->send_text(std::move(message));
    if (!sent) co_return fail("Send failed: " + sent.error());
    co_return ok_status();
}

asio::awaitable<bool> is_connected(DesktopContext ctx, std::string pane_id) {
    auto guard = co_await ctx.registry->mutex.lock();
    auto it = ctx.registry->panes.find(pane_id);
    co_return it != ctx.registry->panes.end() && it->second.connected();
}

asio::awaitable<void> disconnect_browser(DesktopContext ctx, std::string pane_id) {
    auto guard = co_await ctx.registry->mutex.lock();
    auto it = ctx.registry->panes.find(pane_id);
    if (it == ctx.registry->panes.end()) co_return;
    // The Close frame is out before the reply; the peer's answer then ends the reader.
    co_await it->second.close(net::CloseWait::frame_written);
    ctx.registry->panes.erase(pane_id);
}

// ---------------------------------------------------------------------------------------------
// Argument extraction: every argument by its key, before the command body runs.

namespace {

struct ArgumentError {
    std::string text;
};

class Arguments {
public:
    Arguments(std::string_view command, const json::value& args) : command_(command), args_(args.if_object()) {}

    std::string text(std::string_view key) const {
        const auto* v = find(key);
        if (!v) throw missing(key);
        if (!v->is_string()) throw mistyped(key, "a string");
        return std::string(v->get_string());
    }

    std::optional<std::string> optional_text(std::string_view key) const {
        const auto* v = find(key);
        if (!v || v->is_null()) return std::nullopt;
        if (!v->is_string()) throw mistyped(key, "a string or null");
        return std::string(v->get_string());
    }

    std::optional<std::uint8_t> optional_byte(std::string_view key) const {
        const auto* v = find(key);
        if (!v || v->is_null()) return std::nullopt;
        std::uint64_t n = 256;
        if (const auto* u = v->if_uint64()) n = *u;
        else if (const auto* i = v->if_int64(); i && *i >= 0) n = static_cast<std::uint64_t>(*i);
        if (n > 255) throw mistyped(key, "an integer from 0 to 255 or null");
        return static_cast<std::uint8_t>(n);
    }

private:
    const json::value* find(std::string_view key) const { return args_ ? args_->if_contains(key) : nullptr; }

    ArgumentError missing(std::string_view key) const {
        return {"invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
                "`: command " + std::string(command_) + " missing required key " + std::string(key)};
    }
    ArgumentError mistyped(std::string_view key, std::string_view expected) const {
        return {"invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: expected " +
                std::string(expected)};
    }

    std::string_view command_;
    const json::object* args_;
};

using Reply = std::function<void(Result<json::value>)>;

asio::awaitable<void> run_connect_browser(DesktopContext ctx, json::value args, Reply reply) {
    std::string pane_id, api_key;
    std::optional<std::string> browser, country;
    std::optional<std::uint8_t> stealth;
    try {
        const Arguments a("connect_browser", args);
        pane_id = a.text("paneId");
        api_key = a.text("apiKey");
        browser = a.optional_text("browser");
        stealth = a.optional_byte("stealth");
        country = a.optional_text("country");
    } catch (const ArgumentError& e) {
        reply(fail(e.text));
        co_return;
    }
    auto session = co_await connect_browser(std::move(ctx), std::move(pane_id), std::move(api_key),
                                            std::move(browser), stealth, std::move(country));
    if (session) reply(json::value(std::move(session).value()));
    else reply(std::move(session).take_error());
}

asio::awaitable<void> run_send_cdp(DesktopContext ctx, json::value args, Reply reply) {
    std::string pane_id, message;
    try {
        const Arguments a("send_cdp", args);
        pane_id = a.text("paneId");
        message = a.text("message");
    } catch (const ArgumentError& e) {
        reply(fail(e.text));
        co_return;
    }
    auto sent = co_await send_cdp(std::move(ctx), std::move(pane_id), std::move(message));
    if (sent) reply(json::value(nullptr));
    else reply(std::move(sent).take_error());
}

asio::awaitable<void> run_is_connected(DesktopContext ctx, json::value args, Reply reply) {
    std::string pane_id;
    try {
        pane_id = Arguments("is_connected", args).text("paneId");
    } catch (const ArgumentError& e) {
        reply(fail(e.text));
        co_return;
    }
    const bool connected = co_await is_connected(std::move(ctx), std::move(pane_id));
    reply(json::value(connected));
}

asio::awaitable<void> run_disconnect_browser(DesktopContext ctx, json::value args, Reply reply) {
    std::string pane_id;
    try {
        pane_id = Arguments("disconnect_browser", args).text("paneId");
    } catch (const ArgumentError& e) {
        reply(fail(e.text));
        co_return;
    }
    co_await disconnect_browser(std::move(ctx), std::move(pane_id));
    reply(json::value(nullptr));
}

}  // namespace

bool invoke_handler(shell::CommandCall call, const DesktopContext& ctx) {
    // By length first, then byte for byte with the one name of that length.
    asio::awaitable<void> (*body)(DesktopContext, json::value, Reply) = nullptr;
    switch (call.name.size()) {
        case 8: if (call.name == "send_cdp") body = run_send_cdp; break;
        case 12: if (call.name == "is_connected") body = run_is_connected; break;
        case 15: if (call.name == "connect_browser") body = run_connect_browser; break;
        case 18: if (call.name == "disconnect_browser") body = run_disconnect_browser; break;
        default: break;
    }
    if (!body) return false;
    asio::co_spawn(ctx.io, body(ctx, std::move(call.args), std::move(call.reply)), asio::detached);
    return true;
}

}  // namespace harlox::desktop
