// The bare cost of decoding screencast frames: libjpeg-turbo (the decoder WebKit itself uses)
// decodes the given JPEG files from memory into 32-bit BGRA pixels, the form a browser keeps a
// decoded image in, over and over for at least the given time, on one thread.
//
//   jpeg_decode [--seconds S] [--json OUT] FRAME.jpg...
//
// Prints the CPU time per decoded frame (user + system of this process, getrusage) and the wall
// time per frame; nothing else runs in the process while it decodes.

#include "jpeg_bench.hpp"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Frame {
    std::string name;
    std::vector<unsigned char> bytes;
};

// Decodes one JPEG into `pixels` (resized to fit); returns false when the data is not a JPEG.
bool decode(const Frame& frame, std::vector<unsigned char>& pixels, unsigned& width, unsigned& height) {
    return harlox::bench::decode_jpeg(frame.bytes.data(), frame.bytes.size(), JCS_EXT_BGRA,
                                      [&](unsigned w, unsigned h) {
                                          width = w;
                                          height = h;
                                          const std::size_t stride = std::size_t{w} * 4;
                                          pixels.resize(stride * h);
                                          return std::pair{pixels.data(), stride};
                                      });
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 3;
    std::string json_out;
    std::vector<Frame> frames;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else if (arg == "--json" && i + 1 < argc) {
            json_out = argv[++i];
        } else {
            std::ifstream in(arg, std::ios::binary);
            if (!in) {
                std::fprintf(stderr, "jpeg_decode: cannot read %s\n", arg.c_str());
                return 2;
            }
            frames.push_back({arg, std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {})});
        }
    }
    if (frames.empty()) {
        std::fprintf(stderr, "usage: jpeg_decode [--seconds S] [--json OUT] FRAME.jpg...\n");
        return 2;
    }

    std::vector<unsigned char> pixels;
    unsigned width = 0;
    unsigned height = 0;
    std::size_t bytes = 0;
    for (const auto& f : frames) {
        if (!decode(f, pixels, width, height)) {
            std::fprintf(stderr, "jpeg_decode: %s is not a JPEG\n", f.name.c_str());
            return 1;
        }
        bytes += f.bytes.size();
    }

    // Warm-up round done above; now the timed rounds, whole passes over the frames.
    const auto wall0 = std::chrono::steady_clock::now();
    const double cpu0 = harlox::bench::cpu_seconds();
    std::size_t decoded = 0;
    unsigned checksum = 0;
    do {
        for (const auto& f : frames) {
            decode(f, pixels, width, height);
            checksum += pixels[pixels.size() / 2];
            ++decoded;
        }
    } while (std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count() < seconds);
    const double cpu = harlox::bench::cpu_seconds() - cpu0;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();

    const double cpu_ms = cpu * 1000 / static_cast<double>(decoded);
    const double wall_ms = wall * 1000 / static_cast<double>(decoded);
    std::printf(
        "decoded %zu frames (%zu distinct, %ux%u, %.1f kB on average): %.3f ms CPU, %.3f ms wall per frame "
        "(checksum %u)\n",
        decoded, frames.size(), width, height, static_cast<double>(bytes) / static_cast<double>(frames.size()) / 1000,
        cpu_ms, wall_ms, checksum);
    if (!json_out.empty()) {
        std::FILE* out = std::fopen(json_out.c_str(), "w");
        if (!out) return 2;
        std::fprintf(out,
                     "{\"frames\":%zu,\"decoded\":%zu,\"width\":%u,\"height\":%u,\"mean_jpeg_bytes\":%.0f,"
                     "\"cpu_ms_per_frame\":%.4f,\"wall_ms_per_frame\":%.4f}\n",
                     frames.size(), decoded, width, height,
                     static_cast<double>(bytes) / static_cast<double>(frames.size()), cpu_ms, wall_ms);
        std::fclose(out);
    }
    return 0;
}
