#pragma once
// Downloads started by the page (screenshots, exports) go to the user's Downloads folder under
// the suggested name; an existing file is never overwritten.

typedef struct _WebKitWebContext WebKitWebContext;

namespace harlox::shell::gtk {

void handle_downloads(WebKitWebContext* web_context);

}  // namespace harlox::shell::gtk
