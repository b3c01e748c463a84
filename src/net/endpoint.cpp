/*
 * Decides which remote browser host and API base URL apply, and assembles the WebSocket URL. A
 * host text goes through try_parse, which splits it into a bare host and a port; a refused
 * override falls back to build_host. The environment is read again on each call, so nothing is
 * cached between calls.
 */
#include "net/endpoint.hpp"

#include <cstdlib>
#include <optional>
#include <string_view>

#ifndef HARLOX_DEFAULT_BROWSER_HOST
#error "HARLOX_DEFAULT_BROWSER_HOST must be set by the build"
#endif
#ifndef HARLOX_DEFAULT_API_URL
#error "HARLOX_DEFAULT_API_URL must be set by the build"
#endif

namespace harlox::net {

namespace {

// A host name or IPv4 text: no empty text and nothing that would change the URL's structure.
bool plain_host(std::string_view host) {
    if (host.empty()) return false;
    for (char c : host) {
        // Where char is signed, bytes from 0x80 up are negative and would fall under the 0x20
        // test; as unsigned values they pass.
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F) return false;
        switch (c) {
            case '/':
            case '?':
            case '#':
            case '@':
            case '[':
            case ']':
            case ':':
            case '\\': return false;
            default: break;
        }
    }
    return true;
}

// The inside of "[...]": hex digits, ':' and '.' (an IPv4 tail), at least one ':'.
bool ipv6_text(std::string_view host) {
    if (host.find(':') == std::string_view::npos) return false;
    for (char c : host) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex && c != ':' && c != '.') return false;
    }
    return true;
}

// Decimal 1..65535, digits only.
std::optional<std::uint16_t> parse_port(std::string_view text) {
    // Five digits keep the value at 99999 or less, so the sum cannot overflow. Leading zeros count
    // towards the length: "00443" gives 443, "000443" is refused.
    if (text.empty() || text.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    // Must precede the narrowing cast: 65536 has five digits and would wrap to 0.
    if (value == 0 || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

std::optional<HostPort> try_parse(std::string_view text) {
    HostPort out;
    std::string_view rest;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        // For "[::1]:8080" the bracket closes at index 4, so the inside is "::1" and the rest is
        // ":8080".
        const auto inside = text.substr(1, close - 1);
        if (!ipv6_text(inside)) return std::nullopt;
        out.host = std::string(inside);
        rest = text.substr(close + 1);
        if (!rest.empty() && rest.front() != ':') return std::nullopt;
    } else {
        const auto colon = text.find(':');
        // Without a colon, npos makes this the whole text. IPv6 without brackets fails: "fe80::1"
        // splits into host "fe80" and port text ":1", which parse_port refuses.
        const auto host = text.substr(0, colon);
        if (!plain_host(host)) return std::nullopt;
        out.host = std::string(host);
        rest = colon == std::string_view::npos ? std::string_view{} : text.substr(colon);
    }
    if (!rest.empty()) {
        // In both branches a non-empty rest starts with the colon, which is skipped here. "host:"
        // leaves an empty port and is refused rather than given the default.
        const auto port = parse_port(rest.substr(1));
        if (!port) return std::nullopt;
        out.port = *port;
        out.explicit_port = true;
    }
    return out;
}

HostPort build_host() {
    // Calls try_parse directly because parse_host_port falls back to this function, and a
    // malformed build value would then recurse without end.
    if (auto parsed = try_parse(HARLOX_DEFAULT_BROWSER_HOST)) return *parsed;
    // The build's value is taken as it stands even when it does not look like a host.
    return HostPort{HARLOX_DEFAULT_BROWSER_HOST, 443, false};
}

const char* env_value(const char* name) {
    const char* value = std::getenv(name);
    // A variable set to empty text counts as unset.
    return (value != nullptr && *value != '\0') ? value : nullptr;
}

}  // namespace

const char* default_browser_host() { return HARLOX_DEFAULT_BROWSER_HOST; }

HostPort parse_host_port(const std::string& text) {
    if (auto parsed = try_parse(text)) return *parsed;
    return build_host();
}

HostPort browser_host() {
    if (const char* value = env_value("HARLOX_BROWSER_HOST")) return parse_host_port(value);
    return build_host();
}

std::string api_url() {
    if (const char* value = env_value("HARLOX_API_URL")) return value;
    return HARLOX_DEFAULT_API_URL;
}

std::string authority(const HostPort& host) {
    // A parsed host holds a colon only if it came in brackets, since the port is kept apart. Host
    // "::1" with explicit port 8443 gives "[::1]:8443".
    const bool ipv6 = host.host.find(':') != std::string::npos;
    std::string text = ipv6 ? "[" + host.host + "]" : host.host;
    if (host.explicit_port) {
        text += ':';
        text += std::to_string(host.port);
    }
    return text;
}

std::string browser_url(const HostPort& host, const std::string& query) {
    // The query is appended as it stands, so it must already be encoded.
    return "wss://" + authority(host) + "/v1/browser?" + query;
}

}  // namespace harlox::net
