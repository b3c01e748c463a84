#include "shell/gtk/downloads.hpp"

#include "desktop/command_args.hpp"
#include "shell/bridge_protocol.hpp"
#include "shell/gtk/gobject_ptr.hpp"

#include <glib/gstdio.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace harlox::shell::gtk {

namespace {

constexpr std::string_view download_command = "download_outcome";

// A download that the page asked about begins at once (the click on its link); one that has not
// begun after this long never will.
constexpr guint start_grace_seconds = 15;

// What the shell keeps of one download while it runs: its address (as the outcomes key it), and
// why it failed when the shell itself stopped it (WebKit then reports only a cancellation).
struct Tracked {
    std::shared_ptr<DownloadOutcomes> outcomes;
    std::string address;
    std::string failure;
};

constexpr const char* tracked_key = "harlox-download";

Tracked* tracked_of(WebKitDownload* download) {
    return static_cast<Tracked*>(g_object_get_data(G_OBJECT(download), tracked_key));
}

std::string downloads_folder() {
    if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return dir;
    GCharPtr fallback(g_build_filename(g_get_home_dir(), "Downloads", nullptr));
    return fallback.get();
}

// The longest file name, in bytes, that the folder's file system takes.
std::size_t name_max_of(const std::string& folder) {
    const long max = pathconf(folder.c_str(), _PC_NAME_MAX);
    return max > 0 ? static_cast<std::size_t>(max) : std::size_t{NAME_MAX};
}

void stop_download(WebKitDownload* download, std::string why) {
    if (Tracked* tracked = tracked_of(download)) tracked->failure = std::move(why);
    webkit_download_cancel(download);
}

gboolean decide_destination(WebKitDownload* download, const gchar* suggested, gpointer) {
    const std::string folder = downloads_folder();
    if (g_mkdir_with_parents(folder.c_str(), 0755) != 0) {
        const int error = errno;
        stop_download(download, "could not use the download folder " + folder + ": " + std::strerror(error));
        return TRUE;
    }
    const std::size_t name_max = name_max_of(folder);
    const std::string name = safe_download_name(suggested ? suggested : "");
    for (unsigned n = 0; n < 10000; ++n) {
        GCharPtr path(g_build_filename(folder.c_str(), fitted_download_name(name, n, name_max).c_str(), nullptr));
        if (g_file_test(path.get(), G_FILE_TEST_EXISTS)) continue;
        GCharPtr uri(g_filename_to_uri(path.get(), nullptr, nullptr));
        if (!uri) break;
        webkit_download_set_allow_overwrite(download, FALSE);
        webkit_download_set_destination(download, uri.get());
        return TRUE;
    }
    stop_download(download, "could not find a free name for " + name + " in " + folder);
    return TRUE;
}

void on_failed(WebKitDownload* download, GError* error, gpointer) {
    Tracked* tracked = tracked_of(download);
    if (tracked && tracked->failure.empty()) {
        tracked->failure = error && error->message ? error->message : "unknown error";
    }
}

// Always the last signal of a download, after "failed" when it failed.
void on_finished(WebKitDownload* download, gpointer) {
    Tracked* tracked = tracked_of(download);
    if (!tracked) return;
    const auto outcomes = tracked->outcomes;
    const std::string address = tracked->address;
    if (!tracked->failure.empty()) {
        outcomes->ended(address, fail("could not save the download: " + tracked->failure));
        return;
    }
    const char* destination = webkit_download_get_destination(download);
    GCharPtr path(destination ? g_filename_from_uri(destination, nullptr, nullptr) : nullptr);
    outcomes->ended(address, std::string(path ? path.get() : destination ? destination : ""));
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    const auto& outcomes = *static_cast<std::shared_ptr<DownloadOutcomes>*>(data);
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    // Kept as its key: a data address holds the whole file.
    auto* tracked = new Tracked{outcomes, DownloadOutcomes::key_of(uri ? uri : ""), {}};
    g_object_set_data_full(G_OBJECT(download), tracked_key, tracked,
                           [](gpointer p) { delete static_cast<Tracked*>(p); });
    outcomes->started(tracked->address);
    g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
    g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
}

}  // namespace

void handle_downloads(WebKitWebContext* web_context, std::shared_ptr<DownloadOutcomes> outcomes) {
    g_signal_connect_data(
        web_context, "download-started", G_CALLBACK(on_download_started),
        new std::shared_ptr<DownloadOutcomes>(std::move(outcomes)),
        [](gpointer p, GClosure*) { delete static_cast<std::shared_ptr<DownloadOutcomes>*>(p); }, GConnectFlags{});
}

namespace {

// The question about one address: answered when its download has ended.
void ask_outcome(const std::shared_ptr<DownloadOutcomes>& outcomes, desktop::CommandCall call) {
    const desktop::CommandArgs reader(call.name, call.args);
    auto url = reader.text("url");
    if (!url) return call.reply(std::move(url).take_error());
    outcomes->ask(*url, [reply = std::move(call.reply)](const DownloadOutcomes::Outcome& outcome) {
        if (outcome) reply(json::value(outcome.value()));
        else reply(fail(outcome.error()));
    });
    if (!outcomes->waiting(*url)) return;
    // The timer holds the outcomes only weakly: it must not keep a reply alive past the shell.
    struct Grace {
        std::weak_ptr<DownloadOutcomes> outcomes;
        std::string address;
    };
    g_timeout_add_seconds_full(
        G_PRIORITY_DEFAULT, start_grace_seconds,
        [](gpointer p) -> gboolean {
            const auto* grace = static_cast<Grace*>(p);
            if (auto alive = grace->outcomes.lock()) alive->give_up(grace->address, "the download did not start");
            return G_SOURCE_REMOVE;
        },
        new Grace{outcomes, *url}, [](gpointer p) { delete static_cast<Grace*>(p); });
}

}  // namespace

void add_download_commands(desktop::CommandRegistry& registry, std::shared_ptr<DownloadOutcomes> outcomes) {
    // Where the downloads went is told to our own pages only.
    registry.add(
        std::string(download_command), desktop::Access::own_pages,
        [outcomes = std::move(outcomes)](desktop::CommandCall call) { ask_outcome(outcomes, std::move(call)); });
}

}  // namespace harlox::shell::gtk
