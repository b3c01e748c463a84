// Micro-benchmarks of window mode's frame path (Google Benchmark, in harlox_kernels).
//
// A pane's reader turns every binary screencast frame into a "browser:cdp" payload: the frame's
// image in Base64 inside a synthesized Page.screencastFrame message, itself a JSON string inside
// the payload. These kernels time that work for frames of 20 KB, 100 KB and 1 MB of image
// (decimal units), with bytes/second counting the image bytes (the frame's input):
//  - synthesize_screencast_frame: the message alone;
//  - frame_event_payload: the whole payload, as the reader emits it;
//  - base64_encode alone, into a buffer that is already there;
//  - memcpy of the same bytes into a fresh string, as the yardstick of "memory speed" on this machine.
// Each iteration allocates its result as the reader does (except base64_encode), so the figures
// include the allocator; the frame itself is built once.

#include "desktop/screencast_frame.hpp"
#include "noop_peer.hpp"
#include "util/base64.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

using namespace harlox;

constexpr unsigned frame_width = 1280;
constexpr unsigned frame_height = 720;
const std::string pane_id = "pane-0";

const std::string& frame_of(std::int64_t image_bytes) {
    // One frame per size, made once (the benchmark runs each size several times).
    static std::string frames[3];
    static std::int64_t sizes[3] = {-1, -1, -1};
    for (int i = 0; i < 3; ++i) {
        if (sizes[i] == image_bytes) return frames[i];
        if (sizes[i] < 0) {
            sizes[i] = image_bytes;
            frames[i] = bench::make_screencast_frame(static_cast<std::size_t>(image_bytes), frame_width, frame_height);
            return frames[i];
        }
    }
    throw std::logic_error("frame_of: more sizes than slots");
}

void image_throughput(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_SynthesizeScreencastFrame(benchmark::State& state) {
    const std::string& frame = frame_of(state.range(0));
    for (auto _ : state) {
        std::string message = desktop::synthesize_screencast_frame(frame);
        benchmark::DoNotOptimize(message.data());
    }
    image_throughput(state);
}

void BM_FrameEventPayload(benchmark::State& state) {
    const std::string& frame = frame_of(state.range(0));
    // The payload is what the reader hands to the shell: make sure it is the frame's.
    if (desktop::frame_event_payload(pane_id, frame).rfind(R"({"pane_id":"pane-0","raw":"{\"method\":)", 0) != 0) {
        throw std::runtime_error("frame_event_payload: unexpected payload");
    }
    for (auto _ : state) {
        std::string payload = desktop::frame_event_payload(pane_id, frame);
        benchmark::DoNotOptimize(payload.data());
    }
    image_throughput(state);
}

void BM_Base64Encode(benchmark::State& state) {
    const std::string& frame = frame_of(state.range(0));
    const std::string_view image = std::string_view(frame).substr(16);
    std::string out(base64_length(image.size()), '\0');
    for (auto _ : state) {
        base64_encode(reinterpret_cast<const unsigned char*>(image.data()), image.size(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    image_throughput(state);
}

void BM_MemcpyImage(benchmark::State& state) {
    const std::string& frame = frame_of(state.range(0));
    const std::string_view image = std::string_view(frame).substr(16);
    for (auto _ : state) {
        std::string copy(image);  // allocation + memcpy
        benchmark::DoNotOptimize(copy.data());
    }
    image_throughput(state);
}

void frame_sizes(benchmark::internal::Benchmark* b) {
    b->ArgName("image_bytes")->Arg(20'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_SynthesizeScreencastFrame)->Apply(frame_sizes);
BENCHMARK(BM_FrameEventPayload)->Apply(frame_sizes);
BENCHMARK(BM_Base64Encode)->Apply(frame_sizes);
BENCHMARK(BM_MemcpyImage)->Apply(frame_sizes);

}  // namespace
