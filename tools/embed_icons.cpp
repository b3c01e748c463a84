// Build-time generator of the compiled-in icon images.
//
//     embed_icons <output .cpp> <function>=<file.png>:<width>x<height> ...
//
// Decodes each PNG (8-bit RGBA or RGB, not interlaced: what tools/make_icons.py writes) into raw
// pixels, 8 bits per channel in the order red, green, blue, alpha, rows from the top, and writes a
// C++ source defining `harlox::desktop::RgbaImage <function>()` for each. The expected size is
// part of the argument so that a resized icon fails the build instead of the window.

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Image {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<unsigned char> rgba;
};

std::uint32_t be32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

unsigned char paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<unsigned char>(a);
    if (pb <= pc) return static_cast<unsigned char>(b);
    return static_cast<unsigned char>(c);
}

Image decode_png(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    const std::vector<unsigned char> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    static constexpr unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (data.size() < 8 || !std::equal(std::begin(signature), std::end(signature), data.begin())) {
        throw std::runtime_error(file.string() + " is not a PNG file");
    }

    Image image;
    unsigned channels = 0;
    std::vector<unsigned char> compressed;
    std::size_t pos = 8;
    bool ended = false;
    while (!ended) {
        if (pos + 12 > data.size()) throw std::runtime_error(file.string() + ": truncated");
        const std::size_t length = be32(&data[pos]);
        if (pos + 12 + length > data.size()) throw std::runtime_error(file.string() + ": truncated chunk");
        const unsigned char* type = &data[pos + 4];
        const unsigned char* body = &data[pos + 8];
        const auto crc = crc32(crc32(0, nullptr, 0), type, static_cast<uInt>(length + 4));
        if (crc != be32(body + length)) throw std::runtime_error(file.string() + ": bad chunk checksum");
        const std::string_view kind(reinterpret_cast<const char*>(type), 4);
        if (kind == "IHDR") {
            if (length != 13) throw std::runtime_error(file.string() + ": bad header");
            image.width = be32(body);
            image.height = be32(body + 4);
            const unsigned depth = body[8], colour = body[9], interlace = body[12];
            if (depth != 8 || (colour != 6 && colour != 2) || interlace != 0) {
                throw std::runtime_error(file.string() + ": only 8-bit RGBA or RGB, not interlaced, is supported");
            }
            channels = colour == 6 ? 4 : 3;
        } else if (kind == "IDAT") {
            compressed.insert(compressed.end(), body, body + length);
        } else if (kind == "IEND") {
            ended = true;
        }
        pos += 12 + length;
    }
    if (channels == 0 || image.width == 0 || image.height == 0) throw std::runtime_error(file.string() + ": no header");

    const std::size_t stride = std::size_t{image.width} * channels;
    std::vector<unsigned char> raw((stride + 1) * image.height);
    uLongf raw_size = static_cast<uLongf>(raw.size());
    if (uncompress(raw.data(), &raw_size, compressed.data(), static_cast<uLong>(compressed.size())) != Z_OK ||
        raw_size != raw.size()) {
        throw std::runtime_error(file.string() + ": bad image data");
    }

    // Undo the per-row filters in place; `prior` is the row above (zeros above the first).
    std::vector<unsigned char> pixels(stride * image.height);
    const std::vector<unsigned char> zeros(stride, 0);
    for (std::size_t y = 0; y < image.height; ++y) {
        const unsigned filter = raw[y * (stride + 1)];
        const unsigned char* source = &raw[y * (stride + 1) + 1];
        unsigned char* row = &pixels[y * stride];
        const unsigned char* prior = y == 0 ? zeros.data() : &pixels[(y - 1) * stride];
        for (std::size_t x = 0; x < stride; ++x) {
            const int left = x >= channels ? row[x - channels] : 0;
            const int up = prior[x];
            const int up_left = x >= channels ? prior[x - channels] : 0;
            int predictor = 0;
            switch (filter) {
                case 0: predictor = 0; break;
                case 1: predictor = left; break;
                case 2: predictor = up; break;
                case 3: predictor = (left + up) / 2; break;
                case 4: predictor = paeth(left, up, up_left); break;
                default: throw std::runtime_error(file.string() + ": bad row filter");
            }
            row[x] = static_cast<unsigned char>(source[x] + predictor);
        }
    }

    if (channels == 4) {
        image.rgba = std::move(pixels);
    } else {
        image.rgba.reserve(std::size_t{image.width} * image.height * 4);
        for (std::size_t i = 0; i < pixels.size(); i += 3) {
            image.rgba.insert(image.rgba.end(), {pixels[i], pixels[i + 1], pixels[i + 2], 0xFF});
        }
    }
    return image;
}

struct Request {
    std::string function;
    fs::path file;
    unsigned width = 0, height = 0;
};

// "<function>=<file.png>:<width>x<height>"
Request parse_request(std::string_view arg) {
    const auto equals = arg.find('=');
    const auto colon = arg.rfind(':');
    const auto times = arg.rfind('x');
    if (equals == std::string_view::npos || colon == std::string_view::npos || times == std::string_view::npos ||
        !(equals < colon && colon < times)) {
        throw std::runtime_error("bad argument " + std::string(arg) + " (want function=file.png:WxH)");
    }
    Request r;
    r.function = std::string(arg.substr(0, equals));
    r.file = std::string(arg.substr(equals + 1, colon - equals - 1));
    r.width = static_cast<unsigned>(std::stoul(std::string(arg.substr(colon + 1, times - colon - 1))));
    r.height = static_cast<unsigned>(std::stoul(std::string(arg.substr(times + 1))));
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: embed_icons <output .cpp> <function>=<file.png>:<width>x<height> ...\n";
        return 2;
    }
    try {
        const fs::path output = argv[1];
        std::ostringstream out;
        out << "// Generated by tools/embed_icons; do not edit.\n"
            << "#include \"desktop/app_icons.hpp\"\n\n"
            << "namespace harlox::desktop {\n";
        for (int i = 2; i < argc; ++i) {
            const Request request = parse_request(argv[i]);
            const Image image = decode_png(request.file);
            if (image.width != request.width || image.height != request.height) {
                throw std::runtime_error(request.file.string() + " is " + std::to_string(image.width) + "x" +
                                         std::to_string(image.height) + ", want " + std::to_string(request.width) +
                                         "x" + std::to_string(request.height));
            }
            out << "\nnamespace {\n// " << request.file.filename().string() << ", " << image.width << " x "
                << image.height << "\nconstexpr unsigned char " << request.function << "_pixels[] = {\n";
            for (std::size_t j = 0; j < image.rgba.size(); ++j) {
                out << static_cast<unsigned>(image.rgba[j]) << (j % 32 == 31 ? ",\n" : ",");
            }
            out << "\n};\n}  // namespace\n\n"
                << "RgbaImage " << request.function << "() { return {" << image.width << ", " << image.height << ", "
                << request.function << "_pixels}; }\n";
        }
        out << "\n}  // namespace harlox::desktop\n";

        fs::create_directories(output.parent_path());
        std::ofstream file(output, std::ios::binary | std::ios::trunc);
        file << out.str();
        if (!file.flush()) throw std::runtime_error("cannot write " + output.string());
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "embed_icons: " << e.what() << '\n';
        return 1;
    }
}
