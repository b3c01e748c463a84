#pragma once
// A no-op remote browser for the tool-call benchmarks: a TLS WebSocket server on 127.0.0.1 that
// answers every CDP command at once with a fixed result. It runs in a child process so that its
// CPU time never counts as the server's.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace harlox::bench {

struct NoopPeer {
    pid_t pid = -1;
    std::uint16_t port = 0;
    std::string dir;      // temporary folder holding the certificate
    std::string ca_file;  // the self-signed certificate the client must trust (SSL_CERT_FILE)
};

// Answers: Page.captureScreenshot -> {"data": <screenshot_base64 bytes of Base64>},
// Runtime.evaluate -> a string remote object "about:blank", anything else -> {}.
// Must be called before the process starts any thread (it forks).
NoopPeer start_noop_peer(std::size_t screenshot_base64);
void stop_noop_peer(NoopPeer& peer);

// `n` bytes of Base64 text of random data (n a multiple of 4).
std::string random_base64(std::size_t n);

}  // namespace harlox::bench
