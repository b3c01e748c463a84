// Window mode's frame path under load: several panes, each fed screencast frames at a steady rate.
//
// A frame peer (bench/noop_peer.cpp, in a forked child, so its CPU time is not ours) sends one
// binary frame of `--image-bytes` image bytes every 1/fps seconds on each WebSocket connection. This
// process sets up window mode's runtime without the window: an io_context run by a pool of
// hardware-concurrency worker threads, a pane registry, and a counting shell in place of the GTK
// one. The panes connect exactly as the page makes them connect, through
// invoke_handler("connect_browser", ...), so every frame takes the real path: TLS record reads on the
// connection's strand, the WebSocket message, the reader task, frame_event_payload, and the shell's
// emit. The counting shell checks that each "browser:cdp" payload is the expected pane's frame
// (prefix, size and end) and counts it, nothing more.
//
// After a warm-up, it measures over a fixed window: frames received per pane per second, this
// process's CPU time (getrusage RUSAGE_SELF: user + system, all threads; the peer is another process)
// as a percentage of one core, context switches, and peak RSS. Not measured: the GTK main loop and
// WebKit's delivery of the event to the page, which a real window adds on top.
//
//   frame_path [--panes 4] [--fps 30] [--image-bytes 100000] [--seconds 20] [--warmup 2]
//              [--workers N] [--json FILE]
// --workers changes the size of the worker pool (default: window mode's, desktop::pane_worker_threads),
// to see what the hand-offs between workers cost.
// Exits 1 if a payload was wrong, a pane disconnected, or a pane's rate is off by more than 2 %.

#include "desktop/pane_commands.hpp"
#include "desktop/pane_registry.hpp"
#include "desktop/screencast_frame.hpp"
#include "noop_peer.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
using namespace harlox;
using Clock = std::chrono::steady_clock;

constexpr std::size_t max_panes = 10;  // pane ids "pane-0" .. "pane-9": one digit tells them apart
constexpr unsigned frame_width = 1280;
constexpr unsigned frame_height = 720;
constexpr std::string_view pane_prefix = R"({"pane_id":"pane-)";

std::string pane_name(std::size_t i) { return "pane-" + std::to_string(i); }

// The shell of this benchmark: counts events and bytes, checks each frame payload, nothing else.
class CountingShell final : public desktop::EventEmitter {
public:
    CountingShell(std::size_t panes, const std::string& frame) : panes_(panes) {
        for (std::size_t i = 0; i < panes; ++i) {
            const std::string payload = desktop::frame_event_payload(pane_name(i), frame);
            expected_[i].size = payload.size();
            // Everything up to the first Base64 character.
            expected_[i].head = payload.substr(0, payload.find(R"(\"data\":\")") + 10);
            expected_[i].tail = payload.substr(payload.size() - 16);
        }
    }

    void emit(std::string_view event, std::string payload) override {
        if (event == desktop::cdp_event) {
            const std::size_t i = pane_of(payload);
            const std::string_view p(payload);
            if (i < panes_ && p.size() == expected_[i].size &&
                p.substr(0, expected_[i].head.size()) == expected_[i].head &&
                p.substr(p.size() - expected_[i].tail.size()) == expected_[i].tail) {
                counts_[i].frames.fetch_add(1, std::memory_order_relaxed);
                counts_[i].bytes.fetch_add(p.size(), std::memory_order_relaxed);
            } else {
                wrong_.fetch_add(1, std::memory_order_relaxed);
            }
        } else if (event == desktop::status_event) {
            if (payload.find(R"("connected":true)") != std::string::npos) connected_.fetch_add(1);
            else disconnected_.fetch_add(1);
        } else {
            wrong_.fetch_add(1, std::memory_order_relaxed);
        }
    }

