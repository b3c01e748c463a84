#pragma once
// Where the remote browser endpoint and the service REST API live.
//
// Both are build settings; the environment variables HARLOX_BROWSER_HOST (host, optionally with
// ":port", IPv6 in brackets) and HARLOX_API_URL override them for tests and staging.

#include <cstdint>
#include <string>

namespace harlox::net {

struct HostPort {
    std::string host;  // without brackets
    std::uint16_t port = 443;
    bool explicit_port = false;
};

// The remote browser host in effect: the override when set and well-formed, else the build's.
HostPort browser_host();
// The build's compiled-in remote browser host.
const char* default_browser_host();
// The service API base URL in effect.
std::string api_url();

// Parses "host", "host:port", "[v6]" or "[v6]:port". A malformed text gives the build's host.
HostPort parse_host_port(const std::string& text);

// The host as a URL names it: brackets around IPv6, ":port" when one was given.
std::string authority(const HostPort& host);

// "wss://" + authority(host) + "/v1/browser?" + query.
std::string browser_url(const HostPort& host, const std::string& query);

}  // namespace harlox::net
