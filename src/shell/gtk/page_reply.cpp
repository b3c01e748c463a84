#include "shell/gtk/page_reply.hpp"

#include "shell/gtk/main_loop.hpp"

#include <webkit2/webkit2.h>

namespace harlox::shell::gtk {

PageReply::PageReply(WebKitScriptMessageReply* reply, JSCContext* context)
    : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}

PageReply::~PageReply() {
    // A call that nobody answered still settles in the page instead of hanging there.
    if (!answered_) webkit_script_message_reply_return_error_message(reply_, "the call was dropped without a reply");
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
}

void PageReply::resolve(const json::value& value) {
    if (answered_) return;
    answered_ = true;
    const std::string text = json::to_compact(value);
    JSCValue* js = jsc_value_new_from_json(context_, text.c_str());
    if (!js) {
        webkit_script_message_reply_return_error_message(reply_, "the reply could not be converted");
        return;
    }
    webkit_script_message_reply_return_value(reply_, js);
    g_object_unref(js);
}

void PageReply::reject(const std::string& text) {
    if (answered_) return;
    answered_ = true;
    webkit_script_message_reply_return_error_message(reply_, text.c_str());
}

std::function<void(Result<json::value>)> threadsafe_reply(PageReplyPtr reply) {
    // The PageReply itself must die on the main thread too (it drops WebKit references), so
    // the holder hands its last reference back to the loop.
    struct Holder {
        PageReplyPtr reply;
        ~Holder() {
            if (reply) post_to_main([r = std::move(reply)] {});
        }
        Holder(PageReplyPtr r) : reply(std::move(r)) {}
        Holder(const Holder&) = delete;
    };
    auto holder = std::make_shared<Holder>(std::move(reply));
    return [holder](Result<json::value> result) {
        post_to_main([r = holder->reply, result = std::move(result)] { r->answer(result); });
    };
}

}  // namespace harlox::shell::gtk
