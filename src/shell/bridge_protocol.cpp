/*
 * Builds the scripts a web page runs to talk to the native side, decodes the calls it posts back,
 * queues events for it and makes download names fit for a folder. In the script, listen stores its
 * handler under a new id before it asks the native side, so an event that arrives before the reply
 * still finds it. Events travel the other way: EventBatch gathers them as JSON text, and its
 * script passes each to __deliver, which skips ids that are gone or belong to another event.
 * PendingEvents and EventBatch keep plain state without a lock, so calls on one object must not
 * overlap between threads.
 */
#include "shell/bridge_protocol.hpp"

#include "util/utf8.hpp"

#include <algorithm>
#include <iterator>

namespace harlox::shell {

namespace {

// Injected at document start into the top frame of every page of the web view. The page calls
// the native side only through window.__HARLOX__; each call carries its command and arguments,
// and WebKit answers the promise that postMessage returns with the reply value or the error text.
constexpr std::string_view script = R"JS((() => {
  if (window.__HARLOX__) return;
  const channel = window.webkit.messageHandlers.harlox;
  const listeners = new Map();
  let lastListenerId = 0;
  // Errors reach the page as plain texts, whatever form WebKit gives them.
  const invoke = (cmd, args) =>
    channel.postMessage({ cmd: String(cmd), args: args === undefined ? {} : args }).catch((e) => {
      throw typeof e === 'string' ? e : (e && e.message) || String(e);
    });
  const listen = async (event, handler) => {
    const id = ++lastListenerId;
    listeners.set(id, { event, handler });
    try {
      await invoke('plugin:event|listen', { event, handler: id });
    } catch (e) {
      listeners.delete(id);
      throw e;
    }
    return () => {
      if (!listeners.delete(id)) return Promise.resolve();
      return invoke('plugin:event|unlisten', { event, eventId: id });
    };
  };
  const deliver = (ids, event, payload) => {
    for (const id of ids) {
      const entry = listeners.get(id);
      if (!entry || entry.event !== event) continue;
      try { entry.handler({ event, id, payload }); } catch (e) { setTimeout(() => { throw e; }); }
    }
  };
  Object.defineProperty(window, '__HARLOX__', {
    value: Object.freeze({ invoke, listen, __deliver: deliver }),
    writable: false, configurable: false,
  });
  // Drag regions: a left press on the marked element itself (not on a child) drags the window on
  // a single press and toggles its maximised state on a double press. Both are shell commands
  // and go through the grant like any other call; the page does not wait for them.
  document.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || !(e.target instanceof Element) || !e.target.hasAttribute('data-drag-region')) return;
    e.preventDefault();
    const cmd = e.detail === 2 ? 'plugin:window|toggle_maximize' : 'plugin:window|start_dragging';
    invoke(cmd, {}).catch(() => {});
  }, true);
  // The window keeps the user's keys and mouse buttons in the order given and learns here which
  // ones the page has taken: each key press and release, and each button press and release,
  // reported once whether the page sees it as a pointer event, a mouse event or both (a disabled
  // control gets only the pointer event, a second button pressed with the first only the mouse
  // one), with its phase and its time stamp, by which the window knows the event it stands for.
  const input = window.webkit.messageHandlers.harlox_input;
  if (input) {
    const report = (e, kind, phase) => {
      if (!e.isTrusted) return;
      try { input.postMessage(`${kind} ${phase} ${e.timeStamp}`); } catch (err) { /* the window is going */ }
    };
    addEventListener('keydown', (e) => report(e, 'key', 'press'), true);
    addEventListener('keyup', (e) => report(e, 'key', 'release'), true);
    for (const [pointer, mouse, phase] of [['pointerdown', 'mousedown', 'press'], ['pointerup', 'mouseup', 'release']]) {
      let reported = -1;
      addEventListener(pointer, (e) => {
        if (e.pointerType !== 'mouse') return;
        reported = e.timeStamp;
        report(e, 'button', phase);
      }, true);
      addEventListener(mouse, (e) => { if (e.timeStamp !== reported) report(e, 'button', phase); }, true);
    }
  }
})();
)JS";

