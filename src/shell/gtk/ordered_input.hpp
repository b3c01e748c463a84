#pragma once
// The web view's keys and mouse buttons, kept in the order the user gave them (see
// shell/input_order.hpp): events that must wait are held before WebKit sees them and handed to
// the web view again in their turn; the page reports each key and button it takes through the
// script message handler "harlox_input"; while input is owed, probes go to the page. Main
// thread only.

#include "shell/input_order.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

typedef union _GdkEvent GdkEvent;
typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace harlox::shell::gtk {

class OrderedInput {
public:
    OrderedInput();
    ~OrderedInput();
    OrderedInput(const OrderedInput&) = delete;
    OrderedInput& operator=(const OrderedInput&) = delete;

    // Takes the view's input events and the page's reports; lets go of them with detach(), which
    // the owner calls before the view is gone. `owed_changed` is told whenever the page begins or
    // ends owing reports for input passed to it.
    void attach(WebKitWebView* view, WebKitUserContentManager* content, std::function<void(bool)> owed_changed);
    void detach();

    // A new document reports nothing of the old one's events: what is held goes on at once.
    void new_document();

private:
    static int on_event(GtkWidget* widget, GdkEvent* event, void* self);
    void reported(std::string_view report);
    // Hands what may go now to the web view and tells whether input is owed; `progress` (input
    // passed on, or a report that counted) puts the next probe off.
    void settle(bool progress);
    void schedule_probe();
    // Hands held events to the web view again, in order, and frees them.
    void replay(const std::vector<GdkEvent*>& events);
    void send_probe();

    // To know a key or button that WebKit hands back to GTK (one the page did not use goes on to
    // the window): that is not new input.
    HandedBack handed_back_;

    WebKitWebView* view_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    InputOrder<GdkEvent*> order_;
    bool replaying_ = false;
    bool owed_ = false;
    std::function<void(bool)> owed_changed_;
    unsigned probe_source_ = 0;  // the GLib source that sends the next probe
    static constexpr unsigned probe_delay_ms = 40;
    // Probes answer through this: gone with the object, and a probe of an earlier document (or of
    // a detached view) finds another number.
    std::shared_ptr<OrderedInput*> self_;
    std::uint64_t document_ = 0;
};

}  // namespace harlox::shell::gtk
