// Micro-benchmarks of the hot pieces of MCP mode (Google Benchmark).
//
//  - json::parse / json::to_compact of a CDP screenshot reply with 4 MiB of Base64 (bytes/second)
//  - json::parse_document of the same reply (the image left in the message, as the CDP reader does)
//  - mcp::encode_response of the screenshot tool's reply (the line written to standard output), and
//    the pieces that send_response writes of it, the image in the value or shared from the message
//  - mcp::decode_request of a typical tools/call line
//  - mcp::handle_line for whole requests: ping and tools/list (no browser involved), and tools/call
//    against a no-op remote browser (bench/noop_peer.cpp) running in a child process.
//
// The handle_line benchmarks report two times per call: "Time" is the wall-clock round trip
// (includes the peer's answer and the loopback), "CPU" is the CPU time of this whole process, all
// threads, user and system (MeasureProcessCPUTime). The peer lives in another process, so "CPU" is
// the server's own cost of a tool call: request decoding, dispatch, building and TLS-encrypting the
// CDP command, WebSocket framing, decrypting and parsing the reply, routing it back to the waiting
// call, building the MCP reply and writing it out. Replies go to /dev/null during these benchmarks.

#include "json/json.hpp"
#include "mcp/cdp_client.hpp"
#include "mcp/jsonrpc.hpp"
#include "mcp/server.hpp"
#include "mcp/tools.hpp"
#include "noop_peer.hpp"

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
using namespace harlox;

constexpr std::size_t screenshot_base64 = 4u * 1024u * 1024u;

const std::string& screenshot_data() {
    static const std::string data = bench::random_base64(screenshot_base64);
    return data;
}

// A CDP reply to Page.captureScreenshot as it arrives from the browser.
const std::string& screenshot_reply() {
    static const std::string text = R"({"id":9,"result":{"data":")" + screenshot_data() + R"("}})";
    return text;
}

void BM_JsonParse_ScreenshotReply(benchmark::State& state) {
    const std::string& text = screenshot_reply();
    for (auto _ : state) {
        auto value = json::parse(text);
        if (!value) throw std::runtime_error("parse failed");
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_JsonParse_ScreenshotReply)->Unit(benchmark::kMillisecond);

// The same reply parsed as the CDP reader parses it: the image stays in the message.
void BM_JsonParseDocument_ScreenshotReply(benchmark::State& state) {
    const auto text = std::make_shared<const std::string>(screenshot_reply());
    for (auto _ : state) {
        auto document = json::parse_document(text, mcp::shared_string_min);
        if (!document || document->shared.size() != 1) throw std::runtime_error("parse failed");
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text->size()));
}
BENCHMARK(BM_JsonParseDocument_ScreenshotReply)->Unit(benchmark::kMillisecond);

void BM_JsonToCompact_ScreenshotReply(benchmark::State& state) {
    const auto value = *json::parse(screenshot_reply());
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string out = json::to_compact(value);
        bytes = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_JsonToCompact_ScreenshotReply)->Unit(benchmark::kMillisecond);

// The reply line of the screenshot tool (what send_response writes).
void BM_EncodeResponse_ScreenshotTool(benchmark::State& state) {
    mcp::JsonRpcResponse response;
    response.id = 7;
    response.result = mcp::image_result(boost::json::string(screenshot_data()), "image/png").root;
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string line = mcp::encode_response(response);
        bytes = line.size();
        benchmark::DoNotOptimize(line);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_EncodeResponse_ScreenshotTool)->Unit(benchmark::kMillisecond);

// The pieces of that reply line as send_response gathers them for one write: with the image in
// the value (Arg 0: borrowed after a scan for bytes to escape) and shared from the browser's
// message (Arg 1: borrowed as it is).
void BM_ReplyPieces_ScreenshotTool(benchmark::State& state) {
    const auto text = std::make_shared<const std::string>(screenshot_reply());
    json::Document result;
    if (state.range(0) == 0) {
        result = mcp::image_result(boost::json::string(screenshot_data()), "image/png");
    } else {
        json::Document reply = *json::parse_document(text, mcp::shared_string_min);
        result = mcp::image_result(std::move(reply).member("result").member("data"), "image/png");
    }
    for (auto _ : state) {
        json::CompactPieces pieces;
        json::write_compact(result.root, result.shared, pieces, mcp::shared_string_min);
        if (pieces.borrowed.size() != 1) throw std::runtime_error("the image was not borrowed");
        benchmark::DoNotOptimize(pieces);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(screenshot_data().size()));
}
BENCHMARK(BM_ReplyPieces_ScreenshotTool)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

