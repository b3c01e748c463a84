#pragma once
// The web view's keys and mouse buttons, kept in the order the user gave them (see
// shell/input_order.hpp): events that must wait are held before WebKit sees them and handed to
// the web view again in their turn; the page reports each key and button it takes through the
// script message handler "harlox_input". Main thread only.

#include "shell/input_order.hpp"

#include <vector>

typedef union _GdkEvent GdkEvent;
typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace harlox::shell::gtk {

class OrderedInput {
public:
    OrderedInput() = default;
    ~OrderedInput();
    OrderedInput(const OrderedInput&) = delete;
    OrderedInput& operator=(const OrderedInput&) = delete;

    // Takes the view's input events and the page's reports; lets go of them with detach(), which
    // the owner calls before the view is gone.
    void attach(WebKitWebView* view, WebKitUserContentManager* content);
    void detach();

    // A new document reports nothing of the old one's events: what is held goes on at once.
    void new_document();

private:
    static int on_event(GtkWidget* widget, GdkEvent* event, void* self);
    void reported(InputKind kind);
    void replay_ready();
    // Hands held events to the web view again, in order, and frees them.
    void replay(const std::vector<GdkEvent*>& events);
    void schedule();

    // To know a key or button that WebKit hands back to GTK (one the page did not use goes on to
    // the window): that is not new input.
    HandedBack handed_back_;

    WebKitWebView* view_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    InputOrder<GdkEvent*> order_;
    bool replaying_ = false;
    unsigned timer_ = 0;  // the GLib source that replays what is held once it is due
};

}  // namespace harlox::shell::gtk