    std::uint64_t frames(std::size_t pane) const { return counts_[pane].frames.load(std::memory_order_relaxed); }
    std::uint64_t bytes(std::size_t pane) const { return counts_[pane].bytes.load(std::memory_order_relaxed); }
    std::uint64_t wrong() const { return wrong_.load(); }
    std::uint64_t connected() const { return connected_.load(); }
    std::uint64_t disconnected() const { return disconnected_.load(); }

private:
    static std::size_t pane_of(std::string_view payload) {
        if (payload.size() <= pane_prefix.size() || payload.substr(0, pane_prefix.size()) != pane_prefix)
            return max_panes;
        const char digit = payload[pane_prefix.size()];
        return digit >= '0' && digit <= '9' ? static_cast<std::size_t>(digit - '0') : max_panes;
    }

    struct Expected {
        std::size_t size = 0;
        std::string head;
        std::string tail;
    };
    struct alignas(64) Counts {  // one cache line per pane: the panes' readers run on different workers
        std::atomic<std::uint64_t> frames{0};
        std::atomic<std::uint64_t> bytes{0};
    };

    std::size_t panes_;
    std::array<Expected, max_panes> expected_{};
    std::array<Counts, max_panes> counts_{};
    std::atomic<std::uint64_t> wrong_{0};
    std::atomic<std::uint64_t> connected_{0};
    std::atomic<std::uint64_t> disconnected_{0};
};

struct Options {
    std::size_t panes = 4;
    unsigned fps = 30;
    std::size_t image_bytes = 100'000;
    double seconds = 20;
    double warmup = 2;
    unsigned workers = 0;  // 0: window mode's own pool size
    std::string json_file;
};

Options parse_options(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (i + 1 >= argc) throw std::invalid_argument("missing value after " + std::string(arg));
        const std::string value = argv[++i];
        if (arg == "--panes") o.panes = std::stoul(value);
        else if (arg == "--fps") o.fps = static_cast<unsigned>(std::stoul(value));
        else if (arg == "--image-bytes") o.image_bytes = std::stoul(value);
        else if (arg == "--seconds") o.seconds = std::stod(value);
        else if (arg == "--warmup") o.warmup = std::stod(value);
        else if (arg == "--workers") o.workers = static_cast<unsigned>(std::stoul(value));
        else if (arg == "--json") o.json_file = value;
        else throw std::invalid_argument("unknown option " + std::string(arg));
    }
    if (o.panes == 0 || o.panes > max_panes) throw std::invalid_argument("--panes must be 1 to 10");
    if (o.fps == 0 || o.seconds <= 0 || o.warmup < 0)
        throw std::invalid_argument("--fps and --seconds must be positive");
    return o;
}

struct Sample {
    Clock::time_point at;
    double cpu_user = 0;
    double cpu_system = 0;
    long voluntary_switches = 0;
    long involuntary_switches = 0;
    std::vector<std::uint64_t> frames;
    std::vector<std::uint64_t> bytes;
};

double seconds_of(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

Sample sample(const CountingShell& shell, std::size_t panes) {
    Sample s;
    for (std::size_t i = 0; i < panes; ++i) {
        s.frames.push_back(shell.frames(i));
        s.bytes.push_back(shell.bytes(i));
    }
    s.at = Clock::now();
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    s.cpu_user = seconds_of(usage.ru_utime);
    s.cpu_system = seconds_of(usage.ru_stime);
    s.voluntary_switches = usage.ru_nvcsw;
    s.involuntary_switches = usage.ru_nivcsw;
    return s;
}

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"), or -1.
long status_kib(std::string_view field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0 && line.size() > field.size() && line[field.size()] == ':') {
            return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
        }
    }
    return -1;
}