// The cast matters where char is signed: bytes of 0x80 and up would be negative, count as below
// 0x20, and turn every non-ASCII letter into underscores.
bool is_unsafe_name_char(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
           c == '>' || c == '|';
}

}  // namespace

// The view points at a constant with static storage, so it stays valid for the whole run and
// callers need not copy it.
std::string_view bridge_script() { return script; }

// Works on the finished JSON literal, looking for the bytes E2 80 A8 (U+2028) and E2 80 A9
// (U+2029). Each is replaced by a six-character ASCII escape, which cannot match the search again,
// so leaving pos where it is does no harm.
std::string js_string_literal(std::string_view text) {
    std::string out = json::string_literal(text);
    for (std::size_t pos = 0; (pos = out.find("\xe2\x80", pos)) != std::string::npos;) {
        if (pos + 2 < out.size() && (out[pos + 2] == '\xa8' || out[pos + 2] == '\xa9')) {
            out.replace(pos, 3, out[pos + 2] == '\xa8' ? "\\u2028" : "\\u2029");
        } else {
            // Other characters, such as the dash E2 80 94, share the first two bytes. Stepping
            // past those two is what lets the loop advance; a match at the very end puts pos at
            // the size, and the next find ends the loop.
            pos += 2;
        }
    }
    return out;
}

// The origin test runs inside the page, by the same rule as is_own_page: after the origin the
// address must end or go on with '/', '?' or '#'. The two must change together. A second run on
// the same page returns early, because the property is already there and cannot be redefined.
std::string config_script(std::string_view api_url, bool compositing) {
    std::string out =
        "(() => {\n"
        "  const origin = ";
    out += js_string_literal(app_origin);
    out +=
        ";\n"
        "  const href = String(location.href);\n"
        "  const rest = href.slice(origin.length);\n"
        "  if (!href.startsWith(origin) || (rest !== '' && !'/?#'.includes(rest[0]))) return;\n"
        "  if (window.__HARLOX_CONFIG__) return;\n"
        "  const config = {};\n";
    // When this is skipped the property does not exist at all, so the page sees undefined rather
    // than an empty text.
    if (is_valid_utf8(api_url)) {
        out += "  config.apiUrl = ";
        out += js_string_literal(api_url);
        out += ";\n";
    }
    out += compositing ? "  config.compositing = true;\n" : "  config.compositing = false;\n";
    out +=
        "  Object.defineProperty(window, '__HARLOX_CONFIG__', {\n"
        "    value: Object.freeze(config), writable: false, configurable: false,\n"
        "  });\n"
        "})();\n";
    return out;
}

// Checks the shape only: whether the command exists or its arguments make sense is left to the
// caller. Keys other than "cmd" and "args" are ignored.
Result<PageCall> decode_page_call(std::string_view message_json) {
    auto parsed = json::parse(message_json);
    if (!parsed || !parsed->is_object()) return fail("invalid call: expected an object with \"cmd\" and \"args\"");
    const auto& obj = parsed->as_object();
    const auto* cmd = obj.if_contains("cmd");
    if (!cmd || !cmd->is_string()) return fail("invalid call: \"cmd\" must be a text");
    PageCall call{std::string(cmd->as_string()), json::object{}};
    // An explicit null counts as absent, so both leave the empty object set above, and callers can
    // rely on args being an object.
    if (const auto* args = obj.if_contains("args"); args && !args->is_null()) {
        if (!args->is_object()) return fail("invalid call: \"args\" must be an object");
        call.args = *args;
    }
    return call;
}

