#include "shell/gtk/asset_scheme.hpp"

#include "shell/bridge_protocol.hpp"
#include "shell/gtk/gobject_ptr.hpp"

#include <webkit2/webkit2.h>

namespace harlox::shell::gtk {

namespace {

void fail_request(WebKitURISchemeRequest* request, const std::string& text) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, text.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
    const auto& app = *static_cast<const desktop::ApplicationContext*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    // Only the one host is ours; harlox://other/ serves nothing.
    if (!uri || !is_own_page(uri)) return fail_request(request, "not found");
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto asset = desktop::serve_asset(*app.assets, path ? path : "/", app.content_security_policy);
    if (!asset) return fail_request(request, "not found");

    const auto size = static_cast<gint64>(asset->bytes.size());
    // The bytes move into a GBytes that frees them when WebKit has read the stream.
    auto* owned = new std::string(std::move(asset->bytes));
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
    GObjectPtr<GInputStream> stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);

    GObjectPtr<WebKitURISchemeResponse> response =
        GObjectPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    webkit_uri_scheme_response_set_content_type(response.get(), asset->mime_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", asset->mime_type.c_str());
    // WebKit applies CORS to module scripts and fetches of a custom scheme even from its own
    // origin; only our origin is named.
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(app_origin).c_str());
    if (asset->content_security_policy) {
        soup_message_headers_append(headers, "Content-Security-Policy", asset->content_security_policy->c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_asset_scheme(WebKitWebContext* web_context, const desktop::ApplicationContext& app) {
    const std::string scheme(app_scheme);
    webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), serve,
                                           const_cast<desktop::ApplicationContext*>(&app), nullptr);
    // A secure context (clipboard, crypto) and fetch and module scripts with CORS. Not "local":
    // WebKit then refuses the page's navigations to its own object URLs, which is how the
    // interface saves generated files.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace harlox::shell::gtk
