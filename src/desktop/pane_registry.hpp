#pragma once
// Window mode's shared state: one remote browser connection per pane, and the two event payloads
// through which the native side reports to the page.

#include "desktop/shell.hpp"
#include "net/async_mutex.hpp"
#include "net/browser_connection.hpp"

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace harlox::desktop {

// The state of one pane's connection: the send half (sink(), connected()) and the connection it
// belongs to, as the BrowserLink part keeps them, and the URL that opened it. A reader acts on an
// entry only while the entry still belongs to its own socket, so an old socket that ends never
// disturbs a newer one.
struct BrowserConnection : net::BrowserLink {
    std::optional<std::string> ws_url;  // the URL that opened it (carries the API key)
};

// Pane id -> connection, behind one FIFO asynchronous mutex. Every entry, and the map, is read and
// written only with `mutex` held.
struct PaneRegistry {
    net::AsyncMutex mutex;
    std::unordered_map<std::string, BrowserConnection> panes;
    // The unit of the reconnect waits (1, 2 and 4 of it); tests shorten it.
    std::chrono::milliseconds reconnect_unit{1000};
};

// Worker threads of window mode's runtime (command tasks, pane sockets, their readers). Two
// keep the panes in parallel; a larger pool costs a thread wake-up on nearly every TLS record of
// a screencast frame, several times the frame work itself.
inline constexpr unsigned pane_worker_threads = 2;

// What a pane's commands and reader tasks need: the registry, the shell to report to, and the
// runtime that runs sockets, tasks and timers.
struct DesktopContext {
    std::shared_ptr<PaneRegistry> registry;
    std::shared_ptr<EventEmitter> shell;
    boost::asio::any_io_executor io;
};

inline constexpr std::string_view cdp_event = "browser:cdp";
inline constexpr std::string_view status_event = "browser:status";

// Payload of "browser:cdp": {"pane_id":...,"raw":...}, members in this order.
struct CdpEventPayload {
    std::string_view pane_id;
    std::string_view raw;
};

// Payload of "browser:status": every member present, in this order.
struct StatusEventPayload {
    std::string_view pane_id;
    bool connected = false;
    std::optional<std::string_view> error;
    std::optional<std::string_view> session_id;
};

std::string to_json(const CdpEventPayload& payload);
std::string to_json(const StatusEventPayload& payload);

}  // namespace harlox::desktop
