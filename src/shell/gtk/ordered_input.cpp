#include "shell/gtk/ordered_input.hpp"

#include "shell/bridge_protocol.hpp"
#include "shell/gtk/gobject_ptr.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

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

InputPhase phase_of(const GdkEvent* event) {
    return event->type == GDK_KEY_RELEASE || event->type == GDK_BUTTON_RELEASE ? InputPhase::release
                                                                               : InputPhase::press;
}

// The X server's time of a key or button event, and which key or button.
std::pair<std::uint32_t, unsigned> time_and_code(const GdkEvent* event) {
    if (event->type == GDK_KEY_PRESS || event->type == GDK_KEY_RELEASE) {
        return {event->key.time, event->key.hardware_keycode};
    }
    return {event->button.time, event->button.button};
}

// A probe on its way: whom it answers, and for which document.
struct Probe {
    std::weak_ptr<OrderedInput*> input;
    std::uint64_t document;
};

}  // namespace

OrderedInput::OrderedInput() : self_(std::make_shared<OrderedInput*>(this)) {}

OrderedInput::~OrderedInput() { detach(); }

void OrderedInput::attach(WebKitWebView* view, WebKitUserContentManager* content,
                          std::function<void(bool)> owed_changed) {
    view_ = view;
    content_ = content;
    owed_changed_ = std::move(owed_changed);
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
                         if (text) static_cast<OrderedInput*>(self)->reported(text.get());
                     }),
                     this);
    webkit_user_content_manager_register_script_message_handler(content, handler.c_str());
}

void OrderedInput::detach() {
    if (!view_) return;
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(content_, this);
    if (probe_source_ != 0) g_source_remove(probe_source_);
    probe_source_ = 0;
    ++document_;
    for (GdkEvent* event : order_.reset()) gdk_event_free(event);
    owed_ = false;
    owed_changed_ = nullptr;
    view_ = nullptr;
    content_ = nullptr;
}

void OrderedInput::new_document() {
    // Handed over in order; none of them waits for a report of the old page, nor for its probe.
    ++document_;
    replay(order_.reset());
    settle(true);
}

int OrderedInput::on_event(GtkWidget*, GdkEvent* event, void* self_ptr) {
    auto* self = static_cast<OrderedInput*>(self_ptr);
    if (self->replaying_) return GDK_EVENT_PROPAGATE;
    const InputKind kind = kind_of(event);
    if (kind == InputKind::other) {
        if (self->order_.held() == 0) return GDK_EVENT_PROPAGATE;
        // The double or triple press that GDK adds after the press it completes: WebKit counts
        // the clicks of the held presses itself when they are handed over, and this one would
        // be one press too many for the page.
        if (event->type == GDK_2BUTTON_PRESS || event->type == GDK_3BUTTON_PRESS) return GDK_EVENT_STOP;
        self->order_.hold(InputStamp{kind}, gdk_event_copy(event));
        return GDK_EVENT_STOP;
    }
    const auto [time, code] = time_and_code(event);
    if (self->handed_back_.is_handed_back(event->type, time, code)) return GDK_EVENT_PROPAGATE;
    self->handed_back_.note(event->type, time, code);
    const InputStamp stamp{kind, phase_of(event), time};
    if (self->order_.pass(stamp)) {
        // Owed from now on: no event script may go to the page ahead of it.
        self->settle(true);
        return GDK_EVENT_PROPAGATE;
    }
    // Held: a copy waits for its turn; WebKit does not see the event now.
    self->order_.hold(stamp, gdk_event_copy(event));
    return GDK_EVENT_STOP;
}

void OrderedInput::reported(std::string_view text) {
    const auto report = read_input_report(text);
    if (!report) return;
    settle(order_.handled(report->kind, report->phase, report->page_time));
}

void OrderedInput::settle(bool progress) {
    replay(order_.take_ready());
    const bool owed = order_.owed();
    if (owed != owed_) {
        owed_ = owed;
        if (owed_changed_) owed_changed_(owed);
    }
    if (progress) schedule_probe();
}

void OrderedInput::schedule_probe() {
    if (probe_source_ != 0) g_source_remove(probe_source_);
    probe_source_ = 0;
    // While the page takes its input (each report, or new input, puts the probe off), a probe
    // would only cost it time: it goes once the input owed has not moved for a while, and it is
    // never sent from inside the signal handler that passes an event on, before WebKit has sent
    // that event to the page.
    if (!order_.owed() || !view_) return;
    probe_source_ = g_timeout_add(
        probe_delay_ms,
        +[](gpointer self_ptr) -> gboolean {
            auto* self = static_cast<OrderedInput*>(self_ptr);
            self->probe_source_ = 0;
            if (self->order_.wants_probe()) self->send_probe();
            return G_SOURCE_REMOVE;
        },
        this);
}

void OrderedInput::send_probe() {
    order_.probe_sent();
    // WebKit completes every evaluation, also one the page could not run (its process gone): the
    // probe then counts as run, which it is as far as the input before it goes.
    webkit_web_view_evaluate_javascript(
        view_, "0", 1, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Probe> probe(static_cast<Probe*>(data));
            GErrorPtr error;
            GObjectPtr<JSCValue>::adopt(
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, error.out()));
            const auto input = probe->input.lock();
            if (!input || (*input)->document_ != probe->document) return;
            auto* self = *input;
            self->order_.probe_done();
            self->settle(false);
            // Still owed and nothing moved: the next probe goes at once.
            if (self->order_.wants_probe() && self->probe_source_ == 0) self->send_probe();
        },
        new Probe{self_, document_});
}

void OrderedInput::replay(const std::vector<GdkEvent*>& events) {
    for (GdkEvent* event : events) {
        replaying_ = true;
        if (view_) gtk_widget_event(GTK_WIDGET(view_), event);
        replaying_ = false;
        gdk_event_free(event);
    }
}

}  // namespace harlox::shell::gtk
