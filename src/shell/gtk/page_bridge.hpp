#pragma once
// The page bridge: calls from the page (a script message with a reply) and events to the page.

#include "shell/gtk/bridge_protocol.hpp"
#include "shell/gtk/page_reply.hpp"
#include "shell/shell.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace harlox::shell::gtk {

struct ShellState;

class PageBridge : public EventEmitter, public std::enable_shared_from_this<PageBridge> {
public:
    explicit PageBridge(ShellState& state) : state_(state) {}
    ~PageBridge() override;
    PageBridge(const PageBridge&) = delete;
    PageBridge& operator=(const PageBridge&) = delete;

    // Thread-safe: the event is posted to the main loop and handed to every listener of the
    // page; before the page has loaded, it waits until it has. Events emitted while earlier ones
    // still wait for the main loop go to the page with them, in one call. Once the web view is
    // gone, events are dropped: readers may go on emitting until the runtime stops.
    void emit(std::string_view event, std::string payload) override;

    // Main thread: connects the script message handler and the user script to the web view. The
    // bridge lets go of the view when the view is destroyed.
    void attach(WebKitWebView* view);

    // Main thread: the listeners of the page.
    std::uint64_t add_listener(const std::string& event, std::uint64_t id);
    void remove_listener(const std::string& event, std::uint64_t id);
    // Main thread: hands one event to the page at once (or holds it until the page has loaded).
    void deliver(const std::string& event, const std::string& payload);

private:
    using Event = std::pair<std::string, std::string>;
    // Main thread: adds the event to `batch` for the page, holds it, or drops it.
    void collect(EventBatch& batch, const std::string& event, const std::string& payload);
    void send(EventBatch& batch);
    void deliver_queued();
    static void on_load_changed(WebKitWebView* view, int load_event, void* self);
    void on_call(const std::string& message_json, PageReplyPtr reply);
    void flush_pending();
    void detach();

    ShellState& state_;
    // Set from attach() until the view is destroyed; never used after that.
    WebKitWebView* view_ = nullptr;
    WebKitUserContentManager* content_manager_ = nullptr;  // the view's, whose signal we hold
    bool page_ready_ = false;
    std::map<std::string, std::vector<std::uint64_t>> listeners_;
    // Events emitted while no page had finished loading; bounded by bytes so that a page that
    // never loads cannot grow it without end (the oldest go first).
    PendingEvents pending_;
    // Events emitted from other threads that the main loop has not taken yet; a main-loop task
    // is posted when the first one arrives.
    std::mutex queue_mutex_;
    std::vector<Event> queued_;
};

}  // namespace harlox::shell::gtk
