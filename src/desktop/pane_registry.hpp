#pragma once
// Window mode's shared state: one remote browser connection per pane, and the two event payloads
// through which the native side reports to the page.

#include "desktop/shell.hpp"
#include "net/async_mutex.hpp"
#include "net/browser_connection.hpp"
#include "net/thread_annotations.hpp"
#include "util/result.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace harlox::desktop {

// The state of one pane's connection: the send half (sink(), connected()) and the connection it
// belongs to, as the BrowserLink part keeps them, and the URL that opened it.
struct BrowserConnection : net::BrowserLink {
    std::optional<std::string> ws_url;  // the URL that opened it (carries the API key)
    std::uint64_t page = 0;             // the page whose command opened it
};

// Whose a pane's entry is, as a reader of connection `id` finds it.
enum class Ownership {
    own,         // the entry belongs to the reader's connection
    gone,        // no entry: the pane was disconnected
    superseded,  // a newer connection owns the entry: not the reader's to report on or reopen
};

// Pane id -> connection, behind one FIFO asynchronous mutex that only the registry takes.
// Thread-safe: every operation takes the lock itself (never call one while holding it: the lock is
// not recursive), and holds it at most across one socket write or close. The rules of the entries
// live here:
//  - connect_browser replaces a pane's entry whole; the connection it had in place is handed back
//    to be closed outside the lock;
//  - a reader acts on an entry only while it still belongs to its own connection (release, install),
//    so an old socket that ends never disturbs a newer one; readers never add or remove entries;
//  - only disconnect_browser removes an entry, after writing its connection's Close frame, and a
//    new document in the web view removes every entry: the page that opened them is gone, and
//    so are the connections it was still opening (they are closed, not registered).
class PaneRegistry {
public:
    PaneRegistry() = default;
    PaneRegistry(const PaneRegistry&) = delete;
    PaneRegistry& operator=(const PaneRegistry&) = delete;

    // The unit of the reconnect waits (1, 2 and 4 of it); tests shorten it before the registry is
    // used.
    std::chrono::milliseconds reconnect_unit() const noexcept { return reconnect_unit_; }
    void set_reconnect_unit(std::chrono::milliseconds unit) noexcept { reconnect_unit_ = unit; }

    // The page whose commands the registry serves: a number that each new document of the web view
    // takes (begin_page). A command takes it on the thread that hands commands over, so that its
    // page is the one that sent it whatever thread then runs it. Thread-safe.
    std::uint64_t page() const noexcept { return page_.load(); }

    // A new document: from now on the registry serves the page it gives, and connections opened
    // for earlier pages are refused when they come (replace). Call it on the thread that hands
    // commands over, between the old page's last command and the new page's first; then
    // retire_pages_before removes what the earlier pages hold.
    std::uint64_t begin_page() noexcept { return page_.fetch_add(1) + 1; }

    // What replace did: whether the new entry is in place, and the connection for the caller to
    // close: the one the earlier entry had in place, or the new one when it was refused.
    struct Replaced {
        bool placed = false;
        net::BrowserLink to_close;
    };

    // Puts a new entry for the pane in place of any earlier one: the send half of connection `id`
    // and the URL that opened it, for a command of page `page`. When that page is no longer the
    // registry's (a new document came while the connection opened), nothing is put in place.
    boost::asio::awaitable<Replaced> replace(std::string pane_id, std::uint64_t page, net::ConnectionId id,
                                             std::unique_ptr<net::WsSender> sink, std::string ws_url) EXCLUDES(mutex_);

    // Writes one text frame to the pane's connection, the lock held across the write so that the
    // frames of all panes go out first come, first served. "Pane not found", "Not connected" or
    // "Send failed: " and the client's description; a failed write leaves the entry as it is.
    boost::asio::awaitable<Status> send(std::string pane_id, std::string message) EXCLUDES(mutex_);

    // True while the pane has an entry with a send half in place.
    boost::asio::awaitable<bool> is_connected(std::string pane_id) EXCLUDES(mutex_);

    // Writes the Close frame of the pane's connection, if any (awaited until it is written, the
    // lock held), and removes the pane's entry.
    boost::asio::awaitable<void> remove(std::string pane_id) EXCLUDES(mutex_);

    // The pages before `page` are gone: removes every entry they opened and gives their
    // connections for the caller to close outside the lock. Entries of `page` itself, which its
    // commands may have placed before this runs, stay.
    boost::asio::awaitable<std::vector<net::BrowserLink>> retire_pages_before(std::uint64_t page) EXCLUDES(mutex_);

    // The end of connection `id`, as its reader sees it: when the pane's entry still belongs to
    // `id`, its send half is dropped without a Close frame (the entry stays, not connected) and its
    // URL is given. `before_unlock` learns whose the entry was (and whether it has a URL) while the
    // lock is still held, so that what it reports cannot be overtaken by a command of the pane.
    boost::asio::awaitable<std::optional<std::string>> release(
        std::string pane_id, net::ConnectionId id, std::function<void(Ownership, bool has_url)> before_unlock)
        EXCLUDES(mutex_);

    // Puts the reopened connection `reopened` in the pane's entry when the entry still belongs to
    // connection `id`; otherwise `sink` is dropped. Gives whose the entry was.
    boost::asio::awaitable<Ownership> install(std::string pane_id, net::ConnectionId id, net::ConnectionId reopened,
                                              std::unique_ptr<net::WsSender> sink) EXCLUDES(mutex_);

    // Whose the pane's entry is, for a reader of connection `id`.
    boost::asio::awaitable<Ownership> owner(std::string pane_id, net::ConnectionId id) EXCLUDES(mutex_);

    // Drops every entry, send halves included, without writing anything. Only for the end of
    // window mode, once the runtime has stopped: no task can be inside the lock then.
    void clear_after_stop() NO_THREAD_SAFETY_ANALYSIS;

    // What one entry holds, for tests.
    struct EntryState {
        bool connected = false;
        bool has_sink = false;
        std::optional<std::string> ws_url;
    };
    boost::asio::awaitable<std::optional<EntryState>> entry(std::string pane_id) EXCLUDES(mutex_);
    boost::asio::awaitable<std::vector<std::string>> pane_ids() EXCLUDES(mutex_);

private:
    Ownership owner_of(const std::string& pane_id, net::ConnectionId id) const REQUIRES(mutex_);

    net::AsyncMutex mutex_;
    std::unordered_map<std::string, BrowserConnection> panes_ GUARDED_BY(mutex_);
    // Advanced on the thread that hands commands over, read by commands without the lock.
    std::atomic<std::uint64_t> page_{0};
    std::chrono::milliseconds reconnect_unit_{1000};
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
