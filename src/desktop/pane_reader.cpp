#include "desktop/pane_reader.hpp"

#include "desktop/screencast_frame.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace harlox::desktop {

namespace {

// The status reports a reader gives.
void report(const DesktopContext& ctx, std::string_view pane_id, Report report) {
    switch (report) {
        case Report::none: return;
        case Report::reconnecting:
            return ctx.shell->emit(status_event,
                                   to_json(StatusEventPayload{pane_id, false, "Reconnecting...", std::nullopt}));
        case Report::reconnected:
            return ctx.shell->emit(status_event,
                                   to_json(StatusEventPayload{pane_id, true, std::nullopt, std::nullopt}));
        case Report::closed:
            return ctx.shell->emit(status_event,
                                   to_json(StatusEventPayload{pane_id, false, "Connection closed", std::nullopt}));
    }
}

// Forwards messages until the socket ends. Must run on the receiver's executor.
asio::awaitable<void> forward_pane_messages(const DesktopContext& ctx, const std::string& pane_id,
                                            net::WsReceiver& receiver) {
    for (;;) {
        net::WsMessage message = co_await receiver.read();
        switch (message.kind) {
            case net::WsMessage::Kind::text:
            case net::WsMessage::Kind::binary:
                // A frame that a newer one of the pane outdates before the page has taken it
                // goes to the page without its image, only to be acknowledged.
                if (net::is_json_text(message)) {
                    std::string payload = to_json(CdpEventPayload{pane_id, message.payload});
                    if (auto stand_in = superseded_message_payload(pane_id, message.payload)) {
                        ctx.shell->emit_supersedable(cdp_event, std::move(payload), pane_id, std::move(*stand_in));
                    } else {
                        ctx.shell->emit(cdp_event, std::move(payload));
                    }
                } else if (message.payload.size() >= min_frame_size) {
                    ctx.shell->emit_supersedable(cdp_event, frame_event_payload(pane_id, message.payload), pane_id,
                                                 superseded_frame_payload(pane_id, message.payload));
                }  // shorter binary messages carry nothing for the page
                break;
            case net::WsMessage::Kind::close:
            case net::WsMessage::Kind::ended: co_return;
        }
    }
}

// After the socket of connection `id` ended: carries out the steps of the reader's reconnect
// cycle. The cycle decides; this does the reporting, the waiting and the socket work.
asio::awaitable<void> follow_reconnect_cycle(DesktopContext ctx, std::string pane_id, net::ConnectionId id,
                                             ReconnectCycle cycle) {
    std::optional<std::string> url;             // the entry's URL, copied when the entry was released
    std::optional<net::WsConnection> reopened;  // the attempt that got through
    asio::steady_timer timer(ctx.io);
    ReconnectStep step = cycle.next(ReconnectInput::socket_ended());
    for (;;) {
        report(ctx, pane_id, step.report);
        switch (step.action) {
            case ReconnectAction::release:
                // One look at the entry under the registry's lock; a report that must not be
                // overtaken goes out before the lock is let go.
                url = co_await ctx.registry->release(pane_id, id, [&](Ownership owner, bool has_url) {
                    step = cycle.next(ReconnectInput::entry_found(owner, has_url));
                    report(ctx, pane_id, step.report_before_unlock);
                });
                break;
            case ReconnectAction::wait:
                timer.expires_after(step.delay);
                co_await timer.async_wait(asio::use_awaitable);
                step = cycle.next(ReconnectInput::waited());
                break;
            case ReconnectAction::connect: {
                auto connection = co_await net::ws_connect(ctx.io, url.value_or(std::string()));
                if (!connection) {
                    step = cycle.next(ReconnectInput::attempt_failed());
                    break;
                }
                reopened = std::move(connection).value();
                step = cycle.next(ReconnectInput::attempt_succeeded());
                break;
            }
            case ReconnectAction::install: {
                const Ownership owner =
                    co_await ctx.registry->install(pane_id, id, reopened->id, std::move(reopened->sender));
                step = cycle.next(ReconnectInput::entry_found(owner));
                break;
            }
            case ReconnectAction::check: {
                const Ownership owner = co_await ctx.registry->owner(pane_id, id);
                step = cycle.next(ReconnectInput::entry_found(owner));
                break;
            }
            case ReconnectAction::read:
                start_pane_reader(ctx, std::move(pane_id), std::move(reopened->receiver), reopened->id, true);
                co_return;
            case ReconnectAction::drop:  // the reopened socket is released unused: both halves go here
            case ReconnectAction::end: co_return;
        }
    }
}

// After the socket of connection `id` ended: marks the pane lost, reports it, and tries the same
// URL up to three times after 1, 2 and 4 units of waiting.
asio::awaitable<void> reconnect_pane(DesktopContext ctx, std::string pane_id, net::ConnectionId id) {
    const ReconnectCycle cycle(ReconnectCycle::Reader::opened, ctx.registry->reconnect_unit());
    co_await follow_reconnect_cycle(std::move(ctx), std::move(pane_id), id, cycle);
}

asio::awaitable<void> read_pane_messages(DesktopContext ctx, std::string pane_id,
                                         std::unique_ptr<net::WsReceiver> receiver, net::ConnectionId id) {
    co_await forward_pane_messages(ctx, pane_id, *receiver);
    receiver.reset();
    co_await reconnect_pane(std::move(ctx), std::move(pane_id), id);
}

// A reopened connection's end is final: the pane is reported closed (unless a newer connection
// owns it), and nothing is tried again.
asio::awaitable<void> read_reconnected_pane_messages(DesktopContext ctx, std::string pane_id,
                                                     std::unique_ptr<net::WsReceiver> receiver, net::ConnectionId id) {
    co_await forward_pane_messages(ctx, pane_id, *receiver);
    receiver.reset();
    const ReconnectCycle cycle(ReconnectCycle::Reader::reopened, ctx.registry->reconnect_unit());
    co_await follow_reconnect_cycle(std::move(ctx), std::move(pane_id), id, cycle);
}

}  // namespace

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
