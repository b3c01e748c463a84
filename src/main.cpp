// Entry point: MCP mode with --mcp, window mode otherwise.

#include "mcp/server.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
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

int run_window_mode() {
    std::cerr << "harlox-browser: this build has no window mode yet; start it with --mcp to serve MCP "
                 "over standard input and output.\n";
    return 2;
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
