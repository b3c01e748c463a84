#pragma once
// Our own origin harlox://localhost/: the embedded web interface served from the asset table,
// with the content type of each file and, for HTML, the Content-Security-Policy header.

#include "desktop/app_context.hpp"

typedef struct _WebKitWebContext WebKitWebContext;

namespace harlox::shell::gtk {

// Main thread, before any web view of the context exists. The context must outlive the web
// context (it owns the table and the policy).
void register_asset_scheme(WebKitWebContext* web_context, const desktop::ApplicationContext& app);

}  // namespace harlox::shell::gtk
