#include "util/base64.hpp"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

inline void put_pair(char* out, unsigned group) noexcept { std::memcpy(out, &table.pairs[group], 2); }

void encode_scalar(const unsigned char* in, std::size_t size, char* out) noexcept;

#if defined(__x86_64__)
// AVX2: 24 input bytes to 32 characters per step (the method of Mula and Lemire, "Faster Base64
// Encoding and Decoding using AVX2 Instructions"). Each step reads 4 bytes before its input so that
// both 128-bit lanes can be shuffled alike; the first 24 bytes therefore go through the scalar code.
__attribute__((target("avx2"))) inline __m256i reshuffle(__m256i input) {
    // Per lane, gather the 3-byte groups as [b a b c] 32-bit words.
    const __m256i in = _mm256_shuffle_epi8(input, _mm256_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1, 14,
                                                                  15, 13, 14, 11, 12, 10, 11, 8, 9, 7, 8, 5, 6, 4, 5));
    // Move the four 6-bit fields of each word into their own bytes.
    const __m256i t0 = _mm256_and_si256(in, _mm256_set1_epi32(0x0FC0FC00));
    const __m256i t1 = _mm256_mulhi_epu16(t0, _mm256_set1_epi32(0x04000040));
    const __m256i t2 = _mm256_and_si256(in, _mm256_set1_epi32(0x003F03F0));
    const __m256i t3 = _mm256_mullo_epi16(t2, _mm256_set1_epi32(0x01000010));
    return _mm256_or_si256(t1, t3);
}

__attribute__((target("avx2"))) inline __m256i translate(__m256i in) {
    // Offsets from the 6-bit value to its character, by range: A-Z +65, a-z +71, 0-9 -4, '+' -19, '/' -16.
    const __m256i lut = _mm256_setr_epi8(65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0, 65, 71, -4, -4,
                                         -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0);
    __m256i indices = _mm256_subs_epu8(in, _mm256_set1_epi8(51));
    const __m256i mask = _mm256_cmpgt_epi8(in, _mm256_set1_epi8(25));
    indices = _mm256_sub_epi8(indices, mask);
    return _mm256_add_epi8(in, _mm256_shuffle_epi8(lut, indices));
}

__attribute__((target("avx2"))) void encode_avx2(const unsigned char* in, std::size_t size, char* out) noexcept {
    if (size < 24 + 28) {
        encode_scalar(in, size, out);
        return;
    }
    encode_scalar(in, 24, out);
    std::size_t i = 24;
    out += 32;
    // Each step reads in[i-4 .. i+28): 28 bytes from i must exist.
    for (; i + 28 <= size; i += 24) {
        const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i - 4));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), translate(reshuffle(block)));
        out += 32;
    }
    encode_scalar(in + i, size - i, out);
}

bool has_avx2() noexcept {
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
}
#endif

}  // namespace

void base64_encode(const unsigned char* in, std::size_t size, char* out) noexcept {
#if defined(__x86_64__)
    if (has_avx2()) {
        encode_avx2(in, size, out);
        return;
    }
#endif
    encode_scalar(in, size, out);
}

namespace {

void encode_scalar(const unsigned char* in, std::size_t size, char* out) noexcept {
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

}  // namespace

void base64_append(std::string_view data, std::string& out) {
    const std::size_t start = out.size();
    out.resize(start + base64_length(data.size()));
    base64_encode(reinterpret_cast<const unsigned char*>(data.data()), data.size(), out.data() + start);
}

}  // namespace harlox