const std::string tools_call_line =
    R"({"jsonrpc":"2.0","id":42,"method":"tools/call","params":{"name":"harlox_click","arguments":{"selector":"#login-form button[type=submit]"}}})";

void BM_DecodeRequest_ToolsCall(benchmark::State& state) {
    for (auto _ : state) {
        auto request = mcp::decode_request(tools_call_line);
        if (!request) throw std::runtime_error("decode failed");
        benchmark::DoNotOptimize(request);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(tools_call_line.size()));
}
BENCHMARK(BM_DecodeRequest_ToolsCall);

// -------------------------------------------------------------------------------------------
// Whole requests through handle_line, with the same runtime shape as the binary: the server loop on
// a single-threaded context (here the benchmark's thread), sockets on the binary's worker pool.

class Runtime {
public:
    Runtime() : work_(asio::make_work_guard(io_)), client_(std::make_shared<mcp::CdpClient>(io_.get_executor())) {
        const unsigned count = mcp::mcp_worker_threads;  // the same pool as the binary
        for (unsigned i = 0; i < count; ++i) workers_.emplace_back([this] { io_.run(); });
    }
    ~Runtime() {
        client_.reset();
        work_.reset();
        io_.stop();
        for (auto& t : workers_) t.join();
    }

    // Runs one line to completion (its reply written) on the calling thread.
    void handle(const std::string& line) {
        std::exception_ptr failure;
        asio::co_spawn(loop_, mcp::handle_line(line, client_), [&](std::exception_ptr e) { failure = e; });
        loop_.run();
        loop_.restart();
        if (failure) std::rethrow_exception(failure);
    }

private:
    asio::io_context loop_{1};
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::shared_ptr<mcp::CdpClient> client_;
    std::vector<std::thread> workers_;
};

Runtime& runtime() {
    static Runtime rt;
    return rt;
}

// Sends standard output to /dev/null while it lives (the replies of the server under test).
class QuietStdout {
public:
    QuietStdout() {
        std::fflush(stdout);
        saved_ = ::dup(1);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ::dup2(null, 1);
        ::close(null);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        ::dup2(saved_, 1);
        ::close(saved_);
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int saved_ = -1;
};

void run_lines(benchmark::State& state, const std::string& line) {
    Runtime& rt = runtime();
    QuietStdout quiet;
    rt.handle(line);  // the first tool call opens the browser session; keep it out of the figures
    for (auto _ : state) rt.handle(line);
}

void BM_HandleLine_Ping(benchmark::State& state) { run_lines(state, R"({"jsonrpc":"2.0","id":3,"method":"ping"})"); }
BENCHMARK(BM_HandleLine_Ping)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_HandleLine_ToolsList(benchmark::State& state) {
    run_lines(state, R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})");
}
BENCHMARK(BM_HandleLine_ToolsList)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);

// One CDP command (Runtime.evaluate) with a small reply.
void BM_HandleLine_ToolCall_GetUrl(benchmark::State& state) {
    run_lines(state,
              R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"harlox_get_url","arguments":{}}})");
}
BENCHMARK(BM_HandleLine_ToolCall_GetUrl)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);

// One CDP command (Page.navigate).
void BM_HandleLine_ToolCall_Navigate(benchmark::State& state) {
    run_lines(
        state,
        R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"harlox_navigate","arguments":{"url":"http://127.0.0.1:8080/form.html"}}})");
}
BENCHMARK(BM_HandleLine_ToolCall_Navigate)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);

// Page.captureScreenshot answered with 4 MiB of Base64: received over TLS, parsed, moved into the
// MCP reply and written out. Bytes/second counts the image text once.
void BM_HandleLine_ToolCall_Screenshot4MiB(benchmark::State& state) {
    run_lines(state,
              R"({"jsonrpc":"2.0","id":8,"method":"tools/call","params":{"name":"harlox_screenshot","arguments":{}}})");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(screenshot_base64));
}
BENCHMARK(BM_HandleLine_ToolCall_Screenshot4MiB)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The peer forks: start it before any thread exists.
    bench::NoopPeer peer = bench::start_noop_peer(screenshot_base64);
    bench::use_noop_peer(peer);

    benchmark::Initialize(&argc, argv);
    int rc = 0;
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        rc = 1;
    } else {
        try {
            benchmark::RunSpecifiedBenchmarks();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "harlox_kernels: %s\n", e.what());
            rc = 1;
        }
    }
    benchmark::Shutdown();
    bench::stop_noop_peer(peer);
    return rc;
}
