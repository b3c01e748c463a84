#pragma once
// Remote browsers for the benchmarks, each a TLS WebSocket server on 127.0.0.1 with a fresh
// self-signed certificate, running in a child process so that its CPU time never counts as ours:
//  - the no-op peer answers every CDP command at once with a fixed result (tool-call benchmarks);
//  - the frame peer streams binary screencast frames at a fixed rate on every connection (window
//    mode's frame path).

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
    std::string image;    // the no-op peer's screenshot data (Base64), for checking what arrives
};

// Answers: Page.captureScreenshot -> {"data": <screenshot_base64 bytes of Base64>},
// Runtime.evaluate -> a string remote object "about:blank", anything else -> {}. Each reply goes
// out as one WebSocket frame, as Chromium and the endpoint send their messages.
// Must be called before the process starts any thread (it forks).
NoopPeer start_noop_peer(std::size_t screenshot_base64);
// Ends either peer (by its pid) and removes its certificate folder.
void stop_noop_peer(NoopPeer& peer);

// Points MCP mode's environment (host, trust store, key; default engine and stealth) at the peer.
void use_noop_peer(const NoopPeer& peer);

// After the WebSocket handshake, sends `frame` as one binary WebSocket frame every 1/fps seconds
// on each connection (absolute deadlines, so the rate does not drift), until the client goes away.
// Reads nothing. Must be called before the process starts any thread (it forks).
NoopPeer start_frame_peer(std::string frame, unsigned fps);

// A binary screencast frame as the endpoint sends it: 12 unused zero bytes, width and height
// (16-bit little-endian), then `image_bytes` of random data standing for the JPEG.
std::string make_screencast_frame(std::size_t image_bytes, unsigned width, unsigned height);

// `n` bytes of Base64 text of random data (n a multiple of 4).
std::string random_base64(std::size_t n);

}  // namespace harlox::bench
