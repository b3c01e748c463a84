// mcp_probe: drives one MCP server over its standard input and output and times it from outside,
// the same way for every contestant (our binary and the Node-based peers), so the measuring
// overhead is identical for all of them: one posix_spawn, pipes, poll(2) and a monotonic clock.
//
//   mcp_probe start <runs> <warmup> -- <command> [args...]
//       Spawns the command <warmup> + <runs> times. Each time: posix_spawn, write an initialize
//       request at once, read until the reply line with id 1 is complete. The time from just before
//       the spawn to the end of that line is one sample. Then standard input is closed and the
//       process is waited for (not timed; killed after 10 s).
//
//   mcp_probe session <config.json> -- <command> [args...]
//       One session: initialize, notifications/initialized, tools/list round trips, then rounds of
//       tool calls (config: {"list_runs":N,"list_warmup":N,"rounds":N,"steps":[{"name":..,
//       "arguments":{..}}, ...]}). The first round also opens the browser session and is reported
//       apart. Before standard input is closed the peak resident set size (VmHWM) of the server
//       process and of its children is read from /proc (with a wrapper such as GNU time in front,
//       the server is the wrapper's child).
//
//   mcp_probe calls <rounds> <base64 bytes> -- <command> [args...] [-- <command> [args...]]...
//       Tool calls through the server, each beside its limit: the same CDP exchange made by a plain
//       client. The probe starts the no-op remote browser (bench/noop_peer.cpp, a forked child) and
//       points the server at it (HARLOX_BROWSER_HOST, SSL_CERT_FILE, HARLOX_API_KEY). Two kinds:
//       harlox_get_url (one Runtime.evaluate, a small reply; 10 x <rounds> times) and
//       harlox_screenshot (a Page.captureScreenshot reply with <base64 bytes> of image; <rounds>
//       times). Each round times, one after the other:
//        - plain: a WebSocket client of a few lines on blocking OpenSSL (default settings) sends the
//          command to the same peer and reads the reply frame, the same bytes over the same kind of
//          TLS connection, with SSL_read into a buffer that is already there: the peer's answer,
//          TLS and the loopback, and nothing else;
//        - tool: tools/call through the server: the request line written, the command sent, the
//          reply received, decrypted, parsed, turned into the MCP reply and written to the pipe,
//          until the reply line is complete here. Every reply line is checked byte for byte;
//        - floor (screenshots only): the same tools/call line answered by `mcp_probe relay`, a
//          process that reads the reply with the plain client and writes the reply line with the
//          image straight from what it read, in one gathering write to the same kind of pipe: what
//          any server must do at the least (decrypt the reply, copy it through the pipe), with
//          no parsing and no checks.
//       Wall time of each, and CPU time: of the plain client's thread, and of the whole server
//       process (all its threads, from /proc/<pid>/task/*/schedstat). Untimed calls first open the
//       server's browser session and warm both up. Several commands (separated by "--") are
//       measured side by side, taking turns within each round: builds compared A/B under the same
//       load; the first is reported as "tool", the others under "others".
//
// All print one JSON object on standard output. Requests from the server (roots/list, ping) are
// answered so that no server waits on the probe. Everything the server writes to standard error
// goes to the probe's standard error.

#include "noop_peer.hpp"

#include <boost/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

namespace json = boost::json;
using Clock = std::chrono::steady_clock;

double micros_since(Clock::time_point t0, Clock::time_point t1) {
    return std::chrono::duration<double, std::micro>(t1 - t0).count();
}

[[noreturn]] void die(const std::string& what) {
    std::cerr << "mcp_probe: " << what << "\n";
    std::exit(2);
}

std::vector<pid_t> children_of(pid_t pid);