bool is_own_page(std::string_view uri) {
    if (!uri.starts_with(app_origin)) return false;
    const auto rest = uri.substr(app_origin.size());
    // The host ends here: "harlox://localhost.example/" or "harlox://localhost:8080/" is not us.
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

// text_ is kept as an array still open at its end. Listeners 3 and 4, event "tick" and no payload
// turn "[" into [[[3,4],"tick",null], and the next event starts with a comma. The last bracket is
// added by take, which is why bytes() counts one more than the text holds.
void EventBatch::add(std::span<const std::uint64_t> listener_ids, std::string_view event,
                     std::string_view payload_json) {
    text_ += count_ == 0 ? "[[" : ",[[";
    for (std::size_t i = 0; i < listener_ids.size(); ++i) {
        if (i) text_ += ',';
        text_ += std::to_string(listener_ids[i]);
    }
    text_ += "],";
    json::write_string_literal(event, text_);
    text_ += ',';
    text_ += payload_json.empty() ? std::string_view("null") : payload_json;
    text_ += ']';
    ++count_;
}

std::string EventBatch::take_script() {
    // JSON text is a JavaScript expression (line and paragraph separators included, since
    // ES2019), so the batch goes into the script as it stands.
    constexpr std::string_view head =
        "((batch) => { const bridge = window.__HARLOX__; if (bridge) for (const e of batch) bridge.__deliver(e[0], "
        "e[1], "
        "e[2]); })(";
    std::string out;
    // The 3 covers the closing bracket that take adds and the two characters after it. The size
    // has to be read before take empties text_.
    out.reserve(head.size() + text_.size() + 3);
    out += head;
    out += take();
    out += ");";
    return out;
}

std::string EventBatch::take() {
    std::string out = std::move(text_);
    out += ']';
    // A moved-from string has no specified content, so the opening bracket must be put back before
    // the next add. Taking an empty batch gives "[]".
    text_ = "[";
    count_ = 0;
    return out;
}

void PendingEvents::push(std::string event, std::string payload) {
    std::pair<std::string, std::string> entry(std::move(event), std::move(payload));
    const std::size_t size = cost(entry);
    // Tested before the loop below, so an event that can never fit does not push out everything
    // already held.
    if (size > cap_) return;
    // With a cap of 100, events of 40 and 50 held and one of 30 coming in, 120 is too much;
    // dropping the 40 leaves 50, and the new total is 80.
    while (!events_.empty() && bytes_ + size > cap_) {
        // The cost must be taken off while the front still exists, or bytes_ would drift from what
        // the queue holds.
        bytes_ -= cost(events_.front());
        events_.pop_front();
    }
    bytes_ += size;
    events_.push_back(std::move(entry));
}

std::vector<std::pair<std::string, std::string>> PendingEvents::take_all() {
    std::vector<std::pair<std::string, std::string>> out(std::make_move_iterator(events_.begin()),
                                                         std::make_move_iterator(events_.end()));
    // The queue still holds the emptied strings here. Their sizes no longer tell what was held, so
    // the count is reset to zero rather than subtracted.
    clear();
    return out;
}

void PendingEvents::clear() {
    events_.clear();
    bytes_ = 0;
}

// The match is exact: "Always", "1" or an empty text is no override and leaves the choice to the
// render node.
bool use_hardware_acceleration(std::string_view override_value, bool render_node_usable) {
    if (override_value == "always") return true;
    if (override_value == "never") return false;
    return render_node_usable;
}

std::string valid_utf8(std::string_view text) {
    constexpr std::string_view replacement = "\xef\xbf\xbd";
    std::string out;
    out.reserve(text.size());
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const auto byte = static_cast<unsigned char>(*p);
        // A length of 0 marks a byte to replace. ASCII other than NUL keeps the 1 and skips the
        // sequence check.
        std::size_t length = 1;
        if (byte == 0) {
            length = 0;
        } else if (byte >= 0x80) {
            length = utf8_sequence_length(p, end);
        }
        if (length == 0) {
            out += replacement;
            // Moves one byte only, so a good character right after a bad byte is kept: 'a', FF,
            // 'b' becomes 'a', U+FFFD, 'b'. The result can grow to three times the input, beyond
            // the reserved size.
            ++p;
        } else {
            out.append(p, length);
            p += length;
        }
    }
    return out;
}

