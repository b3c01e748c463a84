#include "desktop/pane_reader.hpp"

#include "desktop/screencast_frame.hpp"
#include "util/utf8.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>


namespace harlox::desktop {

namespace {

// A binary message that the page should get as text: valid UTF-8 that begins with '{'.
bool is_json_looking(std::string_view payload) {
    return !payload.empty() && payload.front() == '{' && is_valid_utf8(payload);
}

enum class Ownership { own, gone, superseded };

}  // namespace

asio::awaitable<void> forward_pane_messages(const DesktopContext& ctx, const std::string& pane_id,
                                            net::WsReceiver& receiver) {
    for (;;) {
        net::WsMessage message = co_await receiver.read();
        switch (message.kind) {
            case net::WsMessage::Kind::text:
                ctx.shell->emit(cdp_event, to_json(CdpEventPayload{pane_id, message.payload}));
                break;
            case net::WsMessage::Kind::binary:
                if (is_json_looking(message.payload)) {
                    ctx.shell->emit(cdp_event, to_json(CdpEventPayload{pane_id, message.payload}));
                } else if (message.payload.size() >= min_frame_size) {
                    ctx.shell->emit(cdp_event, frame_event_payload(pane_id, message.payload));
                }  // shorter binary messages carry nothing for the page
                break;
            case net::WsMessage::Kind::close:
            case net::WsMessage::Kind::ended:
                co_return;
        }
    }
}

std::chrono::milliseconds reconnect_delay(std::uint32_t attempt) {
    constexpr std::int64_t cap = 10000;
    if (attempt >= 4) return std::chrono::milliseconds(cap);  // 2^4 seconds is already past the cap
    return std::chrono::milliseconds(std::min<std::int64_t>(1000LL << attempt, cap));
}

void start_pane_reader(const DesktopContext& ctx, std::string pane_id, std::unique_ptr<net::WsReceiver> receiver,
                       std::uint64_t connection_id, bool reconnected) {
    auto strand = receiver->executor();
    if (reconnected) {
        asio::co_spawn(strand, read_reconnected_pane_messages(ctx, std::move(pane_id), std::move(receiver), connection_id),
                       asio::detached);
    } else {
        asio::co_spawn(strand, read_pane_messages(ctx, std::move(pane_id), std::move(receiver), connection_id),
                       asio::detached);
    }
}

asio::awaitable<void> read_pane_messages(DesktopContext ctx, std::string pane_id,
                                         std::unique_ptr<net::WsReceiver> receiver, std::uint64_t connection_id) {
    co_await forward_pane_messages(ctx, pane_id, *receiver);
    receiver.reset();
    co_await reconnect_pane(std::move(ctx), std::move(pane_id), connection_id);
}

asio::awaitable<void> read_reconnected_pane_messages(DesktopContext ctx, std::string pane_id,
                                                     std::unique_ptr<net::WsReceiver> receiver,
                                                     std::uint64_t connection_id) {
    co_await forward_pane_messages(ctx, pane_id, *receiver);
    receiver.reset();

    auto guard = co_await ctx.registry->mutex.lock();
    auto it = ctx.registry->panes.find(pane_id);
    if (it != ctx.registry->panes.end()) {
        if (it->second.connection_id != connection_id) co_return;  // a newer connection owns the pane
        it->second.sink.reset();
        it->second.connected = false;
    }
    report_closed(ctx, pane_id);  // still under the lock, so no command slips in before it
}

asio::awaitable<void> reconnect_pane(DesktopContext ctx, std::string pane_id, std::uint64_t connection_id) {
    std::optional<std::string> url;
    Ownership owner = Ownership::gone;
    {
        auto guard = co_await ctx.registry->mutex.lock();
        auto it = ctx.registry->panes.find(pane_id);
        if (it != ctx.registry->panes.end()) {
            if (it->second.connection_id == connection_id) {
                owner = Ownership::own;
                it->second.sink.reset();  // dropped without a Close frame: the socket has ended
                it->second.connected = false;
                url = it->second.ws_url;
            } else {
                owner = Ownership::superseded;
            }
        }
    }
    // A newer connect_browser owns the pane now: its socket is not ours to report on or reopen.
    if (owner == Ownership::superseded) co_return;
    if (owner == Ownership::gone || !url) {
        report_closed(ctx, pane_id);
        co_return;
    }

    report_reconnecting(ctx, pane_id);
    asio::steady_timer timer(ctx.io);
    for (std::uint32_t attempt = 0; attempt < reconnect_attempts; ++attempt) {
        timer.expires_after(reconnect_delay(attempt));
        co_await timer.async_wait(asio::use_awaitable);
        auto connection = co_await net::ws_connect(ctx.io, *url);
        if (!connection) continue;  // failed attempts are silent

        std::uint64_t reopened_id = 0;
        {
            auto guard = co_await ctx.registry->mutex.lock();
            auto it = ctx.registry->panes.find(pane_id);
            if (it == ctx.registry->panes.end()) {
                owner = Ownership::gone;
            } else if (it->second.connection_id != connection_id) {
                owner = Ownership::superseded;
            } else {
                reopened_id = ctx.registry->next_connection_id();
                it->second.sink = std::move(connection->sender);
                it->second.connected = true;
                it->second.connection_id = reopened_id;
            }
        }
        if (owner == Ownership::own) {
            report_reconnected(ctx, pane_id);
            start_pane_reader(ctx, std::move(pane_id), std::move(connection->receiver), reopened_id, true);
            co_return;
        }
        // The reopened socket is released unused: both halves go out of scope here.
        if (owner == Ownership::gone) report_closed(ctx, pane_id);
        co_return;
    }
    report_closed(ctx, pane_id);
}

}  // namespace harlox::desktop