// A spawned server with a pipe on each of its standard input and output.
class Server {
public:
    explicit Server(const std::vector<std::string>& command) {
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) die("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<char*> argv;
        for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const int rc = ::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        if (rc != 0) die("cannot start " + command[0] + ": " + std::strerror(rc));
        stdin_ = in[1];
        stdout_ = out[0];
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    ~Server() { finish(); }

    pid_t pid() const { return pid_; }

    void write_line(const std::string& text) {
        std::string line = text + "\n";
        std::string_view rest = line;
        while (!rest.empty()) {
            const ssize_t n = ::write(stdin_, rest.data(), rest.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                die("write to server failed: " + std::string(std::strerror(errno)));
            }
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    // The next whole line from the server; nullopt at end of output or after the deadline.
    std::optional<std::string> read_line(Clock::time_point deadline) {
        const auto line = peek_line(deadline);
        if (!line) return std::nullopt;
        std::string out(*line);
        drop_line();
        return out;
    }

    // The next whole line (without its line feed), left in place until drop_line(); nullopt at
    // the end of output or after the deadline. The view lasts until the next read.
    std::optional<std::string_view> peek_line(Clock::time_point deadline) {
        for (;;) {
            const char* begin = buffer_.get() + start_;
            const std::size_t unscanned = end_ - start_ - scanned_;
            if (const void* nl = unscanned > 0 ? std::memchr(begin + scanned_, '\n', unscanned) : nullptr) {
                line_end_ = static_cast<std::size_t>(static_cast<const char*>(nl) - buffer_.get());
                return std::string_view(begin, line_end_ - start_);
            }
            scanned_ = end_ - start_;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return std::nullopt;
            pollfd p{stdout_, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
            if (ready < 0 && errno != EINTR) die("poll failed");
            if (ready <= 0) continue;
            make_room();
            const bool was_empty = end_ == start_;
            // Straight into the buffer: multi-MB reply lines arrive without extra copies.
            const ssize_t n = ::read(stdout_, buffer_.get() + end_, capacity_ - end_);
            if (n > 0 && was_empty) first_byte_at_ = Clock::now();
            if (n < 0) {
                if (errno == EINTR) continue;
                return std::nullopt;
            }
            if (n == 0) return std::nullopt;
            end_ += static_cast<std::size_t>(n);
        }
    }

    // When the first byte of what the buffer holds now arrived.
    Clock::time_point first_byte_at() const { return first_byte_at_; }

    void drop_line() {
        start_ = line_end_ + 1;
        scanned_ = 0;
        if (start_ == end_) start_ = end_ = 0;
    }

    // Closes standard input and waits for the process; kills it by its id if it is still there
    // after the grace period. Its output is drained meanwhile, so a server that writes on its way
    // out never blocks.
    void finish(std::chrono::seconds grace = std::chrono::seconds(10)) {
        if (pid_ <= 0) return;
        if (stdin_ >= 0) ::close(stdin_);
        stdin_ = -1;
        const auto deadline = Clock::now() + grace;
        int status = 0;
        for (;;) {
            const pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_ || r < 0) break;
            if (Clock::now() > deadline) {
                // A wrapper (GNU time) would leave its child behind: end the children first.
                for (pid_t child : children_of(pid_)) ::kill(child, SIGKILL);
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                killed_ = true;
                break;
            }
            if (stdout_ >= 0) {
                pollfd p{stdout_, POLLIN, 0};
                if (::poll(&p, 1, 1) > 0) {
                    char chunk[65536];
                    if (::read(stdout_, chunk, sizeof chunk) <= 0) {
                        ::close(stdout_);  // end of its output: it is on its way out
                        stdout_ = -1;
                    }
                }
            } else {
                ::usleep(100);
            }
        }
        if (stdout_ >= 0) ::close(stdout_);
        stdout_ = -1;
        pid_ = -1;
    }

    bool killed() const { return killed_; }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    // At least 1 MiB free at the end of the buffer: what is kept moves to the front, and the
    // buffer doubles when that is not enough.
    void make_room() {
        constexpr std::size_t room = std::size_t{1} << 20;
        if (capacity_ - end_ >= room) return;
        const std::size_t kept = end_ - start_;
        std::size_t capacity = capacity_ == 0 ? 4 * room : capacity_;
        while (capacity - kept < room) capacity *= 2;
        if (capacity != capacity_) {
            std::unique_ptr<char[]> bigger(new char[capacity]);
            if (kept > 0) std::memcpy(bigger.get(), buffer_.get() + start_, kept);
            buffer_ = std::move(bigger);
            capacity_ = capacity;
        } else if (kept > 0) {
            std::memmove(buffer_.get(), buffer_.get() + start_, kept);
        }
        start_ = 0;
        end_ = kept;
    }

    std::unique_ptr<char[]> buffer_;  // what the server wrote and was not taken yet: [start_, end_)
    std::size_t capacity_ = 0;
    std::size_t start_ = 0;
    std::size_t end_ = 0;
    std::size_t scanned_ = 0;  // bytes after start_ known to hold no line feed
    std::size_t line_end_ = 0;
    Clock::time_point first_byte_at_{};
    bool killed_ = false;
};

std::string request(std::int64_t id, std::string_view method, json::value params) {
    json::object r;
    r["jsonrpc"] = "2.0";
    r["id"] = id;
    r["method"] = method;
    r["params"] = std::move(params);
    return json::serialize(r);
}

std::string initialize_request() {
    json::object params;
    params["protocolVersion"] = "2024-11-05";
    params["capabilities"] = json::object{};
    params["clientInfo"] = json::object{{"name", "harlox-bench"}, {"version", "1.0.0"}};
    return request(1, "initialize", std::move(params));
}

// Reads lines until the reply to `id` arrives; answers the server's own requests on the way.
// Gives the reply and the time its line was complete.
struct Reply {
    json::value message;
    Clock::time_point at;
    std::size_t bytes = 0;
};

Reply await_reply(Server& server, std::int64_t id, std::chrono::seconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        auto line = server.read_line(deadline);
        const auto at = Clock::now();
        if (!line) die("no reply to request " + std::to_string(id));
        boost::system::error_code ec;
        json::value message = json::parse(*line, ec);
        if (ec || !message.is_object()) {
            std::cerr << "mcp_probe: ignored a line that is not a JSON object: " << line->substr(0, 200) << "\n";
            continue;
        }
        auto& object = message.as_object();
        const auto* method = object.if_contains("method");
        const auto* mid = object.if_contains("id");
        if (method) {
            if (mid) {
                // A request of the server's: answer it and go on waiting.
                json::object answer;
                answer["jsonrpc"] = "2.0";
                answer["id"] = *mid;
                if (method->is_string() && method->get_string() == "roots/list") {
                    answer["result"] = json::object{{"roots", json::array{}}};
                } else if (method->is_string() && method->get_string() == "ping") {
                    answer["result"] = json::object{};
                } else {
                    answer["error"] = json::object{{"code", -32601}, {"message", "Method not found"}};
                }
                server.write_line(json::serialize(answer));
            }
            continue;  // notifications are ignored
        }
        if (mid && mid->is_int64() && mid->get_int64() == id) return {std::move(message), at, line->size() + 1};
        if (mid && mid->is_uint64() && mid->get_uint64() == static_cast<std::uint64_t>(id)) {
            return {std::move(message), at, line->size() + 1};
        }
    }
}

json::object stats(std::vector<double> samples_us) {
    json::object s;
    s["n"] = samples_us.size();
    if (samples_us.empty()) return s;
    std::sort(samples_us.begin(), samples_us.end());
    const auto at = [&](double q) {
        const double pos = q * static_cast<double>(samples_us.size() - 1);
        const auto lo = static_cast<std::size_t>(pos);
        const auto hi = std::min(lo + 1, samples_us.size() - 1);
        return samples_us[lo] + (samples_us[hi] - samples_us[lo]) * (pos - static_cast<double>(lo));
    };
    double sum = 0;
    for (double v : samples_us) sum += v;
    s["median_us"] = at(0.5);
    s["mean_us"] = sum / static_cast<double>(samples_us.size());
    s["min_us"] = samples_us.front();
    s["p90_us"] = at(0.9);
    s["max_us"] = samples_us.back();
    return s;
}

// Peak resident set size of a process in KiB (VmHWM), or -1.
long peak_rss_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

// The ids of the direct children of a process (a server that spawns helpers would show here).
std::vector<pid_t> children_of(pid_t pid) {
    std::vector<pid_t> out;
    std::ifstream f("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    pid_t c = 0;
    while (f >> c) out.push_back(c);
    return out;
}

int run_start(int runs, int warmup, const std::vector<std::string>& command) {
    std::vector<double> samples;
    int killed = 0;
    const std::string init = initialize_request();
    for (int i = 0; i < warmup + runs; ++i) {
        const auto t0 = Clock::now();
        Server server(command);
        server.write_line(init);
        const auto reply = await_reply(server, 1, std::chrono::seconds(60));
        if (!reply.message.as_object().contains("result")) die("initialize failed: " + json::serialize(reply.message));
        if (i >= warmup) samples.push_back(micros_since(t0, reply.at));
        server.finish();
        if (server.killed()) ++killed;
    }
    json::object out;
    out["kind"] = "start";
    out["stats"] = stats(samples);
    json::array raw;
    for (double v : samples) raw.emplace_back(v);
    out["samples_us"] = std::move(raw);
    out["killed_after_eof"] = killed;
    std::cout << json::serialize(out) << std::endl;
    return 0;
}

// What a tool reply says, for the record: error or not, and the size of an image item.
struct CallOutcome {
    bool error = false;
    std::string text;
    std::size_t image_base64 = 0;
    std::string mime;
    unsigned width = 0, height = 0;
};

// Width and height from the IHDR of a Base64 PNG (its first 24 bytes hold them).
void png_size(std::string_view b64, unsigned& w, unsigned& h) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<unsigned char> bytes;
    unsigned acc = 0;
    int bits = 0;
    for (char c : b64.substr(0, 32)) {
        const auto pos = alphabet.find(c);
        if (pos == std::string::npos) break;
        acc = (acc << 6) | static_cast<unsigned>(pos);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<unsigned char>((acc >> bits) & 0xFF));
        }
    }
    if (bytes.size() < 24 || bytes[1] != 'P' || bytes[2] != 'N' || bytes[3] != 'G') return;
    w = (unsigned{bytes[16]} << 24) | (unsigned{bytes[17]} << 16) | (unsigned{bytes[18]} << 8) | bytes[19];
    h = (unsigned{bytes[20]} << 24) | (unsigned{bytes[21]} << 16) | (unsigned{bytes[22]} << 8) | bytes[23];
}

