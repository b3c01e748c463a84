// Compact and pretty writers of the wire form.

#include "json/json.hpp"
#include "json/scan.hpp"

// Boost.JSON is used header-only: its sources are compiled into this one translation unit.
#include <boost/json/src.hpp>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <vector>

namespace harlox::json {
namespace {

using boost::json::key_value_pair;

using detail::find_escape;

void write_escape(unsigned char c, std::string& out) {
    switch (c) {
        case '"': out += "\\\""; return;
        case '\\': out += "\\\\"; return;
        case '\b': out += "\\b"; return;
        case '\t': out += "\\t"; return;
        case '\n': out += "\\n"; return;
        case '\f': out += "\\f"; return;
        case '\r': out += "\\r"; return;
        default: {
            static constexpr char hex[] = "0123456789abcdef";
            const char seq[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
            out.append(seq, sizeof seq);
            return;
        }
    }
}

template <class T>
void write_integer(T v, std::string& out) {
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

// The members of an object in ascending byte order of their keys. std::string_view compares
// through char_traits<char>, which orders bytes as unsigned values (memcmp order).
class SortedMembers {
public:
    explicit SortedMembers(const object& o) {
        const std::size_t n = o.size();
        const key_value_pair** dst = small_;
        if (n > small_capacity) {
            large_.resize(n);
            dst = large_.data();
        }
        std::size_t i = 0;
        for (const auto& kv : o) dst[i++] = &kv;
        std::sort(dst, dst + n, [](const key_value_pair* a, const key_value_pair* b) { return a->key() < b->key(); });
        begin_ = dst;
        end_ = dst + n;
    }
    const key_value_pair* const* begin() const { return begin_; }
    const key_value_pair* const* end() const { return end_; }

private:
    static constexpr std::size_t small_capacity = 16;
    const key_value_pair* small_[small_capacity];
    std::vector<const key_value_pair*> large_;
    const key_value_pair** begin_ = nullptr;
    const key_value_pair** end_ = nullptr;
};

void write_scalar(const value& v, std::string& out) {
    switch (v.kind()) {
        case boost::json::kind::null: out += "null"; break;
        case boost::json::kind::bool_: out += v.get_bool() ? "true" : "false"; break;
        case boost::json::kind::int64: write_integer(v.get_int64(), out); break;
        case boost::json::kind::uint64: write_integer(v.get_uint64(), out); break;
        case boost::json::kind::double_: write_double(v.get_double(), out); break;
        case boost::json::kind::string: write_string_literal(v.get_string(), out); break;
        case boost::json::kind::array:
        case boost::json::kind::object: break;  // containers are written by their callers
    }
}

void write_pretty(const value& v, std::string& out, std::size_t indent) {
    if (v.is_object()) {
        const object& o = v.get_object();
        if (o.empty()) {
            out += "{}";
            return;
        }
        out += "{\n";
        bool first = true;
        for (const key_value_pair* kv : SortedMembers(o)) {
            if (!first) out += ",\n";
            first = false;
            out.append(indent + 2, ' ');
            write_string_literal(kv->key(), out);
            out += ": ";
            write_pretty(kv->value(), out, indent + 2);
        }
        out += '\n';
        out.append(indent, ' ');
        out += '}';
    } else if (v.is_array()) {
        const array& a = v.get_array();
        if (a.empty()) {
            out += "[]";
            return;
        }
        out += "[\n";
        bool first = true;
        for (const value& e : a) {
            if (!first) out += ",\n";
            first = false;
            out.append(indent + 2, ' ');
            write_pretty(e, out, indent + 2);
        }
        out += '\n';
        out.append(indent, ' ');
        out += ']';
    } else {
        write_scalar(v, out);
    }
}

}  // namespace

void write_string_literal(std::string_view text, std::string& out) {
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p != end) {
        const char* stop = find_escape(p, end);
        out.append(p, stop);
        if (stop == end) break;
        write_escape(static_cast<unsigned char>(*stop), out);
        p = stop + 1;
    }
    out += '"';
}

std::string string_literal(std::string_view text) {
    std::string out;
    write_string_literal(text, out);
    return out;
}

namespace {

// The compact writer; with `pieces`, long strings that need no escape are borrowed, not copied.
void write_compact_into(const value& v, std::string& out, CompactPieces* pieces, std::size_t min_borrowed) {
    if (v.is_object()) {
        out += '{';
        bool first = true;
        for (const key_value_pair* kv : SortedMembers(v.get_object())) {
            if (!first) out += ',';
            first = false;
            write_string_literal(kv->key(), out);
            out += ':';
            write_compact_into(kv->value(), out, pieces, min_borrowed);
        }
        out += '}';
    } else if (v.is_array()) {
        out += '[';
        bool first = true;
        for (const value& e : v.get_array()) {
            if (!first) out += ',';
            first = false;
            write_compact_into(e, out, pieces, min_borrowed);
        }
        out += ']';
    } else if (const auto* s = v.if_string(); pieces && s && s->size() >= min_borrowed &&
                                              find_escape(s->data(), s->data() + s->size()) == s->data() + s->size()) {
        out += '"';
        pieces->borrowed.push_back({out.size(), std::string_view(s->data(), s->size())});
        out += '"';
    } else {
        write_scalar(v, out);
    }
}

}  // namespace

void write_compact(const value& v, std::string& out) { write_compact_into(v, out, nullptr, 0); }

void write_compact(const value& v, CompactPieces& out, std::size_t min_borrowed) {
    write_compact_into(v, out.text, &out, min_borrowed);
}

std::size_t CompactPieces::size() const noexcept {
    std::size_t n = text.size();
    for (const auto& piece : borrowed) n += piece.bytes.size();
    return n;
}

std::string CompactPieces::joined() const {
    std::string out;
    out.reserve(size());
    std::size_t at = 0;
    for (const auto& piece : borrowed) {
        out.append(text, at, piece.offset - at);
        out.append(piece.bytes);
        at = piece.offset;
    }
    out.append(text, at);
    return out;
}

std::string to_compact(const value& v) {
    std::string out;
    write_compact(v, out);
    return out;
}

std::string to_pretty(const value& v) {
    std::string out;
    write_pretty(v, out, 0);
    return out;
}

}  // namespace harlox::json
