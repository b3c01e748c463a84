// Entry point: MCP mode with --mcp, window mode otherwise.

#include "mcp/server.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;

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
        for (unsigned i = 0; i < count; ++i) workers.emplace_back([&io] { io.run(); });
    } catch (const std::system_error& e) {
        std::cerr << "failed to create the asynchronous runtime: " << e.what() << std::endl;
        std::_Exit(101);
    }

    std::exception_ptr failure;
    asio::co_spawn(main_context, harlox::mcp::run_mcp_server(io.get_executor()),
                   [&](std::exception_ptr e) { failure = e; });
    main_context.run();

    // Shut the runtime down: an open remote browser socket goes without a Close frame.
    std::fflush(stdout);
    work.reset();
    io.stop();
    for (auto& t : workers) t.join();
    if (failure) std::rethrow_exception(failure);
    return 0;
}

// Window mode lives in the desktop module next to the executable, the only part of the program
// that links GTK, WebKitGTK, the tray and the secret store: MCP mode never loads them.
int run_window_mode() {
    std::string folder;
    char path[PATH_MAX];
    if (const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1); n > 0) {
        path[n] = '\0';
        folder = path;
        folder.erase(folder.rfind('/') + 1);
    }
    const std::string module = folder + "libharlox-desktop.so";
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        std::cerr << "harlox-browser: cannot start window mode: the desktop module " << module
                  << " could not be loaded: " << (why ? why : "unknown error") << std::endl;
        std::_Exit(101);
    }
    using RunWindow = int (*)();
    auto run = reinterpret_cast<RunWindow>(dlsym(handle, "harlox_run_window"));
    if (!run) {
        std::cerr << "harlox-browser: cannot start window mode: " << module << " has no entry harlox_run_window"
                  << std::endl;
        std::_Exit(101);
    }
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