CallOutcome outcome_of(const json::value& reply) {
    CallOutcome o;
    const auto& object = reply.as_object();
    if (const auto* err = object.if_contains("error")) {
        o.error = true;
        o.text = json::serialize(*err);
        return o;
    }
    const auto& result = object.at("result").as_object();
    if (const auto* is_error = result.if_contains("isError"); is_error && is_error->is_bool() && is_error->get_bool()) {
        o.error = true;
    }
    if (const auto* content = result.if_contains("content"); content && content->is_array()) {
        for (const auto& item : content->get_array()) {
            const auto& it = item.as_object();
            const auto* type = it.if_contains("type");
            if (!type || !type->is_string()) continue;
            if (type->get_string() == "text" && o.text.empty()) {
                o.text = std::string(it.at("text").as_string()).substr(0, 160);
            } else if (type->get_string() == "image") {
                const auto& data = it.at("data").as_string();
                o.image_base64 = data.size();
                o.mime = std::string(it.at("mimeType").as_string());
                png_size(data, o.width, o.height);
            }
        }
    }
    return o;
}

int run_session(const std::string& config_path, const std::vector<std::string>& command) {
    std::ifstream file(config_path);
    std::stringstream text;
    text << file.rdbuf();
    const json::value config = json::parse(text.str());
    const auto& cfg = config.as_object();
    const auto list_runs = static_cast<int>(cfg.at("list_runs").to_number<std::int64_t>());
    const auto list_warmup = static_cast<int>(cfg.at("list_warmup").to_number<std::int64_t>());
    const auto rounds = static_cast<int>(cfg.at("rounds").to_number<std::int64_t>());
    const auto& steps = cfg.at("steps").as_array();

    std::int64_t next_id = 1;
    json::object out;
    out["kind"] = "session";

    const auto t0 = Clock::now();
    Server server(command);
    server.write_line(initialize_request());
    auto init = await_reply(server, next_id++, std::chrono::seconds(60));
    out["initialize_us"] = micros_since(t0, init.at);
    out["server_info"] = init.message.as_object().at("result").as_object().at("serverInfo");
    server.write_line(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");

    // tools/list round trips: the write of the request to the end of the reply line.
    std::vector<double> list_samples;
    std::size_t list_bytes = 0;
    std::size_t tool_count = 0;
    for (int i = 0; i < list_warmup + list_runs; ++i) {
        const std::int64_t id = next_id++;
        const auto line = request(id, "tools/list", json::object{});
        const auto s = Clock::now();
        server.write_line(line);
        auto reply = await_reply(server, id, std::chrono::seconds(60));
        if (i >= list_warmup) list_samples.push_back(micros_since(s, reply.at));
        list_bytes = reply.bytes;
        tool_count = reply.message.as_object().at("result").as_object().at("tools").as_array().size();
    }
    out["tools_list"] = stats(list_samples);
    out["tools_list_reply_bytes"] = list_bytes;
    out["tool_count"] = tool_count;

    // Rounds of tool calls. Round 0 opens the browser session too and is kept apart.
    json::array step_names;
    for (const auto& step : steps) step_names.emplace_back(step.as_object().at("name"));
    out["steps"] = step_names;
    std::vector<std::vector<double>> step_samples(steps.size());
    std::vector<double> round_samples;
    json::array first_round;
    json::array last_outcomes;
    int errors = 0;
    for (int r = 0; r <= rounds; ++r) {
        const auto round_start = Clock::now();
        json::array outcomes;
        for (std::size_t k = 0; k < steps.size(); ++k) {
            const std::int64_t id = next_id++;
            const auto line = request(id, "tools/call", steps[k]);
            const auto s = Clock::now();
            server.write_line(line);
            auto reply = await_reply(server, id, std::chrono::seconds(120));
            const double us = micros_since(s, reply.at);
            const auto o = outcome_of(reply.message);
            if (o.error) {
                ++errors;
                std::cerr << "mcp_probe: " << steps[k].as_object().at("name").as_string() << " failed: " << o.text
                          << "\n";
            }
            json::object rec{{"us", us}, {"reply_bytes", reply.bytes}, {"error", o.error}, {"text", o.text}};
            if (o.image_base64) {
                rec["image_base64_bytes"] = o.image_base64;
                rec["mime"] = o.mime;
                rec["width"] = o.width;
                rec["height"] = o.height;
            }
            outcomes.emplace_back(std::move(rec));
            if (r > 0) step_samples[k].push_back(us);
        }
        const double round_us = micros_since(round_start, Clock::now());
        if (r == 0) {
            first_round = outcomes;
            out["first_round_us"] = round_us;
        } else {
            round_samples.push_back(round_us);
        }
        last_outcomes = std::move(outcomes);
    }
    out["first_round"] = first_round;
    out["last_round"] = last_outcomes;
    out["round"] = stats(round_samples);
    json::array per_step;
    for (auto& s : step_samples) per_step.emplace_back(stats(s));
    out["per_step"] = std::move(per_step);
    out["errors"] = errors;

    // Peak memory of the server while it served all of the above.
    // With a wrapper such as GNU time in front, the server is the wrapper's child: its figure is
    // in child_peak_rss_kib.
    out["peak_rss_kib"] = peak_rss_kib(server.pid());
    json::array kids;
    for (pid_t c : children_of(server.pid())) kids.emplace_back(peak_rss_kib(c));
    out["child_peak_rss_kib"] = std::move(kids);
    server.finish();
    out["killed_after_eof"] = server.killed();
    std::cout << json::serialize(out) << std::endl;
    return errors == 0 ? 0 : 1;
}

// ---------------------------------------------------------------------------------------------
// calls: tool calls through the server, beside a plain OpenSSL client making the same exchange

// CPU time of a whole process so far, all its threads, in nanoseconds (the first field of each
// thread's schedstat is its time on a CPU).
double process_cpu_ns(pid_t pid) {
    double total = 0;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = ::opendir(dir.c_str());
    if (!d) return -1;
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream f(dir + "/" + e->d_name + "/schedstat");
        double ns = 0;
        if (f >> ns) total += ns;
    }
    ::closedir(d);
    return total;
}

