/*
 * Checks and measures UTF-8 from its byte patterns, without allocating. is_valid_utf8 steps over
 * ASCII itself and hands every other byte to utf8_sequence_length, whose 0 ends the check. The
 * counter and the blank test do not validate, so text of unknown origin must pass is_valid_utf8
 * first.
 */
#include "util/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace harlox {

namespace {

// Plain char may be signed: without the cast a byte such as 0xC3 would compare as negative.
inline unsigned char byte_at(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

inline bool is_cont(const char* p, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    const auto c = static_cast<unsigned char>(*p);
    return c >= lo && c <= hi;
}

}  // namespace

// Reads *p at once, so p must be before end. A sequence cut off by end gives 0: E2 82 AC gives 3,
// but E2 82 alone gives 0.
std::size_t utf8_sequence_length(const char* p, const char* end) noexcept {
    const auto c = static_cast<unsigned char>(*p);
    const auto left = end - p;
    // C0 and C1 are left out because they could only start overlong forms of ASCII.
    if (c >= 0xC2 && c <= 0xDF) return left >= 2 && is_cont(p + 1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (left < 3) return 0;
        const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;  // no overlongs
        const unsigned char hi = c == 0xED ? 0x9F : 0xBF;  // no surrogates
        return is_cont(p + 1, lo, hi) && is_cont(p + 2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (left < 4) return 0;
        const unsigned char lo = c == 0xF0 ? 0x90 : 0x80;  // no overlongs
        const unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
        return is_cont(p + 1, lo, hi) && is_cont(p + 2) && is_cont(p + 3) ? 4 : 0;
    }
    return 0;
}

bool is_valid_utf8(std::string_view s) noexcept {
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        // Fast path: eight ASCII bytes at a time.
        if (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, s.data() + i, 8);
            // Tests the top bit of all eight bytes at once. If one is set, the code below advances
            // by a single character and the loop tries eight bytes again from there.
            if ((word & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        if (byte_at(s, i) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t len = utf8_sequence_length(s.data() + i, s.data() + n);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::size_t count_code_points(std::string_view s) noexcept {
    std::size_t count = 0;
    // C3 BC E2 82 AC is five bytes but counts as 2, for C3 and E2.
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
            // A cut-off sequence ends the test instead of being read past the end.
            if (i + 2 > s.size()) return false;
            // C2 A0 becomes (2 << 6) | 0x20 = 0xA0, the no-break space, which is blank.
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
        const bool blank = (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
                           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
                           cp == 0x205F || cp == 0x3000;
        if (!blank) return false;
        i += len;
    }
    return true;
}

}  // namespace harlox
