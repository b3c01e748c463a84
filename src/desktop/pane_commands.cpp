#include "desktop/pane_commands.hpp"

#include "desktop/command_args.hpp"
#include "desktop/pane_reader.hpp"
#include "util/uuid.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace harlox::desktop {

asio::awaitable<Result<std::string>> connect_browser(DesktopContext ctx, std::uint64_t page, std::string pane_id,
                                                     std::string api_key, std::optional<std::string> browser,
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
    // An earlier entry of the pane is replaced whole; its connection, if one was in place, is no
    // longer the pane's and is closed below.
    auto replaced =
        co_await ctx.registry->replace(pane_id, page, connection_id, std::move(connection->sender), std::move(url));
    if (!replaced.placed) {
        // The page is gone: its remote session ends here (the answer goes nowhere).
        co_await replaced.to_close.close(net::CloseWait::frame_written);
        co_return fail("The page that asked for the connection is gone");
    }
    // Emitted before the reader starts, so it precedes every message of the new socket.
    ctx.shell->emit(status_event, to_json(StatusEventPayload{pane_id, true, std::nullopt, session_id}));
    start_pane_reader(ctx, std::move(pane_id), std::move(connection->receiver), connection_id, false);
    // The replaced connection's remote session ends now, not whenever the endpoint ends it: its
    // Close frame is out before the reply (without the registry lock; the handshake finishes
    // without us), and its reader then ends and finds the entry is a newer connection's.
    co_await replaced.to_close.close(net::CloseWait::frame_written);
    co_return session_id;
}

asio::awaitable<Status> send_cdp(DesktopContext ctx, std::string pane_id, std::string message) {
    // The registry's lock is held across the write: frames of all panes go out first come, first
    // served.
    co_return co_await ctx.registry->send(std::move(pane_id), std::move(message));
}

asio::awaitable<bool> is_connected(DesktopContext ctx, std::string pane_id) {
    co_return co_await ctx.registry->is_connected(std::move(pane_id));
}

asio::awaitable<void> disconnect_browser(DesktopContext ctx, std::string pane_id) {
    // The Close frame is out before the reply; the peer's answer then ends the reader.
    co_await ctx.registry->remove(std::move(pane_id));
}

void close_all_panes(const DesktopContext& ctx) {
    const std::uint64_t page = ctx.registry->begin_page();
    asio::co_spawn(
        ctx.io,
        [](std::shared_ptr<PaneRegistry> registry, std::uint64_t current) -> asio::awaitable<void> {
            // The entries go under the lock; the Close frames are written outside it, as for a
            // replaced connection, and the peers' answers end the readers.
            for (auto& link : co_await registry->retire_pages_before(current)) {
                co_await link.close(net::CloseWait::frame_written);
            }
        }(ctx.registry, page),
        asio::detached);
}

// ---------------------------------------------------------------------------------------------
// Dispatch: every argument by its key, before the command body runs.

namespace {

using Reply = std::function<void(Result<json::value>)>;

// The page a call came from, taken when the call is handed over (see PaneRegistry::page).
using Page = std::uint64_t;

asio::awaitable<void> run_connect_browser(DesktopContext ctx, Page page, json::value args, Reply reply) {
    // Read in this order: the first argument that is missing or mistyped is the one named.
    const CommandArgs a("connect_browser", args);
    auto pane_id = a.text("paneId");
    if (!pane_id) co_return reply(std::move(pane_id).take_error());
    auto api_key = a.text("apiKey");
    if (!api_key) co_return reply(std::move(api_key).take_error());
    auto browser = a.optional_text("browser");
    if (!browser) co_return reply(std::move(browser).take_error());
    auto stealth = a.optional_byte("stealth");
    if (!stealth) co_return reply(std::move(stealth).take_error());
    auto country = a.optional_text("country");
    if (!country) co_return reply(std::move(country).take_error());

    auto session = co_await connect_browser(std::move(ctx), page, std::move(*pane_id), std::move(*api_key),
                                            std::move(*browser), *stealth, std::move(*country));
    if (session) reply(json::value(std::move(session).value()));
    else reply(std::move(session).take_error());
}

asio::awaitable<void> run_send_cdp(DesktopContext ctx, Page /*page*/, json::value args, Reply reply) {
    const CommandArgs a("send_cdp", args);
    auto pane_id = a.text("paneId");
    if (!pane_id) co_return reply(std::move(pane_id).take_error());
    auto message = a.text("message");
    if (!message) co_return reply(std::move(message).take_error());

    auto sent = co_await send_cdp(std::move(ctx), std::move(*pane_id), std::move(*message));
    if (sent) reply(json::value(nullptr));
    else reply(std::move(sent).take_error());
}

asio::awaitable<void> run_is_connected(DesktopContext ctx, Page /*page*/, json::value args, Reply reply) {
    auto pane_id = CommandArgs("is_connected", args).text("paneId");
    if (!pane_id) co_return reply(std::move(pane_id).take_error());
    const bool connected = co_await is_connected(std::move(ctx), std::move(*pane_id));
    reply(json::value(connected));
}

asio::awaitable<void> run_disconnect_browser(DesktopContext ctx, Page /*page*/, json::value args, Reply reply) {
    auto pane_id = CommandArgs("disconnect_browser", args).text("paneId");
    if (!pane_id) co_return reply(std::move(pane_id).take_error());
    co_await disconnect_browser(std::move(ctx), std::move(*pane_id));
    reply(json::value(nullptr));
}

struct PaneCommand {
    std::string_view name;
    asio::awaitable<void> (*run)(DesktopContext, Page, json::value, Reply);
};

constexpr PaneCommand pane_commands[] = {
    {"send_cdp", run_send_cdp},
    {"is_connected", run_is_connected},
    {"connect_browser", run_connect_browser},
    {"disconnect_browser", run_disconnect_browser},
};

// The task is not waited for: its reply goes back through the call's reply path. The page is
// taken here, in the order calls and new documents reach the shell, not when a worker thread
// starts the task.
void spawn(const PaneCommand& command, CommandCall call, const DesktopContext& ctx) {
    const Page page = ctx.registry->page();
    asio::co_spawn(ctx.io, command.run(ctx, page, std::move(call.args), std::move(call.reply)), asio::detached);
}

}  // namespace

bool invoke_handler(CommandCall call, const DesktopContext& ctx) {
    const PaneCommand* command = find_command(pane_commands, call.name);
    if (!command) return false;
    spawn(*command, std::move(call), ctx);
    return true;
}

void add_pane_commands(CommandRegistry& registry, const DesktopContext& ctx) {
    for (const PaneCommand& command : pane_commands) {
        registry.add(std::string(command.name), Access::any_page,
                     [&command, ctx](CommandCall call) { spawn(command, std::move(call), ctx); });
    }
}

}  // namespace harlox::desktop
