#include "util/base64.hpp"

#include <array>
#include <cstdint>
#include <cstring>

namespace harlox {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two output characters for every 12-bit group: one table lookup per two characters.
struct PairTable {
    std::array<std::uint16_t, 4096> pairs{};
    constexpr PairTable() {
        for (unsigned i = 0; i < 4096; ++i) {
            const auto hi = static_cast<std::uint16_t>(static_cast<unsigned char>(alphabet[i >> 6]));
            const auto lo = static_cast<std::uint16_t>(static_cast<unsigned char>(alphabet[i & 63]));
            // Stored so that a little-endian 16-bit store writes hi first.
            pairs[i] = static_cast<std::uint16_t>(hi | (lo << 8));
        }
    }
};

constexpr PairTable table;

inline void put_pair(char* out, unsigned group) noexcept {
    std::memcpy(out, &table.pairs[group], 2);
}

}  // namespace

void base64_encode(const unsigned char* in, std::size_t size, char* out) noexcept {
    std::size_t i = 0;
    // Six input bytes at a time: eight characters from four table lookups.
    for (; i + 8 <= size; i += 6) {
        std::uint64_t word;
        std::memcpy(&word, in + i, 8);
        word = __builtin_bswap64(word);  // big-endian view: the first byte in the top bits
        put_pair(out, static_cast<unsigned>(word >> 52) & 0xFFF);
        put_pair(out + 2, static_cast<unsigned>(word >> 40) & 0xFFF);
        put_pair(out + 4, static_cast<unsigned>(word >> 28) & 0xFFF);
        put_pair(out + 6, static_cast<unsigned>(word >> 16) & 0xFFF);
        out += 8;
    }
    for (; i + 3 <= size; i += 3) {
        const unsigned v = (unsigned{in[i]} << 16) | (unsigned{in[i + 1]} << 8) | in[i + 2];
        put_pair(out, v >> 12);
        put_pair(out + 2, v & 0xFFF);
        out += 4;
    }
    if (size - i == 1) {
        const unsigned v = unsigned{in[i]} << 16;
        put_pair(out, v >> 12);
        out[2] = '=';
        out[3] = '=';
    } else if (size - i == 2) {
        const unsigned v = (unsigned{in[i]} << 16) | (unsigned{in[i + 1]} << 8);
        put_pair(out, v >> 12);
        out[2] = alphabet[(v >> 6) & 63];
        out[3] = '=';
    }
}

void base64_append(std::string_view data, std::string& out) {
    const std::size_t start = out.size();
    out.resize(start + base64_length(data.size()));
    base64_encode(reinterpret_cast<const unsigned char*>(data.data()), data.size(), out.data() + start);
}

}  // namespace harlox