double thread_cpu_ns() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

[[noreturn]] void die_tls(const std::string& what) {
    char text[256] = {};
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    die(what + ": " + text);
}

// The yardstick: a WebSocket client written directly on blocking OpenSSL with its default
// settings, the way a small C program would read a TLS stream. It trusts the peer's certificate
// and checks its address like the server does.
class PlainClient {
public:
    PlainClient(std::uint16_t port, const std::string& ca_file) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
            die("plain client: connect failed: " + std::string(std::strerror(errno)));
        }
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ctx_ = SSL_CTX_new(TLS_client_method());
        if (!ctx_ || SSL_CTX_load_verify_locations(ctx_, ca_file.c_str(), nullptr) != 1) die_tls("plain client: CA");
        SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
        ssl_ = SSL_new(ctx_);
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), "127.0.0.1");
        SSL_set_fd(ssl_, fd_);
        if (SSL_connect(ssl_) != 1) die_tls("plain client: TLS handshake");

        const std::string upgrade = "GET /v1/browser?token=bench HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                    "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
        write_all(upgrade);
        std::string answer;
        char c = 0;
        while (answer.size() < 4 || answer.compare(answer.size() - 4, 4, "\r\n\r\n") != 0) {
            read_exact(&c, 1);
            answer += c;
        }
        if (answer.rfind("HTTP/1.1 101", 0) != 0) die("plain client: upgrade refused: " + answer);
    }
    ~PlainClient() {
        if (ssl_) SSL_free(ssl_);
        if (ctx_) SSL_CTX_free(ctx_);
        if (fd_ >= 0) ::close(fd_);
    }
    PlainClient(const PlainClient&) = delete;
    PlainClient& operator=(const PlainClient&) = delete;

    // Sends one text message (masked, as a client must) and reads the whole reply message into
    // `payload`, whose storage is reused from call to call.
    void exchange(std::string_view text, std::string& payload) {
        std::string frame;
        frame += '\x81';
        if (text.size() < 126) {
            frame += static_cast<char>(0x80 | text.size());
        } else {
            frame += static_cast<char>(0x80 | 126);
            frame += static_cast<char>((text.size() >> 8) & 0xFF);
            frame += static_cast<char>(text.size() & 0xFF);
        }
        const unsigned char key[4] = {0x12, 0x34, 0x56, 0x78};
        frame.append(reinterpret_cast<const char*>(key), 4);
        for (std::size_t i = 0; i < text.size(); ++i) frame += static_cast<char>(text[i] ^ key[i % 4]);
        write_all(frame);

        payload.clear();
        for (bool fin = false; !fin;) {
            unsigned char head[2];
            read_exact(reinterpret_cast<char*>(head), 2);
            fin = (head[0] & 0x80) != 0;
            std::uint64_t length = head[1] & 0x7F;
            if (length >= 126) {
                unsigned char ext[8];
                const std::size_t bytes = length == 126 ? 2 : 8;
                read_exact(reinterpret_cast<char*>(ext), bytes);
                length = 0;
                for (std::size_t i = 0; i < bytes; ++i) length = (length << 8) | ext[i];
            }
            const std::size_t had = payload.size();
            payload.resize(had + length);
            read_exact(payload.data() + had, length);
        }
    }

