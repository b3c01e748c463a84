/*
 * Answers one script message from the page with a JSON value or an error text, and with an error
 * if it is destroyed unanswered.
 */
#include "shell/gtk/webkit_reply.hpp"

#include <webkit2/webkit2.h>

namespace harlox::shell::gtk {

// Takes its own references, because the answer may come long after the signal callback that
// supplied both objects has returned.
WebKitPageReply::WebKitPageReply(WebKitScriptMessageReply* reply, JSCContext* context)
    : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}

WebKitPageReply::~WebKitPageReply() {
    // A call that nobody answered still settles in the page instead of hanging there.
    if (!answered()) webkit_script_message_reply_return_error_message(reply_, std::string(dropped_text).c_str());
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
}

void WebKitPageReply::resolve_impl(const json::value& value) {
    const std::string text = json::to_compact(value);
    JSCValue* js = jsc_value_new_from_json(context_, text.c_str());
    if (!js) {
        // Without a value to return, the page's call is rejected so that it does not stay pending.
        webkit_script_message_reply_return_error_message(reply_, "the reply could not be converted");
        return;
    }
    webkit_script_message_reply_return_value(reply_, js);
    g_object_unref(js);
}

void WebKitPageReply::reject_impl(const std::string& text) {
    webkit_script_message_reply_return_error_message(reply_, text.c_str());
}

}  // namespace harlox::shell::gtk