// User + system CPU seconds of another process, all its threads (/proc/<pid>/stat fields 14, 15).
double process_cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int n = 3; fields >> field; ++n) {
        if (n == 14) utime = std::stoull(field);
        if (n == 15) {
            stime = std::stoull(field);
            break;
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Runs one command the way the shell does and waits for its reply.
Result<json::value> invoke(const desktop::DesktopContext& ctx, std::string name, json::value args) {
    auto promise = std::make_shared<std::promise<Result<json::value>>>();
    auto future = promise->get_future();
    desktop::CommandCall call{std::move(name), std::move(args),
                              [promise](Result<json::value> reply) { promise->set_value(std::move(reply)); }};
    if (!desktop::invoke_handler(std::move(call), ctx)) throw std::logic_error("invoke_handler refused the command");
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
        throw std::runtime_error("no reply in 30 s");
    return future.get();
}

template <class Predicate>
bool wait_until(Predicate done, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

int run(const Options& o) {
    const std::string frame = bench::make_screencast_frame(o.image_bytes, frame_width, frame_height);
    // The peer forks: start it before any thread exists.
    bench::NoopPeer peer = bench::start_frame_peer(frame, o.fps);
    const std::string host = "127.0.0.1:" + std::to_string(peer.port);
    ::setenv("HARLOX_BROWSER_HOST", host.c_str(), 1);
    ::setenv("SSL_CERT_FILE", peer.ca_file.c_str(), 1);

    const long rss_before_kib = status_kib("VmRSS");
    const unsigned workers_count = o.workers ? o.workers : desktop::pane_worker_threads;
    int rc = 0;
    {
        // Window mode's runtime: sockets, readers and command tasks on a pool of workers.
        asio::io_context io;
        auto work = asio::make_work_guard(io);
        std::vector<std::thread> workers;
        for (unsigned i = 0; i < workers_count; ++i) workers.emplace_back([&io] { io.run(); });

        auto shell = std::make_shared<CountingShell>(o.panes, frame);
        const desktop::DesktopContext ctx{std::make_shared<desktop::PaneRegistry>(), shell, io.get_executor()};

        for (std::size_t i = 0; i < o.panes; ++i) {
            auto session = invoke(ctx, "connect_browser", json::object{{"paneId", pane_name(i)}, {"apiKey", "bench"}});
            if (!session) throw std::runtime_error("connect_browser failed: " + session.error());
        }

        std::this_thread::sleep_for(std::chrono::duration<double>(o.warmup));
        const Sample start = sample(*shell, o.panes);
        const double peer_cpu_start = process_cpu_seconds(peer.pid);
        std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds));
        const Sample end = sample(*shell, o.panes);
        const double peer_cpu_end = process_cpu_seconds(peer.pid);
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        const long vm_hwm_kib = status_kib("VmHWM");
        const long rss_end_kib = status_kib("VmRSS");

        const double wall = std::chrono::duration<double>(end.at - start.at).count();
        const double user = end.cpu_user - start.cpu_user;
        const double system = end.cpu_system - start.cpu_system;
        const double cpu_percent = 100.0 * (user + system) / wall;
        std::uint64_t total_frames = 0;
        std::uint64_t total_bytes = 0;
        std::vector<double> rates;
        for (std::size_t i = 0; i < o.panes; ++i) {
            const auto frames = end.frames[i] - start.frames[i];
            total_frames += frames;
            total_bytes += end.bytes[i] - start.bytes[i];
            rates.push_back(static_cast<double>(frames) / wall);
        }
        bool rate_ok = true;
        for (double r : rates) rate_ok = rate_ok && std::abs(r - o.fps) <= 0.02 * o.fps;
        const bool payloads_ok = shell->wrong() == 0;
        const bool stayed_connected = shell->connected() == o.panes && shell->disconnected() == 0;
        const double cpu_per_frame_us = total_frames ? 1e6 * (user + system) / static_cast<double>(total_frames) : 0;
        const double image_mb_s = static_cast<double>(total_frames) * static_cast<double>(o.image_bytes) / wall / 1e6;

        std::printf(
            "frame path: %zu panes x %u fps, %zu bytes of image per frame (%zu-byte WebSocket message), "
            "%u worker threads, %.2f s measured after %.1f s of warm-up\n",
            o.panes, o.fps, o.image_bytes, frame.size(), workers_count, wall, o.warmup);
        std::printf("frames per pane per second:");
        for (double r : rates) std::printf(" %.2f", r);
        std::printf("  [%s]\n", rate_ok ? "all at the peer's rate" : "OFF THE PEER'S RATE");
        std::printf("payloads: %llu frames checked, %llu wrong; %.1f MB/s of image in, %.1f MB/s of payload out\n",
                    static_cast<unsigned long long>(total_frames), static_cast<unsigned long long>(shell->wrong()),
                    image_mb_s, static_cast<double>(total_bytes) / wall / 1e6);
        std::printf(
            "CPU of this process: %.2f %% of one core (user %.3f s, system %.3f s over %.2f s), "
            "%.1f us per frame\n",
            cpu_percent, user, system, wall, cpu_per_frame_us);
        std::printf("context switches: %.0f voluntary, %.0f involuntary per second\n",
                    static_cast<double>(end.voluntary_switches - start.voluntary_switches) / wall,
                    static_cast<double>(end.involuntary_switches - start.involuntary_switches) / wall);
        std::printf(
            "memory: peak RSS %.1f MiB (getrusage; VmHWM %.1f MiB), RSS %.1f MiB before connecting, "
            "%.1f MiB at the end\n",
            static_cast<double>(usage.ru_maxrss) / 1024.0, static_cast<double>(vm_hwm_kib) / 1024.0,
            static_cast<double>(rss_before_kib) / 1024.0, static_cast<double>(rss_end_kib) / 1024.0);
        std::printf("the peer (another process, not counted above): %.2f %% of one core\n",
                    100.0 * (peer_cpu_end - peer_cpu_start) / wall);
        if (!stayed_connected) std::printf("a pane disconnected during the run\n");

        if (!o.json_file.empty()) {
            std::ofstream out(o.json_file);
            out << "{\"panes\":" << o.panes << ",\"fps\":" << o.fps << ",\"image_bytes\":" << o.image_bytes
                << ",\"workers\":" << workers_count << ",\"seconds\":" << wall << ",\"frames_per_pane_per_second\":[";
            for (std::size_t i = 0; i < rates.size(); ++i) out << (i ? "," : "") << rates[i];
            out << "],\"frames\":" << total_frames << ",\"wrong_payloads\":" << shell->wrong()
                << ",\"cpu_user_s\":" << user << ",\"cpu_system_s\":" << system
                << ",\"cpu_percent_of_one_core\":" << cpu_percent << ",\"cpu_us_per_frame\":" << cpu_per_frame_us
                << ",\"peak_rss_kib\":" << usage.ru_maxrss << ",\"vm_hwm_kib\":" << vm_hwm_kib
                << ",\"rss_before_connecting_kib\":" << rss_before_kib
                << ",\"peer_cpu_percent\":" << 100.0 * (peer_cpu_end - peer_cpu_start) / wall
                << ",\"rate_ok\":" << (rate_ok ? "true" : "false")
                << ",\"stayed_connected\":" << (stayed_connected ? "true" : "false") << "}\n";
        }
        if (!rate_ok || !payloads_ok || !stayed_connected) rc = 1;

        // Shut down the way a window does: the panes go first, then the peer ends their sockets,
        // and each reader reports its pane closed.
        for (std::size_t i = 0; i < o.panes; ++i) {
            (void)invoke(ctx, "disconnect_browser", json::object{{"paneId", pane_name(i)}});
        }
        bench::stop_noop_peer(peer);
        wait_until([&] { return shell->disconnected() >= o.panes; }, std::chrono::seconds(10));
        work.reset();
        io.stop();
        for (auto& t : workers) t.join();
    }
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(parse_options(argc, argv));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "frame_path: %s\n", e.what());
        return 2;
    }
}
