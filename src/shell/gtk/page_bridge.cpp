#include "shell/gtk/page_bridge.hpp"

#include "desktop/pane_commands.hpp"
#include "net/endpoint.hpp"
#include "shell/gtk/bridge_protocol.hpp"
#include "shell/gtk/downloads.hpp"
#include "shell/gtk/main_loop.hpp"
#include "shell/gtk/secret_store.hpp"
#include "shell/gtk/shell_commands.hpp"
#include "shell/gtk/shell_state.hpp"
#include "util/utf8.hpp"

#include <webkit2/webkit2.h>

#include <algorithm>

namespace harlox::shell::gtk {

void PageBridge::emit(std::string_view event, std::string payload) {
    // Called from Asio threads: only the main loop touches the web view. Whatever is emitted
    // before the main loop gets to the first queued event goes with it: at four panes of 30
    // frames a second a busy main loop then makes one call to the page instead of several.
    bool first = false;
    {
        std::lock_guard lock(queue_mutex_);
        first = queued_.empty();
        queued_.emplace_back(std::string(event), std::move(payload));
    }
    if (first) post_to_main([self = shared_from_this()] { self->deliver_queued(); });
}

void PageBridge::deliver_queued() {
    std::vector<Event> events;
    {
        std::lock_guard lock(queue_mutex_);
        events.swap(queued_);
    }
    EventBatch batch;
    for (const auto& [event, payload] : events) collect(batch, event, payload);
    send(batch);
}

PageBridge::~PageBridge() { detach(); }

void PageBridge::detach() {
    if (view_ == nullptr) return;
    // Nothing of the view calls into the bridge any more, and the bridge touches the view no more.
    g_signal_handlers_disconnect_by_data(view_, this);
    if (content_manager_ != nullptr) g_signal_handlers_disconnect_by_data(content_manager_, this);
    view_ = nullptr;
    content_manager_ = nullptr;
    page_ready_ = false;
    listeners_.clear();
    pending_.clear();
}

void PageBridge::attach(WebKitWebView* view) {
    view_ = view;
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
    content_manager_ = content;
    // The bridge, and beside it the page's configuration: the service API address in effect
    // (the build's, or its run-time override) and whether the view composites, which only our
    // own pages receive.
    const bool compositing = webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(view)) !=
                             WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
    for (const std::string& source : {std::string(bridge_script()), config_script(net::api_url(), compositing)}) {
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    }

    g_signal_connect(content, "script-message-with-reply-received::harlox",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self) -> gboolean {
                         GCharPtr text(jsc_value_to_json(value, 0));
                         auto page_reply = std::make_shared<PageReply>(reply, jsc_value_get_context(value));
                         static_cast<PageBridge*>(self)->on_call(text ? text.get() : "", std::move(page_reply));
                         return TRUE;
                     }),
                     this);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content, std::string(message_handler_name).c_str(), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view, "destroy",
                     G_CALLBACK(+[](GtkWidget*, gpointer self) { static_cast<PageBridge*>(self)->detach(); }), this);
}

void PageBridge::on_load_changed(WebKitWebView*, int load_event, void* self_ptr) {
    auto* self = static_cast<PageBridge*>(self_ptr);
    if (load_event == WEBKIT_LOAD_COMMITTED) {
        // A new document: the listeners of the old one are gone with it.
        self->page_ready_ = false;
        self->listeners_.clear();
    } else if (load_event == WEBKIT_LOAD_FINISHED) {
        self->page_ready_ = true;
        self->flush_pending();
    }
}

void PageBridge::flush_pending() {
    EventBatch batch;
    for (auto& [event, payload] : pending_.take_all()) collect(batch, event, payload);
    send(batch);
}

std::uint64_t PageBridge::add_listener(const std::string& event, std::uint64_t id) {
    auto& ids = listeners_[event];
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    return id;
}

void PageBridge::remove_listener(const std::string& event, std::uint64_t id) {
    auto it = listeners_.find(event);
    if (it == listeners_.end()) return;
    std::erase(it->second, id);
    if (it->second.empty()) listeners_.erase(it);
}

void PageBridge::deliver(const std::string& event, const std::string& payload) {
    EventBatch batch;
    collect(batch, event, payload);
    send(batch);
}

void PageBridge::collect(EventBatch& batch, const std::string& event, const std::string& payload) {
    if (!view_) return;
    if (!page_ready_) {
        pending_.push(event, payload);
        return;
    }
    auto it = listeners_.find(event);
    if (it == listeners_.end()) return;
    if (is_valid_utf8(payload)) {
        batch.add(it->second, event, payload);
    } else {
        // WebKit drops a script that is not UTF-8 whole: a remote's stray bytes become U+FFFD
        // rather than costing the batch.
        GCharPtr valid(g_utf8_make_valid(payload.data(), static_cast<gssize>(payload.size())));
        batch.add(it->second, event, valid.get());
    }
    if (batch.bytes() >= EventBatch::flush_bytes) send(batch);
}

void PageBridge::send(EventBatch& batch) {
    if (batch.empty() || !view_) return;
    const std::string script = batch.take_script();
    // A failed delivery (the page went away meanwhile) is dropped without a report.
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

void PageBridge::on_call(const std::string& message_json, PageReplyPtr reply) {
    auto call = decode_page_call(message_json);
    if (!call) {
        reply->reject(call.error());
        return;
    }
    const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
    const bool own_page = uri && is_own_page(uri);
    auto& name = call->cmd;

    if (is_shell_command(name)) {
        // Every command of the shell's own goes through the grant, before anything runs.
        if (!state_.app.grant.allows(name, main_window_label, own_page)) {
            reply->reject(own_page ? name + " not allowed: the command is not granted to the window \"main\""
                                   : name + " not allowed: the page is not one of the application's own pages");
            return;
        }
        run_shell_command(state_, name, call->args, std::move(reply));
        return;
    }
    if (is_secret_command(name) || is_download_command(name)) {
        // The remembered key, and where the downloads went, are told to our own pages only.
        if (!own_page) {
            reply->reject(name + " not allowed: the page is not one of the application's own pages");
            return;
        }
        if (is_secret_command(name)) {
            run_secret_command(name, call->args, std::move(reply));
        } else {
            run_download_command(state_.downloads, name, call->args, std::move(reply));
        }
        return;
    }
    // The program's four commands run as tasks on the io runtime, without a grant check; their
    // reply comes back to the main loop.
    const std::string command_name = name;
    auto keep = reply;
    if (!desktop::invoke_handler(
            CommandCall{std::move(name), std::move(call->args), threadsafe_reply(std::move(reply))}, state_.desktop)) {
        keep->reject("unknown command: " + command_name);
    }
}

}  // namespace harlox::shell::gtk
