#pragma once
// The reply path of one page call in WebKitGTK: the script message's reply, answered on the main
// thread with a JSON value or an error text.

#include "shell/page_reply.hpp"

typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _JSCContext JSCContext;

namespace harlox::shell::gtk {

class WebKitPageReply final : public PageReply {
public:
    // Main thread. Takes a reference to both.
    WebKitPageReply(WebKitScriptMessageReply* reply, JSCContext* context);
    ~WebKitPageReply() override;

protected:
    void resolve_impl(const json::value& value) override;
    void reject_impl(const std::string& text) override;

private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
};

}  // namespace harlox::shell::gtk
