#pragma once
// Eight bytes at a time through string bodies: the writer and the reader both skip plain runs
// this way and stop at the first word that holds a byte they must look at.

#include <cstdint>

namespace harlox::json::detail {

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

// The high bit of each byte that a string literal escapes, or that starts or continues a
// multi-byte UTF-8 sequence (which the reader validates).
inline std::uint64_t escape_or_utf8_bytes(std::uint64_t w) { return escape_bytes(w) | (w & repeat_byte(0x80)); }

}  // namespace harlox::json::detail
