#include "shell/gtk/downloads.hpp"

#include "shell/gtk/bridge_protocol.hpp"
#include "shell/gtk/gobject_ptr.hpp"

#include <glib/gstdio.h>
#include <webkit2/webkit2.h>

namespace harlox::shell::gtk {

namespace {

std::string downloads_folder() {
    if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return dir;
    GCharPtr fallback(g_build_filename(g_get_home_dir(), "Downloads", nullptr));
    return fallback.get();
}

gboolean decide_destination(WebKitDownload* download, const gchar* suggested, gpointer) {
    const std::string folder = downloads_folder();
    g_mkdir_with_parents(folder.c_str(), 0755);
    const std::string name = safe_download_name(suggested ? suggested : "");
    for (unsigned n = 0; n < 10000; ++n) {
        GCharPtr path(g_build_filename(folder.c_str(), numbered_name(name, n).c_str(), nullptr));
        if (g_file_test(path.get(), G_FILE_TEST_EXISTS)) continue;
        GCharPtr uri(g_filename_to_uri(path.get(), nullptr, nullptr));
        if (!uri) break;
        webkit_download_set_allow_overwrite(download, FALSE);
        webkit_download_set_destination(download, uri.get());
        return TRUE;
    }
    webkit_download_cancel(download);
    return TRUE;
}

}  // namespace

void handle_downloads(WebKitWebContext* web_context) {
    g_signal_connect(web_context, "download-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) {
                         g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination), nullptr);
                     }),
                     nullptr);
}

}  // namespace harlox::shell::gtk
