// Strict JSON reader. CDP replies of several MB are mostly one long base64 string, so string
// bodies are scanned in bulk (json/scan.hpp) and copied with one append; nesting is checked before
// every descent so no input can exhaust the stack.

#include "json/pointer.hpp"
#include "json/reader.hpp"
#include "json/scan.hpp"

#include "util/utf8.hpp"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

namespace harlox::json {
namespace {

using detail::find_special;

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Four hex digits at p (end checked by the caller), or -1.
long hex4(const char* p) {
    long v = 0;
    for (int i = 0; i < 4; ++i) {
        const int h = hex_value(p[i]);
        if (h < 0) return -1;
        v = v * 16 + h;
    }
    return v;
}

void append_utf8(std::string& out, unsigned long cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// One escape sequence at p ('\\'); appends its text to out when out is given. Returns the
// position after it, or nullptr. With strict_unicode, a surrogate escape must be a high one
// directly followed by a low one.
const char* read_escape(const char* p, const char* end, std::string* out, bool strict_unicode) {
    if (end - p < 2) return nullptr;
    char simple = 0;
    switch (p[1]) {
        case '"': simple = '"'; break;
        case '\\': simple = '\\'; break;
        case '/': simple = '/'; break;
        case 'b': simple = '\b'; break;
        case 'f': simple = '\f'; break;
        case 'n': simple = '\n'; break;
        case 'r': simple = '\r'; break;
        case 't': simple = '\t'; break;
        case 'u': break;
        default: return nullptr;
    }
    if (simple != 0) {
        if (out) *out += simple;
        return p + 2;
    }
    if (end - p < 6) return nullptr;
    const long unit = hex4(p + 2);
    if (unit < 0) return nullptr;
    p += 6;
    unsigned long cp = static_cast<unsigned long>(unit);
    if (cp >= 0xD800 && cp <= 0xDFFF) {
        bool paired = false;
        if (cp <= 0xDBFF && end - p >= 6 && p[0] == '\\' && p[1] == 'u') {
            const long low = hex4(p + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<unsigned long>(low) - 0xDC00);
                p += 6;
                paired = true;
            }
        }
        if (!paired && strict_unicode) return nullptr;
    }
    if (out) append_utf8(*out, cp);
    return p;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

struct Reader::Sharing {
    // One step of the place being read: a member, by the object's own copy of its key (which
    // stays put while the member's value is read), or an element, by its index.
    struct Step {
        std::string_view key;
        std::size_t index = 0;
        bool is_key = true;
    };

    std::shared_ptr<const std::string> text;
    std::size_t min_size = 0;
    Document* document = nullptr;
    std::vector<Step> path;

    // The JSON Pointer of the place being read.
    std::string pointer() const {
        std::string out;
        for (const Step& step : path) {
            if (step.is_key) {
                detail::append_pointer_key(out, step.key);
            } else {
                out += '/';
                out += std::to_string(step.index);
            }
        }
        return out;
    }

    // Forgets what an earlier value of a repeated key shared: the last value is the one kept.
    void forget_under(const std::string& place) {
        auto& shared = document->shared;
        std::erase_if(shared, [&](const auto& entry) { return detail::pointer_within(entry.first, place); });
    }
};

Reader::Reader(std::string_view text) noexcept : p_(text.data()), end_(text.data() + text.size()) {}

void Reader::skip_whitespace() noexcept {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
}

bool Reader::consume(char c) noexcept {
    if (p_ != end_ && *p_ == c) {
        ++p_;
        return true;
    }
    return false;
}

bool Reader::read_string(std::string_view& text) {
    if (peek() != '"') return false;
    return scan_string(&text, true);
}

// p_ is at the opening quote. Without escapes the text is a view into the input; the first
// escape switches to scratch_, which then collects the whole text (and sets *escaped).
bool Reader::scan_string(std::string_view* text, bool strict_unicode, bool* escaped_out) {
    const char* p = p_ + 1;
    const char* run = p;
    bool escaped = false;
    for (;;) {
        p = find_special(p, end_);
        if (p == end_) return false;
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"') break;
        if (c == '\\') {
            std::string* out = nullptr;
            if (text) {
                if (!escaped) {
                    scratch_.clear();
                    escaped = true;
                }
                scratch_.append(run, p);
                out = &scratch_;
            }
            p = read_escape(p, end_, out, strict_unicode);
            if (!p) return false;
            run = p;
            continue;
        }
        if (c < 0x20) return false;
        const std::size_t n = utf8_sequence_length(p, end_);
        if (n == 0) return false;
        p += n;
    }
    if (text) {
        if (escaped) {
            scratch_.append(run, p);
            *text = scratch_;
        } else {
            *text = std::string_view(run, static_cast<std::size_t>(p - run));
        }
    }
    if (escaped_out) *escaped_out = escaped;
    p_ = p + 1;
    return true;
}

bool Reader::read_member_value(object& o, std::string_view key, int level) {
    // The key is copied into the object before the value is read (which may reuse scratch_); a
    // repeated key overwrites the earlier value.
    if (!sharing_) return read_value(o[key], level);
    const auto [member, inserted] = o.emplace(key, nullptr);
    sharing_->path.push_back({member->key(), 0, true});
    if (!inserted) sharing_->forget_under(sharing_->pointer());
    const bool ok = read_value(member->value(), level);
    sharing_->path.pop_back();
    return ok;
}

bool Reader::read_string_value(value& out) {
    std::string_view text;
    bool escaped = false;
    if (!scan_string(&text, true, &escaped)) return false;
    if (sharing_ && !escaped && text.size() >= sharing_->min_size) {
        // Without an escape the text is the wire form as well: it stays where it is.
        out.emplace_string();
        sharing_->document->shared.emplace_back(sharing_->pointer(), SharedString{sharing_->text, text});
        return true;
    }
    out.emplace_string().assign(text);
    return true;
}

// Checks the number grammar at p_ and, when out is given, stores its value: an unsigned integer
// literal that fits 64 bits as uint64, a negative one from -1 to -2^63 as int64, anything else
// as a double (failing when it lies beyond the double range).
bool Reader::read_number(value* out) {
    const char* const start = p_;
    const char* p = p_;
    const bool negative = p != end_ && *p == '-';
    if (negative) ++p;
    if (p == end_) return false;
    const char* const int_begin = p;
    if (*p == '0') {
        ++p;
    } else if (*p >= '1' && *p <= '9') {
        while (p != end_ && is_digit(*p)) ++p;
    } else {
        return false;
    }
    const char* const int_end = p;
    const char* frac_begin = nullptr;
    const char* frac_end = nullptr;
    if (p != end_ && *p == '.') {
        ++p;
        frac_begin = p;
        while (p != end_ && is_digit(*p)) ++p;
        if (p == frac_begin) return false;
        frac_end = p;
    }
    bool has_exponent = false;
    bool exponent_negative = false;
    std::int64_t exponent = 0;
    if (p != end_ && (*p == 'e' || *p == 'E')) {
        has_exponent = true;
        ++p;
        if (p != end_ && (*p == '+' || *p == '-')) {
            exponent_negative = *p == '-';
            ++p;
        }
        const char* const digits = p;
        while (p != end_ && is_digit(*p)) {
            // Saturates: only its sign and rough size matter once the double range is left.
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (*p - '0');
            ++p;
        }
        if (p == digits) return false;
    }
    p_ = p;
    if (!out) return true;

    if (!frac_begin && !has_exponent) {
        // Integer literal: at most 20 digits can fit 64 bits.
        std::uint64_t magnitude = 0;
        const auto res = std::from_chars(int_begin, int_end, magnitude);
        if (res.ec == std::errc{}) {
            if (!negative) {
                *out = magnitude;
                return true;
            }
            constexpr std::uint64_t min_magnitude = std::uint64_t{1} << 63;
            if (magnitude != 0 && magnitude <= min_magnitude) {
                *out = magnitude == min_magnitude ? std::numeric_limits<std::int64_t>::min()
                                                  : -static_cast<std::int64_t>(magnitude);
                return true;
            }
        }
    }
    double d = 0;
    const auto res = std::from_chars(start, p, d);
    if (res.ec == std::errc::result_out_of_range) {
        // Overflow or underflow. The decimal exponent of the leading significant digit tells
        // which: underflow gives a zero of the literal's sign, overflow fails.
        std::int64_t lead = 0;
        if (*int_begin != '0') {
            lead = (int_end - int_begin) - 1;
        } else {
            const char* q = frac_begin;
            while (q && q != frac_end && *q == '0') ++q;
            lead = q ? -((q - frac_begin) + 1) : 0;
        }
        lead += exponent_negative ? -exponent : exponent;
        if (lead >= 0) return false;
        d = negative ? -0.0 : 0.0;
    } else if (res.ec != std::errc{} || res.ptr != p) {
        return false;
    }
    *out = d;
    return true;
}

bool Reader::read_literal(std::string_view word) noexcept {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) {
        return false;
    }
    p_ += word.size();
    return true;
}

bool Reader::read_value(value& out, int level) {
    switch (peek()) {
        case '{': {
            if (level + 1 > max_depth) return false;
            ++p_;
            object& o = out.emplace_object();
            skip_whitespace();
            if (consume('}')) return true;
            for (;;) {
                skip_whitespace();
                std::string_view key;
                if (!read_string(key)) return false;
                skip_whitespace();
                if (!consume(':')) return false;
                skip_whitespace();
                if (!read_member_value(o, key, level + 1)) return false;
                skip_whitespace();
                if (consume(',')) continue;
                return consume('}');
            }
        }
        case '[': {
            if (level + 1 > max_depth) return false;
            ++p_;
            array& a = out.emplace_array();
            skip_whitespace();
            if (consume(']')) return true;
            for (;;) {
                skip_whitespace();
                value& element = a.emplace_back(nullptr);
                if (sharing_) sharing_->path.push_back({{}, a.size() - 1, false});
                const bool ok = read_value(element, level + 1);
                if (sharing_) sharing_->path.pop_back();
                if (!ok) return false;
                skip_whitespace();
                if (consume(',')) continue;
                return consume(']');
            }
        }
        case '"': return read_string_value(out);
        case 't':
            if (!read_literal("true")) return false;
            out = true;
            return true;
        case 'f':
            if (!read_literal("false")) return false;
            out = false;
            return true;
        case 'n':
            if (!read_literal("null")) return false;
            out = nullptr;
            return true;
        default: return read_number(&out);
    }
}

bool Reader::skip_member_key() {
    skip_whitespace();
    if (peek() != '"' || !scan_string(nullptr, false)) return false;
    skip_whitespace();
    return consume(':');
}

bool Reader::skip_value() {
    skip_stack_.clear();
    for (;;) {
        // A value is expected here.
        skip_whitespace();
        bool closed = false;  // the value just read is complete
        switch (peek()) {
            case '{':
                ++p_;
                skip_whitespace();
                if (consume('}')) {
                    closed = true;
                } else {
                    skip_stack_ += '{';
                    if (!skip_member_key()) return false;
                }
                break;
            case '[':
                ++p_;
                skip_whitespace();
                if (consume(']')) {
                    closed = true;
                } else {
                    skip_stack_ += '[';
                }
                break;
            case '"':
                if (!scan_string(nullptr, false)) return false;
                closed = true;
                break;
            case 't':
                if (!read_literal("true")) return false;
                closed = true;
                break;
            case 'f':
                if (!read_literal("false")) return false;
                closed = true;
                break;
            case 'n':
                if (!read_literal("null")) return false;
                closed = true;
                break;
            default:
                if (!read_number(nullptr)) return false;
                closed = true;
                break;
        }
        // After a complete value: close containers until one continues with another element.
        while (closed) {
            if (skip_stack_.empty()) return true;
            skip_whitespace();
            const char open = skip_stack_.back();
            if (consume(',')) {
                if (open == '{' && !skip_member_key()) return false;
                closed = false;
            } else if (consume(open == '{' ? '}' : ']')) {
                skip_stack_.pop_back();
            } else {
                return false;
            }
        }
    }
}

std::optional<value> parse(std::string_view text) {
    Reader reader(text);
    reader.skip_whitespace();
    value v;
    if (!reader.read_value(v, 0)) return std::nullopt;
    reader.skip_whitespace();
    if (!reader.at_end()) return std::nullopt;
    return v;
}

std::optional<Document> parse_document(std::shared_ptr<const std::string> text, std::size_t min_shared) {
    if (!text) return std::nullopt;
    Document document;
    Reader::Sharing sharing{text, min_shared, &document, {}};
    Reader reader(*text);
    reader.sharing_ = &sharing;
    reader.skip_whitespace();
    if (!reader.read_value(document.root, 0)) return std::nullopt;
    reader.skip_whitespace();
    if (!reader.at_end()) return std::nullopt;
    return document;
}

}  // namespace harlox::json
