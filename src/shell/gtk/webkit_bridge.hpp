#pragma once
// The page bridge in WebKitGTK: the script message handler that brings the page's calls, the
// user scripts (the bridge and the page's configuration), the load events, and the three things
// the portable bridge asks of the platform: running a script in the page, posting to the GTK main
// loop, and the page's address.

#include "shell/gtk/ordered_input.hpp"
#include "shell/page_bridge.hpp"

#include <functional>
#include <string>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace harlox::shell::gtk {

class WebKitBridge final : public PageBridge {
public:
    explicit WebKitBridge(desktop::Grant grant) : PageBridge(std::move(grant)) {}
    ~WebKitBridge() override;

    // Main thread: connects the script message handler and the user scripts to the web view. The
    // bridge lets go of the view when the view is destroyed.
    void attach(WebKitWebView* view);

protected:
    void post_impl(std::function<void()> task) override;
    void evaluate_impl(const std::string& script, std::function<void()> done) override;
    std::string page_uri_impl() const override;

private:
    static void on_load_changed(WebKitWebView* view, int load_event, void* self);
    void detach();

    // The view's keys and buttons, kept in the order the user gave them.
    OrderedInput input_;
    // Set from attach() until the view is destroyed; never used after that.
    WebKitWebView* view_ = nullptr;
    WebKitUserContentManager* content_manager_ = nullptr;  // the view's, whose signal we hold
};

}  // namespace harlox::shell::gtk
