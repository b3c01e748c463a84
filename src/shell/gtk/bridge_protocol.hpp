#pragma once
// The pure half of the page bridge: the script injected into our pages, the form of one call
// message, the scripts that deliver events, and the small decisions the GTK backend makes about
// URIs and file names. No GTK here, so all of it is unit-tested without a display.

#include "json/json.hpp"
#include "util/result.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace harlox::shell::gtk {

// Our own origin: pages are served under harlox://localhost/.
inline constexpr std::string_view app_scheme = "harlox";
inline constexpr std::string_view app_origin = "harlox://localhost";
inline constexpr std::string_view app_start_url = "harlox://localhost/";

// The name of the script message handler (window.webkit.messageHandlers.<name>).
inline constexpr std::string_view message_handler_name = "harlox";

// The one window label that the shell creates.
inline constexpr std::string_view main_window_label = "main";

// The user script injected at document start into the top frame: window.__HARLOX__ with
// invoke(cmd, args) -> Promise, listen(event, handler) -> Promise<unlisten>, and the drag
// regions (elements carrying data-drag-region).
std::string_view bridge_script();

// The user script that hands the page its configuration, injected at document start beside the
// bridge: window.__HARLOX_CONFIG__ = { apiUrl } (frozen), set on our own pages only (a page of
// any other origin gets nothing). The address is written as a JavaScript string literal; one
// that is not UTF-8 text is left out, and the page falls back to the build's default.
std::string config_script(std::string_view api_url);

// `text` as a JavaScript string literal: a JSON string literal with the line and paragraph
// separators escaped too, so it is one valid expression for any engine.
std::string js_string_literal(std::string_view text);

// A call as the page posts it: {"cmd": text, "args": object (optional)}.
struct PageCall {
    std::string cmd;
    json::value args;  // an object; {} when absent
};
Result<PageCall> decode_page_call(std::string_view message_json);

// A page at this URI is one of ours: exactly our scheme and host (any path, query or fragment).
bool is_own_page(std::string_view uri);

// The script that hands one event to the given listeners of the page. `payload_json` is inserted
// as it stands: JSON text is a JavaScript expression.
std::string event_delivery_script(std::span<const std::uint64_t> listener_ids, std::string_view event,
                                  std::string_view payload_json);

// Events held while no page has finished loading, delivered in order once one has. Bounded by
// their bytes (a screencast frame is a payload of hundreds of kB): past the cap the oldest go
// first, and an event larger than the whole cap is not held at all.
class PendingEvents {
public:
    static constexpr std::size_t default_cap = std::size_t{64} * 1024 * 1024;

    explicit PendingEvents(std::size_t cap = default_cap) : cap_(cap) {}

    void push(std::string event, std::string payload);
    // Everything held, oldest first; the queue is empty afterwards.
    std::vector<std::pair<std::string, std::string>> take_all();
    void clear();

    std::size_t size() const noexcept { return events_.size(); }
    std::size_t bytes() const noexcept { return bytes_; }

private:
    static std::size_t cost(const std::pair<std::string, std::string>& e) { return e.first.size() + e.second.size(); }

    std::size_t cap_;
    std::size_t bytes_ = 0;
    std::deque<std::pair<std::string, std::string>> events_;
};

// Event names: non-empty, letters, digits, '-', '/', ':' and '_' only.
bool is_valid_event_name(std::string_view event);

// Shell commands are "plugin:<group>|<command>".
bool is_shell_command(std::string_view name);

// A name that does not exist yet among `taken` for a download suggested as `suggested`:
// the suggestion itself (path parts and unsafe characters dropped; "download" when nothing is
// left), else "stem (1).ext", "stem (2).ext", ...
std::string safe_download_name(std::string_view suggested);
std::string numbered_name(std::string_view name, unsigned n);

}  // namespace harlox::shell::gtk
