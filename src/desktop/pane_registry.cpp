/*
 * Keeps one entry per pane id, holding the pane's connection, its URL and the page it was opened
 * for, behind one async lock that each coroutine here takes first and holds until it returns. A
 * new connection enters through replace; when its socket ends, the reader calls release and, once
 * a socket is reopened, install. Readers name the connection they served by its id, and owner_of
 * tells whether the entry is still theirs, so a late reader cannot touch a newer connection. The
 * to_json functions at the end build the event payloads for the page.
 */
#include "desktop/pane_registry.hpp"

#include <utility>

namespace harlox::desktop {

namespace asio = boost::asio;

// ---------------------------------------------------------------------------------------------
// The registry, under its lock

asio::awaitable<PaneRegistry::Replaced> PaneRegistry::replace(std::string pane_id, std::uint64_t page,
                                                              net::ConnectionId id, std::unique_ptr<net::WsSender> sink,
                                                              std::string ws_url) {
    const net::ScopedAsyncLock lock(mutex_, co_await mutex_.lock());
    Replaced result;
    // Compared under the lock: a call handed over on page 3 that arrives when page_ is 4 gets its
    // own new connection back to close, and panes_ stays untouched.
    if (page != page_.load()) {
        // Opened for a page that is gone: nobody would ever close it.
        result.to_close.install(id, std::move(sink));
        co_return result;
    }
    // An earlier entry of the pane is replaced whole. Its connection, if one is in place, is no
    // longer the pane's: it leaves the entry here and the caller closes it.
    auto& entry = panes_[std::move(pane_id)];
    // Must come before the reset below, which would otherwise destroy the old sender before the
    // caller could write its Close frame.
    result.to_close = entry.take();
    entry = BrowserConnection{};
    entry.install(id, std::move(sink));
    entry.ws_url = std::move(ws_url);
    entry.page = page;
    result.placed = true;
    co_return result;
}

asio::awaitable<Status> PaneRegistry::send(std::string pane_id, std::string message) {
    const net::ScopedAsyncLock lock(mutex_, co_await mutex_.lock());
    auto it = panes_.find(pane_id);
    if (it == panes_.end()) co_return fail("Pane not found");
    // The entry outlives its connection: between release and install the pane is known but has
    // nothing to write to.
    if (!it->second.connected()) co_return fail("Not connected");
    // The lock stays held across the write: frames of all panes go out first come, first served.
    auto sent = co_await it->second.sink()->send_text(std::move(message));
    if (!sent) co_return fail("Send failed: " + sent.error());
    co_return ok_status();
}

asio::awaitable<bool> PaneRegistry::is_connected(std::string pane_id) {
    const net::ScopedAsyncLock lock(mutex_, co_await mutex_.lock());
    auto it = panes_.find(pane_id);
    co_return it != panes_.end() && it->second.connected();
}

asio::awaitable<void> PaneRegistry::remove(std::string pane_id) {
    const net::ScopedAsyncLock lock(mutex_, co_await mutex_.lock());
    auto it = panes_.find(pane_id);
    // An unknown pane is no error, so disconnecting twice succeeds.
    if (it == panes_.end()) co_return;
    // The Close frame is out before the entry goes; the peer's answer then ends the reader.
    co_await it->second.close(net::CloseWait::frame_written);
    // With the entry gone, the reader's later release finds Ownership::gone and gets no URL to
    // reopen.
    panes_.erase(pane_id);
}

asio::awaitable<std::vector<net::BrowserLink>> PaneRegistry::retire_pages_before(std::uint64_t page) {
    const net::ScopedAsyncLock lock(mutex_, co_await mutex_.lock());
    std::vector<net::BrowserLink> links;
    for (auto it = panes_.begin(); it != panes_.end();) {
        // With page 5, entries of pages 3 and 4 go; one that page 5 has already registered stays.
        if (it->second.page >= page) {
            ++it;
            continue;
        }
        // The link is moved out before the erase so that the caller can still close it. An entry
        // waiting to reconnect has none and is just erased.
        if (it->second.connected()) links.push_back(it->second.take());
        it = panes_.erase(it);
    }
    co_return links;
}

asio::awaitable<std::optional<std::string>> PaneRegistry::release(
    std::string pane_id, net::ConnectionId id, std::function<void(Ownership, bool has_url)> before_unlock) {
    const net::ScopedAsyncLock lock(mutex_, co_await mutex_.lock());
    const Ownership owner = owner_of(pane_id, id);
    std::optional<std::string> url;
    if (owner == Ownership::own) {
        auto& entry = panes_.at(pane_id);
        (void)entry.release(id);  // dropped without a Close frame: the socket has ended
        url = entry.ws_url;
    }
    // Runs for every outcome, also when the entry is gone or superseded, and all panes wait while
    // it does.
    if (before_unlock) before_unlock(owner, url.has_value());
    co_return url;
}

asio::awaitable<Ownership> PaneRegistry::install(std::string pane_id, net::ConnectionId id, net::ConnectionId reopened,
                                                 std::unique_ptr<net::WsSender> sink) {
    const net::ScopedAsyncLock lock(mutex_, co_await mutex_.lock());
    const Ownership owner = owner_of(pane_id, id);
    // Checked against the ended connection's id, since the lock was free during the wait and the
    // attempt: the pane may have been removed or replaced meanwhile. Unless the entry is still
    // owned, the new sender is not stored.
    if (owner == Ownership::own) panes_.at(pane_id).install(reopened, std::move(sink));
    co_return owner;
}

asio::awaitable<Ownership> PaneRegistry::owner(std::string pane_id, net::ConnectionId id) {
    const net::ScopedAsyncLock lock(mutex_, co_await mutex_.lock());
    co_return owner_of(pane_id, id);
}

// Takes no lock, so no coroutine of the registry may still be running; it writes no Close frames
// itself.
void PaneRegistry::clear_after_stop() { panes_.clear(); }

asio::awaitable<std::optional<PaneRegistry::EntryState>> PaneRegistry::entry(std::string pane_id) {
    const net::ScopedAsyncLock lock(mutex_, co_await mutex_.lock());
    auto it = panes_.find(pane_id);
    if (it == panes_.end()) co_return std::nullopt;
    co_return EntryState{it->second.connected(), it->second.sink() != nullptr, it->second.ws_url};
}

asio::awaitable<std::vector<std::string>> PaneRegistry::pane_ids() {
    const net::ScopedAsyncLock lock(mutex_, co_await mutex_.lock());
    std::vector<std::string> ids;
    ids.reserve(panes_.size());
    for (const auto& [id, entry] : panes_) ids.push_back(id);
    co_return ids;
}

// The caller must hold the lock. If connection 8 replaced 7, the reader of 7 gets superseded and
// that of 8 gets own.
Ownership PaneRegistry::owner_of(const std::string& pane_id, net::ConnectionId id) const {
    const auto it = panes_.find(pane_id);
    if (it == panes_.end()) return Ownership::gone;
    return it->second.belongs_to(id) ? Ownership::own : Ownership::superseded;
}

// ---------------------------------------------------------------------------------------------
// Event payloads

std::string to_json(const CdpEventPayload& payload) {
    std::string out;
    // The fixed text and four quotes take 23 of the 32 extra bytes; escaping may still make the
    // string grow.
    out.reserve(payload.raw.size() + payload.pane_id.size() + 32);
    out.append("{\"pane_id\":");
    json::write_string_literal(payload.pane_id, out);
    out.append(",\"raw\":");
    // The message goes in as an escaped string, not as nested JSON, so it need not be parsed here.
    json::write_string_literal(payload.raw, out);
    out.push_back('}');
    return out;
}

std::string to_json(const StatusEventPayload& payload) {
    std::string out = "{\"pane_id\":";
    json::write_string_literal(payload.pane_id, out);
    out.append(payload.connected ? ",\"connected\":true" : ",\"connected\":false");
    // Absent values are written as null, so both keys are present in every status event.
    out.append(",\"error\":");
    if (payload.error) json::write_string_literal(*payload.error, out);
    else out.append("null");
    out.append(",\"session_id\":");
    if (payload.session_id) json::write_string_literal(*payload.session_id, out);
    else out.append("null");
    out.push_back('}');
    return out;
}

}  // namespace harlox::desktop
