// Entry point: MCP mode with --mcp, window mode otherwise.

#include "mcp/server.hpp"
#include "util/fatal.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#ifndef HARLOX_MODULE_DIR
#error "HARLOX_MODULE_DIR (the desktop module's folder, relative to the executable's) must be set by the build"
#endif

namespace {

namespace asio = boost::asio;

// Every failure of MCP mode that it cannot answer as a protocol reply ends the process as fatal
// (a message on standard error, exit code 101), never as a normal end (code 0) and never by abort.
[[noreturn]] void fatal_failure(const std::exception_ptr& failure) {
    constexpr std::string_view prefix = "harlox-browser: fatal error: ";
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        harlox::fatal(prefix, "out of memory");
    } catch (const std::exception& e) {
        harlox::fatal(prefix, e.what());
    } catch (...) {
        harlox::fatal(prefix, "unknown exception");
    }
}

// A worker thread's loop: an exception that escapes a handler ends the process, as fatal.
void run_worker(asio::io_context& io) {
    try {
        io.run();
    } catch (...) {
        fatal_failure(std::current_exception());
    }
}

int run_mcp_mode() {
    // A closed standard output must only lose replies, never end the process.
    std::signal(SIGPIPE, SIG_IGN);

    // The loop runs on the main thread; sockets, timers of the readers and reader tasks run on a
    // pool of workers.
    asio::io_context main_context(1);
    asio::io_context io;
    auto work = asio::make_work_guard(io);
    std::vector<std::thread> workers;
    try {
        const unsigned count = harlox::mcp::mcp_worker_threads;
        workers.reserve(count);
        for (unsigned i = 0; i < count; ++i) workers.emplace_back([&io] { run_worker(io); });
    } catch (const std::system_error& e) {
        harlox::fatal("failed to create the asynchronous runtime: ", e.what());
    }

    std::exception_ptr failure;
    asio::co_spawn(main_context, harlox::mcp::run_mcp_server(io.get_executor()),
                   [&](std::exception_ptr e) { failure = e; });
    try {
        main_context.run();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) fatal_failure(failure);

    // Shut the runtime down: an open remote browser socket goes without a Close frame.
    std::fflush(stdout);
    work.reset();
    io.stop();
    for (auto& t : workers) t.join();
    return 0;
}

// Window mode lives in the desktop module, the only part of the program that links GTK,
// WebKitGTK, the tray and the secret store: MCP mode never loads them.
constexpr std::string_view desktop_module = "libharlox-desktop.so";

[[noreturn]] void window_mode_fatal(const std::string& why) {
    harlox::fatal("harlox-browser: cannot start window mode: " + why);
}

// The module is looked for only relative to the executable's real path (/proc/self/exe names it
// with every symbolic link resolved): first in the private library folder of the installed layout,
// then beside the executable, as in the build tree. Never by a bare name, which dlopen would look
// up in LD_LIBRARY_PATH and the cache: a module planted there, or in the working directory, must
// never run inside this program.
std::string find_desktop_module() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof path) {
        window_mode_fatal("the desktop module " + std::string(desktop_module) +
                          " could not be loaded: the executable's own path is unknown (/proc/self/exe: " +
                          (n < 0 ? std::strerror(errno) : "too long") + ")");
    }
    const std::filesystem::path folder =
        std::filesystem::path(std::string(path, static_cast<std::size_t>(n))).parent_path();
    const std::filesystem::path candidates[] = {
        (folder / HARLOX_MODULE_DIR / desktop_module).lexically_normal(),
        folder / desktop_module,
    };
    for (const auto& candidate : candidates) {
        if (access(candidate.c_str(), F_OK) == 0) return candidate.string();
    }
    window_mode_fatal("the desktop module " + std::string(desktop_module) + " could not be loaded: it is neither in " +
                      candidates[0].parent_path().string() + " nor in " + candidates[1].parent_path().string());
}

int run_window_mode() {
    const std::string module = find_desktop_module();
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        window_mode_fatal("the desktop module " + module + " could not be loaded: " + (why ? why : "unknown error"));
    }
    using RunWindow = int (*)();
    auto run = reinterpret_cast<RunWindow>(dlsym(handle, "harlox_run_window"));
    if (!run) window_mode_fatal(module + " has no entry harlox_run_window");
    return run();
}

}  // namespace

namespace {

int main_entry(int argc, char** argv) {
    // The program path counts too; the scan stops at the first exact "--mcp".
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--mcp") == 0) return run_mcp_mode();
    }
    return run_window_mode();
}

}  // namespace

int main(int argc, char** argv) { return main_entry(argc, argv); }
