#include "shell/gtk/ordered_input.hpp"

#include "shell/bridge_protocol.hpp"
#include "shell/gtk/gobject_ptr.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace harlox::shell::gtk {

namespace {

// What the order keeps apart: presses and releases of keys and of mouse buttons (a double or
// triple press is WebKit's own bookkeeping and becomes no event of the page); every other event
// only keeps its place behind a held one.
InputKind kind_of(const GdkEvent* event) {
    switch (event->type) {
        case GDK_KEY_PRESS:
        case GDK_KEY_RELEASE: return InputKind::key;
        case GDK_BUTTON_PRESS:
        case GDK_BUTTON_RELEASE: return InputKind::button;
        default: return InputKind::other;
    }
}

// The X server's time of a key or button event, and which key or button.
std::pair<std::uint32_t, unsigned> time_and_code(const GdkEvent* event) {
    if (event->type == GDK_KEY_PRESS || event->type == GDK_KEY_RELEASE) {
        return {event->key.time, event->key.hardware_keycode};
    }
    return {event->button.time, event->button.button};
}

}  // namespace

OrderedInput::~OrderedInput() { detach(); }

void OrderedInput::attach(WebKitWebView* view, WebKitUserContentManager* content) {
    view_ = view;
    content_ = content;
    // Connected before WebKit's own handlers run (they run last): an event held here never
    // reaches it until it is handed over again.
    for (const char* signal : {"key-press-event", "key-release-event", "button-press-event", "button-release-event",
                               "motion-notify-event", "scroll-event"}) {
        g_signal_connect(view, signal, G_CALLBACK(on_event), this);
    }
    const std::string handler(input_handler_name);
    g_signal_connect(content, ("script-message-received::" + handler).c_str(),
                     G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
                         GCharPtr text(jsc_value_to_string(webkit_javascript_result_get_js_value(result)));
                         if (!text) return;
                         if (std::strcmp(text.get(), "key") == 0) {
                             static_cast<OrderedInput*>(self)->reported(InputKind::key);
                         } else if (std::strcmp(text.get(), "button") == 0) {
                             static_cast<OrderedInput*>(self)->reported(InputKind::button);
                         }
                     }),
                     this);
    webkit_user_content_manager_register_script_message_handler(content, handler.c_str());
}

void OrderedInput::detach() {
    if (!view_) return;
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(content_, this);
    if (timer_ != 0) g_source_remove(timer_);
    timer_ = 0;
    for (GdkEvent* event : order_.reset()) gdk_event_free(event);
    view_ = nullptr;
    content_ = nullptr;
}

void OrderedInput::new_document() {
    // Handed over in order; none of them waits for a report of the old page.
    replay(order_.reset());
}

int OrderedInput::on_event(GtkWidget*, GdkEvent* event, void* self_ptr) {
    auto* self = static_cast<OrderedInput*>(self_ptr);
    const InputKind kind = kind_of(event);
    if (self->replaying_ || kind == InputKind::other) {
        if (kind == InputKind::other && self->order_.held() > 0) {
            self->order_.hold(kind, gdk_event_copy(event));
            return GDK_EVENT_STOP;
        }
        return GDK_EVENT_PROPAGATE;
    }
    const auto [time, code] = time_and_code(event);
    if (self->handed_back_.is_handed_back(event->type, time, code)) return GDK_EVENT_PROPAGATE;
    self->handed_back_.note(event->type, time, code);
    if (self->order_.pass(kind, std::chrono::steady_clock::now())) return GDK_EVENT_PROPAGATE;
    // Held: a copy waits for its turn; WebKit does not see the event now.
    self->order_.hold(kind, gdk_event_copy(event));
    self->schedule();
    return GDK_EVENT_STOP;
}

void OrderedInput::reported(InputKind kind) {
    order_.handled(kind);
    replay_ready();
}

void OrderedInput::replay_ready() {
    replay(order_.take_ready(std::chrono::steady_clock::now()));
    schedule();
}

void OrderedInput::replay(const std::vector<GdkEvent*>& events) {
    for (GdkEvent* event : events) {
        replaying_ = true;
        if (view_) gtk_widget_event(GTK_WIDGET(view_), event);
        replaying_ = false;
        gdk_event_free(event);
    }
}

void OrderedInput::schedule() {
    if (timer_ != 0) g_source_remove(timer_);
    timer_ = 0;
    const auto deadline = order_.deadline();
    if (!deadline) return;
    const auto wait =
        std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
    timer_ = g_timeout_add(
        static_cast<guint>(std::max<std::chrono::milliseconds::rep>(wait.count(), 0) + 1),
        +[](gpointer self_ptr) -> gboolean {
            auto* self = static_cast<OrderedInput*>(self_ptr);
            self->timer_ = 0;
            self->replay_ready();
            return G_SOURCE_REMOVE;
        },
        this);
}

}  // namespace harlox::shell::gtk
