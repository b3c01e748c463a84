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
// Both print one JSON object on standard output. Requests from the server (roots/list, ping) are
// answered so that no server waits on the probe. Everything the server writes to standard error
// goes to the probe's standard error.

#include <boost/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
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
        for (;;) {
            if (const auto nl = buffer_.find('\n', scanned_); nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                scanned_ = 0;
                return line;
            }
            scanned_ = buffer_.size();
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return std::nullopt;
            pollfd p{stdout_, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
            if (ready < 0 && errno != EINTR) die("poll failed");
            if (ready <= 0) continue;
            char chunk[65536];
            const ssize_t n = ::read(stdout_, chunk, sizeof chunk);
            if (n < 0) {
                if (errno == EINTR) continue;
                return std::nullopt;
            }
            if (n == 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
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
    std::string buffer_;
    std::size_t scanned_ = 0;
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
                std::cerr << "mcp_probe: " << steps[k].as_object().at("name").as_string() << " failed: " << o.text << "\n";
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

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    const auto dash = std::find(args.begin(), args.end(), "--");
    if (args.empty() || dash == args.end() || dash + 1 == args.end()) {
        std::cerr << "usage: mcp_probe start <runs> <warmup> -- <command...>\n"
                     "       mcp_probe session <config.json> -- <command...>\n";
        return 2;
    }
    const std::vector<std::string> command(dash + 1, args.end());
    try {
        if (args[0] == "start" && dash - args.begin() == 3) {
            return run_start(std::stoi(args[1]), std::stoi(args[2]), command);
        }
        if (args[0] == "session" && dash - args.begin() == 2) return run_session(args[1], command);
    } catch (const std::exception& e) {
        die(e.what());
    }
    std::cerr << "mcp_probe: bad arguments\n";
    return 2;
}
