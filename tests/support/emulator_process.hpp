#pragma once
// The endpoint emulator (tests/support/emulator.mjs) as a child process of a C++ test: JSON
// lines out (events), JSON lines in (commands).

#include "support/process.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#ifndef HARLOX_TEST_SUPPORT_DIR
#error "HARLOX_TEST_SUPPORT_DIR must point at tests/support"
#endif

namespace harlox::test {

namespace asio = boost::asio;
namespace json = boost::json;
using namespace std::chrono_literals;

inline constexpr auto event_timeout = 15s;

// ---------------------------------------------------------------------------------------------
// Base64, for binary messages on the emulator's command line protocol.

constexpr char b64_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

inline std::string base64_encode(std::string_view in) {
    std::string out;
    std::size_t i = 0;
    auto byte = [&](std::size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(in[k])); };
    for (; i + 3 <= in.size(); i += 3) {
        const unsigned v = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
        for (int s = 18; s >= 0; s -= 6) out.push_back(b64_alphabet[(v >> s) & 63]);
    }
    if (in.size() - i == 1) {
        const unsigned v = byte(i) << 16;
        out += {b64_alphabet[(v >> 18) & 63], b64_alphabet[(v >> 12) & 63], '=', '='};
    } else if (in.size() - i == 2) {
        const unsigned v = (byte(i) << 16) | (byte(i + 1) << 8);
        out += {b64_alphabet[(v >> 18) & 63], b64_alphabet[(v >> 12) & 63], b64_alphabet[(v >> 6) & 63], '='};
    }
    return out;
}

// Members of an event line, with a neutral value when absent or of another type.
inline std::string text_of(const json::object& e, std::string_view key) {
    const auto* v = e.if_contains(key);
    return v != nullptr && v->is_string() ? std::string(v->as_string()) : std::string();
}

inline std::int64_t int_of(const json::object& e, std::string_view key) {
    const auto* v = e.if_contains(key);
    return v != nullptr && v->is_number() ? v->to_number<std::int64_t>() : -1;
}

inline bool bool_of(const json::object& e, std::string_view key) {
    const auto* v = e.if_contains(key);
    return v != nullptr && v->is_bool() && v->as_bool();
}

// ---------------------------------------------------------------------------------------------
// The emulator as a child process: JSON lines out (events), JSON lines in (commands).

class Emulator {
public:
    explicit Emulator(bool untrusted = false)
        : process_(untrusted ? std::vector<std::string>{"node", HARLOX_TEST_SUPPORT_DIR "/emulator.mjs", "--untrusted"}
                             : std::vector<std::string>{"node", HARLOX_TEST_SUPPORT_DIR "/emulator.mjs"}) {
        const json::object ready = wait_for([](const json::object& e) { return text_of(e, "event") == "ready"; });
        port_ = static_cast<unsigned>(int_of(ready, "port"));
        ca_file_ = text_of(ready, "caFile");
    }

    unsigned port() const { return port_; }
    const std::string& ca_file() const { return ca_file_; }

    std::string url(const std::string& host = "127.0.0.1",
                    const std::string& target = "/v1/browser?token=t&browser=chrome-h&stealth=2") const {
        return "wss://" + host + ":" + std::to_string(port_) + target;
    }

    // Sends a command and waits until the emulator has applied it.
    void command(json::object cmd) {
        const std::string name(cmd.at("cmd").as_string());
        ASSERT_TRUE(process_.write_line(json::serialize(cmd)));
        wait_for([&](const json::object& e) { return text_of(e, "event") == "ack" && text_of(e, "cmd") == name; });
    }

    void configure(json::value rules) { command({{"cmd", "configure"}, {"rules", std::move(rules)}}); }

    // New rules, and forgets every event so far: the emulator prints events in the order they
    // happen, so all of them came before the acknowledgement of this command.
    void reset(json::value rules = json::object{}) {
        configure(std::move(rules));
        backlog_.clear();
    }

    // The first event (earlier unclaimed ones included) that satisfies pred; removed once found.
    json::object wait_for(const std::function<bool(const json::object&)>& pred) {
        for (auto it = backlog_.begin(); it != backlog_.end(); ++it) {
            if (pred(*it)) {
                json::object found = std::move(*it);
                backlog_.erase(it);
                return found;
            }
        }
        const auto deadline = std::chrono::steady_clock::now() + event_timeout;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            auto line = process_.read_line(std::max(left, 0ms));
            if (!line) {
                std::string seen;
                for (const auto& e : backlog_) seen += "\n  " + json::serialize(e).substr(0, 200);
                throw std::runtime_error("the emulator sent no matching event in time; unclaimed:" + seen);
            }
            json::value v = json::parse(*line);
            if (!v.is_object()) continue;
            if (text_of(v.as_object(), "event") == "error") ADD_FAILURE() << "emulator error: " << *line;
            if (pred(v.as_object())) return std::move(v.as_object());
            backlog_.push_back(std::move(v.as_object()));
        }
    }

    json::object wait_event(std::string_view event, std::int64_t conn) {
        return wait_for(
            [&](const json::object& e) { return text_of(e, "event") == event && int_of(e, "conn") == conn; });
    }

    // The next connection the emulator accepted: {"conn", "url"}.
    json::object next_connection() {
        return wait_for([](const json::object& e) { return text_of(e, "event") == "connection"; });
    }

private:
    ChildProcess process_;
    unsigned port_ = 0;
    std::string ca_file_;
    std::vector<json::object> backlog_;
};

// Hands an awaitable's outcome to a promise that a plain thread waits on.
template <class T>
asio::awaitable<void> fulfil(std::shared_ptr<std::promise<T>> promise, asio::awaitable<T> op) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(op);
            promise->set_value();
        } else {
            promise->set_value(co_await std::move(op));
        }
    } catch (...) {
        promise->set_exception(std::current_exception());
    }
}

}  // namespace harlox::test
