#include "util/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace harlox {

namespace {

inline unsigned char byte_at(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

}  // namespace

bool is_valid_utf8(std::string_view s) noexcept {
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        // Fast path: eight ASCII bytes at a time.
        if (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, s.data() + i, 8);
            if ((word & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned char c = byte_at(s, i);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;        // no overlongs
            else if (c == 0xED) hi = 0x9F;   // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;        // no overlongs
            else if (c == 0xF4) hi = 0x8F;   // nothing above U+10FFFF
        } else {
            return false;
        }
        if (i + len > n) return false;
        const unsigned char c1 = byte_at(s, i + 1);
        if (c1 < lo || c1 > hi) return false;
        for (std::size_t k = 2; k < len; ++k) {
            const unsigned char ck = byte_at(s, i + k);
            if (ck < 0x80 || ck > 0xBF) return false;
        }
        i += len;
    }
    return true;
}

std::size_t count_code_points(std::string_view s) noexcept {
    std::size_t count = 0;
    for (char ch : s) {
        // Every byte that is not a continuation byte starts a code point.
        if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++count;
    }
    return count;
}

bool is_unicode_blank(std::string_view s) noexcept {
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = byte_at(s, i);
        char32_t cp;
        std::size_t len;
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if (c < 0xE0) {
            if (i + 2 > s.size()) return false;
            cp = static_cast<char32_t>(((c & 0x1Fu) << 6) | (byte_at(s, i + 1) & 0x3Fu));
            len = 2;
        } else if (c < 0xF0) {
            if (i + 3 > s.size()) return false;
            cp = static_cast<char32_t>(((c & 0x0Fu) << 12) | ((byte_at(s, i + 1) & 0x3Fu) << 6) |
                                       (byte_at(s, i + 2) & 0x3Fu));
            len = 3;
        } else {
            return false;  // nothing above U+FFFF is white space
        }
        const bool blank = (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 ||
                           cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 ||
                           cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
        if (!blank) return false;
        i += len;
    }
    return true;
}

}  // namespace harlox
