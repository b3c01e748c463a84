#pragma once
// One remote browser connection as both modes keep it: the send half of its socket and which
// connection that is, the rules for putting a newly opened one in place, for letting an ended one
// go and for closing it, and the address through which it is opened.
//
// MCP mode's CdpClient and each pane's entry in window mode's PaneRegistry are such a record; the
// lock of the record that holds it guards every call.

#include "net/ws_client.hpp"
#include "util/result.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace harlox::net {

// What a connection asks for when the caller names nothing else.
inline constexpr std::string_view default_engine = "chrome-h";
inline constexpr std::uint8_t default_stealth = 2;

// The query of the remote browser URL, form-encoded: token, browser and stealth, then record=true
// and country when they are asked for, in this order.
struct BrowserQuery {
    std::string_view api_key;
    std::string_view engine = default_engine;
    std::uint8_t stealth = default_stealth;
    bool record = false;
    std::optional<std::string_view> country;
};
std::string browser_query(const BrowserQuery& query);

// The remote browser URL of a query, at the endpoint host in effect.
std::string browser_url(const BrowserQuery& query);

// Opens a connection: its id and halves, or "WebSocket connection failed: " followed by the
// client's description of the failure.
boost::asio::awaitable<Result<WsConnection>> open_browser_connection(boost::asio::any_io_executor io, std::string url);

// A message that the endpoint means as one JSON message: text, or a binary message that is valid
// UTF-8 and begins with "{".
bool is_json_text(const WsMessage& message);

// How far a close is awaited.
enum class CloseWait {
    frame_written,  // until the Close frame is written; the handshake ends without the caller
    handshake,      // until the peer has answered, close_timeout at most
};

// The send half of the connection in place, and the id of the connection that the record belongs
// to. Not thread-safe: the owner's lock guards it. Dropping a send half never writes anything; the
// socket lives on until its reader lets the receive half go.
class BrowserLink {
public:
    // True exactly while a send half is in place.
    bool connected() const noexcept { return sink_ != nullptr; }
    WsSender* sink() const noexcept { return sink_.get(); }

    // Puts the send half of connection `id` in place. The one before it, if any, is dropped without
    // a Close frame (take() it first to close it); its reader ends with its own socket and then
    // finds the record is not its own.
    void install(ConnectionId id, std::unique_ptr<WsSender> sink);

    // Hands over the connection in place, if any, with its id, and leaves the record belonging to
    // no connection: for closing a connection that is no longer the record's outside its lock.
    BrowserLink take() noexcept;

    // True while the record belongs to connection `id`: in place, or ended and not replaced since.
    bool belongs_to(ConnectionId id) const noexcept { return id_ != 0 && id_ == id; }

    // The end of connection `id`, as its reader sees it: when the record still belongs to `id`, its
    // send half is dropped (the record stays `id`'s, now not connected) and the result is true.
    // A record that a newer connection took over is left alone: false.
    bool release(ConnectionId id);

    // Closes the connection in place, if any (one Close frame without a status code, awaited as far
    // as `wait` says; its outcome is ignored), then forgets it.
    boost::asio::awaitable<void> close(CloseWait wait);

private:
    std::unique_ptr<WsSender> sink_;
    ConnectionId id_ = 0;
};

}  // namespace harlox::net
