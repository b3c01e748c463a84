#pragma once
// The page bridge: calls from the page (a script message with a reply) and events to the page.

#include "shell/gtk/page_reply.hpp"
#include "shell/shell.hpp"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

typedef struct _WebKitWebView WebKitWebView;

namespace harlox::shell::gtk {

struct ShellState;

class PageBridge : public EventEmitter, public std::enable_shared_from_this<PageBridge> {
public:
    explicit PageBridge(ShellState& state) : state_(state) {}

    // Thread-safe: the event is posted to the main loop and handed to every listener of the
    // page; before the page has loaded, it waits until it has.
    void emit(std::string_view event, std::string payload) override;

    // Main thread: connects the script message handler and the user script to the web view.
    void attach(WebKitWebView* view);

    // Main thread: the listeners of the page.
    std::uint64_t add_listener(const std::string& event, std::uint64_t id);
    void remove_listener(const std::string& event, std::uint64_t id);
    void deliver(const std::string& event, const std::string& payload);

private:
    static void on_load_changed(WebKitWebView* view, int load_event, void* self);
    void on_call(const std::string& message_json, PageReplyPtr reply);
    void flush_pending();

    ShellState& state_;
    WebKitWebView* view_ = nullptr;
    bool page_ready_ = false;
    std::map<std::string, std::vector<std::uint64_t>> listeners_;
    // Events emitted while no page had finished loading; bounded so a page that never loads
    // cannot grow it without end (the oldest go first).
    std::deque<std::pair<std::string, std::string>> pending_;
    static constexpr std::size_t max_pending = 4096;
};

}  // namespace harlox::shell::gtk
