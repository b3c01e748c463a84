#include "mcp/cdp_client.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace harlox::mcp {

// ---------------------------------------------------------------------------------------------
// The record, under its lock

asio::awaitable<bool> CdpClient::connected() {
    const net::ScopedAsyncLock lock(mutex_, co_await mutex_.lock());
    co_return link_.connected();
}

asio::awaitable<void> CdpClient::install(net::ConnectionId id, std::unique_ptr<net::WsSender> sink) {
    const net::ScopedAsyncLock lock(mutex_, co_await mutex_.lock());
    link_.install(id, std::move(sink));
}

asio::awaitable<void> CdpClient::release(net::ConnectionId id) {
    const net::ScopedAsyncLock lock(mutex_, co_await mutex_.lock());
    (void)link_.release(id);
}

asio::awaitable<void> CdpClient::close() {
    const net::ScopedAsyncLock lock(mutex_, co_await mutex_.lock());
    co_await link_.close(net::CloseWait::handshake);
}

asio::awaitable<Result<CdpClient::SentCommand>> CdpClient::write_command(std::string method, json::value params) {
    auto executor = co_await asio::this_coro::executor;
    const net::ScopedAsyncLock lock(mutex_, co_await mutex_.lock());
    if (!link_.connected()) co_return fail("Not connected to browser");
    const std::uint64_t id = ++next_id_;
    auto slot = std::make_shared<ReplySlot>(executor, 1);
    pending_.emplace(id, slot);

    json::object command;
    command["id"] = id;
    command["method"] = method;  // copied into the JSON string either way
    command["params"] = std::move(params);
    if (link_.sink() == nullptr) {
        pending_.erase(id);
        co_return fail("WebSocket not available");
    }
    // The lock stays held across the write so frames never interleave with a disconnect.
    auto sent = co_await link_.sink()->send_text(json::to_compact(command));
    if (!sent) {
        pending_.erase(id);
        co_return fail("WebSocket send failed: " + sent.error());
    }
    co_return SentCommand{id, std::move(slot)};
}

asio::awaitable<void> CdpClient::deliver(std::uint64_t id, json::Document reply) {
    const net::ScopedAsyncLock lock(mutex_, co_await mutex_.lock());
    auto it = pending_.find(id);
    if (it == pending_.end()) co_return;
    const std::shared_ptr<ReplySlot> slot = std::move(it->second);
    pending_.erase(it);
    // Capacity one and a single sender: this never blocks. A closed slot (the command gave up)
    // refuses the message, which is then dropped.
    slot->try_send(boost::system::error_code{}, std::move(reply));
}

asio::awaitable<void> CdpClient::forget(std::uint64_t id) {
    const net::ScopedAsyncLock lock(mutex_, co_await mutex_.lock());
    pending_.erase(id);
}

asio::awaitable<CdpClient::State> CdpClient::state() {
    const net::ScopedAsyncLock lock(mutex_, co_await mutex_.lock());
    co_return State{link_.connected(), link_.sink() != nullptr, next_id_, pending_.size()};
}

// ---------------------------------------------------------------------------------------------
// The exchange

namespace {

Result<json::Document> reply_outcome(json::Document reply) {
    if (reply.root.as_object().contains("error")) {  // routed replies are always objects
        // An error's text is short: whatever it shares is copied in.
        const json::value whole = std::move(reply).to_value();
        const auto* error = whole.as_object().if_contains("error");
        std::string text = "unknown";
        if (const auto* fields = error->if_object()) {
            if (const auto* msg = fields->if_contains("message"); msg && msg->is_string()) {
                text = std::string(msg->get_string());
            }
        }
        return fail("CDP error: " + text);
    }
    // Null when there is no "result".
    return std::move(reply).member("result");
}

// Completes the command waiting for message.id; drops everything else without taking the lock.
asio::awaitable<void> route_cdp_response(json::Document message, const std::shared_ptr<CdpClient>& client) {
    // Events and anything else without a usable id are dropped before the lock is taken.
    const auto id = reply_id(message.root);
    if (!id) co_return;
    co_await client->deliver(*id, std::move(message));
}

}  // namespace

std::optional<std::uint64_t> reply_id(const json::value& message) {
    const auto* object = message.if_object();
    if (!object) return std::nullopt;
    const auto* id = object->if_contains("id");
    if (!id) return std::nullopt;
    // Our parser keeps non-negative integer literals as uint64; negative ones are int64 and
    // fractions or exponents are doubles, none of which can match.
    if (const auto* u = id->if_uint64()) return *u;
    return std::nullopt;
}

asio::awaitable<Result<json::value>> send_command(std::shared_ptr<CdpClient> client, std::string method,
                                                  json::value params) {
    auto result = co_await send_command_document(std::move(client), std::move(method), std::move(params));
    if (!result) co_return std::move(result).take_error();
    co_return std::move(result).value().to_value();
}

asio::awaitable<Result<json::Document>> send_command_document(std::shared_ptr<CdpClient> client, std::string method,
                                                              json::value params) {
    auto sent = co_await client->write_command(std::move(method), std::move(params));
    if (!sent) co_return std::move(sent).take_error();
    const auto [id, slot] = std::move(sent).value();

    // The deadline counts from the completed write, not from the wait for the lock.
    asio::steady_timer deadline(co_await asio::this_coro::executor, client->reply_timeout());
    auto [order, receive_error, reply, timer_error] =
        co_await asio::experimental::make_parallel_group(slot->async_receive(asio::deferred),
                                                         deadline.async_wait(asio::deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    (void)timer_error;

    if (order[0] == 1) {
        // A reply that is ready when the deadline passes still counts.
        std::optional<json::Document> late;
        slot->try_receive([&](boost::system::error_code ec, json::Document v) {
            if (!ec) late = std::move(v);
        });
        slot->close();
        if (late) co_return reply_outcome(std::move(*late));
        co_await client->forget(id);
        co_return fail("CDP command timed out (30s)");
    }
    if (receive_error) {
        co_await client->forget(id);
        co_return fail("CDP response channel closed");
    }
    co_return reply_outcome(std::move(reply));
}

asio::awaitable<void> read_cdp_messages(std::unique_ptr<net::WsReceiver> receiver, std::shared_ptr<CdpClient> client,
                                        net::ConnectionId connection_id) {
    for (;;) {
        net::WsMessage message = co_await receiver->read();
        if (message.kind == net::WsMessage::Kind::close || message.kind == net::WsMessage::Kind::ended) break;
        // Anything but JSON text (other binary payloads) is not ours to read.
        if (!net::is_json_text(message)) continue;
        // The message stays alive with its document: long strings are not copied out of it.
        std::shared_ptr<const std::string> text = std::make_shared<std::string>(std::move(message.payload));
        if (auto document = json::parse_document(std::move(text), shared_string_min)) {
            co_await route_cdp_response(std::move(*document), client);
        }
    }

    // The send half goes without a Close frame; a newer connection in place stays as it is.
    co_await client->release(connection_id);
}

}  // namespace harlox::mcp
