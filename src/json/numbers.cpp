// Number texts: the wire form of floats and the positional form used inside page scripts and
// result texts. Both start from the shortest digit string that reads back as the same double.

#include "json/json.hpp"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <system_error>

namespace harlox::json {
namespace {

// A finite, non-zero |d| as digits d[0..n) and a decimal point position kk:
// |d| = 0.d[0]d[1]...d[n-1] * 10^kk, so 10^(kk-1) <= |d| < 10^kk.
struct Digits {
    char d[24];
    int n = 0;
    int kk = 0;
};

Digits shortest_digits(double magnitude) {
    // Scientific form of the shortest round-trip representation: "D[.DDD]e[+-]XX".
    char buf[40];
    const auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
    Digits out;
    const char* p = buf;
    const char* end = res.ptr;
    while (p != end && *p != 'e') {
        if (*p != '.') out.d[out.n++] = *p;
        ++p;
    }
    int exponent = 0;
    if (p != end) {
        ++p;  // 'e'
        if (p != end && *p == '+') ++p;
        std::from_chars(p, end, exponent);
    }
    out.kk = exponent + 1;
    return out;
}

void append_zeros(std::string& out, int count) {
    if (count > 0) out.append(static_cast<std::size_t>(count), '0');
}

void append_int(std::string& out, int v) {
    char buf[16];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

}  // namespace

void write_double(double d, std::string& out) {
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    if (std::signbit(d)) out += '-';
    if (d == 0.0) {
        out += "0.0";
        return;
    }
    const Digits g = shortest_digits(std::fabs(d));
    const int n = g.n;
    const int kk = g.kk;
    const int e = kk - n;  // |d| = digits * 10^e
    const char* digits = g.d;
    if (e >= 0 && kk <= 16) {
        // Whole value of at most 16 digits: 1234e7 -> 12340000000.0
        out.append(digits, static_cast<std::size_t>(n));
        append_zeros(out, e);
        out += ".0";
    } else if (kk > 0 && kk <= 16) {
        // Point inside the digits: 1234e-2 -> 12.34
        out.append(digits, static_cast<std::size_t>(kk));
        out += '.';
        out.append(digits + kk, static_cast<std::size_t>(n - kk));
    } else if (kk > -5 && kk <= 0) {
        // Small value with few leading zeros: 1234e-6 -> 0.001234
        out += "0.";
        append_zeros(out, -kk);
        out.append(digits, static_cast<std::size_t>(n));
    } else if (n == 1) {
        // 1e30, 1e-7
        out += digits[0];
        out += 'e';
        append_int(out, kk - 1);
    } else {
        // 1234e30 -> 1.234e33
        out += digits[0];
        out += '.';
        out.append(digits + 1, static_cast<std::size_t>(n - 1));
        out += 'e';
        append_int(out, kk - 1);
    }
}

std::string format_positional(double d) {
    if (std::isnan(d)) return "NaN";
    std::string out;
    if (std::signbit(d)) out += '-';
    if (std::isinf(d)) {
        out += "inf";
        return out;
    }
    if (d == 0.0) {
        out += '0';
        return out;
    }
    const Digits g = shortest_digits(std::fabs(d));
    const int n = g.n;
    const int kk = g.kk;
    if (kk >= n) {
        out.append(g.d, static_cast<std::size_t>(n));
        append_zeros(out, kk - n);
    } else if (kk > 0) {
        out.append(g.d, static_cast<std::size_t>(kk));
        out += '.';
        out.append(g.d + kk, static_cast<std::size_t>(n - kk));
    } else {
        out += "0.";
        append_zeros(out, -kk);
        out.append(g.d, static_cast<std::size_t>(n));
    }
    return out;
}

}  // namespace harlox::json