private:
    void write_all(std::string_view data) {
        std::size_t written = 0;
        if (SSL_write_ex(ssl_, data.data(), data.size(), &written) != 1 || written != data.size()) {
            die_tls("plain client: write");
        }
    }

    void read_exact(char* out, std::size_t n) {
        while (n > 0) {
            std::size_t got = 0;
            if (SSL_read_ex(ssl_, out, n, &got) != 1) die_tls("plain client: read");
            out += got;
            n -= got;
        }
    }

    int fd_ = -1;
    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;
};

// The floor of a screenshot through a server: a process that reads the reply with the plain
// client above and writes the MCP reply line to standard output, the image straight from the
// message it read, in one gathering write. It parses nothing and checks nothing: what is left is
// what any server must do, TLS decryption and the copy through the pipe. It answers the probe's
// lines of `calls` (initialize, tools/call of harlox_screenshot) and nothing else.
int run_relay(std::uint16_t port, const std::string& ca_file) {
    // The same pipe as our server asks for (widen_output_pipe).
    struct stat info {};
    if (::fstat(STDOUT_FILENO, &info) == 0 && S_ISFIFO(info.st_mode))
        (void)::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
    PlainClient plain(port, ca_file);
    const std::string command = R"({"id":1,"method":"Page.captureScreenshot","params":{"format":"png"}})";
    constexpr std::string_view message_head = R"({"id":1,"result":{"data":")";
    constexpr std::string_view message_tail = R"("}})";
    std::string payload;
    std::string line;
    const auto write_all = [](std::vector<iovec> parts) {
        std::size_t next = 0;
        while (next < parts.size()) {
            const ssize_t n = ::writev(STDOUT_FILENO, parts.data() + next, static_cast<int>(parts.size() - next));
            if (n < 0) {
                if (errno == EINTR) continue;
                std::exit(0);  // the probe went away
            }
            auto left = static_cast<std::size_t>(n);
            while (next < parts.size() && left >= parts[next].iov_len) left -= parts[next++].iov_len;
            if (left > 0) {
                parts[next].iov_base = static_cast<char*>(parts[next].iov_base) + left;
                parts[next].iov_len -= left;
            }
        }
    };
    while (std::getline(std::cin, line)) {
        const json::value request = json::parse(line);
        const auto& object = request.as_object();
        const auto* id = object.if_contains("id");
        if (!id) continue;  // notifications
        const std::string head = R"({"jsonrpc":"2.0","id":)" + json::serialize(*id) + R"(,"result":)";
        if (object.at("method").as_string() != "tools/call") {
            const std::string reply = head + "{}}\n";
            write_all({{const_cast<char*>(reply.data()), reply.size()}});
            continue;
        }
        plain.exchange(command, payload);
        if (payload.size() < message_head.size() + message_tail.size() || !payload.starts_with(message_head) ||
            !payload.ends_with(message_tail)) {
            die("relay: not a screenshot reply");
        }
        const std::string open = head + R"({"content":[{"data":")";
        const std::string close = "\",\"mimeType\":\"image/png\",\"type\":\"image\"}]}}\n";
        write_all({{const_cast<char*>(open.data()), open.size()},
                   {payload.data() + message_head.size(), payload.size() - message_head.size() - message_tail.size()},
                   {const_cast<char*>(close.data()), close.size()}});
    }
    return 0;
}

