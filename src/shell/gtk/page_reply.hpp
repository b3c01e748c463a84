#pragma once
// The reply path of one page call: WebKit's script message reply, answered exactly once on the
// main thread with a JSON value or an error text.

#include "json/json.hpp"
#include "util/result.hpp"

#include <memory>
#include <string>

typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _JSCContext JSCContext;

namespace harlox::shell::gtk {

class PageReply {
public:
    // Main thread. Takes a reference to both.
    PageReply(WebKitScriptMessageReply* reply, JSCContext* context);
    ~PageReply();
    PageReply(const PageReply&) = delete;
    PageReply& operator=(const PageReply&) = delete;

    // Main thread only; the first answer counts, later ones are ignored.
    void resolve(const json::value& value);
    void reject(const std::string& text);
    void answer(const Result<json::value>& result) {
        if (result) resolve(result.value());
        else reject(result.error());
    }

private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
    bool answered_ = false;
};

using PageReplyPtr = std::shared_ptr<PageReply>;

// A reply that may be answered from any thread: the answer is posted to the main loop.
std::function<void(Result<json::value>)> threadsafe_reply(PageReplyPtr reply);

}  // namespace harlox::shell::gtk
