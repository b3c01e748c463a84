#include "json/scan.hpp"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace harlox::json::detail {

namespace {

constexpr std::uint64_t repeat_byte(unsigned char b) { return 0x0101010101010101ULL * b; }

// The high bit of each byte of w that is '"', '\\' or a control byte below 0x20. Exact for the
// first such byte; bytes after it may be flagged falsely, which only ends a run early.
inline std::uint64_t escape_bytes(std::uint64_t w) {
    constexpr std::uint64_t ones = repeat_byte(0x01);
    constexpr std::uint64_t highs = repeat_byte(0x80);
    const std::uint64_t q = w ^ repeat_byte('"');
    const std::uint64_t b = w ^ repeat_byte('\\');
    const std::uint64_t quote = (q - ones) & ~q;
    const std::uint64_t backslash = (b - ones) & ~b;
    const std::uint64_t control = (w - repeat_byte(0x20)) & ~w;
    return (quote | backslash | control) & highs;
}

inline bool byte_escaped(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// Eight bytes per step, then byte by byte from the first word that holds a flagged byte.
template <bool Utf8>
const char* scan_words(const char* p, const char* end) noexcept {
    while (end - p >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        std::uint64_t flags = escape_bytes(w);
        if constexpr (Utf8) flags |= w & repeat_byte(0x80);
        if (flags != 0) break;
        p += 8;
    }
    while (p != end) {
        const auto c = static_cast<unsigned char>(*p);
        if (byte_escaped(c) || (Utf8 && c >= 0x80)) break;
        ++p;
    }
    return p;
}

#if defined(__x86_64__)
// The flagged bytes of 32 bytes as a bit mask: '"', '\\', those below 0x20 and, for the reader,
// those from 0x80.
template <bool Utf8>
__attribute__((target("avx2"))) inline unsigned flagged(__m256i x) {
    const __m256i quote = _mm256_cmpeq_epi8(x, _mm256_set1_epi8('"'));
    const __m256i backslash = _mm256_cmpeq_epi8(x, _mm256_set1_epi8('\\'));
    // x <= 0x1F, unsigned: the maximum of x and 0x1F is 0x1F.
    const __m256i control = _mm256_cmpeq_epi8(_mm256_max_epu8(x, _mm256_set1_epi8(0x1F)), _mm256_set1_epi8(0x1F));
    __m256i any = _mm256_or_si256(_mm256_or_si256(quote, backslash), control);
    // Bytes from 0x80 have their high bit set already, which is all the mask looks at.
    if constexpr (Utf8) any = _mm256_or_si256(any, x);
    return static_cast<unsigned>(_mm256_movemask_epi8(any));
}

__attribute__((target("avx2"))) inline __m256i load(const char* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// 128 bytes per step while no byte is flagged; then 32 at a time to find the first.
template <bool Utf8>
__attribute__((target("avx2"))) const char* scan_avx2(const char* p, const char* end) noexcept {
    while (end - p >= 128) {
        const __m256i a = load(p);
        const __m256i b = load(p + 32);
        const __m256i c = load(p + 64);
        const __m256i d = load(p + 96);
        if ((flagged<Utf8>(a) | flagged<Utf8>(b) | flagged<Utf8>(c) | flagged<Utf8>(d)) != 0) break;
        p += 128;
    }
    while (end - p >= 32) {
        if (const unsigned mask = flagged<Utf8>(load(p)); mask != 0) {
            return p + __builtin_ctz(mask);
        }
        p += 32;
    }
    return scan_words<Utf8>(p, end);
}

bool has_avx2() noexcept {
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
}
#endif

template <bool Utf8>
const char* scan(const char* p, const char* end) noexcept {
#if defined(__x86_64__)
    if (has_avx2()) return scan_avx2<Utf8>(p, end);
#endif
    return scan_words<Utf8>(p, end);
}

}  // namespace

const char* find_escape(const char* p, const char* end) noexcept { return scan<false>(p, end); }

const char* find_special(const char* p, const char* end) noexcept { return scan<true>(p, end); }

}  // namespace harlox::json::detail
