#pragma once
// Base64 the slow way, for checking the encoder and what is built with it (screencast frames):
// one bit at a time, so it shares nothing with the table-driven encoder. And random bytes to feed
// both.

#include <cstddef>
#include <random>
#include <string>
#include <string_view>

namespace harlox::test {

inline std::string reference_base64(std::string_view bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned acc = 0;
    int bits = 0;
    for (char c : bytes) {
        for (int b = 7; b >= 0; --b) {
            acc = (acc << 1) | ((static_cast<unsigned>(static_cast<unsigned char>(c)) >> b) & 1u);
            if (++bits == 6) {
                out.push_back(alphabet[acc]);
                acc = 0;
                bits = 0;
            }
        }
    }
    if (bits > 0) out.push_back(alphabet[acc << (6 - bits)]);
    while (out.size() % 4 != 0) out.push_back('=');
    return out;
}

inline std::string random_bytes(std::mt19937& rng, std::size_t n) {
    std::uniform_int_distribution<int> byte(0, 255);
    std::string out(n, '\0');
    for (auto& c : out) c = static_cast<char>(byte(rng));
    return out;
}

}  // namespace harlox::test