// One kind of call, measured both ways: through a tool of the server, and as the same CDP exchange
// of the plain client.
struct CallKind {
    std::string tool;           // the tool called through the server
    std::string plain_command;  // the CDP command the plain client sends
    std::string plain_reply;    // the reply message it must read
    std::string reply_result;   // the "result" of the tool's reply line, as it must be written
};

// Wall, server CPU and first byte of the reply line of one process answering tool calls.
struct ToolFigures {
    std::vector<double> wall, cpu, first_byte;

    void to_json(json::object& out, std::string_view prefix) const {
        out[std::string(prefix) + "_wall"] = stats(wall);
        out[std::string(prefix) + "_server_cpu"] = stats(cpu);
        out[std::string(prefix) + "_first_byte"] = stats(first_byte);
        // Every sample in the order taken: the ways of one round stand at the same index, for
        // differences paired round by round.
        json::array walls, cpus;
        for (double v : wall) walls.emplace_back(v);
        for (double v : cpu) cpus.emplace_back(v);
        out[std::string(prefix) + "_wall_samples_us"] = std::move(walls);
        out[std::string(prefix) + "_server_cpu_samples_us"] = std::move(cpus);
    }
};

struct CallFigures {
    std::vector<ToolFigures> tools;  // one per server command, in the order given
    ToolFigures floor;               // the relay (screenshots only)
    std::vector<double> plain_wall, plain_cpu;
    double peer_cpu_us = 0;  // the peer's CPU per reply, every way taken together

