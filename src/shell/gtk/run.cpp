// Window mode's start: the pane registry, the io runtime, the application context built on a
// thread of its own with an 8 MiB stack, then the GTK shell on the main thread until the window
// closes. This library is the only part of the program that links GTK, WebKitGTK, the tray and
// the secret store; main_entry loads it with dlopen in window mode only.

#include "desktop/app_context.hpp"
#include "desktop/pane_commands.hpp"
#include "desktop/pane_registry.hpp"
#include "shell/gtk/app_instance.hpp"
#include "shell/gtk/downloads.hpp"
#include "shell/gtk/secret_store.hpp"
#include "shell/gtk/shell_commands.hpp"
#include "shell/gtk/shell_state.hpp"
#include "shell/gtk/tray.hpp"
#include "shell/gtk/web_view.hpp"
#include "shell/gtk/window.hpp"
#include "shell/shell_commands.hpp"
#include "util/fatal.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <pthread.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
using harlox::fatal;
using harlox::desktop::ApplicationContext;
using harlox::desktop::AssetTable;

constexpr std::size_t context_stack_size = std::size_t{8} * 1024 * 1024;

struct ContextJob {
    std::optional<AssetTable> assets;
    std::optional<ApplicationContext> context;
};

// Builds the context on a thread with an 8 MiB stack and waits for it.
ApplicationContext build_context_on_own_thread(AssetTable assets) {
    ContextJob job{std::move(assets), std::nullopt};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, context_stack_size);
    pthread_t thread;
    const int created = pthread_create(
        &thread, &attr,
        [](void* data) -> void* {
            auto& j = *static_cast<ContextJob*>(data);
            try {
                j.context.emplace(harlox::desktop::build_context(std::move(*j.assets)));
            } catch (...) {
                // Reported by the waiting thread: the context stays empty.
            }
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attr);
    if (created != 0) fatal("unable to create thread with 8MiB stack: ", std::strerror(created));
    pthread_join(thread, nullptr);
    if (!job.context) fatal("harlox-browser: the application context failed during its creation");
    return std::move(*job.context);
}

bool has_child_processes() {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/children", static_cast<int>(getpid()));
    FILE* file = std::fopen(path, "r");
    if (!file) return false;
    const int c = std::fgetc(file);
    std::fclose(file);
    return c != EOF;
}

// The program again, with no argument: a restart asked for by the page.
[[noreturn]] void restart_process() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n > 0) {
        path[n] = '\0';
        char* const argv[] = {path, nullptr};
        execv(path, argv);
    }
    fatal("harlox-browser: error while running the application: could not restart: ", std::strerror(errno));
}

}  // namespace

namespace {

struct Outcome {
    int exit_code = 0;
    bool restart = false;
};

// Everything window mode holds, from the runtime to the window, lives in here and is gone when it
// returns: the sockets with it, so that a program started again in this process inherits none.
Outcome run_application() {
    using namespace harlox;
    // Command tasks, pane sockets and their readers run on a pool of workers; they reach GTK only
    // by posting to the main loop. Declared first, so that it goes last: every socket (in the
    // registry, in a reader) belongs to it and must be gone before it is.
    asio::io_context io;
    auto work = asio::make_work_guard(io);
    auto registry = std::make_shared<desktop::PaneRegistry>();
    std::vector<std::thread> workers;
    try {
        for (unsigned i = 0; i < desktop::pane_worker_threads; ++i) workers.emplace_back([&io] { io.run(); });
    } catch (const std::system_error& e) {
        fatal("failed to create the asynchronous runtime: ", e.what());
    }

    ApplicationContext context = build_context_on_own_thread(desktop::embedded_assets());

    if (!gtk_init_check(nullptr, nullptr)) {
        fatal(
            "harlox-browser: error while running the application: window mode cannot open the display "
            "(is DISPLAY set?)");
    }

    const auto stop_runtime = [&] {
        work.reset();
        io.stop();
        for (auto& t : workers) t.join();
    };

    shell::gtk::ShellState state{std::move(context), {}, {}, nullptr, nullptr, {}, {}, false, 0};
    // Once per user session: a later start presents this window and ends with 0.
    shell::gtk::AppInstance instance;
    if (!instance.claim(state.app.identifier, shell::gtk::automation_requested(), [&state] {
            if (state.window) shell::gtk::present_window(state.window);
        })) {
        stop_runtime();
        return Outcome{0, false};
    }
    state.bridge = std::make_shared<shell::gtk::WebKitBridge>(state.app.grant);
    state.desktop = desktop::DesktopContext{registry, state.bridge, io.get_executor()};
    // The page's commands, each under its name with the rule of who may call it: the shell's own
    // (through the grant), the remembered key and the download outcomes (our own pages only), and
    // the program's four (any page). The bridge lets go of them with the web view.
    shell::add_shell_commands(*state.bridge, state.app, shell::gtk::window_actions(state));
    shell::gtk::add_secret_commands(*state.bridge);
    shell::gtk::add_download_commands(*state.bridge, state.downloads);
    desktop::add_pane_commands(*state.bridge, state.desktop);
    // A reload of the interface ends the remote sessions of the page it replaces: that page's
    // panes are gone, and with the registry's entries nobody could ever close them.
    state.bridge->on_document_replaced([desktop = state.desktop] { desktop::close_all_panes(desktop); });

    state.window = shell::gtk::create_main_window(state.app.window, state.app.window_icon);
    g_signal_connect(state.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         static_cast<shell::gtk::ShellState*>(data)->window = nullptr;
                         if (gtk_main_level() > 0) gtk_main_quit();
                     }),
                     &state);
    shell::gtk::create_web_view(state);
    state.tray = std::make_unique<shell::gtk::TrayIcon>(state.app.tray, state.app.tray_icon, state.app.product_name);
    gtk_widget_show_all(state.window);
    gtk_window_present(GTK_WINDOW(state.window));

    gtk_main();

    // The window goes first so the web view hands its storage to WebKit's own processes (the page
    // bridge lets go of the view with it: events still on their way are dropped).
    if (state.window) gtk_widget_destroy(state.window);
    state.tray.reset();
    // Then the runtime stops, whatever the panes are doing, and the connections go while it is
    // still there: the registry's send halves here, the readers' receive halves with their tasks
    // when the io_context goes at the end of this function.
    stop_runtime();
    registry->clear_after_stop();
    std::fflush(stdout);
    if (state.restart_requested) {
        // WebKit's own processes end with the web context; let the loop reap them first, so the
        // program that replaces this one inherits no zombies.
        state.web_context = {};
        const gint64 deadline = g_get_monotonic_time() + gint64{3} * G_USEC_PER_SEC;
        while (has_child_processes() && g_get_monotonic_time() < deadline) {
            while (g_main_context_iteration(nullptr, FALSE)) {}
            g_usleep(20000);
        }
    }
    // Last, when nothing of this run writes any more: the program started next (this one again,
    // on a restart) finds the id free.
    instance.release();
    return Outcome{state.exit_code, state.restart_requested};
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int harlox_run_window() {
    const Outcome outcome = run_application();
    if (outcome.restart) restart_process();
    return outcome.exit_code;
}
