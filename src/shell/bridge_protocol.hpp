#pragma once
// The texts and forms of the page bridge: the script injected into our pages, the form of one call
// message, the scripts that deliver events, and the small decisions a backend makes about URIs
// and file names. No GUI library here, so all of it is unit-tested without a display.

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

namespace harlox::shell {

// Our own origin: pages are served under harlox://localhost/.
inline constexpr std::string_view app_scheme = "harlox";
inline constexpr std::string_view app_origin = "harlox://localhost";
inline constexpr std::string_view app_start_url = "harlox://localhost/";

// The name of the script message handler (window.webkit.messageHandlers.<name>).
inline constexpr std::string_view message_handler_name = "harlox";
// The handler through which the bridge script reports each key and mouse button the page takes.
inline constexpr std::string_view input_handler_name = "harlox_input";

// The one window label that the shell creates.
inline constexpr std::string_view main_window_label = "main";

// The user script injected at document start into the top frame: window.__HARLOX__ with
// invoke(cmd, args) -> Promise, listen(event, handler) -> Promise<unlisten>, and the drag
// regions (elements carrying data-drag-region).
std::string_view bridge_script();

// The user script that hands the page its configuration, injected at document start beside the
// bridge: window.__HARLOX_CONFIG__ = { apiUrl, compositing } (frozen), set on our own pages only
// (a page of any other origin gets nothing). The address is written as a JavaScript string
// literal; one that is not UTF-8 text is left out, and the page falls back to the build's
// default. `compositing` says whether the web view composites the page (without compositing it
// draws no backdrop blur, and the page makes the layers that rely on it opaque).
std::string config_script(std::string_view api_url, bool compositing);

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

// Events reach the page in batches: every event of a batch in one script, a JSON array of
// [listener ids, event name, payload] handed to the page's listeners in order. One script per
// batch rather than per event: a burst of frames costs the web view one evaluation. (Handing the
// batch over as a string argument of webkit_web_view_call_async_javascript_function instead, to
// be parsed with JSON.parse, was measured: it costs the window more per frame than a script.)
class EventBatch {
public:
    // Past this many bytes a batch is handed over and a new one begun, so a stalled page is not
    // sent one enormous call.
    static constexpr std::size_t flush_bytes = std::size_t{4} * 1024 * 1024;

    // Adds one event for the given listeners. `payload_json` is JSON text and is inserted as it
    // stands; an empty payload is null.
    void add(std::span<const std::uint64_t> listener_ids, std::string_view event, std::string_view payload_json);
    bool empty() const noexcept { return count_ == 0; }
    std::size_t count() const noexcept { return count_; }
    std::size_t bytes() const noexcept { return text_.size() + 1; }
    // The JSON text of the batch ("[...]"), which is empty afterwards.
    std::string take();
    // The script that hands the batch to the page's listeners; the batch is empty afterwards.
    std::string take_script();

private:
    std::string text_ = "[";
    std::size_t count_ = 0;
};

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

// Whether the web view composites its page on the GPU. Without a GPU that the user may use (no
// DRM render node we can open), WebKit would composite in software OpenGL: measured with four
// panes streaming, that costs the window more CPU for every frame drawn, keeps software
// rasterizer threads on every core busy and sends the whole window to the display server on
// every change, even at rest. Painting without compositing then costs far less. The
// environment's HARLOX_HARDWARE_ACCELERATION ("always" or "never") overrides the choice.
bool use_hardware_acceleration(std::string_view override_value, bool render_node_usable);

// `text` with every byte that does not begin a well-formed UTF-8 character (a NUL byte too)
// replaced by U+FFFD, one replacement per byte: a page script must be valid text whole.
std::string valid_utf8(std::string_view text);

// Event names: non-empty, letters, digits, '-', '/', ':' and '_' only.
bool is_valid_event_name(std::string_view event);

// Shell commands are "plugin:<group>|<command>".
inline constexpr std::string_view shell_command_prefix = "plugin:";

// A name that does not exist yet among `taken` for a download suggested as `suggested`:
// the suggestion itself (path parts and unsafe characters dropped; "download" when nothing is
// left), else "stem (1).ext", "stem (2).ext", ...
std::string safe_download_name(std::string_view suggested);
std::string numbered_name(std::string_view name, unsigned n);

// numbered_name(name, n) made to fit a folder whose file names hold at most `max_bytes` bytes: a
// name that fits is given as it is; a longer one loses the end of its stem, cut at a UTF-8
// character boundary, and keeps its extension and number (an extension that leaves no room for
// a stem is cut with the rest).
std::string fitted_download_name(std::string_view name, unsigned n, std::size_t max_bytes);

}  // namespace harlox::shell
