#include "desktop/pane_reader.hpp"

#include "desktop/screencast_frame.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <optional>

namespace harlox::desktop {

namespace {

// The three status reports a reader gives.
void report_reconnecting(const DesktopContext& ctx, std::string_view pane_id) {
    ctx.shell->emit(status_event, to_json(StatusEventPayload{pane_id, false, "Reconnecting...", std::nullopt}));
}

void report_reconnected(const DesktopContext& ctx, std::string_view pane_id) {
    ctx.shell->emit(status_event, to_json(StatusEventPayload{pane_id, true, std::nullopt, std::nullopt}));
}

void report_closed(const DesktopContext& ctx, std::string_view pane_id) {
    ctx.shell->emit(status_event, to_json(StatusEventPayload{pane_id, false, "Connection closed", std::nullopt}));
}

// Forwards messages until the socket ends. Must run on the receiver's executor.
asio::awaitable<void> forward_pane_messages(const DesktopContext& ctx, const std::string& pane_id,
                                            net::WsReceiver& receiver) {
    for (;;) {
        net::WsMessage message = co_await receiver.read();
        switch (message.kind) {
            case net::WsMessage::Kind::text:
            case net::WsMessage::Kind::binary:
                if (net::is_json_text(message)) {
                    ctx.shell->emit(cdp_event, to_json(CdpEventPayload{pane_id, message.payload}));
                } else if (message.payload.size() >= min_frame_size) {
                    ctx.shell->emit(cdp_event, frame_event_payload(pane_id, message.payload));
                }  // shorter binary messages carry nothing for the page
                break;
            case net::WsMessage::Kind::close:
            case net::WsMessage::Kind::ended: co_return;
        }
    }
}

// Whose the pane's entry is, as a reader of connection `id` finds it under the lock.
enum class Ownership {
    own,         // the entry belongs to the reader's connection
    gone,        // no entry: the pane was disconnected
    superseded,  // a newer connection owns the entry: not the reader's to report on or reopen
};

Ownership owner_of(const PaneRegistry& registry, const std::string& pane_id, net::ConnectionId id) {
    const auto it = registry.panes.find(pane_id);
    if (it == registry.panes.end()) return Ownership::gone;
    return it->second.belongs_to(id) ? Ownership::own : Ownership::superseded;
}

// The end of a reconnect cycle: the pane is reported closed unless a newer connection owns it.
asio::awaitable<void> report_closed_unless_superseded(const DesktopContext& ctx, const std::string& pane_id,
                                                      net::ConnectionId id) {
    {
        auto guard = co_await ctx.registry->mutex.lock();
        if (owner_of(*ctx.registry, pane_id, id) == Ownership::superseded) co_return;
    }
    report_closed(ctx, pane_id);
}

// After the socket of connection `id` ended: marks the pane lost, reports it, and tries the same
// URL up to three times after 1, 2 and 4 units of waiting.
asio::awaitable<void> reconnect_pane(DesktopContext ctx, std::string pane_id, net::ConnectionId id) {
    std::optional<std::string> url;
    Ownership owner = Ownership::gone;
    {
        auto guard = co_await ctx.registry->mutex.lock();
        owner = owner_of(*ctx.registry, pane_id, id);
        if (owner == Ownership::own) {
            auto& entry = ctx.registry->panes.at(pane_id);
            (void)entry.release(id);  // dropped without a Close frame: the socket has ended
            url = entry.ws_url;
        }
    }
    if (owner == Ownership::superseded) co_return;
    if (owner == Ownership::gone || !url) {
        report_closed(ctx, pane_id);
        co_return;
    }

    report_reconnecting(ctx, pane_id);
    const auto unit = ctx.registry->reconnect_unit;
    asio::steady_timer timer(ctx.io);
    for (std::uint32_t attempt = 0; attempt < reconnect_attempts; ++attempt) {
        timer.expires_after(reconnect_delay(attempt, unit));
        co_await timer.async_wait(asio::use_awaitable);
        auto connection = co_await net::ws_connect(ctx.io, *url);
        if (!connection) continue;  // failed attempts are silent

        {
            auto guard = co_await ctx.registry->mutex.lock();
            owner = owner_of(*ctx.registry, pane_id, id);
            if (owner == Ownership::own)
                ctx.registry->panes.at(pane_id).install(connection->id, std::move(connection->sender));
        }
        if (owner == Ownership::own) {
            report_reconnected(ctx, pane_id);
            start_pane_reader(ctx, std::move(pane_id), std::move(connection->receiver), connection->id, true);
            co_return;
        }
        // The reopened socket is released unused: both halves go out of scope here.
        if (owner == Ownership::gone) report_closed(ctx, pane_id);
        co_return;
    }
    co_await report_closed_unless_superseded(ctx, pane_id, id);
}

asio::awaitable<void> read_pane_messages(DesktopContext ctx, std::string pane_id,
                                         std::unique_ptr<net::WsReceiver> receiver, net::ConnectionId id) {
    co_await forward_pane_messages(ctx, pane_id, *receiver);
    receiver.reset();
    co_await reconnect_pane(std::move(ctx), std::move(pane_id), id);
}

asio::awaitable<void> read_reconnected_pane_messages(DesktopContext ctx, std::string pane_id,
                                                     std::unique_ptr<net::WsReceiver> receiver, net::ConnectionId id) {
    co_await forward_pane_messages(ctx, pane_id, *receiver);
    receiver.reset();

    auto guard = co_await ctx.registry->mutex.lock();
    const Ownership owner = owner_of(*ctx.registry, pane_id, id);
    if (owner == Ownership::superseded) co_return;  // a newer connection owns the pane
    if (owner == Ownership::own) (void)ctx.registry->panes.at(pane_id).release(id);
    report_closed(ctx, pane_id);  // still under the lock, so no command slips in before it
}

}  // namespace

std::chrono::milliseconds reconnect_delay(std::uint32_t attempt, std::chrono::milliseconds unit) {
    const auto cap = unit * 10;
    if (attempt >= 4) return cap;  // 2^4 units are already past the cap
    return std::min(unit * (std::int64_t{1} << attempt), cap);
}

void start_pane_reader(const DesktopContext& ctx, std::string pane_id, std::unique_ptr<net::WsReceiver> receiver,
                       net::ConnectionId id, bool reconnected) {
    auto strand = receiver->executor();
    if (reconnected) {
        asio::co_spawn(strand, read_reconnected_pane_messages(ctx, std::move(pane_id), std::move(receiver), id),
                       asio::detached);
    } else {
        asio::co_spawn(strand, read_pane_messages(ctx, std::move(pane_id), std::move(receiver), id), asio::detached);
    }
}

}  // namespace harlox::desktop
