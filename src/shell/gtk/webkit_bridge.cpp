/*
 * Connects the portable page bridge to a WebKit view. Calls from the page arrive as script
 * messages and go to page_called() with a reply object, while scripts for the page go out through
 * evaluate_impl(). Load events tell the base class and the input queue when the document changes.
 * attach() makes these connections and detach() undoes them, on the view's destruction or the
 * bridge's, whichever comes first.
 */
#include "shell/gtk/webkit_bridge.hpp"

#include "net/endpoint.hpp"
#include "shell/bridge_protocol.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/main_loop.hpp"
#include "shell/gtk/webkit_reply.hpp"

#include <webkit2/webkit2.h>

#include <memory>

namespace harlox::shell::gtk {

WebKitBridge::~WebKitBridge() { detach(); }

void WebKitBridge::detach() {
    // Makes a second call harmless: once the view's "destroy" signal has detached the bridge, the
    // destructor finds nothing left to do.
    if (view_ == nullptr) return;
    // Nothing of the view calls into the bridge any more, and the bridge touches the view no more.
    g_signal_handlers_disconnect_by_data(view_, this);
    if (content_manager_ != nullptr) g_signal_handlers_disconnect_by_data(content_manager_, this);
    input_.detach();
    view_ = nullptr;
    content_manager_ = nullptr;
    // Told last, when view_ is already null, so a script evaluated from here on completes at once
    // without touching the view.
    view_gone();
}

// The view's settings must be final by now, as the acceleration policy is read once and fixed into
// the configuration script.
void WebKitBridge::attach(WebKitWebView* view) {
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
        // The content manager holds its own reference, so ours is dropped.
        webkit_user_script_unref(script);
    }

    // Connected before the handler is registered, so no message can arrive unheard. The detail
    // after "::" must match message_handler_name. Passing `this` as data in these connections is
    // what lets detach() find them.
    g_signal_connect(content, "script-message-with-reply-received::harlox",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self) -> gboolean {
                         GCharPtr text(jsc_value_to_json(value, 0));
                         // Keeps the reply alive beyond this callback, so the call can be answered
                         // later; TRUE below tells WebKit that it will be handled.
                         auto page_reply = std::make_shared<WebKitPageReply>(reply, jsc_value_get_context(value));
                         static_cast<WebKitBridge*>(self)->page_called(text ? text.get() : "", std::move(page_reply));
                         return TRUE;
                     }),
                     this);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content, std::string(message_handler_name).c_str(), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
    input_.attach(view, content, [this](bool owed) { input_owed(owed); });
    g_signal_connect(view, "destroy",
                     G_CALLBACK(+[](GtkWidget*, gpointer self) { static_cast<WebKitBridge*>(self)->detach(); }), this);
    view_attached();
}

// The other load events, such as started and redirected, are ignored. The event is an int because
// the header declares WebKit's types without including its enums.
void WebKitBridge::on_load_changed(WebKitWebView*, int load_event, void* self_ptr) {
    auto* self = static_cast<WebKitBridge*>(self_ptr);
    if (load_event == WEBKIT_LOAD_COMMITTED) {
        self->page_committed();
        self->input_.new_document();
    } else if (load_event == WEBKIT_LOAD_FINISHED) {
        self->page_loaded();
    }
}

void WebKitBridge::post_impl(std::function<void()> task) { post_to_main(std::move(task)); }

void WebKitBridge::evaluate_impl(const std::string& script, std::function<void()> done) {
    // With no view there is nothing to run, but the caller still gets its completion, here before
    // the function returns.
    if (!view_) return done();
    // WebKit completes every evaluation, also one the page could not run (the web view, its
    // page or its process gone): `done` is called exactly once.
    webkit_web_view_evaluate_javascript(
        view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            // Owns the heap copy made below and frees it after the call.
            std::unique_ptr<std::function<void()>> finished(static_cast<std::function<void()>*>(data));
            GErrorPtr error;
            // The script's value is released at once and an error is ignored: the caller learns
            // only that the evaluation has ended.
            GObjectPtr<JSCValue>::adopt(
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, error.out()));
            (*finished)();
        },
        new std::function<void()>(std::move(done)));
}

std::string WebKitBridge::page_uri_impl() const {
    const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
    // Empty both when the view is gone and when it has no address yet.
    return uri ? uri : "";
}

}  // namespace harlox::shell::gtk