    explicit CallFigures(std::size_t servers) : tools(servers) {}

    json::object to_json(const std::vector<std::vector<std::string>>& commands) const {
        json::object out;
        tools.front().to_json(out, "tool");
        if (!floor.wall.empty()) floor.to_json(out, "floor");
        out["plain_wall"] = stats(plain_wall);
        out["plain_cpu"] = stats(plain_cpu);
        out["peer_cpu_per_reply_us"] = peer_cpu_us;
        json::array others;
        for (std::size_t i = 1; i < tools.size(); ++i) {
            json::object other;
            std::string text;
            for (const auto& word : commands[i]) text += (text.empty() ? "" : " ") + word;
            other["command"] = text;
            tools[i].to_json(other, "tool");
            others.emplace_back(std::move(other));
        }
        if (!others.empty()) out["others"] = std::move(others);
        return out;
    }
};

// A server the probe sends tools/call lines to, with the ids it has used.
struct Contestant {
    std::unique_ptr<Server> server;
    std::int64_t next_id = 1;
};

int run_calls(int rounds, std::size_t base64_bytes, const std::vector<std::vector<std::string>>& commands,
              const std::string& self) {
    // The peer forks: before anything else of ours runs.
    harlox::bench::NoopPeer peer = harlox::bench::start_noop_peer(base64_bytes);
    struct PeerGuard {
        harlox::bench::NoopPeer& peer;
        ~PeerGuard() { harlox::bench::stop_noop_peer(peer); }
    } guard{peer};
    harlox::bench::use_noop_peer(peer);

    // The peer answers every command of a method alike and echoes the id.
    const CallKind small{
        "harlox_get_url",
        R"({"id":1,"method":"Runtime.evaluate","params":{"expression":"window.location.href","returnByValue":true}})",
        R"({"id":1,"result":{"result":{"type":"string","value":"about:blank"}}})",
        R"({"content":[{"text":"about:blank","type":"text"}]})"};
    const CallKind screenshot{
        "harlox_screenshot", R"({"id":1,"method":"Page.captureScreenshot","params":{"format":"png"}})",
        R"({"id":1,"result":{"data":")" + peer.image + R"("}})",
        R"({"content":[{"data":")" + peer.image + R"(","mimeType":"image/png","type":"image"}]})"};

    // The servers, then the relay; each initialized before any call.
    std::vector<Contestant> servers;
    for (const auto& command : commands) servers.push_back({std::make_unique<Server>(command)});
    Contestant relay{
        std::make_unique<Server>(std::vector<std::string>{self, "relay", std::to_string(peer.port), peer.ca_file})};
    for (Contestant* c : [&] {
             std::vector<Contestant*> all;
             for (auto& s : servers) all.push_back(&s);
             all.push_back(&relay);
             return all;
         }()) {
        c->server->write_line(initialize_request());
        (void)await_reply(*c->server, c->next_id++, std::chrono::seconds(60));
        c->server->write_line(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    }
    PlainClient plain(peer.port, peer.ca_file);
    std::string payload;
    payload.reserve(screenshot.plain_reply.size());

    // One call through a server: wall, the server's CPU, and when the reply's first byte came.
    // The reply line is checked byte for byte after the clock has stopped.
    const auto tool_call = [&](const CallKind& kind, Contestant& c, ToolFigures* figures) {
        Server& server = *c.server;
        const std::int64_t id = c.next_id++;
        const std::string line =
            request(id, "tools/call", json::object{{"name", kind.tool}, {"arguments", json::object{}}});
        const double cpu0 = process_cpu_ns(server.pid());
        const auto t0 = Clock::now();
        server.write_line(line);
        const auto reply = server.peek_line(Clock::now() + std::chrono::seconds(60));
        const auto t1 = Clock::now();
        const double cpu1 = process_cpu_ns(server.pid());
        if (!reply) die("no reply to " + kind.tool);
        const std::string expected =
            R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":)" + kind.reply_result + "}";
        if (*reply != expected)
            die("the reply of " + kind.tool + " is not the expected line: " + std::string(reply->substr(0, 300)));
        if (figures) {
            figures->wall.push_back(micros_since(t0, t1));
            figures->cpu.push_back((cpu1 - cpu0) / 1000.0);
            figures->first_byte.push_back(micros_since(t0, server.first_byte_at()));
        }
        server.drop_line();
    };
    // The same exchange by the plain client: wall and the CPU of this thread.
    const auto plain_call = [&](const CallKind& kind, CallFigures* figures) {
        const double cpu0 = thread_cpu_ns();
        const auto t0 = Clock::now();
        plain.exchange(kind.plain_command, payload);
        const auto t1 = Clock::now();
        const double cpu1 = thread_cpu_ns();
        if (payload != kind.plain_reply)
            die("the plain client read another reply than " + kind.plain_reply.substr(0, 100));
        if (figures) {
            figures->plain_wall.push_back(micros_since(t0, t1));
            figures->plain_cpu.push_back((cpu1 - cpu0) / 1000.0);
        }
    };
    // Rounds of every way in turn, so that a change of the machine's load hits all alike; the
    // servers (and the relay, for screenshots) take turns at going first.
    const auto measure = [&](const CallKind& kind, int count, bool with_floor) {
        CallFigures figures(servers.size());
        const std::size_t ways = servers.size() + (with_floor ? 1 : 0);
        const double peer0 = process_cpu_ns(peer.pid);
        for (int r = 0; r < count; ++r) {
            plain_call(kind, &figures);
            for (std::size_t k = 0; k < ways; ++k) {
                const std::size_t way = (k + static_cast<std::size_t>(r)) % ways;
                if (way < servers.size()) {
                    tool_call(kind, servers[way], &figures.tools[way]);
                } else {
                    tool_call(kind, relay, &figures.floor);
                }
            }
        }
        figures.peer_cpu_us =
            (process_cpu_ns(peer.pid) - peer0) / 1000.0 / (static_cast<double>(ways + 1) * static_cast<double>(count));
        return figures;
    };

    for (auto& s : servers) tool_call(small, s, nullptr);  // opens each browser session
    for (int i = 0; i < 10; ++i) {
        plain_call(small, nullptr);
        for (auto& s : servers) tool_call(small, s, nullptr);
    }
    const CallFigures small_figures = measure(small, 10 * rounds, false);
    plain_call(screenshot, nullptr);
    for (auto& s : servers) tool_call(screenshot, s, nullptr);
    tool_call(screenshot, relay, nullptr);
    const CallFigures screenshot_figures = measure(screenshot, rounds, true);

    json::object out;
    out["kind"] = "calls";
    out["image_base64_bytes"] = base64_bytes;
    out["screenshot_reply_bytes"] = screenshot.plain_reply.size();
    out["rounds"] = rounds;
    out["small"] = small_figures.to_json(commands);
    out["small"].as_object()["tool"] = small.tool;
    out["screenshot"] = screenshot_figures.to_json(commands);
    out["screenshot"].as_object()["tool"] = screenshot.tool;
    out["server_peak_rss_kib"] = peak_rss_kib(servers.front().server->pid());
    for (auto& s : servers) s.server->finish();
    relay.server->finish();
    std::cout << json::serialize(out) << std::endl;
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 3 && args[0] == "relay") {
            return run_relay(static_cast<std::uint16_t>(std::stoul(args[1])), args[2]);
        }
    } catch (const std::exception& e) {
        die(e.what());
    }
    const auto dash = std::find(args.begin(), args.end(), "--");
    if (args.empty() || dash == args.end() || dash + 1 == args.end()) {
        std::cerr << "usage: mcp_probe start <runs> <warmup> -- <command...>\n"
                     "       mcp_probe session <config.json> -- <command...>\n"
                     "       mcp_probe calls <rounds> <base64 bytes> -- <command...> [-- <command...>]...\n";
        return 2;
    }
    const std::vector<std::string> command(dash + 1, args.end());
    try {
        if (args[0] == "start" && dash - args.begin() == 3) {
            return run_start(std::stoi(args[1]), std::stoi(args[2]), command);
        }
        if (args[0] == "session" && dash - args.begin() == 2) return run_session(args[1], command);
        if (args[0] == "calls" && dash - args.begin() == 3) {
            // Further "--" separate the commands of servers measured side by side.
            std::vector<std::vector<std::string>> commands(1);
            for (const auto& word : command) {
                if (word == "--") {
                    commands.emplace_back();
                } else {
                    commands.back().push_back(word);
                }
            }
            if (std::any_of(commands.begin(), commands.end(), [](const auto& c) { return c.empty(); })) {
                std::cerr << "mcp_probe: an empty command\n";
                return 2;
            }
            std::error_code ec;
            const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
            if (ec) die("cannot find the probe's own executable: " + ec.message());
            return run_calls(std::stoi(args[1]), static_cast<std::size_t>(std::stoull(args[2])), commands, self);
        }
    } catch (const std::exception& e) {
        die(e.what());
    }
    std::cerr << "mcp_probe: bad arguments\n";
    return 2;
}
