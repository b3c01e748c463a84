/*
 * Builds the browser's web context and its single web view, then loads the start page. The context
 * comes first, with its storage folders, asset scheme, download handling and optional automation,
 * because the view is constructed on top of it. The view then gets its settings, signal handlers
 * and bridge before loading begins, so the first document already has them all. Callbacks reach
 * the view through the shared ShellState.
 */
#include "shell/gtk/web_view.hpp"

#include "shell/bridge_protocol.hpp"
#include "shell/gtk/asset_scheme.hpp"
#include "shell/gtk/downloads.hpp"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#if !defined(HARLOX_VERSION_MAJOR) || !defined(HARLOX_VERSION_MINOR) || !defined(HARLOX_VERSION_PATCH)
#error "the version's numbers (HARLOX_VERSION_MAJOR, ...) must be set by the build"
#endif

namespace harlox::shell::gtk {

namespace {

// The interface's local storage and the web view's caches live in the per-user folders named
// after the application identifier, and are kept between runs.
GObjectPtr<WebKitWebsiteDataManager> data_manager(const desktop::ApplicationContext& app) {
    GCharPtr data(g_build_filename(g_get_user_data_dir(), app.identifier.c_str(), nullptr));
    GCharPtr cache(g_build_filename(g_get_user_cache_dir(), app.identifier.c_str(), nullptr));
    return GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", data.get(), "base-cache-directory", cache.get(), nullptr));
}

// Clipboard access is allowed for our own pages; everything else a page may ask for is denied.
gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
    const char* uri = webkit_web_view_get_uri(view);
    // The address can be null before anything has been loaded; such a request is denied.
    if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request) && uri && is_own_page(uri)) {
        webkit_permission_request_allow(request);
    } else {
        webkit_permission_request_deny(request);
    }
    // TRUE tells WebKit that the request has been settled here, so no default handling follows.
    return TRUE;
}

// A DRM render node that this user may open: the GPU that WebKit would composite on.
bool render_node_usable() {
    GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
    // No such folder, as on a machine or in a container without a GPU, counts as not usable.
    if (!dir) return false;
    bool usable = false;
    // Stops at the first node that can be opened. With "card0" and "renderD128", the first is
    // skipped by its prefix and the second is tested for both read and write access.
    for (const char* name = g_dir_read_name(dir); name && !usable; name = g_dir_read_name(dir)) {
        if (!g_str_has_prefix(name, "renderD")) continue;
        GCharPtr path(g_build_filename("/dev/dri", name, nullptr));
        usable = access(path.get(), R_OK | W_OK) == 0;
    }
    g_dir_close(dir);
    return usable;
}

WebKitHardwareAccelerationPolicy acceleration_policy() {
    const char* override_value = std::getenv("HARLOX_HARDWARE_ACCELERATION");
    // The device folder is probed even when the variable is set, since both values are passed to
    // the decision. The policy chosen here is later read back from the view's settings by the
    // bridge, which tells the page whether it composites.
    return use_hardware_acceleration(override_value ? override_value : "", render_node_usable())
               ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
               : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
}

// Runs before the view exists, which works because the callbacks look up state.web_view only when
// a session asks for it. They keep a pointer to `state`, so it must outlive the context and its
// sessions.
void allow_automation(ShellState& state) {
    webkit_web_context_set_automation_allowed(state.web_context.get(), TRUE);
    g_signal_connect(state.web_context.get(), "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                         auto& st = *static_cast<ShellState*>(data);
                         WebKitApplicationInfo* info = webkit_application_info_new();
                         webkit_application_info_set_name(info, "harlox-browser");
                         webkit_application_info_set_version(info, HARLOX_VERSION_MAJOR, HARLOX_VERSION_MINOR,
                                                             HARLOX_VERSION_PATCH);
                         webkit_automation_session_set_application_info(session, info);
                         webkit_application_info_unref(info);
                         // The session drives the one web view; it never opens windows of its own.
                         g_signal_connect(session, "create-web-view",
                                          G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                                              return static_cast<ShellState*>(d)->web_view;
                                          }),
                                          &st);
                     }),
                     &state);
}

}  // namespace

bool automation_requested() {
    const char* inspector = std::getenv("WEBKIT_INSPECTOR_SERVER");
    const char* ours = std::getenv("HARLOX_AUTOMATION");
    // An empty WEBKIT_INSPECTOR_SERVER counts as unset, and HARLOX_AUTOMATION must be exactly "1":
    // "true" does not turn automation on.
    return (inspector && *inspector) || (ours && std::strcmp(ours, "1") == 0);
}

// Needs state.app, state.window, state.bridge and state.downloads to be set already.
void create_web_view(ShellState& state) {
    auto manager = data_manager(state.app);
    state.web_context =
        GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
    register_asset_scheme(state.web_context.get(), state.app);
    handle_downloads(state.web_context.get(), state.downloads);
    const bool automation = automation_requested();
    if (automation) allow_automation(state);

    WebKitSettings* settings =
        webkit_settings_new_with_settings("enable-javascript", TRUE, "javascript-can-access-clipboard", TRUE,
                                          "enable-developer-extras", FALSE, "enable-back-forward-navigation-gestures",
                                          FALSE, "hardware-acceleration-policy", acceleration_policy(), nullptr);
    // The context and the automation flag can be given only at construction, hence g_object_new.
    // An automation session accepts only a view that has this flag. The new view's reference is
    // floating until the window takes it over below.
    state.web_view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", state.web_context.get(), "settings", settings,
                                     "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
    // The view keeps its own reference to the settings.
    g_object_unref(settings);
    g_signal_connect(state.web_view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
    // No second window: links that ask for one are not opened by the web view.
    g_signal_connect(
        state.web_view, "create",
        G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }), nullptr);

    // Must come before the load, as the bridge's user scripts are injected at document start and
    // would miss a page already under way.
    state.bridge->attach(state.web_view);
    gtk_container_add(GTK_CONTAINER(state.window), GTK_WIDGET(state.web_view));
    const std::string start = std::string(app_start_url) + state.app.window.page;
    webkit_web_view_load_uri(state.web_view, start.c_str());
}

}  // namespace harlox::shell::gtk