// The ranges are spelled out so that the result does not depend on the locale, and non-ASCII
// letters are refused.
bool is_valid_event_name(std::string_view event) {
    if (event.empty()) return false;
    return std::all_of(event.begin(), event.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
               c == ':' || c == '_';
    });
}

// The order counts: folders go first, then unsafe characters become underscores, then the ends are
// trimmed. "../a:b.txt." gives "a_b.txt", while "dir/" and ".." leave nothing and give "download".
std::string safe_download_name(std::string_view suggested) {
    // Only the last path part counts: a page cannot choose a folder.
    if (const auto slash = suggested.find_last_of("/\\"); slash != std::string_view::npos) {
        suggested = suggested.substr(slash + 1);
    }
    std::string name;
    name.reserve(suggested.size());
    for (char c : suggested) name += is_unsafe_name_char(c) ? '_' : c;
    // Leading dots would hide the file or name "." and "..".
    const auto first = name.find_first_not_of(". ");
    name = first == std::string::npos ? std::string() : name.substr(first);
    while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
    return name.empty() ? std::string("download") : name;
}

// The number goes before the last dot: "a.tar.gz" with 1 gives "a.tar (1).gz". A name with no dot,
// or only a leading one, has no extension, so ".profile" gives ".profile (1)".
std::string numbered_name(std::string_view name, unsigned n) {
    if (n == 0) return std::string(name);
    auto dot = name.rfind('.');
    if (dot == 0 || dot == std::string_view::npos) dot = name.size();
    std::string out(name.substr(0, dot));
    out += " (" + std::to_string(n) + ")";
    out += name.substr(dot);
    return out;
}

// For "abcdefgh.txt" with 1 and a limit of 12, the full name takes 16 bytes. Number and extension
// need 4 each, which leaves 4 for the stem: "abcd (1).txt".
std::string fitted_download_name(std::string_view name, unsigned n, std::size_t max_bytes) {
    std::string full = numbered_name(name, n);
    if (full.size() <= max_bytes) return full;
    const std::string number = n == 0 ? std::string() : " (" + std::to_string(n) + ")";
    // Must split the name just as numbered_name does, or a shortened name would treat its
    // extension differently from a full one.
    auto dot = name.rfind('.');
    if (dot == 0 || dot == std::string_view::npos) dot = name.size();
    std::string_view stem = name.substr(0, dot);
    std::string_view extension = name.substr(dot);
    if (extension.size() + number.size() >= max_bytes) {
        stem = name;
        extension = {};
    }
    // After this test and the one above, number and extension together are shorter than max_bytes,
    // so the unsigned subtraction below cannot wrap around.
    if (number.size() >= max_bytes) return full.substr(0, max_bytes);
    // Never end inside a character: back off over continuation bytes (10xxxxxx).
    std::size_t cut = std::min(stem.size(), max_bytes - number.size() - extension.size());
    while (cut > 0 && cut < stem.size() && (static_cast<unsigned char>(stem[cut]) & 0xc0) == 0x80) --cut;
    // In a stem of bytes 61 C3 A9 a cut at 2 would split the last character; A9 is a continuation
    // byte, so the cut moves back to 1.
    stem = stem.substr(0, cut);
    // The cut may leave a blank or a dot at the end of the stem ("report ." before ".txt").
    while (stem.size() > 1 && (stem.back() == ' ' || stem.back() == '.')) stem.remove_suffix(1);
    std::string out(stem);
    out += number;
    out += extension;
    return out;
}

}  // namespace harlox::shell
