/*
 * Turns a BrowserQuery into the address of the remote browser, opens a WebSocket there, and tracks
 * the resulting connection by its send half and id. The id can outlive the send half: release
 * drops only the sender, while take and close also set the id to 0, which belongs_to never
 * matches.
 */
#include "net/browser_connection.hpp"

#include "net/endpoint.hpp"
#include "net/form_urlencoded.hpp"
#include "util/utf8.hpp"

#include <utility>

namespace harlox::net {

std::string browser_query(const BrowserQuery& query) {
    FormSerializer form;
    form.append_pair("token", query.api_key)
        .append_pair("browser", query.engine)
        .append_pair("stealth", std::to_string(query.stealth));
    if (query.record) form.append_pair("record", "true");
    if (query.country) form.append_pair("country", *query.country);
    return form.finish();
}

std::string browser_url(const BrowserQuery& query) { return browser_url(browser_host(), browser_query(query)); }

boost::asio::awaitable<Result<WsConnection>> open_browser_connection(boost::asio::any_io_executor io, std::string url) {
    auto connection = co_await ws_connect(std::move(io), std::move(url));
    if (!connection) co_return fail("WebSocket connection failed: " + connection.error());
    co_return std::move(connection).value();
}

bool is_json_text(const WsMessage& message) {
    if (message.kind == WsMessage::Kind::text) return true;
    const std::string& p = message.payload;
    // The empty check must come before front(), and the one-byte test spares other payloads the
    // UTF-8 scan. Leading whitespace before the brace makes the answer false.
    return message.kind == WsMessage::Kind::binary && !p.empty() && p.front() == '{' && is_valid_utf8(p);
}

void BrowserLink::install(ConnectionId id, std::unique_ptr<WsSender> sink) {
    sink_ = std::move(sink);
    id_ = id;
}

BrowserLink BrowserLink::take() noexcept {
    BrowserLink taken;
    taken.sink_ = std::move(sink_);
    // Moving an integer would leave the old value behind, so the exchange with 0 is what stops
    // this record from still claiming the connection.
    taken.id_ = std::exchange(id_, 0);
    return taken;
}

bool BrowserLink::release(ConnectionId id) {
    if (!belongs_to(id)) return false;
    sink_.reset();
    return true;
}

boost::asio::awaitable<void> BrowserLink::close(CloseWait wait) {
    if (sink_) {
        if (wait == CloseWait::handshake) co_await sink_->close();
        else co_await sink_->write_close();
    }
    sink_.reset();
    id_ = 0;
}

}  // namespace harlox::net
